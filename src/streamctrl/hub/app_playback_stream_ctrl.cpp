/*
 * Keeps one table of records for playback streams and sync groups, passing commands down to the
 * sources and frames and events up to sinks and observers. An open call draws an id, has the
 * factory make a source and stores a record once the request is accepted; StartStream then runs it
 * and CloseStream erases it. JoinSyncGroup routes a stream through a group object and lets one
 * source serve several ids of a device. m_controlLock is taken before m_deliveryLock, and table
 * changes hold both, so either lock suffices for reading. Calls that may wait for a frame run
 * without the delivery lock, which OnFrame needs.
 */
#include "streamctrl/hub/app_playback_stream_ctrl.h"

#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/frame_data.h"
#include "common/guid_text.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

const char kAppPlaybackStreamCtrlSource[] = "CommonCode\\StreamInputManager\\AppPlaybackStreamCtrl";
constexpr uint32_t kInfoRecordSize = 64;


// The device id of the node with that GUID; false when no node has it.
bool DeviceOf(const GUID &channel, int *device)
{
    // The lookup hands out a node that has to be given back with ReleaseNodePtr, so the device id
    // is read before the release. When no node is found, *device keeps its old value.
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&channel, &node);
    if (!node)
        return false;
    *device = node->GetDeviceID();
    ReleaseNodePtr(&node);
    return true;
}

// Selects the source call that Reposition makes. REPOSITION_REVERSE_KEYS has no case of its own
// there but is reached through the default branch, so a new value needs its own case or it plays
// in reverse.
enum reposition_kind { REPOSITION_KEY_FRAMES, REPOSITION_SEEK, REPOSITION_SEEK_WITH_MODE, REPOSITION_REVERSE_KEYS };

} // namespace

// memberIds and channels run in parallel. With memberIds {5, 6} and channels {A, B}, id 6 is found
// at position 1 and gives B; id 9 is not found, so the position is 2, past the end of channels,
// and the result is GUID_NULL.
GUID stream_record::ChannelOf(uint32_t id) const
{
    size_t at = size_t(std::find(memberIds.begin(), memberIds.end(), id) - memberIds.begin());
    return at < channels.size() ? channels[at] : GUID_NULL;
}

// Only the table is emptied here. The records hold plain pointers, so sources and group objects
// are ended by CloseStream, not by this destructor.
CAppPlaybackStreamCtrl::~CAppPlaybackStreamCtrl()
{
    CAutoLock control(&m_controlLock);
    CAutoLock delivery(&m_deliveryLock);
    m_records.clear();
}

CAppPlaybackStreamCtrl *CAppPlaybackStreamCtrl::Instance()
{
    return CSingleton<CAppPlaybackStreamCtrl>::Instance();
}

void CAppPlaybackStreamCtrl::ReleaseInstance()
{
    CSingleton<CAppPlaybackStreamCtrl>::DestroyInstance();
}

void CAppPlaybackStreamCtrl::SetStreamFactory(CPlaybackStreamFactoryBase *factory)
{
    CAutoLock control(&m_controlLock);
    m_factory = factory;
}

// Returns null when no factory is set or the factory makes nothing. A new source reports straight
// to this object until JoinSyncGroup puts a group in between with SetFrameSink.
CPlaybackStreamBase *CAppPlaybackStreamCtrl::NewSource(uint32_t sourceKind, const GUID *channel)
{
    CPlaybackStreamBase *source = m_factory ? m_factory->CreateStream(sourceKind, channel) : nullptr;
    if (source)
        source->Attach(this, this);
    return source;
}

// Detaching comes first, so the source is cut off from this object before the factory destroys it.
// Destruction goes to the factory set at this moment, so a factory has to stay set until the
// sources it made are dropped.
void CAppPlaybackStreamCtrl::DropSource(CPlaybackStreamBase *source)
{
    source->Detach();
    if (m_factory)
        m_factory->DestroyStream(source);
}

