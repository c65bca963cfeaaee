/*
 * Builds the window that exports a marked time range of several channels as one backup task, and
 * carries it from set-up to the end of the task. The range has to be set before the channels,
 * because listing a channel starts a record search over the current range. Search answers and task
 * progress arrive on other threads, are posted as copies to the window and are handled there by
 * the two slots. m_taskId, where 0 means no task, ties the starting, progress, cancelling and
 * destruction steps together, while m_channelMap links a check box to the node id it stands for.
 */
#include "interface/dialogs/clip_dialog.h"

#include "common/helper.h"
#include "common/pdate.h"
#include "common/share_manager.h"
#include "interface/links/backup_links.h"
#include "interface/controls/channel_name.h"
#include "interface/controls/dialog_button.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/links/event_list_links.h"
#include "interface/controls/image_button.h"
#include "interface/windows/play_window.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_text.h"
#include "interface/shell/local_day.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>

using namespace backup_form;

namespace {

constexpr const char *kClipDialogSource = "InterFace\\ClipDialog";
constexpr ReportId kClipNoChannelLine{337}, kClipNoChannelSlotLine{386}, kClipNoCopyLine{438},
    kClipMissingNodeLine{588};

constexpr int kClipWidth = ClipDialog::kWidth, kClipHeight = ClipDialog::kHeight;
// The position of a row is its index in m_labels, which holds twelve labels to match. Rows without
// a text id are filled at run time or, like row 7, only reserve an area.
constexpr LabelPlace kClipLabels[] = {
    {10000, 40, 60, 80, 30, "IDCS_START_TIME"},   {10000, 120, 60, 200, 30, nullptr},
    {10000, 40, 90, 80, 30, "IDCS_END_TIME"},     {10000, 120, 90, 200, 30, nullptr},
    {10000, 40, 125, 80, 30, "IDCS_SIZE"},        {10000, 120, 125, 100, 30, nullptr},
    {10000, 40, 160, 80, 30, "IDCS_CHANNEL"},     {10001, 130, 160, kClipWidth - 170, 190, nullptr},
    {10000, 40, 370, 80, 30, "IDCS_FORMAT_KIVO"}, {10000, 40, 410, 80, 30, "IDCS_BACKUP_PATH"},
    {10001, 120, 410, kClipWidth - 230, 30, nullptr},
    {10000, kClipWidth / 2 - 90, kClipHeight - 60, 90, 30, nullptr},
};
// Indexes into kClipLabels counted from 0, so a row inserted there shifts them. The path, for
// example, is the eleventh row and has index 10.
constexpr int kClipStartLabel = 1, kClipEndLabel = 3, kClipSizeLabel = 5, kClipPathLabel = 10, kClipPercentLabel = 11;
// The labels GetText reads, in the order of its enum.
constexpr int kClipTextLabels[] = {kClipStartLabel, kClipEndLabel, kClipSizeLabel, kClipPathLabel, kClipPercentLabel};

std::string ClipLocalText(uint32_t utc)
{
    return LocalDateTimeText(utc);
}

HFONT BoxFont()
{
    return CreateFontA(18, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
}

} // namespace

ClipDialog::ClipDialog(HWND owner, HINSTANCE instance, ClipPlayReader reader)
    : ClipDialog(owner, instance, std::move(reader), ProgramEventListLinks(), ProgramBackupLinks())
{
}

// m_labels is declared before m_core in the class, so the path label already exists when m_core is
// handed it. Keep that order of declaration.
ClipDialog::ClipDialog(HWND owner, HINSTANCE instance, ClipPlayReader reader, EventListLinks &hub,
                       BackupLinks &manager)
    : ModelDialog(owner, instance, kWidth, kHeight), m_reader(std::move(reader)), m_hub(&hub), m_manager(&manager),
      m_window(m_hwnd), m_search(hub), m_core(manager, *this, m_labels[kClipPathLabel])
{
    // Bound here, before InitControls joins the hub and the manager, so the first posted copy
    // already finds its slot.
    m_bindings.push_back(BindUISlot(UIMSG_CLIP_SEARCH_EVENT, this, &ClipDialog::slot_searchResult));
    m_bindings.push_back(BindUISlot(UIMSG_CLIP_BACKUP_EVENT, this, &ClipDialog::slot_backupProgress));
}

ClipDialog::~ClipDialog()
{
    // A copy posted from now on finds no slot and is freed unread.
    m_bindings.clear();
    m_finished = false;
    m_search.CloseAll();
    // Waits out an answer in flight.
    DetachAll();
    m_core.LeaveManager();
    // A task that DeleteTask has already removed left 0 here and is not deleted twice.
    if (m_taskId)
        m_manager->DeleteBackupTask(m_taskId);
    m_taskId = 0;
    // The base gets its buttons as raw pointers through AddButton, so its list is emptied before
    // the owning pointers are reset below.
    ClearButtons();
    for (TextLabel &label : m_labels)
        label.Destroy();
    for (CheckBox &box : m_boxes)
        DestroyWindows({box.hwnd});
    DestroyWindows({m_formatBox, m_progress});
    // The fonts go after the boxes that draw with them. WM_SETFONT does not pass ownership to the
    // window, so they are deleted here.
    for (HFONT font : m_fonts)
        DeleteObject(font);
    for (std::unique_ptr<ImageButton> *button : {&m_reselect, &m_ok, &m_cancel, &m_browse})
        button->reset();
}

void ClipDialog::InitControls()
{
    InitFrame();
    MakeLabels(m_labels, kClipLabels, m_hwnd, m_instance);
    m_labels[kClipPathLabel].SetText(DefaultFolder().c_str());
    m_labels[kClipPercentLabel].SetText("0%");
    for (int n = 1; n <= kChannelBoxes; ++n) {
        CheckBox &box = m_boxes[n - 1];
        // Three boxes to a row, 140 pixels apart, with 30 pixels between rows. Box 5 has n - 1 =
        // 4, so column 1 and row 1, which puts it at (290, 195).
        box.Create(m_hwnd, m_instance, 150 + 140 * ((n - 1) % 3), 165 + 30 * ((n - 1) / 3));
        m_fonts.push_back(BoxFont());
        SendMessageA(box.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.back()), TRUE);
        SetWindowTextA(box.hwnd, (Text("IDCS_CHANNEL") + std::to_string(n)).c_str());
        // A box stays hidden until SetChannels gives it a channel.
        ShowWindow(box.hwnd, SW_HIDE);
    }
    m_formatBox = MakeFormatBox(m_hwnd, m_instance, 120, 370, kClipWidth - 160);
    m_browse = MakeDialogButton(m_hwnd, m_instance, kBrowseId, kClipWidth - 100, 410, "IDCS_BROWSE", 60, 30);
    m_reselect = MakeDialogButton(m_hwnd, m_instance, kReselectId, 40, kClipHeight - 60, "IDCS_REELECT", 60, 30);
    m_ok = MakeDialogButton(m_hwnd, m_instance, kOkId, kClipWidth - 180, kClipHeight - 60, "IDCS_OK", 60, 30);
    m_cancel = MakeDialogButton(m_hwnd, m_instance, kCancelId, kWidth - 100, kHeight - 60, "IDCS_CANCEL", 60, 30);
    for (ImageButton *button : {m_browse.get(), m_reselect.get(), m_ok.get(), m_cancel.get()})
        AddButton(button);
    m_progress = MakeProgressBar(m_hwnd, m_instance, 40, kClipHeight - 90, kClipWidth - 80);
    m_hub->AddObserver(this);
    m_core.JoinManager();
    m_taskId = 0;
    m_started = false;
}

