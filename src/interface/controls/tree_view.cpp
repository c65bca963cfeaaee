/*
 * Keeps a record behind the items of a tree-view window it is given and turns clicks there into
 * posts to the main window. InsertItem hands a heap PlayListItem to the new item as its lParam;
 * DeleteItem frees it again with those of the items below. Lookups go through ReadItem, which
 * fills the shared m_item and m_text, so what they hold lasts only until the next lookup. The
 * searches walk one level of siblings with m_cursor and, apart from FindRootWithChannel, leave the
 * tree without a selection.
 */
#include "interface/controls/tree_view.h"

#include "common/helper.h"
#include "interface/shell/err_log_stream.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"

#include <algorithm>

TreeView::TreeView(HWND parent, HWND tree, HINSTANCE instance)
{
    m_parent = parent;
    m_hwnd = tree;
    m_instance = instance;
    SendMessageA(m_hwnd, TVM_SETBKCOLOR, 0, kBackColour);
    SendMessageA(m_hwnd, TVM_SETTEXTCOLOR, 0, kTextColour);
    SendMessageA(m_hwnd, TVM_SETITEMHEIGHT, kItemHeight, 0);
}

TreeView::~TreeView()
{
    // The records are reached only through the tree's items, so the window must still exist here;
    // it is not destroyed itself.
    if (m_hwnd)
        DeleteAll();
    if (m_menu)
        DestroyMenu(m_menu);
}

