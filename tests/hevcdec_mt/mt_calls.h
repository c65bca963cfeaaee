// Decoding a stream call by call in either thread mode, so that the two
// modes can be compared call for call; and the streams those comparisons
// need beyond the stream table.
#pragma once

#include "stream_decode.h"

#include "hevcdec/hevc_mt.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hevcmt {

// What one HEVCD_Decode call gave back; pictures packed without padding.
struct CallResult {
    HEVCD_ERROR rc;
    int32_t status;
    uint32_t consumed;
    uint32_t stamp[2];
    hevctest::Frame picture;
    bool operator==(const CallResult &o) const
    {
        return rc == o.rc && status == o.status && consumed == o.consumed && stamp[0] == o.stamp[0] &&
               stamp[1] == o.stamp[1] && picture.width == o.picture.width && picture.height == o.picture.height &&
               picture.yuv == o.picture.yuv;
    }
};

// How a multi-thread decoder shared out its slice segments.
struct MtCounts {
    int32_t ways[kHevcMtWays] = {};
    int32_t jobs = 0;
    int32_t restored = 0; // rows whose early work was put back
    int32_t staged = 0; // segments parsed by the calling thread, the rest behind it
};

struct DecodeOptions {
    size_t midFlush = SIZE_MAX;
    int32_t maxWidth = 416, maxHeight = 240;
    MtCounts *counts = nullptr; // filled before the decoder is deleted
    int32_t workers = kHevcMtWorkers; // of a multi-thread decoder
    // Smallest picture decoded in stages: every one, so that every comparison
    // of the modes covers the stages too.
    int32_t stageMinSamples = 0;
    bool portable = false; // KIVO_FORCE_PORTABLE=1 at creation
};

// Feeds the stream in chunks of changing size, each call with its own time
// stamp, then flushes; with midFlush, also flushes once when that many bytes
// are taken and goes on feeding. Every call's outcome in order.
std::vector<CallResult> DecodeCalls(const std::vector<uint8_t> &data, int32_t threadType, int32_t order,
                                    DecodeOptions opt = {});

// The first call where two runs differ, or -1.
long FirstDifferentCall(const std::vector<CallResult> &a, const std::vector<CallResult> &b);

// Calls that handed out a picture, and calls that ended in an error.
size_t PictureCalls(const std::vector<CallResult> &calls);
size_t ErrorCalls(const std::vector<CallResult> &calls);

// An x265 stream of the noisy test picture, made once per build tree and
// kept; empty (after a test failure) when the encoder fails.
std::vector<uint8_t> X265Stream(const std::string &name, int width, int height, int frames,
                                const std::string &args);

// A stream of tools/hevcgen.py, or empty when the generator is not there.
bool HaveGenerator();
std::vector<uint8_t> GeneratedStream(const std::string &name, const std::string &args);

} // namespace hevcmt