// Common second half of the open calls. The id is drawn beforehand because the request already
// carries it to the source. Source creation and the request run without either lock, and the
// record is stored only after the request succeeds; on failure the source is dropped and 0, which
// stands for no stream, is returned.
template <class Request>
uint32_t CAppPlaybackStreamCtrl::OpenOne(uint32_t sourceKind, const GUID *channel, uint32_t id, stream_record record,
                                         Request request)
{
    CPlaybackStreamBase *source = NewSource(sourceKind, channel);
    if (!source)
        return 0;
    if (!request(source)) {
        DropSource(source);
        return 0;
    }
    // A fresh stream owns its source and is the only member on it. MergeDevice later extends both
    // lists when several ids share a source, and CloseStream reads the length of memberIds to
    // decide whether the source may end.
    record.own = source;
    record.channels.assign(1, channel ? *channel : GUID_NULL);
    record.memberIds.assign(1, id);
    CAutoLock control(&m_controlLock);
    CAutoLock delivery(&m_deliveryLock);
    m_records[id] = record;
    return id;
}

uint32_t CAppPlaybackStreamCtrl::OpenRecordSearch(const GUID *channel, uint32_t start, uint32_t end,
                                                  uint32_t typeMask, uint32_t sourceKind, uint8_t withDataLength)
{
    CheckReport(start < end, kAppPlaybackStreamCtrlSource, ReportId(57));
    uint32_t id;
    {
        CAutoLock control(&m_controlLock);
        CAutoLock delivery(&m_deliveryLock);
        id = NextId();
    }
    stream_record record;
    record.kind = STREAM_KIND_RECORD_SEARCH;
    record.start = start;
    record.end = end;
    record.typeMask = typeMask;
    return OpenOne(sourceKind, channel, id, record, [&](CPlaybackStreamBase *s) {
        return s->SearchRecordLog(channel, id, start, end, typeMask, withDataLength);
    });
}

// Opens one independent stream per channel. A failure does not undo the others: if the second of
// three channels fails, ids becomes {a, 0, c}, the result is false, and a and c stay open until
// the caller closes them.
bool CAppPlaybackStreamCtrl::OpenPlayback(uint16_t count, const GUID *channels, uint32_t *ids, uint32_t start,
                                          uint32_t end, uint32_t typeMask, uint8_t storageStream, uint32_t sourceKind,
                                          uint32_t option)
{
    CheckReport(count != 0, kAppPlaybackStreamCtrlSource, ReportId(118));
    CheckReport(channels != nullptr, kAppPlaybackStreamCtrlSource, ReportId(119));
    CheckReport(ids != nullptr, kAppPlaybackStreamCtrlSource, ReportId(120));
    if (count == 0 || !channels || !ids)
        return false;
    {
        // All ids are drawn in one locked step, before any source is made, so the locks are free
        // while the sources are created and asked to open.
        CAutoLock control(&m_controlLock);
        CAutoLock delivery(&m_deliveryLock);
        for (uint16_t i = 0; i < count; ++i)
            ids[i] = NextId();
    }
    stream_record record;
    record.kind = STREAM_KIND_PLAYBACK;
    record.start = start;
    record.end = end;
    record.typeMask = typeMask;
    record.storageStream = storageStream;
    // upperBound is what SeekWithMode later hands to the source, so this choice at opening time
    // affects later seeks; with other options the record keeps its default.
    if (option == kPlaybackOptionPane)
        record.upperBound = 0xFFFFFFFF;
    bool all = true;
    for (uint16_t i = 0; i < count; ++i) {
        const GUID *channel = &channels[i];
        uint32_t id = ids[i];
        ids[i] = OpenOne(sourceKind, channel, id, record, [&](CPlaybackStreamBase *s) {
            return s->OpenPlayback(channel, id, start, end, typeMask, storageStream, option);
        });
        // ids[i] is assigned first and tested here, so every channel is tried even after an
        // earlier one has failed.
        all = all && ids[i] != 0;
    }
    return all;
}

uint32_t CAppPlaybackStreamCtrl::OpenDateSearch(const GUID *channel)
{
    uint32_t id;
    {
        CAutoLock control(&m_controlLock);
        CAutoLock delivery(&m_deliveryLock);
        id = NextId();
    }
    stream_record record;
    record.kind = STREAM_KIND_DATE_SEARCH;
    return OpenOne(PB_SOURCE_RECBY_LOCAL, channel, id, record,
                   [&](CPlaybackStreamBase *s) { return s->SearchRecordDate(channel, id); });
}

