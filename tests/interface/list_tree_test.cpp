// The report list and the play list's tree: the duration and size texts,
// rows made on demand with the records they own, the process-wide selected
// row and double-click flag, rows filled from channel records; the tree's
// records and finds with their selection rules, and what its clicks post
// and show.
#include "interface/channel_nodes.h"
#include "interface/ui_test_support.h"

#include "common/helper.h"
#include "interface/controls/custom_list_view.h"
#include "interface/controls/tree_view.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"
#include "win/item_view_support.h"

#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace list_tree_test {

using namespace uitest;
using wintest::ItemViewOf;
using wintest::ListCellCentre;
using wintest::TreeItemCentre;
using wintest::ViewClick;
using wintest::ViewMouse;

namespace {

// The English table's unit texts, the oracle's.
TEST(UIListTexts, DurationsShowTheTwoLargestUnits_SizesChangeUnitAt1024)
{
    // The expected texts below are English literals, so the test stops here if another language is
    // loaded instead of failing on each row.
    ASSERT_EQ(Helper::Instance().GetText("IDCS_MINUTE_LEAST"), "min") << "the English table";
    // A duration shows its largest unit and the one directly below it, and a zero second unit is
    // dropped, not replaced by a smaller one. 90061 is 1 d 1 h 1 min 1 s and gives "1d1h"; 3601 is
    // 1 h 0 min 1 s and gives "1h", without the second. 4294967295, the largest input, is 49710
    // days and 23295 seconds, and 23295 / 3600 leaves 6 whole hours.
    const struct {
        uint32_t seconds;
        const char *text;
    } durations[] = {
        {90061, "1d1h"}, {86400, "1d"},      {86399, "23h59min"}, {3600, "1h"},   {3660, "1h1min"},
        {3599, "59min59s"}, {3601, "1h"},    {60, "1min"},       {61, "1min1s"}, {59, "59s"},
        {1, "1s"},       {0, ""},            {4294967295u, "49710d6h"},
    };
    for (const auto &d : durations)
        EXPECT_EQ(CustomListView::DurationText(d.seconds), d.text) << d.seconds;
    // The unit is chosen from the whole megabytes before rounding to two decimals. 1048575 is
    // still below 1024 x 1024, so it stays in GB, and 1023.999 rounds up to "1024.00GB"; one
    // megabyte more gives "1.00TB".
    const struct {
        uint32_t megabytes;
        const char *text;
    } sizes[] = {
        {0, "0.00MB"},        {1023, "1023.00MB"},  {1024, "1.00GB"},       {1536, "1.50GB"},
        {1048575, "1024.00GB"}, {1048576, "1.00TB"}, {4294967295u, "4096.00TB"},
    };
    for (const auto &s : sizes)
        EXPECT_EQ(CustomListView::SizeText(s.megabytes), s.text) << s.megabytes;
}

// Gives each test a visible dialog to hold the controls and a hidden main window, registered
// through SetMainWindow. The selected row and the double-click flag belong to the process and not
// to a list, so a test must not rely on what an earlier one left in them.
class UIListTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dialog = std::make_unique<DispatchWindow>("Dialog");
        dialog = m_dialog->Handle();
        MoveWindow(dialog, 0, 0, 1000, 420, TRUE);
        ShowWindow(dialog, SW_SHOW);
        main = CreateWindowExA(0, "KIVO", "main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        SetMainWindow(main);
        // The flag is static and would otherwise carry over from an earlier test; TearDown clears
        // it again for whatever runs next.
        CustomListView::SetDoubleClickFlag(false);
    }
    void TearDown() override
    {
        // Messages still queued are handled while both windows exist. The main window is then
        // unregistered before it is destroyed, so that nothing can look up a dead handle.
        DrainPosted();
        SetMainWindow(nullptr);
        DestroyWindow(main);
        m_dialog.reset();
        CustomListView::SetDoubleClickFlag(false);
    }

