// The report list and the tree: what callers read back, what the mouse does
// to selection, what the parent hears, and what the list paints.
#include "win/item_view_support.h"
#include "win/win_test_support.h"

#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace list_views_test {

using namespace wintest;

namespace {

// The ids go in through the HMENU argument of CreateWindowExA and come back in NMHDR::idFrom, so a
// control and the check on its notifications must use the same constant.
constexpr int kListId = 4060;
constexpr int kTreeId = 3020;

// A parent that notes the WM_NOTIFY codes of its controls and, at each,
// asks the control what the handler wants to know.
struct NotifyParent {
    TestWindow tw;
    HWND hwnd = nullptr;
    std::vector<UINT> codes;
    std::function<void(const NMHDR &)> onNotify;

    // The handler goes in before Make, so it is in place for messages that arrive during creation.
    // It captures this, so a NotifyParent must stay where it was built and must not be copied or
    // moved.
    NotifyParent()
    {
        tw.onMessage = [this](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            // The empty optional claims no result, so every message but WM_NOTIFY is left to
            // TestWindow.
            if (m != WM_NOTIFY)
                return std::nullopt;
            const auto *h = reinterpret_cast<const NMHDR *>(l);
            // The code is stored before onNotify runs. If a test sets onNotify before the first
            // notification, entry n of codes belongs to entry n of whatever the callback collects.
            codes.push_back(h->code);
            if (onNotify)
                onNotify(*h);
            return 0;
        };
        hwnd = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 600, 300);
    }
    // The destructor body runs before the members go, so tw and its handler still exist for the
    // messages that DestroyWindow causes.
    ~NotifyParent() { DestroyWindow(hwnd); }
};

// The list as the event list makes it: colours, five centred columns,
// rows made by inserting " " and then setting each cell.
HWND MakeEventList(HWND parent)
{
    HWND list = CreateWindowExA(0, "SysListView32", "listView",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS |
                                    LVS_NOCOLUMNHEADER,
                                0, 0, 560, 260, parent, reinterpret_cast<HMENU>(intptr_t(kListId)), nullptr, nullptr);
    // The list has one grey for its empty area, 0x646464, and another behind the cells, 0x787878.
    // The paint test tells the two areas apart by them. With three equal channels the byte order
    // of COLORREF does not matter.
    SendMessageA(list, LVM_SETBKCOLOR, 0, 0x646464);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, 0x787878);
    // Without LVS_OWNERDATA this only reserves room and adds no rows. The count stays 0, which
    // SetCell needs in order to see that row 0 must be inserted.
    SendMessageA(list, LVM_SETITEMCOUNT, 100000, 0);
    // The widths add up to 178 + 130 + 0 + 120 + 122 = 550 of the 560 pixels, so a strip to the
    // right of the last column stays uncovered.
    const int widths[] = {178, 130, 0, 120, 122};
    for (int c = 0; c < 5; ++c) {
        std::string name = std::to_string(c + 1);
        LVCOLUMNA col{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_CENTER, widths[c], name.data(), 0, c};
        // The message returns the index the column got. Inserting 0 to 4 in order appends each
        // one, so anything but c means that a column was refused or misplaced.
        EXPECT_EQ(c, SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(c), reinterpret_cast<LPARAM>(&col)));
    }
    return list;
}

