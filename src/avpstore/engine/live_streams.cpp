// The live-stream half of CRWControlManager: frames handed in by a recording
// host are buffered per stream within one memory limit and pumped, one frame
// per stream and round, into the write tasks of the stream's disk.
#include "avpstore/record/avp_state_notify.h"
#include "avpstore/engine/read_write_control.h"
#include "avpstore/record/write_log_control.h"
#include "common/share_manager.h"
#include "common/time_value.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

const char kLiveStreamsSource[] = "StoreManager\\RWControlManager";
// ReleaseMoreFrame sends one lost-frame report at most per span of this length, shared by all
// streams rather than counted for each.
const uint32_t kLostFrameReportSeconds = 60;

// A frame without a head counts as time 0, so ReleaseMoreFrame would take it for the oldest one.
uint64_t FrameTimeA(const CFrameDataEx *frame)
{
    return frame->Head() ? frame->Head()->frameTime : 0;
}

uint32_t Seconds(uint64_t fileTime)
{
    return static_cast<uint32_t>(CTimeValue::FromFileTime(fileTime).Seconds());
}

// Seconds of the second buffered priority frame; 0 with fewer than two.
uint32_t SecondPriorityTime(const live_stream_record &s)
{
    if (s.priorityFrames.size() < 2)
        return 0;
    return Seconds(FrameTimeA(*std::next(s.priorityFrames.begin())));
}

} // namespace

// LiveStreamInput compares the result with dropLevel as a number, so the numeric order of the
// priority constants decides which frames survive a gap. Frames that are not video, or lack a head
// or media information, rank as plain.
uint8_t FramePriority(const CFrameDataEx &frame)
{
    const _shfl_frame_head *head = frame.Head();
    const _shfl_media_info *media = frame.MediaInfo();
    if (!head || !media || media->mediaKind != SHFL_MEDIA_VIDEO)
        return FRAME_PRIORITY_PLAIN;
    if (head->keyFrame)
        return FRAME_PRIORITY_KEY;
    return media->special == SHFL_SPECIAL_INDEXED ? FRAME_PRIORITY_SPECIAL : FRAME_PRIORITY_PLAIN;
}

// Thread entry for StartPump, which passes the manager itself as the argument. One call runs
// MakeBlocks until no write task takes another frame.
void CRWControlManager::PumpProc(void *manager)
{
    static_cast<CRWControlManager *>(manager)->MakeBlocks();
}

uint32_t CRWControlManager::NowSeconds(uint64_t fileTime) const
{
    return Seconds(fileTime);
}

// Only stores the limit. Buffers already above it shrink when the next frame is accepted by
// LiveStreamInput, not here.
void CRWControlManager::SetStreamBufferLimit(uint64_t bytes)
{
    CAutoLock lock(&m_streamLock);
    m_limit = bytes;
}

// Needs m_streamLock held. The subtraction is capped at m_buffered so that the unsigned total
// cannot wrap, and the length is read before the reference is given up. The stream's own byte
// count is left to the caller.
void CRWControlManager::ReleaseFrame(CFrameDataEx *frame)
{
    m_buffered -= std::min<uint64_t>(m_buffered, frame->FrameLength());
    frame->Release();
}

void CRWControlManager::ReleaseAll(live_stream_record &s)
{
    for (CFrameDataEx *frame : s.frames)
        ReleaseFrame(frame);
    // Both lists hold the same pointers under a single reference, so priorityFrames is just
    // emptied and must not release anything itself.
    s.frames.clear();
    s.priorityFrames.clear();
    s.bytes = 0;
    s.anchor = 0;
}