    // Reads one cell as a string. The buffer is not initialised, so GetItemText has to terminate
    // it even for a cell that does not exist; the tests rely on such a cell reading as "".
    static std::string Cell(CustomListView &list, int row, int column)
    {
        char text[CustomListView::kTextCapacity];
        list.GetItemText(row, column, text);
        return text;
    }
    static bool Shown(HWND view) { return ItemViewOf(view)->isVisible(); }

    HWND dialog = nullptr;
    HWND main = nullptr;

private:
    // Owns the window behind the dialog handle above; resetting it in TearDown ends that handle's
    // life too.
    std::unique_ptr<DispatchWindow> m_dialog;
};

TEST_F(UIListTree, TheCompleteListLaysOutItsLabelsAndColumns)
{
    CustomListView list(dialog, nullptr, 5, 40, 990, 300);
    EXPECT_EQ(GetWindowLongA(list.GetHwnd(), GWL_ID), CustomListView::kId);
    // The list is given y 40 and height 300. The labels take 42 to 72, the view starts right below
    // them and ends at 72 + 266 = 338, and the footer starts at 40 + 300 = 340, so its 20 pixels
    // lie below the height asked for. Labels stand one pixel apart: 6 + 180 + 1 = 187, then 187 +
    // 125 + 1 = 313.
    EXPECT_EQ(PlaceInParent(list.GetHwnd()), "5,72,990,266");
    // The header labels with their texts, the footer under the list.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"6,42,180,30", "IDCS_CHANNEL"},        {"187,42,125,30", "IDCS_TYPE"}, {"313,42,366,30", "IDCS_TIME_SEGMENT"},
        {"680,42,180,30", "IDCS_RECORD_TIME_LEN"}, {"861,42,125,30", "IDCS_SIZE"}};
    for (int i = 0; i < 5; ++i) {
        HWND label = list.GetHeader(i).hwnd;
        EXPECT_EQ(PlaceInParent(label), headers[size_t(i)].first);
        char text[64] = {};
        GetWindowTextA(label, text, sizeof text);
        EXPECT_EQ(text, Helper::Instance().GetText(headers[size_t(i)].second));
        // The five labels share one control id, so a label can be told from the others by its
        // handle but not by its id.
        EXPECT_EQ(GetWindowLongA(label, GWL_ID), 10000);
    }
    EXPECT_EQ(PlaceInParent(list.GetFooter().hwnd), "5,340,990,20");
    EXPECT_EQ(GetWindowLongA(list.GetFooter().hwnd, GWL_ID), 10001);
    // Five columns: a sixth cell is not there.
    list.SetItem(0, 4, "last");
    EXPECT_EQ(Cell(list, 0, 4), "last");
    list.SetItem(0, 5, "none");
    EXPECT_EQ(Cell(list, 0, 5), "");
    // Labels, view and footer are separate windows placed in the dialog, so Hide and Show have to
    // reach each of them.
    list.Hide();
    EXPECT_FALSE(IsWindowVisible(list.GetHwnd()));
    EXPECT_FALSE(IsWindowVisible(list.GetFooter().hwnd));
    EXPECT_FALSE(IsWindowVisible(list.GetHeader(2).hwnd));
    list.Show();
    EXPECT_TRUE(IsWindowVisible(list.GetHwnd()));
    EXPECT_TRUE(IsWindowVisible(list.GetFooter().hwnd));
}

