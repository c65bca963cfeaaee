// The SAO kernels and the row copy against the standard's band and edge
// rules, computed here per sample.
#include "hevcdec/hevc_sao.h"
#include "hevcdec/hevc_sao_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace sao_kernels_test {

namespace {

int Clip1(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int Sign(int v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Parameters whose other components hold different values, so that a
// kernel reading the wrong component shows.
HevcSaoParams Params(int cIdx, int type, int eoClass, int bandPosition, std::array<int, 4> offsets)
{
    HevcSaoParams p{};
    for (int c = 0; c < 3; ++c) {
        p.SaoTypeIdx[c] = int8_t(type);
        p.SaoEoClass[c] = int8_t((eoClass + c + 1) & 3);
        p.sao_band_position[c] = int8_t((bandPosition + 7 * (c + 1)) & 31);
        for (int k = 1; k < 5; ++k)
            p.SaoOffsetVal[c][k] = int8_t(k == 1 ? 5 : -5);
    }
    p.SaoEoClass[cIdx] = int8_t(eoClass);
    p.sao_band_position[cIdx] = int8_t(bandPosition);
    for (int k = 1; k < 5; ++k)
        p.SaoOffsetVal[cIdx][k] = int8_t(offsets[size_t(k - 1)]);
    return p;
}

TEST(SaoBand, PositionThirtyWrapsToBandsZeroAndOne)
{
    // Every sample value once, in a 16x16 block inside a wider plane.
    const int stride = 20;
    for (int cIdx = 0; cIdx < 3; ++cIdx) {
        const HevcSaoParams params = Params(cIdx, 1, 0, 30, {-3, 7, -7, 2});
        std::vector<uint8_t> plane(size_t(stride * 16), 0xEE);
        for (int v = 0; v < 256; ++v)
            plane[size_t(v / 16 * stride + v % 16)] = uint8_t(v);
        HevcSaoBand(plane.data(), stride, &params, 16, 16, cIdx);
        for (int v = 0; v < 256; ++v) {
            const int band = v >> 3;
            // Bands 30, 31, 0, 1 take offsets 1..4 in turn.
            const int k = (band - 30 + 32) % 32;
            const int want = k < 4 ? Clip1(v + params.SaoOffsetVal[cIdx][k + 1]) : v;
            ASSERT_EQ(plane[size_t(v / 16 * stride + v % 16)], want) << "cIdx " << cIdx << " value " << v;
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 16; x < stride; ++x)
                ASSERT_EQ(plane[size_t(y * stride + x)], 0xEE) << "outside the block";
    }
    // The pinned ends: 255 + 7 and 0 - 7 stay in range, band 2 is untouched.
    const HevcSaoParams params = Params(0, 1, 0, 30, {-3, 7, -7, 2});
    uint8_t s[6] = {255, 248, 0, 7, 8, 16};
    HevcSaoBand(s, 6, &params, 6, 1, 0);
    const uint8_t want[6] = {255, 255, 0, 0, 10, 16};
    EXPECT_EQ(std::vector<uint8_t>(s, s + 6), std::vector<uint8_t>(want, want + 6));
}

// Standard edge offset of one sample from the deblocked plane, or the
// sample itself where the class reads beyond a picture side it touches.
int OracleEdge(const std::vector<uint8_t> &src, int stride, int org, int x, int y, int w, int h, int eoClass,
               uint32_t flags, const int8_t *offsets)
{
    static const int hPos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int vPos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    auto at = [&](int xx, int yy) { return int(src[size_t(org + yy * stride + xx)]); };
    const int s = at(x, y);
    for (int k = 0; k < 2; ++k) {
        const int nx = x + hPos[eoClass][k], ny = y + vPos[eoClass][k];
        if ((nx < 0 && (flags & kHevcSaoEdgeLeft)) || (nx >= w && (flags & kHevcSaoEdgeRight)) ||
            (ny < 0 && (flags & kHevcSaoEdgeTop)) || (ny >= h && (flags & kHevcSaoEdgeBottom)))
            return s;
    }
    int edgeIdx = 2 + Sign(s - at(x + hPos[eoClass][0], y + vPos[eoClass][0])) +
                  Sign(s - at(x + hPos[eoClass][1], y + vPos[eoClass][1]));
    if (edgeIdx <= 2)
        edgeIdx = edgeIdx == 2 ? 0 : edgeIdx + 1;
    return Clip1(s + offsets[edgeIdx]);
}

TEST(SaoEdge, EveryClassAndPictureSideAgainstTheEquations)
{
    // An 8x6 area at (2, 2) of a 12x10 plane: the ring around it is read
    // unless a flag marks that side as the picture's edge.
    const int stride = 12, w = 8, h = 6, org = 2 * stride + 2;
    const uint8_t values[] = {0, 1, 2, 3, 100, 101, 102, 103, 252, 253, 254, 255};
    std::mt19937 rng(9);
    int changed = 0, kept = 0;
    for (int cIdx = 0; cIdx < 3; ++cIdx)
        for (int eoClass = 0; eoClass < 4; ++eoClass)
            for (uint32_t flags = 0; flags < 16; ++flags)
                for (int rep = 0; rep < 3; ++rep) {
                    const HevcSaoParams params = Params(cIdx, 2, eoClass, 0, {7, 3, -4, -7});
                    std::vector<uint8_t> src(size_t(stride * 10));
                    for (uint8_t &v : src)
                        v = values[rng() % std::size(values)];
                    std::vector<uint8_t> dst = src;
                    HevcSaoEdge(dst.data() + org, src.data() + org, stride, &params, flags, w, h, cIdx);
                    for (int y = -2; y < 8; ++y)
                        for (int x = -2; x < 10; ++x) {
                            const size_t i = size_t(org + y * stride + x);
                            const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                            const int want = inside ? OracleEdge(src, stride, org, x, y, w, h, eoClass, flags,
                                                                 params.SaoOffsetVal[cIdx])
                                                    : src[i];
                            ASSERT_EQ(dst[i], want) << "cIdx " << cIdx << " class " << eoClass << " flags "
                                                    << flags << " x " << x << " y " << y;
                            (dst[i] != src[i] ? changed : kept)++;
                        }
                }
    EXPECT_GT(changed, 1000);
}

TEST(SaoEdge, ReadsNothingBeyondFlaggedSides)
{
    // The area is the whole allocation: with all four sides flagged no
    // class may read a sample outside it (the sanitizer build sees that).
    for (int eoClass = 0; eoClass < 4; ++eoClass) {
        const int w = 5, h = 4;
        std::vector<uint8_t> src(size_t(w * h)), dst;
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i % 3 * 40);
        dst = src;
        const HevcSaoParams params = Params(0, 2, eoClass, 0, {1, 2, -3, -4});
        HevcSaoEdge(dst.data(), src.data(), w, &params,
                    kHevcSaoEdgeLeft | kHevcSaoEdgeTop | kHevcSaoEdgeRight | kHevcSaoEdgeBottom, w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool edgeCol = x == 0 || x == w - 1, edgeRow = y == 0 || y == h - 1;
                if ((eoClass != 1 && edgeCol) || (eoClass != 0 && edgeRow)) {
                    EXPECT_EQ(dst[size_t(y * w + x)], src[size_t(y * w + x)]) << eoClass << " " << x << "," << y;
                }
            }
    }
}

TEST(SaoEdge, CategoriesPinnedByHand)
{
    // Horizontal class over x = 1..10 of one row: a local minimum takes
    // offset 1, a low corner 2, a high corner 3, a maximum 4, a slope none.
    const HevcSaoParams params = Params(0, 2, 0, 0, {6, 2, -2, -6});
    const uint8_t src[] = {50, 40, 50, 50, 40, 40, 50, 50, 60, 50, 60, 70};
    std::vector<uint8_t> dst(src, src + std::size(src));
    HevcSaoEdge(dst.data() + 1, src + 1, 12, &params, 0, 10, 1, 0);
    const std::vector<uint8_t> want = {50, 46, 48, 48, 42, 42, 48, 52, 54, 56, 60, 70};
    EXPECT_EQ(dst, want);
}

TEST(CopyRows, CopiesTheRectangleOnly)
{
    const int stride = 10;
    std::vector<uint8_t> src(size_t(stride * 5)), dst(src.size(), 0xAA);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i);
    HevcCopyRows(src.data() + stride + 2, dst.data() + stride + 2, 6, 3, stride);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < stride; ++x) {
            const bool in = y >= 1 && y < 4 && x >= 2 && x < 8;
            EXPECT_EQ(dst[size_t(y * stride + x)], in ? src[size_t(y * stride + x)] : 0xAA) << x << "," << y;
        }
}

} // namespace

} // namespace sao_kernels_test
