// The export dialog over a stand-in stream hub that answers from the test
// and logs what is opened and closed, with the backup dialogs observed
// through the requests they get: the search's checks and answers, the type
// boxes, the range watch, the channel boxes, both exports, the range
// dialog, and its end while answers still arrive.
#include "avpstore/tool_fixture.h"
#include "interface/channel_nodes.h"
#include "interface/fake_owners.h"
#include "interface/fake_search_links.h"
#include "interface/ui_test_support.h"

#include "common/guid_text.h"
#include "common/helper.h"
#include "common/pdate.h"
#include "interface/controls/custom_list_view.h"
#include "interface/controls/date_time_picker_pair.h"
#include "interface/links/event_list_links.h"
#include "interface/dialogs/export_backups.h"
#include "interface/dialogs/export_opening.h"
#include "interface/controls/image_button.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/dialogs/select_time.h"
#include "interface/windows/time_view.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "interface/dialogs/vedio_export_dialog.h"
#include "platform/win/layer.h"
#include "streamctrl/backup/backup_manager.h"
#include "streamctrl/hub/event_notify_code.h"
#include "support/test_support.h"
#include "win/item_view_support.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace export_dialog_test {

using namespace uitest;

namespace {

// 2017-05-23 00:00:00 UTC (the tests' zone), by `date -u -d`.
constexpr uint32_t kDay = 1495497600;
// Gives the UTC second of a time on the test day: At(10, 30) is kDay + 36000 + 1800. The tests'
// zone is UTC, so the pickers and rows show the same hour.
constexpr uint32_t At(int hour, int minute = 0)
{
    return kDay + hour * 3600 + minute * 60;
}

// The defaults suit tests that care about times alone. An end of 0 stands for a record still being
// written.
record_list_item Record(uint32_t start, uint32_t end, uint32_t type = 0x1, uint32_t dataLength = 10)
{
    record_list_item r{};
    r.start = start;
    r.end = end;
    r.type = type;
    r.dataLength = dataLength;
    return r;
}

// Reads at most 127 characters; a longer caption would be cut.
std::string BoxText(HWND box)
{
    char text[128] = {};
    GetWindowTextA(box, text, sizeof text);
    return text;
}

// Time, hub and backup dialogs are all in the test's hands: ticks moves the clock of the range
// watch, links answers the searches, and the two openers note their requests instead of opening a
// window.
class UIExportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = MakeMainWindow();
        ASSERT_NE(main, nullptr);
        channels = nodes.Add({"A", "B", "C", "D"});
        guids = links.GuidsOf(channels);
        ASSERT_EQ(guids.size(), channels.size());
        // Taken before the first dialog is made; TearDown expects the same count once the last one
        // is gone.
        payloads = LiveUIPayloadCount();
        // Both openers are global and hold this fixture's address, so TearDown has to take them
        // back before the fixture is destroyed.
        SetByTimeBackupOpener([this](const ByTimeBackupRequest &r) { byTime.push_back(r); });
        SetByEventBackupOpener([this](const ByEventBackupRequest &r) { byEvent.push_back(r); });
        Open({channels[0], channels[1], channels[2]}, false);
    }
    void TearDown() override
    {
        // The dialog must be gone before the drain: what is then still queued has no reader and
        // has to be freed by the message's own handling.
        dialog.reset();
        DrainPosted();
        EXPECT_EQ(LiveUIPayloadCount(), payloads) << "every payload freed";
        SetByTimeBackupOpener(nullptr);
        SetByEventBackupOpener(nullptr);
        SetMainWindow(nullptr);
        DestroyWindow(main);
        TakeRoutes();
        TakeShownBoxes();
    }
    void Open(const std::list<unsigned> &ids, bool unlimited)
    {
        // The old dialog is destroyed before the new one is made. Without this line make_unique
        // would build the second while the first still had its timer, hook and place as current
        // dialog.
        dialog.reset();
        dialog = std::make_unique<VedioExportDialog>(links);
        SetCurrentDialog(dialog.get());
        // The watch reads the test's counter instead of the real clock, so a wait of 300 ms takes
        // no time and cannot vary.
        dialog->SetTickSource([this] { return ticks; });
        dialog->InitControls();
        dialog->SetChannels(ids);
        dialog->SetDefaultRange(unlimited, PDate::FromString("2017-05-23"));
        // The first look after the default range sees the pickers moved.
        ticks += VedioExportDialog::kWatchMs;
        // This look takes the default range as the known one. Otherwise a test's first OnTimer
        // would see the pickers moved and forget its results.
        dialog->OnTimer();
        TakeRoutes();
    }
    void SetPair(bool end, uint32_t utc)
    {
        // The flag picks the pair: false is the start, true the end.
        dialog->GetPair(end)->SetDateTime(PDateTime::FromUtcSeconds(utc));
    }
    void Click(int id)
    {
        // Turns the mark over and then sends the command, as BM_SETCHECK alone does not tell the
        // dialog of a click. Tests that want the marks changed unnoticed send just the message.
        HWND box = dialog->GetTypeBox(id);
        SendMessageA(box, BM_SETCHECK, SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                     0);
        dialog->OnCommand(box, id, BN_CLICKED);
    }
    std::string TypeBoxes()
    {
        // Six digits for the ids 2061 to 2066, with the "select all" box last: "110110" means the
        // third type and "select all" are cleared.
        std::string s;
        for (int id = VedioExportDialog::kManualBox; id <= VedioExportDialog::kSelectAllBox; ++id)
            s += SendMessageA(dialog->GetTypeBox(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? '1' : '0';
        return s;
    }
    // A search of the channels checked, answered: channel i (of the test's
    // nodes) -> its records; an empty list answers "empty".
    void SearchAndAnswer(const std::map<size_t, record_list> &answers)
    {
        // Give an entry for each checked channel, since a search left unanswered keeps the list
        // waiting. An empty list is sent as the hub's own "empty" code and not as a list of no
        // records.
        dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
        for (const auto &[i, records] : answers) {
            const uint32_t id = links.SearchOf(guids[i]);
            // An id of 0 means no search of that channel was opened, for instance because a check
            // refused the whole search.
            ASSERT_NE(id, 0u) << "a search of channel " << i;
            if (records.empty())
                links.Answer(id, NOTIFY_RECORD_LIST_EMPTY, &guids[i], nullptr);
            else
                links.Answer(id, NOTIFY_RECORD_LIST, &guids[i], &records);
        }
        DrainPosted();
        // Forgets the answered searches, so that a later SearchOf finds the new search of a
        // channel and not the closed one.
        links.searches.clear();
    }
    std::vector<std::string> Rows()
    {
        // Column 0 is the channel's name and column 2 the span. HighestRow is an index, so the
        // loop includes it.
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

    ChannelNodes nodes;
    // Search ids start at 400, so the first three channels get 400, 401 and 402; now is 12:00,
    // which ends a record still being written.
    FakeSearchLinks links{400, At(12)};
    std::vector<uint32_t> channels;
    std::vector<GUID> guids;
    HWND main = nullptr;
    long payloads = 0;
    // Starts above 0 and moves when a test adds to it.
    uint32_t ticks = 1000;
    std::vector<ByTimeBackupRequest> byTime;
    std::vector<ByEventBackupRequest> byEvent;
    std::unique_ptr<VedioExportDialog> dialog;
};

TEST_F(UIExportDialog, TheSearchChecksTimeThenTypesThenChannels_AFailedCheckKeepsViewAndResults)
{
    SearchAndAnswer({{0, {Record(At(8), At(9))}}, {1, {}}, {2, {}}});
    ASSERT_EQ(dialog->GetView(), VedioExportDialog::kByEventView);
    // B and C answered empty and get no entry, so one result is left to be kept.
    ASSERT_EQ(dialog->GetResults().size(), 1u);
    TakeRoutes();
    const std::string invalid = Helper::Instance().GetText("IDCS_SELECT_TIME_INVALID");
    const std::string noType = Helper::Instance().GetText("IDCS_SELECT_TYPE_PLEASE");
    const std::string noChannel = Helper::Instance().GetText("IDCS_SELECT_CHANNEL_PLEASE");
    // Each case also fails the checks after the one it names. The first has neither type nor
    // channel, yet the time is what gets reported, and that proves the order of the checks.
    const struct {
        const char *what;
        uint32_t start, end;
        bool types, channels;
        std::string text, caption;
    } cases[] = {
        {"start equal to end", At(9), At(9), false, false, invalid, ""},
        {"start after end", At(9), At(9) - 1, false, false, invalid, ""},
        {"no type", At(9) - 1, At(9), false, false, noType, ""},
        {"no channel", At(9) - 1, At(9), true, false, noChannel, noChannel},
    };
    for (const auto &c : cases) {
        SetPair(false, c.start);
        SetPair(true, c.end);
        // The marks are set by message, without the command of a click; a click would forget the
        // results, and the test could not show that a failed check keeps them.
        for (int id = VedioExportDialog::kManualBox; id <= VedioExportDialog::kSelectAllBox; ++id)
            SendMessageA(dialog->GetTypeBox(id), BM_SETCHECK, c.types ? BST_CHECKED : BST_UNCHECKED, 0);
        for (int k = 0; k < 3; ++k)
            SendMessageA(dialog->GetChannelBox(k), BM_SETCHECK, c.channels ? BST_CHECKED : BST_UNCHECKED, 0);
        dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.text) << c.what;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.what;
        EXPECT_EQ(boxes[0].type, unsigned(MB_OK)) << c.what;
        EXPECT_EQ(dialog->GetView(), VedioExportDialog::kByEventView) << c.what;
        EXPECT_EQ(dialog->GetResults().size(), 1u) << c.what;
        // A refused search neither opens a new one nor closes anything at the hub.
        EXPECT_TRUE(Matching(TakeRoutes(), "hub.").empty()) << c.what;
    }
}

TEST_F(UIExportDialog, SearchesOpenPerCheckedChannel_TheListFillsWithTheLastAnswer)
{
    // A double click on its list posts nothing to the main window, whatever
    // an event list left behind.
    CustomListView::SetDoubleClickFlag(true);
    // The flag was set just before; building a new dialog has to clear it.
    Open({channels[0], channels[1], channels[2]}, false);
    EXPECT_FALSE(CustomListView::DoubleClickFlag());
    dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    // The pickers' whole day and the mask of all type boxes, 0x5f0f, go to the hub. Here the types
    // narrow the search itself, not the list afterwards.
    const std::string range = std::to_string(kDay) + " " + std::to_string(kDay + 86399) + " 0x5f0f 259 1";
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        // Each search is started right after it is opened, before the next channel's is opened.
        expected.push_back("hub.Open " + std::to_string(channels[i]) + " " + range);
        expected.push_back("hub.Start " + std::to_string(400 + i));
    }
    EXPECT_EQ(TakeRoutes(), expected);
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kByEventView);
    EXPECT_TRUE(dialog->IsSearching());

    // Answered out of order: C's list (one record still being written), B
    // none; the list waits for A.
    const record_list a{Record(At(8), At(9))}, c{Record(At(10), 0)};
    // C's record has no end yet and is listed up to 12:00, the hub's now.
    links.Answer(links.SearchOf(guids[2]), NOTIFY_RECORD_LIST, &guids[2], &c);
    links.Answer(links.SearchOf(guids[1]), NOTIFY_RECORD_LIST_EMPTY, &guids[1], nullptr);
    links.Answer(999, NOTIFY_RECORD_LIST, &guids[0], &a); // not its search
    DrainPosted();
    // Two of three searches have answered, and neither the list nor the time line may show a part
    // of the result.
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(dialog->GetTimeLine()->GetUsedRows(), 0);
    links.Answer(links.SearchOf(guids[0]), NOTIFY_RECORD_LIST, &guids[0], &a);
    DrainPosted();
    // A is listed before C although C answered first.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A|2017-05-23 08:00:00~2017-05-23 09:00:00",
                                                "C|2017-05-23 10:00:00~2017-05-23 12:00:00"}));
    EXPECT_EQ(dialog->GetTimeLine()->GetUsedRows(), 2) << "B answered nothing: no row";
    EXPECT_EQ(dialog->GetResults().count(channels[1]), 0u);
    EXPECT_FALSE(dialog->IsSearching());
    // A search is closed when its answer is taken in, so the order is that of the answers, 402
    // first, and the answer under 999 leaves no trace.
    EXPECT_EQ(TakeRoutes(), (std::vector<std::string>{"hub.Close 402", "hub.Close 401", "hub.Close 400"}));
}

