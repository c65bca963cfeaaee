// The event list over stand-ins of the stream hub and the pane grid: the
// type boxes' filter, the answers of its searches (a record still being
// written, empty answers, a channel without node, a list without channel),
// what playing a row posts, and what its end closes and unbinds.
#include "avpstore/tool_fixture.h"
#include "interface/channel_nodes.h"
#include "interface/fake_owners.h"
#include "interface/fake_search_links.h"
#include "interface/ui_test_support.h"

#include "common/guid_text.h"
#include "common/helper.h"
#include "common/pdate.h"
#include "interface/controls/custom_list_view.h"
#include "interface/links/event_list_links.h"
#include "interface/dialogs/show_event_dialog.h"
#include "interface/shell/ui_shell.h"
#include "streamctrl/hub/event_notify_code.h"
#include "support/test_support.h"
#include "win/item_view_support.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <thread>

namespace event_list_test {

using namespace uitest;

namespace {

// 2017-05-23 08:00:00 UTC (the tests' zone).
constexpr uint32_t kEight = 1495526400;

// The hub's searches, and the pane grid the list asks about.
class FakeEventLinks : public FakeSearchLinks {
public:
    // The first argument is the id the first search gets, the second the time the hub gives as
    // now: 08:00 plus 7200 seconds is 10:00, where a record without an end is cut off in the list.
    FakeEventLinks() : FakeSearchLinks(300, kEight + 7200) {}
    bool IsSinglePaneView() override { return singleView; }
    int SinglePane() override { return singlePane; }
    int SelectedPane() override { return selectedPane; }
    int SplitCount() override { return splitCount; }
    std::vector<unsigned> PlayingChannels() override { return playing; }

    // The play test sets these for each of its cases. The defaults are a split of four, no single
    // view and nothing playing.
    bool singleView = false;
    int singlePane = -1, selectedPane = 0, splitCount = 4;
    std::vector<unsigned> playing;
};

// An end of 0 means the record is still being written. The item is zeroed first, so the fields not
// set here read 0.
record_list_item Record(uint32_t start, uint32_t end, uint32_t type)
{
    record_list_item r{};
    r.start = start;
    r.end = end;
    r.type = type;
    r.dataLength = 10;
    return r;
}

// An answer reaches the dialog in two steps: links.Answer sends it on its way, and DrainPosted
// lets the dialog take it in. Between the two the list still shows its old state, which some tests
// check on purpose.
class UIEventList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWindowClasses();
        main = CreateWindowExA(0, "KIVO", "main", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 900, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(main, nullptr);
        SetMainWindow(main);
        channels = nodes.Add({"A", "B", "C", "D"});
        guids = links.GuidsOf(channels);
        ASSERT_EQ(guids.size(), channels.size());
        // Counted before the dialog exists, so that TearDown can compare against it once the
        // dialog and its queued answers are gone.
        payloads = LiveUIPayloadCount();
        dialog = std::make_unique<ShowEventDialog>(links);
        SetCurrentDialog(dialog.get());
        dialog->InitControls();
        // Drops what the set-up logged, so that a test reads its own hub calls and no others.
        TakeRoutes();
    }
    void TearDown() override
    {
        // The dialog goes first and the queue is drained after it: answers still queued own
        // payloads, and counting them before the drain would show a leak that is none.
        dialog.reset();
        DrainPosted();
        EXPECT_EQ(LiveUIPayloadCount(), payloads) << "every payload freed";
        SetMainWindow(nullptr);
        DestroyWindow(main);
        TakeRoutes();
    }

    // Rows as "channel|span".
    std::vector<std::string> Rows()
    {
        // HighestRow is the last index, not a count, hence the <= in the loop. Column 0 holds the
        // channel's name and column 2 the time span.
        std::vector<std::string> out;
        CustomListView &list = *dialog->GetList();
        for (int row = 0; row <= list.HighestRow(); ++row) {
            char name[CustomListView::kTextCapacity], span[CustomListView::kTextCapacity];
            list.GetItemText(row, 0, name);
            list.GetItemText(row, 2, span);
            out.push_back(std::string(name) + "|" + span);
        }
        return out;
    }
    // The records of channel i answered.
    void AnswerWith(size_t i, const record_list &records)
    {
        // The search is looked up by the channel's GUID, so a search of that channel must have
        // been opened before. The rows change once the caller drains the queue.
        links.Answer(links.SearchOf(guids[i]), NOTIFY_RECORD_LIST, &guids[i], &records);
    }
    void Click(int row)
    {
        // The click is aimed at a cell's place on the screen, so the dialog has to be shown and
        // its view visible first. A failed ASSERT here leaves this helper but not the calling
        // test.
        HWND list = dialog->GetList()->GetHwnd();
        ShowWindow(dialog->GetHwnd(), SW_SHOW);
        ASSERT_TRUE(wintest::PumpUntil([&] { return wintest::ItemViewOf(list)->isVisible(); }));
        wintest::ViewClick(list, wintest::ListCellCentre(list, row));
        ASSERT_EQ(CustomListView::SelectedRow(), row);
    }

