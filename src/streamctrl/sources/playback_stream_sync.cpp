/*
 * Merges the frames of several streams into one sequence ordered by time. OnFrame copies each
 * frame into its member's queue and moves that member's mark, the time it has reached; Release
 * then sends the sink what the slowest active member's mark allows, in batches sorted by time.
 * Stream events switch members on and off and restart their marks. m_lock guards members and
 * queues, and m_releaseLock keeps batches in order; it is taken before m_lock, so Release must be
 * called without m_lock held.
 */
#include "streamctrl/sources/playback_stream_sync.h"

#include "common/mem_block.h"
#include "platform/sync.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstring>

namespace {

// The head and media information of a frame, copied out of a contiguous
// buffer or a block chain; false when the frame is shorter than both.
bool ReadFrameStart(const char *data, unsigned len, _shfl_frame_head *head, _shfl_media_info *media)
{
    char start[SHFL_MIN_FRAME];
    if (!data)
        return false;
    // This length is a marker, not a size: data then points to a block chain, whose bytes must be
    // gathered through the pool.
    if (len == FRAME_LEN_MEMBLOCK) {
        auto *block = reinterpret_cast<CMemBlock *>(const_cast<char *>(data));
        if (CMemPoolManager::Instance()->CopyMemBlock(block, 0, start, SHFL_MIN_FRAME) != SHFL_MIN_FRAME)
            return false;
    } else {
        if (len < SHFL_MIN_FRAME)
            return false;
        std::memcpy(start, data, SHFL_MIN_FRAME);
    }
    std::memcpy(head, start, SHFL_HEAD_SIZE);
    std::memcpy(media, start + SHFL_HEAD_SIZE, SHFL_MEDIA_INFO_SIZE);
    return true;
}

bool IsVideo(uint8_t kind)
{
    return kind == SHFL_MEDIA_VIDEO || kind == SHFL_MEDIA_VIDEO_NO_SHOW;
}

// An owning record of the frame; an end frame in reverse play loses its
// frame time (in a copy: the caller's bytes stay as they are).
CFrameDataEx *OwnCopy(const char *data, unsigned len, bool clearTime)
{
    // Only the reverse end frame needs its bytes changed; other frames are handed to the record
    // directly.
    if (!clearTime)
        return new CFrameDataEx(data, len, true);
    std::vector<char> bytes;
    if (len == FRAME_LEN_MEMBLOCK) {
        auto *block = reinterpret_cast<CMemBlock *>(const_cast<char *>(data));
        CMemPoolManager *pool = CMemPoolManager::Instance();
        bytes.resize(size_t(pool->GetMemBlockLength(block)));
        pool->CopyMemBlock(block, 0, bytes.data(), uint32_t(bytes.size()));
    } else {
        bytes.resize(len);
        std::memcpy(bytes.data(), data, len);
    }
    // The buffer must hold at least a frame head. Queue ensures this by refusing frames that
    // ReadFrameStart finds too short.
    std::memset(bytes.data() + offsetof(_shfl_frame_head, frameTime), 0, sizeof(uint64_t));
    return new CFrameDataEx(bytes.data(), unsigned(bytes.size()), true);
}

} // namespace

void MakeSyncEndFrame(char out[SHFL_MIN_FRAME])
{
    std::memset(out, 0, SHFL_MIN_FRAME);
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    head.frameTime = 0xFFFFFFFFFFFFFFFFull;
    std::memcpy(out, &head, sizeof head);
    out[SHFL_HEAD_SIZE] = char(SHFL_MEDIA_END);
}

CPlaybackStreamSyncBase::~CPlaybackStreamSyncBase()
{
    // Shutdown has to finish before the queues are freed, since a call still inside OnFrame may be
    // using them.
    Shutdown();
    CAutoLock guard(&m_lock);
    for (auto &entry : m_members)
        DropQueue(entry.second);
    m_members.clear();
}

void CPlaybackStreamSyncBase::Shutdown()
{
    DetachAll();
    {
        // Set under the lock that OnFrame tests it with: a frame either finds the flag and
        // returns, or has entered m_inside before the wait below begins.
        plat::MutexLock guard(m_insideLock);
        m_shutDown = true;
    }
    m_inside.WaitFor(this);
}

int CPlaybackStreamSyncBase::SetSink(CStreamCaptureObserver *sink)
{
    CAutoLock guard(&m_lock);
    m_sink = sink;
    return 0;
}

void CPlaybackStreamSyncBase::SetReverse(bool reverse)
{
    CAutoLock guard(&m_lock);
    // Setting the same direction again must not disturb the marks, so it ends here.
    if (m_reverse == reverse)
        return;
    m_reverse = reverse;
    RestartMarks();
}

