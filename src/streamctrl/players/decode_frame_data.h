// CDecodeFrameData: one decoded picture or sound block handed to the
// decoded-frame observers of a player. The bytes are the player interface's
// (borrowed, not copied) unless the record is built to own a copy; the
// description says what they are. A record built on the stack of a
// notification lives only during it: an observer that keeps the picture
// copies the bytes and what it needs of the description.
#pragma once

#include "common/frame_data.h"
#include "common/observer.h"
#include "common/shfl_frame.h"
#include "kivo_types.h"

#include <cstdint>

enum decode_frame_kind : uint32_t {
    DECODE_FRAME_VIDEO = 2, // a video picture of the main stream
    DECODE_FRAME_SOUND = 3, // a sound block of the sound stream
};

// The sound format block of the description (18 bytes, always zero here).
#pragma pack(push, 1)
struct decode_sound_format {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(decode_sound_format) == 18);

class CDecodeFrameData : public CFrameDataEx {
public:
    // own: the bytes are copied and the record deletes itself at its last
    // Release; otherwise they are borrowed for the record's life.
    CDecodeFrameData(const char *data, unsigned len, bool own);

    // Zero except frameNumber (0 for a republished picture).
    _shfl_frame_head frameHead{};
    // Zero except biWidth, biHeight and biCompression (the picture format:
    // a video FOURCC, or the audio format tag).
    BITMAPINFOHEADER pictureHeader{};
    decode_sound_format soundFormat{};
    uint32_t kind = 0;
    uint32_t streamId = 0;
    int64_t time = 0; // 100 ns units since 1601
    int64_t secondTime = 0;

    uint32_t FrameNumber() const { return frameHead.frameNumber; }
    int32_t Width() const { return pictureHeader.biWidth; }
    int32_t Height() const { return pictureHeader.biHeight; }
    uint32_t Format() const { return pictureHeader.biCompression; }
    const char *Bytes() const { return static_cast<const char *>(GetData()); }
};

typedef CSyncObserver<CDecodeFrameData *> CDecodedFrameObserver;