    // The dialog keeps using links, so links is declared before it: members are destroyed in
    // reverse order, and the dialog goes first.
    ChannelNodes nodes;
    FakeEventLinks links;
    std::vector<uint32_t> channels;
    std::vector<GUID> guids;
    HWND main = nullptr;
    long payloads = 0;
    std::unique_ptr<ShowEventDialog> dialog;
};

// The first four boxes compare the whole value, so a mixed flag survives them. With 2061 cleared
// 0x1 goes but 0x3 stays; with all five cleared 0x3, 0xC and 0 are still shown, while 0x100 is
// gone.
TEST(UIEventListFilter, EachClearedBoxHidesItsExactFlags_IntelligenceAnyOfItsBits)
{
    // The third box goes with 0x8 and the fourth with 0x4, so the boxes do not follow the order of
    // the bits: "11011" hides the fifth flag here, "11101" the fourth.
    const uint32_t flags[] = {0x1, 0x2, 0x3, 0x4, 0x8, 0xC, 0x100, 0};
    const struct {
        const char *boxes; // 1 checked, 0 cleared, in the order 2061-2065
        const char *shown; // per flag above
    } cases[] = {
        {"11111", "11111111"}, {"01111", "01111111"}, {"10111", "10111111"}, {"11011", "11110111"},
        {"11101", "11101111"}, {"11110", "11111101"}, {"00000", "00100101"},
    };
    for (const auto &c : cases) {
        bool checked[ShowEventDialog::kTypeBoxes];
        for (int k = 0; k < ShowEventDialog::kTypeBoxes; ++k)
            checked[k] = c.boxes[k] == '1';
        // Builds one digit per flag, so a failure shows at once which flag was shown or hidden
        // wrongly.
        std::string shown;
        for (uint32_t f : flags)
            shown += ShowEventDialog::Shows(f, checked) ? '1' : '0';
        EXPECT_EQ(shown, c.shown) << "boxes " << c.boxes;
    }
}

TEST_F(UIEventList, TheBoxesAreCheckedAndPlaced_ClearingScheduleHidesOnlyExactSchedule)
{
    const char *const keys[] = {"IDCS_MANUAL_VIDEO", "IDCS_SCHEDULE_VIDEO", "IDCS_SENSOR_VIDEO", "IDCS_MOTION_DETECT",
                                "IDCS_INTELIGENCE_DETECTION"};
    for (int k = 0; k < ShowEventDialog::kTypeBoxes; ++k) {
        HWND box = dialog->GetTypeBox(k);
        // The boxes stand 100 pixels apart: box 0 at x 40, box 4 at x 440.
        EXPECT_EQ(PlaceInParent(box), std::to_string(40 + 100 * k) + ",60,80,20");
        EXPECT_EQ(GetWindowLongA(box, GWL_ID), 2061 + k);
        EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
        char text[64] = {};
        GetWindowTextA(box, text, sizeof text);
        EXPECT_EQ(text, Helper::Instance().GetText(keys[k]));
    }
    EXPECT_EQ(PlaceInParent(dialog->GetList()->GetHwnd()), "20,122,858,584");
    EXPECT_FALSE(IsWindowVisible(dialog->GetList()->GetHeader(4).hwnd)) << "no size column";

    // One record is exactly 0x2 and the other 0x3, which contains that bit; clearing the schedule
    // box may hide just the first.
    dialog->Search({channels[0]}, kEight, kEight + 86399);
    AnswerWith(0, {Record(kEight, kEight + 60, 0x2), Record(kEight + 60, kEight + 120, 0x3)});
    DrainPosted();
    EXPECT_EQ(Rows().size(), 2u);
    // BM_SETCHECK changes the mark but sends no click, so the command a real click would bring is
    // given by hand on the next line.
    SendMessageA(dialog->GetTypeBox(1), BM_SETCHECK, BST_UNCHECKED, 0);
    dialog->OnCommand(dialog->GetTypeBox(1), 2062, 0);
    EXPECT_EQ(Rows(), std::vector<std::string>{"A|2017-05-23 08:01:00~2017-05-23 08:02:00"});
    // Filtering rebuilds the list, and a row number from before it could point at another record,
    // so the selection has to be gone.
    EXPECT_EQ(CustomListView::SelectedRow(), -1);
    // Another command leaves the list and its selection alone.
    Click(0);
    dialog->OnCommand(nullptr, 2050, 0);
    EXPECT_EQ(CustomListView::SelectedRow(), 0);
    EXPECT_FALSE(dialog->IsClosed());
    // The title strip's close button, the frame's, closes it.
    dialog->OnCommand(nullptr, dialog_frame::kCloseId, 0);
    EXPECT_TRUE(dialog->IsClosed());
}

// A day's list reaches its last second however long the day is: the
// hour the clocks go back must not fall off its end, nor the next day's
// first hour be taken in where they go forward.
TEST_F(UIEventList, ADaysSearchRunsToItsLastLocalSecond)
{
    // In London 2024-10-27 starts at 1729983600, an hour before midnight UTC, as summer time still
    // holds. 25 * 3600 = 90000 seconds later is 1730073600, the start of the third case, so the
    // search must end at 1730073599.
    const struct {
        const char *zone;
        uint32_t dayStart; // the UTC second of the day's local midnight
        uint32_t lastSecond;
    } cases[] = {
        {"Europe/London", 1729983600, 1729983600 + 25 * 3600 - 1}, // 2024-10-27, 25 hours
        {"Europe/London", 1711843200, 1711843200 + 23 * 3600 - 1}, // 2024-03-31, 23 hours
        {"Europe/London", 1730073600, 1730073600 + 24 * 3600 - 1}, // 2024-10-28
        {"UTC", 1729987200, 1729987200 + 24 * 3600 - 1},           // 2024-10-27
    };
    for (const auto &c : cases) {
        // The zone is in force for one pass of the loop and put back at its end, so the cases do
        // not affect one another.
        kivotest::ScopedTimeZone zone(c.zone);
        TakeRoutes();
        dialog->SearchDay({channels[0]}, c.dayStart);
        EXPECT_EQ(Matching(TakeRoutes(), "hub.Open"),
                  std::vector<std::string>{"hub.Open " + std::to_string(channels[0]) + " " +
                                           std::to_string(c.dayStart) + " " + std::to_string(c.lastSecond) +
                                           " 0xffffffff 259 1"})
            << c.zone << " " << c.dayStart;
    }
}

TEST_F(UIEventList, TheListFillsWhenEverySearchAnswered_ARecordStillWrittenEndsNow)
{
    {
        wintest::ExpectReports reports;
        // The id 9999 belongs to no node: it is reported once and skipped, and the channels after
        // it are still searched.
        dialog->Search({channels[0], 9999, channels[1], channels[2]}, kEight, kEight + 86399);
        EXPECT_EQ(reports.Texts().size(), 1u) << "the id without node";
    }
    // 0xffffffff asks the hub for records of any type; the boxes filter what comes back, so
    // ticking one again needs no new search.
    const std::string range = std::to_string(kEight) + " " + std::to_string(kEight + 86399) + " 0xffffffff 259 1";
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Open"),
              (std::vector<std::string>{"hub.Open " + std::to_string(channels[0]) + " " + range,
                                        "hub.Open " + std::to_string(channels[1]) + " " + range,
                                        "hub.Open " + std::to_string(channels[2]) + " " + range}));
    EXPECT_EQ(dialog->PendingCount(), 3u);

