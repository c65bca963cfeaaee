/*
 * Presents several playback sources as one, splitting a stream's time window into segments played
 * one after another from whichever source holds the records. An open request first sends a record
 * search to each source; once the answers are in, the record lists are either merged into one
 * record-log answer or cut into non-overlapping segments. The current segment is opened on its
 * source under the request's id, and an end or failure event moves on to the next one. Frames and
 * events come back under that request id and leave under the caller's stream id. The segment lock
 * guards the id counter, searches and segments, the map lock guards the streams, and the operation
 * lock, which must be re-entrant, serializes control calls.
 */
#include "streamctrl/sources/pb_stream_from_multisource.h"

#include "common/time_value.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>

namespace {

FILETIME FileTimeOf(uint32_t seconds)
{
    FILETIME ft;
    CTimeValue(seconds, 0).ToFileTime(ft);
    return ft;
}

// A null time counts as second 0, which Reopen then uses as one edge of the new window.
uint32_t SecondsOf(const FILETIME *time)
{
    return time ? uint32_t(CTimeValue::FromFileTime(*time).Seconds()) : 0;
}

// A range test that relies on the numeric order of the PB_OPEN_ constants: a constant placed
// between these two becomes a playback kind, and its end and failure events then advance the
// segments.
bool IsPlaybackKind(uint32_t kind)
{
    return kind >= PB_OPEN_PLAYBACK && kind <= PB_OPEN_PLAIN_PLAYBACK;
}

bool IsBackwardKind(uint32_t kind)
{
    return kind == PB_OPEN_BACKWARD || kind == PB_OPEN_REVERSE_KEY_FRAMES;
}

// The sort is stable, so items with equal starts keep their order; in BuildSegments that leaves
// the lower source index first.
template <class T> void SortByStart(T &items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
}

} // namespace

CPbStream_From_MultiSource::CPbStream_From_MultiSource(std::vector<CPlaybackStreamBase *> sources)
    : m_sources(std::move(sources))
{
}

CPbStream_From_MultiSource::~CPbStream_From_MultiSource()
{
    DetachAll();
}

// The sources get this object both as frame sink and as event observable. Observing itself is what
// brings the events they raise to OnNotify, where inner ids are turned into stream ids.
int CPbStream_From_MultiSource::Attach(CStreamCaptureObserver *sink, CPlaybackEventSyncObservable *observer)
{
    CPlaybackStreamBase::Attach(sink, observer);
    for (CPlaybackStreamBase *source : m_sources)
        source->Attach(this, this);
    AddObserver(this);
    return 0;
}

// Observation of itself stops first, so events raised while the sources detach no longer reach
// OnNotify.
void CPbStream_From_MultiSource::Detach()
{
    RemoveObserver(this);
    for (CPlaybackStreamBase *source : m_sources)
        source->Detach();
    CPlaybackStreamBase::Detach();
}

// Only the outward sink changes. The sources are pointed at this object again, since a source
// delivering straight to the new sink would hand it request ids instead of stream ids.
bool CPbStream_From_MultiSource::SetFrameSink(CStreamCaptureObserver *sink)
{
    SwapFrameSink(sink);
    for (CPlaybackStreamBase *source : m_sources)
        source->SetFrameSink(this);
    return true;
}

// ---- requests ----

bool CPbStream_From_MultiSource::SearchRecordLog(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                                 uint32_t mask, uint8_t withDataLength)
{
    return OpenRequest(channel, id, start, end, mask, PB_OPEN_RECORD_LOG, 0, withDataLength, 0);
}

bool CPbStream_From_MultiSource::OpenPlainPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                                   uint32_t mask)
{
    return OpenRequest(channel, id, start, end, mask, PB_OPEN_PLAIN_PLAYBACK, 0, 0, 0);
}

bool CPbStream_From_MultiSource::OpenPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                              uint32_t mask, uint8_t storageStream, uint32_t option)
{
    return OpenRequest(channel, id, start, end, mask, PB_OPEN_PLAYBACK, storageStream, 0, option);
}

