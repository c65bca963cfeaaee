// The plain control wrappers: a label with its own font, a check box and
// the date and time pickers side by side.
#include "interface/ui_test_support.h"

#include "interface/controls/check_box.h"
#include "interface/controls/date_time_picker_pair.h"
#include "interface/controls/text_label.h"

#include <gtest/gtest.h>

#include <memory>

namespace controls_test {

using uitest::PlaceInParent;

namespace {

// The arguments go from year to day, while SetDate takes day, month, year, so they are turned
// round here.
PDate Day(int y, int m, int d)
{
    PDate day;
    day.SetDate(d, m, y);
    return day;
}

// Each test gets a fresh visible top window. The wrappers are locals of the test body, so they end
// before TearDown destroys the window that holds their controls.
class UIControls : public ::testing::Test {
protected:
    void SetUp() override { m_top = wintest::Make(m_window, WS_POPUP | WS_VISIBLE, 0, 0, 600, 400); }
    void TearDown() override { DestroyWindow(m_top); }

    wintest::TestWindow m_window;
    HWND m_top = nullptr;
};

} // namespace

TEST_F(UIControls, TextLabelIsACentredStaticWithItsFont)
{
    TextLabel label;
    label.Init();
    EXPECT_EQ(label.hwnd, nullptr);
    // The height comes first and the width only after x and y: 30 here and 50 later give the place
    // 5,4,50,30.
    label.Create(30, m_top, nullptr, 5, 4, 50, 10001, "KIVO", 24, SS_RIGHT);
    ASSERT_TRUE(IsWindow(label.hwnd));
    EXPECT_EQ(PlaceInParent(label.hwnd), "5,4,50,30");
    EXPECT_EQ(GetWindowLongA(label.hwnd, GWL_ID), 10001);
    const DWORD style = DWORD(GetWindowLongA(label.hwnd, GWL_STYLE));
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE | SS_RIGHT),
              WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE | SS_RIGHT);
    ASSERT_NE(label.font, nullptr);
    // WM_GETFONT answers the font the control draws with, so equality shows that the label's font
    // was really handed to the control.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(label.hwnd, WM_GETFONT, 0, 0)), label.font);
    EXPECT_EQ(label.x + label.y + label.width + label.height, 5 + 4 + 50 + 30);
    label.SetText("cpu: ");
    char buffer[TextLabel::kTextSize];
    label.GetText(buffer);
    EXPECT_STREQ(buffer, "cpu: ");
    // The handle is copied first, so that the old window can still be asked about once the label
    // has let go of it.
    const HWND window = label.hwnd;
    label.Destroy();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(label.font, nullptr);
    label.Destroy(); // nothing left to destroy
}