void ClipDialog::SetRange(uint32_t a, uint32_t b)
{
    // The two times may come in either order: 500 and 200 give a start of 200 and an end of 500.
    m_start = std::min(a, b);
    m_end = std::max(a, b);
    ShowRange();
}

void ClipDialog::ShowRange()
{
    m_labels[kClipStartLabel].SetText(ClipLocalText(m_start).c_str());
    m_labels[kClipEndLabel].SetText(ClipLocalText(m_end).c_str());
}

void ClipDialog::SetChannels(const ChannelIdList &ids)
{
    m_channelMap.clear();
    int k = 0;
    for (unsigned id : ids) {
        if (k >= kChannelBoxes)
            break;
        GUID channel{};
        // A channel without a node uses up no box. With ids 7, 8 and 9, where 8 has no node, box 0
        // stands for 7 and box 1 for 9.
        if (!m_hub->NodeGuid(id, &channel))
            continue;
        std::string name;
        // When no name can be read, the box keeps the numbered caption from InitControls.
        if (ReadChannelName(id, &name))
            SetWindowTextA(m_boxes[k].hwnd, name.c_str());
        SendMessageA(m_boxes[k].hwnd, BM_SETCHECK, BST_CHECKED, 0);
        ShowWindow(m_boxes[k].hwnd, SW_SHOW);
        m_channelMap[k] = id;
        m_search.Search(channel, m_start, m_end, kAllTypes);
        ++k;
    }
}

