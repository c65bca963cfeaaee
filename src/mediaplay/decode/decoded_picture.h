// The decoded picture: PCM sound, a video picture in the display's format,
// or a marker without data. Shared by reference between the decode engine,
// the play controls and the displays; only the count crosses threads.
//
// A video picture may come from its decoder as 4:2:0 planes: the displays
// scale straight from them, and its data in the format block's FOURCC is
// packed from them the first time it is read (PictureData, PackPicture),
// so that a picture nobody reads as data is never packed.
#pragma once

#include "media_play_picture.h"
#include "mediaplay/audio/audio_codec.h"
#include "platform/sync.h"

#include <atomic>
#include <cstdint>
#include <mutex>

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
    // 4:2:0 planes of the format's width and height, I420 order (Y, then U
    // and V of half the width and height, rows without padding); null for a
    // picture decoded straight into data. planeWidth x planeHeight is the
    // part the decoder filled; the rest of the planes is zero.
    BYTE *planes;
    uint16_t planeWidth, planeHeight;
    mutable std::atomic<bool> packed; // data holds the planes packed
    mutable plat::Mutex packLock;      // held while one thread packs
};

// Data-less records (empty, end and error kinds) carry this many bytes.
constexpr int32_t kEmptyPictureBytes = 4;

// A new record of kind with one reference and dataLength zeroed bytes; a
// length of 0 or less is a failed check and gives an empty buffer.
_decoded_picture *NewPicture(int32_t kind, int32_t dataLength = kEmptyPictureBytes);
// A video record for pictures decoded into planes: data of dataLength bytes
// and planes of width x height, neither written here (each is written
// before it is read).
_decoded_picture *NewPlanarPicture(int32_t dataLength, uint16_t width, uint16_t height);
// Bytes of the planes of a width x height picture.
constexpr size_t PlanesBytes(uint32_t width, uint32_t height)
{
    return size_t(width) * height + 2 * (size_t(width / 2) * (height / 2));
}
// Packs the planes into data as 'YUY2' unless that was done; any thread, at
// any time while the caller holds a reference. Nothing for other pictures.
void PackPicture(const _decoded_picture *picture);
void AddRefPicture(_decoded_picture *picture);
// ReleasePicture (media_play_picture.h) drops one; the last one frees the
// data and the record.
