#include "interface/windows/play_list_dialog.h"

#include "cfgpack/channel_append_info.h"
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_iterators.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/guid_text.h"
#include "common/helper.h"
#include "common/xml_document.h"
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
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <functional>

namespace {

constexpr int kHeaderHeight = 30;
constexpr int kHeaderLabelId = 10001;
constexpr COLORREF kStripColour = 0x323232;
// A root's export names at most this many channels.
constexpr size_t kMaxExportChannels = 16;

ChannelIdList Numbers(const std::list<std::string> &ids, size_t limit = SIZE_MAX)
{
    ChannelIdList out;
    for (const std::string &id : ids) {
        if (out.size() == limit)
            break;
        out.push_back(unsigned(std::strtoul(id.c_str(), nullptr, 10)));
    }
    return out;
}

// The channel items of a list, in order; a channel seen before is dropped.
void AppendUnique(std::vector<PlayListDialog::ChannelRecord> &out, PlayListDialog::ChannelRecord record)
{
    if (std::none_of(out.begin(), out.end(), [&](const auto &r) { return r.channel == record.channel; }))
        out.push_back(std::move(record));
}

std::string ChildText(CXmlDocument &doc, tinyxml2::XMLElement *item, const char *name)
{
    std::string text;
    if (tinyxml2::XMLElement *child = item->FirstChildElement(name))
        doc.GetText(child, text);
    return text;
}

// The changes begun with BeginConfigPack, applied to the device tree.
void ApplyPendingPack()
{
    int length = 0;
    char *data = CfgPackManager::GetConfigPackData(&length);
    if (length > 0) {
        CConfigPack pack;
        pack.UnPack(data);
        CDeviceManager::Instance()->Update(&pack);
    }
    CfgPackManager::EndConfigPack(data);
}

// The IP-channel nodes that match, in the device tree's order.
template <class Match> std::vector<CLocalNodeBase *> ChannelNodes(Match match)
{
    std::vector<CLocalNodeBase *> out;
    CIPChannelIterator walk;
    while (!walk.IsEnd()) {
        CLocalNodeBase *node = walk.Next();
        if (node && match(*node))
            out.push_back(node);
    }
    return out;
}

} // namespace

PlayListDialog::PlayListDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int y, int height)
    : PlayListDialog(host, parent, instance, y, height, ProgramPlayListLinks())
{
}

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
    m_links->AddObserver(this);
    Register(this);
    m_registered = true;
}

PlayListDialog::~PlayListDialog()
{
    if (!m_links)
        return;
    if (m_registered)
        Unregister(this);
    m_bindings.clear();
    // No answer may arrive while the searches go (a notification in
    // flight is waited for); a hub already gone has let go of the panel.
    DetachAll();
    for (const auto &[id, value] : OpenSearches())
        m_links->CloseStream(id);
    {
        CAutoLock guard(&m_mapLock);
        m_searches.clear();
    }
    m_tree.reset();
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
    m_bindings.push_back(BindUISlot(UIMSG_PLAYLIST_EVENT, this, &PlayListDialog::slot_searchEvent));
}

// --- The window ----------------------------------------------------------------------

