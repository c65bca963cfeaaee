/*
 * Exports one time span of one or more channels as a single backup task and shows its size from
 * searches made beforehand. SetTask stores the span and starts a search per channel; the answers
 * pass through the hub's OnNotify and a posted message to slot_searchResult, which refreshes the
 * size. StartBackup creates the task, whose events take the other OnNotify to slot_backupProgress.
 * m_taskId ties this together: 0 means there is no task, and progress, cancelling and the final
 * deletion all check it. InitControls has to come before SetTask, so that the hub is observed when
 * answers arrive.
 */
#include "interface/dialogs/by_time_backup.h"

#include "common/pdate.h"
#include "common/share_manager.h"
#include "interface/dialogs/backup_form.h"
#include "interface/links/backup_links.h"
#include "interface/controls/dialog_button.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/links/event_list_links.h"
#include "interface/dialogs/export_backups.h"
#include "interface/controls/image_button.h"
#include "interface/shell/local_day.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>

using namespace backup_form;

namespace {

constexpr const char *kByTimeBackupSource = "InterFace\\byTimeBackup";
constexpr ReportId kByTimeNoChannelLine{187}, kByTimeNoChannelSlotLine{238}, kByTimeNoCopyLine{284};

constexpr int kByTimeWidth = ByTimeBackup::kWidth, kByTimeHeight = ByTimeBackup::kHeight;
// Captions and texts in the order of m_labels.
constexpr LabelPlace kByTimeLabels[] = {
    {10000, 40, 60, 80, 30, "IDCS_START_TIME"}, {10000, 120, 60, 200, 30, nullptr},
    {10000, 40, 90, 80, 30, "IDCS_END_TIME"},   {10000, 120, 90, 200, 30, nullptr},
    {10000, 40, 125, 80, 30, "IDCS_SIZE"},      {10000, 120, 125, 100, 30, nullptr},
    {10000, 40, 160, 80, 30, "IDCS_FORMAT_KIVO"}, {10000, 40, 190, 80, 30, "IDCS_BACKUP_PATH"},
    {10001, 120, 190, kByTimeWidth - 230, 30, nullptr},
};
// Indexes into the table above and m_labels alike. The percent text has none, as it is a separate
// label, m_percentText.
constexpr int kByTimeStartLabel = 1, kByTimeEndLabel = 3, kByTimeSizeLabel = 5, kByTimePathLabel = 8;

// Both halves come from the same instant, each converted to local time, with two spaces between
// them.
std::string ByTimeLocalText(uint32_t utc)
{
    return LocalDate(utc).ToString() + "  " + LocalTimeText(utc);
}

} // namespace

ByTimeBackup::ByTimeBackup(HWND owner, HINSTANCE instance)
    : ByTimeBackup(owner, instance, ProgramEventListLinks(), ProgramBackupLinks())
{
}

ByTimeBackup::ByTimeBackup(HWND owner, HINSTANCE instance, EventListLinks &hub, BackupLinks &manager)
    : ModelDialogUpper(owner, instance, kWidth, kHeight), m_hub(&hub), m_manager(&manager), m_window(m_hwnd),
      m_search(hub), m_core(manager, *this, m_labels[kByTimePathLabel])
{
    // Search answers and task events come from different sources and carry different content, so
    // each has its own message and slot.
    m_bindings.push_back(BindUISlot(UIMSG_BYTIME_SEARCH_EVENT, this, &ByTimeBackup::slot_searchResult));
    m_bindings.push_back(BindUISlot(UIMSG_BYTIME_BACKUP_EVENT, this, &ByTimeBackup::slot_backupProgress));
}

ByTimeBackup::~ByTimeBackup()
{
    // A copy posted from now on finds no slot and is freed unread.
    m_bindings.clear();
    // Ends the searches SetTask started before the dialog stops observing the hub.
    m_search.CloseAll();
    // Waits out an answer in flight.
    DetachAll();
    m_core.LeaveManager();
    // DeleteTask sets the id to 0, so a task already deleted after a failure or a cancel is not
    // deleted again.
    if (m_taskId)
        m_manager->DeleteBackupTask(m_taskId);
    m_taskId = 0;
    // Takes back the raw pointers given to AddButton before the buttons themselves are freed
    // below.
    ClearButtons();
    for (TextLabel &label : m_labels)
        label.Destroy();
    m_percentText.Destroy();
    DestroyWindows({m_formatBox, m_progress});
    m_ok.reset();
    m_cancel.reset();
    m_browse.reset();
}