TEST_F(UIListTree, RowsAreMadeOnDemand_SelectedRecordsAndDoubleClicks)
{
    CustomListView list(dialog, nullptr, 5, 40, 990, 300);
    EXPECT_EQ(list.HighestRow(), -1);
    // Writing to row 5 of an empty list makes rows 0 to 5, hence a count of 6 and a highest index
    // of 5. Each new row gets a single space in column 0, while its other cells stay empty until
    // they are set.
    list.SetItem(5, 2, "fifth");
    EXPECT_EQ(SendMessageA(list.GetHwnd(), LVM_GETITEMCOUNT, 0, 0), 6);
    EXPECT_EQ(list.HighestRow(), 5);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(list, row, 0), " ") << row;
    EXPECT_EQ(Cell(list, 5, 2), "fifth");
    EXPECT_EQ(Cell(list, 4, 2), "");

    const event_row_record one{124, 100, 200, 3, 2}, three{125, 300, 400, 5, 8};
    // The optional last argument attaches a record to the row. Rows 0, 2, 4 and 5 have none, which
    // the selection checks below depend on.
    list.SetItem(1, 0, "one", &one);
    list.SetItem(3, 0, "three", &three);
    EXPECT_EQ(list.KeptRecordCount(), 2u);
    SlotLog log({UIMSG_LIST_DBLCLK});
    ASSERT_TRUE(wintest::PumpUntil([&] { return Shown(list.GetHwnd()); }));
    // A plain click selects row 1 alone, and the Ctrl click adds row 3. SelectedRow follows the
    // last row clicked, while GetSelectedRecords gathers the records of the whole selection.
    ViewClick(list.GetHwnd(), ListCellCentre(list.GetHwnd(), 1));
    EXPECT_EQ(CustomListView::SelectedRow(), 1);
    ViewClick(list.GetHwnd(), ListCellCentre(list.GetHwnd(), 3), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(CustomListView::SelectedRow(), 3);
    std::vector<event_row_record> picked;
    list.GetSelectedRecords(picked);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].channelId, 124u);
    EXPECT_EQ(picked[0].end, 200u);
    EXPECT_EQ(picked[1].channelId, 125u);
    EXPECT_EQ(picked[1].type, 8u);
    event_row_record selected{};
    ASSERT_TRUE(list.GetSelectedRecord(&selected));
    EXPECT_EQ(selected.start, 300u);

    // A selected row without a record adds nothing.
    ViewClick(list.GetHwnd(), ListCellCentre(list.GetHwnd(), 2), Qt::LeftButton, Qt::ControlModifier);
    // The vector still holds the two records from the call before. A size of 2 shows that it is
    // emptied first; appending would give 4.
    list.GetSelectedRecords(picked);
    EXPECT_EQ(picked.size(), 2u);
    // The single-record getter goes by the last row clicked, here row 2, so it fails although rows
    // 1 and 3 are still selected and have records.
    EXPECT_FALSE(list.GetSelectedRecord(&selected));

    // Double clicks post the row only while the flag is set.
    ViewMouse(QTest::MouseDClick, list.GetHwnd(), ListCellCentre(list.GetHwnd(), 4));
    DrainPosted();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(CustomListView::SelectedRow(), 4) << "the click before it still selects";
    CustomListView::SetDoubleClickFlag(true);
    ViewMouse(QTest::MouseDClick, list.GetHwnd(), ListCellCentre(list.GetHwnd(), 5));
    DrainPosted();
    // The log entry is the message number followed by the row that was double-clicked.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"1079 5"});

    // Clearing the list also puts the process-wide selected row back to -1; otherwise it would go
    // on naming a row that no longer exists.
    list.DeleteAll();
    EXPECT_EQ(list.KeptRecordCount(), 0u);
    EXPECT_EQ(list.HighestRow(), -1);
    EXPECT_EQ(CustomListView::SelectedRow(), -1);
    EXPECT_EQ(SendMessageA(list.GetHwnd(), LVM_GETITEMCOUNT, 0, 0), 0);
    list.SetItem(0, 0, "again", &one);
    EXPECT_EQ(SendMessageA(list.GetHwnd(), LVM_GETITEMCOUNT, 0, 0), 1);
    // The list frees what it still keeps when it goes.
}