TEST_F(UIExportDialog, AnswersOfClosedSearchesAreIgnored_AListWithoutChannelIsDropped)
{
    dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    TakeRoutes();
    const record_list a{Record(At(8), At(9))};
    // The channel box closes the three searches; their answers come late.
    dialog->OnCommand(dialog->GetChannelBox(2), CheckBox::kId, BN_CLICKED);
    // Here no answer came, and the searches close in the order they were opened.
    EXPECT_EQ(TakeRoutes(), (std::vector<std::string>{"hub.Close 400", "hub.Close 401", "hub.Close 402"}));
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kSearchView);
    // Id 400 is closed by now. Taking this answer in would fill the results of a range and
    // channels no longer asked for.
    links.Answer(400, NOTIFY_RECORD_LIST, &guids[0], &a);
    DrainPosted();
    EXPECT_TRUE(dialog->GetResults().empty());
    EXPECT_TRUE(TakeRoutes().empty());

    // Without this SearchOf could still find the closed searches of the first round.
    links.searches.clear();
    dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    TakeRoutes();
    {
        wintest::ExpectReports reports;
        // The records come with a null channel, so they cannot be filed under one; the search is
        // closed and its records are dropped.
        links.Answer(links.SearchOf(guids[0]), NOTIFY_RECORD_LIST, nullptr, &a);
        DrainPosted();
        EXPECT_EQ(reports.Texts().size(), 2u) << "on the hub's thread and on the dialog's";
    }
    EXPECT_EQ(TakeRoutes(), std::vector<std::string>{"hub.Close " + std::to_string(links.SearchOf(guids[0]))});
    EXPECT_TRUE(dialog->GetResults().empty());
    // The other two searches are untouched by the bad answer and still pending.
    EXPECT_EQ(dialog->PendingCount(), 2u);
}