void ByTimeBackup::InitControls()
{
    InitFrame();
    MakeLabels(m_labels, kByTimeLabels, m_hwnd, m_instance);
    m_labels[kByTimePathLabel].SetText(DefaultFolder().c_str());
    m_formatBox = MakeFormatBox(m_hwnd, m_instance, 120, 160, kByTimeWidth - 160);
    m_browse = MakeDialogButton(m_hwnd, m_instance, kBrowseId, kByTimeWidth - 100, 190, "IDCS_BROWSE", 60, 30);
    m_ok = MakeDialogButton(m_hwnd, m_instance, kOkId, kByTimeWidth - 180, kByTimeHeight - 60, "IDCS_OK", 60, 30);
    m_cancel = MakeDialogButton(m_hwnd, m_instance, kCancelId, kWidth - 100, kHeight - 60, "IDCS_CANCEL", 60, 30);
    for (ImageButton *button : {m_ok.get(), m_cancel.get(), m_browse.get()})
        AddButton(button);
    m_progress = MakeProgressBar(m_hwnd, m_instance, 40, kByTimeHeight - 90, kByTimeWidth - 80);
    m_percentText.Init();
    m_percentText.Create(30, m_hwnd, m_instance, kByTimeWidth / 2 - 90, kByTimeHeight - 60, 90, 10000, "0%", 22, 0);
    // Search answers reach the dialog only from here on, which is why no search may be started
    // earlier.
    if (m_hub)
        m_hub->AddObserver(this);
    m_core.JoinManager();
    m_taskId = 0;
    m_started = false;
}

// Changes the two texts only. The span that is searched and exported is the one given to SetTask.
void ByTimeBackup::ShowRange(uint32_t start, uint32_t end)
{
    m_labels[kByTimeStartLabel].SetText(ByTimeLocalText(start).c_str());
    m_labels[kByTimeEndLabel].SetText(ByTimeLocalText(end).c_str());
}

void ByTimeBackup::SetTask(const std::vector<GUID> &channels, uint32_t typeMask, uint32_t start, uint32_t end)
{
    // Without channels the call changes nothing: a task set earlier keeps its channels, span and
    // type mask.
    if (channels.empty())
        return;
    // An empty span has nothing to search for, so no answer will come and update the size. The
    // values are still stored below.
    if (start != end)
        for (const GUID &channel : channels)
            m_search.Search(channel, start, end, typeMask);
    m_channels = channels;
    m_typeMask = typeMask;
    m_start = start;
    m_end = end;
}

// The two OnNotify overloads differ only in the type of the unused sender: this one takes the
// hub's search answers, the other the manager's task events.
void ByTimeBackup::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                            CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // An event that yields no copy is dropped here. Otherwise ownership of the copy moves into the
    // posted message.
    if (UIEventCopyPtr copy = SearchAnswerCopy(event, *m_hub, kByTimeBackupSource, kByTimeNoChannelLine))
        PostUIMessage(m_window, UIMSG_BYTIME_SEARCH_EVENT, std::move(copy));
}

void ByTimeBackup::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                            CObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    PostUIMessage(m_window, UIMSG_BYTIME_BACKUP_EVENT, UIEventCopy::Make(event));
}

void ByTimeBackup::slot_searchResult(UIEventCopyPtr copy)
{
    // The size is redrawn only when m_search accepts the answer.
    if (m_search.TakeAnswer(copy, kByTimeBackupSource, kByTimeNoChannelSlotLine))
        ShowSize();
}

void ByTimeBackup::ShowSize()
{
    m_search.ShowSize(*m_manager, m_formatBox, m_labels[kByTimeSizeLabel]);
}