uint32_t CAppPlaybackStreamCtrl::OpenChannelSearch()
{
    uint32_t id;
    {
        CAutoLock control(&m_controlLock);
        CAutoLock delivery(&m_deliveryLock);
        id = NextId();
    }
    stream_record record;
    record.kind = STREAM_KIND_CHANNEL_SEARCH;
    // The search is not tied to a channel, so the record's channel is GUID_NULL, and that is also
    // what the start event carries.
    return OpenOne(PB_SOURCE_RECBY_LOCAL, &GUID_NULL, id, record,
                   [&](CPlaybackStreamBase *s) { return s->SearchChannels(id, 0); });
}

uint32_t CAppPlaybackStreamCtrl::OpenRecordSizeQuery(const GUID *channel, uint32_t start, uint32_t end)
{
    uint32_t id;
    {
        CAutoLock control(&m_controlLock);
        CAutoLock delivery(&m_deliveryLock);
        id = NextId();
    }
    stream_record record;
    record.kind = STREAM_KIND_RECORD_DATA_LENGTH;
    // The source and the record get GUID_NULL; the real channel goes only into the query.
    // ChannelOf for this id therefore gives GUID_NULL, and the queried range is not kept in the
    // record.
    return OpenOne(PB_SOURCE_RECBY_LOCAL, &GUID_NULL, id, record, [&](CPlaybackStreamBase *s) {
        return s->QueryRecordDataLength(channel, id, start, end, 0xFFFFFFFF);
    });
}

// A groupId of 0 creates a group first, and a streamId of 0 joins nothing, so (0, 0) just makes an
// empty group. The group id is returned even when the stream is unknown; 0 comes back only when no
// group object could be made.
uint32_t CAppPlaybackStreamCtrl::JoinSyncGroup(uint32_t streamId, uint32_t groupId)
{
    if (groupId == 0) {
        CPlaybackStreamSyncBase *sync = m_factory ? m_factory->CreateBindSync() : nullptr;
        if (!sync)
            return 0;
        // The group hears the events published through NotifyObservers, and its output comes back
        // to this object. Both links are made before the group's record exists, so no stream can
        // join a half-connected group.
        AddObserver(sync);
        sync->SetSink(this);
        stream_record record;
        record.sync = sync;
        // A group lives in the same table and id space as the streams. This state makes
        // StartStream refuse a group id.
        record.state = STREAM_STATE_GROUP;
        CAutoLock control(&m_controlLock);
        CAutoLock delivery(&m_deliveryLock);
        groupId = NextId();
        m_records[groupId] = record;
    }
    if (streamId == 0)
        return groupId;
    CAutoLock control(&m_controlLock);
    GUID channel = GUID_NULL;
    CPlaybackStreamSyncBase *sync = nullptr;
    CPlaybackStreamBase *stream = nullptr;
    {
        CAutoLock delivery(&m_deliveryLock);
        auto it = m_records.find(streamId);
        if (it == m_records.end())
            return groupId;
        CheckReport(it->second.groupId != groupId, kAppPlaybackStreamCtrlSource, ReportId(568));
        CheckReport(it->second.groupId == 0, kAppPlaybackStreamCtrlSource, ReportId(569));
        // The membership is recorded even when the group has no object or the stream has no
        // channel. In those cases the frames keep their direct route, because the block below
        // needs both.
        it->second.groupId = groupId;
        auto group = m_records.find(groupId);
        if (group != m_records.end() && group->second.sync) {
            channel = it->second.ChannelOf(streamId);
            sync = group->second.sync;
            stream = it->second.Stream();
        }
    }
    // The member's frames pass the group before they reach the hub.
    if (sync && !IsNullGuid(channel)) {
        // The group learns the id before the source is switched to it, so the first rerouted frame
        // belongs to a known member. The delivery lock is already released, since switching the
        // sink can wait for a frame that needs it.
        sync->AddMember(streamId);
        if (stream)
            stream->SetFrameSink(sync);
    }
    MergeDevice(streamId, groupId);
    return groupId;
}

