// The decoded picture: PCM sound, a video picture in the display's format,
// or a marker without data. Shared by reference between the decode engine,
// the play controls and the displays; only the count crosses threads.
#pragma once

#include "media_play_picture.h"
#include "mediaplay/audio/audio_codec.h"

#include <atomic>
#include <cstdint>

enum PICTURE_KIND : int32_t {
    PICTURE_AUDIO_EMPTY = 1,
    PICTURE_VIDEO_EMPTY = 2,
    PICTURE_AUDIO_PCM = 3,
    PICTURE_VIDEO_FRAME = 4,
    PICTURE_STREAM_END = 6,
    PICTURE_AUDIO_ERROR = 13,
    PICTURE_VIDEO_ERROR = 14,
};

// The picture's format: video size and FOURCC (0 = 24-bit BGR), or the
// format an audio decoder writes.
struct picture_video_format {
    uint16_t width;
    uint16_t height;
    uint32_t fourcc;
    uint32_t pictureSize;
};
union picture_format_block {
    picture_video_format video;
    audio_format_block audio;
};
static_assert(sizeof(picture_format_block) == 12, "the format block is 12 bytes");

struct _decoded_picture {
    int32_t dataLength;
    BYTE *data;            // dataLength bytes, owned by the record
    char watermark[17];    // 16 bytes and a zero; all zero without a watermark
    uint8_t keyFrame;      // 1: from a key frame, watermark trailer read
    uint32_t frameNumber;
    uint64_t reportedTime; // 100 ns since 1601: time A, or time B when A is 0
    uint64_t scheduleTime; // 100 ns: time B rebased onto the frame-head time
    int32_t kind;          // PICTURE_KIND
    picture_format_block format;
    std::atomic<int32_t> refCount;
};

// Data-less records (empty, end and error kinds) carry this many bytes.
constexpr int32_t kEmptyPictureBytes = 4;

// A new record of kind with one reference and dataLength zeroed bytes; a
// length of 0 or less is a failed check and gives an empty buffer.
_decoded_picture *NewPicture(int32_t kind, int32_t dataLength = kEmptyPictureBytes);
void AddRefPicture(_decoded_picture *picture);
// ReleasePicture (media_play_picture.h) drops one; the last one frees the
// data and the record.