// Returns true in every case, also for a handle already in use. A stream whose disk has no control
// is still kept: LiveStreamInput ignores its frames until AddControl binds it.
bool CRWControlManager::AddStream(uint32_t stream, const GUID &channel, uint32_t streamType, bool notRecording,
                                  uint16_t preRecordSeconds)
{
    // Locals are destroyed in reverse order, so this has to stand before the locks for its
    // destructor to run after they are released.
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    live_stream_record s;
    s.channel = channel;
    s.streamType = streamType;
    // The pump skips a stream with 0 here, so its frames stay buffered as pre-recording until
    // SetRecording turns it on.
    s.recording = notRecording ? 0 : 1;
    s.preRecordSeconds = preRecordSeconds;
    // The control is looked up before the stream lock: the manager's lock
    // comes first.
    GUID disk = m_links.log ? m_links.log->GetDiskOfChannel(channel) : GUID_NULL;
    s.control = Acquire(disk);
    CAutoLock lock(&m_streamLock);
    if (!s.control) {
        if (m_links.notify)
            m_links.notify->SetDiskUnavailable(disk);
    } else {
        if (m_links.log)
            m_links.log->SetDiskOfChannel(channel, disk);
        s.control->AddChannel(channel);
    }
    // The first registration wins: the new record is discarded with its settings and the existing
    // stream keeps its frames and state.
    if (m_streams.count(stream)) {
        CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(120));
        return true;
    }
    m_streams.emplace(stream, std::move(s));
    return true;
}

// Takes m_pendingLock before m_streamLock, the same order as MakeBlocks. As the pump holds
// m_pendingLock for its whole pass, no frame of this stream is on its way into a write task while
// the stream is erased.
bool CRWControlManager::RemoveStream(uint32_t stream)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock pending(&m_pendingLock);
    CAutoLock lock(&m_streamLock);
    if (auto p = m_pending.find(stream); p != m_pending.end()) {
        // MakeBlocks took this frame out of m_buffered when it moved it here, so it is released
        // directly; ReleaseFrame would subtract its length twice.
        p->second.frame->Release();
        m_pending.erase(p);
    }
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) {
        CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(160));
        return true;
    }
    live_stream_record &s = it->second;
    // firstFramePending is cleared when LiveStreamInput announces the stream, so a stream that
    // never had an accepted frame gets no stop entry.
    if (!s.firstFramePending && s.writeStreamLogs && m_links.log)
        m_links.log->StreamStop(s.channel, s.streamType, NowSeconds(m_now()));
    ReleaseAll(s);
    if (!s.firstFramePending && m_links.notify)
        m_links.notify->RemoveLiveStream(s.channel, s.streamType);
    m_streams.erase(it);
    return true;
}

// Ends the run under the old type and begins one under the new. Returns false for an unknown
// handle, an unchanged type or a stream not yet announced. Frames still buffered are pumped under
// the new type; one already in m_pending keeps the old, which was copied with it.
bool CRWControlManager::ChangeStreamType(uint32_t stream, uint32_t streamType)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock lock(&m_streamLock);
    auto it = m_streams.find(stream);
    if (it == m_streams.end() || it->second.streamType == streamType || it->second.firstFramePending)
        return false;
    live_stream_record &s = it->second;
    // Read once, so that the old run stops and the new one starts at the same second.
    uint32_t now = NowSeconds(m_now());
    if (m_links.log && s.writeStreamLogs)
        m_links.log->StreamStop(s.channel, s.streamType, now);
    if (m_links.notify)
        m_links.notify->RemoveLiveStream(s.channel, s.streamType);
    s.streamType = streamType;
    if (m_links.log && s.writeStreamLogs)
        m_links.log->StreamStart(s.channel, s.streamType, now);
    if (m_links.notify)
        m_links.notify->AddLiveStream(s.channel, s.streamType);
    return true;
}