// Streams of channels of one device are read by one source: the first
// record's (or a started one's) source keeps serving, the others' ids are
// reopened on it and their sources end. Called with the control lock held.
void CAppPlaybackStreamCtrl::MergeDevice(uint32_t streamId, uint32_t groupId)
{
    stream_record joined;
    {
        CAutoLock delivery(&m_deliveryLock);
        auto it = m_records.find(streamId);
        if (it == m_records.end())
            return;
        joined = it->second;
    }
    int device = 0;
    // A stream whose channel has no node cannot be matched to a device, so it keeps its own source
    // and stays in the group.
    if (!DeviceOf(joined.ChannelOf(streamId), &device))
        return;
    std::vector<uint32_t> ids;
    std::vector<GUID> channels;
    std::vector<CPlaybackStreamBase *> owners;
    CPlaybackStreamBase *keeper = nullptr;
    // The control lock held by the caller is enough for this read. Records living on a shared
    // source have no own source and are skipped, but their ids come in through the owner's
    // memberIds. Checking the first channel is enough, as members of one source share a device.
    for (const auto &[id, record] : m_records) {
        int other = 0;
        if (record.groupId != groupId || !record.own || record.channels.empty() ||
            !DeviceOf(record.channels.front(), &other) || other != device)
            continue;
        ids.insert(ids.end(), record.memberIds.begin(), record.memberIds.end());
        channels.insert(channels.end(), record.channels.begin(), record.channels.end());
        owners.push_back(record.own);
        // The first source found is kept unless a started one turns up; among several started ones
        // the last visited wins. With 5 opened on S1 and 6 started on S2, S2 is kept, S1 becomes a
        // spare, and id 5 is reopened on S2.
        if (!keeper || record.state == STREAM_STATE_STARTED)
            keeper = record.own;
    }
    // Every other source of the device ends (a displaced keeper too, so no
    // source is left without a record).
    std::set<CPlaybackStreamBase *> spares(owners.begin(), owners.end());
    spares.erase(keeper);
    for (size_t i = 0; i < ids.size(); ++i) {
        uint32_t id = ids[i];
        stream_record record;
        {
            CAutoLock delivery(&m_deliveryLock);
            auto it = m_records.find(id);
            if (it == m_records.end())
                continue;
            // Every member gets the full lists, so whichever closes first can hand the source on.
            // The joining stream's range replaces the stored one for all, and Reposition falls
            // back to that start when it gets no time.
            it->second.memberIds = ids;
            it->second.channels = channels;
            it->second.start = joined.start;
            it->second.end = joined.end;
            it->second.typeMask = joined.typeMask;
            it->second.storageStream = joined.storageStream;
            record = it->second;
        }
        // The id may sit on a spare as its owner or as a guest of a displaced keeper, and must be
        // closed there in both cases. Its state returns to opened, so it needs a new StartStream
        // on the kept source.
        CPlaybackStreamBase *old = spares.count(record.own) ? record.own : record.shared;
        if (old && spares.count(old)) {
            old->Close(id);
            CAutoLock delivery(&m_deliveryLock);
            m_records[id].state = STREAM_STATE_OPENED;
        }
        if (record.own == keeper)
            continue;
        {
            CAutoLock delivery(&m_deliveryLock);
            m_records[id].own = nullptr;
            m_records[id].shared = keeper;
        }
        // An id that was already a guest of the keeper is still open there and must not be opened
        // a second time.
        if (record.shared != keeper)
            keeper->OpenPlayback(&channels[i], id, joined.start, joined.end, joined.typeMask, joined.storageStream,
                                 kPlaybackOptionPane);
    }
    // The spares go last, after each id has been closed on them and its record points to the
    // keeper.
    for (CPlaybackStreamBase *spare : spares)
        DropSource(spare);
}

// Succeeds only from the opened state, so a second start, a group id or an unknown id returns
// false without touching a source.
bool CAppPlaybackStreamCtrl::StartStream(uint32_t streamId)
{
    CAutoLock control(&m_controlLock);
    GUID channel;
    uint32_t kind;
    {
        CAutoLock delivery(&m_deliveryLock);
        auto it = m_records.find(streamId);
        if (it == m_records.end() || it->second.state != STREAM_STATE_OPENED || !it->second.Stream())
            return false;
        channel = it->second.ChannelOf(streamId);
        kind = it->second.kind;
    }
    // The control lock has been held since the lookup, so the record cannot vanish in between.
    // Start runs without the delivery lock, leaving OnFrame free to pass frames on meanwhile.
    CPlaybackStreamBase *stream = m_records[streamId].Stream();
    stream->Start(streamId);
    {
        CAutoLock delivery(&m_deliveryLock);
        m_records[streamId].state = STREAM_STATE_STARTED;
    }
    MV_INTERACTION_DEF::event_notify_param e{};
    e.dwCode = NOTIFY_STREAM_STARTED;
    e.dwId = streamId;
    // The event carries the address of a local variable, valid only until OnPlaybackEvent returns;
    // an observer that needs the channel later must copy it.
    e.dwParam = reinterpret_cast<uintptr_t>(&channel);
    e.dwValue = kind;
    OnPlaybackEvent(e);
    return true;
}

