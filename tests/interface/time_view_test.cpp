// The export dialog's time line: its layout, the records and segments of
// the channels it is given, the mark made by clicks, by MarkRange and by
// the clip button of its zoom bar, and the export that ending a mark asks
// of a dialog with the time-line hook.
#include "interface/controls/image_button.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/time_bar_support.h"
#include "interface/windows/time_view.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "win/win_test_support.h"

#include <QCoreApplication>

#include <memory>

namespace time_view_test {

using namespace uitest;

namespace {

// A dialog that counts the exports the time line asks of it and hands it
// the clicks on its rows, as the export dialog does.
class ExportingDialog : public ModelDialog {
public:
    explicit ExportingDialog(bool hook, TimeView *view = nullptr) : m_view(view) { m_timeLineHook = hook; }
    void InitControls() override {}
    void OnCommand(HWND, int, int) override {}
    void Export() override { ++exports; }
    void OnTimeLineClick(HWND window, int, int) override
    {
        if (m_view)
            m_view->OnClick(window);
    }
    int exports = 0;

private:
    TimeView *m_view;
};

class UITimeView : public TimeBarTest {
protected:
    // 1040 wide: a scale of 960 pixels, 90 seconds each.
    void Make(int width = 1040, int height = 352)
    {
        view = std::make_unique<TimeView>(nullptr, width, main, 40, height);
    }
    void TearDown() override
    {
        view.reset();
        TimeBarTest::TearDown();
    }
    std::string Field(int i)
    {
        char text[64] = {};
        GetWindowTextA(view->GetField(i), text, sizeof text);
        return text;
    }
    std::string Fields() { return Field(0) + " " + Field(1) + " - " + Field(2) + " " + Field(3); }
    // Channel A (id 3) 08:00-09:00, channel B (id 7) 10:00-10:30.
    void GiveTwoChannels()
    {
        view->SetRecordLists({{7, {Record(At(10), At(10, 30), 0x2, 0xB0B0, 20)}},
                              {3, {Record(At(8), At(9), 0x1, 0xA0A0, 60)}}});
    }

    std::unique_ptr<TimeView> view;
};

TEST_F(UITimeView, SixteenRowsShareTheRowsAreaAboveTheStrip)
{
    Make(982, 352);
    EXPECT_EQ(PlaceInParent(view->GetHwnd()), "21,40,982,352");
    EXPECT_EQ(view->GetScaleWidth(), 902);
    const int ys[] = {31, 49, 67, 85, 104};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PlaceInParent(view->GetChannelLabels()[i]), "0," + std::to_string(ys[i]) + ",35,17") << i;
        EXPECT_EQ(PlaceInParent(view->GetRowWindows()[i]), "40," + std::to_string(ys[i]) + ",902,17") << i;
    }
    EXPECT_EQ(PlaceInParent(view->GetRowWindows()[15]), "40,304,902,17");
    EXPECT_EQ(PlaceInParent(view->GetRulerWindow()), "40,0,902,30");
    EXPECT_EQ(PlaceInParent(view->GetMoveButton(false)->GetHwnd()), "24,5,16,16");
    EXPECT_EQ(PlaceInParent(view->GetMoveButton(true)->GetHwnd()), "944,5,16,16");
    EXPECT_EQ(PlaceInParent(view->GetField(0)), "59,323,68,29");
    EXPECT_EQ(PlaceInParent(view->GetField(3)), "321,323,58,29");
    EXPECT_EQ(PlaceInParent(view->GetZoomBar()->GetHwnd()), "379,323,603,29");
    // Its move buttons tell the dialog, which routes them to the time line.
    EXPECT_EQ(view->GetMoveButton(true)->GetNotifyWindow(), main);
}

