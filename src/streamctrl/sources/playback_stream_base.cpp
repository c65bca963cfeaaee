/*
 * Keeps a source's table of open streams and passes its frames and events on to one consumer.
 * Records are keyed by stream id, with a scan for lookups by task id. Frames are delivered under
 * the delivery lock, so replacing the sink waits for a frame under way, while events go out with
 * no lock held. Where the operation lock and the map lock are both needed, the operation lock
 * comes first.
 */
#include "streamctrl/sources/playback_stream_base.h"

#include "streamctrl/hub/event_notify_code.h"

#include <vector>

int CPlaybackStreamBase::Attach(CStreamCaptureObserver *sink, CPlaybackEventSyncObservable *observer)
{
    SwapFrameSink(sink);
    m_eventObserver = observer;
    return 0;
}

void CPlaybackStreamBase::Detach()
{
    SwapFrameSink(nullptr);
    m_eventObserver = nullptr;
}

bool CPlaybackStreamBase::SetFrameSink(CStreamCaptureObserver *sink)
{
    // Swapped before the streams are listed, so frames already reach the new sink when the 3329
    // events go to the event observer.
    SwapFrameSink(sink);
    // The open streams are taken under the locks but told after: a consumer
    // handling 3329 may call this source again, and the reader's threads
    // reach the consumer's locks before this source's.
    std::vector<std::pair<uint32_t, uint32_t>> open;
    {
        CAutoLock op(&m_opLock);
        CAutoLock map(&m_mapLock);
        for (const auto &[id, info] : m_streams)
            open.emplace_back(id, info.taskId);
    }
    for (const auto &[id, task] : open)
        Raise(NOTIFY_STREAM_OPENED, id, task);
    return true;
}

bool CPlaybackStreamBase::GetStreamInfo(uint32_t streamId, pb_stream_info *out)
{
    return FindByStream(streamId, out);
}

void CPlaybackStreamBase::InsertInfo(const pb_stream_info &info)
{
    CAutoLock op(&m_opLock);
    CAutoLock map(&m_mapLock);
    // emplace leaves an existing record untouched, so a second insert under the same stream id has
    // no effect.
    m_streams.emplace(info.streamId, info);
}

bool CPlaybackStreamBase::FindByTask(uint32_t taskId, pb_stream_info *out)
{
    CAutoLock map(&m_mapLock);
    // The map is keyed by stream id, so this is a scan; the lowest matching stream id wins,
    // whereas SetTaskState changes each match.
    for (const auto &entry : m_streams) {
        if (entry.second.taskId == taskId) {
            *out = entry.second;
            return true;
        }
    }
    return false;
}

bool CPlaybackStreamBase::FindByStream(uint32_t streamId, pb_stream_info *out)
{
    CAutoLock map(&m_mapLock);
    auto it = m_streams.find(streamId);
    if (it == m_streams.end())
        return false;
    *out = it->second;
    return true;
}

void CPlaybackStreamBase::SetTaskState(uint32_t taskId, uint32_t state)
{
    CAutoLock map(&m_mapLock);
    for (auto &entry : m_streams)
        if (entry.second.taskId == taskId)
            entry.second.state = state;
}

void CPlaybackStreamBase::Raise(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value, uint32_t extra)
{
    MV_INTERACTION_DEF::event_notify_param e{};
    e.dwCode = code;
    e.dwId = id;
    e.dwParam = param;
    e.dwValue = value;
    e.dwExtra = extra;
    Raise(e);
}

void CPlaybackStreamBase::Raise(MV_INTERACTION_DEF::event_notify_param e)
{
    // One load serves both the test and the call, so a Detach in between cannot turn the tested
    // pointer into null.
    if (CPlaybackEventSyncObservable *observer = m_eventObserver.load())
        observer->OnPlaybackEvent(e);
}

void CPlaybackStreamBase::DeliverFrame(int streamId, const char *data, unsigned len, int flag)
{
    CAutoLock delivery(&m_deliveryLock);
    if (CStreamCaptureObserver *sink = m_frameSink.load())
        sink->OnFrame(streamId, data, len, flag);
}

void CPlaybackStreamBase::SwapFrameSink(CStreamCaptureObserver *sink)
{
    // Waits for a frame on its way to the old sink: the old sink may be
    // destroyed as soon as this returns.
    CAutoLock delivery(&m_deliveryLock);
    m_frameSink = sink;
}