// Works in stages: erase the record under both locks, unlink from the group under the control
// lock, then close the source with no lock held. Once the record is gone, OnFrame drops new frames
// for the id. If other members remain, the source survives and is handed to them at the end.
void CAppPlaybackStreamCtrl::CloseStream(uint32_t streamId)
{
    stream_record closed;
    CPlaybackStreamSyncBase *groupSync = nullptr;
    {
        CAutoLock control(&m_controlLock);
        std::vector<CPlaybackStreamBase *> members;
        {
            CAutoLock delivery(&m_deliveryLock);
            auto it = m_records.find(streamId);
            if (it == m_records.end())
                return;
            closed = it->second;
            auto group = m_records.find(closed.groupId);
            if (closed.groupId != 0 && group != m_records.end())
                groupSync = group->second.sync;
            // Closing a group sends its members' frames straight back to this object. Collecting
            // only owned sources covers guests too, since their frames come from a source owned by
            // another member.
            if (closed.sync)
                for (const auto &[id, record] : m_records)
                    if (record.groupId == streamId && record.own)
                        members.push_back(record.own);
            m_records.erase(it);
        }
        // Outside the delivery lock: a source waits here for a frame on its
        // way through the group, and that frame needs the delivery lock.
        for (CPlaybackStreamBase *member : members)
            member->SetFrameSink(this);
        // Under the control lock the group object cannot go away meanwhile.
        if (groupSync)
            groupSync->RemoveMember(streamId);
    }
    if (CPlaybackStreamBase *stream = closed.Stream()) {
        stream->Close(streamId);
        // With one member or none the source has no other user and ends here. Otherwise only this
        // id is closed on it.
        if (closed.memberIds.size() <= 1)
            DropSource(stream);
    }
    if (closed.sync) {
        // Events in flight and frames inside the group are waited for by its
        // destruction; no source delivers to it any more.
        closed.sync->Reset();
        if (m_factory)
            m_factory->DestroySync(closed.sync);
        else
            delete closed.sync;
    }
    // Groups and streams that were alone on their source are finished here; the rest passes a
    // shared source on.
    if (closed.memberIds.size() <= 1)
        return;
    std::vector<uint32_t> ids;
    std::vector<GUID> channels;
    for (size_t i = 0; i < closed.memberIds.size(); ++i)
        if (closed.memberIds[i] != streamId) {
            ids.push_back(closed.memberIds[i]);
            channels.push_back(i < closed.channels.size() ? closed.channels[i] : GUID_NULL);
        }
    CAutoLock control(&m_controlLock);
    CAutoLock delivery(&m_deliveryLock);
    bool first = true;
    // The first remaining record becomes the owner. If 5 owns S and 6 and 7 are guests, closing 5
    // leaves the lists {6, 7}, makes 6 the owner and keeps 7 as a guest. Closing 6 then leaves 7
    // alone, and closing 7 drops S.
    for (uint32_t id : ids) {
        auto it = m_records.find(id);
        if (it == m_records.end())
            continue;
        it->second.memberIds = ids;
        it->second.channels = channels;
        if (first && closed.Stream()) {
            it->second.own = closed.Stream();
            it->second.shared = nullptr;
        }
        first = false;
    }
}

// Runs a command on the stream's source, or returns false for an unknown id or a record without
// one. The control lock stays held so the source cannot be merged or replaced during the call,
// while the delivery lock is released so frames keep flowing. The call sees a copy of the record.
template <class Call> bool CAppPlaybackStreamCtrl::OnStream(uint32_t streamId, Call call)
{
    CAutoLock control(&m_controlLock);
    stream_record record;
    {
        CAutoLock delivery(&m_deliveryLock);
        auto it = m_records.find(streamId);
        if (it == m_records.end() || !it->second.Stream())
            return false;
        record = it->second;
    }
    return call(record.Stream(), record);
}

