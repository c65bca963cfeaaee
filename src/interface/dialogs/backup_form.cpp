/*
 * Builds the controls the export dialogs share, estimates what an export takes on its target,
 * follows the manager's task events and words the box that ends a failed or cancelled export.
 * BackupSizeSearch sums the record lengths its searches report, and ReadyToStart weighs the
 * resulting size against the free space. ReadTaskEvent reduces a manager event to a TaskEvent,
 * which DialogCore::ShowTaskEvent takes through Follow and FollowTask before it updates the
 * controls. Write failures and shortfalls met on that path stay in the core and shape the final
 * report. NoteTarget has to run before the export writes, because the report finds the export's
 * entries by comparing the folder with that earlier listing.
 */
#include "interface/dialogs/backup_form.h"

#include "common/helper.h"
#include "common/share_manager.h"
#include "interface/links/backup_links.h"
#include "interface/links/event_list_links.h"
#include "interface/controls/channel_name.h"
#include "interface/dialogs/folder_dialog.h"
#include "interface/controls/image_button.h"
#include "interface/controls/text_label.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_text.h"
#include "interface/shell/local_day.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "streamctrl/backup/backup_stream.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include <unistd.h>

#include <sys/stat.h>

namespace backup_form {

void Message(const char *key, unsigned type)
{
    Helper::CenterMessageBox(0, Text(key).c_str(), "", type);
}

void PathMessage(const char *key, const std::string &path, unsigned type)
{
    Helper::CenterMessageBox(0, PathText(key, path).c_str(), "", type);
}

void MakeLabels(std::span<TextLabel> labels, std::span<const LabelPlace> places, HWND parent, HINSTANCE instance)
{
    // The shorter span sets the count, so a surplus label stays without a window and a surplus
    // place is ignored.
    for (size_t i = 0; i < labels.size() && i < places.size(); ++i) {
        const LabelPlace &p = places[i];
        labels[i].Init();
        labels[i].Create(p.height, parent, instance, p.x, p.y, p.width, p.id, p.key ? Text(p.key).c_str() : "", 22,
                         0);
    }
}

std::string LabelText(TextLabel &label)
{
    char text[TextLabel::kTextSize] = {};
    label.GetText(text);
    return text;
}

void DestroyWindows(std::initializer_list<HWND> windows)
{
    // A child window is destroyed with its parent, so a handle given here may already be stale;
    // such handles and null ones are passed over.
    for (HWND window : windows)
        if (window && IsWindow(window))
            DestroyWindow(window);
}

HWND MakeFormatBox(HWND parent, HINSTANCE instance, int x, int y, int width)
{
    // For a drop-down list the height covers the opened list as well, not just the closed box.
    HWND box = CreateWindowExA(0, "combobox", "", kFormatBoxStyle, x, y, width, 60, parent,
                               reinterpret_cast<HMENU>(intptr_t(kFormatBoxId)), instance, nullptr);
    // "AVI" has to be added first: the CB_SETCURSEL below selects by index 0.
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("AVI"));
    const std::string privateFormat = Text("IDCS_PRIVATE");
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(privateFormat.c_str()));
    SendMessageA(box, CB_SETCURSEL, 0, 0);
    return box;
}

HWND MakeProgressBar(HWND parent, HINSTANCE instance, int x, int y, int width)
{
    HWND bar = CreateWindowExA(0, "msctls_progress32", "", kProgressStyle, x, y, width, 10, parent, nullptr,
                               instance, nullptr);
    // With the range 0 to 100 a percent can be sent as the bar's position without scaling.
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageA(bar, PBM_SETBKCOLOR, 0, LPARAM(kProgressBackground));
    return bar;
}