void PlayListDialog::Create()
{
    if (!m_hwnd)
        return;
    m_headerStrip.Create(kHeaderHeight, m_hwnd, m_instance, 0, 0, m_width, kHeaderLabelId, "", 22, 0);
    m_recentLabel.Create(kHeaderHeight, m_hwnd, m_instance, 5, 0, 120, kHeaderLabelId,
                         Text("IDCS_RECENT_USED").c_str(), 22, 0);
    const auto makeButton = [&](int id, int x, const char *picture) {
        ImageButtonEx *button = AddButton(std::make_unique<ImageButtonEx>());
        button->Create(m_hwnd, m_instance, id, x, 5, 20, 20, 0, 0);
        button->LoadPicture(picture, kStripColour);
        return button;
    };
    m_addButton = makeButton(kAddButtonId, m_width - 60, "./image/add.png");
    m_minusButton = makeButton(kMinusButtonId, m_width - 30, "./image/min.png");

    m_openMenu = CreatePopupMenu();
    AppendMenuA(m_openMenu, MF_STRING, kOpenDiskCommand, Text("IDCS_OPEN_DISK").c_str());
    AppendMenuA(m_openMenu, MF_STRING, kOpenFolderCommand, Text("IDCS_OPEN_FOLDER").c_str());
    m_deleteMenu = CreatePopupMenu();
    AppendMenuA(m_deleteMenu, MF_STRING, kClearAllCommand, Text("IDCS_CLEAR_ALL_ITEMS").c_str());
    AppendMenuA(m_deleteMenu, MF_STRING, kDeleteChosenCommand, Text("IDCS_DEL_SELECTED_ITEMS").c_str());
    AppendMenuA(m_deleteMenu, MF_STRING, kDeleteInvalidCommand, Text("IDCS_DEL_INVALID_ITEMS").c_str());

    m_treeWindow = CreateWindowExA(0, "SysTreeView32", "TreeView",
                                   WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                       TVS_SHOWSELALWAYS,
                                   6, kHeaderHeight, m_width - 10, m_height - 34, m_hwnd,
                                   reinterpret_cast<HMENU>(intptr_t(TreeView::kId)), m_instance, nullptr);
    if (m_treeWindow)
        m_tree = std::make_unique<TreeView>(m_hwnd, m_treeWindow, m_instance);
}

void PlayListDialog::OnLayout()
{
    if (!m_hwnd)
        return;
    if (m_host && m_host->GetHwnd() == m_parent)
        m_height = m_host->GetWorkAreaSize().cy;
    MoveWindow(m_hwnd, m_x, m_y, m_width, m_height, TRUE);
    MoveBorder();
    if (m_recentLabel.hwnd)
        MoveWindow(m_recentLabel.hwnd, 5, 0, 120, kHeaderHeight, TRUE);
    if (m_treeWindow)
        MoveWindow(m_treeWindow, 6, kHeaderHeight, m_width - 10, m_height - 32, TRUE);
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
    RECT r{};
    GetWindowRect(under->GetHwnd(), &r);
    TrackPopupMenuEx(menu, TPM_LEFTBUTTON, r.left, r.bottom, m_hwnd, nullptr);
}

void PlayListDialog::OnCommand(WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case kAddButtonId:
        ShowMenu(m_openMenu, m_addButton);
        break;
    case kMinusButtonId:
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

// --- The playing day ---------------------------------------------------------------------

void PlayListDialog::SetPlayingDay(PDate day)
{
    m_playingDay = day;
}

void PlayListDialog::SetPlayingChannels(ChannelIdList channels)
{
    m_playingChannels = std::move(channels);
}

// Opens the playing day under each root that holds a playing channel, so
// that its channels show, and leaves the playing day selected (the first
// playing channel's): the user sees which day plays. A selected channel
// under that day (the one double-clicked) stays selected.
void PlayListDialog::SelectDate()
{
    if (!m_tree || m_playingChannels.empty())
        return;
    const HTREEITEM chosen = m_tree->GetSelected();
    const std::string day = m_playingDay.ToString();
    HTREEITEM playing = nullptr;
    for (unsigned channel : m_playingChannels) {
        HTREEITEM root = m_tree->FindRootWithChannel(channel);
        HTREEITEM dayItem = root ? m_tree->FindChildByLabel(day, root) : nullptr;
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
    path->path[sizeof path->path - 1] = 0;
    OpenFolder(path->path);
}

void PlayListDialog::slot_openDisk(WPARAM, LPARAM path)
{
    OpenDiskPath(path ? reinterpret_cast<const char *>(path) : "");
}

void PlayListDialog::OpenFolder(const std::string &path)
{
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_CHANGED);
    if (!m_tree)
        return;
    if (path.empty() || path.size() > kMaxPathLength) {
        Message("IDCS_OPEN_FOLDER_FAILED_TIPS");
        return;
    }
    // Before the source opens: a refused duplicate opens nothing.
    if (m_tree->FindRootByLabel(path)) {
        Message("IDCS_SELECT_PATH_HAVED");
        return;
    }
    m_openingKey = path;
    char *channelText = nullptr;
    const avp_dir_handle dir = m_links->AddPlayBackDir(path.c_str(), &channelText);
    std::vector<ChannelRecord> records;
    if (dir && m_tree->FindRootById(dir)) {
        Message("IDCS_SELECT_PATH_HAVED");
        return;
    }
    if (!dir || !channelText || !ParseChannelXml(channelText, records) || records.empty()) {
        if (dir)
            m_links->RemovePlayBackDir(dir);
        Message("IDCS_OPEN_FOLDER_FAILED_TIPS");
        return;
    }
    const Bound bound = BindChannels(dir, records);
    m_lastFolderRoot = m_tree->InsertItem(dir, "root", nullptr, path, kPlayListFolder, bound.ids);
    for (const GUID &node : bound.nodes)
        StartDateSearch(node);
}

void PlayListDialog::OpenDiskPath(const std::string &path)
{
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_CHANGED);
    if (!m_tree)
        return;
    if (path.empty() || path.size() > kMaxPathLength) {
        Message("IDCS_OPEN_DISK_FAILED_TIPS");
        return;
    }
    if (m_tree->FindRootByLabel(path)) {
        Message("IDCS_SELECT_PATH_HAVED", " ");
        return;
    }
    if (m_host)
        m_host->SetStatusText((Text("IDCS_READ_HD") + "...").c_str());
    char *unused = nullptr;
    // On a fake machine (KIVO_DISK_ROOT) a disk's device is an image there.
    const std::string file = CDiskManager::Instance()->DeviceFile(path);
    const avp_dir_handle dir = m_links->AddPlayBackDir(file.c_str(), &unused);
    if (m_host)
        m_host->SetStatusText("");
    if (!dir) {
        Message("IDCS_OPEN_DISK_FAILED_TIPS");
        return;
    }
    // The engine answered a source that is open already (another name of
    // the same disk): it stays with its root.
    if (m_tree->FindRootById(dir)) {
        Message("IDCS_SELECT_PATH_HAVED", "", MB_OK);
        return;
    }
    AddDiskRoot(path, dir);
}