TEST_F(UIControls, CheckBoxReadsItsState)
{
    CheckBox box;
    box.Create(m_top, nullptr, 150, 165);
    EXPECT_EQ(PlaceInParent(box.hwnd), "150,165,100,20");
    EXPECT_EQ(GetWindowLongA(box.hwnd, GWL_ID), 2059);
    EXPECT_FALSE(box.IsChecked());
    // The state is changed in the control itself, past the wrapper, so IsChecked has to follow the
    // control.
    SendMessageA(box.hwnd, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(box.IsChecked());
    SendMessageA(box.hwnd, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_FALSE(box.IsChecked());
}

TEST_F(UIControls, PickerPairShowsAndReadsTheControls)
{
    auto pair = std::make_unique<DateTimePickerPair>();
    pair->Create(m_top, nullptr, 80);
    // The last argument of Create is the y of the frame. Its width of 242 is two pickers of 120
    // with a gap of 2, which puts the time picker at x 122 inside the frame.
    EXPECT_EQ(PlaceInParent(pair->frame.hwnd), "140,80,242,30");
    EXPECT_EQ(GetWindowLongA(pair->frame.hwnd, GWL_ID), 10002);
    // Left alignment has no bit of its own, so it is shown by the absence of the other two.
    EXPECT_EQ(DWORD(GetWindowLongA(pair->frame.hwnd, GWL_STYLE)) & (SS_CENTER | SS_RIGHT), 0u);
    EXPECT_EQ(PlaceInParent(pair->date), "0,0,120,30");
    EXPECT_EQ(PlaceInParent(pair->time), "122,0,120,30");
    EXPECT_FALSE(pair->lastDate.IsValid());
    EXPECT_EQ(pair->lastTime.GetMilliseconds(), -1);

    // An unset time shows midnight; the kept values do not change.
    pair->SetDateTime(PDateTime(Day(2017, 5, 23), PTime(-1)));
    // This is asked before GetDate is called, because after a GetDate further down lastDate holds
    // the day read from the control.
    EXPECT_FALSE(pair->lastDate.IsValid());
    EXPECT_EQ(pair->GetTime().GetMilliseconds(), 0);
    EXPECT_EQ(pair->GetDate(), Day(2017, 5, 23));
    PTime t;
    t.SetHMS(13, 14, 15, 0);
    pair->SetDateTime(PDateTime(Day(2018, 1, 2), t));
    EXPECT_EQ(pair->GetDateTime().ToString(), "2018-01-02 13:14:15");

    // What the user typed, not the last value set.
    pair->SetDate(Day(2020, 2, 29));
    // The third field of SYSTEMTIME is the day of the week, so the 0 stands there and the 4 is the
    // day of the month.
    SYSTEMTIME typed{2021, 3, 0, 4, 0, 0, 0, 0};
    SendMessageA(pair->date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&typed));
    EXPECT_EQ(pair->GetDate(), Day(2021, 3, 4));
    EXPECT_EQ(pair->lastDate, Day(2021, 3, 4));

    // The latest day: a later one is refused, that day is taken.
    pair->SetMaxDate(Day(2021, 3, 10));
    pair->SetDate(Day(2021, 3, 11));
    EXPECT_EQ(pair->GetDate(), Day(2021, 3, 4));
    pair->SetDate(Day(2021, 3, 10));
    EXPECT_EQ(pair->GetDate(), Day(2021, 3, 10));

    t.SetHMS(23, 59, 59, 0);
    pair->SetTime(t);
    EXPECT_EQ(pair->lastTime, t);
    EXPECT_EQ(pair->GetTime().ToString(), "23:59:59");
}

// A picker control works with a whole SYSTEMTIME, day included, so setting a time while no date
// has been given is a case of its own.
TEST_F(UIControls, PickerPairTakesATimeBeforeAnyDate)
{
    auto pair = std::make_unique<DateTimePickerPair>();
    pair->Create(m_top, nullptr, 120);
    PTime t;
    t.SetHMS(8, 9, 10, 0);
    pair->SetTime(t);
    EXPECT_EQ(pair->GetTime().ToString(), "08:09:10");
}

// Its owner's end takes its windows along, once: Destroy before the end
// leaves nothing for the end to destroy again.
TEST_F(UIControls, PickerPairEndsWithItsOwner)
{
    for (bool destroyFirst : {false, true}) {
        SCOPED_TRACE(destroyFirst);
        auto pair = std::make_unique<DateTimePickerPair>();
        pair->Create(m_top, nullptr, 80);
        // The handles are copied because Destroy clears the members. The top window is still alive
        // when they are checked, so it is the pair that took them down.
        const HWND windows[] = {pair->frame.hwnd, pair->date, pair->time};
        for (HWND w : windows)
            ASSERT_TRUE(IsWindow(w));
        if (destroyFirst) {
            pair->Destroy();
            EXPECT_EQ(pair->date, nullptr);
            EXPECT_EQ(pair->frame.hwnd, nullptr);
        }
        pair.reset();
        for (HWND w : windows)
            EXPECT_FALSE(IsWindow(w));
    }
    DateTimePickerPair never; // never made: its end touches no window
}

} // namespace controls_test
