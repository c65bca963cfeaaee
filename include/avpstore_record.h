// The recording side of the storage engine: a recording host hands live
// 'SHFL' frames to the engine, which buffers them per stream and, while a
// channel records, writes them into free sections of an opened disk.
//
// The host implements the stream provider (given to AVPSTORE_Initial) and,
// if it wants to hear about each channel's record state, a state observer.
// It describes each channel's recording with AVPSTORE_SetChannelRecordInfo,
// starts the recording side with AVPSTORE_Start and drives events with
// AVPSTORE_StartEventRecord / AVPSTORE_StopEventRecord. The engine opens
// and closes the live streams it needs through the provider; the host feeds
// each stream it opened with AVPSTORE_LiveStreamInput.
#pragma once

#include "avpstore.h"
#include "kivo_export.h"
#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

// Record reasons (low bits of a channel's record type flags).
enum AVP_RECORD_REASON : uint32_t {
    AVP_RECORD_MANUAL = 0x1,
    AVP_RECORD_CONTINUOUS = 0x2, // schedule or continuous recording
    AVP_RECORD_EVENT_A = 0x4,    // the two scheduled event kinds
    AVP_RECORD_EVENT_B = 0x8,
};

// Conditions the engine adds when it reports a channel's flags.
enum AVP_RECORD_CONDITION : uint32_t {
    AVP_COND_FIRST_DISK_SET = 0x80000000,
    AVP_COND_DISK_UNAVAILABLE = 0x40000000,
    AVP_COND_NO_LIVE_STREAM = 0x20000000,
};

enum STORAGE_MODE : int {
    STORAGE_MODE_MANUAL = 1,
    STORAGE_MODE_AUTO_INTENSIVE = 2,
};

// Live stream types: 1 main and 2 sub when both are recorded, 3 the only one.
enum AVP_STREAM_TYPE : uint32_t {
    AVP_STREAM_MAIN = 1,
    AVP_STREAM_SUB = 2,
    AVP_STREAM_SINGLE = 3,
};

#pragma pack(push, 1)
// How a stream is recorded for one purpose; A, B and C are the provider's.
struct stream_settings {
    uint32_t valueA;
    uint32_t valueB;
    uint8_t valueC;
    uint8_t unused;
    uint8_t option;     // the provider's option switched on
    uint8_t mainStream; // single stream: non-zero records the main stream
};

struct channel_record_info {
    uint8_t schedule[16];       // schedule recording; all zero: none
    uint8_t eventSchedule4[16]; // events of kind 4
    uint8_t eventSchedule8[16]; // events of kind 8
    uint8_t unused[24];
    stream_settings scheduleStream; // mode 1, schedule recording
    stream_settings eventStream;    // mode 1, events and pre-record buffering
    stream_settings intensiveStream; // mode 2
    uint16_t preRecordSeconds;
    uint16_t postRecordSeconds;
};
#pragma pack(pop)

static_assert(sizeof(stream_settings) == 12);
static_assert(offsetof(stream_settings, valueC) == 8);
static_assert(offsetof(stream_settings, option) == 10);
static_assert(offsetof(stream_settings, mainStream) == 11);
static_assert(sizeof(channel_record_info) == 112);
static_assert(offsetof(channel_record_info, eventSchedule4) == 16);
static_assert(offsetof(channel_record_info, eventSchedule8) == 32);
static_assert(offsetof(channel_record_info, scheduleStream) == 72);
static_assert(offsetof(channel_record_info, eventStream) == 84);
static_assert(offsetof(channel_record_info, intensiveStream) == 96);
static_assert(offsetof(channel_record_info, preRecordSeconds) == 108);
static_assert(offsetof(channel_record_info, postRecordSeconds) == 110);

// Implemented by the host; the engine calls it from its record-state thread.
class KIVO_EXPORT CAVPStoreStreamProvider {
public:
    virtual ~CAVPStoreStreamProvider() = default;
    // A stream handle, 0 when the stream could not be opened.
    virtual uint32_t OpenMainStream(const GUID &channel, uint32_t valueA, uint8_t valueC, uint32_t valueB,
                                    bool option) = 0;
    virtual void ChangeMainStream(uint32_t handle, uint32_t valueA, uint8_t valueC, uint32_t valueB) = 0;
    virtual uint32_t OpenSubStream(const GUID &channel, bool option) = 0;
    virtual void OptionOn(uint32_t handle) = 0;
    virtual void OptionOff(uint32_t handle) = 0;
    virtual void CloseStream(uint32_t handle) = 0;
};

// Implemented by the host. Calls come from engine threads that hold no lock
// of the engine: an observer may call the engine, and remove itself from
// inside a call. Once AVPSTORE_DelAVPStoreStateObserver returns, the
// observer is called no more (a call in flight on another thread is waited
// for).
class KIVO_EXPORT CAVPStoreStateObserver {
public:
    virtual ~CAVPStoreStateObserver() = default;
    // The channel's record type flags with conditions; 0 when it stopped.
    virtual void OnRecordState(const GUID &channel, uint32_t flags) = 0;
    // A section writer of that source failed (the device went away).
    virtual void OnWriteFailure(const GUID &source) = 0;
    virtual void OnUnused(const GUID &) {}
    // A bad block was met while writing a section of that source.
    virtual void OnBadBlock(const GUID &source) = 0;
    virtual void OnFirstDiskSet(const GUID &disk, bool member) = 0;
    virtual void OnSecondDiskSet(const GUID &disk, bool member) = 0;
    virtual void OnDiskUnavailable(const GUID &disk, bool unavailable) = 0;
};

extern "C" {
KIVO_EXPORT_BEGIN

// The recording side's threads and storage mode; the provider is the one
// given to AVPSTORE_Initial. A second start changes nothing.
bool AVPSTORE_Start();
// Stops the storage mode and the recording threads, writes out every block
// still held and closes the sections being written.
void AVPSTORE_Stop();
bool AVPSTORE_AddAVPStoreStateObserver(CAVPStoreStateObserver *observer);
void AVPSTORE_DelAVPStoreStateObserver(CAVPStoreStateObserver *observer);
// info null forgets the channel.
bool AVPSTORE_SetChannelRecordInfo(const GUID *channel, const channel_record_info *info);
bool AVPSTORE_StartEventRecord(const GUID *channel, uint32_t eventBits);
bool AVPSTORE_StopEventRecord(const GUID *channel, uint32_t eventBits);
// A live frame of a stream the engine opened: it starts with its 'SHFL'
// head, whose time, length and channel the engine fills in.
void AVPSTORE_LiveStreamInput(uint32_t stream, const void *frame, uint32_t length);
// The host's stream ended; it may deliver again, from a key frame.
void AVPSTORE_StreamClosed(uint32_t stream);

KIVO_EXPORT_END
} // extern "C"
