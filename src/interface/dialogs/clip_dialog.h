// The clip dialog of the play window: the range marked in the play window,
// for the channels still checked, exported as one backup task of all
// record types. It shows the range and the channels played, estimates the
// size from record searches of its own (the data lengths the answers
// report, each channel once), lets the user move one end of the range to
// the play position again (reselect), choose the format and the folder,
// and follows the task to success or failure. Closing it deletes the
// task, which stops a running export.
//
// The two observers run on the hub's and the manager's threads: they only
// copy the event and post the copy to the dialog's own window. The dialog
// unbinds its slots first when destroyed, so a late copy is freed unread.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/dialogs/backup_form.h"
#include "interface/controls/check_box.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/windows/play_window_dialogs.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_payload.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BackupLinks;
class EventListLinks;
class ImageButton;

// What reselect reads of the play window: its bar state and play position.
struct ClipPlayReading {
    int barState = 0;
    uint32_t position = 0;
};
typedef std::function<ClipPlayReading()> ClipPlayReader;

class ClipDialog : public ModelDialog,
                   public CSyncObserver<MV_INTERACTION_DEF::event_notify_param>,
                   public CObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr int kWidth = 600, kHeight = 560;
    static constexpr int kOkId = backup_form::kOkId, kCancelId = backup_form::kCancelId,
                         kTitleCloseId = backup_form::kTitleCloseId, kBrowseId = backup_form::kBrowseId;
    static constexpr int kReselectId = 2018;
    static constexpr int kChannelBoxes = 16;
    static constexpr uint32_t kAllTypes = 0xFFFFFFFF;

    // Over the main window, on the program's services.
    ClipDialog(HWND owner, HINSTANCE instance, ClipPlayReader reader);
    // On the services a test gives (they outlive the dialog).
    ClipDialog(HWND owner, HINSTANCE instance, ClipPlayReader reader, EventListLinks &hub, BackupLinks &manager);
    // Unbinds its slots, closes the searches still open, leaves the hub,
    // deletes its task and leaves the manager.
    ~ClipDialog() override;

    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // The range ordered; the texts local "YYYY-MM-DD HH:MM:SS".
    void SetRange(uint32_t a, uint32_t b);
    void SetSpans(const std::vector<ClipSpan> &spans) { m_spans = spans; }
    // A checked box per channel (at most sixteen, in the order given) and a
    // search of each.
    void SetChannels(const ChannelIdList &ids);
    // Moves the end (bar states 1 to 3, forward) or else the start to the
    // play position, orders the range again and searches again when it
    // moved.
    void Reselect();
    bool MoveRangeEdge(uint32_t time, bool start);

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

    uint32_t GetStart() const { return m_start; }
    uint32_t GetEnd() const { return m_end; }
    uint32_t GetSize() const { return m_search.Size(); }
    uint32_t GetTaskId() const { return m_taskId; }
    bool IsStarted() const { return m_started; }
    // Ended, finished or failed: OK now closes the dialog.
    bool IsFinished() const { return m_finished; }
    bool IsFailed() const { return m_task.failed; }
    size_t PendingCount() const { return m_search.PendingCount(); }
    HWND GetChannelBox(int k) const { return m_boxes[k].hwnd; }
    HWND GetFormatBox() const { return m_formatBox; }
    HWND GetProgressBar() const { return m_progress; }
    ImageButton *GetButton(int id) const;
    void SetPath(const std::string &path) { m_core.SetPath(path); }

    enum { kStartText, kEndText, kSizeText, kPathText, kPercentText };
    std::string GetText(int which);
    // The window of one of the texts GetText reads.
    HWND GetTextWindow(int which);

private:
    void ShowRange();
    void SearchAll();

    ClipPlayReader m_reader;
    EventListLinks *m_hub;
    BackupLinks *m_manager;
    HWND m_window = nullptr; // its own, where its copies go
    std::vector<ClipSpan> m_spans;
    backup_form::BackupSizeSearch m_search;
    std::unique_ptr<ImageButton> m_reselect;
    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_cancel;
    std::unique_ptr<ImageButton> m_browse;
    std::array<TextLabel, 12> m_labels{};
    backup_form::DialogCore m_core;
    std::array<CheckBox, kChannelBoxes> m_boxes{};
    std::vector<HFONT> m_fonts;
    HWND m_formatBox = nullptr;
    HWND m_progress = nullptr;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    std::map<int, unsigned> m_channelMap; // box -> channel node id
    uint32_t m_taskId = 0;
    size_t m_channelCount = 0; // exported
    backup_form::TaskState m_task;
    bool m_started = false;
    bool m_finished = false; // the task ended
    std::vector<UIBinding> m_bindings;
};

// Runs the dialog for the play window's clip command.
void RunClipDialog(const ClipRequest &request);
