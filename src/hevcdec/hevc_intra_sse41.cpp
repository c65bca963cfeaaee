// SSE4.1 members of the intra family: planar, the interpolating angular
// modes and the five copying modes 26, 10, 34, 2 and 18, at each size.
// Each reads exactly the reference entries its portable twin reads, writes
// the same entries in front of the corner (the projected side samples of
// the angular modes, the reversed left column of mode 18) and nothing of
// the picture but the N x N block. A row of a block is one, two or four
// loads of 4, 8 or 16 bytes; horizontal angular modes are computed as rows
// and transposed into place.
#include "hevcdec/hevc_intra_kernels.h"
#include "hevcdec/hevc_simd.h"
#include "hevcdec/hevc_simd_transpose.h"

#include <smmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// Bytes moved per step for a block of N: 4, 8 or 16.
template <int N>
constexpr int kStep = N < 16 ? N : 16;

// Used for the planar shift; as in the portable kernels, anything but 4, 8 and 16 yields 5.
template <int N>
constexpr int kLog2 = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;

// Reads exactly W bytes and, for 4 and 8, zeroes the rest of the register. A wider load could run
// past the end of a reference array.
template <int W>
__m128i Load(const uint8_t *p)
{
    if constexpr (W == 4) {
        int32_t v;
        // memcpy makes the 4-byte access valid at any alignment and without breaking the aliasing
        // rules.
        memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else if constexpr (W == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
}

// Writes only the low W bytes, so whatever the upper lanes hold is dropped. The kernels rely on
// this when a vector is wider than the step.
template <int W>
void Store(uint8_t *p, __m128i v)
{
    if constexpr (W == 4) {
        const int32_t b = _mm_cvtsi128_si32(v);
        memcpy(p, &b, 4);
    } else if constexpr (W == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
}

// Row y of the block is src + y * srcStep, N bytes each.
template <int N>
void CopyRows(const uint8_t *src, ptrdiff_t srcStep, int32_t stride, uint8_t *dst)
{
    // The three uses differ only in srcStep: 0 repeats one row, 1 slides forward a sample per row
    // and -1 slides back. For N = 32 a row takes two 16-byte steps.
    constexpr int W = kStep<N>;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; x += W)
            Store<W>(dst + ptrdiff_t(y) * stride + x, Load<W>(src + y * srcStep + x));
}

// Luma blocks below 32 smooth their first row or column towards the
// references.
template <int N>
bool BoundaryFilter(int32_t cIdx)
{
    // Must give the same answer as the portable helper, or the two sets of kernels would predict
    // different edges.
    return cIdx == 0 && N < 32;
}

// Clip(base + ((v[i] - corner) >> 1)) for i = 0..N-1, into out.
template <int N>
void Smoothed(int base, const uint8_t *v, int corner, uint8_t *out)
{
    // The step is at most 8 because the differences need 16-bit lanes; a block of 16 takes two
    // rounds.
    constexpr int W = N < 8 ? 4 : 8;
    const __m128i b = _mm_set1_epi16(int16_t(base)), c = _mm_set1_epi16(int16_t(corner));
    for (int i = 0; i < N; i += W) {
        // The subtraction can be negative, so the shift must be arithmetic to round down as the
        // scalar >> does: -3 becomes -2.
        const __m128i d = _mm_srai_epi16(_mm_sub_epi16(_mm_cvtepu8_epi16(Load<W>(v + i)), c), 1);
        // Unsigned saturation does the clipping: base 250, sample 60 and corner 20 give 270,
        // stored as 255. The second operand of the pack only fills the upper half, which is not
        // stored.
        Store<W>(out + i, _mm_packus_epi16(_mm_add_epi16(b, d), d));
    }
}

template <int N>
void Planar(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)
{
    // The block is done in vertical strips of W columns, so that the terms depending only on x are
    // computed once per strip.
    constexpr int W = N < 8 ? 4 : 8; // columns per 16-bit vector
    const __m128i topN = _mm_set1_epi16(top[N]), leftN = _mm_set1_epi16(left[N]);
    const __m128i round = _mm_set1_epi16(N);
    const __m128i shift = _mm_cvtsi32_si128(kLog2<N> + 1);
    for (int x = 0; x < N; x += W) {
        const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        // Column numbers of this strip. With N = 4 the upper four lanes hold columns outside the
        // block; they are computed along and dropped by the store.
        const __m128i xs = _mm_add_epi16(lane, _mm_set1_epi16(int16_t(x)));
        const __m128i towardsLeft = _mm_sub_epi16(_mm_set1_epi16(N - 1), xs); // N - 1 - x
        const __m128i right = _mm_mullo_epi16(_mm_add_epi16(xs, _mm_set1_epi16(1)), topN); // (x + 1) top[N]
        const __m128i topX = _mm_cvtepu8_epi16(Load<W>(top + x));
        // (N - 1 - y) top[x] + (y + 1) left[N], kept up to date row by row
        __m128i vertical = _mm_add_epi16(_mm_mullo_epi16(topX, _mm_set1_epi16(N - 1)), leftN);
        // Only left[y] has to be broadcast anew per row. The weights add up to 2N, so at N = 32
        // the largest sum is 64 * 255 + 32 = 16352, which fits a signed 16-bit lane.
        for (int y = 0; y < N; ++y) {
            __m128i v = _mm_mullo_epi16(towardsLeft, _mm_set1_epi16(left[y]));
            v = _mm_add_epi16(_mm_add_epi16(v, right), _mm_add_epi16(vertical, round));
            // The sum is never negative in a stored lane, so a logical shift is enough, and the
            // result is at most 255 before packing.
            v = _mm_srl_epi16(v, shift);
            Store<W>(dst + ptrdiff_t(y) * stride + x, _mm_packus_epi16(v, v));
            // Moving down a row takes one top[x] away and adds one left[N], which replaces two
            // multiplications. It must come after the store, since row y uses the value for y.
            vertical = _mm_add_epi16(_mm_sub_epi16(vertical, topX), leftN);
        }
    }
}

// ((32 - fact) p[i] + fact p[i + 1] + 16) >> 5 for i = 0..N-1, into out.
template <int N>
void Interpolate(const uint8_t *p, int fact, uint8_t *out)
{
    constexpr int W = kStep<N>;
    // Each 16-bit lane holds the weight pair, 32 - fact in the low byte for p[i] and fact in the
    // high byte for p[i + 1]. For fact 6 that is 26 and 6.
    const __m128i weights = _mm_set1_epi16(int16_t((32 - fact) | (fact << 8)));
    const __m128i round = _mm_set1_epi16(16);
    for (int i = 0; i < N; i += W) {
        // The second load starts one byte later, so the last byte read is p[N], even when fact is
        // 0 and its weight vanishes.
        const __m128i a = Load<W>(p + i), b = Load<W>(p + i + 1);
        // Interleaving puts the two taps side by side for the multiply-add. The pixels must be the
        // first, unsigned operand and the weights the signed one. The sum is at most 32 * 255 =
        // 8160, so it cannot saturate. With fact 6, samples 100 and 132 give (2600 + 792 + 16) >>
        // 5 = 106.
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), round), 5);
        // Steps of 4 or 8 need just the low half; the copy only gives the pack a second operand.
        __m128i hi = lo;
        if constexpr (W == 16)
            hi = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), round), 5);
        Store<W>(out + i, _mm_packus_epi16(lo, hi));
    }
}

