/*
 * Exports a list of recorded events, one backup task per row, and follows the tasks until they
 * have ended. SetEvents stores the rows and sums their size, StartBackup checks the target and
 * turns the rows into tasks, and m_tasks then holds the state that progress, failure count and
 * deletion work from. Manager events enter through OnNotify, travel as posted window messages and
 * come out in slot_backupProgress, which updates m_tasks. InitControls has to run before
 * SetEvents, because it creates the format box the size depends on and sets m_totalSize back to 0.
 */
#include "interface/dialogs/by_event_backup.h"

#include "common/share_manager.h"
#include "interface/dialogs/backup_form.h"
#include "interface/links/backup_links.h"
#include "interface/controls/dialog_button.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/dialogs/export_backups.h"
#include "interface/controls/image_button.h"
#include "interface/links/playback_links.h"
#include "interface/shell/ui_text.h"
#include "streamctrl/hub/event_notify_code.h"

using namespace backup_form;

namespace {

constexpr const char *kByEventBackupSource = "InterFace\\byEventBackup";
constexpr ReportId kByEventNoCopyLine{144};

constexpr int kByEventWidth = ByEventBackup::kWidth, kByEventHeight = ByEventBackup::kHeight;
// An entry's position is its index in m_labels, so the index constants below must move with any
// insertion. Entries 1 and 3 carry their caption's text id only until SetEvents writes the values.
// The path text is 500 - 230 = 270 wide from x 120, so it ends at 390, ten short of the browse
// button at 400.
constexpr LabelPlace kByEventLabels[] = {
    {10000, 40, 60, 80, 30, "IDCS_EVENT_NUM"},   {10000, 120, 60, 100, 30, "IDCS_EVENT_NUM"},
    {10000, 40, 90, 80, 30, "IDCS_SIZE"},        {10000, 120, 90, 100, 30, "IDCS_SIZE"},
    {10000, 40, 125, 80, 30, "IDCS_FORMAT_KIVO"}, {10000, 40, 160, 80, 30, "IDCS_BACKUP_PATH"},
    {10001, 120, 160, kByEventWidth - 230, 30, nullptr},
    {10000, kByEventWidth / 2 - 90, kByEventHeight - 60, 90, 30, nullptr},
};
constexpr int kByEventCountLabel = 1, kByEventSizeLabel = 3, kByEventPathLabel = 6, kByEventPercentLabel = 7;
// The labels GetText reads, in the order of its enum.
constexpr int kByEventTextLabels[] = {kByEventCountLabel, kByEventSizeLabel, kByEventPathLabel, kByEventPercentLabel};

} // namespace

ByEventBackup::ByEventBackup(HWND owner, HINSTANCE instance)
    : ByEventBackup(owner, instance, ProgramPlaybackLinks(), ProgramBackupLinks())
{
}

// m_core is handed the path label inside m_labels, which works because the class declares m_labels
// before m_core.
ByEventBackup::ByEventBackup(HWND owner, HINSTANCE instance, PlaybackLinks &nodes, BackupLinks &manager)
    : ModelDialogUpper(owner, instance, kWidth, kHeight), m_nodes(&nodes), m_manager(&manager), m_window(m_hwnd),
      m_core(manager, *this, m_labels[kByEventPathLabel])
{
    // Bound before InitControls joins the manager, so the first posted event already finds its
    // slot.
    m_bindings.push_back(BindUISlot(UIMSG_BYEVENT_BACKUP_EVENT, this, &ByEventBackup::slot_backupProgress));
}

ByEventBackup::~ByEventBackup()
{
    // A copy posted from now on finds no slot and is freed unread.
    m_bindings.clear();
    m_finished = false;
    // Waits out a notification in flight.
    m_core.LeaveManager();
    // DeleteTasks empties the map, so tasks it has already deleted are not deleted a second time
    // here.
    for (const auto &[id, task] : m_tasks)
        m_manager->DeleteBackupTask(id);
    m_tasks.clear();
    // The base was given raw pointers by AddButton, so it has to drop them before the owning
    // pointers are reset below.
    ClearButtons();
    for (TextLabel &label : m_labels)
        label.Destroy();
    DestroyWindows({m_formatBox, m_progress});
    m_ok.reset();
    m_cancel.reset();
    m_browse.reset();
}

