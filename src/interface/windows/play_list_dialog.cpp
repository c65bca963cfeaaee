/*
 * Builds the play list panel and keeps three records in step: the tree's roots, the model's
 * sources and searches, and the sources open in the storage engine. A folder delivers its channel
 * text while it opens, so its date searches start at once; a disk first runs a channel search
 * whose answer binds the channels and starts the date searches. Answers pass from OnNotify through
 * the main window's message queue to slot_searchEvent, which updates the tree and closes the
 * finished search. Create must follow the constructor before there is a tree, and methods that
 * need one return early without it.
 */
#include "interface/windows/play_list_dialog.h"

#include "common/helper.h"
#include "interface/controls/channel_name.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/disk_dialog.h"
#include "interface/shell/err_log_stream.h"
#include "interface/dialogs/export_opening.h"
#include "interface/dialogs/folder_dialog.h"
#include "interface/controls/image_button.h"
#include "interface/shell/main_window_host.h"
#include "interface/links/play_list_links.h"
#include "interface/shell/ui_text.h"
#include "interface/windows/play_list_nodes.h"
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <functional>

namespace {

// Also the top edge of the tree, so the strip, the label and the tree must all use it.
constexpr int kHeaderHeight = 30;
constexpr int kHeaderLabelId = 10001;
// All three colour bytes are 0x32, so COLORREF's blue-green-red order makes no difference here.
constexpr COLORREF kStripColour = 0x323232;
// A root's export names at most this many channels.
constexpr size_t kMaxExportChannels = 16;

// Turns the decimal ids of a tree record into channel numbers, in list order. Text that is not a
// number becomes 0 rather than being skipped. With limit 2, "7", "12", "9" gives 7 and 12.
ChannelIdList Numbers(const std::list<std::string> &ids, size_t limit = SIZE_MAX)
{
    ChannelIdList out;
    for (const std::string &id : ids) {
        // Tested before the push, so a limit of 0 gives an empty list.
        if (out.size() == limit)
            break;
        out.push_back(unsigned(std::strtoul(id.c_str(), nullptr, 10)));
    }
    return out;
}

// The reverse of Numbers: 7 and 12 become "7" and "12", without padding. EndDates removes an id by
// comparing with std::to_string text, so both places must keep the same format.
std::list<std::string> Decimal(const std::vector<uint32_t> &ids)
{
    std::list<std::string> out;
    for (uint32_t id : ids)
        out.push_back(std::to_string(id));
    return out;
}

} // namespace

PlayListDialog::PlayListDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int y, int height)
    : PlayListDialog(host, parent, instance, y, height, ProgramPlayListLinks())
{
}

// Makes only the window and its connections; Create adds the controls. The "KIVO" window class
// must be registered by then, or m_hwnd stays null and Create and OnLayout do nothing.
PlayListDialog::PlayListDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int y, int height,
                               PlayListLinks &links)
    : m_host(&host), m_links(&links), m_mainWindow(parent)
{
    m_parent = parent;
    m_instance = instance;
    SetRect(kX, y, kWidth, height);
    m_hwnd = CreateWindowExA(0, "KIVO", "PlayListDialog", WS_CHILD | WS_VISIBLE, kX, y, kWidth, height, parent,
                             nullptr, instance, nullptr);
    m_visible = true;
    BindSlots();
    // From here on OnNotify may run on the hub's thread, so m_mainWindow and the window must
    // already be set.
    m_links->AddObserver(this);
    Register(this);
    m_registered = true;
}

