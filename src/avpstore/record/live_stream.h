// A live stream of the recording side: the frames buffered for it in
// memory, thinned by whole groups of pictures, kept for the pre-record
// window while its channel does not record.
#pragma once

#include "common/frame_data.h"
#include "kivo_types.h"

#include <cstdint>
#include <list>
#include <memory>

class CReadWriteControl;

// 2 a video key frame, 1 a special video frame, 0 anything else.
enum FRAME_PRIORITY : uint8_t {
    FRAME_PRIORITY_PLAIN = 0,
    FRAME_PRIORITY_SPECIAL = 1,
    FRAME_PRIORITY_KEY = 2,
};

uint8_t FramePriority(const CFrameDataEx &frame);

// Drop levels: 0 takes every frame, 1 refuses plain ones, 2 all but keys.
struct live_stream_record {
    GUID channel{};
    uint32_t streamType = 0;
    std::list<CFrameDataEx *> frames;         // every buffered frame, oldest first
    std::list<CFrameDataEx *> priorityFrames; // those of priority 1 or 2
    uint16_t preRecordSeconds = 0;
    uint8_t dropLevel = 2;
    uint8_t recording = 0;
    uint8_t firstFramePending = 1; // no frame delivered since added or closed
    uint8_t keepLevel1 = 0;
    uint8_t writeStreamLogs = 1;
    uint32_t anchor = 0; // seconds of the second buffered priority frame; 0 unset
    uint64_t bytes = 0;  // of the buffered frames
    bool surplusReported = false; // a frame longer than its head was reported
    std::shared_ptr<CReadWriteControl> control;
};

// What a test may see of a stream.
struct live_stream_snapshot {
    GUID channel;
    uint32_t streamType;
    uint8_t dropLevel;
    uint8_t recording;
    uint8_t firstFramePending;
    uint32_t anchor;
    bool bound;
    std::list<uint64_t> frameTimes;  // time A of each buffered frame
    std::list<uint32_t> frameNumbers; // the head's frame number of each
};

// The live streams as the recording side's stream control and record-state
// jobs drive them; the store's control manager keeps them (live_streams.cpp).
class CLiveStreams {
public:
    virtual ~CLiveStreams() = default;
    virtual bool AddStream(uint32_t stream, const GUID &channel, uint32_t streamType, bool notRecording,
                           uint16_t preRecordSeconds) = 0;
    virtual bool RemoveStream(uint32_t stream) = 0;
    virtual bool ChangeStreamType(uint32_t stream, uint32_t streamType) = 0;
    // Marks every live stream of the channel recording or not.
    virtual void SetRecording(const GUID &channel, bool recording) = 0;
};