void ClipDialog::SearchAll()
{
    // Goes through all mapped channels whether their boxes are checked or not, as SetChannels
    // does, so the estimate does not depend on the checks.
    for (const auto &[box, id] : m_channelMap) {
        GUID channel{};
        if (!m_hub->NodeGuid(id, &channel)) {
            CShareManager::ReportAssert(kClipDialogSource, "ASSERT", kClipMissingNodeLine);
            continue;
        }
        m_search.Search(channel, m_start, m_end, kAllTypes);
    }
}

// Can leave the start after the end, so the caller has to order the range again. False means that
// the edge was already there and no new search is needed.
bool ClipDialog::MoveRangeEdge(uint32_t time, bool start)
{
    uint32_t &edge = start ? m_start : m_end;
    if (edge == time)
        return false;
    edge = time;
    ShowRange();
    return true;
}

void ClipDialog::Reselect()
{
    if (!m_reader)
        return;
    const ClipPlayReading now = m_reader();
    // States 1 to 3 move the end and others the start. With a range of 100 to 200, state 2 and
    // position 50, the end becomes 50 and SetRange below turns the range into 50 to 100.
    const bool forward = now.barState >= 1 && now.barState <= 3;
    if (!MoveRangeEdge(now.position, !forward))
        return;
    // A range turned over by the move is ordered again.
    SetRange(m_start, m_end);
    SearchAll();
}

void ClipDialog::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                          CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // An event that yields no copy is not posted. m_window is set once in the constructor, so this
    // thread reads a handle that does not change.
    if (UIEventCopyPtr copy = SearchAnswerCopy(event, *m_hub, kClipDialogSource, kClipNoChannelLine))
        PostUIMessage(m_window, UIMSG_CLIP_SEARCH_EVENT, std::move(copy));
}

void ClipDialog::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                          CObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    PostUIMessage(m_window, UIMSG_CLIP_BACKUP_EVENT, UIEventCopy::Make(event));
}

void ClipDialog::slot_searchResult(UIEventCopyPtr copy)
{
    // The size text is refreshed only when the search accepts the answer.
    if (m_search.TakeAnswer(copy, kClipDialogSource, kClipNoChannelSlotLine))
        ShowSize();
}

void ClipDialog::ShowSize()
{
    m_search.ShowSize(*m_manager, m_formatBox, m_labels[kClipSizeLabel]);
}

void ClipDialog::StartBackup()
{
    const std::string format = FormatText(m_formatBox);
    std::string path;
    // Fills path as well as deciding whether to go on, so path is used only after this test.
    if (!ReadyToStart(m_labels[kClipPathLabel], m_search.Size(), m_started, MB_OKCANCEL, &path, *m_manager,
                      m_search.TargetBytesIn(*m_manager, m_formatBox)))
        return;
    // Every input is checked before anything is locked: after a warning
    // the dialog works as before.
    std::vector<GUID> channels;
    for (const auto &[box, id] : m_channelMap) {
        GUID channel{};
        // The node is looked up again at the start of the export, and a channel whose node is gone
        // is left out. The map runs in box order, so the GUIDs keep the order of the boxes.
        if (m_boxes[box].IsChecked() && m_hub->NodeGuid(id, &channel))
            channels.push_back(channel);
    }
    if (channels.empty()) {
        Helper::CenterMessageBox(0, Text("IDCS_WARNING").c_str(), Text("IDCS_SELECT_CHANNEL_PLEASE").c_str(), MB_OK);
        return;
    }
    LockChoices(m_ok.get(), m_browse.get(), m_formatBox);
    for (CheckBox &box : m_boxes)
        EnableWindow(box.hwnd, FALSE);
    m_core.NoteTarget(path);
    // Kept for the failure report, which sets the failed jobs against the number of channels
    // exported.
    m_channelCount = channels.size();
    const uint8_t info[16] = {};
    m_taskId = m_manager->CreateBackupTask(ManagerPath(path).c_str(), int(channels.size()), channels.data(), m_start,
                                           m_end, kAllTypes, FormatCode(format), info);
    // Progress reaches the slot as posted messages, handled after this method has returned, when
    // m_taskId is set for the comparison there.
    if (m_taskId) {
        m_manager->StartBackupTask(m_taskId);
        m_started = true;
    }
}

