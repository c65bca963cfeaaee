// What the HEVC decoder double reads of a sequence parameter set: the
// picture size and the ordering fields that tell a decoder how many pictures
// it must keep (references) and hold back (reordering). Tests also rewrite
// the ordering to make streams of a given shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hevcdouble {

constexpr int NAL_SPS = 33;

struct nal_unit {
    const uint8_t *data; // from the two-byte NAL header on
    size_t length;
};

// The NAL units of an Annex B byte stream, without their start codes.
std::vector<nal_unit> SplitNalUnits(const uint8_t *stream, size_t length);
int NalType(const nal_unit &nal);

// The fields of the highest sub-layer.
struct sps_info {
    unsigned width = 0, height = 0;
    unsigned maxDecPicBufferingMinus1 = 0; // reference pictures a decoder keeps
    unsigned maxNumReorderPics = 0;        // pictures it holds back for display order
    unsigned maxLatencyIncreasePlus1 = 0;
};

// false when the NAL unit is no SPS that can be read this far.
bool ReadSps(const nal_unit &nal, sps_info &out);

// The SPS NAL unit with every sub-layer's ordering fields replaced by
// those of ordering; false when it cannot be read.
bool RewriteSpsOrdering(const nal_unit &nal, const sps_info &ordering, std::vector<uint8_t> &out);

// The stream with every SPS rewritten as above.
std::vector<uint8_t> RewriteStreamOrdering(const uint8_t *stream, size_t length, const sps_info &ordering);

} // namespace hevcdouble
