// The pieces the backup dialogs share: the format box, the progress bar,
// the folder check, the format code and the percent text.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "common/share_manager.h"
#include "interface/dialogs/dialog_frame.h"
#include "interface/shell/ui_payload.h"
#include "kivo_types.h"
#include "platform/win/win32.h"
#include "streamctrl/backup/backup_shortfall.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class BackupLinks;
class EventListLinks;
class ImageButton;
struct TextLabel;

namespace backup_form {

constexpr int kFormatBoxId = 2040;
// The commands every backup dialog has; the title strip's close button
// is the frame's.
constexpr int kOkId = 2002, kCancelId = 2003, kTitleCloseId = dialog_frame::kCloseId, kBrowseId = 2007;
// A drop-down list (CBS_DROPDOWNLIST): the format is one of its entries,
// never a typed text that would pass for the backup folder format.
constexpr DWORD kFormatBoxStyle = 0x50200203;
constexpr DWORD kProgressStyle = 0x50000008;
constexpr COLORREF kProgressBackground = 0x5A5A5A;
constexpr uint32_t kAviFormat = 2, kPrivateFormat = 4;

// Where a label of a dialog stands, with the key of its caption's text
// (none for a text the dialog fills in).
struct LabelPlace {
    int id, x, y, width, height;
    const char *key;
};
// Makes labels[i] at places[i], in a 22-pixel font.
void MakeLabels(std::span<TextLabel> labels, std::span<const LabelPlace> places, HWND parent, HINSTANCE instance);
std::string LabelText(TextLabel &label);
// Destroys the windows that are still there.
void DestroyWindows(std::initializer_list<HWND> windows);

// "AVI", then the text of IDCS_PRIVATE; "AVI" selected.
HWND MakeFormatBox(HWND parent, HINSTANCE instance, int x, int y, int width);
// The range 0..100 on the dark background.
HWND MakeProgressBar(HWND parent, HINSTANCE instance, int x, int y, int width);
// The selected entry's text (at most 11 characters), empty without one.
std::string FormatText(HWND box);
// Exactly "AVI" gives AVI files, anything else the backup folder format.
uint32_t FormatCode(const std::string &text);
// An existing folder the user may write in.
bool IsUsableFolder(const std::string &path);
// An existing folder (writable or not).
bool IsFolder(const std::string &path);
// The first folder offered: the user's Videos folder.
std::string DefaultFolder();
// The text of successKey at 100, else "<percent>%".
std::string PercentText(uint32_t percent, const char *successKey = "IDCS_DOWNLOAD_SUCCESS");
// f3 x 100 / f4 in 32-bit unsigned arithmetic; false for f4 = 0.
bool ProgressPercent(uintptr_t done, uintptr_t total, uint32_t *percent);
// The count in place of the first "%d"; the rest of the text as it
// stands (never a printf format), at most 255 bytes.
std::string CountText(const std::string &pattern, size_t count);
// A message box without owner, caption "".
void Message(const char *key, unsigned type);
// The same about a path, which it names.
void PathMessage(const char *key, const std::string &path, unsigned type);
// The path as the manager wants it: names that are not UTF-8 are read as
// GBK and turned into UTF-8.
std::string ManagerPath(const std::string &path);

// The copy a dialog's hub observer posts (on the hub's thread): record
// lists and empty answers only; a list that names no channel is reported
// at line (and dropped later by the search). Null for other events.
UIEventCopyPtr SearchAnswerCopy(const MV_INTERACTION_DEF::event_notify_param &event, EventListLinks &hub,
                                const char *source, ReportId line);

// What an export takes on its target, the size a dialog shows: AVI files
// take the frames' megabytes (frameMb, at least 1 once records came); a
// backup folder adds its database and its sections' tables to its frames
// (`folders`: per folder the task makes, the frame bytes of each stream).
uint64_t TargetBytes(BackupLinks &links, uint32_t format, uint32_t frameMb,
                     const std::vector<std::vector<uint64_t>> &folders);
// Whole MiB, rounded up, and "M": the size text of the dialogs.
std::string MegabyteText(uint64_t bytes);
// Bytes for a sentence: "512 KB", "17.8 MB", "2.1 GB".
std::string ByteText(uint64_t bytes);

// The checks before an export starts: the path label names an existing
// folder (into *path) that can be written, and there is data (size > 0).
// A failed check shows its box (of boxType); an export already started
// fails silently. Then a target with less room than the export needs
// (`needed` bytes) asks whether to export all the same.
bool ReadyToStart(TextLabel &pathLabel, uint32_t size, bool started, unsigned boxType, std::string *path,
                  BackupLinks &links, uint64_t needed);
// What a started export no longer takes: OK, browse and the format.
void LockChoices(ImageButton *ok, ImageButton *browse, HWND formatBox);
// Locks or frees a picture button: its window takes no input and it draws
// dimmed, as a disabled picture button does.
void LockButton(ImageButton *button, bool locked);

// An event of the backup manager as the dialogs read it.
struct TaskEvent {
    enum Kind { kOther, kProgress, kFinished, kError };
    Kind kind = kOther;
    uint32_t task = 0;
    uint32_t percent = 0;    // kProgress
    uint32_t failedJobs = 0; // kFinished: the manager counts them in f3
    uint32_t errorCode = 0;  // kError: the write's out-code, 2 for a full disk
};
// A progress without a total reads as kOther; a missing copy too, and is
// reported at line.
TaskEvent ReadTaskEvent(const UIEventCopy *copy, const char *source, ReportId line);

// One task of a dialog followed to its end. An error of the manager marks
// it failed; its end (NOTIFY_BACKUP_TASK_FINISHED, with or without failed
// jobs) ends it, failed or not: a failed task has ended too.
struct TaskState {
    uint32_t percent = 0;
    bool failed = false;
    bool ended = false;
};
// Applies an event of the task; true when the task ended with it.
bool FollowTask(const TaskEvent &event, TaskState &state);

// How a dialog that follows one task shows it.
struct TaskView {
    HWND bar;
    TextLabel *percent;
    ImageButton *ok;
    const char *successKey; // shown at 100
    const char *failKey;
};

// One line of the failure box per record an export did not write in full:
// its channel, its time, what of it is missing and, where its write
// failed, why (targetFull: for a full target).
std::string ShortfallText(const backup_shortfall &shortfall, bool targetFull);
// Of the entries an export left in the folder, those shorter than asked:
// a backup folder when any record fell short, and each AVI file holding
// the written part of a record cut short.
std::vector<std::string> ShorterEntries(const std::string &folder, const std::vector<std::string> &kept,
                                        const std::vector<backup_shortfall> &shortfalls);

// The record searches a backup dialog runs for its size estimate: the
// streams still open and the data length (MB) each channel's answer
// reported, each channel counted once, its latest answer holding. UI
// thread only.
class BackupSizeSearch {
public:
    static constexpr uint32_t kKind = 259;
    static constexpr uint8_t kOption = 1;