std::string FormatText(HWND box)
{
    // CB_ERR means no entry is selected. The empty text returned then counts as the private format
    // in FormatCode.
    if (!box || SendMessageA(box, CB_GETCURSEL, 0, 0) == CB_ERR)
        return std::string();
    // Holds 11 characters and the terminator; WM_GETTEXT cuts a longer entry to fit. "AVI" fits
    // whole, so the cut cannot change what FormatCode decides.
    char text[12] = {};
    SendMessageA(box, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

uint32_t FormatCode(const std::string &text)
{
    return text == "AVI" ? kAviFormat : kPrivateFormat;
}

bool IsFolder(const std::string &path)
{
    // stat follows symbolic links, so a link to a folder passes. A path that cannot be examined
    // counts as no folder.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creating an entry in a folder takes both write and search permission, so both are asked for.
bool IsUsableFolder(const std::string &path)
{
    // access() also answers a read-only mount for root.
    return IsFolder(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string DefaultFolder()
{
    return plat::UserVideosFolder();
}

std::string PercentText(uint32_t percent, const char *successKey)
{
    return percent == 100 ? Text(successKey) : std::to_string(percent) + "%";
}

bool ProgressPercent(uintptr_t done, uintptr_t total, uint32_t *percent)
{
    // The test looks at the same 32 bits that divide below, so the division cannot meet a zero. On
    // false *percent keeps its old value. For example, 30 done of 120 gives 25.
    if (uint32_t(total) == 0)
        return false;
    *percent = uint32_t(done) * 100u / uint32_t(total);
    return true;
}

std::string CountText(const std::string &pattern, size_t count)
{
    std::string text = pattern;
    // Only the first "%d" is replaced, so a pattern with two counts is filled by two calls: "%d of
    // %d" with 2 and then 5 becomes "2 of 5". A pattern without "%d" passes through unchanged.
    const size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    return text.substr(0, 255);
}

std::string ManagerPath(const std::string &path)
{
    return RecorderText(path);
}

UIEventCopyPtr SearchAnswerCopy(const MV_INTERACTION_DEF::event_notify_param &event, EventListLinks &hub,
                                const char *source, ReportId line)
{
    if (event.dwCode != NOTIFY_RECORD_LIST && event.dwCode != NOTIFY_RECORD_LIST_EMPTY)
        return nullptr;
    // A list event without its list is only reported here; the copy is still made and returned.
    if (event.dwCode == NOTIFY_RECORD_LIST && !event.dwParam)
        CShareManager::ReportAssert(source, "ASSERT", line);
    UIEventCopyPtr copy = UIEventCopy::Make(event);
    copy->EndOpenRecordsAt(hub.Now());
    return copy;
}

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// The out-code of a write that found the disk full (AVI files).
constexpr uint32_t kDiskFullCode = 2;
// A target with less room than this after a failed export is full: the
// writers write whole blocks and lay out whole section tables.
constexpr uint64_t kFullTargetBytes = 8 * kMiB;

} // namespace

uint64_t TargetBytes(BackupLinks &links, uint32_t format, uint32_t frameMb,
                     const std::vector<std::vector<uint64_t>> &folders)
{
    // AVI output ignores the folders and the private format ignores frameMb, so a caller has to
    // keep both arguments in step with the same records.
    if (format == kAviFormat)
        return uint64_t(frameMb) * kMiB;
    // Each folder is priced by its own call, because each one brings its own database and tables
    // on top of its frames.
    uint64_t total = 0;
    for (const std::vector<uint64_t> &streams : folders)
        total += links.FolderBytes(streams);
    return total;
}

std::string MegabyteText(uint64_t bytes)
{
    // Adding one byte less than a MiB before dividing rounds up: 1 byte gives "1M", 1,048,576
    // bytes still "1M" and 1,048,577 bytes "2M".
    return std::to_string((bytes + kMiB - 1) / kMiB) + "M";
}

std::string ByteText(uint64_t bytes)
{
    char text[32];
    // Kilobytes are rounded up, so a single byte reads "1 KB" and only 0 bytes read "0 KB". The
    // larger units are rounded to one decimal: 1,572,864 bytes give "1.5 MB".
    if (bytes < kMiB)
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
    else if (bytes < (kMiB << 10))
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(kMiB));
    else
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(kMiB << 10));
    return text;
}

bool ReadyToStart(TextLabel &pathLabel, uint32_t size, bool started, unsigned boxType, std::string *path,
                  BackupLinks &links, uint64_t needed)
{
    *path = LabelText(pathLabel);
    // *path is already filled at this point, so the caller gets the label's text even when a check
    // fails.
    if (!IsUsableFolder(*path)) {
        // A folder that is there but cannot be written is named as such.
        PathMessage(IsFolder(*path) ? "IDCS_SELECT_PATH_READ_ONLY" : "IDCS_SELECT_PATH_ERROR", *path, boxType);
        return false;
    }
    // BackupSizeSearch::Size answers at least 1 once a record list has been counted, so 0 means
    // that no records were found for the choice.
    if (size == 0) {
        Message("IDCS_NO_REC_DATA", boxType);
        return false;
    }
    if (started)
        return false;
    // The size is an estimate: the user may export all the same.
    const uint64_t free = links.FreeBytes(*path);
    // Room exactly equal to the need passes without a question.
    if (free >= needed)
        return true;
    const std::string text = Filled(Text("IDCS_EXPORT_NO_ROOM"), {ByteText(free), ByteText(needed)});
    // Only OK lets the export go on; any other answer counts as a refusal, and nothing has been
    // started or locked by then.
    return Helper::CenterMessageBox(0, text.c_str(), "", MB_OKCANCEL) == IDOK;
}

void LockButton(ImageButton *button, bool locked)
{
    EnableWindow(button->GetHwnd(), locked ? FALSE : TRUE);
    button->SetEnabled(!locked);
}

void LockChoices(ImageButton *ok, ImageButton *browse, HWND formatBox)
{
    LockButton(ok, true);
    LockButton(browse, true);
    EnableWindow(formatBox, FALSE);
}

TaskEvent ReadTaskEvent(const UIEventCopy *copy, const char *source, ReportId line)
{
    TaskEvent out;
    if (!copy) {
        CShareManager::ReportAssert(source, "ASSERT", line);
        return out;
    }
    const MV_INTERACTION_DEF::event_notify_param &e = copy->Event();
    out.task = e.dwId;
    switch (e.dwCode) {
    case NOTIFY_BACKUP_PROGRESS:
        // The kind is set only once a percent could be worked out. With a total of zero the event
        // stays kOther, and ShowTaskEvent then leaves the controls as they are.
        if (ProgressPercent(e.dwParam, e.dwValue, &out.percent))
            out.kind = TaskEvent::kProgress;
        break;
    case NOTIFY_BACKUP_TASK_FINISHED:
        out.kind = TaskEvent::kFinished;
        out.failedJobs = uint32_t(e.dwParam);
        break;
    case NOTIFY_BACKUP_ERROR:
        out.kind = TaskEvent::kError;
        out.errorCode = uint32_t(e.dwValue);
        break;
    default:
        break;
    }
    return out;
}

bool FollowTask(const TaskEvent &event, TaskState &state)
{
    // An event that arrives after the end changes nothing, so late progress cannot move the
    // percent back and the end is announced once.
    if (state.ended)
        return false;
    switch (event.kind) {
    case TaskEvent::kProgress:
        state.percent = event.percent;
        return false;
    case TaskEvent::kError:
        // An error marks the task but does not end it: the caller goes on waiting for the finish
        // event.
        state.failed = true;
        return false;
    case TaskEvent::kFinished:
        // A failure seen earlier is kept even when the finish event counts no failed jobs.
        state.failed = state.failed || event.failedJobs != 0;
        state.ended = true;
        // Only a task without failure is lifted to 100. If the last progress was 97, a clean
        // finish shows 100, while a finish with one failed job stays at 97.
        if (!state.failed)
            state.percent = 100;
        return true;
    default:
        return false;
    }
}

// There are three outcomes. Nothing written and no failed write reads as unread; nothing written
// after a failed write names the cause; a record written in part gives the missing span, with the
// cause added only when a write failed.
std::string ShortfallText(const backup_shortfall &shortfall, bool targetFull)
{
    std::string text = shortfall.channelName + "  " + LocalDateTimeText(shortfall.start) + " - " +
                       LocalDateTimeText(shortfall.end) + ": ";
    // Unread only where the reader gave nothing; a failed write is the
    // target's doing, and a full target is named as such.
    if (shortfall.NothingWritten() && !shortfall.writeFailed)
        return text + Text("IDCS_EXPORT_UNREAD");
    const char *cause = targetFull ? "IDCS_EXPORT_TARGET_FULL_CAUSE" : "IDCS_EXPORT_WRITE_FAILED_CAUSE";
    if (shortfall.NothingWritten())
        return text + Text("IDCS_EXPORT_UNWRITTEN") + " " + Text(cause);
    text += Text("IDCS_EXPORT_SHORTER") + " " + LocalTimeText(shortfall.missingFrom) + " - " +
            LocalTimeText(shortfall.missingTo);
    return shortfall.writeFailed ? text + " " + Text(cause) : text;
}

namespace {

// The start of an AVI file of the channel, from its name as the writer
// makes it: the channel's name made a file name, "_", the local time of
// its first frame ("%Y%m%d%H%M%S"), an optional "(n)" and ".avi".
std::optional<uint32_t> AviFileStart(const std::string &entry, const std::string &channelName)
{
    // The entry gets the same conversion as ManagerPath, so that a folder name in another encoding
    // can still match the channel's name.
    const std::string name = RecorderText(entry);
    const std::string stem = SanitizedFileName(channelName) + "_";
    constexpr size_t kDigits = 14;
    // The length is checked first, so the fourteen characters after the stem are sure to exist.
    if (name.size() < stem.size() + kDigits || name.compare(0, stem.size(), stem) != 0)
        return std::nullopt;
    const std::string digits = name.substr(stem.size(), kDigits);
    // Keeps std::stoi from throwing on the pieces below. It also rejects a file of a channel whose
    // longer name begins with the same stem: for the stem "Gate_" the file "Gate_North_..." has
    // letters where the digits belong.
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::tm local{};
    // tm counts years from 1900 and months from 0, so the digits "2024" and "03" become 124 and 2.
    local.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    local.tm_mday = std::stoi(digits.substr(6, 2));
    local.tm_hour = std::stoi(digits.substr(8, 2));
    local.tm_min = std::stoi(digits.substr(10, 2));
    local.tm_sec = std::stoi(digits.substr(12, 2));
    // With -1 mktime works out itself whether daylight time applied; a fixed value could put the
    // start an hour off.
    local.tm_isdst = -1;
    const time_t t = std::mktime(&local);
    // mktime answers -1 for a time it cannot represent. Other negative times are refused too,
    // since the result is unsigned.
    if (t < 0)
        return std::nullopt;
    return uint32_t(t);
}

} // namespace

std::vector<std::string> ShorterEntries(const std::string &folder, const std::vector<std::string> &kept,
                                        const std::vector<backup_shortfall> &shortfalls)
{
    // A set, because several records may fall short in the same entry, which should be named once.
    std::set<std::string> shorter;
    std::error_code ec;
    for (const backup_shortfall &s : shortfalls) {
        // The written part lies in the channel's file begun last at or
        // before the first second missing; a record of which nothing was
        // written left no file.
        std::optional<std::pair<uint32_t, std::string>> holder;
        for (const std::string &name : kept) {
            if (std::filesystem::is_directory(std::filesystem::path(folder) / name, ec)) {
                // A backup folder holds every channel of its export.
                shorter.insert(name);
                continue;
            }
            const std::optional<uint32_t> start = AviFileStart(name, s.channelName);
            // Picks the latest start that is not after the gap. With files begun at 100 and 500, a
            // gap from 600 belongs to the second and a gap from 450 to the first.
            if (!s.NothingWritten() && start && *start <= s.missingFrom && (!holder || holder->first <= *start))
                holder = std::make_pair(*start, name);
        }
        if (holder)
            shorter.insert(holder->second);
    }
    return std::vector<std::string>(shorter.begin(), shorter.end());
}

bool DialogCore::Follow(const TaskEvent &event, TaskState &state)
{
    // These flags belong to the dialog, not to one task: they are noted before FollowTask can
    // ignore the event, and once set they hold for the final report.
    if (event.kind == TaskEvent::kError) {
        m_writeFailed = true;
        m_diskFull = m_diskFull || event.errorCode == kDiskFullCode;
    }
    const bool ended = FollowTask(event, state);
    if (!ended)
        return false;
    // "Done" only when every record was written in full.
    const std::vector<backup_shortfall> shortfalls = m_manager->TaskShortfalls(event.task);
    // The manager may finish a task without failed jobs although records fell short. FollowTask
    // has then already set the percent to 100, so the failed flag set here is what keeps the
    // success text away.
    if (!shortfalls.empty()) {
        state.failed = true;
        // Appended rather than replaced, so a dialog that follows several tasks reports the
        // shortfalls of all of them.
        m_shortfalls.insert(m_shortfalls.end(), shortfalls.begin(), shortfalls.end());
    }
    return true;
}

bool DialogCore::ShowTaskEvent(const TaskEvent &event, TaskState &state, const TaskView &view)
{
    const bool ended = Follow(event, state);
    if (event.kind == TaskEvent::kOther)
        return false;
    // An error event carries no percent of its own, so the bar is sent the last one the state
    // holds.
    SendMessageA(view.bar, PBM_SETPOS, state.percent, 0);
    // Once failed, the text says so until the end.
    view.percent->SetText(state.failed ? Text(view.failKey).c_str()
                                       : PercentText(state.percent, view.successKey).c_str());
    if (ended)
        LockButton(view.ok, false);
    return ended;
}

BackupSizeSearch::~BackupSizeSearch()
{
    CloseAll();
}

void BackupSizeSearch::Search(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask)
{
    const uint32_t id = m_hub->OpenRecordSearch(channel, start, end, typeMask, kKind, kOption);
    if (!id)
        return;
    // Entered before the stream starts, so Answer recognises the id as soon as an answer can come.
    m_pending.insert(id);
    // A stream that was opened but would not start still has to be closed, and its id must leave
    // the set or CloseAll would close it again.
    if (!m_hub->StartStream(id)) {
        m_pending.erase(id);
        m_hub->CloseStream(id);
    }
}

bool BackupSizeSearch::Answer(const UIEventCopy &copy, const char *source, ReportId line)
{
    const MV_INTERACTION_DEF::event_notify_param &e = copy.Event();
    // Answers to streams this object did not open are left alone: they are neither counted nor
    // closed.
    if ((e.dwCode != NOTIFY_RECORD_LIST && e.dwCode != NOTIFY_RECORD_LIST_EMPTY) || !m_pending.count(e.dwId))
        return false;
    // Every answer ends its search; a channel without records adds nothing.
    m_pending.erase(e.dwId);
    m_hub->CloseStream(e.dwId);
    if (e.dwCode == NOTIFY_RECORD_LIST_EMPTY)
        return false;
    if (!copy.Channel()) {
        // A list that names no channel cannot be counted once: dropped.
        CShareManager::ReportAssert(source, "ASSERT", line);
        return false;
    }
    // A channel whose list is absent or adds up to 0 is still entered below; that entry is what
    // lets Size answer 1 instead of 0.
    uint32_t length = 0;
    if (const record_list *records = copy.Records())
        for (const record_list_item &r : *records)
            length += r.dataLength;
    for (auto &[channel, total] : m_lengths)
        if (std::memcmp(&channel, copy.Channel(), sizeof channel) == 0) {
            // Replaced, not added: a channel that first reported 40 and then 55 counts as 55, so a
            // repeated search does not inflate the estimate.
            total = length;
            return true;
        }
    m_lengths.emplace_back(*copy.Channel(), length);
    return true;
}

bool BackupSizeSearch::TakeAnswer(const UIEventCopyPtr &copy, const char *source, ReportId line)
{
    return copy && Answer(*copy, source, line);
}

std::vector<uint64_t> BackupSizeSearch::StreamBytes() const
{
    std::vector<uint64_t> out;
    // Widened to 64 bits before the multiplication: 5000 MB are 5,242,880,000 bytes, more than 32
    // bits hold.
    for (const auto &[channel, length] : m_lengths)
        out.push_back(uint64_t(length) * kMiB);
    return out;
}

uint64_t BackupSizeSearch::TargetBytesIn(BackupLinks &links, HWND formatBox) const
{
    // The braces make a list of one folder that holds the streams of all the channels. An export
    // that makes several folders has to call TargetBytes itself with one list for each.
    return TargetBytes(links, FormatCode(FormatText(formatBox)), Size(), {StreamBytes()});
}

void BackupSizeSearch::ShowSize(BackupLinks &links, HWND formatBox, TextLabel &label) const
{
    // Until a record list has been counted the label keeps whatever text it had.
    if (Size() != 0)
        label.SetText(MegabyteText(TargetBytesIn(links, formatBox)).c_str());
}

void BackupSizeSearch::CloseAll()
{
    for (uint32_t id : m_pending)
        m_hub->CloseStream(id);
    // Emptied after closing, so a later call, such as the destructor's, does not close the same
    // streams twice.
    m_pending.clear();
}

uint32_t BackupSizeSearch::Size() const
{
    // No entry means that no record list has been counted yet, which differs from lists whose
    // lengths add up to 0.
    if (m_lengths.empty())
        return 0;
    uint32_t total = 0;
    for (const auto &[channel, length] : m_lengths)
        total += length;
    // Records whose lengths add up to less than a megabyte still hold data.
    return total ? total : 1;
}

void DialogCore::JoinManager()
{
    m_manager->AddObserver(m_observer);
    m_observing = true;
}

void DialogCore::LeaveManager()
{
    // The flag makes a second call harmless: Close leaves the manager, and the dialog's destructor
    // does so again.
    if (m_observing)
        m_manager->RemoveObserver(m_observer);
    m_observing = false;
}

namespace {

std::set<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    plat::ListFolder(folder, names);
    // The set's order carries over to KeptEntries, and ReportEnd depends on it.
    return std::set<std::string>(names.begin(), names.end());
}

} // namespace

void DialogCore::NoteTarget(const std::string &path)
{
    m_target = path;
    // Taken as names only. A later call replaces both the folder and the listing.
    m_before = FolderEntries(path);
}

std::vector<std::string> DialogCore::KeptEntries() const
{
    std::vector<std::string> out;
    // Without a NoteTarget there is nothing to compare with, so no entry is claimed for the
    // export.
    if (m_target.empty())
        return out;
    // Judged by name alone: with a and b there before and a, b and c now, only c is the export's.
    // An entry that existed earlier is left out even if the export wrote to it.
    for (const std::string &name : FolderEntries(m_target))
        if (!m_before.count(name))
            out.push_back(name);
    return out;
}

namespace {

// The entries' bytes, the files under a folder included.
uint64_t EntryBytes(const std::string &folder, const std::vector<std::string> &names)
{
    uint64_t total = 0;
    std::error_code ec;
    for (const std::string &name : names) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // A file counts by its own size. Anything else is walked as a folder, where only the
        // regular files at any depth add to the total.
        if (std::filesystem::is_regular_file(path, ec))
            total += std::filesystem::file_size(path, ec);
        else
            for (const auto &entry : std::filesystem::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file(ec))
                    total += entry.file_size(ec);
    }
    return total;
}

// Names, one a line, at most eight.
std::string NameLines(const std::vector<std::string> &names)
{
    constexpr size_t kNamesShown = 8;
    std::string text;
    // Each name brings its own line break in front, so the result can follow a heading directly.
    // Nine names give eight lines and then "...".
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        text += '\n';
        text += names[i];
    }
    if (names.size() > kNamesShown)
        text += "\n...";
    return text;
}

} // namespace