// The players set the direction first and then turn the members one by
// one (each flushed, then reading the other way at once): a member turned
// early waits for the others by the new direction's rule. The new
// direction's mark is taken again from what each member has queued (no mark
// for a member without any); left stale, a member whose reader had read all
// it may before the turn would hold the whole group back for good.
void CPlaybackStreamSyncBase::RestartMarks()
{
    // Works in two passes, because a task's mark is known only after all its members were seen.
    // Playing forward, a member with queued video up to 140 and another up to 120 get marks 140
    // and 120; if both share a read task, both get 140.
    std::map<uint32_t, uint64_t> taskMarks; // members fed by one read task move together
    for (auto &entry : m_members) {
        sync_member &m = entry.second;
        uint64_t mark = NoMark();
        for (const sync_queued_frame &f : m.queue) {
            // As Queue moves them: an information frame moves only the forward mark.
            if (f.information) {
                if (!m_reverse)
                    mark = std::max(mark, f.time);
            } else if (IsVideo(f.mediaKind)) {
                mark = Further(mark, f.time);
            }
        }
        Mark(m) = mark;
        // Members without a read task (0) share an entry never read back.
        auto known = taskMarks.emplace(m.readTaskId, mark);
        if (!known.second)
            known.first->second = Further(known.first->second, mark);
    }
    for (auto &entry : m_members) {
        sync_member &m = entry.second;
        if (m.readTaskId != 0)
            Mark(m) = taskMarks[m.readTaskId];
    }
}

void CPlaybackStreamSyncBase::Reset()
{
    CAutoLock guard(&m_lock);
    m_sink = nullptr;
    for (auto &entry : m_members)
        DropQueue(entry.second);
    m_members.clear();
}

// Does nothing by default; the bind group overrides it to drop the member's queued frames.
void CPlaybackStreamSyncBase::FlushMember(uint32_t, const int64_t *) {}

bool CPlaybackStreamSyncBase::GetMember(uint32_t streamId, sync_member *out)
{
    CAutoLock guard(&m_lock);
    auto it = m_members.find(streamId);
    if (it == m_members.end())
        return false;
    *out = it->second; // the copy shares the frame records: look, do not free
    return true;
}

bool CPlaybackStreamSyncBase::IsReverse()
{
    CAutoLock guard(&m_lock);
    return m_reverse;
}

void CPlaybackStreamSyncBase::InsertMember(uint32_t streamId)
{
    CAutoLock guard(&m_lock);
    // Adding an id that is already a member keeps that member with its queue and marks.
    m_members.emplace(streamId, sync_member{});
}

void CPlaybackStreamSyncBase::EraseMember(uint32_t streamId)
{
    {
        CAutoLock guard(&m_lock);
        auto it = m_members.find(streamId);
        if (it != m_members.end()) {
            DropQueue(it->second);
            m_members.erase(it);
        }
    }
    // The erased member may have been the one holding the others back. Playing forward with marks
    // 100 and 200, erasing the first lifts the limit from 100 to 200. Called after the block, so
    // m_lock is free again.
    Release();
}

void CPlaybackStreamSyncBase::ResetMark(uint32_t streamId)
{
    CAutoLock guard(&m_lock);
    auto it = m_members.find(streamId);
    if (it == m_members.end())
        return;
    // currentTime and baseMediaTime stay, so the next video frame's time is still counted from the
    // last media time seen.
    DropQueue(it->second);
    Mark(it->second) = NoMark();
}

void CPlaybackStreamSyncBase::DropQueue(sync_member &member)
{
    // The queue owns its frame records until TakeBatch moves them to a batch, which Release then
    // frees.
    for (sync_queued_frame &f : member.queue)
        delete f.frame;
    member.queue.clear();
}

void CPlaybackStreamSyncBase::OnFrame(int streamId, const char *data, unsigned len, int flag)
{
    {
        plat::MutexLock guard(m_insideLock);
        if (m_shutDown)
            return;
        m_inside.Enter(this);
    }
    CCallsInFlight::Scope inside(&m_inside, this);
    // A refused frame changes no queue or mark, so there is nothing new to release.
    if (Queue(uint32_t(streamId), data, len, uint32_t(flag)))
        Release();
}