PlayListDialog::~PlayListDialog()
{
    // A panel made by the protected default constructor has no links and acquired nothing that
    // needs releasing here.
    if (!m_links)
        return;
    if (m_registered)
        Unregister(this);
    // The slots use the tree, the menus and the model, so their bindings go before any of these.
    m_bindings.clear();
    // No answer may arrive while the searches go (a notification in
    // flight is waited for); a hub already gone has let go of the panel.
    DetachAll();
    for (const auto &[id, value] : m_model.TakeSearches())
        m_links->CloseStream(id);
    // The wrapper goes while the tree control still exists; destroying m_hwnd below takes the
    // child window with it.
    m_tree.reset();
    // These popup menus are not attached to a window, so Windows does not free them with m_hwnd.
    for (HMENU menu : {m_openMenu, m_deleteMenu})
        if (menu)
            DestroyMenu(menu);
    DeleteButtons();
    m_headerStrip.Destroy();
    m_recentLabel.Destroy();
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

void PlayListDialog::BindSlots()
{
    m_bindings.push_back(BindUISlot(UIMSG_TREE_DBLCLK, this, &PlayListDialog::slot_treeDoubleClick));
    m_bindings.push_back(BindUISlot(UIMSG_TREE_RCLICK, this, &PlayListDialog::slot_treeRightClick));
    m_bindings.push_back(BindUISlot(UIMSG_OPEN_FOLDER, this, &PlayListDialog::slot_openFolder));
    m_bindings.push_back(BindUISlot(UIMSG_OPEN_DISK, this, &PlayListDialog::slot_openDisk));
    // OnNotify posts this message from the hub's thread; the binding brings the answer back to the
    // panel on the UI thread.
    m_bindings.push_back(BindUISlot(UIMSG_PLAYLIST_EVENT, this, &PlayListDialog::slot_searchEvent));
}

// --- The window ----------------------------------------------------------------------

void PlayListDialog::Create()
{
    if (!m_hwnd)
        return;
    m_headerStrip.Create(kHeaderHeight, m_hwnd, m_instance, 0, 0, m_width, kHeaderLabelId, "", 22, 0);
    // Lies on top of the strip and shares its control id.
    m_recentLabel.Create(kHeaderHeight, m_hwnd, m_instance, 5, 0, 120, kHeaderLabelId,
                         Text("IDCS_RECENT_USED").c_str(), 22, 0);
    // The button list takes ownership through AddButton; the returned pointer is only borrowed and
    // must not be deleted.
    const auto makeButton = [&](int id, int x, const char *picture) {
        ImageButtonEx *button = AddButton(std::make_unique<ImageButtonEx>());
        button->Create(m_hwnd, m_instance, id, x, 5, 20, 20, 0, 0);
        button->LoadPicture(picture, kStripColour);
        return button;
    };
    // With kWidth 280 the add button stands at x 220 and the minus button at x 250, each 20 pixels
    // wide.
    m_addButton = makeButton(kAddButtonId, m_width - 60, "./image/add.png");
    m_minusButton = makeButton(kMinusButtonId, m_width - 30, "./image/min.png");

    m_openMenu = CreatePopupMenu();
    AppendMenuA(m_openMenu, MF_STRING, kOpenDiskCommand, Text("IDCS_OPEN_DISK").c_str());
    AppendMenuA(m_openMenu, MF_STRING, kOpenFolderCommand, Text("IDCS_OPEN_FOLDER").c_str());
    m_deleteMenu = CreatePopupMenu();
    AppendMenuA(m_deleteMenu, MF_STRING, kClearAllCommand, Text("IDCS_CLEAR_ALL_ITEMS").c_str());
    AppendMenuA(m_deleteMenu, MF_STRING, kDeleteChosenCommand, Text("IDCS_DEL_SELECTED_ITEMS").c_str());
    AppendMenuA(m_deleteMenu, MF_STRING, kDeleteInvalidCommand, Text("IDCS_DEL_INVALID_ITEMS").c_str());

    // For a child window the HMENU argument carries the control id. The tree's own window is a
    // child of the panel, so its notifications go to m_hwnd.
    m_treeWindow = CreateWindowExA(0, "SysTreeView32", "TreeView",
                                   WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                       TVS_SHOWSELALWAYS,
                                   6, kHeaderHeight, m_width - 10, m_height - 34, m_hwnd,
                                   reinterpret_cast<HMENU>(intptr_t(TreeView::kId)), m_instance, nullptr);
    // If the control could not be made, m_tree stays null.
    if (m_treeWindow)
        m_tree = std::make_unique<TreeView>(m_hwnd, m_treeWindow, m_instance);
}

void PlayListDialog::OnLayout()
{
    if (!m_hwnd)
        return;
    // Only a panel that sits directly in the host's window follows the height of the work area;
    // any other keeps the height it was constructed with.
    if (m_host && m_host->GetHwnd() == m_parent)
        m_height = m_host->GetWorkAreaSize().cy;
    MoveWindow(m_hwnd, m_x, m_y, m_width, m_height, TRUE);
    MoveBorder();
    if (m_recentLabel.hwnd)
        MoveWindow(m_recentLabel.hwnd, 5, 0, 120, kHeaderHeight, TRUE);
    if (m_treeWindow)
        MoveWindow(m_treeWindow, 6, kHeaderHeight, m_width - 10, m_height - 32, TRUE);
    // The same offsets as in Create; change both together, or the buttons jump at the first
    // layout. A button is null until Create has run.
    for (auto &[button, x] :
         {std::pair{m_addButton, m_width - 60}, std::pair{m_minusButton, m_width - 30}}) {
        if (!button)
            continue;
        MoveWindow(button->GetHwnd(), x, 5, 20, 20, TRUE);
        button->Show();
    }
}

TreeView *PlayListDialog::GetTreeView()
{
    return m_tree.get();
}

void PlayListDialog::ShowMenu(HMENU menu, ImageButtonEx *under)
{
    if (!menu || !under)
        return;
    // GetWindowRect gives screen coordinates, which TrackPopupMenuEx expects, so the menu opens
    // with its top left corner at the button's bottom left. The chosen entry comes back to m_hwnd
    // as a WM_COMMAND.
    RECT r{};
    GetWindowRect(under->GetHwnd(), &r);
    TrackPopupMenuEx(menu, TPM_LEFTBUTTON, r.left, r.bottom, m_hwnd, nullptr);
}

void PlayListDialog::OnCommand(WPARAM wParam)
{
    // The low word holds the id for button clicks and menu choices alike, so one switch serves
    // both.
    switch (LOWORD(wParam)) {
    case kAddButtonId:
        ShowMenu(m_openMenu, m_addButton);
        break;
    case kMinusButtonId:
        // The delete commands act on m_chosen, not on the tree's selection, so the selection is
        // copied there before the menu opens. With nothing selected, an earlier choice stays.
        if (m_tree && m_tree->GetSelected())
            SetChosen(m_tree->GetSelected());
        ShowMenu(m_deleteMenu, m_minusButton);
        break;
    case kOpenDiskCommand:
        OpenDiskDialog();
        break;
    case kOpenFolderCommand:
        OpenFolderDialog();
        break;
    case kClearAllCommand:
        ClearAll();
        break;
    case kDeleteChosenCommand:
    // The tree's context menu shares this road and acts on the item that slot_treeRightClick
    // chose.
    case TreeView::kDeleteCommand:
        DeleteChosen();
        break;
    case kDeleteInvalidCommand:
        DeleteInvalid();
        break;
    case TreeView::kExportCommand:
        ExportChosen();
        break;
    default:
        break;
    }
}

void PlayListDialog::Message(const char *key, const char *caption, unsigned type)
{
    Helper::CenterMessageBox(UiWindowId(m_hwnd), Text(key).c_str(), caption, type);
}

void PlayListDialog::PathMessage(const char *key, const std::string &path, const char *caption, unsigned type)
{
    Helper::CenterMessageBox(UiWindowId(m_hwnd), PathText(key, path).c_str(), caption, type);
}

// --- The playing day ---------------------------------------------------------------------

void PlayListDialog::SetPlayingDay(PDate day)
{
    m_model.SetPlayingDay(day);
}

void PlayListDialog::SetPlayingChannels(ChannelIdList channels)
{
    m_model.SetPlayingChannels(std::move(channels));
}

// Opens the playing day under each root that holds a playing channel, so
// that its channels show, and leaves the playing day selected (the first
// playing channel's): the user sees which day plays. A selected channel
// under that day (the one double-clicked) stays selected.
void PlayListDialog::SelectDate()
{
    if (!m_tree || m_model.PlayingChannels().empty())
        return;
    // Read before any item is expanded or selected, so that it is the user's own selection that
    // can be kept at the end.
    const HTREEITEM chosen = m_tree->GetSelected();
    const std::string day = m_model.PlayingDay().ToString();
    HTREEITEM playing = nullptr;
    for (unsigned channel : m_model.PlayingChannels()) {
        HTREEITEM root = m_tree->FindRootWithChannel(channel);
        // Day items are found by their label, so the labels must be written the way
        // PDate::ToString writes a day.
        HTREEITEM dayItem = root ? m_tree->FindChildByLabel(day, root) : nullptr;
        // A channel without a root, or whose day is not in the tree, is passed over; the remaining
        // channels are still handled.
        if (!dayItem)
            continue;
        m_tree->Expand(root);
        m_tree->Expand(dayItem);
        if (!playing)
            playing = dayItem;
    }
    m_tree->FindRootById(0);
    if (playing)
        m_tree->Select(chosen && m_tree->Parent(chosen) == playing ? chosen : playing);
}

// --- Opening sources ------------------------------------------------------------------------

void PlayListDialog::OpenFolderDialog()
{
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_CHANGED);
    ChooseFolderToOpen(m_hwnd, m_mainWindow);
}

