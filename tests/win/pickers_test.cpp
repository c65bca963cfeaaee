// The combo box and the date and time pickers: what their messages set and
// answer, and what typing and arrow keys change.
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace pickers_test {

using namespace wintest;

namespace {

// Looks through the Qt children of the control's window for the widget of type W that does its
// work. The result is null when there is none, and the control's window keeps ownership of it.
template <class W> W *Hosted(HWND h)
{
    return plat::win::WidgetOf(h)->findChild<W *>();
}

// Asks for the text with a buffer of the stated capacity, but the string behind it is 8 bytes
// longer and filled with '#'. With capacity 12 it has 20 bytes: if the answer lacked its closing
// zero, strlen would run on through the filler and differ from the returned count.
std::string TextOf(HWND h, int capacity)
{
    std::string buffer(size_t(capacity) + 8, '#');
    const LRESULT n = SendMessageA(h, WM_GETTEXT, WPARAM(capacity), reinterpret_cast<LPARAM>(buffer.data()));
    EXPECT_EQ(size_t(n), std::strlen(buffer.c_str()));
    // Going through c_str() cuts the string at the first zero; the buffer itself would carry its
    // filler into the comparisons.
    return buffer.c_str();
}

// EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal form.
// After a failure the caller goes on with whatever the structure then holds, zeros if nothing was
// written.
SYSTEMTIME Get(HWND picker)
{
    SYSTEMTIME st{};
    EXPECT_EQ(SendMessageA(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), LRESULT(GDT_VALID));
    return st;
}

// Hands back the picker's own answer, so a test can check a refusal as well as an acceptance.
BOOL Set(HWND picker, const SYSTEMTIME &st)
{
    return BOOL(SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
}

// The weekday, third in the structure, is 0 for each date, so a right weekday read back cannot
// come from here. Nothing is checked either: the tests build 29 February 2023 and hour 24 this
// way.
SYSTEMTIME Day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    return SYSTEMTIME{WORD(y), WORD(m), 0, WORD(d), WORD(hh), WORD(mm), WORD(ss), 0};
}

} // namespace

TEST(WinCombo, SelectionTextTypingAndTheListInTheHeight)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND combo = CreateWindowExA(0, "combobox", "", 0x50200202, 10, 10, 150, 150, parent,
                                 reinterpret_cast<HMENU>(2031), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    RECT r{};
    GetClientRect(combo, &r);
    EXPECT_LT(r.bottom, 60) << "the window is the closed box; the height given holds the list";
    EXPECT_EQ(r.right, 150);

    // Each answer is the index of the new entry. "ABCDEFGHIJKL" sorts before "AVI" yet gets 1, so
    // the order of adding decides.
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("AVI")), 0);
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("ABCDEFGHIJKL")), 1);
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("ABCDEFGHIJK")), 2);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "adding selects nothing";
    EXPECT_EQ(TextOf(combo, 12), "");

    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextOf(combo, 12), "ABCDEFGHIJK") << "12 bytes hold 11 characters and the zero";
    // The length is that of the whole entry, not of what fitted above, and leaves out the zero:
    // this text needs 13 bytes.
    EXPECT_EQ(SendMessageA(combo, WM_GETTEXTLENGTH, 0, 0), 12);
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(TextOf(combo, 12), "ABCDEFGHIJK");
    // With three entries, index 3 is one past the end. The call fails and also clears the
    // selection, so the next line finds CB_ERR and not the earlier 2.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 3, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    // The arrow key in the closed box picks the next entry and says so.
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    QComboBox *box = Hosted<QComboBox>(combo);
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    const auto commands = tw.Only({WM_COMMAND});
    // back() on an empty list would be undefined, hence the fatal check. Only the last
    // notification is examined: control id in the low word, code in the high word, and the
    // control's handle in lParam.
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().wParam, MAKEWPARAM(2031, CBN_SELCHANGE));
    EXPECT_EQ(reinterpret_cast<HWND>(commands.back().lParam), combo);

    // The box fills the window as it moves and grows.
    MoveWindow(combo, 5, 5, 200, r.bottom, TRUE);
    EXPECT_EQ(box->geometry(), QRect(0, 0, 200, r.bottom));

    // A height that leaves no room below the box still lists one row.
    HWND low = CreateWindowExA(0, "combobox", "", 0x50200202, 10, 60, 150, 10, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(Hosted<QComboBox>(low)->maxVisibleItems(), 1);
    // The earlier move gave this box only its closed height, yet the room for the list from its
    // creation still counts.
    EXPECT_GT(Hosted<QComboBox>(combo)->maxVisibleItems(), 1);

    // Typing leaves no entry selected, even the text of one.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), "AVI");
    // Entry 0 is "AVI" too, so the selection must follow how the text got there and not what it
    // says.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(TextOf(combo, 12), "AVI");
    DestroyWindow(parent);
}