TEST_F(UIListTree, AWrappedListTakesTheCallersWindow)
{
    HWND view = CreateWindowExA(0, "SysListView32", "listView",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 1, 40,
                                498, 220, dialog, reinterpret_cast<HMENU>(intptr_t(CustomListView::kId)), nullptr,
                                nullptr);
    {
        // The inner scope destroys the list before the window is checked, which separates the life
        // of the wrapper from that of the window it was given.
        CustomListView list(dialog, view, nullptr);
        EXPECT_EQ(list.GetHwnd(), view);
        // The colours were set: the next change answers them.
        EXPECT_EQ(SendMessageA(view, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0), LRESULT(LVS_EX_FULLROWSELECT));
        // The columns come before the cell, because SetItem drops a text meant for a column that
        // is not there.
        list.AddColumn("1", 250);
        list.AddColumn("2", 125);
        list.SetItem(0, 1, "Capacity");
        EXPECT_EQ(Cell(list, 0, 1), "Capacity");
    }
    EXPECT_TRUE(IsWindow(view)) << "the caller's window stays";
    DestroyWindow(view);
}

TEST_F(UIListTree, RowsAreFilledFromChannelRecordsInIdOrder)
{
    ChannelNodes nodes;
    // A GBK name ("通道" in GBK bytes) and a UTF-8 one.
    const std::vector<uint32_t> ids = nodes.Add({"\xCD\xA8\xB5\xC0", "前门"});
    ASSERT_EQ(ids.size(), 2u);
    CustomListView list(dialog, nullptr, 5, 40, 990, 300);
    auto record = [](uint32_t start, uint32_t end, uint32_t type, uint32_t megabytes) {
        record_list_item r{};
        r.type = type;
        r.start = start;
        r.end = end;
        r.dataLength = megabytes;
        return r;
    };
    const uint32_t day = 1495324800; // 2017-05-21 00:00:00 UTC
    ChannelRecordMap records;
    // The channel with ids[1] is filled in first, yet the expected rows begin with ids[0]: the
    // order comes from the ids and not from the order of insertion.
    records[ids[1]] = {record(day + 3600, day + 7260, 4, 1024)};
    records[ids[0]] = {record(day, day + 90061, 3, 1023), record(day + 60, day + 60, 0x100, 0)};
    list.SetRecords(records);
    // The first record lasts 90061 seconds, so it ends one day, one hour, one minute and one
    // second after midnight. The second starts and ends at the same moment, which gives an empty
    // duration but still a row. The third lasts 7260 - 3600 = 3660 seconds, "1h1min".
    const std::vector<std::vector<std::string>> rows = {
        {"通道", "Manual", "2017-05-21 00:00:00~2017-05-22 01:01:01", "1d1h", "1023.00MB"},
        {"通道", "Intelligent", "2017-05-21 00:01:00~2017-05-21 00:01:00", "", "0.00MB"},
        {"前门", "Motion", "2017-05-21 01:00:00~2017-05-21 02:01:00", "1h1min", "1.00GB"},
    };
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < 5; ++c)
            EXPECT_EQ(Cell(list, int(r), int(c)), rows[r][c]) << r << "," << c;
    EXPECT_EQ(list.KeptRecordCount(), 3u);
    char text[64] = {};
    // The footer counts records over all channels: two of the first and one of the second.
    GetWindowTextA(list.GetFooter().hwnd, text, sizeof text);
    EXPECT_STREQ(text, "Events: 3");

    // A record of a node that is not there: a report, no name.
    wintest::ExpectReports reports;
    // The id lies 50 past the last one added, so no node has it. The row is still made and its
    // other cells filled; type 1 reads "Manual", as type 3 does above.
    list.FillRow(ids[1] + 50, record(day, day + 1, 1, 1), 3);
    EXPECT_EQ(reports.Texts().size(), 1u);
    EXPECT_EQ(Cell(list, 3, 0), "");
    EXPECT_EQ(Cell(list, 3, 1), "Manual");
}

