/*
 * Carries moments between PDate and PTime values and two system date-time controls that share one
 * frame. Each read asks the control itself and keeps the answer in lastDate or lastTime; each
 * write sends a complete SYSTEMTIME, because a control takes no lone day or lone time. SetTime
 * borrows its day from lastDate, so what was read or set before decides which day the time control
 * carries. Create must run before the controls are used.
 */
#include "interface/controls/date_time_picker_pair.h"

namespace {

SYSTEMTIME DayAt(const PDate &day, const PTime &t)
{
    SYSTEMTIME st{};
    st.wYear = WORD(day.GetYear());
    st.wMonth = WORD(day.GetMonth());
    st.wDay = WORD(day.GetDay());
    // An unset time reads as midnight.
    const int ms = t.GetMilliseconds() < 0 ? 0 : t.GetMilliseconds();
    // Whole hours of the day: 5400000 ms / 3600000 gives 1, the rest being left to the minute and
    // second.
    st.wHour = WORD(ms / 3600000);
    st.wMinute = WORD(t.GetMinute());
    st.wSecond = WORD(t.GetSecond());
    return st;
}

SYSTEMTIME Shown(HWND control)
{
    // Zeroed first, so a control that gives no answer reads as all zeros.
    SYSTEMTIME st{};
    SendMessageA(control, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
    return st;
}

HWND Picker(HWND parent, HINSTANCE instance, DWORD style, int x, const char *format)
{
    HWND hwnd = CreateWindowExA(0, "SysDateTimePick32", nullptr, WS_CHILD | WS_VISIBLE | style, x, 0, 120, 30,
                                parent, nullptr, instance, nullptr);
    SendMessageA(hwnd, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(format));
    return hwnd;
}

} // namespace

void DateTimePickerPair::Create(HWND parent, HINSTANCE instance, int y)
{
    // A second Create forgets the kept values too, so SetTime starts again from the time control's
    // own day.
    lastDate = PDate(0);
    lastTime = PTime(-1);
    frame.Init();
    frame.Create(30, parent, instance, 140, y, 242, kFrameId, "", 18, 0);
    date = Picker(frame.hwnd, instance, DTS_UPDOWN, 0, "yyyy-MM-dd");
    // Starts at 122: the date control ends at 120, and 122 + 120 fills the frame's 242.
    time = Picker(frame.hwnd, instance, DTS_TIMEFORMAT, 122, "HH:mm:ss");
}

PDate DateTimePickerPair::GetDate()
{
    const SYSTEMTIME st = Shown(date);
    lastDate.SetDate(st.wDay, st.wMonth, st.wYear);
    return lastDate;
}

PTime DateTimePickerPair::GetTime()
{
    const SYSTEMTIME st = Shown(time);
    lastTime.SetHMS(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return lastTime;
}

PDateTime DateTimePickerPair::GetDateTime()
{
    const PDate day = GetDate();
    return PDateTime(day, GetTime());
}

void DateTimePickerPair::SetDateTime(const PDateTime &when)
{
    // The time control gets the day as well, which SetTime falls back on while no date is kept.
    SYSTEMTIME st = DayAt(when.GetDate(), when.GetTime());
    SendMessageA(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    SendMessageA(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

void DateTimePickerPair::SetDate(const PDate &day)
{
    SYSTEMTIME st = DayAt(day, PTime(0));
    SendMessageA(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    lastDate = day;
}

void DateTimePickerPair::SetTime(const PTime &t)
{
    // Before any date is kept, the time control's own day carries the time:
    // a picker refuses a moment without a valid day.
    SYSTEMTIME st;
    if (lastDate.IsValid()) {
        st = DayAt(lastDate, t);
    } else {
        const SYSTEMTIME own = Shown(time);
        PDate day;
        day.SetDate(own.wDay, own.wMonth, own.wYear);
        st = DayAt(day, t);
    }
    SendMessageA(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    lastTime = t;
}

void DateTimePickerPair::SetMaxDate(const PDate &day)
{
    SYSTEMTIME range[2] = {};
    // With GDTR_MAX only the second entry counts; the zeroed first one sets no lower limit.
    range[1] = DayAt(day, PTime(0));
    SendMessageA(date, DTM_SETRANGE, GDTR_MAX, reinterpret_cast<LPARAM>(range));
}

void DateTimePickerPair::Destroy()
{
    // The controls go before their parent frame, and a cleared handle keeps the destructor from
    // destroying them again after an explicit Destroy.
    for (HWND *control : {&date, &time}) {
        if (*control)
            DestroyWindow(*control);
        *control = nullptr;
    }
    frame.Destroy();
}