HTREEITEM TreeView::Next(WPARAM how, HTREEITEM from)
{
    return reinterpret_cast<HTREEITEM>(SendMessageA(m_hwnd, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

void TreeView::Select(HTREEITEM item)
{
    SendMessageA(m_hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

HTREEITEM TreeView::GetSelected()
{
    return Next(TVGN_CARET, nullptr);
}

HTREEITEM TreeView::FirstChild(HTREEITEM item)
{
    return item ? Next(TVGN_CHILD, item) : nullptr;
}

HTREEITEM TreeView::Parent(HTREEITEM item)
{
    return item ? Next(TVGN_PARENT, item) : nullptr;
}

void TreeView::Expand(HTREEITEM item)
{
    SendMessageA(m_hwnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

// The buffers are reset first, so a null item answers false with an empty m_text rather than the
// previous label.
bool TreeView::ReadItem(HTREEITEM item)
{
    m_text[0] = 0;
    m_item = TVITEMA{};
    m_item.mask = TVIF_TEXT | TVIF_PARAM;
    m_item.hItem = item;
    m_item.pszText = m_text;
    m_item.cchTextMax = sizeof m_text;
    return item && SendMessageA(m_hwnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&m_item)) != 0;
}

PlayListItem *TreeView::ItemData(HTREEITEM item)
{
    return ReadItem(item) ? reinterpret_cast<PlayListItem *>(m_item.lParam) : nullptr;
}

HTREEITEM TreeView::InsertItem(uint32_t nodeId, const std::string &key, HTREEITEM parent, const std::string &label,
                               int32_t kind, const std::list<std::string> &ids)
{
    ErrLog() << "insertIterm: " << key << "  " << label << "  " << nodeId << "  " << ids.size();
    // The unique_ptr owns the record until the tree has accepted the item, so both early returns
    // free it.
    auto record = std::make_unique<PlayListItem>();
    record->kind = kind;
    record->nodeId = nodeId;
    record->text = label;
    record->parent = parent;
    record->key = key;
    if (kind == kPlayListFolder || kind == kPlayListDisk)
        record->ids = ids;
    PlayListItem *up = parent ? ItemData(parent) : nullptr;
    if (parent && !up)
        return nullptr;
    m_insert = TVINSERTSTRUCTA{};
    m_insert.hParent = parent ? parent : TVI_ROOT;
    m_insert.hInsertAfter = TVI_LAST;
    m_insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    m_insert.item.pszText = const_cast<char *>(record->text.c_str());
    m_insert.item.iImage = 0;
    m_insert.item.iSelectedImage = 1;
    m_insert.item.lParam = reinterpret_cast<LPARAM>(record.get());
    auto item = reinterpret_cast<HTREEITEM>(SendMessageA(m_hwnd, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&m_insert)));
    if (!item)
        return nullptr;
    // The parent's lists change only after the insert has succeeded. A channel with nodeId 7 adds
    // "7" to the ids of its parent, which is what FindRootWithChannel compares when that parent is
    // a root.
    if (kind == kPlayListChannel) {
        up->ids.push_back(std::to_string(nodeId));
        record->sourceKey = up->key;
        ErrLog() << "nodeID = " << nodeId << "   " << up->key;
    } else if (kind == kPlayListDay) {
        up->dates.push_back(label);
    }
    record.release();
    return item;
}

template <class Match> HTREEITEM TreeView::Walk(HTREEITEM first, Match match)
{
    HTREEITEM found = nullptr;
    for (m_cursor = first; m_cursor; m_cursor = Next(TVGN_NEXT, m_cursor)) {
        const PlayListItem *record = ItemData(m_cursor);
        // ItemData has just put this item's label in m_text, which is how the label searches get
        // theirs.
        if (record && match(*record, m_text)) {
            found = m_cursor;
            break;
        }
    }
    return found;
}

HTREEITEM TreeView::FindRootById(uint32_t nodeId)
{
    HTREEITEM found = Walk(Next(TVGN_ROOT, nullptr), [&](const PlayListItem &r, const char *) { return r.nodeId == nodeId; });
    m_cursor = nullptr;
    Select(nullptr);
    return found;
}

HTREEITEM TreeView::FindRootByLabel(const std::string &text)
{
    HTREEITEM found = Walk(Next(TVGN_ROOT, nullptr), [&](const PlayListItem &, const char *label) { return text == label; });
    m_cursor = nullptr;
    Select(nullptr);
    return found;
}

// Looks at direct children only; a null parent finds nothing but still clears the selection.
HTREEITEM TreeView::FindChildByLabel(const std::string &text, HTREEITEM parent)
{
    HTREEITEM found =
        parent ? Walk(Next(TVGN_CHILD, parent), [&](const PlayListItem &, const char *label) { return text == label; })
               : nullptr;
    m_cursor = nullptr;
    Select(nullptr);
    return found;
}

HTREEITEM TreeView::FindChildById(HTREEITEM parent, uint32_t nodeId)
{
    HTREEITEM found =
        parent ? Walk(Next(TVGN_CHILD, parent), [&](const PlayListItem &r, const char *) { return r.nodeId == nodeId; })
               : nullptr;
    m_cursor = nullptr;
    Select(nullptr);
    return found;
}

HTREEITEM TreeView::FindRootWithChannel(uint32_t channelId)
{
    const HTREEITEM selected = GetSelected();
    // The ids are decimal texts and are compared whole, so channel 1 does not match "12".
    const std::string id = std::to_string(channelId);
    HTREEITEM found = Walk(Next(TVGN_ROOT, nullptr), [&](const PlayListItem &r, const char *) {
        return std::find(r.ids.begin(), r.ids.end(), id) != r.ids.end();
    });
    m_cursor = selected;
    Select(selected);
    return found;
}

// The items keep an lParam that is no longer valid, so they must be deleted right after, as
// DeleteItem does. The item itself is read after its children because each recursion overwrites
// m_item.
void TreeView::FreeRecords(HTREEITEM item)
{
    for (HTREEITEM child = Next(TVGN_CHILD, item); child; child = Next(TVGN_NEXT, child))
        FreeRecords(child);
    if (ReadItem(item))
        delete reinterpret_cast<PlayListItem *>(m_item.lParam);
}

bool TreeView::DeleteItem(HTREEITEM item)
{
    FreeRecords(item);
    SendMessageA(m_hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
    return true;
}

void TreeView::RootItems(std::list<HTREEITEM> &out)
{
    out.clear();
    for (HTREEITEM root = Next(TVGN_ROOT, nullptr); root; root = Next(TVGN_NEXT, root))
        out.push_back(root);
}

void TreeView::DeleteAll()
{
    // The handles are collected first because a deleted root cannot be asked for its next sibling.
    std::list<HTREEITEM> roots;
    RootItems(roots);
    for (HTREEITEM root : roots)
        DeleteItem(root);
}

HTREEITEM TreeView::ClickedItem()
{
    // A right click marks the item under the mouse as the drop target without selecting it, so
    // that mark is asked before the selection.
    HTREEITEM item = Next(TVGN_DROPHILITE, m_cursor);
    return item ? item : Next(TVGN_CARET, nullptr);
}

void TreeView::OnNotify(HWND, NMHDR *header)
{
    if (!header || (header->code != NM_DBLCLK && header->code != NM_RCLICK))
        return;
    m_notified = ClickedItem();
    if (!m_notified)
        return;
    if (header->code == NM_DBLCLK) {
        // Called for what it leaves in m_item, whose address goes out with the message.
        ReadItem(m_notified);
        PostUIRaw(GetMainWindow(), UIMSG_TREE_DBLCLK, reinterpret_cast<WPARAM>(m_notified),
                  reinterpret_cast<LPARAM>(&m_item));
        return;
    }
    Select(m_notified);
    const PlayListItem *record = ItemData(m_notified);
    // Posted before the menu opens, since TrackPopupMenuEx does not return until the menu closes.
    PostUIRaw(GetMainWindow(), UIMSG_TREE_RCLICK, reinterpret_cast<WPARAM>(m_notified),
              reinterpret_cast<LPARAM>(&m_item));
    ShowContextMenu(record ? record->kind : kPlayListNone);
}

void TreeView::ShowContextMenu(int32_t kind)
{
    // The menu is made anew each time because its entries depend on the kind: a folder or disk
    // gets delete and export, other kinds export alone.
    if (m_menu)
        DestroyMenu(m_menu);
    m_menu = CreatePopupMenu();
    const Helper &text = Helper::Instance();
    if (kind == kPlayListFolder || kind == kPlayListDisk)
        AppendMenuA(m_menu, MF_STRING, kDeleteCommand, text.GetText("IDCS_DELETE").c_str());
    AppendMenuA(m_menu, MF_STRING, kExportCommand, text.GetText("IDCS_EXPORT").c_str());
    POINT at{0, 0};
    GetCursorPos(&at);
    // Without TPM_RETURNCMD the choice reaches m_parent as a WM_COMMAND with kDeleteCommand or
    // kExportCommand.
    TrackPopupMenuEx(m_menu, TPM_LEFTBUTTON, at.x, at.y, m_parent, nullptr);
}
