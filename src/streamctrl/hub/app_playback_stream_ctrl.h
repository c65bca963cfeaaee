// The stream hub: the one entry of the stream layer for the windows, the
// players, the backup jobs and the playback controller. Callers open
// playbacks and searches by channel GUID and get stream ids; the hub keeps a
// record per id, makes the stream sources through its factory, joins
// playbacks into synchronisation groups, hands every frame to the registered
// frame sinks and every event to its observers, and makes an end frame for a
// stream that ends outside a group.
//
// Locks, in the order they nest: the control lock before the delivery lock
// (both over the record map: adding or removing a record, or taking an id,
// holds both; reading one takes either). The control lock is held while the
// hub calls into a stream source and is never taken on the frame path. The
// frame sinks run with no lock of the hub held.
#pragma once

#include "common/callback_list.h"
#include "common/critical_section.h"
#include "common/observer.h"
#include "kivo_types.h"
#include "streamctrl/sources/playback_stream_factory.h"

#include <cstdint>
#include <map>
#include <vector>

enum stream_record_kind : uint32_t {
    STREAM_KIND_GROUP = 0,
    STREAM_KIND_RECORD_SEARCH = 1,
    STREAM_KIND_PLAYBACK = 2,
    STREAM_KIND_DATE_SEARCH = 4,
    STREAM_KIND_CHANNEL_SEARCH = 5,
    STREAM_KIND_RECORD_DATA_LENGTH = 11,
};

enum stream_record_state : uint32_t {
    STREAM_STATE_OPENED = 1,
    STREAM_STATE_STARTED = 2,
    STREAM_STATE_GROUP = 3,
};

constexpr uint32_t kFirstHubStreamId = 124;
// Option of OpenPlayback for a pane: repositioning runs over [0, t] backwards
// and [t, 0xFFFFFFFF] forwards.
constexpr uint32_t kPlaybackOptionPane = 1;

struct stream_record {
    CPlaybackStreamSyncBase *sync = nullptr; // a group record's
    CPlaybackStreamBase *own = nullptr;      // the source this record owns
    CPlaybackStreamBase *shared = nullptr;   // another record's source that serves this one
    uint32_t groupId = 0;
    uint32_t state = STREAM_STATE_OPENED;
    uint32_t kind = STREAM_KIND_GROUP;
    std::vector<GUID> channels;     // parallel to memberIds
    std::vector<uint32_t> memberIds; // the ids the same source serves
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t typeMask = 0; // every record-type bit, the intelligence ones included
    uint8_t storageStream = 0;
    uint32_t lowerBound = 0;
    uint32_t upperBound = 0;

    CPlaybackStreamBase *Stream() const { return own ? own : shared; }
    // The channel at the index of id in memberIds; GUID_NULL when absent.
    GUID ChannelOf(uint32_t id) const;
};

class CAppPlaybackStreamCtrl : public CPlaybackEventSyncObservable, public CStreamCaptureObserver {
public:
    CAppPlaybackStreamCtrl() = default;
    ~CAppPlaybackStreamCtrl() override;

    static CAppPlaybackStreamCtrl *Instance();
    static void ReleaseInstance();

    void SetStreamFactory(CPlaybackStreamFactoryBase *factory);

    // Openings: an id (0 or false when the source refused the request).
    uint32_t OpenRecordSearch(const GUID *channel, uint32_t start, uint32_t end, uint32_t typeMask,
                              uint32_t sourceKind, uint8_t withDataLength);
    bool OpenPlayback(uint16_t count, const GUID *channels, uint32_t *ids, uint32_t start, uint32_t end,
                      uint32_t typeMask, uint8_t storageStream, uint32_t sourceKind, uint32_t option);
    uint32_t OpenDateSearch(const GUID *channel);
    uint32_t OpenChannelSearch();
    uint32_t OpenRecordSizeQuery(const GUID *channel, uint32_t start, uint32_t end);

    // Group 0 makes a new group; answers the group id.
    uint32_t JoinSyncGroup(uint32_t streamId, uint32_t groupId);
    bool StartStream(uint32_t streamId);
    void CloseStream(uint32_t streamId);
    void AckFrame(uint32_t streamId, uint32_t sequence);
    bool SetNormalPlay(uint32_t streamId, const FILETIME *time);
    // A time of 0 stands for the record's start.
    bool SetKeyFrameOnly(uint32_t streamId, const FILETIME *time);
    bool Seek(uint32_t streamId, const FILETIME *time);
    bool SeekWithMode(uint32_t streamId, const FILETIME *time);
    bool PlayReverseKeyFrames(uint32_t streamId, const FILETIME *time);
    void SetSyncDirection(uint32_t groupId, bool reverse);
    void FlushSyncQueue(uint32_t streamId, const int64_t *time);
    bool IsInSyncGroup(uint32_t streamId);

    void AddFrameSink(CStreamCaptureObserver *sink);
    void RemoveFrameSink(CStreamCaptureObserver *sink);

    // Frames of the stream sources and groups (the reader's threads).
    void OnFrame(int streamId, const char *data, unsigned len, int flag) override;
    // Events of the stream sources and of the hub itself.
    void OnPlaybackEvent(MV_INTERACTION_DEF::event_notify_param event) override;

    // For tests: a copy of a record (false when the id is unknown).
    bool GetRecord(uint32_t streamId, stream_record *out);

private:
    typedef std::map<uint32_t, stream_record> record_map;

    // A new id; call with both locks held.
    uint32_t NextId() REQUIRES(m_controlLock, m_deliveryLock) { return ++m_counter; }
    // Creates and attaches a source, makes the request, stores the record.
    template <class Request> uint32_t OpenOne(uint32_t sourceKind, const GUID *channel, uint32_t id, stream_record record,
                                              Request request);
    CPlaybackStreamBase *NewSource(uint32_t sourceKind, const GUID *channel);
    void DropSource(CPlaybackStreamBase *source);
    // Runs call(stream, record) on the stream's source under the control lock.
    template <class Call> bool OnStream(uint32_t streamId, Call call);
    bool Reposition(uint32_t streamId, const FILETIME *time, int how);
    void MergeDevice(uint32_t streamId, uint32_t groupId);
    // The information record of a type-12 frame says the reader may go on.
    static bool AcksItself(const char *data, unsigned len, uint32_t *frameNumber);

    CCriticalSection m_controlLock;  // before m_deliveryLock
    CCriticalSection m_deliveryLock; // with m_controlLock: m_records, m_counter
    // Changed under both locks, read under either: more than the analysis
    // can name, so only the counter carries it.
    record_map m_records;
    uint32_t m_counter GUARDED_BY(m_deliveryLock) = kFirstHubStreamId - 1;
    CPlaybackStreamFactoryBase *m_factory = nullptr; // set at start-up
    CCallbackList<CStreamCaptureObserver> m_sinks;
};