TEST_F(UIExportDialog, NoSearchOpened_TheEmptyResultsShowAtOnce)
{
    // The hub turns every open down. With nothing to wait for, no answer would ever bring the list
    // up, so the dialog has to show it by itself.
    links.refuse = true;
    dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Open").size(), 3u);
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kByEventView);
    EXPECT_FALSE(dialog->IsSearching());
    EXPECT_TRUE(dialog->GetList()->IsVisible());
}

TEST_F(UIExportDialog, TypeBoxesFollowSelectAll_EachClickForgetsTheResults)
{
    const int all = VedioExportDialog::kSelectAllBox;
    Click(all);
    EXPECT_EQ(TypeBoxes(), "000000");
    // Each row starts from the marks the row before left. The fifth type, 2065, completes the set
    // and marks "select all" too; clearing 2063 then takes that mark away again, giving "110110".
    const struct {
        int id;
        const char *after; // 2061..2066
    } clicks[] = {
        {2061, "100000"}, {2062, "110000"}, {2063, "111000"}, {2064, "111100"}, {2065, "111111"},
        {2063, "110110"}, {2063, "111111"}, {all, "000000"}, {all, "111111"},
    };
    for (const auto &c : clicks) {
        // Without a type the search does not start.
        const size_t searches = dialog->GetTypeMask() ? 3 : 0;
        // A search is started before each click so that the click has something to close. In the
        // first pass no type is marked: the search is refused, and the box it shows is thrown away
        // below.
        dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
        TakeRoutes();
        TakeShownBoxes();
        Click(c.id);
        EXPECT_EQ(TypeBoxes(), c.after) << "after " << c.id;
        EXPECT_EQ(dialog->GetView(), VedioExportDialog::kSearchView);
        // Three checked channels make three closes, or none if the search was refused.
        EXPECT_EQ(Matching(TakeRoutes(), "hub.Close").size(), searches) << "the searches close";
        EXPECT_EQ(dialog->PendingCount(), 0u);
    }
    EXPECT_EQ(dialog->GetTypeMask(), 0x5F0Fu);
    // The five masks make up 0x5F0F together. Clearing 2063 takes out 0x8 and leaves 0x5F07; the
    // second click puts it back for the next row.
    const struct {
        int id;
        uint32_t mask;
    } masks[] = {{2061, 0x1}, {2062, 0x2}, {2063, 0x8}, {2064, 0x4}, {2065, 0x5F00}};
    for (const auto &m : masks) {
        Click(m.id);
        EXPECT_EQ(dialog->GetTypeMask(), 0x5F0Fu & ~m.mask) << m.id;
        Click(m.id);
    }
}