TEST(WinCombo, ADropDownListTakesNoTypedText_ItsTextIsTheSelection)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND list = CreateWindowExA(0, "combobox", "typed", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                                10, 10, 150, 150, parent, reinterpret_cast<HMENU>(2040), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    QComboBox *box = Hosted<QComboBox>(list);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->lineEdit(), nullptr);
    EXPECT_EQ(TextOf(list, 12), "") << "the window's name is no text of a list";
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("AVI"));
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Private"));
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Other")), CB_ERR);
    EXPECT_EQ(TextOf(list, 12), "AVI");
    // Keys typed into it only move the selection between its entries.
    QTest::keyClicks(box, "xyz");
    // None of these letters begins "AVI" or "Private", so a search by first letter finds nothing
    // and entry 0 stays.
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(list, 12), "AVI");
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextOf(list, 12), "Private");
    DestroyWindow(parent);
}

TEST(WinDateTime, SystemTimesRoundTripWithTheWeekday)
{
    KIVO_REQUIRE_COMMANDS("python3");
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    HWND date = CreateWindowExA(0, "SysDateTimePick32", "", WS_CHILD | WS_VISIBLE | DTS_UPDOWN, 0, 0, 120, 30, parent,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(date, nullptr);
    // The days include a leap day, both ends of a year, the second after a signed 32-bit time_t
    // runs out in UTC, and 9999, the last year Python's date accepts.
    const SYSTEMTIME days[] = {Day(2024, 2, 29, 13, 14, 15), Day(1999, 12, 31, 23, 59, 59), Day(2000, 1, 1),
                               Day(2038, 1, 19, 3, 14, 8), Day(1601, 1, 1), Day(9999, 12, 31, 23, 59, 59),
                               Day(2024, 3, 31, 12)};
    std::ostringstream script;
    script << "import datetime\n";
    // Python serves as an independent calendar. isoweekday() runs from Monday 1 to Sunday 7, and %
    // 7 turns Sunday into 0 as in wDayOfWeek: 31 March 2024, a Sunday, gives 7 % 7 = 0.
    for (const SYSTEMTIME &d : days)
        script << "print(datetime.date(" << d.wYear << "," << d.wMonth << "," << d.wDay << ").isoweekday() % 7)\n";
    kivotest::TempDir dir;
    {
        // The unnamed stream closes at the end of this statement, so the script is completely on
        // disk before Python reads it.
        std::ofstream(dir.File("weekdays.py")) << script.str();
    }
    std::istringstream weekdays(kivotest::RunCommand("python3 " + dir.File("weekdays.py")));
    for (const SYSTEMTIME &d : days) {
        SCOPED_TRACE(testing::Message() << d.wYear << "-" << d.wMonth << "-" << d.wDay);
        // The numbers arrive in the order of the days, one for each. If the output runs out, -1
        // remains, which no wDayOfWeek can equal.
        int weekday = -1;
        weekdays >> weekday;
        ASSERT_TRUE(Set(date, d));
        const SYSTEMTIME got = Get(date);
        EXPECT_EQ(got.wYear, d.wYear);
        EXPECT_EQ(got.wMonth, d.wMonth);
        EXPECT_EQ(got.wDay, d.wDay);
        EXPECT_EQ(got.wHour, d.wHour);
        EXPECT_EQ(got.wMinute, d.wMinute);
        EXPECT_EQ(got.wSecond, d.wSecond);
        EXPECT_EQ(got.wDayOfWeek, weekday);
    }
    // Days that do not exist are refused and change nothing.
    const SYSTEMTIME before = Get(date);
    EXPECT_FALSE(Set(date, Day(2023, 2, 29)));
    EXPECT_FALSE(Set(date, Day(2024, 13, 1)));
    EXPECT_FALSE(Set(date, Day(2024, 1, 1, 24)));
    EXPECT_FALSE(SendMessageA(date, DTM_SETSYSTEMTIME, GDT_NONE, reinterpret_cast<LPARAM>(&before)));
    EXPECT_EQ(Get(date).wYear, before.wYear);
    DestroyWindow(parent);
}

TEST(WinDateTime, LocalTimeAtStart_TheLatestDay_FormatsAndArrowKeys)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    const QDateTime before = QDateTime::currentDateTime();
    HWND date = CreateWindowExA(0, "SysDateTimePick32", "", WS_CHILD | WS_VISIBLE | DTS_UPDOWN, 0, 0, 120, 30, parent,
                                nullptr, nullptr, nullptr);
    HWND time = CreateWindowExA(0, "SysDateTimePick32", "", WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, 122, 0, 120, 30,
                                parent, nullptr, nullptr, nullptr);
    const QDateTime after = QDateTime::currentDateTime();
    const SYSTEMTIME start = Get(time);
    const QDateTime shown(QDate(start.wYear, start.wMonth, start.wDay),
                          QTime(start.wHour, start.wMinute, start.wSecond, start.wMilliseconds));
    // The lower bound is cut to the whole second, since the picker may drop milliseconds: made at
    // 10:00:00.750, it may show 10:00:00.000.
    EXPECT_GE(shown, before.addMSecs(-before.time().msec())) << "local wall-clock time";
    EXPECT_LE(shown, after);

    // The latest day is accepted all day long, the next one not at all.
    SYSTEMTIME range[2] = {Day(2000, 1, 1), Day(2025, 6, 30)};
    // range[0] is the earliest day and range[1] the latest. With GDTR_MAX alone the first is
    // ignored, which is why 1700 is accepted below.
    EXPECT_TRUE(SendMessageA(date, DTM_SETRANGE, GDTR_MAX, reinterpret_cast<LPARAM>(range)));
    EXPECT_TRUE(Set(date, Day(2025, 6, 30)));
    // The limit was given with time 00:00:00, so this passes only if days are compared and not
    // moments.
    EXPECT_TRUE(Set(date, Day(2025, 6, 30, 23, 59, 59)));
    EXPECT_FALSE(Set(date, Day(2025, 7, 1)));
    EXPECT_EQ(Get(date).wDay, 30);
    EXPECT_TRUE(Set(date, Day(1700, 1, 1))) << "no earliest day was set";
    EXPECT_TRUE(SendMessageA(date, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
    EXPECT_FALSE(Set(date, Day(1999, 12, 31, 23, 59, 59)));
    EXPECT_TRUE(Set(date, Day(2000, 1, 1)));

    // The picker shows its format; the time control shows hours to seconds.
    QDateTimeEdit *dateEdit = Hosted<QDateTimeEdit>(date);
    QDateTimeEdit *timeEdit = Hosted<QDateTimeEdit>(time);
    ASSERT_TRUE(dateEdit && timeEdit);
    // Day, month, hour, minute and second are all single digits, so padded and unpadded formats
    // give different text: "02" for MM, "2" for M.
    EXPECT_TRUE(Set(date, Day(2024, 2, 9, 7, 5, 3)));
    SendMessageA(date, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("yyyy-MM-dd"));
    EXPECT_EQ(dateEdit->text().toStdString(), "2024-02-09");
    SendMessageA(date, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("d/M/yy 'at' H:m:s"));
    EXPECT_EQ(dateEdit->text().toStdString(), "9/2/24 at 7:5:3");
    SendMessageA(date, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("dd.MM.yyyy HH-mm-ss"));
    EXPECT_EQ(dateEdit->text().toStdString(), "09.02.2024 07-05-03");
    EXPECT_TRUE(Set(time, Day(2024, 2, 9, 7, 5, 3)));
    EXPECT_EQ(timeEdit->text().toStdString(), "07:05:03");

    MoveWindow(time, 130, 2, 100, 26, TRUE);
    EXPECT_EQ(timeEdit->geometry(), QRect(0, 0, 100, 26)) << "the edit fills the picker";

    // Arrow keys step what the picker holds.
    SendMessageA(date, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("yyyy-MM-dd"));
    const SYSTEMTIME held = Get(date);
    dateEdit->setFocus();
    QTest::keyClick(dateEdit, Qt::Key_Up);
    const SYSTEMTIME up = Get(date);
    // Which field the key steps depends on the edit's current section, so a change in any of the
    // three will do. Even a year's step, to 9 February 2025, stays below the latest day set above.
    EXPECT_TRUE(up.wYear != held.wYear || up.wMonth != held.wMonth || up.wDay != held.wDay);
    QTest::keyClick(dateEdit, Qt::Key_Down);
    const SYSTEMTIME back = Get(date);
    // The 9th exists in every month, so a step up and down returns to the same day; from the 31st
    // a shorter month could have cut it.
    EXPECT_EQ(back.wYear, held.wYear);
    EXPECT_EQ(back.wMonth, held.wMonth);
    EXPECT_EQ(back.wDay, held.wDay);
    DestroyWindow(parent);
}

} // namespace pickers_test