// Keeps the record and its buffered frames, unlike RemoveStream. With firstFramePending set again,
// the next accepted frame announces the stream anew.
void CRWControlManager::StreamClosed(uint32_t stream)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock lock(&m_streamLock);
    auto it = m_streams.find(stream);
    if (it == m_streams.end())
        return;
    live_stream_record &s = it->second;
    if (!s.firstFramePending) {
        if (m_links.log && s.writeStreamLogs)
            m_links.log->StreamStop(s.channel, s.streamType, NowSeconds(m_now()));
        s.firstFramePending = 1;
        if (m_links.notify)
            m_links.notify->RemoveLiveStream(s.channel, s.streamType);
    }
    // Whatever arrives next follows a gap, so LiveStreamInput discards frames with a priority
    // value below 2 until one passes.
    s.dropLevel = 2;
}

// Applies to all streams of the channel, whatever their type.
void CRWControlManager::SetRecording(const GUID &channel, bool recording)
{
    CAutoLock lock(&m_streamLock);
    for (auto &[handle, s] : m_streams) {
        if (s.channel != channel)
            continue;
        s.recording = recording ? 1 : 0;
        // While recording, the pump takes frames away and the anchor is not kept up. Zero makes
        // LiveStreamInput derive it again from the frames then buffered.
        if (!recording)
            s.anchor = 0;
    }
}

// Cuts length down to the size the frame itself declares and returns false for a frame that is too
// short. The caller must store only the resulting length.
bool CRWControlManager::KeepFrameProper(live_stream_record &s, const void *bytes, uint32_t &length)
{
    // A frame is its head, media information, extension and payload. Fewer
    // bytes are no frame; more are not stored, since the head's length is
    // set from what is stored and they would become part of the frame.
    _shfl_media_info media{};
    // For input too short to hold the media information the structure stays zero, so nothing is
    // read past the end of the buffer.
    if (length >= SHFL_MIN_FRAME)
        std::memcpy(&media, static_cast<const uint8_t *>(bytes) + SHFL_HEAD_SIZE, sizeof(media));
    // The sum is formed in 64 bits. In 32 bits a payload of 4294967295 bytes without extension
    // would wrap to SHFL_MIN_FRAME - 1 and pass the length check.
    uint64_t proper = uint64_t(SHFL_MIN_FRAME) + media.extLength + media.payloadLength;
    char text[160];
    if (length < proper || length < SHFL_MIN_FRAME) {
        std::snprintf(text, sizeof text, "CRWControlManager::LiveStreamInput frame cut short, length %u", length);
        CShareManager::ReportMessage(text, kLiveStreamsSource, __LINE__);
        return false;
    }
    // Reported once per stream, since a host that pads its frames would otherwise cause a message
    // with each of them.
    if (length > proper && !s.surplusReported) {
        s.surplusReported = true;
        std::snprintf(text, sizeof text,
                      "CRWControlManager::LiveStreamInput frame longer than its head: %u bytes, %u stored", length,
                      uint32_t(proper));
        CShareManager::ReportMessage(text, kLiveStreamsSource, __LINE__);
    }
    // The value is no larger than the incoming length at this point, so the narrowing loses
    // nothing.
    length = static_cast<uint32_t>(proper);
    return true;
}

