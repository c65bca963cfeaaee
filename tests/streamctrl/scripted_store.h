// A storage engine scripted by the test: records to answer the record-log
// searches with, frames per playback, texts for the other searches and the
// last error of each answer. Every call is logged as a line of text.
#pragma once

#include "common/guid_text.h"
#include "common/mem_block.h"
#include "common/time_value.h"
#include "streamctrl/reader/avpstore_calls.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace streamtest {

// A channel GUID for tests that need one, and a FILETIME from seconds.
inline const GUID kTestChannel = StringToGuid("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}");

inline FILETIME At(uint32_t seconds)
{
    FILETIME ft;
    CTimeValue(seconds, 0).ToFileTime(ft);
    return ft;
}

// Fields without a parameter stay zero through the value initialization.
inline record_log_item Record(uint32_t start, uint32_t end, uint32_t type = 2, uint32_t dataLength = 0)
{
    record_log_item r{};
    r.type = type;
    r.start = start;
    r.end = end;
    r.dataLength = dataLength;
    return r;
}

// A frame of a given media kind whose first block node holds firstNode
// bytes (the whole frame when 0).
inline CMemBlock *MakeFrame(uint8_t mediaKind, uint32_t marker, int firstNode = 0)
{
    std::string bytes(SHFL_MIN_FRAME + 8, '\0');
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    // Counts what follows the head: the media info and the 8 payload bytes.
    head.lengthAfterHead = SHFL_MEDIA_INFO_SIZE + 8;
    head.frameTime = marker;
    // Not a number the reader hands out: the threads test builds its frames here and finds 31 on
    // the last one. A frame that still shows this value was never stamped.
    head.frameNumber = 0xDEADBEEF;
    std::memcpy(bytes.data(), &head, sizeof head);
    // The media kind is the first byte after the head.
    bytes[SHFL_HEAD_SIZE] = char(mediaKind);
    // The marker is the frame time in the head and again the first four payload bytes; the other
    // four stay zero.
    std::memcpy(bytes.data() + SHFL_MIN_FRAME, &marker, sizeof marker);
    const BYTE *data = reinterpret_cast<const BYTE *>(bytes.data());
    CMemPoolManager *pool = CMemPoolManager::Instance();
    if (firstNode == 0)
        return pool->CreateMemBlock(data, int(bytes.size()), 0);
    // Splits the frame over two nodes, so that a reader taking the bytes as one run is caught. A
    // firstNode below SHFL_HEAD_SIZE even splits the head. It must be less than the whole size, or
    // nothing is left to append.
    CMemBlock *block = pool->CreateMemBlock(data, firstNode, 0);
    pool->AppendMemBlock(block, data + firstNode, int(bytes.size()) - firstNode, 0);
    return block;
}

// Each Create call turns the script into a queue of answers under a new handle, GetTaskNext hands
// them out one at a time, and DestroyTask drops the queue. The lock covers the log, the queues and
// the last error. The public script fields are read without it, so set them before other threads
// use the store.
class ScriptedStore : public CAvpStoreCalls {
public:
    // One result of GetTaskNext: the value it returns, the pointer it hands out and the last error
    // it leaves. The buffer is not owned and must outlive the task. A default Answer is an empty
    // poll: count 0 and no buffer.
    struct Answer {
        int count = 0;
        const void *buffer = nullptr;
        uint32_t error = 0;
    };

    // The blocks made by Frame are released only here, so the store must outlive whatever still
    // reads their frames.
    ~ScriptedStore() override
    {
        for (CMemBlock *b : m_blocks)
            CMemPoolManager::Instance()->ReleaseMemBlock(b);
    }

