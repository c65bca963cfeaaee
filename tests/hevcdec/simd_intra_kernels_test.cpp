// The SSE4.1 intra members against their portable twins: every mode of
// every size, luma and chroma, on random and extreme references. The
// reference arrays are exactly as long as the decoder's (N entries in front
// of the corner, the corner, 2N neighbours), so a read beyond them is an
// error under the address sanitizer; both arrays must come out as the
// portable kernel leaves them, and the block's picture must change nowhere
// but in its N x N samples.
#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_intra_kernels.h"
#include "hevcdec/hevc_simd.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace simd_intra_kernels_test {

namespace {

// The reference arrays of one block: index -1 - N .. 2N - 1 of each.
struct Refs {
    int n;
    std::vector<uint8_t> top, left;
    uint8_t *Top() { return top.data() + n + 1; }
    uint8_t *Left() { return left.data() + n + 1; }
};

// Patterns: random, flat 0 and 255, alternating extremes, a ramp, and a
// corner at one end of the range with neighbours at the other, which
// drives the boundary filters into both clips.
Refs MakeRefs(int n, int pattern, std::mt19937 &rng)
{
    Refs r{n, std::vector<uint8_t>(size_t(3 * n + 1)), std::vector<uint8_t>(size_t(3 * n + 1))};
    for (std::vector<uint8_t> *a : {&r.top, &r.left})
        for (size_t i = 0; i < a->size(); ++i) {
            switch (pattern) {
            case 0: (*a)[i] = uint8_t(rng()); break;
            case 1: (*a)[i] = 0; break;
            case 2: (*a)[i] = 255; break;
            case 3: (*a)[i] = (i + rng() % 2) & 1 ? 255 : 0; break;
            case 4: (*a)[i] = uint8_t(i * 4); break;
            case 5: (*a)[i] = uint8_t(255 - rng() % 4); break;
            default: (*a)[i] = uint8_t(rng() % 4); break;
            }
        }
    // the corner is one entry shared by both arrays
    if (pattern == 5)
        r.Top()[-1] = 0;
    if (pattern == 6)
        r.Top()[-1] = 255;
    r.Left()[-1] = r.Top()[-1];
    return r;
}

constexpr int kPatterns = 7;
constexpr int kGuard = 5;

// Calls the portable or the SSE4.1 member of a mode at log2 size - 2.
void Predict(bool fast, int s, int mode, int cIdx, Refs &r, int32_t stride, uint8_t *dst)
{
    const HevcIntraModeFn portableModes[5][4] = {
        {HevcIntraVertical4, HevcIntraVertical8, HevcIntraVertical16, HevcIntraVertical32},
        {HevcIntraHorizontal4, HevcIntraHorizontal8, HevcIntraHorizontal16, HevcIntraHorizontal32},
        {HevcIntraFromTopRight4, HevcIntraFromTopRight8, HevcIntraFromTopRight16, HevcIntraFromTopRight32},
        {HevcIntraFromBottomLeft4, HevcIntraFromBottomLeft8, HevcIntraFromBottomLeft16, HevcIntraFromBottomLeft32},
        {HevcIntraFromTopLeft4, HevcIntraFromTopLeft8, HevcIntraFromTopLeft16, HevcIntraFromTopLeft32},
    };
    const HevcIntraPlanarFn portablePlanar[4] = {HevcIntraPlanar4, HevcIntraPlanar8, HevcIntraPlanar16,
                                                 HevcIntraPlanar32};
    const HevcIntraAngularFn portableAngular[4] = {HevcIntraAngular4, HevcIntraAngular8, HevcIntraAngular16,
                                                   HevcIntraAngular32};
    const HevcIntraSse41Members &f = kHevcIntraSse41;
    if (mode == 0) {
        (fast ? f.planar[s] : portablePlanar[s])(r.Top(), r.Left(), stride, dst);
        return;
    }
    const int single[5] = {26, 10, 34, 2, 18};
    for (int m = 0; m < 5; ++m)
        if (mode == single[m]) {
            (fast ? f.modes[m][s] : portableModes[m][s])(cIdx, r.Top(), r.Left(), stride, dst);
            return;
        }
    (fast ? f.angular[s] : portableAngular[s])(cIdx, mode, r.Top(), r.Left(), stride, dst);
}

TEST(SimdIntraKernels, EveryModeAndSizeEqualsPortable)
{
    if (!(HevcDetectCpu() & kHevcCpuSse41))
        GTEST_SKIP() << "no SSE4.1";
    std::mt19937 rng(131);
    for (int s = 0; s < 4; ++s) {
        const int n = 4 << s;
        const int stride = n + 2 * kGuard + 3;
        for (int mode = 0; mode < 35; ++mode) {
            if (mode == 1) // DC has no second member
                continue;
            for (int cIdx = 0; cIdx < 2; ++cIdx)
                for (int pattern = 0; pattern < kPatterns; ++pattern)
                    for (int rep = 0; rep < (pattern == 0 ? 3 : 1); ++rep) {
                        Refs a = MakeRefs(n, pattern, rng), b = a;
                        std::vector<uint8_t> pa(size_t(stride * (n + 2 * kGuard)));
                        for (uint8_t &v : pa)
                            v = uint8_t(rng());
                        std::vector<uint8_t> pb = pa;
                        const size_t at = size_t(kGuard * stride + kGuard);
                        Predict(false, s, mode, cIdx, a, stride, pa.data() + at);
                        Predict(true, s, mode, cIdx, b, stride, pb.data() + at);
                        ASSERT_EQ(pa, pb) << "size " << n << " mode " << mode << " cIdx " << cIdx << " pattern "
                                          << pattern;
                        ASSERT_EQ(a.top, b.top) << "top, size " << n << " mode " << mode;
                        ASSERT_EQ(a.left, b.left) << "left, size " << n << " mode " << mode;
                    }
        }
    }
}

} // namespace

} // namespace simd_intra_kernels_test
