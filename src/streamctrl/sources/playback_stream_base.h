// The interface through which the stream hub and the multi-source stream ask
// for recordings and searches. A stream source speaks in stream ids chosen by
// its caller, relays frames to one frame sink and raises stream-level events
// (event_notify_code.h) to one event observer.
#pragma once

#include "avpstore.h"
#include "common/critical_section.h"
#include "common/observer.h"
#include "kivo_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

// What a stream id was opened for.
enum pb_stream_open_kind : uint32_t {
    PB_OPEN_RECORD_LOG = 1,
    PB_OPEN_PLAYBACK = 2,
    PB_OPEN_BACKWARD = 3,          // multi-source stream only
    PB_OPEN_REVERSE_KEY_FRAMES = 4, // multi-source stream only
    PB_OPEN_PLAIN_PLAYBACK = 5,
    PB_OPEN_DATE_SEARCH = 6,
    PB_OPEN_CHANNEL_SEARCH = 7,
    PB_OPEN_PICTURE_LOG = 8,
    PB_OPEN_PICTURE = 9,
    PB_OPEN_PICTURE_EDIT = 10,
    PB_OPEN_TAG_SEARCH = 11,
    PB_OPEN_TAG_EDIT = 12,
    PB_OPEN_RECORD_DATA_LENGTH = 13,
};

// Life of a stream id.
enum pb_stream_state : uint32_t {
    PB_STATE_CREATED = 0,
    PB_STATE_STARTED = 1,
    PB_STATE_ANSWERED = 2, // opened, or a search answered
    PB_STATE_FAILED = 3,   // failed, or an empty result
    PB_STATE_ERROR = 4,    // 773
    PB_STATE_ENDED = 5,    // 774
};

struct pb_stream_info {
    uint32_t taskId = 0; // the reader's task id (a multi-source stream: its request id)
    uint32_t streamId = 0;
    GUID channel{};
    uint32_t openKind = 0;
    uint32_t state = PB_STATE_CREATED;
    uint32_t option = 0; // stored, not interpreted
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t typeMask = 0;
    uint8_t storageStream = 0;
    uint8_t keyFrameOnly = 0;

    // A new stream's record in state 0 (GUID_NULL without a channel).
    static pb_stream_info Make(uint32_t taskId, uint32_t streamId, const GUID *channel, uint32_t kind,
                               uint32_t start = 0, uint32_t end = 0, uint32_t mask = 0)
    {
        pb_stream_info info;
        info.taskId = taskId;
        info.streamId = streamId;
        if (channel)
            info.channel = *channel;
        info.openKind = kind;
        info.start = start;
        info.end = end;
        info.typeMask = mask;
        return info;
    }
};

// An entry of the record list of NOTIFY_RECORD_LIST: a record_log_item
// followed by a tag, so a list of them reads as record_log_items too.
struct record_list_item {
    GUID channel;
    uint8_t reserved[52];
    uint32_t type;
    uint32_t start;
    uint32_t end; // 0 while the record is still being written
    uint32_t dataLength;
    uint32_t tag; // always NOTIFY_TAG_PLAYBACK
};
static_assert(sizeof(record_list_item) == 88);
static_assert(offsetof(record_list_item, channel) == offsetof(record_log_item, channel));
static_assert(offsetof(record_list_item, reserved) == offsetof(record_log_item, reserved) &&
              offsetof(record_list_item, reserved) == 16);
static_assert(offsetof(record_list_item, type) == offsetof(record_log_item, type) &&
              offsetof(record_list_item, type) == 68);
static_assert(offsetof(record_list_item, start) == offsetof(record_log_item, start));
static_assert(offsetof(record_list_item, end) == offsetof(record_log_item, end));
static_assert(offsetof(record_list_item, dataLength) == offsetof(record_log_item, dataLength) &&
              offsetof(record_list_item, dataLength) == 80);
static_assert(offsetof(record_list_item, tag) == sizeof(record_log_item));

typedef std::list<record_list_item> record_list;

class CPlaybackStreamBase {
public:
    CPlaybackStreamBase() = default;
    virtual ~CPlaybackStreamBase() = default;
    CPlaybackStreamBase(const CPlaybackStreamBase &) = delete;
    CPlaybackStreamBase &operator=(const CPlaybackStreamBase &) = delete;