TEST_F(UIExportDialog, APickerChangeForgetsTheResultsAfter300msOfTicks)
{
    SearchAndAnswer({{0, {Record(At(8), At(9))}}, {1, {}}, {2, {}}});
    // The full wait has passed but the pickers stand where they were, so the view must stay.
    ticks += 300;
    dialog->OnTimer(); // nothing changed: no effect
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kByEventView);
    SetPair(true, At(20));
    // At 299 ms the look comes too early. It must not restart the wait either, because one more
    // millisecond is enough for the next look.
    ticks += 299;
    dialog->OnTimer();
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kByEventView);
    ticks += 1;
    dialog->OnTimer();
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kSearchView);
    EXPECT_TRUE(dialog->GetResults().empty());
    // The timer runs on after the results are forgotten, so later edits are still noticed.
    EXPECT_TRUE(UITimerManager::Instance().Has(dialog->GetTimerId()));
}

// A search made within 300 ms of an edit is of the range shown: the watch
// keeps its results; a later edit still forgets them.
TEST_F(UIExportDialog, ASearchRightAfterAPickerChangeKeepsItsResults)
{
    // The edit is not yet seen by the watch when the search starts 100 ms later. The search has to
    // take the new range as known, or the next look would throw away results that match the
    // pickers.
    SetPair(true, At(20));
    ticks += 100;
    SearchAndAnswer({{0, {Record(At(8), At(9))}}, {1, {}}, {2, {}}});
    ticks += 300;
    dialog->OnTimer();
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kByEventView);
    EXPECT_EQ(dialog->GetResults().size(), 1u);
    // A change after the search is a real one, and the results no longer fit the range.
    SetPair(false, At(7));
    ticks += 300;
    dialog->OnTimer();
    EXPECT_EQ(dialog->GetView(), VedioExportDialog::kSearchView);
    EXPECT_TRUE(dialog->GetResults().empty());
}

TEST_F(UIExportDialog, ChannelBoxesTakeTheFirstSixteenInTreeOrder_NoneLeavesAllHidden)
{
    // Thirteen more nodes make seventeen, one more than there are boxes.
    const std::vector<uint32_t> more = nodes.Add({"E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q"});
    std::list<unsigned> ids(more.rbegin(), more.rend()); // order given does not matter
    ids.insert(ids.end(), channels.begin(), channels.end());
    Open(ids, false);
    const char *names = "ABCDEFGHIJKLMNOP";
    for (int k = 0; k < VedioExportDialog::kChannelBoxes; ++k) {
        HWND box = dialog->GetChannelBox(k);
        EXPECT_TRUE(GetWindowLongA(box, GWL_STYLE) & WS_VISIBLE) << k;
        EXPECT_EQ(BoxText(box), std::string(1, names[k])) << k;
        EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED) << k;
        // Three boxes to a row, 120 pixels apart, with rows 30 apart: box 4 stands at 742,115 and
        // box 15 at 622,235.
        EXPECT_EQ(PlaceInParent(box), std::to_string(622 + 120 * (k % 3)) + "," + std::to_string(85 + 30 * (k / 3)) +
                                          ",100,20");
    }
    EXPECT_EQ(dialog->GetChannelMap().size(), 16u);
    // Index 15 is the sixteenth channel: four from A to D and then the twelfth of the new ones, P.
    EXPECT_EQ(dialog->GetChannelMap().at(15), more[11]) << "the 17th (Q) has no box";

    // An id without a node gives no box, and the boxes of a dialog without channels stay hidden.
    Open({9999}, false);
    for (int k = 0; k < VedioExportDialog::kChannelBoxes; ++k)
        EXPECT_FALSE(GetWindowLongA(dialog->GetChannelBox(k), GWL_STYLE) & WS_VISIBLE) << k;
    dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_SELECT_CHANNEL_PLEASE"));
}

