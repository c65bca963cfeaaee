// "SysDateTimePick32" with up-down arrows over a QDateTimeEdit. It starts
// at the local time and shows what DTM_SETFORMATA asks for. The values are
// wall-clock fields, kept free of any time zone so that every day has all
// its hours. The range set by DTM_SETRANGE covers whole days: from the
// start of the earliest day to the end of the latest.
#include "platform/win/control_support.h"
#include "platform/win/layer.h"

#include <QDateTimeEdit>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace plat::win {

namespace {

const QDateTime kEarliest(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kLatest(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);

// The picker's value is kept here whole; the edit shows part of it (a date
// picker knows no time, a time picker no date), and what the user changes
// there comes back into the fields it shows.
struct DateTimeData : ControlBase {
    QPointer<QDateTimeEdit> edit;
    QDateTime value;
    QDateTime earliest = kEarliest;
    QDateTime latest = kLatest;
    bool pushing = false; // the edit is being given the value
};

QDateTime FromSystemTime(const SYSTEMTIME &st)
{
    const QDate date(st.wYear, st.wMonth, st.wDay);
    const QTime time(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

SYSTEMTIME ToSystemTime(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    return SYSTEMTIME{WORD(d.year()), WORD(d.month()), WORD(d.dayOfWeek() % 7), WORD(d.day()),
                      WORD(h.hour()),  WORD(h.minute()), WORD(h.second()),     WORD(h.msec())};
}

// The picker's format letters as the edit knows them; other letters are
// quoted so that they show as they stand. Hours "h" and "hh" count 1 to 12
// only beside an AM/PM marker here, so they show 0 to 23.
QString EditFormat(const char *format)
{
    QString out;
    for (const char *p = format; *p;) {
        if (*p == '\'') {
            const char *end = std::strchr(p + 1, '\'');
            const size_t n = end ? size_t(end - p + 1) : std::strlen(p);
            out += QString::fromUtf8(p, qsizetype(n));
            p += n;
            continue;
        }
        const char c = *p;
        size_t run = 1;
        while (p[run] == c)
            ++run;
        if (std::strchr("dMyHhms", c) && c != 0)
            out += QString(qsizetype(run), QChar(c));
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            out += '\'' + QString(qsizetype(run), QChar(c)) + '\'';
        else
            out += QString::fromUtf8(p, qsizetype(run));
        p += run;
    }
    return out;
}

bool ShowsDate(const QDateTimeEdit *edit)
{
    return edit->displayedSections() & QDateTimeEdit::DateSections_Mask;
}

// The edit shows the value; it limits the user to the range only where it
// shows a date (a time-only edit keeps to its own day).
void Push(DateTimeData *d)
{
    d->pushing = true;
    if (ShowsDate(d->edit))
        d->edit->setDateTimeRange(d->earliest, d->latest);
    else
        d->edit->setDateTimeRange(kEarliest, kLatest);
    d->edit->setDateTime(d->value);
    d->pushing = false;
}

void Pull(DateTimeData *d, const QDateTime &shown)
{
    if (d->pushing)
        return;
    const auto sections = d->edit->displayedSections();
    const QDate date = (sections & QDateTimeEdit::DateSections_Mask) ? shown.date() : d->value.date();
    const QTime time = (sections & QDateTimeEdit::TimeSections_Mask) ? shown.time() : d->value.time();
    d->value = QDateTime(date, time, Qt::UTC);
}

void CreateDateTime(HWND hwnd)
{
    auto *d = AttachControl<DateTimeData>(hwnd);
    QWidget *host = WidgetOf(hwnd);
    auto *edit = new QDateTimeEdit(host);
    d->edit = edit;
    edit->setTimeSpec(Qt::UTC);
    edit->setCalendarPopup(false);
    edit->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    const bool time = (DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
    edit->setDisplayFormat(time ? "HH:mm:ss" : "yyyy-MM-dd");
    const QDateTime now = QDateTime::currentDateTime();
    d->value = QDateTime(now.date(), now.time(), Qt::UTC);
    Push(d);
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [hwnd](const QDateTime &shown) {
        if (auto *data = ControlOf<DateTimeData>(hwnd))
            Pull(data, shown);
    });
    edit->setFont(ControlFont(hwnd));
    edit->setGeometry(host->rect());
    edit->show();
}

LRESULT SetRange(DateTimeData *d, WPARAM which, const SYSTEMTIME *range)
{
    if (!range)
        return FALSE;
    QDateTime earliest = kEarliest, latest = kLatest;
    if (which & GDTR_MIN) {
        const QDateTime t = FromSystemTime(range[0]);
        if (!t.isValid())
            return FALSE;
        earliest = QDateTime(t.date(), QTime(0, 0), Qt::UTC);
    }
    if (which & GDTR_MAX) {
        const QDateTime t = FromSystemTime(range[1]);
        if (!t.isValid())
            return FALSE;
        latest = QDateTime(t.date(), QTime(23, 59, 59, 999), Qt::UTC);
    }
    if (earliest > latest)
        return FALSE;
    d->earliest = earliest;
    d->latest = latest;
    d->value = std::clamp(d->value, earliest, latest);
    Push(d);
    return TRUE;
}

LRESULT SetTime(DateTimeData *d, WPARAM kind, const SYSTEMTIME *st)
{
    if (kind != GDT_VALID || !st)
        return FALSE;
    const QDateTime t = FromSystemTime(*st);
    if (!t.isValid() || t < d->earliest || t > d->latest)
        return FALSE;
    d->value = t;
    Push(d);
    return TRUE;
}

} // namespace

LRESULT DateTimeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        CreateDateTime(hwnd);
        return 0;
    }
    auto *d = ControlOf<DateTimeData>(hwnd);
    if (!d || !d->edit)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        d->edit->setGeometry(0, 0, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_SETFONT:
    case WM_GETFONT:
        return HandleFontMessage(hwnd, message, wParam, lParam);
    case DTM_GETSYSTEMTIME:
        if (!lParam)
            return GDT_ERROR;
        *reinterpret_cast<SYSTEMTIME *>(lParam) = ToSystemTime(d->value);
        return GDT_VALID;
    case DTM_SETSYSTEMTIME:
        return SetTime(d, wParam, reinterpret_cast<const SYSTEMTIME *>(lParam));
    case DTM_SETRANGE:
        return SetRange(d, wParam, reinterpret_cast<const SYSTEMTIME *>(lParam));
    case DTM_SETFORMATA:
        if (lParam) {
            // The edit may drop what the new format does not show; the
            // value is kept and shown again.
            d->pushing = true;
            d->edit->setDisplayFormat(EditFormat(reinterpret_cast<const char *>(lParam)));
            Push(d);
        }
        return TRUE;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace plat::win
