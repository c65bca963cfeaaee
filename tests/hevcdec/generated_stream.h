// Streams of tools/hevcgen.py, the random stream generator, made at test
// time, with the oracles that check them: ffmpeg's framemd5 and dec265.
#pragma once

#include "stream_decode.h"

#include <string>
#include <vector>

namespace hevctest {

struct GeneratedStream {
    std::string path; // the stream file, kept for the oracles
    std::vector<uint8_t> bytes;
    std::vector<int> display; // per picture in decoding order, its place in output order
};

// Runs the generator ("--family FAMILY --seed SEED" and the extra options)
// into dir; fails the test when the generator fails.
GeneratedStream Generate(const std::string &dir, const std::string &family, int seed, const std::string &extra = "");

// The MD5 of each picture ffmpeg outputs (-f framemd5), in output order.
std::vector<std::string> FfmpegFrameMd5s(const std::string &path);
// The pictures ffmpeg and dec265 output, planar 4:2:0, each of the given
// size in bytes, in output order.
std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string &path, size_t size);
// dec265's options may come first (e.g. "--disable-sao": deblocked pictures).
std::vector<std::vector<uint8_t>> Dec265Frames(const std::string &path, size_t size, const std::string &options = "");

std::string Md5(const std::vector<uint8_t> &bytes);
std::vector<std::string> Md5s(const std::vector<Frame> &frames);

// Output-order MD5s put in decoding order.
std::vector<std::string> InDecodingOrder(const std::vector<std::string> &shown, const std::vector<int> &display);

} // namespace hevctest