bool CPlaybackStreamSyncBase::Queue(uint32_t streamId, const char *data, unsigned len, uint32_t flag)
{
    _shfl_frame_head head;
    _shfl_media_info media;
    CAutoLock guard(&m_lock);
    auto it = m_members.find(streamId);
    // A member takes frames only between NOTIFY_TASK_DONE and its end or failure. This also
    // refuses a second end frame that arrives after the first was released.
    if (it == m_members.end() || !it->second.active)
        return false;
    // A frame too short for its head and media information carries no time.
    if (!ReadFrameStart(data, len, &head, &media))
        return false;
    sync_member &m = it->second;
    // The source raises the end of a playback twice; while the first end
    // frame still waits behind the member's frames, the second is dropped.
    if (media.mediaKind == SHFL_MEDIA_END && !m.queue.empty() && m.queue.back().mediaKind == SHFL_MEDIA_END &&
        !m.queue.back().information)
        return false;
    sync_queued_frame q;
    q.streamId = streamId;
    q.flag = flag;
    q.information = head.frameType == SHFL_FRAME_INFO;
    q.mediaKind = media.mediaKind;
    q.payloadLength = media.payloadLength;
    if (q.information) {
        m.currentTime = head.frameTime;
        // Taking the larger value keeps the forward mark from moving back when an information
        // frame carries an earlier time.
        m.forwardMark = std::max(m.forwardMark, m.currentTime);
    } else if (IsVideo(media.mediaKind)) {
        // The first video frame with a payload fixes the clock, later ones add their media time
        // difference. Head time 90000 with media time 5000 gives 90000; the next frame with media
        // time 5040 gives 90040, whatever its head time says. A base of 0 means no frame has been
        // seen yet, and a frame without payload leaves the clock alone.
        if (media.payloadLength != 0) {
            if (m.baseMediaTime != 0) {
                m.currentTime += media.mediaTime - m.baseMediaTime;
            } else {
                m.currentTime = head.frameTime != 0 ? head.frameTime : media.mediaTime;
            }
            m.baseMediaTime = media.mediaTime;
        }
        Mark(m) = Further(Mark(m), m.currentTime);
    }
    // Members fed by one read task move together.
    if (m.readTaskId != 0)
        for (auto &[id, other] : m_members)
            if (id != streamId && other.readTaskId == m.readTaskId)
                Mark(other) = Mark(m);
    // The frame may wait in the queue long after this call, so it is kept as a copy of its own.
    q.frame = OwnCopy(data, len, m_reverse && media.mediaKind == SHFL_MEDIA_END);
    // Frames other than video and information have no clock of their own here; they take the
    // member's current time and so sort beside its latest video.
    q.time = m.currentTime;
    m.queue.push_back(q);
    return true;
}

std::vector<sync_queued_frame> CPlaybackStreamSyncBase::TakeBatch(bool *again, CStreamCaptureObserver **sink)
{
    std::vector<sync_queued_frame> batch;
    CAutoLock guard(&m_lock);
    *sink = m_sink;
    // Forward, the limit is the smallest mark of the active members; in reverse, the largest.
    // Forward marks of 100 and 130 give 100, so queued video at 90 and 100 goes and 110 waits, as
    // a frame up to 100 may still come from the slower member.
    uint64_t threshold = m_reverse ? 0 : kSyncNoReverseMark;
    for (const auto &entry : m_members) {
        const sync_member &m = entry.second;
        if (m.active)
            threshold = m_reverse ? std::max(threshold, m.reverseMark) : std::min(threshold, m.forwardMark);
    }
    for (auto &entry : m_members) {
        sync_member &m = entry.second;
        if (!m.active)
            continue;
        // Only the front is examined, so a held video frame also holds the sound behind it and
        // each member's frames are taken in arrival order.
        while (!m.queue.empty()) {
            const sync_queued_frame &f = m.queue.front();
            bool go;
            if (f.information) {
                go = f.time <= threshold;
            } else if (!IsVideo(f.mediaKind)) {
                go = true;
                if (f.mediaKind == SHFL_MEDIA_END) {
                    // The ended member no longer counts towards the limit, which may free frames
                    // of the others; again makes Release work out a new limit.
                    m.active = 0;
                    *again = true;
                }
            } else {
                // A video frame without payload does not wait for the other members.
                go = (m_reverse ? f.time >= threshold : f.time <= threshold) || f.payloadLength == 0;
            }
            if (!go)
                break;
            batch.push_back(f);
            m.queue.pop_front();
        }
    }
    bool reverse = m_reverse;
    // Frames were collected member by member; a stable sort interleaves them by time and keeps the
    // collected order where times are equal.
    std::stable_sort(batch.begin(), batch.end(), [reverse](const sync_queued_frame &a, const sync_queued_frame &b) {
        return reverse ? a.time > b.time : a.time < b.time;
    });
    return batch;
}