// Every kind of request starts as a record search on all sources; the kind matters only once the
// answers are in. Returns true when at least one source took the search, which doesn't yet mean
// that records exist.
bool CPbStream_From_MultiSource::OpenRequest(const GUID *channel, uint32_t streamId, uint32_t start, uint32_t end,
                                             uint32_t mask, uint32_t kind, uint8_t storageStream,
                                             uint8_t withDataLength, uint32_t option)
{
    uint32_t request;
    {
        CAutoLock segment(&m_segmentLock);
        // Requests and searches draw from one counter, so their ids never collide on an inner
        // source. With two sources and the counter at 0, the request is 1 and its searches are 2
        // and 3; the next request is 4.
        request = ++m_counter;
    }
    pb_stream_info info = pb_stream_info::Make(request, streamId, channel, kind, start, end, mask);
    info.option = option;
    info.storageStream = storageStream;
    InsertInfo(info);

    id_list searches;
    {
        CAutoLock segment(&m_segmentLock);
        // Creates the empty entry now. SearchAnswered later takes a missing entry as a sign that
        // the request was closed.
        m_segments[info.taskId];
        for (uint32_t i = 0; i < m_sources.size(); ++i) {
            ms_subrequest sub;
            sub.subRequestId = ++m_counter;
            sub.requestId = info.taskId;
            sub.sourceIndex = i;
            sub.source = m_sources[i];
            // The searches are registered before any source is called, so an answer that arrives
            // during the call finds its entry.
            m_subrequests[sub.subRequestId] = sub;
            searches.emplace_back(sub.subRequestId, sub.source);
        }
    }
    // The sources are called from a copied list without the segment lock, which SearchAnswered
    // needs.
    bool accepted = false;
    for (const auto &[sub, source] : searches) {
        if (source->SearchRecordLog(channel, sub, start, end, mask, withDataLength)) {
            accepted = true;
            continue;
        }
        // A refusal counts as an answer without records.
        CAutoLock segment(&m_segmentLock);
        auto it = m_subrequests.find(sub);
        if (it != m_subrequests.end())
            it->second.answered = true;
    }
    return accepted;
}

// Starts the searches, not the playback, which begins in StartFirstSegments after the answers. A
// stream that isn't in the created state is left alone, so a second call does nothing.
void CPbStream_From_MultiSource::Start(uint32_t id)
{
    CAutoLock op(&m_opLock);
    uint32_t request = 0;
    {
        CAutoLock map(&m_mapLock);
        auto it = m_streams.find(id);
        if (it == m_streams.end() || it->second.state != PB_STATE_CREATED)
            return;
        // Set before the sources start, because an answer may come back at once and
        // StartFirstSegments passes over streams that aren't in this state.
        it->second.state = PB_STATE_STARTED;
        request = it->second.taskId;
    }
    id_list searches;
    {
        CAutoLock segment(&m_segmentLock);
        // A zero subRequestId marks a search that SearchAnswered has already taken for closing.
        for (const auto &[subId, sub] : m_subrequests)
            if (sub.requestId == request && sub.subRequestId != 0)
                searches.emplace_back(subId, sub.source);
    }
    for (const auto &[sub, source] : searches)
        source->Start(sub);
}

