// The play list's tree of sources, days and channels. Every item carries a
// `PlayListItem` that the tree owns from InsertItem until the item or one
// of its ancestors is deleted. Double and right clicks are posted to the
// main window as UIMSG_TREE_DBLCLK and UIMSG_TREE_RCLICK with the item's
// handle; a right click also shows the item's context menu, whose choice
// reaches the tree's parent as WM_COMMAND. UI thread only.
//
// Handles of deleted items are never reused, so a handle read after its
// item went finds nothing: ItemData answers null for it.
#pragma once

#include "interface/controls/base_item.h"

#include <cstdint>
#include <list>
#include <string>

// The kinds of the play list's items.
enum PlayListKind : int32_t {
    kPlayListNone = -1, // an empty copy
    kPlayListFolder = 0,
    kPlayListDay = 1,
    kPlayListChannel = 2,
    kPlayListDisk = 3,
};

struct PlayListItem {
    int32_t kind = kPlayListNone;
    // A root: the storage engine's source handle; a day: the channel node
    // id of the date search that made it; a channel: its node id.
    uint32_t nodeId = 0;
    // A root: the decimal ids of its source's channel nodes; a day: those of
    // the channel items under it.
    std::list<std::string> ids;
    // A root: the texts of its days.
    std::list<std::string> dates;
    // A root: the source path; a day: "yyyy-mm-dd"; a channel: its name.
    std::string text;
    HTREEITEM parent = nullptr;
    // A root: "root"; a day: the opening key when it was inserted; a
    // channel: its day's text.
    std::string key;
    // A channel: its day's key.
    std::string sourceKey;

    bool IsRoot() const { return kind == kPlayListFolder || kind == kPlayListDisk; }
};

class TreeView : public BaseItem {
public:
    static constexpr int kId = 3020;
    static constexpr COLORREF kBackColour = 0x5A5A5A;
    static constexpr COLORREF kTextColour = 0xC8C8C8;
    static constexpr int kItemHeight = 24;
    // Context menu commands.
    static constexpr UINT kExportCommand = 3021;
    static constexpr UINT kDeleteCommand = 3022;

    // Over the tree window that parent made (control id kId).
    TreeView(HWND parent, HWND tree, HINSTANCE instance);
    // DeleteAll.
    ~TreeView() override;

    // A new item appended under parent (null for a root) with a new record.
    // A day adds its label to its root's dates; a channel adds its id to its
    // day's ids and takes the day's key as its source key.
    HTREEITEM InsertItem(uint32_t nodeId, const std::string &key, HTREEITEM parent, const std::string &label,
                         int32_t kind, const std::list<std::string> &ids);

    // WM_NOTIFY of the tree at its parent window.
    virtual void OnNotify(HWND parent, NMHDR *header);

    // The first match in tree order, or null. These leave the tree without
    // a selected item, except FindRootWithChannel, which selects again what
    // was selected before.
    HTREEITEM FindRootById(uint32_t nodeId);
    HTREEITEM FindRootByLabel(const std::string &text);
    HTREEITEM FindChildByLabel(const std::string &text, HTREEITEM parent);
    HTREEITEM FindChildById(HTREEITEM parent, uint32_t nodeId);
    // The first root whose ids hold the channel's.
    HTREEITEM FindRootWithChannel(uint32_t channelId);

    // Frees the records of the item and everything under it, then removes
    // them. True.
    bool DeleteItem(HTREEITEM item);
    void RootItems(std::list<HTREEITEM> &out);
    void DeleteAll();

    // The record of a live item; null for a stale handle.
    PlayListItem *ItemData(HTREEITEM item);
    HTREEITEM GetSelected();
    // The first child of the item, null for none.
    HTREEITEM FirstChild(HTREEITEM item);
    // The item's parent, null for a root or none.
    HTREEITEM Parent(HTREEITEM item);
    // Makes the item the selected one (null: none).
    void Select(HTREEITEM item);
    void Expand(HTREEITEM item);
    // The context menu of the last right click, null before one.
    HMENU GetContextMenu() const { return m_menu; }

protected:
    TreeView() = default;

private:
    HTREEITEM Next(WPARAM how, HTREEITEM from);
    // The item a click is about: the highlighted one, else the selected one.
    HTREEITEM ClickedItem();
    // Reads the item into the item buffer; false for a stale handle.
    bool ReadItem(HTREEITEM item);
    // Walks from first through TVGN_NEXT until match holds.
    template <class Match> HTREEITEM Walk(HTREEITEM first, Match match);
    void ShowContextMenu(int32_t kind);
    void FreeRecords(HTREEITEM item);

    // The item of the last notification.
    HTREEITEM m_notified = nullptr;
    TVITEMA m_item{};
    TVINSERTSTRUCTA m_insert{};
    char m_text[256] = {};
    // The item the last operation worked on.
    HTREEITEM m_cursor = nullptr;
    HMENU m_menu = nullptr;
};
