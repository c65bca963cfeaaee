// A decoder's outside world for tests: callbacks that record every message and
// every block, an allocator that can refuse a chosen call, and a feeder that
// runs a byte stream through HEVCD_Decode in chunks.
#pragma once

#include "hevcd.h"
#include "hevcdec/hevc_decoder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hevctest {

struct LogLine {
    int level;
    std::string text;
};

class Harness {
public:
    Harness();
    ~Harness();

    // Settings of the media player's adapter, over this harness's callbacks.
    HEVCD_INIT_PARAM Param(int32_t width = 416, int32_t height = 240, int32_t maxRefNum = 2) const;
    // Creates a decoder, failing the test when creation fails.
    HEVCD_HANDLE Create(int32_t width = 416, int32_t height = 240, int32_t maxRefNum = 2);

    std::vector<LogLine> logs;
    int mallocCalls = 0;
    int refuseCall = 0; // 1-based call number MallocFxn refuses, 0 none
    std::map<void *, size_t> liveBlocks; // returned address -> size
    int freeOfUnknown = 0; // FreeFxn calls with an address MallocFxn never gave

    static void *Malloc(void *user, size_t size);
    static void Free(void *user, void *block);
    static void Log(void *user, int level, const char *format, ...);

private:
    std::map<void *, uint8_t *> rawBlocks; // returned address -> malloc's address
    std::vector<HEVCD_HANDLE> m_handles;
};

// One NAL unit as the dispatcher saw it.
struct SeenNal {
    int32_t type, layer, tid;
    std::vector<uint8_t> payload;
    bool operator==(const SeenNal &) const = default;
};

// Records the NAL units that reach a decoder's dispatcher.
class NalRecorder {
public:
    explicit NalRecorder(HEVCD_HANDLE handle);
    std::vector<SeenNal> seen;

private:
    static void OnNal(void *ctx, const HevcNalHeader &h, const uint8_t *payload, int32_t len);
};

struct FeedResult {
    std::vector<HEVCD_ERROR> errors; // every error code returned on the way
    int pictures = 0;
    bool consumedAsSaid = true; // uiBytesConsumed matched what the rules allow
};

// Feeds data in chunks whose sizes next(offset) chooses, giving back what a
// call did not take, then flushes until the decoder is empty.
FeedResult FeedStream(HEVCD_HANDLE handle, const std::vector<uint8_t> &data,
                      const std::function<size_t(size_t)> &next);
FeedResult Flush(HEVCD_HANDLE handle);

} // namespace hevctest
