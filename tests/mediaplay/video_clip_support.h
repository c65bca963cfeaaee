// Clips for the video decoder tests: encoded with the ffmpeg command into a
// temporary folder, cut into packets with libavcodec's parsers, and ffmpeg's
// own decoding of them as raw pictures to compare with.
#pragma once

#include "kivo_types.h"
#include "support/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace videotest {

using Bytes = std::vector<uint8_t>;

// Runs ffmpeg quietly with the arguments; true when it succeeded.
bool Ffmpeg(const std::string &args);

// A clip of frames from ffmpeg's test pattern (moving), encoded with the
// codec options into path (the format follows the extension or -f in codecArgs).
bool MakeClip(const std::string &path, int width, int height, int frames, const std::string &codecArgs,
              const std::string &filter = "");

Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const Bytes &bytes);

// Splits an elementary stream into one packet per picture.
enum class Codec { H264, HEVC, MJPEG };
std::vector<Bytes> SplitPackets(const Bytes &stream, Codec codec);

// ffmpeg's decoding of the clip in pixFmt, one entry per picture.
std::vector<Bytes> RawPictures(const std::string &clip, const std::string &pixFmt, size_t pictureSize);

// ffmpeg's decoded planes of the clip packed as the player's 'YUY2' pictures:
// each 4:2:0 chroma row serves two picture rows (ffmpeg's own conversion
// would interpolate between chroma rows); 4:2:2 JPEG chroma rows are
// averaged in pairs first.
enum class Chroma { Rows420, Jpeg420, Rows422 };
std::vector<Bytes> Yuy2Pictures(const std::string &clip, int width, int height, Chroma chroma);

// Plain libavcodec decoding of an H.264 stream into 4:2:0 planes (Y, U, V
// packed without padding), one entry per picture.
struct Planes {
    int width = 0, height = 0;
    Bytes y, u, v;
};
std::vector<Planes> DecodeH264(const Bytes &stream);


// The header of a stream of width x height in the codec.
BITMAPINFOHEADER StreamHeader(int width, int height, uint32_t codec, uint16_t bitCount = 16);

} // namespace videotest
