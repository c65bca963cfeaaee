// The play list, the left panel: the opened recorder disks and backup
// folders as roots of a tree, their recorded days under them and each
// day's channels under those. It opens sources (their channel nodes made
// by play_list_nodes.h), runs the date and channel searches, hands their
// answers to its model (play_list_model.h), which decides what the tree
// shows, turns double clicks into play requests for the main window,
// deletes sources and asks for the export dialog.
//
// Everything runs on the UI thread except OnNotify, which runs on the
// stream hub's thread inside its observer lock: it looks its search up
// in the model (under the model's search lock), copies the answer and
// posts the copy to the main window. The tree lock and the search lock
// are never held together.
#pragma once

#include "avpstore.h"
#include "common/critical_section.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "common/pdate.h"
#include "interface/controls/base_item.h"
#include "interface/controls/text_label.h"
#include "interface/controls/tree_view.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_observer.h"
#include "interface/shell/ui_payload.h"
#include "interface/windows/play_list_model.h"
#include "interface/windows/play_list_nodes.h"
#include "kivo_types.h"
#include "platform/thread_annotations.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ImageButtonEx;
class MainWindowHost;
class PlayListLinks;

class PlayListDialog : public UIObserver,
                       public BaseItem,
                       public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr int kWidth = 280;
    static constexpr int kX = 2;
    static constexpr int kAddButtonId = 3001;
    static constexpr int kMinusButtonId = 3010;
    static constexpr UINT kOpenDiskCommand = 3002;
    static constexpr UINT kOpenFolderCommand = 3003;
    static constexpr UINT kClearAllCommand = 3011;
    static constexpr UINT kDeleteChosenCommand = 3012;
    static constexpr UINT kDeleteInvalidCommand = 3013;
    // Paths that do not fit the program's 260-byte buffers are refused.
    static constexpr size_t kMaxPathLength = 259;

    // The program's panel at (2, y), height high, on the program's services.
    PlayListDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int y, int height);
    // The same on the services a test gives (they outlive the panel).
    PlayListDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int y, int height, PlayListLinks &links);
    // Unregisters the layout, closes every search still open, leaves the
    // hub and frees the tree's records; sources stay open in the storage
    // engine.
    ~PlayListDialog() override;

    void OnLayout() override;
    // WM_COMMAND of its window (buttons 3001-3049, its menus and the
    // tree's context menu).
    virtual void OnCommand(WPARAM wParam);
    // The tree (control id 3020), null until made.
    virtual TreeView *GetTreeView();
    // The header, buttons, menus and tree.
    virtual void Create();
    // The day and the channels playing, as the main frame's slots set
    // them; SelectDate then finds them in the tree.
    virtual void SetPlayingDay(PDate day);
    virtual void SetPlayingChannels(ChannelIdList channels);
    virtual void SelectDate();

    // --- Opening sources --------------------------------------------------------
    void OpenFolderDialog();
    void OpenDiskDialog();
    // The folder and disk roads behind UIMSG_OPEN_FOLDER and
    // UIMSG_OPEN_DISK. A source that cannot be opened, a channel list that
    // yields no channel and a path that does not fit get one message and
    // leave nothing in the tree or open in the storage engine.
    void OpenFolder(const std::string &path);
    void OpenDiskPath(const std::string &path);

    // --- Deleting and exporting ---------------------------------------------------
    void DeleteChosen();
    void DeleteInvalid();
    void ClearAll();
    void ExportChosen();

    // --- Slots and the hub -----------------------------------------------------------
    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void slot_searchEvent(UIEventCopyPtr copy);
    // The item handle in wParam; the record is read again by handle, and a
    // handle whose item went is ignored.
    void slot_treeDoubleClick(WPARAM item, LPARAM);
    void slot_treeRightClick(WPARAM item, LPARAM);
    void slot_openFolder(UIFolderPathPtr path);
    void slot_openDisk(WPARAM name, LPARAM path);

    // The searches still open: stream id -> channel node id (a date
    // search) or source handle (a channel search).
    std::map<uint32_t, uint32_t> OpenSearches();
    const PlayListModel &Model() const { return m_model; }
    HTREEITEM GetChosenItem() const { return m_chosen; }
    const PlayListItem &GetChosenCopy() const { return m_chosenCopy; }
    HMENU GetOpenMenu() const { return m_openMenu; }
    HMENU GetDeleteMenu() const { return m_deleteMenu; }

protected:
    // Builds nothing and binds nothing: a stand-in for the shell's tests.
    PlayListDialog() = default;

private:
    // The main window it lays itself out in and asks of; null in the
    // stand-ins for tests.
    MainWindowHost *m_host = nullptr;
    void BindSlots();
    void Message(const char *key, const char *caption = "", unsigned type = MB_OKCANCEL);
    // The language text of key with the path it is about on a line of its own.
    void PathMessage(const char *key, const std::string &path, const char *caption = "", unsigned type = MB_OKCANCEL);
    // Makes and binds the channel nodes of the source's records and hands
    // them to the model.
    BoundChannels BindChannels(avp_dir_handle dir, const std::vector<PlayListModel::ChannelRecord> &records);
    void StartDateSearches(const BoundChannels &bound);
    void AddDiskRoot(const std::string &path, avp_dir_handle dir);
    // Opens the source; what the opening repaired goes to the status strip.
    avp_dir_handle OpenSource(const std::string &path, char **channelText);
    void BuildLocalChannels(const std::string &text, avp_dir_handle dir);
    void StartSearch(uint32_t id, uint32_t value);
    // The answer's days with the channel, as the model places them.
    void ShowDays(uint32_t channelId, const std::vector<std::string> &days) EXCLUDES(m_treeLock);
    // The date search of the channel ended: a channel another source lists
    // that this disk does not record leaves the root and the device tree.
    void EndDates(uint32_t channelId, bool anyDay);
    // The source of a root and its nodes go.
    void RemoveDir(const PlayListItem &root);
    // The root with its source and nodes, after any playback of its
    // channels stopped.
    void RemoveRoot(HTREEITEM root);
    // Stops every pane now, before a source goes away.
    void StopPlayback();
    void ShowMenu(HMENU menu, ImageButtonEx *under);
    void SetChosen(HTREEITEM item);

    PlayListLinks *m_links = nullptr;
    HWND m_mainWindow = nullptr; // fixed at construction: read on the hub's thread
    TextLabel m_headerStrip{};
    TextLabel m_recentLabel{};
    // Owned by the button list.
    ImageButtonEx *m_addButton = nullptr;
    ImageButtonEx *m_minusButton = nullptr;
    HMENU m_openMenu = nullptr;
    HMENU m_deleteMenu = nullptr;
    HWND m_treeWindow = nullptr;
    std::unique_ptr<TreeView> m_tree;
    HTREEITEM m_lastFolderRoot = nullptr;

    CCriticalSection m_treeLock;
    PlayListModel m_model;

    HTREEITEM m_chosen = nullptr;
    PlayListItem m_chosenCopy;
    std::string m_openingKey;
    std::vector<UIBinding> m_bindings;
    bool m_registered = false;
};