TEST_F(UIExportDialog, TheChannelCaptionIsLaidOutWholeAtItsFont)
{
    // The caption's text at the labels' font.
    const std::string caption = Helper::Instance().GetText("IDCS_SELECT_CHANNEL_PLEASE");
    // The same height, family and settings as the labels' font, since the width measured below is
    // compared with a label laid out by the dialog.
    HFONT font = CreateFontA(22, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
    SIZE size{};
    HDC dc = GetDC(dialog->GetHwnd());
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32A(dc, caption.c_str(), int(caption.size()), &size);
    // The old font goes back into the context first: a font still selected must not be deleted.
    SelectObject(dc, old);
    ReleaseDC(dialog->GetHwnd(), dc);
    DeleteObject(font);
    ASSERT_GT(size.cx, 100) << "the English caption is wider than its 100 pixels";
    // Its right edge stays at the channel panel (W/2 + 100, from y 80, 30
    // high); it grows to the left, clear of the start time's pickers
    // (140 + 242).
    int found = 0;
    // The label has no id to ask for, so it is found by its place among the direct children: y 80,
    // height 30 and a right edge at 612.
    for (const QWidget *c :
         plat::win::WidgetOf(dialog->GetHwnd())->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect g = c->geometry();
        if (g.y() != 80 || g.height() != 30 || g.x() + g.width() != 612)
            continue;
        ++found;
        EXPECT_GE(g.width(), size.cx) << "the text fits";
        EXPECT_GT(g.x(), 382);
    }
    // Without this count the test would pass if no child stood at that place at all.
    EXPECT_EQ(found, 1);
}

TEST_F(UIExportDialog, TheDefaultRangeIsTheWholeDay_LimitedToItUnlessUnlimited)
{
    // The last second of the day is kDay + 86399, 23:59:59. The same date is then typed into both
    // dialogs, and the limited one has to stay on the 23rd.
    for (bool unlimited : {false, true}) {
        Open({channels[0]}, unlimited);
        EXPECT_EQ(dialog->GetPair(false)->GetDateTime().ToUtcSeconds(), kDay);
        EXPECT_EQ(dialog->GetPair(true)->GetDateTime().ToUtcSeconds(), kDay + 86399);
        const PDate next = PDate::FromString("2017-05-24");
        dialog->GetPair(true)->SetDate(next);
        SYSTEMTIME shown{};
        // The control itself is asked, so the check is of what the user sees and not of a value
        // the pair may hold.
        SendMessageA(dialog->GetPair(true)->date, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
        EXPECT_EQ(shown.wDay, unlimited ? 24 : 23) << "unlimited " << unlimited;
    }
}

TEST_F(UIExportDialog, ByTimeExportsTheMarkHeldToThePickersForChannelsWithRecords)
{
    // Three channels checked, B answers nothing.
    SearchAndAnswer({{0, {Record(At(8), At(9), 0x1, 30)}}, {1, {}}, {2, {Record(At(10), At(10, 30), 0x2, 5)}}});
    dialog->OnCommand(nullptr, VedioExportDialog::kByTimeTab, 0);
    ASSERT_EQ(dialog->GetView(), VedioExportDialog::kByTimeView);
    TimeView *line = dialog->GetTimeLine();
    // The mark runs from 11:00 back to 07:00 and the pickers allow 08:30 to 10:00. The mark is
    // first put in order, 07:00 to 11:00, and then cut to the pickers.
    SetPair(false, At(8, 30));
    SetPair(true, At(10));
    line->MarkRange(At(11), At(7));
    dialog->OnCommand(nullptr, VedioExportDialog::kExportId, 0);
    ASSERT_EQ(byTime.size(), 1u);
    const ByTimeBackupRequest &r = byTime[0];
    EXPECT_EQ(r.start, At(8, 30));
    EXPECT_EQ(r.end, At(10));
    // The uncut mark goes along with the request, next to the range that is exported.
    EXPECT_EQ(r.markStart, At(7));
    EXPECT_EQ(r.markEnd, At(11));
    EXPECT_EQ(r.typeMask, 0x5F0Fu);
    // B was checked but answered empty, so it is left out of the export.
    EXPECT_EQ(r.channels, (std::vector<GUID>{guids[0], guids[2]}));
    EXPECT_EQ(r.owner, dialog->GetHwnd());
    // One segment per record: A's runs from 08:00 to 09:00, 3600 seconds, with the length 30 given
    // above. The segments are not cut to the range.
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments.front().duration, 3600);
    EXPECT_EQ(r.segments.front().dataLength, 30u);
    EXPECT_TRUE(byEvent.empty());

    // A mark made right to left, still running: ended at the cursor and
    // exported earlier to later, once.
    SetPair(false, kDay);
    SetPair(true, kDay + 86399);
    // Clip mode starts the mark at the cursor, 10:00, and moving the cursor to 09:00 draws it
    // leftwards. The pickers were opened to the whole day before, so they cut nothing off.
    line->SetCursor(At(10));
    line->SetClipMode(true);
    line->SetCursor(At(9));
    dialog->Export();
    ASSERT_EQ(byTime.size(), 2u);
    EXPECT_EQ(byTime[1].start, At(9));
    EXPECT_EQ(byTime[1].end, At(10));
    EXPECT_FALSE(line->IsClipping());

    // A mark of no length.
    line->MarkRange(At(9), At(9));
    dialog->Export();
    // The count stays at 2: the empty mark is answered with a box and no request.
    EXPECT_EQ(byTime.size(), 2u);
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_SELECT_TIME_INVALID"));
}

// A day whose first channel records only after the last channel's last
// record: the time line's preset runs from the day's earliest start to its
// latest end, and the export asks for that range over both channels.
TEST_F(UIExportDialog, ThePresetRangeExportsEveryRecordOfTheDay)
{
    // Channel order and time order disagree on purpose. A range taken from the first channel's
    // start to the last one's end would run from 23:59 back to 03:02.
    SearchAndAnswer({{0, {Record(At(23, 59), At(23, 59) + 50, 0x1, 3)}},
                     {1, {}},
                     {2, {Record(At(1), At(2), 0x2, 5), Record(At(2, 30), At(3, 2), 0x2, 5)}}});
    dialog->OnCommand(nullptr, VedioExportDialog::kByTimeTab, 0);
    TimeView *line = dialog->GetTimeLine();
    // No one has set a mark here; the line made it from the records, 01:00 to 23:59:50.
    EXPECT_EQ(line->GetClipStart(), At(1));
    EXPECT_EQ(line->GetClipEnd(), At(23, 59) + 50);
    dialog->OnCommand(nullptr, VedioExportDialog::kExportId, 0);
    ASSERT_EQ(byTime.size(), 1u);
    EXPECT_EQ(byTime[0].start, At(1));
    EXPECT_EQ(byTime[0].end, At(23, 59) + 50);
    EXPECT_EQ(byTime[0].channels, (std::vector<GUID>{guids[0], guids[2]}));
    EXPECT_TRUE(TakeShownBoxes().empty());
}

TEST_F(UIExportDialog, TheExportButtonActsByView_TheClipButtonExportsAtOnce)
{
    // The button is disabled in the search view, and the command sent past it must do nothing as
    // well.
    dialog->OnCommand(nullptr, VedioExportDialog::kExportId, 0);
    EXPECT_FALSE(dialog->GetButton(VedioExportDialog::kExportId)->IsEnabled());
    EXPECT_TRUE(byTime.empty() && byEvent.empty()) << "view 1 exports nothing";

    // A fills rows 0 and 1 and C row 2, so picking rows 0 and 2 takes one record of each channel
    // and leaves A's second out.
    SearchAndAnswer({{0, {Record(At(8), At(9)), Record(At(9), At(10))}}, {1, {}}, {2, {Record(At(11), At(12))}}});
    ASSERT_EQ(Rows().size(), 3u);
    HWND list = dialog->GetList()->GetHwnd();
    ShowWindow(dialog->GetHwnd(), SW_SHOW);
    ASSERT_TRUE(wintest::PumpUntil([&] { return wintest::ItemViewOf(list)->isVisible(); }));
    wintest::ViewClick(list, wintest::ListCellCentre(list, 0));
    // With Control held the click adds row 2 to the selection; a plain click would replace row 0.
    wintest::ViewClick(list, wintest::ListCellCentre(list, 2), Qt::LeftButton, Qt::ControlModifier);
    dialog->OnCommand(nullptr, VedioExportDialog::kExportId, 0);
    ASSERT_EQ(byEvent.size(), 1u);
    ASSERT_EQ(byEvent[0].rows.size(), 2u);
    EXPECT_EQ(byEvent[0].rows[0].channelId, channels[0]);
    EXPECT_EQ(byEvent[0].rows[0].start, At(8));
    // The request carries the rows in list order, each with its own channel and times.
    EXPECT_EQ(byEvent[0].rows[1].channelId, channels[2]);
    EXPECT_EQ(byEvent[0].rows[1].end, At(12));
    EXPECT_TRUE(byTime.empty());

    // The same button id now makes a by-time request, as the view has changed.
    dialog->OnCommand(nullptr, VedioExportDialog::kByTimeTab, 0);
    dialog->OnCommand(nullptr, VedioExportDialog::kExportId, 0);
    ASSERT_EQ(byTime.size(), 1u);
    EXPECT_EQ(byTime[0].start, At(8)) << "the mark the records made";
    EXPECT_EQ(byTime[0].end, At(12));

    // The clip button of the time line's zoom bar, as the procedures route it.
    TimeView *line = dialog->GetTimeLine();
    // The first press starts a mark at 08:30 and exports nothing, the second ends it at 09:30 and
    // exports without the export button.
    line->SetCursor(At(8, 30));
    dialog->OnTimeLineCommand(PlayZoomBar::kClipId);
    EXPECT_TRUE(line->IsClipping());
    EXPECT_EQ(byTime.size(), 1u);
    line->SetCursor(At(9, 30));
    dialog->OnTimeLineCommand(PlayZoomBar::kClipId);
    ASSERT_EQ(byTime.size(), 2u);
    EXPECT_EQ(byTime[1].start, At(8, 30));
    EXPECT_EQ(byTime[1].end, At(9, 30));
    // The clip button's export goes the by-time way; the by-event requests stay at one.
    EXPECT_EQ(byEvent.size(), 1u);
}

TEST_F(UIExportDialog, TimeLineCommandsZoomAndScrollItsLine)
{
    TimeView *line = dialog->GetTimeLine();
    dialog->OnTimeLineCommand(PlayZoomBar::kZoomInId);
    // One press doubles the zoom. The moves are tried at this zoom, where the line has room to
    // shift.
    EXPECT_EQ(line->GetZoom(), 2.0f);
    const double left = line->GetLeftOffset();
    dialog->OnTimeLineCommand(ScaledTimeBase::kMoveRightId);
    // A step is 3600, an hour in seconds, and the step back returns to the very same offset.
    EXPECT_DOUBLE_EQ(line->GetLeftOffset(), left + 3600);
    dialog->OnTimeLineCommand(ScaledTimeBase::kMoveLeftId);
    EXPECT_DOUBLE_EQ(line->GetLeftOffset(), left);
    dialog->OnTimeLineCommand(PlayZoomBar::kWholeDayId);
    EXPECT_EQ(line->GetZoom(), 1.0f);
}

TEST_F(UIExportDialog, TheRangeDialogMarksTheTypedRangeOnTheMarkedDayOnly)
{
    TimeView *line = dialog->GetTimeLine();
    line->MarkRange(At(8), At(10, 30));
    SelectTime select(dialog->GetHwnd(), nullptr);
    ASSERT_NE(select.GetHwnd(), nullptr);
    select.InitControls();
    // The dialog gets the line and the marked range; its pickers must show that range before
    // anything is typed.
    select.SetMark(line, line->GetClipStart(), line->GetClipEnd());
    EXPECT_EQ(select.GetPair(false)->GetDateTime().ToUtcSeconds(), At(8));
    EXPECT_EQ(select.GetPair(true)->GetDateTime().ToUtcSeconds(), At(10, 30));

    // Another date: OK keeps it open, Cancel closes; the mark stays.
    select.GetPair(true)->SetDateTime(PDateTime::FromUtcSeconds(At(10) + 86400));
    ScriptBoxAnswers({IDOK});
    // The scripted answer to the box is OK, which means going back to correct the range; the
    // window therefore has to survive.
    select.OnCommand(nullptr, SelectTime::kOkId, 0);
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_SELECT_TIME_INVALID"));
    EXPECT_EQ(boxes[0].type, unsigned(MB_OKCANCEL));
    EXPECT_TRUE(IsWindow(select.GetHwnd()));
    EXPECT_EQ(line->GetClipStart(), At(8));

    // The end typed before the start on the marked day: the same mark.
    select.GetPair(false)->SetDateTime(PDateTime::FromUtcSeconds(At(11)));
    // 11:00 to 09:00 is typed the wrong way round. It is taken as 09:00 to 11:00, without a box,
    // and the cursor goes to the later end.
    select.GetPair(true)->SetDateTime(PDateTime::FromUtcSeconds(At(9)));
    select.OnCommand(nullptr, SelectTime::kOkId, 0);
    EXPECT_TRUE(TakeShownBoxes().empty());
    EXPECT_EQ(line->GetClipStart(), At(9));
    EXPECT_EQ(line->GetClipEnd(), At(11));
    EXPECT_EQ(line->GetCursor(), At(11));
    int64_t start = 0, end = 0;
    // GetRange has to agree with the clip ends read above.
    ASSERT_TRUE(line->GetRange(&start, &end));
    EXPECT_EQ(start, At(9));
    EXPECT_EQ(end, At(11));
}

TEST_F(UIExportDialog, ARightClickOffARowOpensNothing)
{
    // Neither place is a row of the list, the one being the dialog and the other the time line's
    // ruler, so no upper dialog may appear.
    dialog->OnContextMenu(dialog->GetHwnd(), 0, 0);
    dialog->OnContextMenu(dialog->GetTimeLine()->GetRulerWindow(), 0, 0);
    EXPECT_EQ(GetCurrentUpperDialog(), nullptr);
}

TEST_F(UIExportDialog, ClosingWhileAnswersArrive_LeavesNothingBehind)
{
    dialog->OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    // Kept in a local because the dialog is gone when the timer is looked up again.
    const UINT_PTR timer = dialog->GetTimerId();
    ASSERT_TRUE(UITimerManager::Instance().Has(timer));
    EXPECT_TRUE(IsExportDialogOpen());
    EXPECT_TRUE(dialog->HasTimeLineHook());
    TakeRoutes();
    const record_list a{Record(At(8), At(9))};
    // Read by the sending thread and set by the test, hence atomic. It is declared before the
    // thread that uses it.
    std::atomic<bool> stop{false};
    // Answers for ids 400 to 402 keep coming from another thread until stop is set, so they arrive
    // before, during and after the dialog's end.
    std::thread answers([&] {
        while (!stop)
            for (uint32_t id = 400; id < 403; ++id)
                links.Notify(id, NOTIFY_RECORD_LIST, &guids[id - 400], &a);
    });
    // Live payloads above the starting count prove that answers are queued, so the close below
    // really meets some.
    ASSERT_TRUE(kivotest::WaitUntil([&] { return LiveUIPayloadCount() > payloads; }, std::chrono::seconds(5),
                                    "answers on their way"));
    dialog->OnCommand(nullptr, VedioExportDialog::kCloseId, 0);
    // The close button already takes the dialog off the hub, before its destructor runs; later
    // answers find no observer.
    EXPECT_EQ(links.hub.ObserverCount(), 0u) << "the close button leaves the hub";
    // Destroyed with the sender still running; stopping it first would leave nothing to test.
    dialog.reset();
    stop = true;
    answers.join();
    EXPECT_FALSE(UITimerManager::Instance().Has(timer));
    EXPECT_FALSE(IsExportDialogOpen());
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    // The answers were never taken in, so the three searches were still pending and had to be
    // closed at the end. What is left in the queue is freed by the drain in TearDown, which checks
    // the count.
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close").size(), 3u) << "the pending searches close";
}

// Needs no fixture, as no dialog may come into being. A main window left disabled would lock the
// user out.
TEST(UIExportOpening, NoChannelMakesNoDialog_TheMainWindowStaysEnabled)
{
    HWND main = MakeMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(RunExportDialog({}, PDate::FromString("2017-05-23"), false));
    // The request is empty, so it names no channel and must end like the call above.
    OpenExportDialog(ExportRequest{});
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetCurrentDialog(), nullptr);
    SetMainWindow(nullptr);
    DestroyWindow(main);
}