void PlayListDialog::OpenDiskDialog()
{
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_CHANGED);
    CustomListView::SetDoubleClickFlag(false);
    OpenDiskChooser();
}

void PlayListDialog::slot_openFolder(UIFolderPathPtr path)
{
    if (!path)
        return;
    // Forces a terminator into the last byte, so that reading a completely filled buffer as a
    // string stops inside it.
    path->path[sizeof path->path - 1] = 0;
    OpenFolder(path->path);
}

void PlayListDialog::slot_openDisk(WPARAM, LPARAM path)
{
    // A null pointer becomes an empty path, which OpenDiskPath refuses with a message. Otherwise
    // the text is copied into a std::string for the call, so it need only stay valid until then.
    OpenDiskPath(path ? reinterpret_cast<const char *>(path) : "");
}

void PlayListDialog::OpenFolder(const std::string &path)
{
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_CHANGED);
    if (!m_tree)
        return;
    // 259 characters and the terminator fill a 260-byte buffer exactly; 260 characters are
    // refused.
    if (path.empty() || path.size() > kMaxPathLength) {
        PathMessage("IDCS_OPEN_FOLDER_FAILED_TIPS", path);
        return;
    }
    // Before the source opens: a refused duplicate opens nothing.
    if (m_tree->FindRootByLabel(path)) {
        PathMessage("IDCS_SELECT_PATH_HAVED", path);
        return;
    }
    m_openingKey = path;
    char *channelText = nullptr;
    const avp_dir_handle dir = OpenSource(path, &channelText);
    std::vector<PlayListModel::ChannelRecord> records;
    // The label check above misses a folder opened under another spelling of its path; the handle
    // reveals it. The handle is not closed here, because the existing root still uses it.
    if (dir && m_tree->FindRootById(dir)) {
        PathMessage("IDCS_SELECT_PATH_HAVED", path);
        return;
    }
    // Evaluated left to right: without a handle or text nothing is parsed. A list that parses but
    // holds no channel counts as a failure too.
    if (!dir || !channelText || !PlayListModel::ParseChannelXml(channelText, records) || records.empty()) {
        // The source may have opened although its channel list is unusable; it has no root yet
        // that could close it later.
        if (dir)
            m_links->RemovePlayBackDir(dir);
        PathMessage("IDCS_OPEN_FOLDER_FAILED_TIPS", path);
        return;
    }
    m_model.AddSource(dir, path);
    const BoundChannels bound = BindChannels(dir, records);
    // The root keeps its node numbers as text in ids: EndDates takes numbers out of it and
    // ExportChosen reads them back.
    m_lastFolderRoot = m_tree->InsertItem(dir, "root", nullptr, path, kPlayListFolder, Decimal(bound.nodes));
    StartDateSearches(bound);
}