    // What the record-log searches find (before any clipping).
    std::vector<record_log_item> records;
    // Bytes appended to the record answer (a torn record).
    size_t tornBytes = 0;
    // Answers before the records (e.g. empty polls).
    int emptyPollsBeforeRecords = 0;
    // Frames of a playback opened on a record: video frames by default.
    std::function<std::vector<Answer>(const record_log_item &)> playbackFrames;
    // Damage a playback opened on a record meets: taken once its frames
    // are out.
    std::function<std::vector<avp_damage_info>(const record_log_item &)> playbackDamage;
    // Records whose playback cannot be created (by start).
    std::vector<uint32_t> failingStarts;
    // Text answers of the date, channel and tag searches; the picture bytes.
    std::string text;
    // Makes the record, text and picture searches return handle 0 after logging the call.
    // Playbacks fail through failingStarts instead.
    bool createFails = false;
    // Last error when a record-log search ends.
    uint32_t searchEndError = AVPSTORE_ERR_NO_MORE_DATA;
    // Queues one more answer, with count 0 and no buffer, behind the text of a text search.
    bool extraAfterText = false;
    uint32_t dataLength = 0;
    std::vector<picture_log_item> pictures;
    size_t pictureTornBytes = 0;

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.clear();
    }
    int CountCalls(const std::string &prefix)
    {
        int n = 0;
        // Matches from the start of the line: "Playback" does not count "CreatePlayback" lines,
        // but "SearchREC" counts SearchRECLog, SearchRECDataLenLog and SearchRECDate alike, and
        // "Destroy 1" also counts "Destroy 12".
        for (const std::string &c : Calls())
            n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
    size_t LiveTasks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tasks created and not yet destroyed, including those whose answers have run out.
        return m_tasks.size();
    }
    // Adds an answer to a live task (e.g. more frames).
    void Push(avp_task_handle task, Answer a)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The handle must be live: indexing the map with an unknown one would add a new queue,
        // which LiveTasks then counts.
        m_tasks[task].push_back(a);
    }
    // A frame block that the store keeps alive until it is destroyed.
    Answer Frame(uint8_t mediaKind, uint32_t marker, int firstNode = 0)
    {
        // The block is built before the lock is taken, which is needed only to note it for the
        // destructor.
        CMemBlock *b = MakeFrame(mediaKind, marker, firstNode);
        std::lock_guard<std::mutex> guard(m_lock);
        m_blocks.push_back(b);
        return Answer{AVPSTORE_FRAME_RESULT, b, 0};
    }

    avp_task_handle CreateSearchRECLog(const GUID *, uint32_t count, uint32_t mask, uint32_t start,
                                       uint32_t end) override
    {
        return RecordSearch("SearchRECLog", count, mask, start, end);
    }
    avp_task_handle CreateSearchRECDataLenLog(const GUID *, uint32_t count, uint32_t mask, uint32_t start,
                                              uint32_t end) override
    {
        return RecordSearch("SearchRECDataLenLog", count, mask, start, end);
    }
    avp_task_handle CreatePlayback(const record_log_item *record, int stream, uint32_t start, uint32_t end) override
    {
        Log("CreatePlayback " + std::to_string(start) + "-" + std::to_string(end) + " stream " +
            std::to_string(stream));
        // Compared with the start of the record, not with the start asked for, which may lie later
        // inside the record. The call is already in the log by now.
        for (uint32_t s : failingStarts)
            if (s == record->start)
                return 0;
        std::vector<Answer> answers;
        if (playbackFrames) {
            // Must run without the lock: the callback normally calls Frame, which takes it, and a
            // std::mutex cannot be locked twice by one thread.
            answers = playbackFrames(*record);
        } else {
            // Three pictures marked from the record's start: a record at 100 gives 10000, 10001
            // and 10002.
            for (uint32_t i = 0; i < 3; ++i)
                answers.push_back(Frame(SHFL_MEDIA_VIDEO, record->start * 100 + i));
        }
        avp_task_handle task = NewTask(answers);
        if (task && playbackDamage) {
            std::lock_guard<std::mutex> guard(m_lock);
            // This callback, unlike playbackFrames, runs with the lock held, so it must not call
            // Frame, Push or any other locking method of the store.
            for (const avp_damage_info &d : playbackDamage(*record))
                m_damage[task].push_back(d);
        }
        return task;
    }
    bool TakeTaskDamage(avp_task_handle task, avp_damage_info *out) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_tasks.find(task);
        auto damage = m_damage.find(task);
        // Damage is held back while the task still has answers queued, so it shows up only after
        // the last frame, and then one item per call in scripted order.
        if (it == m_tasks.end() || !it->second.empty() || damage == m_damage.end() || damage->second.empty())
            return false;
        *out = damage->second.front();
        damage->second.pop_front();
        return true;
    }
    bool Playback(avp_task_handle task, const FILETIME *time) override { return Switch("Playback", task, time); }
    bool Keyframe(avp_task_handle task, const FILETIME *time) override { return Switch("Keyframe", task, time); }
    bool Rewind(avp_task_handle task, const FILETIME *time) override { return Switch("Rewind", task, time); }
    bool PreviousKeyframe(avp_task_handle task, const FILETIME *time) override
    {
        return Switch("PreviousKeyframe", task, time);
    }
    int GetTaskNext(avp_task_handle task, void **out) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counts every call, also those that find no task or no answer.
        ++m_pulls;
        *out = nullptr;
        auto it = m_tasks.find(task);
        if (it == m_tasks.end()) {
            m_error = AVPSTORE_ERR_INVALID_TASK;
            return -1;
        }
        if (it->second.empty()) {
            auto end = m_endErrors.find(task);
            // Only record searches enter an end error, taken from searchEndError. Playbacks and
            // the other searches end with AVPSTORE_ERR_NO_MORE_DATA.
            m_error = end == m_endErrors.end() ? AVPSTORE_ERR_NO_MORE_DATA : end->second;
            return -1;
        }
        Answer a = it->second.front();
        it->second.pop_front();
        *out = const_cast<void *>(a.buffer);
        // Set on success too, so an answer with error 0 clears what an earlier call left.
        m_error = a.error;
        return a.count;
    }
    bool DestroyTask(avp_task_handle task) override
    {
        Log("Destroy " + std::to_string(task));
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the queue goes. Damage and end errors of the task stay in their maps but are out of
        // reach, as both lookups check m_tasks first and handles count upwards. A second destroy
        // returns false.
        return m_tasks.erase(task) != 0;
    }
    uint32_t GetLastError() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // One value for the whole store, not one per task: it belongs to the latest GetTaskNext or
        // SetError on any thread.
        return m_error;
    }
    void SetError(uint32_t e)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = e;
    }
    int Pulls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pulls;
    }

    avp_task_handle CreateSearchRecordDate(const GUID *) override { return TextSearch("SearchRecordDate"); }
    avp_task_handle CreateSearchRECDate(const GUID *, uint32_t count) override
    {
        return TextSearch("SearchRECDate " + std::to_string(count));
    }
    avp_task_handle CreateSearchRecordChannel(uint32_t parameter) override
    {
        return TextSearch("SearchRecordChannel " + std::to_string(parameter));
    }
    avp_task_handle CreateSearchTag(uint32_t start, uint32_t end) override
    {
        return TextSearch("SearchTag " + std::to_string(start) + "-" + std::to_string(end));
    }
    avp_task_handle CreateSearchPictureLog(uint32_t start, uint32_t end) override
    {
        Log("SearchPictureLog " + std::to_string(start) + "-" + std::to_string(end));
        if (createFails)
            return 0;
        // The bytes are kept in a member because the answer only points at them. The next picture
        // search overwrites them, so finish one before starting another.
        m_pictureBytes.assign(reinterpret_cast<const char *>(pictures.data()), pictures.size() * sizeof(picture_log_item));
        m_pictureBytes.append(pictureTornBytes, '\0');
        // An empty poll comes first, so the caller has to ask again before it gets the pictures.
        std::vector<Answer> answers{Answer{}};
        if (!m_pictureBytes.empty())
            answers.push_back(Answer{int(m_pictureBytes.size()), m_pictureBytes.data(), 0});
        return NewTask(answers);
    }
    avp_task_handle CreateGetPicture(const GUID *, const uint32_t key[2]) override
    {
        // Answers with the same text field as the date, channel and tag searches. The log shows
        // both key words, as in "GetPicture 5:7".
        return TextSearch("GetPicture " + std::to_string(key[0]) + ":" + std::to_string(key[1]));
    }
    uint32_t GetChRecordDataLen(const GUID *, uint32_t mask, uint32_t start, uint32_t end) override
    {
        Log("GetChRecordDataLen " + std::to_string(mask) + " " + std::to_string(start) + "-" + std::to_string(end));
        return dataLength;
    }

    bool PictureInput(const GUID *channel, const FILETIME *, uint8_t kind, const char *name, const void *,
                      uint32_t length) override
    {
        Log("PictureInput " + GuidToString(*channel) + " " + std::to_string(kind) + " " + name + " " +
            std::to_string(length));
        return true;
    }
    bool DeletePicture(const FILETIME *, const GUID *channel) override
    {
        Log("DeletePicture " + GuidToString(*channel));
        return true;
    }
    bool AddRecordTag(const GUID *channel, uint32_t time, const char *name) override
    {
        Log("AddRecordTag " + GuidToString(*channel) + " " + std::to_string(time) + " " + name);
        return true;
    }
    bool DeleteRecordTag(const void *first, const void *) override
    {
        Log("DeleteRecordTag " + GuidToString(*static_cast<const GUID *>(first)));
        return true;
    }

