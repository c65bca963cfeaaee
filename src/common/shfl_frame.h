// The 'SHFL' frame: the one byte layout of every audio and video frame, on a
// recorder's disk, in backup folders, in read tasks and at the player input.
//
//   0  _shfl_frame_head  44 bytes
//  44  _shfl_media_info  24 bytes
//  68  _shfl_frame_ext   12 bytes, only when extLength is 12 (key frames, audio)
//  68 + extLength        payload, payloadLength bytes
#pragma once

#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t SHFL_MAGIC = 0x4C464853; // "SHFL"
constexpr uint32_t SHFL_HEAD_SIZE = 44;
constexpr uint32_t SHFL_MEDIA_INFO_SIZE = 24;
constexpr uint32_t SHFL_MIN_FRAME = SHFL_HEAD_SIZE + SHFL_MEDIA_INFO_SIZE; // 68
constexpr uint32_t SHFL_EXT_SIZE = 12;
constexpr uint8_t SHFL_SPECIAL_INDEXED = 0x80; // non-key frame indexed like a key frame

enum SHFL_MEDIA_KIND : uint8_t {
    SHFL_MEDIA_VIDEO = 0,
    SHFL_MEDIA_AUDIO = 1,
    SHFL_MEDIA_END = 2,
    SHFL_MEDIA_VIDEO_SHOW_NOW = 3,
    SHFL_MEDIA_VIDEO_NO_SHOW = 4,
    SHFL_MEDIA_END_ALT = 9,
};

enum SHFL_FRAME_TYPE : uint8_t {
    SHFL_FRAME_NONE = 0,
    SHFL_FRAME_NOT_INDEXED = 6,
    SHFL_FRAME_FROM_READER = 7,
    SHFL_FRAME_INFO = 12,
};

#pragma pack(push, 1)
struct _shfl_frame_head {
    uint32_t magic;
    uint8_t reserved0;
    uint8_t reserved1;
    uint8_t frameType;
    uint8_t keyFrame;
    GUID channel;
    uint32_t lengthAfterHead; // 24 + extension length + payload length
    uint64_t frameTime;       // FILETIME
    uint32_t frameNumber;
    uint32_t reserved2;
};

struct _shfl_media_info {
    uint8_t mediaKind;
    uint8_t extLength;
    uint8_t special;
    uint8_t reserved0;
    uint32_t payloadLength;
    uint8_t reserved1[8];
    uint64_t mediaTime; // FILETIME the player schedules by
};

struct _shfl_frame_ext {
    uint8_t reserved;
    uint8_t rateOrChannels; // video: non-zero for 33 ms frames; audio: channel count
    uint16_t dwAudioFormat;
    union {
        uint32_t dwVideoFormat; // 'H264', 'HEVC', 'MJPG'
        struct {
            uint16_t bitsPerSample;
            uint16_t reserved;
        } audio;
    };
    union {
        struct {
            uint16_t width;
            uint16_t height;
        } picture;
        uint32_t samplesPerSec;
    };
};
#pragma pack(pop)

static_assert(sizeof(_shfl_frame_head) == 44);
static_assert(offsetof(_shfl_frame_head, frameType) == 6);
static_assert(offsetof(_shfl_frame_head, keyFrame) == 7);
static_assert(offsetof(_shfl_frame_head, channel) == 8);
static_assert(offsetof(_shfl_frame_head, lengthAfterHead) == 24);
static_assert(offsetof(_shfl_frame_head, frameTime) == 28);
static_assert(offsetof(_shfl_frame_head, frameNumber) == 36);
static_assert(sizeof(_shfl_media_info) == 24);
static_assert(offsetof(_shfl_media_info, extLength) == 1);
static_assert(offsetof(_shfl_media_info, special) == 2);
static_assert(offsetof(_shfl_media_info, payloadLength) == 4);
static_assert(offsetof(_shfl_media_info, mediaTime) == 16);
static_assert(sizeof(_shfl_frame_ext) == 12);
static_assert(offsetof(_shfl_frame_ext, dwAudioFormat) == 2);
static_assert(offsetof(_shfl_frame_ext, dwVideoFormat) == 4);
static_assert(offsetof(_shfl_frame_ext, samplesPerSec) == 8);

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Checked view of one contiguous frame. Valid only when Parse returned true:
// then the head, the media information, the extension (if any) and the
// payload all lie inside the given bytes.
struct ShflFrameView {
    const _shfl_frame_head *head = nullptr;
    const _shfl_media_info *media = nullptr;
    const _shfl_frame_ext *ext = nullptr;
    const uint8_t *payload = nullptr;
    uint32_t payloadLength = 0;
    uint64_t frameLength = 0; // 44 + length after head

    // Applies the consistency rules every reader of frames applies.
    bool Parse(const void *data, uint64_t len);
};