// The tree in a parent that hands it its notifications.
class UITree : public UIListTree {
protected:
    void SetUp() override
    {
        UIListTree::SetUp();
        // The handler is in place before the tree exists, and creating or destroying the controls
        // can itself send notifications. The null check lets those pass to the normal handling;
        // from then on WM_NOTIFY goes to the TreeView, which learns of clicks this way.
        parent.onMessage = [this](HWND hwnd, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (m != WM_NOTIFY || !tree)
                return std::nullopt;
            tree->OnNotify(hwnd, reinterpret_cast<NMHDR *>(l));
            return 0;
        };
        parentWnd = wintest::Make(parent, WS_POPUP | WS_VISIBLE, 0, 0, 300, 400);
        treeWnd = CreateWindowExA(0, "SysTreeView32", "TreeView",
                                  WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                      TVS_SHOWSELALWAYS,
                                  6, 30, 270, 360, parentWnd, reinterpret_cast<HMENU>(intptr_t(TreeView::kId)),
                                  nullptr, nullptr);
        tree = std::make_unique<TreeView>(parentWnd, treeWnd, nullptr);
    }
    void TearDown() override
    {
        // The TreeView goes first, while the window it works on still exists; destroying the
        // parent then takes the tree's window with it. The base class comes last and drains what
        // was posted.
        tree.reset();
        DestroyWindow(parentWnd);
        UIListTree::TearDown();
    }

    // Adds a top-level item with the key "root". A disk gets node id 9 and any other kind 7, so
    // the tests can find a root by its id.
    HTREEITEM Root(const char *path, int32_t kind, std::list<std::string> ids = {})
    {
        return tree->InsertItem(kind == kPlayListDisk ? 9 : 7, "root", nullptr, path, kind, ids);
    }

    wintest::TestWindow parent;
    HWND parentWnd = nullptr, treeWnd = nullptr;
    std::unique_ptr<TreeView> tree;
};

TEST_F(UITree, ItemsKeepTheirRecords_DaysAndChannelsNoteThemselvesAbove)
{
    // Each of these messages returns the value it replaces. Sending the value already expected
    // therefore reads the constructor's setting and leaves it as it was.
    EXPECT_EQ(SendMessageA(treeWnd, TVM_SETBKCOLOR, 0, TreeView::kBackColour), LRESULT(TreeView::kBackColour));
    EXPECT_EQ(SendMessageA(treeWnd, TVM_SETTEXTCOLOR, 0, TreeView::kTextColour), LRESULT(TreeView::kTextColour));
    EXPECT_EQ(SendMessageA(treeWnd, TVM_SETITEMHEIGHT, 24, 0), 24);
    HTREEITEM folder = Root("/media/a", kPlayListFolder, {"124", "125"});
    // Inserting a child also writes to the record above it. The day adds its label to the folder's
    // dates, and each channel adds its id to the day's ids, so the day ends with 124 and 125 while
    // the "999" passed here is dropped. The folder keeps the ids its caller gave.
    HTREEITEM day = tree->InsertItem(124, "/media/a", folder, "2017-05-21", kPlayListDay, {"999"});
    HTREEITEM channel = tree->InsertItem(124, "2017-05-21", day, "Cam 1", kPlayListChannel, {"998"});
    HTREEITEM other = tree->InsertItem(125, "2017-05-21", day, "Cam 2", kPlayListChannel, {});
    ASSERT_TRUE(folder && day && channel && other);

    const PlayListItem *r = tree->ItemData(folder);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, kPlayListFolder);
    EXPECT_EQ(r->nodeId, 7u);
    EXPECT_EQ(r->ids, (std::list<std::string>{"124", "125"}));
    EXPECT_EQ(r->dates, std::list<std::string>{"2017-05-21"});
    EXPECT_EQ(r->text, "/media/a");
    EXPECT_EQ(r->key, "root");
    EXPECT_EQ(r->parent, nullptr);
    r = tree->ItemData(day);
    EXPECT_EQ(r->ids, (std::list<std::string>{"124", "125"})) << "its channels, not the ids given";
    EXPECT_EQ(r->key, "/media/a");
    EXPECT_EQ(r->parent, folder);
    r = tree->ItemData(other);
    EXPECT_EQ(r->kind, kPlayListChannel);
    EXPECT_EQ(r->key, "2017-05-21");
    // A channel's key is its day's label, and its sourceKey is the day's own key, which leads back
    // to the folder the day came from.
    EXPECT_EQ(r->sourceKey, "/media/a");
    EXPECT_TRUE(r->ids.empty());
    // The handle is made up, so InsertItem must check it against the items it has before using it
    // as a parent.
    EXPECT_EQ(tree->InsertItem(1, "k", reinterpret_cast<HTREEITEM>(intptr_t(12345)), "x", kPlayListDay, {}), nullptr)
        << "under an item that is not there";

    // Deleting the folder takes its whole subtree and the records with it. Looking up an old
    // handle afterwards must give null and not a freed record.
    tree->DeleteItem(folder);
    for (HTREEITEM gone : {folder, day, channel, other})
        EXPECT_EQ(tree->ItemData(gone), nullptr);
    std::list<HTREEITEM> roots;
    tree->RootItems(roots);
    EXPECT_TRUE(roots.empty());
}