// Writes the N x N bytes of src (rows of N) transposed into dst.
template <int N>
void TransposeInto(const uint8_t *src, int32_t stride, uint8_t *dst)
{
    if constexpr (N == 4) {
        // Gathers bytes 0, 4, 8 and 12, the first column, into the lowest four bytes, then the
        // other columns in turn. Each 4-byte shift in the loop brings the next one down to where
        // Store<4> takes it.
        const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        __m128i t = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), order);
        for (int y = 0; y < 4; ++y, t = _mm_srli_si128(t, 4))
            Store<4>(dst + ptrdiff_t(y) * stride, t);
    } else if constexpr (N == 8) {
        __m128i r[8];
        for (int y = 0; y < 8; ++y)
            r[y] = Load<8>(src + y * 8);
        TransposeBytes8x8(r);
        for (int y = 0; y < 8; ++y)
            Store<8>(dst + ptrdiff_t(y) * stride, r[y]);
    } else {
        // Works in 16 x 16 tiles, and a tile also changes places: the one at row 0, column 16 of a
        // 32 block lands at row 16, column 0. That is why bx and by swap roles in the store.
        // Source and destination must not overlap.
        for (int by = 0; by < N; by += 16)
            for (int bx = 0; bx < N; bx += 16) {
                __m128i r[16];
                for (int y = 0; y < 16; ++y)
                    r[y] = Load<16>(src + (by + y) * N + bx);
                TransposeBytes16x16(r);
                for (int y = 0; y < 16; ++y)
                    Store<16>(dst + ptrdiff_t(bx + y) * stride + by, r[y]);
            }
    }
}