TEST_F(UITimeView, TheRecordsMarkFromTheEarliestStartToTheLatestEnd)
{
    Make();
    GiveTwoChannels();
    EXPECT_EQ(view->GetUsedRows(), 2);
    EXPECT_EQ(view->GetClipStart(), At(8));
    EXPECT_EQ(view->GetClipEnd(), At(10, 30));
    EXPECT_EQ(view->GetCursor(), At(8));
    EXPECT_EQ(view->GetDayStart(), kDay);
    EXPECT_EQ(Fields(), "2024-03-10 08:00:00 - 2024-03-10 10:30:00");
    // A, the lower id, on the first row.
    EXPECT_EQ(view->GetBars(3).at(0).row, view->GetRowWindows()[0]);
    EXPECT_EQ(view->GetBars(7).at(0).row, view->GetRowWindows()[1]);
    const time_segment_list segments = view->GetSegments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments.front().channel, 0xA0A0u);
    EXPECT_EQ(segments.front().duration, 3600);
    EXPECT_EQ(segments.front().dataLength, 60u);
    EXPECT_EQ(segments.back().channel, 0xB0B0u);
    EXPECT_EQ(segments.back().duration, 1800);
    int64_t start = 0, end = 0;
    EXPECT_TRUE(view->GetRange(&start, &end));
    EXPECT_EQ(start, At(8));
    EXPECT_EQ(end, At(10, 30));

    // A click at 07:00 moves the end of the mark there; the fields show the
    // pair in order.
    view->Refresh();
    ExportingDialog dialog(true, view.get());
    SetCurrentDialog(&dialog);
    SetExportDialogOpen(true);
    Click(view->GetRowWindows()[0], 280, 5);
    SetExportDialogOpen(false);
    SetCurrentDialog(nullptr);
    EXPECT_EQ(view->GetCursor(), At(7));
    EXPECT_EQ(view->GetClipEnd(), At(7));
    EXPECT_EQ(Fields(), "2024-03-10 07:00:00 - 2024-03-10 08:00:00");
    // Windows not its own: nothing.
    view->OnClick(main);
    view->OnClick(nullptr);
    EXPECT_EQ(view->GetCursor(), At(7));

    // The next records replace the mark, the rows and the segments; an empty
    // map only forgets the segments.
    view->SetRecordLists({{9, {Record(At(23, 30), At(24, 30), 0x4, 1, 10), Record(At(2), At(1), 0x4, 1, 10)}}});
    EXPECT_EQ(view->GetUsedRows(), 1);
    EXPECT_TRUE(view->GetBars(3).empty());
    const time_segment_list crossing = view->GetSegments();
    ASSERT_EQ(crossing.size(), 2u);
    EXPECT_EQ(crossing.front().duration, 1800) << "the part in the day";
    EXPECT_EQ(crossing.back().duration, 0) << "an end before the start";
    EXPECT_EQ(view->GetClipStart(), At(2));
    EXPECT_EQ(view->GetClipEnd(), At(24, 30));
    view->SetRecordLists({});
    EXPECT_TRUE(view->GetSegments().empty());
    EXPECT_EQ(view->GetUsedRows(), 0);
}

// Whatever the channels' order, the mark covers every record: a first
// channel that records only after the last channel's last record, records
// listed out of order, and the latest end not the last listed.
TEST_F(UITimeView, TheMarkCoversEveryRecordOfEveryChannel)
{
    Make();
    const struct {
        const char *what;
        std::map<unsigned, record_list> lists;
        int64_t start, end;
    } cases[] = {
        {"the first channel after the last",
         {{3, {Record(At(23, 59), At(23, 59, 50), 0x1)}}, {7, {Record(At(1), At(3, 2), 0x2)}}},
         At(1),
         At(23, 59, 50)},
        {"records out of order",
         {{3, {Record(At(12), At(13), 0x1), Record(At(6), At(7), 0x1)}}, {7, {Record(At(9), At(10), 0x2)}}},
         At(6),
         At(13)},
        {"the longest record listed first",
         {{3, {Record(At(5), At(20), 0x1)}}, {7, {Record(At(8), At(9), 0x2), Record(At(10), At(11), 0x2)}}},
         At(5),
         At(20)},
    };
    for (const auto &c : cases) {
        view->SetRecordLists(c.lists);
        EXPECT_EQ(view->GetClipStart(), c.start) << c.what;
        EXPECT_EQ(view->GetClipEnd(), c.end) << c.what;
        EXPECT_EQ(view->GetCursor(), c.start) << c.what;
        int64_t start = 0, end = 0;
        EXPECT_TRUE(view->GetRange(&start, &end)) << c.what;
        EXPECT_EQ(start, c.start) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
    }
}