avp_dir_handle PlayListDialog::OpenSource(const std::string &path, char **channelText)
{
    const avp_dir_handle dir = m_links->AddPlayBackDir(path.c_str(), channelText);
    // Runs before the handle is looked at, so repairs are told even when the opening failed. The
    // list is taken without a host as well.
    for (const std::string &repair : m_links->TakeRepairs())
        if (m_host)
            m_host->TellRepair(repair);
    return dir;
}

void PlayListDialog::OpenDiskPath(const std::string &path)
{
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_CHANGED);
    if (!m_tree)
        return;
    if (path.empty() || path.size() > kMaxPathLength) {
        PathMessage("IDCS_OPEN_DISK_FAILED_TIPS", path);
        return;
    }
    if (m_tree->FindRootByLabel(path)) {
        PathMessage("IDCS_SELECT_PATH_HAVED", path, " ");
        return;
    }
    // Shown while the disk is being opened and cleared right after, before any message box can
    // appear.
    if (m_host)
        m_host->SetStatusText((Text("IDCS_READ_HD") + "...").c_str());
    // The opening call needs a place for channel text, but a disk's channels come from the channel
    // search instead.
    char *unused = nullptr;
    // On a fake machine (KIVO_DISK_ROOT) a disk's device is an image there.
    const std::string file = CDiskManager::Instance()->DeviceFile(path);
    const avp_dir_handle dir = OpenSource(file, &unused);
    if (m_host)
        m_host->SetStatusText("");
    if (!dir) {
        PathMessage("IDCS_OPEN_DISK_FAILED_TIPS", path);
        return;
    }
    // The engine answered a source that is open already (another name of
    // the same disk): it stays with its root.
    if (m_tree->FindRootById(dir)) {
        PathMessage("IDCS_SELECT_PATH_HAVED", path, "", MB_OK);
        return;
    }
    AddDiskRoot(path, dir);
}