void CAppPlaybackStreamCtrl::AckFrame(uint32_t streamId, uint32_t sequence)
{
    OnStream(streamId, [&](CPlaybackStreamBase *s, const stream_record &) { return s->AckFrame(streamId, sequence); });
}

bool CAppPlaybackStreamCtrl::SetNormalPlay(uint32_t streamId, const FILETIME *time)
{
    return OnStream(streamId,
                    [&](CPlaybackStreamBase *s, const stream_record &) { return s->SetNormalPlay(streamId, time); });
}

// Shared path of the four positioning commands. Seeking and reverse play pass the record's
// lowerBound, seeking with mode passes upperBound, and key-frame play passes neither.
bool CAppPlaybackStreamCtrl::Reposition(uint32_t streamId, const FILETIME *time, int how)
{
    return OnStream(streamId, [&](CPlaybackStreamBase *s, const stream_record &r) {
        FILETIME at{};
        if (time)
            at = *time;
        // A missing time and an all-zero one are treated alike: both mean the start of the
        // stream's recorded range.
        if (at.dwLowDateTime == 0 && at.dwHighDateTime == 0)
            CTimeValue(r.start, 0).ToFileTime(at);
        switch (how) {
        case REPOSITION_KEY_FRAMES:
            return s->SetKeyFrameOnly(streamId, &at);
        case REPOSITION_SEEK:
            return s->Seek(streamId, &at, r.lowerBound);
        case REPOSITION_SEEK_WITH_MODE:
            return s->SeekWithMode(streamId, &at, r.upperBound);
        default:
            return s->PlayReverseKeyFrames(streamId, &at, r.lowerBound);
        }
    });
}

bool CAppPlaybackStreamCtrl::SetKeyFrameOnly(uint32_t streamId, const FILETIME *time)
{
    return Reposition(streamId, time, REPOSITION_KEY_FRAMES);
}

bool CAppPlaybackStreamCtrl::Seek(uint32_t streamId, const FILETIME *time)
{
    return Reposition(streamId, time, REPOSITION_SEEK);
}

bool CAppPlaybackStreamCtrl::SeekWithMode(uint32_t streamId, const FILETIME *time)
{
    return Reposition(streamId, time, REPOSITION_SEEK_WITH_MODE);
}

bool CAppPlaybackStreamCtrl::PlayReverseKeyFrames(uint32_t streamId, const FILETIME *time)
{
    return Reposition(streamId, time, REPOSITION_REVERSE_KEYS);
}

void CAppPlaybackStreamCtrl::SetSyncDirection(uint32_t groupId, bool reverse)
{
    CAutoLock control(&m_controlLock);
    auto it = m_records.find(groupId);
    if (it != m_records.end() && it->second.sync)
        it->second.sync->SetReverse(reverse);
}

void CAppPlaybackStreamCtrl::FlushSyncQueue(uint32_t streamId, const int64_t *time)
{
    // Under the control lock the group object cannot be destroyed meanwhile.
    CAutoLock control(&m_controlLock);
    auto it = m_records.find(streamId);
    if (it == m_records.end())
        return;
    auto group = m_records.find(it->second.groupId);
    // A stream outside a group, or one whose group has been closed, has no queue, so the call does
    // nothing.
    if (it->second.groupId != 0 && group != m_records.end() && group->second.sync)
        group->second.sync->FlushMember(streamId, time);
}

// Takes only the delivery lock, because OnPlaybackEvent asks on the event's thread, where waiting
// for the control lock could block against a holder that waits for this delivery.
bool CAppPlaybackStreamCtrl::IsInSyncGroup(uint32_t streamId)
{
    CAutoLock delivery(&m_deliveryLock);
    auto it = m_records.find(streamId);
    // A member keeps its groupId after the group is closed, so the number alone proves nothing;
    // the group's record must still exist.
    return it != m_records.end() && it->second.groupId != 0 && m_records.count(it->second.groupId) != 0;
}

void CAppPlaybackStreamCtrl::AddFrameSink(CStreamCaptureObserver *sink)
{
    m_sinks.Add(sink);
}