// The real storage engine, stream hub and backup manager, hosted as the
// program starts them, on a disk image written by the format tool; the
// by-event backup stands in as a task made from the row it is given.
class UIExportDialogStorage : public ::testing::Test, public CObserver<MV_INTERACTION_DEF::event_notify_param> {
protected:
    void SetUp() override
    {
        main = MakeMainWindow();
        ASSERT_TRUE(host.Start(asserts));
        // Registered once the host has started, so that the end of a backup task reaches OnNotify.
        CBackupManager::Instance()->AddObserver(this);
    }
    void TearDown() override
    {
        // The fixture stops observing before the services go, and the opener, which refers to a
        // test's locals, is taken back before the queue is drained.
        CBackupManager::Instance()->RemoveObserver(this);
        SetByEventBackupOpener(nullptr);
        DrainPosted();
        wintest::ExpectReports reports; // the device tree's host goes
        host.StopServices([] {});
        host.DestroyAll();
        SetMainWindow(nullptr);
        DestroyWindow(main);
    }
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e, CObservable<MV_INTERACTION_DEF::event_notify_param> *) override
    {
        // Notifications may come from a thread of the backup manager while the test polls
        // Finished, so both take the lock around the list.
        std::lock_guard<std::mutex> guard(lock);
        if (e.dwCode == NOTIFY_BACKUP_TASK_FINISHED)
            finished.push_back(e.dwId);
    }
    bool Finished(uint32_t task)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The id is looked up in the list of ended tasks, so a task that ended before the first
        // look is still found.
        return std::find(finished.begin(), finished.end(), task) != finished.end();
    }

    streamtest::AssertionSink asserts;
    e2etest::ServiceHost host{nullptr};
    kivotest::TempDir tmp;
    HWND main = nullptr;
    // Guards finished.
    std::mutex lock;
    std::vector<uint32_t> finished;
};