void PlayListDialog::AddDiskRoot(const std::string &path, avp_dir_handle dir)
{
    m_model.AddSource(dir, path);
    // The root starts without channel ids; BuildLocalChannels fills them in when the channel
    // search answers.
    m_tree->InsertItem(dir, "root", nullptr, path, kPlayListDisk, {});
    // The search is stored with the source handle as its value, which lets the answer find this
    // root again.
    StartSearch(m_links->OpenChannelSearch(), dir);
}

// Both roads meet here, the folder's directly and the disk's after its channel search. Each has
// added the source to the model before.
BoundChannels PlayListDialog::BindChannels(avp_dir_handle dir, const std::vector<PlayListModel::ChannelRecord> &records)
{
    BoundChannels bound = BindChannelNodes(*m_links, dir, records);
    m_model.SetChannels(dir, records, bound.nodes, bound.elsewhere);
    return bound;
}

void PlayListDialog::StartDateSearches(const BoundChannels &bound)
{
    // One search for each bound node. Its value is the channel id, which slot_searchEvent hands to
    // ShowDays and EndDates.
    for (const GUID &node : bound.guids)
        StartSearch(m_links->OpenDateSearch(node), uint32_t(GetChannelIdByGuid(&node)));
}

void PlayListDialog::BuildLocalChannels(const std::string &text, avp_dir_handle dir)
{
    std::vector<PlayListModel::ChannelRecord> records;
    // The user may have deleted the disk while its search ran; the answer then finds no root and
    // is dropped.
    HTREEITEM root = m_tree ? m_tree->FindRootById(dir) : nullptr;
    if (!root)
        return;
    if (!PlayListModel::ParseLocalChannels(text, records, m_model.ListedElsewhere(dir)) || records.empty()) {
        // Nothing of the disk can be shown: it does not stay open.
        const PlayListItem *record = m_tree->ItemData(root);
        // Copied before DeleteItem, because the message below still needs the path after the item
        // has gone.
        const std::string path = record ? record->text : std::string();
        m_tree->DeleteItem(root);
        m_model.RemoveSource(dir);
        m_links->RemovePlayBackDir(dir);
        PathMessage("IDCS_OPEN_DISK_FAILED_TIPS", path);
        return;
    }
    const BoundChannels bound = BindChannels(dir, records);
    if (PlayListItem *record = m_tree->ItemData(root))
        record->ids = Decimal(bound.nodes);
    StartDateSearches(bound);
}