bool DialogCore::TargetFull()
{
    // A write that already found the disk full settles it without asking for the free space.
    // Without a noted target that flag is the only evidence.
    return m_diskFull || (!m_target.empty() && m_manager->FreeBytes(m_target) < kFullTargetBytes);
}

void DialogCore::ReportEnd(const std::string &what, bool full, bool allShorter, const std::function<void()> &cleanUp)
{
    // Listed before and after the clean-up, so the difference shows what it took away: with a and
    // b before and only a afterwards, b is reported as removed.
    const std::vector<std::string> before = KeptEntries();
    if (cleanUp)
        cleanUp();
    const std::vector<std::string> kept = KeptEntries();
    std::vector<std::string> removed;
    // std::set_difference needs both ranges sorted, which KeptEntries ensures by reading from a
    // set.
    std::set_difference(before.begin(), before.end(), kept.begin(), kept.end(), std::back_inserter(removed));
    std::string text = what;
    // The size given here is measured after the clean-up, so it covers only what really remains on
    // the target.
    if (full) {
        text += '\n';
        text += Filled(Text("IDCS_EXPORT_TARGET_FULL"), {ByteText(EntryBytes(m_target, kept))});
    }
    // Complete files need no word; what is kept shorter is named.
    const std::vector<std::string> shorter = allShorter ? kept : ShorterEntries(m_target, kept, m_shortfalls);
    // When entries were kept and none is short, neither heading is added.
    if (kept.empty()) {
        text += '\n';
        text += Text("IDCS_EXPORT_KEPT_NONE");
    } else if (!shorter.empty()) {
        text += '\n';
        text += Text("IDCS_EXPORT_KEPT");
        text += NameLines(shorter);
    }
    if (!removed.empty()) {
        text += '\n';
        text += Text("IDCS_EXPORT_REMOVED");
        text += NameLines(removed);
    }
    Helper::CenterMessageBox(0, text.c_str(), "", MB_OK);
}