void PlayListDialog::AddDiskRoot(const std::string &path, avp_dir_handle dir)
{
    m_tree->InsertItem(dir, "root", nullptr, path, kPlayListDisk, {});
    const uint32_t id = m_links->OpenChannelSearch();
    if (!id)
        return;
    {
        CAutoLock guard(&m_mapLock);
        m_searches[id] = dir;
    }
    if (!m_links->StartStream(id) && ForgetSearch(id))
        m_links->CloseStream(id);
}

bool PlayListDialog::ParseChannelXml(const std::string &text, std::vector<ChannelRecord> &out)
{
    out.clear();
    CXmlDocument doc(text.c_str(), std::ptrdiff_t(text.size()));
    tinyxml2::XMLElement *item = doc.FindNode("content/item");
    if (!item || std::string(item->Name()) != "item")
        return false;
    for (; item; item = item->NextSiblingElement()) {
        ChannelRecord r;
        const std::string guid = ChildText(doc, item, "channelGUID");
        r.channel = guid.empty() ? GUID{} : StringToGuid(guid.c_str());
        r.name = ChildText(doc, item, "channelName");
        r.ip = ChildText(doc, item, "ip");
        r.port = uint16_t(std::strtoul(ChildText(doc, item, "port").c_str(), nullptr, 10));
        AppendUnique(out, std::move(r));
    }
    return true;
}

bool PlayListDialog::ParseLocalChannels(const std::string &text, std::vector<ChannelRecord> &out,
                                        const std::vector<ChannelRecord> &listed)
{
    out.clear();
    CXmlDocument doc(text.c_str(), std::ptrdiff_t(text.size()));
    tinyxml2::XMLElement *content = doc.FindNode("response/content");
    if (!content || std::string(content->Name()) != "content")
        return false;
    // Every item of this disk counts, a repeated one too: the numbers stay
    // the recorder's. Another source's channels are named as it names them.
    unsigned i = 0;
    for (tinyxml2::XMLElement *item = content->FirstChildElement("item"); item;
         item = item->NextSiblingElement("item")) {
        const char *id = item->Attribute("id");
        const GUID channel = id ? StringToGuid(id) : GUID{};
        const auto other =
            std::find_if(listed.begin(), listed.end(), [&](const ChannelRecord &r) { return r.channel == channel; });
        ChannelRecord r;
        if (other != listed.end()) {
            r = *other;
            r.elsewhere = true;
        } else {
            ++i;
            r.channel = channel;
            r.name = Text("IDCS_CHANNEL") + std::to_string(i);
            r.ip = "127.0.0." + std::to_string(i);
            r.port = uint16_t(i);
        }
        AppendUnique(out, std::move(r));
    }
    return true;
}