void ByEventBackup::InitControls()
{
    InitFrame();
    MakeLabels(m_labels, kByEventLabels, m_hwnd, m_instance);
    m_labels[kByEventPathLabel].SetText(DefaultFolder().c_str());
    m_labels[kByEventPercentLabel].SetText("0%");
    m_formatBox = MakeFormatBox(m_hwnd, m_instance, 120, 125, kByEventWidth - 160);
    m_browse = MakeDialogButton(m_hwnd, m_instance, kBrowseId, kByEventWidth - 100, 160, "IDCS_BROWSE", 60, 30);
    m_ok = MakeDialogButton(m_hwnd, m_instance, kOkId, kByEventWidth - 180, kByEventHeight - 60, "IDCS_OK", 60, 30);
    m_cancel = MakeDialogButton(m_hwnd, m_instance, kCancelId, kWidth - 100, kHeight - 60, "IDCS_CANCEL", 60, 30);
    for (ImageButton *button : {m_ok.get(), m_cancel.get(), m_browse.get()})
        AddButton(button);
    m_progress = MakeProgressBar(m_hwnd, m_instance, 40, kByEventHeight - 90, kByEventWidth - 80);
    // Joined once the bar and the percent text exist, as progress events write to both.
    m_core.JoinManager();
    m_totalSize = 0;
    m_started = false;
}

void ByEventBackup::SetEvents(const std::list<event_row_record> &rows)
{
    m_rows = rows;
    m_labels[kByEventCountLabel].SetText(CountText(Text("IDCS_NUM_D"), rows.size()).c_str());
    // Starts from zero so that a second call replaces the total instead of adding to it. The sum
    // is in megabytes, as the shift in NeededBytes shows.
    m_totalSize = 0;
    for (const event_row_record &row : rows)
        m_totalSize += row.dataLength;
    ShowSize();
}

uint64_t ByEventBackup::NeededBytes()
{
    // A task a row, a backup folder a task.
    std::vector<std::vector<uint64_t>> folders;
    // Megabytes become bytes: 3 gives 3 << 20 = 3145728. The value is widened first, because 4096
    // MB is 2^32 bytes and would not fit in 32 bits.
    for (const event_row_record &row : m_rows)
        folders.push_back({uint64_t(row.dataLength) << 20});
    return TargetBytes(*m_manager, FormatCode(FormatText(m_formatBox)), m_totalSize, folders);
}

// Runs on new rows and on each change of format, since the bytes needed depend on both.
void ByEventBackup::ShowSize()
{
    m_labels[kByEventSizeLabel].SetText(MegabyteText(NeededBytes()).c_str());
}

void ByEventBackup::StartBackup()
{
    const std::string format = FormatText(m_formatBox);
    std::string path;
    // A refusal leaves here before anything is locked or created, so the user can change the
    // choices and press OK again.
    if (!ReadyToStart(m_labels[kByEventPathLabel], m_totalSize, m_started, MB_OK, &path, *m_manager, NeededBytes()))
        return;
    // The tasks below all use the format and path read above, so the choices are locked to keep
    // the dialog showing what is really being exported.
    LockChoices(m_ok.get(), m_browse.get(), m_formatBox);
    m_core.NoteTarget(path);
    const uint8_t info[16] = {};
    const std::string target = ManagerPath(path);
    for (const event_row_record &row : m_rows) {
        GUID channel{};
        // A channel gone from the device tree meanwhile is skipped.
        if (!m_nodes->NodeGuid(row.channelId, &channel))
            continue;
        const uint32_t task = m_manager->CreateBackupTask(target.c_str(), 1, &channel, row.start, row.end, row.type,
                                                          FormatCode(format), info);
        // An id of 0 means that no task was created. Such a row gets no entry, so it counts
        // neither in the mean progress nor among the failures.
        if (!task)
            continue;
        // The entry is what lets slot_backupProgress recognise the task, as events with an unknown
        // id are dropped there.
        m_tasks[task] = TaskState{};
        m_manager->StartBackupTask(task);
    }
    m_started = true;
}

void ByEventBackup::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                             CObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Reads only m_window, which is set in the constructor and not changed afterwards. The task
    // map is left to the slot.
    PostUIMessage(m_window, UIMSG_BYEVENT_BACKUP_EVENT, UIEventCopy::Make(event));
}