TEST_F(UIExportDialogStorage, AnHoursRecordsAreListed_ARowExportsToAFolderThatOpens)
{
    const std::string disk = avptest::CopyFixture(avptest::MakeFixture("disk_2ch"), tmp);
    char *text = nullptr;
    const avp_dir_handle dir = AVPSTORE_AddPlayBackDir(disk.c_str(), &text);
    ASSERT_NE(dir, 0u);
    std::string list;
    const std::vector<e2etest::ChannelRecord> records = e2etest::SearchChannels(CAppPlaybackStreamCtrl::Instance(), &list);
    ASSERT_EQ(records.size(), 2u) << list;
    std::list<unsigned> nodes;
    for (const e2etest::BoundChannel &b : e2etest::BindChannels(dir, records))
        nodes.push_back(unsigned(b.nodeId));

    // 2024-03-05 in the tests' zone; the scenario records from 10:00.
    constexpr uint32_t kTen = 1709596800 + 10 * 3600;
    VedioExportDialog dialog;
    SetCurrentDialog(&dialog);
    dialog.InitControls();
    dialog.SetChannels(nodes);
    dialog.SetDefaultRange(false, PDate::FromString("2024-03-05"));
    // Narrows the day to 10:00 to 11:00, which takes in the scenario's four recordings.
    dialog.GetPair(false)->SetDateTime(PDateTime::FromUtcSeconds(kTen));
    dialog.GetPair(true)->SetDateTime(PDateTime::FromUtcSeconds(kTen + 3600));
    dialog.OnCommand(nullptr, VedioExportDialog::kFindId, 0);
    ASSERT_TRUE(wintest::PumpUntil([&] { return !dialog.IsSearching(); }, 30000));
    CustomListView &rows = *dialog.GetList();
    std::vector<std::string> starts;
    for (int row = 0; row <= rows.HighestRow(); ++row) {
        char span[CustomListView::kTextCapacity];
        rows.GetItemText(row, 2, span);
        // The first 19 characters of a span are its start, as in "2024-03-05 10:00:00".
        starts.push_back(std::string(span).substr(0, 19));
    }
    // Two recordings per channel.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"2024-03-05 10:00:00", "2024-03-05 10:00:01", "2024-03-05 10:10:00",
                                                "2024-03-05 10:10:02"}));

    const std::string out = tmp.File("out");
    std::filesystem::create_directories(out);
    // Set by the opener below, which runs inside the export command; 0 means that no task was
    // made.
    uint32_t task = 0;
    GUID exported{};
    SetByEventBackupOpener([&](const ByEventBackupRequest &r) {
        // An ASSERT in here leaves the lambda and not the test, which is why task is checked again
        // after the command.
        ASSERT_EQ(r.rows.size(), 1u);
        const event_row_record &row = r.rows[0];
        // The row knows its channel by node id while the backup wants the GUID. It is kept outside
        // the lambda to be looked for in the export.
        exported = ProgramEventListLinks().ChannelGuidById(row.channelId);
        const uint8_t zeros[16] = {};
        // The task covers this one channel, from the row's start to its end and with the row's own
        // type.
        task = CBackupManager::Instance()->CreateBackupTask(out.c_str(), 1, &exported, row.start, row.end, row.type, 4,
                                                            zeros);
        ASSERT_NE(task, 0u);
        ASSERT_TRUE(CBackupManager::Instance()->StartBackupTask(task));
    });
    HWND view = rows.GetHwnd();
    ShowWindow(dialog.GetHwnd(), SW_SHOW);
    ASSERT_TRUE(wintest::PumpUntil([&] { return wintest::ItemViewOf(view)->isVisible(); }));
    // Selects the first row; the opener expects exactly one.
    wintest::ViewClick(view, wintest::ListCellCentre(view, 0));
    dialog.OnCommand(nullptr, VedioExportDialog::kExportId, 0);
    ASSERT_NE(task, 0u);
    // StartBackupTask does not wait for the end, so the test waits up to 60 seconds for the
    // notification.
    ASSERT_TRUE(kivotest::WaitUntil([&] { return Finished(task); }, std::chrono::seconds(60), "the export's end"));
    CBackupManager::Instance()->DeleteBackupTask(task);
    std::vector<std::string> folders;
    for (const auto &entry : std::filesystem::directory_iterator(out))
        folders.push_back(entry.path().string());
    // One task makes one folder under out, and its name is not known beforehand.
    ASSERT_EQ(folders.size(), 1u);
    char *backupXml = nullptr;
    // The export is opened like any playback folder, and the XML returned must name the exported
    // channel: proof that it can be read back and not just that files were written.
    ASSERT_NE(AVPSTORE_AddPlayBackDir(folders[0].c_str(), &backupXml), 0u);
    ASSERT_NE(backupXml, nullptr);
    EXPECT_NE(std::string(backupXml).find(GuidToString(exported)), std::string::npos) << backupXml;
    // The dialog is a local, so the shell lets go of it before it is destroyed.
    SetCurrentDialog(nullptr);
}

} // namespace

} // namespace export_dialog_test