// Checks a frame, stamps it, buffers it and then trims the buffers. While the stream has no
// control its frames are dropped silently, before any check of their content.
void CRWControlManager::LiveStreamInput(uint32_t stream, const void *bytes, uint32_t length)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock lock(&m_streamLock);
    auto it = m_streams.find(stream);
    if (it == m_streams.end() || !it->second.control || !bytes)
        return;
    live_stream_record &s = it->second;
    // The head is filled in below: a frame without one is not a frame.
    uint32_t magic = 0;
    // Input shorter than a head leaves magic at 0 instead of being read beyond its end.
    if (length >= SHFL_HEAD_SIZE)
        std::memcpy(&magic, bytes, sizeof(magic));
    if (magic != SHFL_MAGIC) {
        CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(240));
        return;
    }
    if (!KeepFrameProper(s, bytes, length))
        return;
    auto *frame = new CFrameDataEx(static_cast<const char *>(bytes), length, true);
    // This is the one reference the buffer owns. It moves with the frame into m_pending and is
    // given up when the frame is written or dropped.
    frame->AddRef();
    uint8_t priority = FramePriority(*frame);
    // After a gap only a frame of sufficient priority may resume the stream. At level 2 a frame of
    // value 1 is discarded; one of value 2 passes and resets the level below.
    if (s.dropLevel != 0 && s.dropLevel > priority) {
        frame->Release();
        return;
    }
    // With keepLevel1 set the resting level is 1, so frames of priority value 0 go on being
    // dropped even without a gap.
    s.dropLevel = s.keepLevel1 ? 1 : 0;
    uint64_t now = m_now();
    auto *h = static_cast<_shfl_frame_head *>(frame->GetData());
    // The arrival time replaces what the host sent. Pre-recording and the search for the oldest
    // stream both compare these times, so they must come from one clock.
    h->frameTime = now;
    h->lengthAfterHead = length - SHFL_HEAD_SIZE;
    h->channel = s.channel;
    // Both lists are filled in the same order; MakeBlocks relies on that when it compares only
    // their front entries.
    if (priority != FRAME_PRIORITY_PLAIN)
        s.priorityFrames.push_back(frame);
    s.frames.push_back(frame);
    s.bytes += length;
    m_buffered += length;
    uint32_t nowSeconds = NowSeconds(now);
    if (s.recording) {
        if (m_buffered > m_limit)
            ReleaseMoreFrame(nowSeconds, false);
    } else {
        if (m_buffered > m_limit)
            ReleaseMoreFrame(nowSeconds, true);
        // The buffer reaches at least the pre-record seconds back: the
        // oldest group goes once the next one alone covers them.
        if (s.anchor != 0 && nowSeconds >= s.anchor && nowSeconds - s.anchor >= s.preRecordSeconds) {
            // With preRecordSeconds 10 and key frames at 100, 105 and 110, the anchor is 105. At
            // 115 the group of 100 goes, the buffer begins at 105 and still covers 10 seconds, and
            // the anchor moves to 110. The test against a clock behind the anchor keeps the
            // unsigned difference from wrapping.
            DropOldestGroup(s);
            s.anchor = SecondPriorityTime(s);
        } else if (s.anchor == 0) {
            // Stays 0 while fewer than two priority frames are buffered, so it is tried again with
            // each accepted frame.
            s.anchor = SecondPriorityTime(s);
        }
    }
    if (s.firstFramePending) {
        s.firstFramePending = 0;
        if (m_links.notify)
            m_links.notify->AddLiveStream(s.channel, s.streamType);
        if (m_links.log && s.writeStreamLogs)
            m_links.log->StreamStart(s.channel, s.streamType, nowSeconds);
    }
}

// Drops frames from the front up to the next point the stream can begin at, and returns the bytes
// freed. With K for key and P for plain, K P P K loses its first three frames; K P P keeps only K
// and sets dropLevel to 1. A lone key frame gives 0, which ReleaseMoreFrame takes as nothing to
// gain.
uint64_t CRWControlManager::DropOldestGroup(live_stream_record &s)
{
    uint64_t freed = 0;
    CFrameDataEx *held = nullptr;
    bool dropped = false;
    auto drop = [&](CFrameDataEx *frame) REQUIRES(m_streamLock) {
        freed += frame->FrameLength();
        s.bytes -= std::min<uint64_t>(s.bytes, frame->FrameLength());
        ReleaseFrame(frame);
        dropped = true;
    };
    while (!s.frames.empty()) {
        CFrameDataEx *frame = s.frames.front();
        uint8_t priority = FramePriority(*frame);
        if (priority == FRAME_PRIORITY_KEY) {
            if (held) {
                drop(held);
                s.dropLevel = 0;
                return freed; // the stream now begins at a key frame
            }
            // The key frame is only set aside, because it may turn out to be the last one and then
            // has to stay.
            held = frame;
        } else if (priority == FRAME_PRIORITY_SPECIAL && dropped && !held) {
            // An indexed frame serves as a beginning only if something older was dropped and no
            // key frame is held back.
            return freed;
        }
        // Popped only after the returns above, so the frame the stream is to begin at remains at
        // the front of both lists.
        s.frames.pop_front();
        if (priority != FRAME_PRIORITY_PLAIN)
            s.priorityFrames.remove(frame);
        if (frame != held)
            drop(frame);
    }
    if (held) {
        // Nothing newer to begin at: the key frame stays.
        s.frames.push_front(held);
        s.priorityFrames.push_front(held);
        s.dropLevel = 1;
    } else {
        // Nothing is left to build on, so the stream waits for a frame of priority value 2 or
        // more.
        s.dropLevel = 2;
    }
    return freed;
}