template <int N>
void Angular(int32_t, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    const bool vertical = mode >= 18;
    const int angle = kHevcIntraPredAngle[mode];
    const uint8_t *ref = HevcIntraAngularRef(N, mode, top, left);
    // Horizontal modes produce columns, which cannot be stored as vectors in the picture, so they
    // are built here as packed rows first. Vertical modes leave the buffer unused.
    alignas(16) uint8_t rows[N * N];
    uint8_t *out = vertical ? dst : rows;
    const ptrdiff_t outStride = vertical ? stride : N;
    for (int j = 0; j < N; ++j) {
        // Same split as in the portable kernel: -26 gives a whole step of -1 and a fraction of 6.
        // The + 1 in the next line skips the corner at ref[0].
        const int pos = (j + 1) * angle;
        Interpolate<N>(ref + (pos >> 5) + 1, pos & 31, out + j * outStride);
    }
    if (!vertical)
        TransposeInto<N>(rows, stride, dst);
}

template <int N>
void Vertical(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    // A source step of 0 gives every row the same N samples of top.
    CopyRows<N>(top, 0, stride, dst);
    if (!BoundaryFilter<N>(cIdx))
        return;
    // The filtered samples go down a column, so they are computed as a contiguous run and then
    // scattered one by one over column 0, after the copy has filled it.
    alignas(16) uint8_t column[N];
    Smoothed<N>(top[0], left, left[-1], column);
    for (int y = 0; y < N; ++y)
        dst[ptrdiff_t(y) * stride] = column[y];
}

template <int N>
void Horizontal(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    constexpr int W = kStep<N>;
    for (int y = 0; y < N; ++y) {
        // The cast only changes the type the intrinsic expects; the bit pattern of the sample is
        // kept.
        const __m128i v = _mm_set1_epi8(char(left[y]));
        for (int x = 0; x < N; x += W)
            Store<W>(dst + ptrdiff_t(y) * stride + x, v);
    }
    // Row 0 is contiguous, so the filter can write straight into the picture. It must follow the
    // fill, which would otherwise overwrite it.
    if (BoundaryFilter<N>(cIdx))
        Smoothed<N>(left[0], top, top[-1], dst);
}

template <int N>
void FromTopRight(int32_t, uint8_t *top, uint8_t *, int32_t stride, uint8_t *dst)
{
    // Row y starts at top[y + 1], and the last row ends at top[2N - 1], within the references.
    CopyRows<N>(top + 1, 1, stride, dst);
}

template <int N>
void FromBottomLeft(int32_t, uint8_t *, uint8_t *left, int32_t stride, uint8_t *dst)
{
    // Since the sample depends on x + y alone, the block equals its own transpose and can be
    // written as rows taken from the left column.
    CopyRows<N>(left + 1, 1, stride, dst);
}

