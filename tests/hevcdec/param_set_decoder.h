// A decoder for parameter-set tests: feeds one set's payload to its parser.
#pragma once

#include "hevc_harness.h"

#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_param_sets.h"

#include <vector>

namespace hevctest {

struct ParamSetDecoder {
    explicit ParamSetDecoder(int32_t maxWidth = 416, int32_t maxHeight = 240)
        : dec(static_cast<HevcDecoder *>(h.Create(maxWidth, maxHeight)))
    {
    }
    Harness h;
    HevcDecoder *dec;

    using Parser = HEVCD_ERROR (*)(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN);
    HEVCD_ERROR Parse(Parser parser, const std::vector<uint8_t> &payload)
    {
        HevcBitReader r;
        HevcInitBitReader(&r, payload.data(), int32_t(payload.size()), int32_t(payload.size()) + 6);
        return parser(dec, &r, &h, &Harness::Log);
    }
    HEVCD_ERROR Vps(const std::vector<uint8_t> &payload) { return Parse(&HevcParseVps, payload); }
    HEVCD_ERROR Sps(const std::vector<uint8_t> &payload) { return Parse(&HevcParseSps, payload); }
    HEVCD_ERROR Pps(const std::vector<uint8_t> &payload) { return Parse(&HevcParsePps, payload); }
};

// A valid VPS with id 0 that allows every buffering and reorder value
// (defined with the VPS tests).
std::vector<uint8_t> PlainVps(int maxSubLayersMinus1 = 0);
// A valid VPS with id 0 and one sub-layer of the given limits.
std::vector<uint8_t> LimitedVps(uint64_t bufferingMinus1, uint64_t reorder, uint64_t latency);
// A valid SPS over PlainVps without scaling lists: the size in samples and
// CTBs of 1 << ctbLog2 (defined with the SPS tests).
std::vector<uint8_t> PlainSps(uint64_t width, uint64_t height, int ctbLog2, uint64_t id = 0);

} // namespace hevctest