// Frees the oldest group among all streams, again and again, until the total fits the limit; the
// stream that receives a frame is not necessarily the one that pays. LiveStreamInput calls this
// with m_streamLock held, so that lock must allow nested entry by the same thread.
void CRWControlManager::ReleaseMoreFrame(uint32_t now, bool renewAnchor)
{
    // A stream that cannot give anything back (a lone key frame) is passed
    // over for the next oldest; when none can, the buffers stay over the
    // limit until frames leave through the pump.
    CAutoLock lock(&m_streamLock);
    // Each round either frees bytes or adds a stream here, which is what makes the loop end.
    std::set<uint32_t> spent;
    while (m_buffered > m_limit && !m_streams.empty()) {
        auto chosen = m_streams.end();
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
            if (it->second.frames.empty() || spent.count(it->first))
                continue;
            if (chosen == m_streams.end() ||
                FrameTimeA(it->second.frames.front()) < FrameTimeA(chosen->second.frames.front()))
                chosen = it;
        }
        if (chosen == m_streams.end()) {
            char text[256];
            std::snprintf(text, sizeof(text),
                          "All Stream Only One Frame! ullAllFrameLen = %" PRIu64 ", ullMaxFrameLen = %" PRIu64
                          ", StreamInfoMap.size() = %d",
                          m_buffered, m_limit, static_cast<int>(m_streams.size()));
            CShareManager::ReportMessage(text, kLiveStreamsSource, 330);
            return;
        }
        live_stream_record &s = chosen->second;
        // Zero means nothing was reported yet. After a report at 1000 the next is due from 1061
        // on; a clock set back makes the unsigned difference huge and reports at once.
        if (m_lastLostReport == 0 || now - m_lastLostReport > kLostFrameReportSeconds) {
            m_lastLostReport = now;
            uint64_t a = FrameTimeA(s.frames.front());
            uint32_t ch = 0;
            std::memcpy(&ch, &s.channel, sizeof(ch));
            char text[256];
            std::snprintf(text, sizeof(text),
                          "CRWControlManager:ReleaseMoreFrame Lost Frame, ChGUID = 0x%X, StreamType = %d, ftRecTime = "
                          "%u:%u, ullAllFrameLen = %" PRIu64 ", ullMaxFrameLen = %" PRIu64 ", FrameNumber = %d",
                          ch, static_cast<int>(s.streamType), static_cast<uint32_t>(a >> 32),
                          static_cast<uint32_t>(a), m_buffered, m_limit, static_cast<int>(s.frames.size()));
            CShareManager::ReportError(text);
        }
        if (DropOldestGroup(s) == 0)
            spent.insert(chosen->first);
        // The drop changes which priority frame is the second, so the old anchor would no longer
        // describe the buffer.
        if (renewAnchor)
            s.anchor = SecondPriorityTime(s);
    }
}