    // The base keeps the consumer; sources also register with their reader.
    virtual int Attach(CStreamCaptureObserver *sink, CPlaybackEventSyncObservable *observer);
    virtual void Detach();
    // Openings: whether the request was accepted; it runs once started.
    virtual bool SearchRecordLog(const GUID *, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) { return false; }
    virtual bool OpenPlainPlayback(const GUID *, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool OpenPlayback(const GUID *, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t)
    {
        return false;
    }
    virtual bool SearchRecDate(const GUID *, uint32_t, uint32_t) { return false; }
    virtual bool SearchRecordDate(const GUID *, uint32_t) { return false; }
    virtual bool SearchChannels(uint32_t, uint32_t) { return false; }
    virtual bool SearchPictureLog(uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool GetPicture(const GUID *, uint32_t, const uint32_t[2]) { return false; }
    virtual bool OpenPictureEdit(const GUID *, uint32_t) { return false; }
    virtual bool PictureInput(uint32_t, const FILETIME *, uint8_t, const char *, const void *, uint32_t)
    {
        return false;
    }
    virtual bool DeletePicture(uint32_t, const FILETIME *) { return false; }
    virtual bool SearchTag(uint32_t, uint32_t, uint32_t) { return false; }
    virtual bool OpenTagEdit(const GUID *, uint32_t) { return false; }
    virtual bool AddRecordTag(uint32_t, uint32_t, const char *) { return false; }
    virtual bool DeleteRecordTag(uint32_t, const void *) { return false; }
    // Mode changes and acknowledgements of an open stream.
    virtual bool SetKeyFrameOnly(uint32_t, const FILETIME *) { return false; }
    virtual bool SetNormalPlay(uint32_t, const FILETIME *) { return false; }
    virtual bool Seek(uint32_t, const FILETIME *, uint32_t) { return false; }
    virtual bool SeekWithMode(uint32_t, const FILETIME *, uint32_t) { return false; }
    virtual bool PlayReverseKeyFrames(uint32_t, const FILETIME *, uint32_t) { return false; }
    virtual bool AckFrame(uint32_t, uint32_t) { return false; }
    virtual void Start(uint32_t) {}
    virtual void Close(uint32_t) {}
    virtual bool ResumePlay(uint32_t, const FILETIME *) { return false; }
    virtual bool QueryRecordDataLength(const GUID *, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
    virtual int ProbeTask(uint32_t) { return 0; }
    virtual void NoOp(uint32_t) {}
    // Replaces the frame sink and tells the new one every open stream (3329).
    virtual bool SetFrameSink(CStreamCaptureObserver *sink);

    // For tests: a copy of a stream's record (false when the id is unknown).
    bool GetStreamInfo(uint32_t streamId, pb_stream_info *out);

protected:
    // Stores info under its stream id unless the id is taken; lock order:
    // operation lock before map lock.
    void InsertInfo(const pb_stream_info &info);
    // Under the map lock, the stream whose task id is taskId.
    bool FindByTask(uint32_t taskId, pb_stream_info *out);
    bool FindByStream(uint32_t streamId, pb_stream_info *out);
    // The state of the stream whose task id is taskId.
    void SetTaskState(uint32_t taskId, uint32_t state);
    // Events are raised with no lock of the source held.
    void Raise(uint32_t code, uint32_t id, uintptr_t param = 0, uintptr_t value = 0, uint32_t extra = 0)
        EXCLUDES(m_opLock, m_mapLock, m_deliveryLock);
    void Raise(MV_INTERACTION_DEF::event_notify_param e) EXCLUDES(m_opLock, m_mapLock, m_deliveryLock);
    // Hands a frame to the frame sink. A sink replaced by SetFrameSink or
    // Detach gets no frame once that call has returned.
    void DeliverFrame(int streamId, const char *data, unsigned len, int flag);
    void SwapFrameSink(CStreamCaptureObserver *sink);

    // Changed by Attach, Detach and SetFrameSink while other threads deliver.
    std::atomic<CStreamCaptureObserver *> m_frameSink{nullptr};
    std::atomic<CPlaybackEventSyncObservable *> m_eventObserver{nullptr};
    std::map<uint32_t, pb_stream_info> m_streams GUARDED_BY(m_mapLock);
    CCriticalSection m_opLock;  // serialises requests; before m_mapLock
    CCriticalSection m_mapLock; // guards m_streams; never held while calling out
    // Held while the frame sink runs and while it is replaced; taken alone.
    CCriticalSection m_deliveryLock;
};