    AnswerWith(1, {Record(kEight + 600, 0, 0x1)});
    links.Answer(links.SearchOf(guids[2]), NOTIFY_RECORD_LIST_EMPTY, &guids[2], nullptr);
    DrainPosted();
    EXPECT_TRUE(Rows().empty()) << "one search still open";
    AnswerWith(0, {Record(kEight, kEight + 60, 0x1)});
    // Not a search of this dialog.
    links.Answer(999, NOTIFY_RECORD_LIST, &guids[0], nullptr);
    DrainPosted();
    // The rows follow the order of the channels asked for, not that of the answers. The third
    // channel answered empty and has no row.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A|2017-05-23 08:00:00~2017-05-23 08:01:00",
                                                "B|2017-05-23 08:10:00~2017-05-23 10:00:00"}));
    // A search that answered empty is closed like the others; the answer under the unknown id 999
    // closes nothing.
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close").size(), 3u);
    EXPECT_EQ(dialog->PendingCount(), 0u);
}

TEST_F(UIEventList, AListWithoutItsChannelIsReportedAndClosed_TheEndClosesWhatIsOpen)
{
    dialog->Search({channels[0], channels[1]}, kEight, kEight + 86399);
    // The ids are kept now, because the routes below are compared with them after the searches
    // have been closed.
    const uint32_t first = links.SearchOf(guids[0]), second = links.SearchOf(guids[1]);
    const record_list records{Record(kEight, kEight + 60, 0x1)};
    // The list comes with records but a null channel, so there is no channel to file them under.
    links.Answer(first, NOTIFY_RECORD_LIST, nullptr, &records);
    TakeRoutes();
    {
        wintest::ExpectReports reports;
        DrainPosted();
        EXPECT_EQ(reports.Texts().size(), 1u);
    }
    // The search is closed although its list was dropped; left open, it would keep the list
    // waiting for an answer that has already come.
    EXPECT_EQ(TakeRoutes(), std::vector<std::string>{"hub.Close " + std::to_string(first)});
    EXPECT_TRUE(dialog->GetResults().empty());
    EXPECT_EQ(dialog->PendingCount(), 1u);
    // The flag is shared by all list views and outlives the dialog, so the dialog's end has to
    // clear it.
    CustomListView::SetDoubleClickFlag(true);
    // An answer on its way when the dialog goes is freed unread.
    AnswerWith(1, records);
    // The answer for the second channel is still queued here. The dialog closes that search
    // itself, and the payload check in TearDown shows that the unread answer was freed.
    dialog.reset();
    EXPECT_EQ(TakeRoutes(), std::vector<std::string>{"hub.Close " + std::to_string(second)});
    EXPECT_FALSE(CustomListView::DoubleClickFlag());
    EXPECT_EQ(links.hub.ObserverCount(), 0u);
}