// A search that could not be opened (id 0) is not kept; one that does not
// start never answers, so it is closed again.
void PlayListDialog::StartSearch(uint32_t id, uint32_t value)
{
    if (!id)
        return;
    // Recorded before the stream starts: OnNotify drops ids the model does not know, so an answer
    // that comes before StartStream returns would otherwise be lost.
    m_model.AddSearch(id, value);
    // ForgetSearch decides who closes the stream: only the caller that really took the search out
    // does, so it is not closed twice.
    if (!m_links->StartStream(id) && m_model.ForgetSearch(id))
        m_links->CloseStream(id);
}

// --- Search answers ------------------------------------------------------------------------

void PlayListDialog::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                              CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Events of streams this panel did not open end here, before anything is copied or posted.
    if (!m_model.FindSearch(event.dwId))
        return;
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_EVENT, UIEventCopy::Make(event));
}

std::map<uint32_t, uint32_t> PlayListDialog::OpenSearches()
{
    return m_model.Searches();
}

void PlayListDialog::slot_searchEvent(UIEventCopyPtr copy)
{
    if (!copy)
        return;
    const MV_INTERACTION_DEF::event_notify_param &e = copy->Event();
    uint32_t value = 0;
    // Looked up a second time, because the search may have ended between the post and this call. A
    // late answer is then ignored.
    if (!m_model.FindSearch(e.dwId, &value))
        return;
    const char *text = copy->Text();
    switch (e.dwCode) {
    case NOTIFY_DATE_LIST: {
        // Another source's channel with days on this disk is the disk's too.
        const std::vector<std::string> days =
            text && *text ? PlayListModel::ParseDays(text) : std::vector<std::string>{};
        // For a date search the value is a channel id; an empty answer adds no day and then counts
        // as "no day" in EndDates.
        ShowDays(value, days);
        EndDates(value, !days.empty());
        break;
    }
    case NOTIFY_CHANNEL_LIST:
        // For a channel search the value is the source handle. Without text the root stays as it
        // is, and the search is still closed.
        if (text)
            BuildLocalChannels(text, value);
        break;
    case NOTIFY_DATE_LIST_FAILED:
        EndDates(value, false);
        break;
    // The disk's root stays without days, so DeleteInvalid can remove it.
    case NOTIFY_CHANNEL_LIST_FAILED:
        break;
    default:
        // Any other code leaves the search open for a later answer, hence the return past the
        // closing step.
        return;
    }
    if (m_model.ForgetSearch(e.dwId))
        m_links->CloseStream(e.dwId);
}

void PlayListDialog::ShowDays(uint32_t channelId, const std::vector<std::string> &days)
{
    // Held until the method returns. The search lock must not be taken inside, so calls that look
    // up, add or forget searches do not belong here.
    CAutoLock guard(&m_treeLock);
    if (!m_tree)
        return;
    HTREEITEM root = nullptr;
    // The model decides what is new. A day already shown for another channel comes back with
    // newDay false and newChannel true, so only the channel item is added under it.
    const std::vector<PlayListModel::Shown> shown = m_model.AddDays(channelId, days);
    for (const PlayListModel::Shown &s : shown) {
        ErrLog() << "insert Root = " << channelId;
        root = m_tree->FindRootWithChannel(channelId);
        // Every entry concerns the same channel, so once its root is missing the remaining entries
        // cannot be placed either.
        if (!root)
            break;
        if (s.newDay) {
            ErrLog() << "insert Date List";
            m_tree->InsertItem(channelId, m_openingKey, root, s.day, kPlayListDay, {});
            ErrLog() << "Finish: insertIterm: " << m_openingKey << "  " << s.day << "  " << channelId << "  "
                     << shown.size();
        }
        // Looked up by label for new and existing days alike, so the steps below need not know
        // which it was.
        HTREEITEM dayItem = m_tree->FindChildByLabel(s.day, root);
        if (!dayItem)
            break;
        ErrLog() << "setdateList " << channelId;
        std::string name;
        // A channel whose name cannot be read gets no item, but its day stays in the tree.
        if (s.newChannel && ReadChannelName(channelId, &name)) {
            ErrLog() << "insert channel " << name << " " << channelId;
            m_tree->InsertItem(channelId, s.day, dayItem, name, kPlayListChannel, {});
        }
        m_tree->Expand(dayItem);
    }
    // Null when there was nothing to show or the root was not found.
    if (root)
        m_tree->Expand(root);
}