std::vector<PlayListDialog::ChannelRecord> PlayListDialog::ListedElsewhere(avp_dir_handle dir) const
{
    std::vector<ChannelRecord> out;
    for (const auto &[source, records] : m_sourceChannels)
        if (source != dir)
            out.insert(out.end(), records.begin(), records.end());
    return out;
}

PlayListDialog::Bound PlayListDialog::BindChannels(avp_dir_handle dir, const std::vector<ChannelRecord> &records)
{
    std::vector<GUID> made, elsewhere;
    CfgPackManager::BeginConfigPack();
    for (const ChannelRecord &r : records) {
        GUID node{};
        CfgPackManager::AddIPChannel(r.ip.c_str(), &node, r.name.c_str(), r.port, kRecorderChannelType);
        m_links->ConnectDirAndNode(dir, node, r.channel);
        made.push_back(node);
        if (r.elsewhere)
            elsewhere.push_back(node);
        m_sourceChannels[dir].push_back(r);
        ChannelAppendInfoHelp append;
        append.SetChlNoFunc(GuidToString(r.channel).c_str());
        std::string xml;
        append.GetXmlString(&xml);
        CfgPackManager::SetAppendInfo(&node, xml.c_str());
    }
    ApplyPendingPack();

    Bound bound;
    for (CLocalNodeBase *node : ChannelNodes([&](CLocalNodeBase &n) {
             return std::find(made.begin(), made.end(), *n.GetGUID()) != made.end();
         })) {
        bound.ids.push_back(std::to_string(node->GetID()));
        bound.nodes.push_back(*node->GetGUID());
        if (std::find(elsewhere.begin(), elsewhere.end(), *node->GetGUID()) != elsewhere.end())
            bound.elsewhere.insert(bound.ids.back());
    }
    return bound;
}

void PlayListDialog::BuildLocalChannels(const std::string &text, avp_dir_handle dir)
{
    std::vector<ChannelRecord> records;
    HTREEITEM root = m_tree ? m_tree->FindRootById(dir) : nullptr;
    if (!root)
        return;
    if (!ParseLocalChannels(text, records, ListedElsewhere(dir)) || records.empty()) {
        // Nothing of the disk can be shown: it does not stay open.
        m_tree->DeleteItem(root);
        m_links->RemovePlayBackDir(dir);
        Message("IDCS_OPEN_DISK_FAILED_TIPS");
        return;
    }
    const Bound bound = BindChannels(dir, records);
    if (PlayListItem *record = m_tree->ItemData(root))
        record->ids = bound.ids;
    for (const std::string &id : bound.elsewhere)
        m_foreignCandidates.insert(uint32_t(std::stoul(id)));
    for (const GUID &node : bound.nodes)
        StartDateSearch(node);
}

void PlayListDialog::StartDateSearch(const GUID &node)
{
    const uint32_t id = m_links->OpenDateSearch(node);
    if (!id)
        return;
    {
        CAutoLock guard(&m_mapLock);
        m_searches[id] = uint32_t(GetChannelIdByGuid(&node));
    }
    if (!m_links->StartStream(id) && ForgetSearch(id))
        m_links->CloseStream(id);
}

// --- Search answers ------------------------------------------------------------------------

void PlayListDialog::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                              CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    {
        CAutoLock guard(&m_mapLock);
        if (!m_searches.count(event.dwId))
            return;
    }
    PostUIMessage(m_mainWindow, UIMSG_PLAYLIST_EVENT, UIEventCopy::Make(event));
}

std::map<uint32_t, uint32_t> PlayListDialog::OpenSearches()
{
    CAutoLock guard(&m_mapLock);
    return m_searches;
}

bool PlayListDialog::ForgetSearch(uint32_t id)
{
    CAutoLock guard(&m_mapLock);
    return m_searches.erase(id) != 0;
}