void DialogCore::ReportFailure(size_t failed, size_t total, const std::function<void()> &cleanUp)
{
    constexpr size_t kRecordsShown = 8;
    // Whether the target is full is seen before the clean-up frees room.
    const bool full = TargetFull();
    // The first "%d" is the failed count, the second the total.
    std::string what = CountText(CountText(Text("IDCS_EXPORT_FAIL_TIPS"), failed), total);
    // CountText's limit of 255 bytes applies to the opening sentence only; these lines are added
    // after it and are bounded by their number.
    for (size_t i = 0; i < m_shortfalls.size() && i < kRecordsShown; ++i) {
        what += '\n';
        what += ShortfallText(m_shortfalls[i], full);
    }
    if (m_shortfalls.size() > kRecordsShown)
        what += "\n...";
    // Frames handed to a write that failed count as written: after a
    // failed write any file kept may stop short.
    ReportEnd(what, full, m_writeFailed, cleanUp);
}

void DialogCore::ReportCancel(const std::function<void()> &cleanUp)
{
    // Cancelled, every file kept stops where the export did.
    ReportEnd(Text("IDCS_EXPORT_CANCEL_TIPS"), TargetFull(), true, cleanUp);
}

void DialogCore::SetPath(const std::string &path)
{
    m_pathLabel->SetText(path.c_str());
}

