/*
 * Makes random test streams with a Python generator and fetches reference pictures for them by
 * running ffmpeg and dec265 as child processes. The generated stream stays on disk because the
 * oracles take its path, while its bytes go to the decoder under test. Raw oracle output is cut
 * into pictures of a size the caller supplies, and MD5 helpers bring decoded frames into the same
 * text form as ffmpeg's sums. A failed command records a test failure without stopping, so callers
 * still get whatever output there was.
 */
#include "generated_stream.h"

#include "stream_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

extern "C" {
#include <libavutil/md5.h>
}

namespace hevctest {

GeneratedStream Generate(const std::string &dir, const std::string &family, int seed, const std::string &extra)
{
    GeneratedStream g;
    // The extra options are not part of the name: a second call with the same directory, family
    // and seed overwrites the first stream's file.
    const std::string stem = dir + "/" + family + "_" + std::to_string(seed);
    g.path = stem + ".265";
    // Starts as a failure, so success has to be reported by the command.
    int status = -1;
    const std::string out = kivotest::RunCommand(std::string("python3 ") + KIVO_SOURCE_DIR +
                                                     "/tools/hevcgen.py --family " + family + " --seed " +
                                                     std::to_string(seed) + " -o " + g.path + " --order " +
                                                     stem + ".order " + extra + " 2>&1",
                                                 &status);
    EXPECT_EQ(status, 0) << "tools/hevcgen.py failed: " << out;
    g.bytes = ReadBytes(g.path);
    std::ifstream order(stem + ".order");
    for (int v; order >> v;)
        g.display.push_back(v);
    return g;
}

std::vector<std::string> FfmpegFrameMd5s(const std::string &path)
{
    int status = -1;
    // Passthrough keeps ffmpeg from dropping or repeating pictures to even out the frame rate,
    // which would shift every later comparison.
    const std::string text = kivotest::RunCommand(
        "ffmpeg -nostdin -v error -flags unaligned -i '" + path + "' -vsync passthrough -f framemd5 -pix_fmt yuv420p - 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0) << "ffmpeg failed on " << path;
    return kivotest::FrameMd5Fields(text);
}

namespace {

std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t> &all, size_t size)
{
    std::vector<std::vector<uint8_t>> frames;
    // A size of 0, which callers pass when nothing was decoded, gives no pictures instead of an
    // endless loop. An incomplete tail is dropped: 250 bytes at size 100 give two pictures.
    for (size_t at = 0; size && at + size <= all.size(); at += size)
        frames.emplace_back(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + size));
    return frames;
}

} // namespace

std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string &path, size_t size)
{
    // Unaligned cropping: by default ffmpeg keeps some columns on the left.
    int status = -1;
    const std::string raw = kivotest::RunCommand("ffmpeg -nostdin -v error -flags unaligned -i '" + path +
                                                     "' -vsync passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null",
                                                 &status);
    EXPECT_EQ(status, 0) << "ffmpeg failed on " << path;
    return Split(AsBytes(raw), size);
}

std::vector<std::vector<uint8_t>> Dec265Frames(const std::string &path, size_t size, const std::string &options)
{
    const std::string yuv = path + ".dec265.yuv";
    int status = -1;
    kivotest::RunCommand("libde265-dec265 -q " + options + " -o '" + yuv + "' '" + path + "' >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "dec265 failed on " << path;
    std::vector<std::vector<uint8_t>> frames = Split(ReadBytes(yuv), size);
    std::remove(yuv.c_str());
    return frames;
}

std::string Md5(const std::vector<uint8_t> &bytes)
{
    uint8_t sum[16];
    av_md5_sum(sum, bytes.data(), bytes.size());
    static const char hex[] = "0123456789abcdef";
    std::string s;
    // High half first, in lower case: 0xA7 becomes "a7".
    for (uint8_t b : sum) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

std::vector<std::string> Md5s(const std::vector<Frame> &frames)
{
    std::vector<std::string> out;
    for (const Frame &f : frames)
        out.push_back(Md5(f.yuv));
    return out;
}

std::vector<std::string> InDecodingOrder(const std::vector<std::string> &shown, const std::vector<int> &display)
{
    std::vector<std::string> out;
    // With display 0, 2, 1 the sums A, B, C come out as A, C, B. A place outside the list yields a
    // text that equals no MD5, so a missing picture shows up as a mismatch.
    for (int d : display)
        out.push_back(d >= 0 && size_t(d) < shown.size() ? shown[size_t(d)] : "(no picture " + std::to_string(d) + ")");
    return out;
}

} // namespace hevctest