void ClipDialog::slot_backupProgress(UIEventCopyPtr copy)
{
    const TaskEvent e = ReadTaskEvent(copy.get(), kClipDialogSource, kClipNoCopyLine);
    // Drops events of other tasks, and late ones of a task that DeleteTask has already forgotten.
    if (!m_taskId || e.task != m_taskId)
        return;
    const TaskView view{m_progress, &m_labels[kClipPercentLabel], m_ok.get(), "IDCS_CLIP_SUCCESS", "IDCS_CLIP_FAIL"};
    // False while the task is still running. The steps below belong to its end.
    if (!m_core.ShowTaskEvent(e, m_task, view))
        return;
    m_finished = true;
    // A failure that counts no failed job is still reported as one.
    if (m_task.failed)
        m_core.ReportFailure(std::max<size_t>(e.failedJobs, 1), m_channelCount, [this] { DeleteTask(); });
}

void ClipDialog::DeleteTask()
{
    m_manager->DeleteBackupTask(m_taskId);
    m_taskId = 0;
}

void ClipDialog::CancelRunning()
{
    // Does nothing before the start, after the end or once the task is forgotten, so a second
    // cancel shows no second box.
    if (!m_started || m_finished || !m_taskId)
        return;
    // Stopped before the box, so that the files it names are closed.
    m_core.ReportCancel([this] { DeleteTask(); });
}

void ClipDialog::OnCommand(HWND, int id, int code)
{
    // The channel boxes (2059) change nothing of the estimate.
    if (id == kFormatBoxId && code == CBN_SELCHANGE)
        ShowSize();
    else if (!m_core.OnCommand(m_hwnd, id, m_finished, [this] { StartBackup(); }, [this] { CancelRunning(); }) &&
             id == kReselectId)
        Reselect();
}

std::string ClipDialog::GetText(int which)
{
    // The argument has to be a value of the enum, whose order the table follows: kPathText is 3
    // and picks label 10.
    return LabelText(m_labels[kClipTextLabels[which]]);
}

HWND ClipDialog::GetTextWindow(int which)
{
    return m_labels[kClipTextLabels[which]].hwnd;
}

ImageButton *ClipDialog::GetButton(int id) const
{
    switch (id) {
    case kOkId: return m_ok.get();
    case kCancelId: return m_cancel.get();
    case kBrowseId: return m_browse.get();
    case kReselectId: return m_reselect.get();
    default: return nullptr;
    }
}

void RunClipDialog(const ClipRequest &request)
{
    PlayWindow *window = request.playWindow;
    // The request is captured by value, so the reader holds its own copy. Without a play window it
    // answers the request's position and state 0, which makes Reselect move the start.
    ClipPlayReader reader = [window, request] {
        ClipPlayReading now;
        now.position = window ? window->GetPlayPosition() : request.position;
        now.barState = window ? window->GetBarState() : 0;
        return now;
    };
    OpenDialog<ClipDialog>(
        [&](ClipDialog &dialog) {
            // Runs after InitControls, so the labels and boxes written here exist. The range comes
            // first because SetChannels searches with it.
            dialog.SetRange(request.position, request.clipStart);
            dialog.SetSpans(request.spans);
            dialog.SetChannels(request.channels);
        },
        GetMainWindow(), GetMainInstance(), reader);
}