void CAppPlaybackStreamCtrl::RemoveFrameSink(CStreamCaptureObserver *sink)
{
    m_sinks.Remove(sink);
}

// Recognises an information frame whose record has bytes 4 to 19 all zero; OnFrame acknowledges
// such a frame itself. frameNumber is written only when the result is true.
bool CAppPlaybackStreamCtrl::AcksItself(const char *data, unsigned len, uint32_t *frameNumber)
{
    if (!data)
        return false;
    CFrameDataEx frame(data, len, false);
    const _shfl_frame_head *head = frame.Head();
    const _shfl_media_info *media = frame.MediaInfo();
    if (!head || !media || head->magic != SHFL_MAGIC || head->frameType != SHFL_FRAME_INFO)
        return false;
    // The information record follows the media information and its
    // extension; a block chain may carry it as its second segment. It is
    // read only where the frame holds all of it.
    const BYTE *record = nullptr;
    // Computed in 64 bits so that a huge extLength cannot wrap round to a small offset. With
    // extLength 100 the record ends at SHFL_MIN_FRAME + 164, and the frame must hold at least that
    // many bytes.
    uint64_t at = uint64_t(SHFL_MIN_FRAME) + media->extLength;
    if (len == FRAME_LEN_MEMBLOCK && frame.Segments().size() > 1) {
        // When a second segment exists it is the only place looked at; if it is too short there is
        // no fallback to the first. The comparison is signed, so a negative length is refused
        // rather than read as a very large one.
        const _mem_segment &second = *std::next(frame.Segments().begin());
        if (second.data && second.length >= int32_t(kInfoRecordSize))
            record = second.data;
    } else if (at + kInfoRecordSize <= frame.ContiguousLength()) {
        record = reinterpret_cast<const BYTE *>(head) + at;
    }
    if (!record)
        return false;
    for (int i = 4; i < 20; ++i)
        if (record[i] != 0)
            return false;
    *frameNumber = head->frameNumber;
    return true;
}

// Entry for frames coming directly from a source or out of a group. A frame without a record is
// dropped. The sinks are called after the lock is released, so a slow sink does not block the
// table, and a frame already past the check can still reach them while its stream is being closed.
void CAppPlaybackStreamCtrl::OnFrame(int streamId, const char *data, unsigned len, int flag)
{
    {
        CAutoLock delivery(&m_deliveryLock);
        auto it = m_records.find(uint32_t(streamId));
        if (it == m_records.end())
            return;
        uint32_t number = 0;
        // The source is acknowledged directly instead of through AckFrame, which takes the control
        // lock. Taking that lock here would reverse the lock order and could deadlock with a
        // thread that holds it while waiting for this frame.
        if (AcksItself(data, len, &number))
            if (CPlaybackStreamBase *stream = it->second.Stream())
                stream->AckFrame(uint32_t(streamId), number);
    }
    m_sinks.ForEach([&](CStreamCaptureObserver *sink) { sink->OnFrame(streamId, data, len, flag); });
}

void CAppPlaybackStreamCtrl::OnPlaybackEvent(MV_INTERACTION_DEF::event_notify_param event)
{
    // A group makes its own end frame.
    if (event.dwCode == NOTIFY_STREAM_END && !IsInSyncGroup(event.dwId)) {
        // The end frame is all zeros except for the magic at the start and the media type right
        // after the head. It goes through OnFrame, so it needs a live record like any other frame,
        // and the sinks get it before the observers hear of the end.
        char end[SHFL_MIN_FRAME] = {};
        uint32_t magic = SHFL_MAGIC;
        std::memcpy(end, &magic, sizeof magic);
        end[SHFL_HEAD_SIZE] = char(SHFL_MEDIA_END);
        OnFrame(int(event.dwId), end, SHFL_MIN_FRAME, 0);
    }
    NotifyObservers(event);
}

// Gives a snapshot. The source and group pointers in it still belong to this object and may be
// gone once the stream is closed or merged.
bool CAppPlaybackStreamCtrl::GetRecord(uint32_t streamId, stream_record *out)
{
    CAutoLock delivery(&m_deliveryLock);
    auto it = m_records.find(streamId);
    if (it == m_records.end())
        return false;
    *out = it->second;
    return true;
}