TEST_F(UITree, FindsLeaveNothingSelected_TheChannelFindSelectsAgain)
{
    HTREEITEM folder = Root("/media/a", kPlayListFolder, {"124", "125"});
    HTREEITEM disk = Root("/dev/sdb", kPlayListDisk, {"126"});
    HTREEITEM day = tree->InsertItem(124, "/media/a", folder, "2017-05-21", kPlayListDay, {});
    HTREEITEM day2 = tree->InsertItem(124, "/media/a", folder, "2017-05-22", kPlayListDay, {});
    HTREEITEM channel = tree->InsertItem(125, "2017-05-22", day2, "Cam 2", kPlayListChannel, {});
    // The searches are lambdas so that each runs in the loop, after the selection has been set.
    // The failing ones mark the limits: 124 belongs to a day and not to a root, "/dev/sd" is just
    // the start of a label, and channel 125 lies under day2 and not under day.
    const struct {
        const char *what;
        std::function<HTREEITEM()> find;
        HTREEITEM want;
    } finds[] = {
        {"root by id", [&] { return tree->FindRootById(9); }, disk},
        {"root by id, none", [&] { return tree->FindRootById(124); }, nullptr},
        {"root by label", [&] { return tree->FindRootByLabel("/dev/sdb"); }, disk},
        {"root by label, none", [&] { return tree->FindRootByLabel("/dev/sd"); }, nullptr},
        {"child by label", [&] { return tree->FindChildByLabel("2017-05-22", folder); }, day2},
        {"child by label, none", [&] { return tree->FindChildByLabel("2017-05-22", disk); }, nullptr},
        {"child by id", [&] { return tree->FindChildById(day2, 125); }, channel},
        {"child by id, none", [&] { return tree->FindChildById(day, 125); }, nullptr},
    };
    for (const auto &f : finds) {
        // An item is selected before each search; without that, an empty selection afterwards
        // would prove nothing.
        SendMessageA(treeWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(channel));
        EXPECT_EQ(f.find(), f.want) << f.what;
        EXPECT_EQ(tree->GetSelected(), nullptr) << f.what;
    }
    // Roots are searched by the ids in their records, and an id must match whole: 12 finds nothing
    // although "124" begins with it.
    const struct {
        uint32_t id;
        HTREEITEM want;
    } channels[] = {{124, folder}, {125, folder}, {126, disk}, {127, nullptr}, {12, nullptr}};
    for (const auto &c : channels) {
        SendMessageA(treeWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(day));
        EXPECT_EQ(tree->FindRootWithChannel(c.id), c.want) << c.id;
        EXPECT_EQ(tree->GetSelected(), day) << c.id;
    }
}

