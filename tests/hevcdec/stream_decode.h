// Decoding a whole stream through the interface, the way a caller does,
// and comparing the pictures handed out with an oracle's.
#pragma once

#include "hevcd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hevctest {

// One handed-out picture, planes packed without padding.
struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> yuv;
};

// The picture of an HEVCD_Decode call that handed one out.
Frame PackFrame(const HEVCD_OUTARGS &out);

struct Decoded {
    std::vector<Frame> frames;
    std::vector<HEVCD_ERROR> errors;
};

// Feeds the stream in chunks of chunk(offset) bytes and flushes.
Decoded Decode(const std::vector<uint8_t> &data, int32_t order, const std::function<size_t(size_t)> &chunk);

std::vector<uint8_t> AsBytes(const std::string &s);

// The pictures of a stream file as ffmpeg decodes them, planar 4:2:0 in
// output order; fails the test when ffmpeg fails.
std::vector<uint8_t> FfmpegPictures(const std::string &path);

// Where two picture sequences first differ, or "" when they are equal.
std::string FirstDifference(const std::vector<Frame> &frames, const std::vector<uint8_t> &want);

} // namespace hevctest
