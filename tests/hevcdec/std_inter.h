// Inter prediction as H.265 writes it for 8-bit samples, plainly and slowly:
// the fractional-sample interpolation and the weighted sample prediction,
// the oracles of the motion-compensation tests.
#pragma once

#include <algorithm>
#include <cstdint>

namespace hevctest {

// The standard's filter coefficients, fL[frac][i] and fC[frac][i].
inline constexpr int kStdLuma[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};
inline constexpr int kStdChroma[8][4] = {
    {0, 64, 0, 0}, {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

inline int StdClip(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, 0, 255));
}

// The prediction sample at 14-bit precision (shift1 0, shift2 6, shift3 6)
// at integer position (x, y) and fractions (fx, fy) of a filter of `taps`
// taps (8 luma, 4 chroma); at(x, y) gives reference samples.
template <typename At> int StdPredict(int taps, const At &at, int x, int y, int fx, int fy)
{
    const int before = taps / 2 - 1;
    auto coef = [&](int frac, int i) { return taps == 8 ? kStdLuma[frac][i] : kStdChroma[frac][i]; };
    auto horizontal = [&](int yy) {
        int sum = 0;
        for (int i = 0; i < taps; ++i)
            sum += coef(fx, i) * at(x + i - before, yy);
        return sum;
    };
    if (fx == 0 && fy == 0)
        return at(x, y) << 6;
    if (fy == 0)
        return horizontal(y);
    int sum = 0;
    for (int i = 0; i < taps; ++i)
        sum += coef(fy, i) * (fx == 0 ? at(x, y + i - before) : horizontal(y + i - before));
    return fx == 0 ? sum : sum >> 6;
}

// Explicit weighting of one or two lists (log2Denom is the slice's
// denominator, offsets in 8-bit units).
struct StdWeights {
    int log2Denom, w0, w1, o0, o1;
};

// The final sample from one (p1 null) or two prediction samples, with the
// default weighting (wt null) or explicit weights.
inline int StdOutput(int p0, const int *p1, const StdWeights *wt)
{
    if (!wt)
        return p1 ? StdClip((p0 + *p1 + 64) >> 7) : StdClip((p0 + 32) >> 6);
    const int log2Wd = wt->log2Denom + 6;
    if (!p1)
        return StdClip((((int64_t)p0 * wt->w0 + (1 << (log2Wd - 1))) >> log2Wd) + wt->o0);
    return StdClip(((int64_t)p0 * wt->w0 + (int64_t)*p1 * wt->w1 + ((int64_t)(wt->o0 + wt->o1 + 1) << log2Wd)) >>
                   (log2Wd + 1));
}

} // namespace hevctest