void PlayListDialog::EndDates(uint32_t channelId, bool anyDay)
{
    // The model says whether the channel has to leave; on false the tree and the nodes stay
    // untouched.
    if (!m_model.DatesEnded(channelId, anyDay))
        return;
    if (HTREEITEM root = m_tree ? m_tree->FindRootWithChannel(channelId) : nullptr)
        if (PlayListItem *record = m_tree->ItemData(root))
            record->ids.remove(std::to_string(channelId));
    // Runs even if the root has gone, since the node does not depend on the tree item.
    DeleteChannelNodes({channelId});
}

// --- Clicks -----------------------------------------------------------------------------------

void PlayListDialog::slot_treeDoubleClick(WPARAM item, LPARAM)
{
    // The handle travelled in a message and its item may have been deleted since, so the record is
    // fetched anew.
    const PlayListItem *record = m_tree ? m_tree->ItemData(reinterpret_cast<HTREEITEM>(item)) : nullptr;
    if (!record)
        return;
    PlayListModel::Play play;
    if (record->kind == kPlayListDay) {
        play = m_model.PlayDay(record->text, Numbers(record->ids));
        ErrLogLine line = ErrLog();
        line << "DBClicked: " << play.day;
        for (unsigned c : play.channels)
            line << "\t" << c;
    } else if (record->kind == kPlayListChannel) {
        play = m_model.PlayChannel(record->nodeId, record->key, record->sourceKey);
    }
    // Separate from the channels: a request may stop playback without starting anything, so this
    // comes before the empty check.
    if (play.stop)
        PostUIMessage(m_mainWindow, UIMSG_STOP_PLAY, false);
    if (play.channels.empty())
        return;
    // Posted messages keep their order: the day is set before the channels start on it, and the
    // layout comes last.
    PostUIMessage(m_mainWindow, UIMSG_SELECT_DATE, PDate::FromString(play.day));
    PostUIMessage(m_mainWindow, UIMSG_PLAY_CHANNELS, std::move(play.channels));
    PostUIMessage(m_mainWindow, UIMSG_RELAYOUT);
}

void PlayListDialog::slot_treeRightClick(WPARAM item, LPARAM)
{
    SetChosen(reinterpret_cast<HTREEITEM>(item));
}

void PlayListDialog::SetChosen(HTREEITEM item)
{
    const PlayListItem *record = item && m_tree ? m_tree->ItemData(item) : nullptr;
    // A handle without a record clears the choice instead of being kept. The copy beside it does
    // not depend on the tree item's lifetime.
    m_chosen = record ? item : nullptr;
    m_chosenCopy = record ? *record : PlayListItem{};
}

// --- Deleting -----------------------------------------------------------------------------------

// At once, not posted: the panes must let go of a source before it goes.
void PlayListDialog::StopPlayback()
{
    // The direct call works only when the host owns the main window; otherwise the stop request
    // can only be posted.
    if (m_host && m_host->GetHwnd() == m_mainWindow)
        m_host->slot_stopPlay(true);
    else
        PostUIMessage(m_mainWindow, UIMSG_STOP_PLAY, true);
}

void PlayListDialog::RemoveDir(const PlayListItem &root)
{
    m_links->RemovePlayBackDir(root.nodeId);
    // RemoveSource returns the channel nodes that have to go with the source, and they are deleted
    // at once. The tree item is left to the caller.
    DeleteChannelNodes(m_model.RemoveSource(root.nodeId));
}