// Ends both the searches still open and the playback on the current source. An unknown stream id
// is ignored.
void CPbStream_From_MultiSource::Close(uint32_t id)
{
    uint32_t request = 0;
    {
        CAutoLock op(&m_opLock);
        CAutoLock map(&m_mapLock);
        auto it = m_streams.find(id);
        if (it == m_streams.end())
            return;
        request = it->second.taskId;
        // With the stream gone, FindByTask no longer finds the request, so late frames and events
        // for it are dropped.
        m_streams.erase(it);
    }
    id_list inner;
    {
        CAutoLock segment(&m_segmentLock);
        auto it = m_segments.find(request);
        if (it != m_segments.end()) {
            const std::vector<ms_segment> &segments = it->second.segments;
            // After the last segment the index equals the count, yet that segment's source is
            // still open, so the index is clamped: with 3 segments, 3 becomes 2. It stays at -1
            // when nothing was opened, and then there is no playback to close.
            int current = std::min(it->second.current, int(segments.size()) - 1);
            if (current >= 0)
                inner.emplace_back(request, segments[size_t(current)].source);
            m_segments.erase(it);
        }
        for (auto sub = m_subrequests.begin(); sub != m_subrequests.end();) {
            if (sub->second.requestId != request) {
                ++sub;
                continue;
            }
            if (sub->second.subRequestId != 0)
                inner.emplace_back(sub->second.subRequestId, sub->second.source);
            sub = m_subrequests.erase(sub);
        }
    }
    // The inner closes run after the map and segment locks are released, so events they raise can
    // take those locks again.
    for (const auto &[innerId, source] : inner)
        source->Close(innerId);
}

// Jumps by replacing the request: the stream keeps its id but gets a new request id, new searches
// and new segments. The operation lock is held throughout, so no other control call sees the
// stream between close and open.
bool CPbStream_From_MultiSource::Reopen(uint32_t streamId, const FILETIME *time, uint32_t bound, uint32_t kind)
{
    CAutoLock op(&m_opLock);
    // A copy, because Close erases the stored entry and the channel, type mask and storage stream
    // are needed afterwards.
    pb_stream_info info;
    if (!FindByStream(streamId, &info))
        return false;
    Close(streamId);
    uint32_t t = SecondsOf(time);
    bool forward = kind == PB_OPEN_PLAYBACK;
    // The given time is the start when playing forward and the end otherwise. Time 500 with bound
    // 900 searches 500 to 900 forward; time 500 with bound 100 searches 100 to 500 backward.
    bool opened = OpenRequest(&info.channel, streamId, forward ? t : bound, forward ? bound : t, info.typeMask, kind,
                              info.storageStream, 0, 1);
    Start(streamId);
    return opened;
}

bool CPbStream_From_MultiSource::Seek(uint32_t id, const FILETIME *time, uint32_t lower)
{
    return Reopen(id, time, lower, PB_OPEN_BACKWARD);
}

bool CPbStream_From_MultiSource::SeekWithMode(uint32_t id, const FILETIME *time, uint32_t upper)
{
    return Reopen(id, time, upper, PB_OPEN_PLAYBACK);
}

// A stream already in this mode keeps its request and segments, and the call goes to the current
// source. From another mode the segments must be rebuilt in reverse order, so the request is
// reopened.
bool CPbStream_From_MultiSource::PlayReverseKeyFrames(uint32_t id, const FILETIME *time, uint32_t lower)
{
    CAutoLock op(&m_opLock);
    pb_stream_info info;
    if (!FindByStream(id, &info))
        return false;
    if (info.openKind == PB_OPEN_REVERSE_KEY_FRAMES) {
        uint32_t t = SecondsOf(time);
        return OnCurrentSegment(id, -1, [&](CPlaybackStreamBase *s, uint32_t r) {
            return s->PlayReverseKeyFrames(r, time, t);
        });
    }
    return Reopen(id, time, lower, PB_OPEN_REVERSE_KEY_FRAMES);
}

// Runs call(inner source, request id) on the current segment (the last one
// once the index ran past the end); keyFrameOnly, when not -1, is stored.
template <class Call> bool CPbStream_From_MultiSource::OnCurrentSegment(uint32_t streamId, int keyFrameOnly, Call call)
{
    // Fails before the first segment is opened, when the index is still -1.
    CAutoLock op(&m_opLock);
    uint32_t request;
    {
        CAutoLock map(&m_mapLock);
        auto it = m_streams.find(streamId);
        if (it == m_streams.end())
            return false;
        // Stored even if no segment is open yet; OpenSegment applies it to segments opened later,
        // so the mode survives a change of source.
        if (keyFrameOnly >= 0)
            it->second.keyFrameOnly = uint8_t(keyFrameOnly);
        request = it->second.taskId;
    }
    // Held during the call so that NextSegment can't close or replace the segment meanwhile. The
    // map lock was released first, so the two are not nested here.
    CAutoLock segment(&m_segmentLock);
    auto it = m_segments.find(request);
    if (it == m_segments.end() || it->second.segments.empty() || it->second.current < 0)
        return false;
    const std::vector<ms_segment> &segments = it->second.segments;
    size_t current = std::min(size_t(it->second.current), segments.size() - 1);
    return call(segments[current].source, request);
}