void CPlaybackStreamSyncBase::Release()
{
    // Held over all rounds, so batches taken by different threads cannot reach the sink
    // interleaved. The sink runs without m_lock, so other threads can go on queueing meanwhile.
    CAutoLock order(&m_releaseLock);
    bool again = true;
    while (again) {
        again = false;
        CStreamCaptureObserver *sink = nullptr;
        std::vector<sync_queued_frame> batch = TakeBatch(&again, &sink);
        for (sync_queued_frame &f : batch) {
            if (sink)
                sink->OnFrame(int(f.streamId), static_cast<const char *>(f.frame->GetData()), f.frame->GetLength(),
                              int(f.flag));
            // The batch owns its frames, so they are freed even when no sink is set.
            delete f.frame;
        }
    }
}

bool CPlaybackStreamSyncBase::ApplyEvent(const MV_INTERACTION_DEF::event_notify_param &e)
{
    bool pass = false;
    {
        CAutoLock guard(&m_lock);
        auto it = m_members.find(e.dwId);
        if (it == m_members.end())
            return false;
        sync_member &m = it->second;
        switch (e.dwCode) {
        case NOTIFY_TASK_DONE:
            // Another active member can only tighten the limit, so pass stays false and nothing is
            // released.
            m.active = 1;
            break;
        case NOTIFY_TASK_FAILED:
        case NOTIFY_NO_RECORD_DATA:
        case NOTIFY_RECORD_LIST_EMPTY:
            m.active = 0;
            DropQueue(m);
            pass = true;
            break;
        case NOTIFY_STREAM_OPENED:
            // dwParam carries the read task id, as SetFrameSink of the stream source raises it.
            // Members with the same id share their marks from here on.
            m.readTaskId = uint32_t(e.dwParam);
            m.baseMediaTime = m.currentTime = m.forwardMark = 0;
            m.reverseMark = kSyncNoReverseMark;
            pass = true;
            break;
        case NOTIFY_STREAM_CLOSED:
            DropQueue(m);
            // With task id 0 the member no longer moves together with those still fed by the task.
            m.readTaskId = 0;
            m.baseMediaTime = m.currentTime = m.forwardMark = 0;
            m.reverseMark = kSyncNoReverseMark;
            pass = true;
            break;
        default:
            break;
        }
    }
    // The end travels as a frame through the queue, so it stays behind the frames still waiting
    // there. It is queued outside the block above because OnFrame may call Release, which needs
    // m_lock free.
    if (e.dwCode == NOTIFY_STREAM_END) {
        char end[SHFL_MIN_FRAME];
        MakeSyncEndFrame(end);
        OnFrame(int(e.dwId), end, SHFL_MIN_FRAME, 0);
    }
    if (pass)
        Release();
    // Tells only that the stream is a member; codes without a case above also end here.
    return true;
}

CPbStreamSyncBindCH::~CPbStreamSyncBindCH()
{
    // Repeated here although the base destructor does it too: calls under way must end while this
    // class's part and its overrides still exist.
    Shutdown();
}

void CPbStreamSyncBindCH::AddMember(uint32_t streamId)
{
    InsertMember(streamId);
}

void CPbStreamSyncBindCH::RemoveMember(uint32_t streamId)
{
    EraseMember(streamId);
}

void CPbStreamSyncBindCH::FlushMember(uint32_t streamId, const int64_t *time)
{
    (void)time; // the mark restarts from the next frames
    ResetMark(streamId);
    Release();
}

void CPbStreamSyncBindCH::OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                                   CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    ApplyEvent(e);
}

CPbStreamSyncSingleCH::~CPbStreamSyncSingleCH()
{
    Shutdown();
}

void CPbStreamSyncSingleCH::AddMember(uint32_t streamId)
{
    InsertMember(streamId);
}

void CPbStreamSyncSingleCH::RemoveMember(uint32_t streamId)
{
    EraseMember(streamId);
}

void CPbStreamSyncSingleCH::OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                                     CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Here a failed, empty or ended stream leaves the group altogether: its queued frames are
    // deleted, later frames under its id are refused, and the remaining members are released up to
    // their new limit. Other codes change nothing.
    switch (e.dwCode) {
    case NOTIFY_TASK_FAILED:
    case NOTIFY_NO_RECORD_DATA:
    case NOTIFY_STREAM_END:
    case NOTIFY_RECORD_LIST_EMPTY:
        RemoveMember(e.dwId);
        break;
    default:
        break;
    }
}