TEST_F(UIEventList, PlayingARowSeeksAllPanes_OnePaneShownTakesTheRowsChannel)
{
    // The row shows local time; the seek goes to its UTC seconds.
    kivotest::ScopedTimeZone zone("Asia/Shanghai");
    dialog->Search({channels[1]}, kEight, kEight + 86399);
    AnswerWith(1, {Record(kEight, kEight + 1800, 0x1)});
    DrainPosted();
    ASSERT_EQ(Rows(), std::vector<std::string>{"B|2017-05-23 16:00:00~2017-05-23 16:30:00"});
    Click(0);
    const std::string a = std::to_string(channels[0]), b = std::to_string(channels[1]);
    // The row belongs to B. A channel message is due when one pane is in view, something plays
    // there and B is not playing: split 1 also names the channel it replaces, a single view of a
    // larger grid names B alone and needs its pane to be the selected one.
    const struct {
        const char *what;
        int split;
        bool singleView;
        int selected, single;
        std::vector<unsigned> playing;
        std::vector<std::string> posts;
    } cases[] = {
        {"a 2x2 grid of four", 4, false, 0, -1, {channels[0], channels[1], channels[2], channels[3]}, {}},
        {"split 1 showing A", 1, false, 0, -1, {channels[0]}, {"1085 " + b + " " + a}},
        {"split 1 showing B", 1, false, 0, -1, {channels[1]}, {}},
        {"one pane of a 2x2 grid", 4, true, 2, 2, {channels[0], channels[2]}, {"1085 " + b}},
        {"single view, another pane selected", 4, true, 1, 2, {channels[0]}, {}},
        {"split 1, nothing playing", 1, false, 0, -1, {}, {}},
    };
    // In the log 1085 is the message that carries channels and 1084 the seek with its UTC second;
    // other messages are not recorded.
    SlotLog log({UIMSG_PLAY_EVENT_CHANNELS, UIMSG_SEEK_TIME});
    for (const auto &c : cases) {
        links.splitCount = c.split;
        links.singleView = c.singleView;
        links.selectedPane = c.selected;
        links.singlePane = c.single;
        links.playing = c.playing;
        dialog->OnCommand(nullptr, ShowEventDialog::kPlayId, 0);
        // The application messages only: the dialog's close stays queued.
        MSG msg;
        // The range runs from 1024 to 2024 and so takes in 1084 and 1085. WM_CLOSE, 16, lies below
        // it and stays queued for the check at the end of the pass.
        while (PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 1000, PM_REMOVE))
            DispatchMessageA(&msg);
        std::vector<std::string> expected = c.posts;
        // The seek is posted in each case and comes last, so that a changed channel is in place
        // before the time is set.
        expected.push_back("1084 " + std::to_string(kEight));
        EXPECT_EQ(log.Take(), expected) << c.what;
        // Taking the message out proves that playing asks the dialog to close, and also keeps it
        // from closing before the next case.
        EXPECT_TRUE(PeekMessageA(&msg, dialog->GetHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) << c.what;
    }
}