bool CPbStream_From_MultiSource::SetKeyFrameOnly(uint32_t id, const FILETIME *time)
{
    return OnCurrentSegment(id, 1, [&](CPlaybackStreamBase *s, uint32_t r) { return s->SetKeyFrameOnly(r, time); });
}

bool CPbStream_From_MultiSource::SetNormalPlay(uint32_t id, const FILETIME *time)
{
    return OnCurrentSegment(id, 0, [&](CPlaybackStreamBase *s, uint32_t r) { return s->SetNormalPlay(r, time); });
}

bool CPbStream_From_MultiSource::AckFrame(uint32_t id, uint32_t sequence)
{
    return OnCurrentSegment(id, -1, [&](CPlaybackStreamBase *s, uint32_t r) { return s->AckFrame(r, sequence); });
}

bool CPbStream_From_MultiSource::ResumePlay(uint32_t id, const FILETIME *time)
{
    return OnCurrentSegment(id, -1, [&](CPlaybackStreamBase *s, uint32_t r) { return s->ResumePlay(r, time); });
}

// Hands out copies taken under the segment lock. The index is -1 before playback begins and equals
// the segment count once the last segment is over.
bool CPbStream_From_MultiSource::GetSegments(uint32_t streamId, std::vector<ms_segment> *out, int *current)
{
    pb_stream_info info;
    if (!FindByStream(streamId, &info))
        return false;
    CAutoLock segment(&m_segmentLock);
    auto it = m_segments.find(info.taskId);
    if (it == m_segments.end())
        return false;
    *out = it->second.segments;
    *current = it->second.current;
    return true;
}

// ---- segments ----