private:
    void Log(const std::string &line)
    {
        // Takes the lock itself, so callers log before they lock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(line);
    }
    avp_task_handle NewTask(const std::vector<Answer> &answers)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted up before use, so the first handle is 1 and 0 stays free to mean that nothing
        // was created.
        avp_task_handle h = ++m_counter;
        m_tasks[h] = std::deque<Answer>(answers.begin(), answers.end());
        return h;
    }
    avp_task_handle RecordSearch(const char *name, uint32_t count, uint32_t mask, uint32_t start, uint32_t end)
    {
        Log(std::string(name) + " " + std::to_string(count) + " " + std::to_string(mask) + " " +
            std::to_string(start) + "-" + std::to_string(end));
        if (createFails)
            return 0;
        // All records go out as one run of raw bytes in a single answer, whatever window was asked
        // for. The member holds them until the next record search overwrites it.
        m_recordBytes.assign(reinterpret_cast<const char *>(records.data()), records.size() * sizeof(record_log_item));
        m_recordBytes.append(tornBytes, '\x7F');
        // The empty polls come first. With 2 polls, 3 records and tornBytes 5 the task gives two
        // answers of count 0, then one of 3 * sizeof(record_log_item) + 5 bytes, then the end
        // error.
        std::vector<Answer> answers(size_t(emptyPollsBeforeRecords), Answer{});
        if (!m_recordBytes.empty())
            answers.push_back(Answer{int(m_recordBytes.size()), m_recordBytes.data(), 0});
        avp_task_handle h = NewTask(answers);
        std::lock_guard<std::mutex> guard(m_lock);
        // Entered after NewTask has returned, since that takes the same lock.
        m_endErrors[h] = searchEndError;
        return h;
    }
    avp_task_handle TextSearch(const std::string &line)
    {
        Log(line);
        if (createFails)
            return 0;
        std::vector<Answer> answers;
        // An empty text queues no answer, so the first pull already reports the end. Otherwise the
        // answer points into the field itself, which must not change while the task is in use.
        if (!text.empty())
            answers.push_back(Answer{int(text.size()), text.data(), 0});
        if (extraAfterText)
            answers.push_back(Answer{0, nullptr, 0});
        return NewTask(answers);
    }
    bool Switch(const char *name, avp_task_handle task, const FILETIME *time)
    {
        // A time within a second shows its 100 ns units after the second.
        const uint64_t units = (uint64_t(time->dwHighDateTime) << 32 | time->dwLowDateTime) % 10000000;
        // Half a second past 160 reads "Rewind 3 at 160+5000000"; a whole second has no plus sign.
        Log(std::string(name) + " " + std::to_string(task) + " at " +
            std::to_string(CTimeValue::FromFileTime(*time).Seconds()) + (units ? "+" + std::to_string(units) : ""));
        std::lock_guard<std::mutex> guard(m_lock);
        // The queue is left as it was: a change of manner shows only in the log, and the result
        // tells whether the task exists.
        return m_tasks.count(task) != 0;
    }

    // Never destroyed (see SupportLock): a leaf under the reader's locks.
    static std::mutex &StoreLock()
    {
        static std::mutex *lock = new std::mutex;
        return *lock;
    }
    // One mutex serves all ScriptedStore objects, so nothing called under it may enter another
    // store either.
    std::mutex &m_lock = StoreLock();
    std::vector<std::string> m_calls;
    std::map<avp_task_handle, std::deque<Answer>> m_tasks;
    std::map<avp_task_handle, std::deque<avp_damage_info>> m_damage;
    std::map<avp_task_handle, uint32_t> m_endErrors;
    std::vector<CMemBlock *> m_blocks;
    std::string m_recordBytes;
    std::string m_pictureBytes;
    avp_task_handle m_counter = 0;
    uint32_t m_error = 0;
    int m_pulls = 0;
};

} // namespace streamtest