    explicit BackupSizeSearch(EventListLinks &hub) : m_hub(&hub) {}
    // Closes the searches still open.
    ~BackupSizeSearch();
    BackupSizeSearch(const BackupSizeSearch &) = delete;
    BackupSizeSearch &operator=(const BackupSizeSearch &) = delete;

    void Search(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask);
    // An answer of one of its searches ends that search; a record list
    // counts. True when the estimate changed. A list without a channel is
    // reported at line and dropped.
    bool Answer(const UIEventCopy &copy, const char *source, ReportId line);
    // An answer (a missing copy is ignored); a changed estimate is shown
    // on label as "<size>M".
    bool TakeAnswer(const UIEventCopyPtr &copy, const char *source, ReportId line);
    // The frame bytes each channel's answer reported.
    std::vector<uint64_t> StreamBytes() const;
    // What one task's export of the channels takes on its target in the
    // format the box shows (TargetBytes); shown on the label as the size
    // once an answer came with records.
    uint64_t TargetBytesIn(BackupLinks &links, HWND formatBox) const;
    void ShowSize(BackupLinks &links, HWND formatBox, TextLabel &label) const;
    void CloseAll();
    // The sum, at least 1 once a list of records came; 0 before.
    uint32_t Size() const;
    size_t PendingCount() const { return m_pending.size(); }

private:
    EventListLinks *m_hub;
    std::set<uint32_t> m_pending;
    std::vector<std::pair<GUID, uint32_t>> m_lengths;
};

// What every backup dialog does alike: it observes the manager while
// open, shows the chosen folder, and answers OK, cancel, the title's close
// and browse. The manager, the observer (the dialog) and the path label
// outlive the core; the dialog leaves the manager in its destructor.
class DialogCore {
public:
    typedef CObserver<MV_INTERACTION_DEF::event_notify_param> ManagerObserver;