std::vector<ms_segment> CPbStream_From_MultiSource::BuildSegments(
    uint32_t requestId, const std::vector<std::pair<CPlaybackStreamBase *, record_list>> &lists, uint32_t kind,
    uint32_t start, uint32_t end)
{
    // Works in four steps: fold each source's records, trim overlaps between sources, join
    // neighbours of the same source, then order by play direction. An empty result means that no
    // source has anything in the window.
    std::vector<ms_segment> segments;
    // Per source: records clipped to the window, overlapping ones folded.
    for (uint32_t index = 0; index < lists.size(); ++index) {
        std::vector<record_list_item> records(lists[index].second.begin(), lists[index].second.end());
        SortByStart(records);
        ms_segment current;
        bool have = false;
        auto flush = [&] {
            // Drops spans left empty by clipping. A record from 10 to 50 in the window 100 to 200
            // becomes 100 to 50 and is discarded here.
            if (have && current.start < current.end)
                segments.push_back(current);
        };
        for (const record_list_item &r : records) {
            uint32_t s = std::max(r.start, start);
            // A record with a start but a zero end counts as open and runs to the window's end.
            uint32_t e = std::min(r.end == 0 && r.start != 0 ? end : r.end, end);
            // Touching records are folded too. In the window 100 to 200, records 90 to 120 and 110
            // to 150 give one span, 100 to 150.
            if (have && s <= current.end) {
                current.end = std::max(current.end, e);
                continue;
            }
            flush();
            // The source index is the position in the lists argument; the overlap and joining
            // steps below use it to tell sources apart.
            current = ms_segment{requestId, index, s, e, lists[index].first};
            have = true;
        }
        flush();
    }
    SortByStart(segments);
    // Where sources overlap, the earlier segment keeps the span; at equal
    // starts the lower source index does.
    for (size_t d = 0; d < segments.size(); ++d) {
        size_t c = d + 1;
        while (c < segments.size()) {
            if (segments[c].sourceIndex == segments[d].sourceIndex || segments[c].start > segments[d].end)
                break;
            // After the swap the same pair is examined again, now with the lower index in front,
            // and the other segment is trimmed.
            if (segments[c].start == segments[d].start && segments[c].sourceIndex <= segments[d].sourceIndex) {
                std::swap(segments[c], segments[d]);
                continue;
            }
            // With source 0 at 100 to 150 and source 1 at 120 to 180, the second becomes 150 to
            // 180. Had it ended at 140, nothing would be left and it would be erased.
            segments[c].start = segments[d].end;
            if (segments[c].start >= segments[c].end)
                segments.erase(segments.begin() + long(c));
            else
                ++c;
        }
    }
    // One source's consecutive segments play as one; its reader skips gaps.
    std::vector<ms_segment> merged;
    // Source 0 with 100 to 120 and 140 to 160 becomes one segment, 100 to 160, if no other
    // source's segment lies between. This avoids a close and reopen on the same source.
    for (const ms_segment &s : segments) {
        if (!merged.empty() && merged.back().sourceIndex == s.sourceIndex) {
            ms_segment &last = merged.back();
            last.end = last.end == 0 || s.end == 0 ? 0 : std::max(last.end, s.end);
        } else {
            merged.push_back(s);
        }
    }
    SortByStart(merged);
    // Backward play begins with the latest segment, so index 0 is the first to play in either
    // direction.
    if (IsBackwardKind(kind))
        std::reverse(merged.begin(), merged.end());
    return merged;
}

// Opens, starts and positions a segment on its inner source. Called with the
// segment lock held.
void CPbStream_From_MultiSource::OpenSegment(const pb_stream_info &info, const ms_segment &segment)
{
    // Each segment is opened under the request id rather than an id of its own, which lets OnFrame
    // and OnNotify find the stream whichever source is playing.
    CPlaybackStreamBase *source = segment.source;
    const uint32_t request = info.taskId;
    if (info.openKind == PB_OPEN_PLAIN_PLAYBACK)
        source->OpenPlainPlayback(&info.channel, request, segment.start, segment.end, info.typeMask);
    else
        source->OpenPlayback(&info.channel, request, segment.start, segment.end, info.typeMask, info.storageStream,
                             info.option);
    source->Start(request);
    // The backward kinds are positioned at the segment's end, since they run from late to early.
    FILETIME endTime = FileTimeOf(segment.end);
    if (info.openKind == PB_OPEN_BACKWARD) {
        source->Seek(request, &endTime, segment.end);
    } else if (info.openKind == PB_OPEN_REVERSE_KEY_FRAMES) {
        // A newly opened source knows nothing of the mode set on the one before, so key-frame play
        // is applied again from the segment's start.
        source->PlayReverseKeyFrames(request, &endTime, segment.end);
    } else if (info.keyFrameOnly) {
        FILETIME startTime = FileTimeOf(segment.start);
        source->SetKeyFrameOnly(request, &startTime);
    }
}

