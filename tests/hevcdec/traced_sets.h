// Stored parameter sets against ffmpeg's reading of the same sets, and the
// derived values (scaling lists, reference picture sets, CTB counts) against
// derivations written here from the standard's rules.
#pragma once

#include "stream_table.h"

#include "hevcdec/hevc_param_sets.h"

#include <array>

namespace hevctest {

void ExpectVpsAsTraced(const HevcVps &v, const TracedSet &t);
void ExpectSpsAsTraced(const HevcSps &s, const TracedSet &t);
void ExpectPpsAsTraced(const HevcPps &p, const TracedSet &t);

// One scaling list as a matrix of its coded size (4x4 or 8x8, raster order)
// and its DC value.
struct ScalingMatrix {
    std::array<int, 64> m{};
    int dc = 16;
};
using ScalingMatrices = std::array<std::array<ScalingMatrix, 6>, 4>;

ScalingMatrices FlatMatrices();
// The lists a PPS dequantises with: its own, its SPS's coded ones, the
// defaults or flat.
ScalingMatrices MatricesOf(const TracedSet &sps, const TracedSet &pps);
// Up-right diagonal order of an n x n block: position i -> raster index.
std::vector<int> DiagonalOrder(int n);

} // namespace hevctest