void PlayListDialog::slot_searchEvent(UIEventCopyPtr copy)
{
    if (!copy)
        return;
    const MV_INTERACTION_DEF::event_notify_param &e = copy->Event();
    uint32_t value = 0;
    {
        CAutoLock guard(&m_mapLock);
        auto it = m_searches.find(e.dwId);
        if (it == m_searches.end())
            return;
        value = it->second;
    }
    const char *text = copy->Text();
    switch (e.dwCode) {
    case NOTIFY_DATE_LIST:
        // Another source's channel with days on this disk is the disk's too.
        if (text && *text && FillTree(value, text))
            m_foreignCandidates.erase(value);
        else
            DropForeignChannel(value);
        break;
    case NOTIFY_CHANNEL_LIST:
        if (text)
            BuildLocalChannels(text, value);
        break;
    case NOTIFY_DATE_LIST_FAILED:
        DropForeignChannel(value);
        break;
    case NOTIFY_CHANNEL_LIST_FAILED:
        break;
    default:
        return;
    }
    if (ForgetSearch(e.dwId))
        m_links->CloseStream(e.dwId);
}

bool PlayListDialog::FillTree(uint32_t channelId, const std::string &text)
{
    CAutoLock guard(&m_treeLock);
    if (!m_tree)
        return false;
    CXmlDocument doc(text.c_str(), std::ptrdiff_t(text.size()));
    std::vector<std::string> days;
    tinyxml2::XMLElement *content = doc.FindNode("response/content");
    if (content && std::string(content->Name()) == "content") {
        for (tinyxml2::XMLElement *item = content->FirstChildElement("item"); item;
             item = item->NextSiblingElement("item")) {
            std::string day;
            doc.GetText(item, day);
            days.push_back(day);
        }
    }
    // Oldest first: new days go after the root's last child.
    std::sort(days.begin(), days.end());
    HTREEITEM root = nullptr;
    for (const std::string &day : days) {
        ErrLog() << "insert Root = " << channelId;
        root = m_tree->FindRootWithChannel(channelId);
        if (!root)
            break;
        if (!m_tree->FindChildByLabel(day, root)) {
            ErrLog() << "insert Date List";
            m_tree->InsertItem(channelId, m_openingKey, root, day, kPlayListDay, {});
            ErrLog() << "Finish: insertIterm: " << m_openingKey << "  " << day << "  " << channelId << "  "
                     << days.size();
        }
        HTREEITEM dayItem = m_tree->FindChildByLabel(day, root);
        if (!dayItem)
            break;
        ErrLog() << "setdateList " << channelId;
        std::string name;
        if (!m_tree->FindChildById(dayItem, channelId) && ReadChannelName(channelId, &name)) {
            ErrLog() << "insert channel " << name << " " << channelId;
            m_tree->InsertItem(channelId, day, dayItem, name, kPlayListChannel, {});
        }
        m_tree->Expand(dayItem);
    }
    if (root)
        m_tree->Expand(root);
    return !days.empty();
}

void PlayListDialog::DropForeignChannel(uint32_t channelId)
{
    if (!m_foreignCandidates.erase(channelId) || !m_tree)
        return;
    if (HTREEITEM root = m_tree->FindRootWithChannel(channelId))
        if (PlayListItem *record = m_tree->ItemData(root))
            record->ids.remove(std::to_string(channelId));
    CfgPackManager::BeginConfigPack();
    for (CLocalNodeBase *node : ChannelNodes([&](CLocalNodeBase &n) { return uint32_t(n.GetID()) == channelId; }))
        CfgPackManager::DeleteIPChannel(node->GetGUID());
    ApplyPendingPack();
}

// --- Clicks -----------------------------------------------------------------------------------