void PlayListDialog::RemoveRoot(HTREEITEM root)
{
    const PlayListItem *record = m_tree->ItemData(root);
    if (!record)
        return;
    // The record belongs to the tree; the copy keeps the handle and labels usable whatever
    // stopping the playback does to it.
    const PlayListItem copy = *record;
    if (m_model.IsPlaying(copy.nodeId))
        StopPlayback();
    RemoveDir(copy);
    // Cleared before the item goes, so the field never holds the handle of a deleted item.
    if (root == m_lastFolderRoot)
        m_lastFolderRoot = nullptr;
    m_tree->DeleteItem(root);
}

void PlayListDialog::DeleteChosen()
{
    const PlayListItem *record = m_tree && m_chosen ? m_tree->ItemData(m_chosen) : nullptr;
    if (!record) {
        Message("IDCS_SELECTED_ITEMS");
        return;
    }
    // Days and channels cannot be deleted singly; only a whole source can.
    if (!record->IsRoot()) {
        Message("IDCS_DEL_SELECTED_ITEMS_ONLY");
        return;
    }
    if (Helper::CenterMessageBox(UiWindowId(m_hwnd), Text("IDCS_DEL_SELECTED_ITEMS_QUESTION").c_str(), "",
                                 MB_OKCANCEL) != IDOK)
        return;
    RemoveRoot(m_chosen);
    // The handle is stale after RemoveRoot, so the choice and its copy are reset.
    SetChosen(nullptr);
}

void PlayListDialog::DeleteInvalid()
{
    if (!m_tree)
        return;
    std::list<HTREEITEM> roots;
    // The handles are collected first, because RemoveRoot deletes items and would upset a walk
    // through the live tree.
    m_tree->RootItems(roots);
    for (HTREEITEM root : roots) {
        // Invalid means a root without any item under it. That includes a source whose date
        // searches have not answered yet.
        if (m_tree->ItemData(root) && !m_tree->FirstChild(root))
            RemoveRoot(root);
    }
    // The chosen item may have been one of the roots just removed.
    if (m_chosen && !m_tree->ItemData(m_chosen))
        SetChosen(nullptr);
}

void PlayListDialog::ClearAll()
{
    if (!m_tree)
        return;
    if (Helper::CenterMessageBox(UiWindowId(m_hwnd), Text("IDCS_CLEAR_ALL_ITEMS_QUESTION").c_str(), "",
                                 MB_OKCANCEL) != IDOK)
        return;
    // One stop for all sources, before the first of them closes, instead of the check for each
    // root that RemoveRoot makes.
    StopPlayback();
    std::list<HTREEITEM> roots;
    m_tree->RootItems(roots);
    for (HTREEITEM root : roots)
        if (const PlayListItem *record = m_tree->ItemData(root))
            RemoveDir(PlayListItem(*record));
    m_tree->DeleteAll();
    m_lastFolderRoot = nullptr;
    SetChosen(nullptr);
}

// --- Export ---------------------------------------------------------------------------------------

// Everything is decided before the export dialog exists, so that a refused
// export never leaves a dialog behind that disabled the main window.
void PlayListDialog::ExportChosen()
{
    const PlayListItem *record = m_tree && m_chosen ? m_tree->ItemData(m_chosen) : nullptr;
    if (!record)
        return;
    ExportRequest request;
    if (record->IsRoot()) {
        if (record->ids.empty()) {
            Message("IDCS_NO_DATA_EXPORT");
            return;
        }
        // Set for whole roots only; a day or a channel leaves the request's default.
        request.unlimited = true;
        // A root without a day yet presets today.
        request.day = record->dates.empty() ? PDateTime::CurrentDateTime().GetDate()
                                            : PDate::FromString(record->dates.front());
        // Takes the first ids in list order: a root with 20 channels exports 16 of them and leaves
        // out the last four.
        request.channels = Numbers(record->ids, kMaxExportChannels);
    } else if (record->kind == kPlayListDay) {
        request.day = PDate::FromString(record->text);
        // A day passes on all its channels; the export limit applies to roots only.
        request.channels = Numbers(record->ids);
    } else {
        // ShowDays inserts a channel item with its day as the key, so the day is read from there
        // and not from the label, which is the channel's name.
        request.day = PDate::FromString(record->key);
        request.channels = {record->nodeId};
    }
    OpenExportDialog(request);
}