void ByEventBackup::slot_backupProgress(UIEventCopyPtr copy)
{
    const TaskEvent e = ReadTaskEvent(copy.get(), kByEventBackupSource, kByEventNoCopyLine);
    // Filters out events of tasks that are not this dialog's, and late events of its own tasks
    // after DeleteTasks has emptied the map.
    const auto task = m_tasks.find(e.task);
    if (task == m_tasks.end() || e.kind == TaskEvent::kOther)
        return;
    m_core.Follow(e, task->second);
    UpdateProgress();
    // m_finished makes the ending happen once: a further event after the last task ended does not
    // raise the failure report again.
    if (m_finished || !AllFinished())
        return;
    // Every task ended, finished or failed: OK closes.
    LockButton(m_ok.get(), false);
    m_finished = true;
    // The total is the number of tasks created, not of rows: with five rows, one skipped and one
    // failed, the report gets 1 and 4.
    if (const size_t failed = FailedCount())
        m_core.ReportFailure(failed, m_tasks.size(), [this] { DeleteTasks(); });
}

void ByEventBackup::DeleteTasks()
{
    for (const auto &[id, task] : m_tasks)
        m_manager->DeleteBackupTask(id);
    m_tasks.clear();
}

size_t ByEventBackup::FailedCount() const
{
    size_t failed = 0;
    for (const auto &[id, task] : m_tasks)
        failed += task.failed ? 1 : 0;
    return failed;
}

void ByEventBackup::UpdateProgress()
{
    // Also keeps the division below from dividing by zero.
    if (m_tasks.empty())
        return;
    // A task that ended counts as whole: it has nothing more to do.
    uint32_t sum = 0;
    // With one task ended, one at 50 and one at 25 the sum is 175, and 175 / 3 shows as 58. A
    // failed task adds 100 too, so the bar can reach its end despite failures.
    for (const auto &[id, task] : m_tasks)
        sum += task.ended ? 100 : task.percent;
    const uint32_t overall = sum / uint32_t(m_tasks.size());
    SendMessageA(m_progress, PBM_SETPOS, overall, 0);
    // Once a task failed the text counts the failed ones.
    const size_t failed = FailedCount();
    m_labels[kByEventPercentLabel].SetText(failed ? CountText(Text("IDCS_EXPORT_FAILED_D"), failed).c_str()
                                           : PercentText(overall).c_str());
}

bool ByEventBackup::AllFinished() const
{
    // Tests the ended flag and not the percentage, because a task that failed at 40 will never get
    // to 100.
    for (const auto &[id, task] : m_tasks)
        if (!task.ended)
            return false;
    return true;
}

void ByEventBackup::CancelRunning()
{
    // Nothing is left to stop before the start, after the end or once the tasks are deleted, so a
    // repeated cancel brings no second report.
    if (!m_started || m_finished || m_tasks.empty())
        return;
    // Stopped before the box, so that the files it names are closed.
    m_core.ReportCancel([this] { DeleteTasks(); });
}

void ByEventBackup::OnCommand(HWND, int id, int code)
{
    // Only the format change is handled here. Other commands go to the shared core, which gets
    // m_finished and the two actions to call back.
    if (id == kFormatBoxId && code == CBN_SELCHANGE)
        ShowSize();
    else
        m_core.OnCommand(m_hwnd, id, m_finished, [this] { StartBackup(); }, [this] { CancelRunning(); });
}

std::string ByEventBackup::GetText(int which)
{
    // The argument indexes the table directly, so it must be one of the four enum values.
    return LabelText(m_labels[kByEventTextLabels[which]]);
}

HWND ByEventBackup::GetTextWindow(int which)
{
    return m_labels[kByEventTextLabels[which]].hwnd;
}

ImageButton *ByEventBackup::GetButton(int id) const
{
    switch (id) {
    case kOkId: return m_ok.get();
    case kCancelId: return m_cancel.get();
    case kBrowseId: return m_browse.get();
    default: return nullptr;
    }
}

void RunByEventBackup(const ByEventBackupRequest &request)
{
    // The lambda captures request by reference and builds a list from its rows, the container
    // SetEvents takes.
    OpenDialog<ByEventBackup>(
        [&](ByEventBackup &dialog) {
            dialog.SetEvents(std::list<event_row_record>(request.rows.begin(), request.rows.end()));
        },
        request.owner, request.instance);
}
