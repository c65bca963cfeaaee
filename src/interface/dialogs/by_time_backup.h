// The by-time backup dialog, opened over the export dialog: one time range
// of a set of channels exported as one task of the backup manager. It
// shows the range, estimates the size from record searches of its own
// (the data lengths the answers report, each channel once), lets the user
// choose the format and the folder, creates and starts the task and
// follows it to success or failure. Closing it deletes the task, which
// stops a running export.
//
// The two observers run on the hub's and the manager's threads: they only
// copy the event and post the copy to the dialog's own window. The dialog
// unbinds its slots first when destroyed, so a late copy is freed unread.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/dialogs/backup_form.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/windows/time_segment.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_payload.h"
#include "kivo_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BackupLinks;
class EventListLinks;
class ImageButton;

class ByTimeBackup : public ModelDialogUpper,
                     public CSyncObserver<MV_INTERACTION_DEF::event_notify_param>,
                     public CObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr int kWidth = 500, kHeight = 320;
    static constexpr int kOkId = backup_form::kOkId, kCancelId = backup_form::kCancelId,
                         kTitleCloseId = backup_form::kTitleCloseId, kBrowseId = backup_form::kBrowseId;

    // Over owner (the export dialog's window), on the program's services.
    ByTimeBackup(HWND owner, HINSTANCE instance);
    // On the services a test gives (they outlive the dialog).
    ByTimeBackup(HWND owner, HINSTANCE instance, EventListLinks &hub, BackupLinks &manager);
    // Unbinds its slots, closes the searches still open, leaves the hub,
    // deletes its task and leaves the manager.
    ~ByTimeBackup() override;

    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // The start and end texts: local "YYYY-MM-DD  HH:MM:SS".
    void ShowRange(uint32_t start, uint32_t end);
    // Keeps the task's arguments and searches each channel's records for
    // the size; nothing for no channel or an empty range.
    void SetTask(const std::vector<GUID> &channels, uint32_t typeMask, uint32_t start, uint32_t end);
    void SetSegments(const time_segment_list &segments) { m_segments = segments; }

    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void slot_searchResult(UIEventCopyPtr copy);
    void slot_backupProgress(UIEventCopyPtr copy);

    void StartBackup();
    // Cancel or the title's close while the export runs: the task stops at
    // once and a box names what the target keeps of it.
    void CancelRunning();
    // Stops the task (when it runs) and forgets it.
    void DeleteTask();
    // What the export takes on its target in the chosen format, as the
    // size text once a search answered with records.
    void ShowSize();

    uint32_t GetSize() const { return m_search.Size(); }
    uint32_t GetTaskId() const { return m_taskId; }
    bool IsStarted() const { return m_started; }
    // Ended, finished or failed: OK now closes the dialog.
    bool IsFinished() const { return m_finished; }
    bool IsFailed() const { return m_task.failed; }
    size_t PendingCount() const { return m_search.PendingCount(); }
    std::string GetText(int which);
    // The window of one of the texts GetText reads.
    HWND GetTextWindow(int which) { return TextOf(which).hwnd; }
    HWND GetFormatBox() const { return m_formatBox; }
    HWND GetProgressBar() const { return m_progress; }
    ImageButton *GetButton(int id) const;
    void SetPath(const std::string &path) { m_core.SetPath(path); }

    // The labels GetText reads.
    enum { kStartText, kEndText, kSizeText, kPathText, kPercentText };

private:
    TextLabel &TextOf(int which);

    EventListLinks *m_hub;
    BackupLinks *m_manager;
    HWND m_window = nullptr; // its own, where its copies go
    time_segment_list m_segments;
    backup_form::BackupSizeSearch m_search;
    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_cancel;
    std::unique_ptr<ImageButton> m_browse;
    std::array<TextLabel, 9> m_labels{};
    TextLabel m_percentText{};
    backup_form::DialogCore m_core;
    HWND m_formatBox = nullptr;
    HWND m_progress = nullptr;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    uint32_t m_typeMask = 0;
    std::vector<GUID> m_channels;
    uint32_t m_taskId = 0;
    backup_form::TaskState m_task;
    bool m_started = false;
    bool m_finished = false; // the task ended
    std::vector<UIBinding> m_bindings;
};

// Runs the dialog for the export dialog's by-time export.
void RunByTimeBackup(const struct ByTimeBackupRequest &request);