// Rows grow only through column 0, and only at the index one past the last. With two rows, setting
// (2, 0) inserts row 2 first, while (3, 0) or (2, 1) goes straight to LVM_SETITEMA and fails.
// Callers therefore fill rows in order, column 0 first. A failed ASSERT leaves this helper only,
// not the calling test.
void SetCell(HWND list, int row, int column, const char *text, LPARAM param = 0)
{
    if (column == 0 && row == SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) {
        char blank[] = " ";
        LVITEMA add{LVIF_TEXT, row, 0, 0, 0, blank, 256, 0, 0, 0};
        ASSERT_EQ(row, SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&add)));
    }
    // A param of 0 leaves LVIF_PARAM out of the mask, so writing the other cells of a row does not
    // touch its stored value. It also means that this helper cannot set a param back to 0.
    LVITEMA it{LVIF_TEXT | (param ? UINT(LVIF_PARAM) : 0), row, column, 0, 0, const_cast<char *>(text), 256, 0, param, 0};
    ASSERT_TRUE(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

std::string CellText(HWND list, int row, int column, int capacity = 256)
{
    // The '#' filling makes a missing terminator show up in the result, even for an empty cell.
    // The 8 extra bytes keep a small overrun inside the buffer.
    std::string buffer(size_t(capacity) + 8, '#');
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = buffer.data();
    it.cchTextMax = capacity;
    const LRESULT n = SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&it));
    // The returned length leaves out the terminator and counts what was copied, not the full text:
    // "Channel 1" read with a capacity of 4 gives "Cha" and 3.
    EXPECT_EQ(size_t(n), std::strlen(buffer.c_str()));
    return buffer.c_str();
}

} // namespace