    DialogCore(BackupLinks &manager, ManagerObserver &observer, TextLabel &pathLabel)
        : m_manager(&manager), m_observer(&observer), m_pathLabel(&pathLabel)
    {
    }
    DialogCore(const DialogCore &) = delete;
    DialogCore &operator=(const DialogCore &) = delete;

    void JoinManager();
    // FollowTask, and at the task's end the records it did not write in
    // full, asked of the manager: any fails the task and is named by the
    // failure box.
    bool Follow(const TaskEvent &event, TaskState &state);
    // Follows the task and shows it: the percent on the bar and as "<n>%"
    // (the success text at 100); an error shows the fail text; at the end
    // OK is enabled again (it now closes the dialog) and the text is the
    // success text or, after any failure, the fail text. True when the task
    // ended.
    bool ShowTaskEvent(const TaskEvent &event, TaskState &state, const TaskView &view);
    // The entries the target folder has when the export starts: what it
    // gains afterwards is the export's.
    void NoteTarget(const std::string &path);
    // The box that ends a failed or cancelled export: what went wrong, the
    // records not written in full, whether the target is full and how much
    // of the export it holds, what of the export the target keeps (written
    // up to where it stopped) and what it no longer has. failed of total:
    // the tasks or channels that failed. cleanUp deletes the dialog's
    // tasks first (the backup writer takes away the folders that hold no
    // frame): the box names what is there after it.
    void ReportFailure(size_t failed, size_t total, const std::function<void()> &cleanUp);
    void ReportCancel(const std::function<void()> &cleanUp);
    // The names the target gained since NoteTarget, sorted.
    std::vector<std::string> KeptEntries() const;
    // Stops observing, once; waits out a notification in flight.
    void LeaveManager();
    void SetPath(const std::string &path);
    // OK runs start until the export ended, then closes; cancel and the
    // title's close run cancel (when given) and close (leaving the manager
    // first); browse shows the folder chosen, empty when the chooser was
    // cancelled. False for any other command.
    bool OnCommand(HWND dialog, int id, bool ended, const std::function<void()> &start,
                   const std::function<void()> &cancel = nullptr);

private:
    void Close(HWND dialog);

    BackupLinks *m_manager;
    ManagerObserver *m_observer;
    // The box: what happened, the target full or not, and what is kept
    // shorter than asked (all of it, or what the records cut short hold).
    void ReportEnd(const std::string &what, bool full, bool allShorter, const std::function<void()> &cleanUp);
    // A write found the target full, or less than a section's room is left.
    bool TargetFull();

    TextLabel *m_pathLabel;
    bool m_observing = false;
    std::string m_target;
    std::set<std::string> m_before;
    std::vector<backup_shortfall> m_shortfalls;
    bool m_diskFull = false;    // a task's write failed for a full disk
    bool m_writeFailed = false; // a task's write failed
};

} // namespace backup_form