void ByTimeBackup::StartBackup()
{
    const std::string format = FormatText(m_formatBox);
    std::string path;
    // The size checked is what the searches have found so far, and the bytes needed are worked out
    // for the format now chosen. On refusal nothing has been locked or created.
    if (!ReadyToStart(m_labels[kByTimePathLabel], m_search.Size(), m_started, MB_OKCANCEL, &path, *m_manager,
                      m_search.TargetBytesIn(*m_manager, m_formatBox)))
        return;
    LockChoices(m_ok.get(), m_browse.get(), m_formatBox);
    m_core.NoteTarget(path);
    const uint8_t info[16] = {};
    // One task covers all channels: three channels are passed as a count of 3 with a pointer to
    // the first, and a single id comes back.
    m_taskId = m_manager->CreateBackupTask(ManagerPath(path).c_str(), int(m_channels.size()), m_channels.data(),
                                           m_start, m_end, m_typeMask, FormatCode(format), info);
    // An id of 0 means that no task was created, so there is nothing to start and m_started stays
    // false.
    if (m_taskId) {
        m_manager->StartBackupTask(m_taskId);
        m_started = true;
    }
}

void ByTimeBackup::slot_backupProgress(UIEventCopyPtr copy)
{
    const TaskEvent e = ReadTaskEvent(copy.get(), kByTimeBackupSource, kByTimeNoCopyLine);
    // The test for 0 is needed besides the comparison: after DeleteTask the id is 0, and an event
    // that carries task 0 would otherwise match.
    if (!m_taskId || e.task != m_taskId)
        return;
    // Brings m_task and the controls up to date. False means that the export goes on; only a true
    // result leads to the ending below.
    if (!m_core.ShowTaskEvent(e, m_task,
                              {m_progress, &m_percentText, m_ok.get(), "IDCS_DOWNLOAD_SUCCESS", "IDCS_DOWNLOAD_FAIL"}))
        return;
    m_finished = true;
    // The task can fail while its event counts no failed job, so at least one is reported: 0
    // becomes 1, while 3 stays 3. The total is the number of channels, as there is only one task.
    if (m_task.failed)
        m_core.ReportFailure(std::max<size_t>(e.failedJobs, 1), m_channels.size(), [this] { DeleteTask(); });
}

void ByTimeBackup::DeleteTask()
{
    m_manager->DeleteBackupTask(m_taskId);
    // Marks the task as gone, so that later events are ignored and neither cancelling nor the
    // destructor touches the id again.
    m_taskId = 0;
}

void ByTimeBackup::CancelRunning()
{
    // Applies only to a task that was started, has not ended and still exists, so cancelling twice
    // reports once.
    if (!m_started || m_finished || !m_taskId)
        return;
    // Stopped before the box, so that the files it names are closed.
    m_core.ReportCancel([this] { DeleteTask(); });
}

void ByTimeBackup::OnCommand(HWND, int id, int code)
{
    // Another format can need a different number of bytes for the same search result, so the size
    // is worked out again without a new search.
    if (id == kFormatBoxId && code == CBN_SELCHANGE)
        ShowSize();
    else
        m_core.OnCommand(m_hwnd, id, m_finished, [this] { StartBackup(); }, [this] { CancelRunning(); });
}

TextLabel &ByTimeBackup::TextOf(int which)
{
    switch (which) {
    case kStartText: return m_labels[kByTimeStartLabel];
    case kEndText: return m_labels[kByTimeEndLabel];
    case kSizeText: return m_labels[kByTimeSizeLabel];
    case kPathText: return m_labels[kByTimePathLabel];
    // The percent text also answers for values outside the enum, so the returned reference is
    // always valid.
    default: return m_percentText;
    }
}

std::string ByTimeBackup::GetText(int which)
{
    return LabelText(TextOf(which));
}

// The dialog keeps ownership of the button. An id other than these three gives null, which callers
// have to expect.
ImageButton *ByTimeBackup::GetButton(int id) const
{
    switch (id) {
    case kOkId: return m_ok.get();
    case kCancelId: return m_cancel.get();
    case kBrowseId: return m_browse.get();
    default: return nullptr;
    }
}

void RunByTimeBackup(const ByTimeBackupRequest &request)
{
    OpenDialog<ByTimeBackup>(
        [&](ByTimeBackup &dialog) {
            // The times shown are the request's marks, while the search and the export use its
            // start and end, so the two spans can differ.
            dialog.ShowRange(request.markStart, request.markEnd);
            dialog.SetTask(request.channels, request.typeMask, request.start, request.end);
            dialog.SetSegments(request.segments);
        },
        request.owner, request.instance);
}