TEST(WinListView, TextsParamsAndSelectionReadBack_CutAtTheCapacity)
{
    RegisterTestClasses();
    NotifyParent parent;
    HWND list = MakeEventList(parent.hwnd);
    ASSERT_TRUE(list);
    const char *names[] = {"Channel 1", "Channel 2", "Channel 3"};
    for (int r = 0; r < 3; ++r) {
        // The params start at 0x1000 so that none is 0, which SetCell would not store.
        SetCell(list, r, 0, names[r], LPARAM(0x1000 + r));
        SetCell(list, r, 1, "Motion");
        SetCell(list, r, 4, "1.00GB");
    }
    EXPECT_EQ(3, SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    EXPECT_EQ("Channel 2", CellText(list, 1, 0));
    EXPECT_EQ("1.00GB", CellText(list, 2, 4));
    // Only columns 0, 1 and 4 were filled; a cell that was never set reads back as an empty
    // string.
    EXPECT_EQ("", CellText(list, 2, 3));
    // A capacity of 4 holds three characters and the terminating zero.
    EXPECT_EQ("Cha", CellText(list, 0, 0, 4));
    // With a capacity of 1 there is room for the terminator alone.
    EXPECT_EQ("", CellText(list, 0, 0, 1));

    for (int r = 0; r < 3; ++r) {
        LVITEMA it{};
        it.mask = LVIF_PARAM;
        it.iItem = r;
        ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)));
        EXPECT_EQ(LPARAM(0x1000 + r), it.lParam);
        EXPECT_EQ(0, SendMessageA(list, LVM_GETITEMSTATE, WPARAM(r), LVIS_SELECTED));
    }
    char text[] = "x";
    // Columns run from 0 to 4 and row 0 exists, so only the column index can be the reason for the
    // refusal.
    LVITEMA column5{LVIF_TEXT, 0, 5, 0, 0, text, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&column5)));
    // Rows 0 to 2 exist, so 3 is one past the end. LVM_SETITEMA must not append a row there; only
    // LVM_INSERTITEMA adds one.
    LVITEMA beyond{LVIF_TEXT, 3, 0, 0, 0, nullptr, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&beyond)));
    EXPECT_FALSE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&beyond)));

    // The clicks below aim at cell positions, so the view has to be on screen first.
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(list)->isVisible(); }));
    ViewClick(list, ListCellCentre(list, 0));
    // The plain click selects row 0 alone; the click with Control adds row 2 and takes the focus
    // there, while row 0 stays selected.
    ViewClick(list, ListCellCentre(list, 2), Qt::LeftButton, Qt::ControlModifier);
    // The last argument is a mask. Asking for both bits and getting only LVIS_SELECTED shows that
    // the focus has left row 0.
    EXPECT_EQ(LVIS_SELECTED, SendMessageA(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(0, SendMessageA(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED));
    EXPECT_EQ(LVIS_SELECTED | LVIS_FOCUSED, SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED));
    // The search starts after the given row, so -1 begins at row 0. Feeding each answer back in
    // gives 0, then 2, then -1 for the end, which is how callers walk a selection.
    EXPECT_EQ(0, SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    EXPECT_EQ(2, SendMessageA(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED));
    EXPECT_EQ(-1, SendMessageA(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED));

    EXPECT_TRUE(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(0, SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    // The focus goes with the rows; no index of a deleted row may come back.
    EXPECT_EQ(-1, SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
}

TEST(WinListView, ClickThenDoubleClickNotifyWithTheRowFocused)
{
    RegisterTestClasses();
    NotifyParent parent;
    HWND list = MakeEventList(parent.hwnd);
    for (int r = 0; r < 4; ++r)
        SetCell(list, r, 0, "row");
    std::vector<LRESULT> focused;
    // NMHDR does not name the row, so a handler asks the list for the focused one. That only works
    // if the focus has moved before the notification goes out, which is why the question is asked
    // inside the callback.
    parent.onNotify = [&](const NMHDR &h) {
        EXPECT_EQ(list, h.hwndFrom);
        EXPECT_EQ(UINT_PTR(kListId), h.idFrom);
        focused.push_back(SendMessageA(h.hwndFrom, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
    };
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(list)->isVisible(); }));
    ViewClick(list, ListCellCentre(list, 1));
    ViewMouse(QTest::MouseDClick, list, ListCellCentre(list, 3));
    // The click on row 1 gives one NM_CLICK. The double click on row 3 gives NM_CLICK and then
    // NM_DBLCLK, and both already find row 3 focused.
    EXPECT_EQ((std::vector<UINT>{NM_CLICK, NM_CLICK, NM_DBLCLK}), parent.codes);
    EXPECT_EQ((std::vector<LRESULT>{1, 3, 3}), focused);
}

TEST(WinListView, RowsInTheirBackgroundBelowThemTheList_AZeroWidthColumnShowsNothing)
{
    RegisterTestClasses();
    NotifyParent parent;
    HWND list = MakeEventList(parent.hwnd);
    // This creates the row and then replaces the inserted " " with an empty text, so column 0 adds
    // no ink of its own.
    SetCell(list, 0, 0, "");
    // Column 2 has no width: its text must not show anywhere.
    SetCell(list, 0, 2, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(list)->isVisible(); }));
    const QImage img = GrabWindow(list);
    const QRect row = ItemViewOf(list)->visualRect(ItemViewOf(list)->model()->index(0, 0));
    const int y = row.center().y();
    // Columns 0, 1, 3 and 4 span 178 + 130 + 120 + 122 pixels.
    for (int x : {2, 177, 300, 420, 548})
        EXPECT_EQ(0x787878u, PixelAt(img, x, y)) << x;
    // Column 4 ends at 550, so at 555 the list's own background shows even at the height of a row.
    // The samples above fall into columns 0, 0, 1, 3 and 4.
    EXPECT_EQ(0x646464u, PixelAt(img, 555, y));
    // Six pixels under the only row there is nothing but the list, across its whole width.
    for (int x : {2, 300, 555})
        EXPECT_EQ(0x646464u, PixelAt(img, x, row.bottom() + 6)) << x;

    // The text is white: none of it shows until its column gets a width.
    auto inkInRow = [&](const QImage &shot) {
        int ink = 0;
        // The count covers the full width of the row, so text that spills from column 2 into a
        // neighbour is found too. Each comparison adds 1 for a pure white pixel and 0 otherwise.
        for (int x = 0; x < shot.width(); ++x)
            for (int yy = row.top(); yy <= row.bottom(); ++yy)
                ink += PixelAt(shot, x, yy) == 0xFFFFFFu;
        return ink;
    };
    EXPECT_EQ(0, inkInRow(img));
    // The same text appears once its column is 100 wide, so the count of 0 before came from the
    // width and not from a text that was never stored.
    EXPECT_TRUE(SendMessageA(list, LVM_SETCOLUMNWIDTH, 2, 100));
    EXPECT_GT(inkInRow(GrabWindow(list)), 0);
}

namespace {

// This wraps the handle without owning it; the control is destroyed along with its parent window.
struct Tree {
    HWND hwnd;
    HTREEITEM Add(HTREEITEM parent, const char *text, LPARAM param)
    {
        TVINSERTSTRUCTA ins{};
        ins.hParent = parent;
        // New items go behind their existing siblings, so TVGN_NEXT follows the order of the Add
        // calls.
        ins.hInsertAfter = TVI_LAST;
        // TVIF_IMAGE is set although iImage is not assigned: the zeroed struct gives image 0 for
        // the normal state, against 1 for the selected one.
        ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        ins.item.pszText = const_cast<char *>(text);
        ins.item.iSelectedImage = 1;
        ins.item.lParam = param;
        // The result is null when the insert is refused, for instance under a parent that has been
        // deleted.
        return reinterpret_cast<HTREEITEM>(SendMessageA(hwnd, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    // The root, caret and drop highlight queries need no starting item, hence the default; next,
    // child and parent start at from. Null means that there is no such item.
    HTREEITEM Next(WPARAM how, HTREEITEM from = nullptr)
    {
        return reinterpret_cast<HTREEITEM>(SendMessageA(hwnd, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
    }
    // Text (cut to the capacity) and param; false for a stale item.
    bool Read(HTREEITEM item, std::string *text, LPARAM *param, int capacity = 255)
    {
        std::string buffer(size_t(capacity) + 4, '#');
        TVITEMA it{};
        it.mask = TVIF_TEXT | TVIF_PARAM;
        it.hItem = item;
        it.pszText = buffer.data();
        it.cchTextMax = capacity;
        // On failure text and param keep what an earlier call put there, so look at the result
        // before using them.
        if (!SendMessageA(hwnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)))
            return false;
        *text = buffer.c_str();
        *param = it.lParam;
        return true;
    }
};

HWND MakePlayTree(HWND parent)
{
    HWND tree = CreateWindowExA(0, "SysTreeView32", "TreeView",
                                WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                    TVS_SHOWSELALWAYS,
                                6, 30, 270, 260, parent, reinterpret_cast<HMENU>(intptr_t(kTreeId)), nullptr, nullptr);
    // The message returns the previous colour, and -1 stands for the system default. The second
    // call therefore has to return the colour set by the first.
    EXPECT_EQ(-1, SendMessageA(tree, TVM_SETBKCOLOR, 0, 0x5A5A5A));
    EXPECT_EQ(0x5A5A5A, SendMessageA(tree, TVM_SETBKCOLOR, 0, 0x5A5A5A));
    // Text and background are both pure greys. The highlight test depends on this, as it counts
    // every pixel with unequal channels.
    SendMessageA(tree, TVM_SETTEXTCOLOR, 0, 0xC8C8C8);
    SendMessageA(tree, TVM_SETITEMHEIGHT, 24, 0);
    // The first call returns the default height, which is not checked; repeating it returns the 24
    // that was stored.
    EXPECT_EQ(24, SendMessageA(tree, TVM_SETITEMHEIGHT, 24, 0));
    return tree;
}

} // namespace

TEST(WinTreeView, WalksByRootNextChild_TextsCut_DeletedSubtreesGoStale)
{
    RegisterTestClasses();
    NotifyParent parent;
    Tree t{MakePlayTree(parent.hwnd)};
    // Two roots: disk holds day and day2, day holds channel, and folder stays empty. The params
    // all differ, so a mix-up of items shows in what is read back.
    HTREEITEM disk = t.Add(TVI_ROOT, "/dev/sdb", 1);
    HTREEITEM folder = t.Add(TVI_ROOT, "/media/backup", 2);
    HTREEITEM day = t.Add(disk, "2017-05-21", 11);
    HTREEITEM day2 = t.Add(disk, "2017-05-22", 12);
    HTREEITEM channel = t.Add(day, "Channel 1", 111);
    ASSERT_TRUE(disk && folder && day && day2 && channel);

    EXPECT_EQ(disk, t.Next(TVGN_ROOT));
    EXPECT_EQ(folder, t.Next(TVGN_NEXT, disk));
    // Rows are as high as asked.
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(t.hwnd)->isVisible(); }));
    // disk is still collapsed, so folder is the second visible row and starts at 1 * 24. This has
    // to come before TVM_EXPAND: with the two days showing, folder would start at 3 * 24 = 72.
    EXPECT_EQ(24, TreeItemRect(t.hwnd, folder).top());
    EXPECT_EQ(24, TreeItemRect(t.hwnd, folder).height());
    // The walk stays among siblings and ends with null after the last one.
    EXPECT_EQ(nullptr, t.Next(TVGN_NEXT, folder));
    EXPECT_EQ(day, t.Next(TVGN_CHILD, disk));
    EXPECT_EQ(day2, t.Next(TVGN_NEXT, day));
    EXPECT_EQ(channel, t.Next(TVGN_CHILD, day));
    EXPECT_EQ(nullptr, t.Next(TVGN_CHILD, folder));
    EXPECT_EQ(disk, t.Next(TVGN_PARENT, day));

    std::string text;
    LPARAM param = 0;
    ASSERT_TRUE(t.Read(day2, &text, &param));
    EXPECT_EQ("2017-05-22", text);
    EXPECT_EQ(12, param);
    // A capacity of 7 holds six characters and the terminator, so "/media/backup" is cut to
    // "/media".
    ASSERT_TRUE(t.Read(folder, &text, &param, 7));
    EXPECT_EQ("/media", text);

    EXPECT_TRUE(SendMessageA(t.hwnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(disk)));
    EXPECT_TRUE(SendMessageA(t.hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(day2)));
    EXPECT_EQ(day2, t.Next(TVGN_CARET));
    // Selecting null clears the caret and counts as success, unlike selecting a stale handle
    // further down.
    EXPECT_TRUE(SendMessageA(t.hwnd, TVM_SELECTITEM, TVGN_CARET, 0));
    EXPECT_EQ(nullptr, t.Next(TVGN_CARET));

    // Deleting a root takes its days and channels; their handles stay dead
    // and a new item never gets one of them.
    EXPECT_TRUE(SendMessageA(t.hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(disk)));
    // The deleted root and everything below it must be refused in the same way, whether the handle
    // is read, walked from, deleted again, selected or used as a parent.
    for (HTREEITEM gone : {disk, day, day2, channel}) {
        EXPECT_FALSE(t.Read(gone, &text, &param));
        EXPECT_EQ(nullptr, t.Next(TVGN_NEXT, gone));
        EXPECT_FALSE(SendMessageA(t.hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(gone)));
        EXPECT_FALSE(SendMessageA(t.hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(gone)));
        EXPECT_EQ(nullptr, t.Add(gone, "orphan", 0));
    }
    EXPECT_EQ(folder, t.Next(TVGN_ROOT));
    EXPECT_EQ(1, SendMessageA(t.hwnd, TVM_GETCOUNT, 0, 0));
    // Text and param equal those of the deleted root, so only the handle can tell the new item
    // from the old one.
    HTREEITEM again = t.Add(TVI_ROOT, "/dev/sdb", 1);
    for (HTREEITEM gone : {disk, day, day2, channel})
        EXPECT_NE(gone, again);
}

TEST(WinTreeView, RightClickHighlightsForItsNotificationAndKeepsTheSelection_DoubleClickNotifies)
{
    RegisterTestClasses();
    NotifyParent parent;
    Tree t{MakePlayTree(parent.hwnd)};
    HTREEITEM first = t.Add(TVI_ROOT, "first", 1);
    HTREEITEM second = t.Add(TVI_ROOT, "second", 2);
    // codes holds nothing but NM_RCLICK after the click below, so selecting by message sends the
    // parent no notification.
    SendMessageA(t.hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
    std::vector<std::pair<HTREEITEM, HTREEITEM>> seen; // drop highlight, caret
    parent.onNotify = [&](const NMHDR &h) {
        EXPECT_EQ(UINT_PTR(kTreeId), h.idFrom);
        // Both items are read while the notification is being handled, because the drop highlight
        // is gone again once the click is over.
        seen.emplace_back(t.Next(TVGN_DROPHILITE), t.Next(TVGN_CARET));
    };
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(t.hwnd)->isVisible(); }));
    ViewClick(t.hwnd, TreeItemCentre(t.hwnd, second), Qt::RightButton);
    ASSERT_EQ((std::vector<UINT>{NM_RCLICK}), parent.codes);
    // The handler sees the clicked item as the drop highlight and the old selection as the caret.
    // The ASSERT above also makes sure that seen[0] exists.
    EXPECT_EQ(second, seen[0].first);
    EXPECT_EQ(first, seen[0].second);
    EXPECT_EQ(nullptr, t.Next(TVGN_DROPHILITE));
    EXPECT_EQ(first, t.Next(TVGN_CARET));

    // Unlike the list, the tree reports a double click as NM_DBLCLK alone. The caret has moved to
    // the item by then, and no drop highlight is set.
    ViewMouse(QTest::MouseDClick, t.hwnd, TreeItemCentre(t.hwnd, second));
    ASSERT_EQ((std::vector<UINT>{NM_RCLICK, NM_DBLCLK}), parent.codes);
    EXPECT_EQ(nullptr, seen[1].first);
    EXPECT_EQ(second, seen[1].second);
}