void DialogCore::Close(HWND dialog)
{
    // The dialog is the observer, so it has to leave the manager before WM_CLOSE can take it down;
    // otherwise an event could reach a dialog that is gone.
    LeaveManager();
    // SendMessageA returns only after WM_CLOSE was handled, and the dialog may have gone with it,
    // so neither this method nor OnCommand uses a member afterwards.
    if (dialog && IsWindow(dialog))
        SendMessageA(dialog, WM_CLOSE, 0, 0);
}

bool DialogCore::OnCommand(HWND dialog, int id, bool ended, const std::function<void()> &start,
                           const std::function<void()> &cancel)
{
    switch (id) {
    case kOkId:
        // The same button starts the export and later closes the dialog. ShowTaskEvent unlocks it
        // again at the end for that second use.
        if (ended)
            Close(dialog);
        else
            start();
        return true;
    case kCancelId:
    case kTitleCloseId:
        // Runs while the dialog still observes the manager and its window still exists. It is
        // called whether or not the export has ended, so it has to cope with both.
        if (cancel)
            cancel();
        Close(dialog);
        return true;
    case kBrowseId: {
        // The chooser starts at the folder the dialog shows.
        std::string path;
        ChooseFolder(dialog, &path, LabelText(*m_pathLabel));
        // A cancelled chooser leaves path empty, which clears the label; ReadyToStart then refuses
        // to start until a folder is chosen.
        SetPath(path);
        return true;
    }
    default:
        return false;
    }
}

} // namespace backup_form
