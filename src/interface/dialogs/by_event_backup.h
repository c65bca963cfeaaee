// The by-event backup dialog, opened over the export dialog: the chosen
// rows of the export list exported as one backup task each. It shows the
// number of events and their total size, lets the user choose the format
// and the folder, creates and starts the tasks and shows their mean
// progress; it ends on the fail text when any task failed. Closing it
// deletes its tasks, which stops the exports still running.
//
// The manager's observer runs on the manager's thread: it only copies the
// event and posts the copy to the dialog's own window. The dialog unbinds
// its slot first when destroyed, so a late copy is freed unread.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/dialogs/backup_form.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_payload.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BackupLinks;
class ImageButton;
class PlaybackLinks;

class ByEventBackup : public ModelDialogUpper, public CObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr int kWidth = 500, kHeight = 320;
    static constexpr int kOkId = backup_form::kOkId, kCancelId = backup_form::kCancelId,
                         kTitleCloseId = backup_form::kTitleCloseId, kBrowseId = backup_form::kBrowseId;

    // Over owner (the export dialog's window), on the program's services.
    ByEventBackup(HWND owner, HINSTANCE instance);
    // On the services a test gives (they outlive the dialog).
    ByEventBackup(HWND owner, HINSTANCE instance, PlaybackLinks &nodes, BackupLinks &manager);
    // Unbinds its slot, leaves the manager, deletes its tasks.
    ~ByEventBackup() override;

    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // The rows, their count ("%d" of IDCS_NUM_D replaced, the rest as it
    // stands) and their total size in MB.
    void SetEvents(const std::list<event_row_record> &rows);

    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void slot_backupProgress(UIEventCopyPtr copy);

    void StartBackup();
    // Every task at 100 (or none).
    // Every task ended, finished or failed (true without tasks).
    bool AllFinished() const;
    size_t FailedCount() const;
    // Cancel or the title's close while the export runs: the tasks stop at
    // once and a box names what the target keeps of them.
    void CancelRunning();
    // Stops the tasks (those that run) and forgets them.
    void DeleteTasks();
    // What the export takes on its target in the chosen format (a folder a
    // row for the backup folder format), and that as the size text.
    uint64_t NeededBytes();
    void ShowSize();

    uint32_t GetTotalSize() const { return m_totalSize; }
    const std::map<uint32_t, backup_form::TaskState> &GetTasks() const { return m_tasks; }
    bool IsStarted() const { return m_started; }
    // Every task ended, finished or failed: OK now closes the dialog.
    bool IsFinished() const { return m_finished; }
    HWND GetFormatBox() const { return m_formatBox; }
    HWND GetProgressBar() const { return m_progress; }
    ImageButton *GetButton(int id) const;
    void SetPath(const std::string &path) { m_core.SetPath(path); }

    enum { kCountText, kSizeText, kPathText, kPercentText };
    std::string GetText(int which);
    // The window of one of the texts GetText reads.
    HWND GetTextWindow(int which);

private:
    void UpdateProgress();

    PlaybackLinks *m_nodes;
    BackupLinks *m_manager;
    HWND m_window = nullptr; // its own, where its copies go
    uint32_t m_totalSize = 0;
    std::list<event_row_record> m_rows;
    std::map<uint32_t, backup_form::TaskState> m_tasks; // by task id
    bool m_started = false;
    bool m_finished = false; // every task ended
    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_cancel;
    std::unique_ptr<ImageButton> m_browse;
    // Count caption and text, size caption and text, format caption, path
    // caption and text, percent text.
    std::array<TextLabel, 8> m_labels{};
    backup_form::DialogCore m_core;
    HWND m_formatBox = nullptr;
    HWND m_progress = nullptr;
    std::vector<UIBinding> m_bindings;
};

// Runs the dialog for the export dialog's by-event export.
void RunByEventBackup(const struct ByEventBackupRequest &request);