// The left column reversed in front of the corner makes every row a copy.
template <int N>
void FromTopLeft(int32_t, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    // Each step reverses W bytes and the steps run through left from its far end. For N = 32 the
    // first loads left[16..31] and writes top[-33..-18], with left[31] first. A mask entry of -1
    // zeroes its byte, which lies beyond the W bytes stored.
    constexpr int W = kStep<N>;
    // bytes W-1 .. 0 of a step, in that order
    const __m128i reverse = _mm_setr_epi8(W - 1, W - 2, W - 3, W - 4, W > 4 ? W - 5 : -1, W > 4 ? W - 6 : -1,
                                          W > 4 ? W - 7 : -1, W > 4 ? W - 8 : -1, W > 8 ? W - 9 : -1,
                                          W > 8 ? W - 10 : -1, W > 8 ? W - 11 : -1, W > 8 ? W - 12 : -1,
                                          W > 8 ? W - 13 : -1, W > 8 ? W - 14 : -1, W > 8 ? W - 15 : -1,
                                          W > 8 ? W - 16 : -1);
    // top[-1 - N + m] = left[N - 1 - m]
    for (int m = 0; m < N; m += W)
        Store<W>(top - 1 - N + m, _mm_shuffle_epi8(Load<W>(left + N - W - m), reverse));
    // Needs the reversed samples in place: row 0 starts at the corner and each later row one entry
    // further into them.
    CopyRows<N>(top - 1, -1, stride, dst);
}

} // namespace

#define HEVC_DEFINE_INTRA_SSE41(N)                                                                                    \
    void HevcIntraPlanar##N##Sse41(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)             \
    {                                                                                                                 \
        Planar<N>(top, left, stride, dst);                                                                            \
    }                                                                                                                 \
    void HevcIntraAngular##N##Sse41(int32_t cIdx, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride,          \
                                    uint8_t *dst)                                                                     \
    {                                                                                                                 \
        Angular<N>(cIdx, mode, top, left, stride, dst);                                                               \
    }                                                                                                                 \
    void HevcIntraVertical##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)         \
    {                                                                                                                 \
        Vertical<N>(cIdx, top, left, stride, dst);                                                                    \
    }                                                                                                                 \
    void HevcIntraHorizontal##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)       \
    {                                                                                                                 \
        Horizontal<N>(cIdx, top, left, stride, dst);                                                                  \
    }                                                                                                                 \
    void HevcIntraFromTopRight##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)     \
    {                                                                                                                 \
        FromTopRight<N>(cIdx, top, left, stride, dst);                                                                \
    }                                                                                                                 \
    void HevcIntraFromBottomLeft##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)   \
    {                                                                                                                 \
        FromBottomLeft<N>(cIdx, top, left, stride, dst);                                                              \
    }                                                                                                                 \
    void HevcIntraFromTopLeft##N##Sse41(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)      \
    {                                                                                                                 \
        FromTopLeft<N>(cIdx, top, left, stride, dst);                                                                 \
    }
// Emits the named functions for sizes 4, 8, 16 and 32. The table that follows is filled by
// position: sizes in that order within a group, and the copying modes as 26, 10, 34, 2, 18.
// Swapping two entries would compile, since the signatures match, but select the wrong predictor.
HEVC_INTRA_SIZES(HEVC_DEFINE_INTRA_SSE41)
#undef HEVC_DEFINE_INTRA_SSE41

const HevcIntraSse41Members kHevcIntraSse41 = {
    {HevcIntraPlanar4Sse41, HevcIntraPlanar8Sse41, HevcIntraPlanar16Sse41, HevcIntraPlanar32Sse41},
    {HevcIntraAngular4Sse41, HevcIntraAngular8Sse41, HevcIntraAngular16Sse41, HevcIntraAngular32Sse41},
    {
        {HevcIntraVertical4Sse41, HevcIntraVertical8Sse41, HevcIntraVertical16Sse41, HevcIntraVertical32Sse41},
        {HevcIntraHorizontal4Sse41, HevcIntraHorizontal8Sse41, HevcIntraHorizontal16Sse41,
         HevcIntraHorizontal32Sse41},
        {HevcIntraFromTopRight4Sse41, HevcIntraFromTopRight8Sse41, HevcIntraFromTopRight16Sse41,
         HevcIntraFromTopRight32Sse41},
        {HevcIntraFromBottomLeft4Sse41, HevcIntraFromBottomLeft8Sse41, HevcIntraFromBottomLeft16Sse41,
         HevcIntraFromBottomLeft32Sse41},
        {HevcIntraFromTopLeft4Sse41, HevcIntraFromTopLeft8Sse41, HevcIntraFromTopLeft16Sse41,
         HevcIntraFromTopLeft32Sse41},
    },
};