// Stores one source's answer; the call that brings a request's last answer does the rest. A null
// list means no records, and an unknown or repeated answer is ignored.
void CPbStream_From_MultiSource::SearchAnswered(uint32_t subRequestId, const record_list *records)
{
    uint32_t request = 0;
    id_list searches;
    std::vector<std::pair<CPlaybackStreamBase *, record_list>> lists;
    {
        CAutoLock segment(&m_segmentLock);
        auto it = m_subrequests.find(subRequestId);
        if (it == m_subrequests.end() || it->second.answered)
            return;
        it->second.answered = true;
        // Copied because the list is used later, when the last source has answered, and the
        // event's own list need not last that long.
        if (records)
            it->second.records = *records;
        request = it->second.requestId;
        for (const auto &[id, sub] : m_subrequests)
            if (sub.requestId == request && !sub.answered)
                return;
        for (auto &[id, sub] : m_subrequests) {
            if (sub.requestId != request)
                continue;
            if (sub.subRequestId != 0)
                searches.emplace_back(sub.subRequestId, sub.source);
            // Marks the search as closed, so Start and Close skip it. The entry itself stays,
            // still answered, until the request is closed.
            sub.subRequestId = 0;
            lists.emplace_back(sub.source, sub.records);
        }
    }
    for (const auto &[sub, source] : searches)
        source->Close(sub);

    pb_stream_info info;
    if (!FindByTask(request, &info))
        return;
    if (info.openKind == PB_OPEN_RECORD_LOG) {
        record_list all;
        // The record log keeps overlaps between sources: the lists are joined and sorted, not cut
        // into segments.
        for (auto &entry : lists)
            all.splice(all.end(), entry.second);
        all.sort([](const record_list_item &a, const record_list_item &b) { return a.start < b.start; });
        SetTaskState(request, all.empty() ? PB_STATE_FAILED : PB_STATE_ANSWERED);
        if (all.empty())
            Raise(NOTIFY_RECORD_LIST_EMPTY, info.streamId, reinterpret_cast<uintptr_t>(&info.channel));
        else
            Raise(NOTIFY_RECORD_LIST, info.streamId, reinterpret_cast<uintptr_t>(&info.channel),
                  reinterpret_cast<uintptr_t>(&all));
        return;
    }
    std::vector<ms_segment> segments = BuildSegments(request, lists, info.openKind, info.start, info.end);
    {
        CAutoLock segment(&m_segmentLock);
        auto it = m_segments.find(request);
        if (it == m_segments.end())
            return; // closed meanwhile
        it->second.segments = std::move(segments);
        // The index stays at -1 until StartFirstSegments opens something, which makes
        // OnCurrentSegment refuse calls until then.
        it->second.current = -1;
        it->second.built = true;
        // This looks at the searches of all requests, not just this one. If streams A and B are
        // opened together and A is answered first, A waits here and both begin after B's last
        // answer.
        for (const auto &[id, sub] : m_subrequests)
            if (!sub.answered)
                return;
    }
    StartFirstSegments();
}

// Once every search of every request is answered: opens the first segment of
// each started request that has not begun yet.
void CPbStream_From_MultiSource::StartFirstSegments()
{
    std::vector<pb_stream_info> started;
    {
        CAutoLock map(&m_mapLock);
        for (const auto &[id, info] : m_streams)
            if (info.state == PB_STATE_STARTED)
                started.push_back(info);
    }
    std::vector<pb_stream_info> empty;
    {
        CAutoLock segment(&m_segmentLock);
        for (const pb_stream_info &info : started) {
            auto it = m_segments.find(info.taskId);
            if (it == m_segments.end() || !it->second.built || it->second.started)
                continue;
            // Set under the segment lock, so a later or concurrent pass can't open the first
            // segment twice.
            it->second.started = true;
            if (it->second.segments.empty()) {
                empty.push_back(info);
                continue;
            }
            it->second.current = 0;
            OpenSegment(info, it->second.segments[0]);
        }
    }
    // Raised after the segment lock is released, so a receiver may call back into this object, for
    // instance to close the stream.
    for (const pb_stream_info &info : empty)
        Raise(NOTIFY_TASK_FAILED, info.streamId, reinterpret_cast<uintptr_t>(&info.channel),
              AVPSTORE_ERR_NO_MORE_DATA);
}

