// The byte layout of the AVI files a data record writes. The first 2,048
// bytes are the header area:
//
//      0  "RIFF" file size - 8 "AVI "
//     12  "LIST" 216 (318 with audio) "hdrl"
//     24  "avih" 56, main header
//     88  "LIST" 116 "strl"; "strh" 56 (video); "strf" 40, BITMAPINFOHEADER
//    212  with audio: "LIST" 94 "strl"; "strh" 56; "strf" 18, PCM format
// 212/314 "LIST" 16 "odml" "dmlh" 4, total video chunks
// 236/338 "JUNK" 1792/1690, zeros but for two words:
//   2016  0x00020000
//   2020  0xFFFFFFFF while the file is written, 0 once it was closed
//   2036  "LIST" movi size "movi"
//   2048  chunks, each an 8-byte head and the bytes without padding, then
//         "idx1" with one 16-byte entry per chunk.
#pragma once

#include "kivo_frame.h"
#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

namespace avi {

constexpr uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr uint32_t kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr uint32_t kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr uint32_t kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr uint32_t kVids = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t kAuds = MakeFourCC('a', 'u', 'd', 's');
constexpr uint32_t kOdml = MakeFourCC('o', 'd', 'm', 'l');
constexpr uint32_t kDmlh = MakeFourCC('d', 'm', 'l', 'h');
constexpr uint32_t kJunk = MakeFourCC('J', 'U', 'N', 'K');
constexpr uint32_t kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr uint32_t kIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr uint32_t kVideoKey = MakeFourCC('0', '0', 'd', 'b');
constexpr uint32_t kVideoOther = MakeFourCC('0', '0', 'd', 'c');
constexpr uint32_t kAudioPcm = MakeFourCC('0', '1', 'w', 'b');

constexpr uint32_t kIndexKeyFlag = 0x10;
constexpr uint32_t kMainFlags = 0x110;
constexpr uint32_t kQualityDefault = 0xFFFFFFFF;

constexpr uint32_t kHeaderArea = 2048;
constexpr uint32_t kFormatWordAt = 2016;
constexpr uint32_t kFormatWord = 0x00020000;
constexpr uint32_t kOpenWordAt = 2020;
constexpr uint32_t kOpenWordWriting = 0xFFFFFFFF;
constexpr uint32_t kMoviListAt = 2036;
constexpr uint32_t kHdrlVideo = 216;
constexpr uint32_t kHdrlAudio = 318;

#pragma pack(push, 1)
struct chunk_head {
    uint32_t fourcc;
    uint32_t size;
};

struct list_head {
    uint32_t list; // "RIFF" or "LIST"
    uint32_t size;
    uint32_t type;
};

struct main_header {
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};

struct stream_header {
    uint32_t type;
    uint32_t handler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    int16_t frame[4]; // left, top, right, bottom
};

struct wave_format {
    uint16_t formatTag; // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize; // 18, as the files have always carried
};

// Everything up to the end of the video stream's format.
struct video_headers {
    list_head riff;
    list_head hdrl;
    chunk_head avihHead;
    main_header avih;
    list_head strl;
    chunk_head strhHead;
    stream_header strh;
    chunk_head strfHead;
    BITMAPINFOHEADER strf;
};

struct audio_headers {
    list_head strl;
    chunk_head strhHead;
    stream_header strh;
    chunk_head strfHead;
    wave_format strf;
};

struct odml_headers {
    list_head odml;
    chunk_head dmlhHead;
    uint32_t totalFrames;
};

struct index_entry {
    uint32_t fourcc;
    uint32_t flags;
    uint32_t offset; // of the chunk head, from the "movi" FOURCC
    uint32_t size;
};
#pragma pack(pop)

static_assert(sizeof(chunk_head) == 8);
static_assert(sizeof(list_head) == 12);
static_assert(sizeof(main_header) == 56);
static_assert(sizeof(stream_header) == 56);
static_assert(offsetof(stream_header, scale) == 20);
static_assert(offsetof(stream_header, length) == 32);
static_assert(offsetof(stream_header, quality) == 40);
static_assert(offsetof(stream_header, frame) == 48);
static_assert(sizeof(wave_format) == 18);
static_assert(offsetof(wave_format, blockAlign) == 12);
static_assert(offsetof(video_headers, hdrl) == 12);
static_assert(offsetof(video_headers, avihHead) == 24);
static_assert(offsetof(video_headers, avih) == 32);
static_assert(offsetof(video_headers, strl) == 88);
static_assert(offsetof(video_headers, strhHead) == 100);
static_assert(offsetof(video_headers, strfHead) == 164);
static_assert(offsetof(video_headers, strf) == 172);
static_assert(sizeof(video_headers) == 212);
static_assert(sizeof(audio_headers) == 102);
static_assert(sizeof(odml_headers) == 24);
static_assert(sizeof(index_entry) == 16);
// hdrl holds everything from its type word to the end of the odml list.
static_assert(kHdrlVideo == sizeof(video_headers) - 20 + sizeof(odml_headers));
static_assert(kHdrlAudio == kHdrlVideo + sizeof(audio_headers));
static_assert(kMoviListAt + sizeof(list_head) == kHeaderArea);

} // namespace avi