// Each round has two phases: under m_streamLock one frame per stream moves to m_pending, then the
// frames are offered to the controls without that lock, so hosts can deliver meanwhile. A refused
// frame stays in m_pending and holds back its stream, which keeps the frames in order. The loop
// ends with a round in which none was taken.
void CRWControlManager::MakeBlocks()
{
    CAutoLock pendingLock(&m_pendingLock);
    bool moved = true;
    while (moved) {
        moved = false;
        {
            CAutoLock lock(&m_streamLock);
            for (auto &[handle, s] : m_streams) {
                if (!s.recording || s.frames.empty() || !s.control || m_pending.count(handle))
                    continue;
                CFrameDataEx *frame = s.frames.front();
                s.frames.pop_front();
                if (!s.priorityFrames.empty() && s.priorityFrames.front() == frame)
                    s.priorityFrames.pop_front();
                s.bytes -= std::min<uint64_t>(s.bytes, frame->FrameLength());
                // The frame leaves the account here although it still exists, so up to one frame
                // per stream is held outside the limit.
                m_buffered -= std::min<uint64_t>(m_buffered, frame->FrameLength());
                // The entry carries its own channel, type and control, so the second phase does
                // not depend on the stream record staying unchanged.
                m_pending.emplace(handle, pending_frame{frame, s.channel, s.streamType, s.control});
            }
        }
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            pending_frame &p = it->second;
            // False means the write task could not take the frame now, and it is offered again in
            // a later pass.
            if (!p.control->AddFrame(p.streamType, p.channel, *p.frame)) {
                ++it;
                continue;
            }
            p.frame->Release();
            it = m_pending.erase(it);
            moved = true;
        }
    }
}

// Fails with a report if the pump already runs; a second one would overwrite the handle of the
// first.
bool CRWControlManager::StartPump()
{
    if (m_pump) {
        CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(58));
        return false;
    }
    m_pump = CShareManager::CreateLoopThread(&CRWControlManager::PumpProc, this, 8, __FILE_NAME__, __LINE__,
                                             "##RecMakeBlock");
    return m_pump != nullptr;
}

// The pump ends first, so no more frames reach the write tasks while they are drained. Streams are
// expected to be removed beforehand; any left over are reported but not released here.
void CRWControlManager::StopRecording()
{
    if (!m_pump)
        CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(63));
    else
        CShareManager::DestoryThread(m_pump, __FILE_NAME__, __LINE__);
    m_pump = nullptr;
    {
        CAutoLock pending(&m_pendingLock);
        CAutoLock lock(&m_streamLock);
        if (!m_pending.empty())
            CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(84));
        if (!m_streams.empty())
            CShareManager::ReportAssert(kLiveStreamsSource, "ASSERT", ReportId(85));
    }
    // The read side goes on serving the dirs still open: only what the
    // controls hold for writing is written out and their sections closed.
    std::vector<std::shared_ptr<CReadWriteControl>> controls;
    {
        CAutoLock lock(&m_lock);
        // The copied pointers keep the controls alive, so the draining can run without m_lock and
        // Acquire need not wait for disk writes.
        for (auto &[key, control] : m_controls)
            controls.push_back(control);
    }
    for (auto &control : controls)
        control->DrainWrites();
}

// Frames waiting in m_pending are not part of this figure.
uint64_t CRWControlManager::BufferedBytes()
{
    CAutoLock lock(&m_streamLock);
    return m_buffered;
}

// Waits for a running pump pass to end, since MakeBlocks holds this lock throughout.
size_t CRWControlManager::PendingCount()
{
    CAutoLock lock(&m_pendingLock);
    return m_pending.size();
}

bool CRWControlManager::StreamSnapshot(uint32_t stream, live_stream_snapshot &out)
{
    CAutoLock lock(&m_streamLock);
    auto it = m_streams.find(stream);
    if (it == m_streams.end())
        return false;
    const live_stream_record &s = it->second;
    out = live_stream_snapshot{s.channel, s.streamType, s.dropLevel, s.recording, s.firstFramePending,
                               s.anchor, s.control != nullptr, {}, {}};
    for (CFrameDataEx *frame : s.frames) {
        out.frameTimes.push_back(FrameTimeA(frame));
        out.frameNumbers.push_back(frame->Head()->frameNumber);
    }
    return true;
}