TEST_F(UITimeView, MarkRangeOrdersTheEndsAndPutsTheCursorAtTheLater)
{
    Make();
    view->SetDay(TheDay());
    view->MarkRange(At(11), At(9));
    EXPECT_EQ(view->GetClipStart(), At(9));
    EXPECT_EQ(view->GetClipEnd(), At(11));
    EXPECT_EQ(view->GetCursor(), At(11));
    EXPECT_TRUE(view->IsClipping());
    EXPECT_TRUE(view->GetZoomBar()->GetClipFlag());
    EXPECT_EQ(Fields(), "2024-03-10 09:00:00 - 2024-03-10 11:00:00");
    view->EndClip();
    EXPECT_FALSE(view->IsClipping());
    EXPECT_FALSE(view->GetZoomBar()->GetClipFlag());
    EXPECT_FALSE(IsWindowVisible(view->GetClipWindow()));
}

TEST_F(UITimeView, EndingAMarkWithTheClipButtonExportsThroughAHookedDialog)
{
    Make();
    GiveTwoChannels();
    PlayZoomBar *zoom = view->GetZoomBar();
    for (bool hook : {false, true}) {
        ExportingDialog dialog(hook);
        SetCurrentDialog(&dialog);
        view->SetCursor(At(8));
        zoom->OnCommand(PlayZoomBar::kClipId);
        EXPECT_TRUE(view->IsClipping());
        EXPECT_EQ(dialog.exports, 0);
        view->SetCursor(At(9, 15));
        zoom->OnCommand(PlayZoomBar::kClipId);
        EXPECT_EQ(dialog.exports, hook ? 1 : 0);
        EXPECT_EQ(Fields(), "2024-03-10 08:00:00 - 2024-03-10 09:15:00");
        // EndClip never exports.
        zoom->OnCommand(PlayZoomBar::kClipId);
        view->EndClip();
        EXPECT_EQ(dialog.exports, hook ? 1 : 0);
        SetCurrentDialog(nullptr);
    }
    // No current dialog: nothing to export to.
    zoom->OnCommand(PlayZoomBar::kClipId);
    zoom->OnCommand(PlayZoomBar::kClipId);
    EXPECT_FALSE(view->IsClipping());
}

TEST_F(UITimeView, ShownItRepaintsEvery400msWithTheGivenRowsOnly)
{
    Make();
    GiveTwoChannels();
    view->Show();
    const UINT_PTR timer = view->GetTimerId();
    ASSERT_NE(timer, 0u);
    EXPECT_TRUE(UITimerManager::Instance().Has(timer));
    EXPECT_TRUE(IsWindowVisible(view->GetRowWindows()[1]));
    EXPECT_FALSE(IsWindowVisible(view->GetRowWindows()[2]));
    EXPECT_FALSE(IsWindowVisible(view->GetChannelLabels()[2]));
    // Shown, it painted at once: A's bar on the first row at 08:00.
    EXPECT_EQ(wintest::PixelAt(Grab(view->GetRowWindows()[0]), 8 * 40 + 1, 5), 0x00FF00u);
    view->GetZoomBar()->OnCommand(PlayZoomBar::kClipId);
    view->Hide();
    EXPECT_FALSE(UITimerManager::Instance().Has(timer));
    EXPECT_FALSE(IsWindowVisible(view->GetHwnd()));
    EXPECT_FALSE(view->IsClipping());
    EXPECT_FALSE(view->GetZoomBar()->GetClipFlag());
    view->Show();
    const UINT_PTR again = view->GetTimerId();
    view.reset();
    EXPECT_FALSE(UITimerManager::Instance().Has(again));
}

TEST_F(UITimeView, TheRangeReadsOnlyFromFilledFields)
{
    Make();
    int64_t start = 5, end = 6;
    EXPECT_FALSE(view->GetRange(&start, &end)) << "nothing shown yet";
    view->ShowRange(At(1), At(2));
    SetWindowTextA(view->GetField(3), "");
    EXPECT_FALSE(view->GetRange(&start, &end));
    SetWindowTextA(view->GetField(3), "25:00:00");
    EXPECT_FALSE(view->GetRange(&start, &end));
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 6);
    SetWindowTextA(view->GetField(3), "02:00:00");
    EXPECT_TRUE(view->GetRange(&start, &end));
    EXPECT_EQ(start, At(1));
    EXPECT_EQ(end, At(2));
}

} // namespace

} // namespace time_view_test