// The real storage engine and stream hub, hosted as the program starts
// them, on a disk image written by the format tool.
class UIEventListStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWindowClasses();
        main = CreateWindowExA(0, "KIVO", "main", WS_POPUP, 0, 0, 1200, 900, nullptr, nullptr, nullptr, nullptr);
        SetMainWindow(main);
        ASSERT_TRUE(host.Start(asserts));
    }
    void TearDown() override
    {
        // Messages are drained while the services still run, and the window goes last.
        DrainPosted();
        wintest::ExpectReports reports; // the device tree's host goes
        host.StopServices([] {});
        host.DestroyAll();
        SetMainWindow(nullptr);
        DestroyWindow(main);
    }

    // The host is given this sink at its start, so the sink is declared first and outlives it.
    streamtest::AssertionSink asserts;
    e2etest::ServiceHost host{nullptr};
    kivotest::TempDir tmp;
    HWND main = nullptr;
};

TEST_F(UIEventListStorage, TheDaysRecordsOfADiskAreListed)
{
    // The test works on a copy in its own temporary folder, so the shared fixture stays as it was
    // made.
    const std::string disk = avptest::CopyFixture(avptest::MakeFixture("disk_2ch"), tmp);
    char *text = nullptr;
    const avp_dir_handle dir = AVPSTORE_AddPlayBackDir(disk.c_str(), &text);
    ASSERT_NE(dir, 0u);
    std::string list;
    const std::vector<e2etest::ChannelRecord> records = e2etest::SearchChannels(CAppPlaybackStreamCtrl::Instance(), &list);
    ASSERT_EQ(records.size(), 2u) << list;
    std::vector<unsigned> nodes;
    for (const e2etest::BoundChannel &b : e2etest::BindChannels(dir, records))
        nodes.push_back(unsigned(b.nodeId));
    // The scenario's channels by the names the nodes got.
    std::map<std::string, std::string> scenarioChannel;
    // The nodes' names are not fixed by the scenario, so the recorder's GUID decides which of the
    // two channels a name stands for.
    for (const e2etest::ChannelRecord &r : records)
        scenarioChannel[r.name] = GuidToString(r.recorderChannel) == "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}" ? "0" : "1";

    // 2024-03-05 in the tests' zone.
    constexpr uint32_t kDay = 1709596800;
    ShowEventDialog dialog;
    SetCurrentDialog(&dialog);
    dialog.InitControls();
    dialog.SearchDay(nodes, kDay);
    // The engine answers from its own threads, so messages are pumped until no search is pending,
    // for 30 seconds at most.
    ASSERT_TRUE(wintest::PumpUntil([&] { return dialog.PendingCount() == 0; }, 30000));
    CustomListView &rows = *dialog.GetList();
    std::vector<std::string> starts;
    for (int row = 0; row <= rows.HighestRow(); ++row) {
        char name[CustomListView::kTextCapacity], span[CustomListView::kTextCapacity];
        rows.GetItemText(row, 0, name);
        rows.GetItemText(row, 2, span);
        // 20 characters are the 19 of the start time and the "~" after it; the recordings' ends
        // are not compared.
        starts.push_back(scenarioChannel[name] + "|" + std::string(span).substr(0, 20));
    }
    // The scenario's recordings: two per channel.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"0|2024-03-05 10:00:00~", "0|2024-03-05 10:10:00~",
                                                "1|2024-03-05 10:00:01~", "1|2024-03-05 10:10:02~"}));
    // The dialog is a local here, so the shell must forget it before it is destroyed.
    SetCurrentDialog(nullptr);
}

} // namespace

} // namespace event_list_test