void PlayListDialog::slot_treeDoubleClick(WPARAM item, LPARAM)
{
    const PlayListItem *record = m_tree ? m_tree->ItemData(reinterpret_cast<HTREEITEM>(item)) : nullptr;
    if (!record)
        return;
    ChannelIdList channels;
    std::string day;
    if (record->kind == kPlayListDay) {
        PostUIMessage(m_mainWindow, UIMSG_STOP_PLAY, false);
        channels = Numbers(record->ids);
        day = record->text;
        ErrLogLine line = ErrLog();
        line << "DBClicked: " << day;
        for (unsigned c : channels)
            line << "\t" << c;
    } else if (record->kind == kPlayListChannel) {
        if (record->sourceKey != m_playingKey)
            PostUIMessage(m_mainWindow, UIMSG_STOP_PLAY, false);
        m_playingKey = record->sourceKey;
        channels.push_back(record->nodeId);
        day = record->key;
    }
    if (channels.empty())
        return;
    PostUIMessage(m_mainWindow, UIMSG_SELECT_DATE, PDate::FromString(day));
    PostUIMessage(m_mainWindow, UIMSG_PLAY_CHANNELS, std::move(channels));
    PostUIMessage(m_mainWindow, UIMSG_RELAYOUT);
}

void PlayListDialog::slot_treeRightClick(WPARAM item, LPARAM)
{
    SetChosen(reinterpret_cast<HTREEITEM>(item));
}

void PlayListDialog::SetChosen(HTREEITEM item)
{
    const PlayListItem *record = item && m_tree ? m_tree->ItemData(item) : nullptr;
    m_chosen = record ? item : nullptr;
    m_chosenCopy = record ? *record : PlayListItem{};
}

// --- Deleting -----------------------------------------------------------------------------------

bool PlayListDialog::IsPlayingAny(const PlayListItem &root) const
{
    return std::any_of(root.ids.begin(), root.ids.end(), [&](const std::string &id) {
        return std::find(m_playingChannels.begin(), m_playingChannels.end(), std::strtoul(id.c_str(), nullptr, 10)) !=
               m_playingChannels.end();
    });
}

// At once, not posted: the panes must let go of a source before it goes.
void PlayListDialog::StopPlayback()
{
    if (m_host && m_host->GetHwnd() == m_mainWindow)
        m_host->slot_stopPlay(true);
    else
        PostUIMessage(m_mainWindow, UIMSG_STOP_PLAY, true);
}

void PlayListDialog::RemoveDir(const PlayListItem &root)
{
    m_links->RemovePlayBackDir(root.nodeId);
    m_sourceChannels.erase(root.nodeId);
    for (const std::string &id : root.ids)
        m_foreignCandidates.erase(uint32_t(std::stoul(id)));
    CfgPackManager::BeginConfigPack();
    std::vector<GUID> gone;
    for (CLocalNodeBase *node : ChannelNodes([&](CLocalNodeBase &n) {
             return std::find(root.ids.begin(), root.ids.end(), std::to_string(n.GetID())) != root.ids.end();
         }))
        gone.push_back(*node->GetGUID());
    for (const GUID &node : gone)
        CfgPackManager::DeleteIPChannel(&node);
    ApplyPendingPack();
}

void PlayListDialog::RemoveRoot(HTREEITEM root)
{
    const PlayListItem *record = m_tree->ItemData(root);
    if (!record)
        return;
    const PlayListItem copy = *record;
    if (IsPlayingAny(copy))
        StopPlayback();
    RemoveDir(copy);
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
    if (!record->IsRoot()) {
        Message("IDCS_DEL_SELECTED_ITEMS_ONLY");
        return;
    }
    if (Helper::CenterMessageBox(UiWindowId(m_hwnd), Text("IDCS_DEL_SELECTED_ITEMS_QUESTION").c_str(), "",
                                 MB_OKCANCEL) != IDOK)
        return;
    RemoveRoot(m_chosen);
    SetChosen(nullptr);
}

void PlayListDialog::DeleteInvalid()
{
    if (!m_tree)
        return;
    std::list<HTREEITEM> roots;
    m_tree->RootItems(roots);
    for (HTREEITEM root : roots) {
        if (m_tree->ItemData(root) && !m_tree->FirstChild(root))
            RemoveRoot(root);
    }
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
        request.unlimited = true;
        // A root without a day yet presets today.
        request.day = record->dates.empty() ? PDateTime::CurrentDateTime().GetDate()
                                            : PDate::FromString(record->dates.front());
        request.channels = Numbers(record->ids, kMaxExportChannels);
    } else if (record->kind == kPlayListDay) {
        request.day = PDate::FromString(record->text);
        request.channels = Numbers(record->ids);
    } else {
        request.day = PDate::FromString(record->key);
        request.channels = {record->nodeId};
    }
    OpenExportDialog(request);
}