TEST(WinTreeView, NoHighlightBeforeAnItemIsSelected)
{
    RegisterTestClasses();
    NotifyParent parent;
    Tree t{MakePlayTree(parent.hwnd)};
    HTREEITEM first = t.Add(TVI_ROOT, "/dev/sdb", 1);
    HTREEITEM second = t.Add(TVI_ROOT, "/media/backup", 2);
    // Shown and activated as the main window is: the tree may get the focus.
    ShowWindow(parent.hwnd, SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(t.hwnd)->isVisible() && ItemViewOf(t.hwnd)->hasFocus(); }));
    // The tree's colours are greys; a highlight or focus frame is not.
    auto highlighted = [&] {
        const QImage img = GrabWindow(t.hwnd);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const COLORREF c = PixelAt(img, x, y);
                // A grey such as 0x5A5A5A has three equal channels and adds 0; a pixel with any
                // colour in it adds 1.
                n += GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c);
            }
        return n;
    };
    // A Qt item view may make its first item current when it gets the focus. The tree must not do
    // so: the caret stays null and nothing is drawn as selected.
    EXPECT_EQ(nullptr, t.Next(TVGN_CARET));
    EXPECT_EQ(0, highlighted());
    // The focus is dropped first so that Tab can bring it back by way of the keyboard, which may
    // draw a focus frame that other ways do not. The key goes to the window, since the view no
    // longer has the focus.
    ItemViewOf(t.hwnd)->clearFocus();
    QTest::keyClick(ItemViewOf(t.hwnd)->window(), Qt::Key_Tab); // focus by the keyboard this time
    ASSERT_TRUE(PumpUntil([&] { return ItemViewOf(t.hwnd)->hasFocus(); }));
    EXPECT_EQ(nullptr, t.Next(TVGN_CARET));
    EXPECT_EQ(0, highlighted());

    ViewClick(t.hwnd, TreeItemCentre(t.hwnd, second));
    EXPECT_EQ(second, t.Next(TVGN_CARET));
    EXPECT_GT(highlighted(), 0);
    // The tree has been clicked and its item is highlighted; clearing the caret must take every
    // coloured pixel away, and selecting by message must bring some back.
    EXPECT_TRUE(SendMessageA(t.hwnd, TVM_SELECTITEM, TVGN_CARET, 0));
    EXPECT_EQ(nullptr, t.Next(TVGN_CARET));
    EXPECT_EQ(0, highlighted());
    EXPECT_TRUE(SendMessageA(t.hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first)));
    EXPECT_GT(highlighted(), 0);
}

} // namespace list_views_test