TEST_F(UITree, ClicksPostTheItem_RightClicksShowTheMenuOfItsKind)
{
    SlotLog log({UIMSG_TREE_DBLCLK, UIMSG_TREE_RCLICK});
    HTREEITEM folder = Root("/media/a", kPlayListFolder, {"124"});
    HTREEITEM day = tree->InsertItem(124, "/media/a", folder, "2017-05-21", kPlayListDay, {});
    HTREEITEM channel = tree->InsertItem(124, "2017-05-21", day, "Cam 1", kPlayListChannel, {});
    HTREEITEM disk = Root("/dev/sdb", kPlayListDisk);
    // The day and the channel must be unfolded to have a place on the screen that can be clicked.
    tree->Expand(folder);
    tree->Expand(day);
    ASSERT_TRUE(wintest::PumpUntil([&] { return Shown(treeWnd); }));

    // Nothing to click on: nothing posted, no menu.
    NMHDR nothing{treeWnd, UINT_PTR(TreeView::kId), NM_RCLICK};
    tree->OnNotify(parentWnd, &nothing);
    nothing.code = NM_DBLCLK;
    tree->OnNotify(parentWnd, &nothing);
    DrainPosted();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(tree->GetContextMenu(), nullptr);

    const Helper &texts = Helper::Instance();
    const std::string del = texts.GetText("IDCS_DELETE"), exp = texts.GetText("IDCS_EXPORT");
    const struct {
        HTREEITEM item;
        std::vector<std::string> entries;
        bool choose; // the first entry, else none
    } cases[] = {
        {folder, {del, exp}, true}, {day, {exp}, false}, {channel, {exp}, true}, {disk, {del, exp}, false}};
    std::vector<UINT> commands;
    for (const auto &c : cases) {
        std::vector<std::string> shown;
        {
            // The watcher must be set before the click, since it is what answers the menu; the
            // entries it collected are compared as soon as this scope ends.
            wintest::WhenShown menu([] { return QApplication::activePopupWidget(); },
                                    [&](QWidget *w) {
                                        auto *m = static_cast<QMenu *>(w);
                                        for (QAction *a : m->actions())
                                            shown.push_back(a->text().toStdString());
                                        if (c.choose)
                                            m->setActiveAction(m->actions()[0]);
                                        QTest::keyClick(m, c.choose ? Qt::Key_Return : Qt::Key_Escape);
                                    });
            ViewClick(treeWnd, TreeItemCentre(treeWnd, c.item), Qt::RightButton);
        }
        EXPECT_EQ(shown, c.entries);
        EXPECT_EQ(tree->GetSelected(), c.item) << "a right click selects";
        DrainPosted();
        const std::vector<std::string> posted = log.Take();
        ASSERT_EQ(posted.size(), 1u);
        // Just the start of the entry is compared, the message number and the item's handle; what
        // follows them is left open.
        EXPECT_EQ(posted[0].rfind("1075 " + std::to_string(uintptr_t(c.item)) + " ", 0), 0u) << posted[0];
    }
    for (const wintest::Logged &l : parent.Only({WM_COMMAND}))
        commands.push_back(UINT(l.wParam));
    // Four menus were opened but two had an entry chosen: the folder's first entry is delete, the
    // channel's is export. The day's and the disk's were left with Escape and must send no
    // command.
    EXPECT_EQ(commands, (std::vector<UINT>{TreeView::kDeleteCommand, TreeView::kExportCommand}));

    // A double click posts the item and the tree's item buffer, which holds
    // the item's record while the slot runs.
    std::vector<std::pair<HTREEITEM, PlayListItem *>> heard;
    // The buffer's contents are good for the length of the slot, so the item and the record
    // pointer are copied out here and compared later. The binding is declared after the vector it
    // fills and so is destroyed before it.
    UIBinding dbl = BindUISlot(UIMSG_TREE_DBLCLK, std::function<void(WPARAM, LPARAM)>([&](WPARAM w, LPARAM l) {
                                   const auto *buffer = reinterpret_cast<const TVITEMA *>(l);
                                   EXPECT_EQ(buffer->hItem, reinterpret_cast<HTREEITEM>(w));
                                   heard.emplace_back(buffer->hItem, reinterpret_cast<PlayListItem *>(buffer->lParam));
                               }));
    ViewMouse(QTest::MouseDClick, treeWnd, TreeItemCentre(treeWnd, day));
    DrainPosted();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, day);
    EXPECT_EQ(heard[0].second, tree->ItemData(day));
    // The new binding has taken this message over from the log, which therefore hears nothing of
    // the double click.
    EXPECT_TRUE(log.Take().empty());
}

} // namespace

} // namespace list_tree_test
