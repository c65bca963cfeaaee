// Clips as a player's input receives them: encoded by ffmpeg, wrapped into
// 'SHFL' frames by the clip tool, and ffmpeg's own decoding to compare the
// player's pictures with.
#pragma once

#include "kivo_types.h"
#include "support/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cliptest {

using Bytes = std::vector<BYTE>;

// The frames of the clips (tools/shflclip.py arguments); each clip's
// encoded stream goes to dir as clipN.<kind>.
std::vector<Bytes> WrapClips(const kivotest::TempDir &dir, const std::string &clips);

// ffmpeg's MD5 of every picture of the clip as yuv420p.
std::vector<std::string> FrameMd5s(const std::string &clip);

// A 'YUY2' picture back to yuv420p planes; false when the two rows of a
// pair carry different chroma (4:2:0 serves both from one chroma row).
bool Yuy2ToI420(const BYTE *data, int width, int height, Bytes &yuv);

std::string Md5(const Bytes &bytes);

// A video packet of a file as ffmpeg copies it (-c copy -f framemd5).
struct copied_packet {
    int64_t pts;
    int64_t size;
    std::string md5;
};
std::vector<copied_packet> CopiedVideoPackets(const std::string &path);

} // namespace cliptest