// Moves to the next segment when the current one ends or fails, so a failing source is skipped
// rather than ending the stream. The stream ends when no segment is left.
void CPbStream_From_MultiSource::NextSegment(uint32_t requestId)
{
    pb_stream_info info;
    if (!FindByTask(requestId, &info))
        return;
    {
        CAutoLock segment(&m_segmentLock);
        auto it = m_segments.find(requestId);
        if (it == m_segments.end())
            return;
        std::vector<ms_segment> &segments = it->second.segments;
        const int i = it->second.current;
        const int count = int(segments.size());
        CPlaybackStreamBase *current = nullptr;
        if (i >= 0 && i < count) {
            current = segments[size_t(i)].source;
            // With two segments, the first call moves the index from 0 to 1, closes the old source
            // and opens segment 1. The second moves it to 2 and falls through to the end event,
            // leaving the last source open for Close and OnCurrentSegment.
            it->second.current = i + 1;
        }
        if (i + 1 >= 0 && i + 1 < count) {
            if (current)
                current->Close(requestId);
            OpenSegment(info, segments[size_t(i + 1)]);
            return;
        }
    }
    SetTaskState(requestId, PB_STATE_ENDED);
    Raise(NOTIFY_STREAM_END, info.streamId, reinterpret_cast<uintptr_t>(&info.channel));
}

// ---- from the inner sources ----

void CPbStream_From_MultiSource::OnFrame(int requestId, const char *data, unsigned len, int flag)
{
    pb_stream_info info;
    if (!FindByTask(uint32_t(requestId), &info))
        return;
    DeliverFrame(int(info.streamId), data, len, flag);
}

void CPbStream_From_MultiSource::Relay(MV_INTERACTION_DEF::event_notify_param e, const pb_stream_info &info,
                                       bool keepParam)
{
    // The event is a copy, so changing it leaves the sender's untouched. Unless keepParam is set,
    // dwParam becomes the address of the channel in the caller's info, which is good only while
    // that info lives.
    e.dwId = info.streamId;
    if (!keepParam)
        e.dwParam = reinterpret_cast<uintptr_t>(&info.channel);
    Raise(e);
}

void CPbStream_From_MultiSource::OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                                          CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Handled before the stream lookup, because these events carry search ids, which FindByTask
    // doesn't know.
    if (e.dwCode == NOTIFY_RECORD_LIST || e.dwCode == NOTIFY_RECORD_LIST_EMPTY) {
        SearchAnswered(e.dwId,
                       e.dwCode == NOTIFY_RECORD_LIST ? reinterpret_cast<const record_list *>(e.dwValue) : nullptr);
        return;
    }
    pb_stream_info info;
    if (!FindByTask(e.dwId, &info))
        return; // a search's events, or a request closed meanwhile
    switch (e.dwCode) {
    case NOTIFY_STREAM_OPENED:
    case NOTIFY_STREAM_CLOSED:
        Relay(e, info, true);
        break;
    case NOTIFY_TASK_DONE:
        // The state change lets one such event through; a repeat finds the answered state and is
        // dropped.
        if (info.state == PB_STATE_STARTED || info.state == PB_STATE_ENDED) {
            SetTaskState(info.taskId, PB_STATE_ANSWERED);
            Relay(e, info, false);
        }
        break;
    case NOTIFY_TASK_FAILED:
        // For playback the failure isn't passed on: the next segment takes over, or NextSegment
        // reports the stream's end.
        if (IsPlaybackKind(info.openKind)) {
            NextSegment(info.taskId);
        } else {
            SetTaskState(info.taskId, PB_STATE_FAILED);
            Relay(e, info, false);
        }
        break;
    // Unlike a failed task, this doesn't try the next segment; the stream goes to the error state
    // and the consumer is told.
    case NOTIFY_NO_RECORD_DATA:
        SetTaskState(info.taskId, PB_STATE_ERROR);
        Relay(e, info, false);
        break;
    case NOTIFY_STREAM_DAMAGE:
        Relay(e, info, false);
        break;
    // The end of one segment is not the end of the stream, so the event is held back; NextSegment
    // raises one after the last segment.
    case NOTIFY_STREAM_END:
        if (IsPlaybackKind(info.openKind))
            NextSegment(info.taskId);
        break;
    default:
        break;
    }
}
