/*
 * Portable motion-compensation kernels, in two routes. The 8-bit route filters reference samples
 * and writes rounded, clipped samples directly. The 16-bit route leaves results at 64 times sample
 * scale in an intermediate block, which one of the output functions then rounds, averages or
 * weights into the picture. Positions fractional in both directions are filtered horizontally into
 * a temporary block first, then vertically. HevcFillInterpKernels enters the functions into the
 * kernel table.
 */
#include "hevcdec/hevc_interp.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Sizes the temporary blocks and is also their row stride, so no kernel that filters in both
// directions may be given a width or height above 64.
constexpr int kMaxBlock = 64;

// The filter length selects the table: 8 taps means luma quarter positions 0..3, 4 taps chroma
// eighth positions 0..7.
template <int N> constexpr const int32_t *TapsOf(int frac)
{
    if constexpr (N == 8)
        return kHevcLumaTaps[frac];
    else
        return kHevcChromaTaps[frac];
}

// Counterpart of TapsOf for the 16-bit kernels, whose fractions are known only at the call.
inline const int32_t *RuntimeTaps(int n, int32_t frac)
{
    return n == 8 ? kHevcLumaTaps[frac] : kHevcChromaTaps[frac];
}

// Takes 64 bits because the weighted output functions compute in int64_t. Negative taps can push a
// result below 0 or above 255 even from valid samples, so each 8-bit filter result passes through
// here.
inline uint8_t Clip8(int64_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The tap-weighted sum of an N-tap filter whose taps start N/2 - 1 samples
// before p, the samples step elements apart.
template <int N, typename T> inline int32_t Filter(const int32_t *taps, const T *p, ptrdiff_t step)
{
    int32_t sum = 0;
    // Tap N/2 - 1 falls on p itself. With N = 8, i runs over offsets -3..+4, with N = 4 over
    // -1..+2, so the source must be readable that far around the block.
    for (int i = 0; i < N; ++i)
        sum += taps[i] * p[(i - (N / 2 - 1)) * step];
    return sum;
}

// Horizontal sums of rows -(N/2 - 1) .. height + N/2 - 1 around src, less
// the given bias, into rows of kMaxBlock samples.
template <int N>
void HorizontalRows(int16_t *tmp, const uint8_t *src, ptrdiff_t srcStride, int32_t width, int32_t height,
                    const int32_t *taps, int32_t bias)
{
    // The vertical pass needs N/2 - 1 rows above the block and N/2 below it, N - 1 extra in total.
    // For 8 taps and height 16 that is 23 rows, starting 3 above src. Without a bias the luma sums
    // lie within -24 * 255 = -6120 and 88 * 255 = 22440, so they fit 16 bits.
    const uint8_t *row = src - (N / 2 - 1) * srcStride;
    for (int y = 0; y < height + N - 1; ++y, row += srcStride)
        for (int x = 0; x < width; ++x)
            tmp[y * kMaxBlock + x] = static_cast<int16_t>(Filter<N>(taps, row + x, 1) - bias);
}

// One-directional filter with its position fixed at compile time. The taps sum to 64, so adding 32
// and shifting by 6 rounds to the nearest sample: a flat area of 100 gives (6400 + 32) >> 6 = 100.
template <int N, int Frac, bool Vertical>
void Interp1D(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height)
{
    constexpr const int32_t *taps = TapsOf<N>(Frac);
    const ptrdiff_t step = Vertical ? srcStride : 1;
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; ++x)
            dst[x] = Clip8((Filter<N>(taps, src + x, step) + 32) >> 6);
}

template <int N, int FracX, int FracY>
void Interp2D(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height)
{
    int16_t tmp[(kMaxBlock + N - 1) * kMaxBlock];
    HorizontalRows<N>(tmp, src, srcStride, width, height, TapsOf<N>(FracX), 0);
    constexpr const int32_t *taps = TapsOf<N>(FracY);
    // Row N/2 - 1 of the temporary block holds the block's own first row; the rows before it serve
    // only the upper taps.
    const int16_t *centre = tmp + (N / 2 - 1) * kMaxBlock;
    for (int y = 0; y < height; ++y, dst += dstStride, centre += kMaxBlock)
        for (int x = 0; x < width; ++x)
            dst[x] = Clip8(((Filter<N>(taps, centre + x, kMaxBlock) >> 6) + 32) >> 6);
}

// The 8-bit member for one position: copy, one direction or both.
template <int N, int FracX, int FracY> constexpr HevcInterp8Fn Member()
{
    if constexpr (FracX == 0 && FracY == 0)
        return &HevcInterpCopy;
    else if constexpr (FracX == 0)
        return &Interp1D<N, FracY, true>;
    else if constexpr (FracY == 0)
        return &Interp1D<N, FracX, false>;
    else
        return &Interp2D<N, FracX, FracY>;
}

// Slot fracX * positions + fracY for every pair of positions.
template <int N, int Positions, int... I>
constexpr std::array<HevcInterp8Fn, sizeof...(I)> Members(std::integer_sequence<int, I...>)
{
    return {Member<N, I / Positions, I % Positions>()...};
}

constexpr auto kLumaMembers = Members<8, 4>(std::make_integer_sequence<int, 16>());
constexpr auto kChromaMembers = Members<4, 8>(std::make_integer_sequence<int, 64>());

// One direction at 64 times sample scale, with neither rounding nor clipping, so that averaging
// and weighting keep the full precision. The step selects the direction: 1 for horizontal, the
// source stride for vertical.
template <int N>
void Interp1D16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                int32_t height, const int32_t *taps, ptrdiff_t step)
{
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<int16_t>(Filter<N>(taps, src + x, step));
}

template <int N>
void Interp2D16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                int32_t height, int32_t fracX, int32_t fracY, int32_t bias)
{
    int16_t tmp[(kMaxBlock + N - 1) * kMaxBlock];
    HorizontalRows<N>(tmp, src, srcStride, width, height, RuntimeTaps(N, fracX), bias);
    const int32_t *taps = RuntimeTaps(N, fracY);
    const int16_t *centre = tmp + (N / 2 - 1) * kMaxBlock;
    // The shift by 6 removes the gain of one pass, leaving the result at 64 times sample scale
    // like the other 16-bit kernels.
    for (int y = 0; y < height; ++y, dst += dstStride, centre += kMaxBlock)
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<int16_t>(Filter<N>(taps, centre + x, kMaxBlock) >> 6);
}

// Weights, offsets and the denominator arrive as 16-bit values.
inline int32_t Signed16(int32_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

} // namespace

void HevcInterpCopy(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                    int32_t height)
{
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        memcpy(dst, src, static_cast<size_t>(width));
}

// Multiplying by 64 matches the gain of the filters, so a copied block can be combined with an
// interpolated one. The largest value is 255 * 64 = 16320. The unused fractions keep the signature
// common to the table's 16-bit slots.
void HevcInterpCopy16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                      int32_t height, int32_t, int32_t)
{
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<int16_t>(src[x] << 6);
}

void HevcLumaInterpH16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                       int32_t height, int32_t fracX, int32_t)
{
    Interp1D16<8>(dst, dstStride, src, srcStride, width, height, kHevcLumaTaps[fracX], 1);
}

void HevcLumaInterpV16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                       int32_t height, int32_t, int32_t fracY)
{
    Interp1D16<8>(dst, dstStride, src, srcStride, width, height, kHevcLumaTaps[fracY], srcStride);
}

// With both fractions at the half position the result spans -16830..33150, too much for int16_t.
// Less 8192 it is -25022..24958, which fits. The output call must therefore pass a nonzero biased
// flag for such a block.
void HevcLumaInterpHv16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                        int32_t height, int32_t fracX, int32_t fracY)
{
    // The luma taps sum to 64, so the bias taken off each horizontal sum
    // comes out of the vertical pass unchanged.
    Interp2D16<8>(dst, dstStride, src, srcStride, width, height, fracX, fracY, kHevcInterpBias);
}

void HevcChromaInterpH16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                         int32_t height, int32_t fracX, int32_t)
{
    Interp1D16<4>(dst, dstStride, src, srcStride, width, height, kHevcChromaTaps[fracX], 1);
}

void HevcChromaInterpV16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                         int32_t height, int32_t, int32_t fracY)
{
    Interp1D16<4>(dst, dstStride, src, srcStride, width, height, kHevcChromaTaps[fracY], srcStride);
}

void HevcChromaInterpHv16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                          int32_t height, int32_t fracX, int32_t fracY)
{
    // Chroma needs no bias: the largest positive tap sum is 74 and the largest negative one 10,
    // which keeps the result near 22216 at most.
    Interp2D16<4>(dst, dstStride, src, srcStride, width, height, fracX, fracY, 0);
}

void HevcPredUni(uint8_t *dst, int32_t dstStride, const int16_t *pred, int32_t predStride, int32_t width,
                 int32_t height, int32_t biased)
{
    // Adding the bias together with the rounding term restores a biased block in the same
    // addition.
    const int32_t round = 32 + (biased ? kHevcInterpBias : 0);
    for (int y = 0; y < height; ++y, dst += dstStride, pred += predStride)
        for (int x = 0; x < width; ++x)
            dst[x] = Clip8((pred[x] + round) >> 6);
}

// Averages two finished 8-bit predictions, halves rounding up: 100 and 101 give 101.
void HevcAveragePut(uint8_t *dst, int32_t dstStride, const uint8_t *src0, int32_t srcStride0, const uint8_t *src1,
                    int32_t srcStride1, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y, dst += dstStride, src0 += srcStride0, src1 += srcStride1)
        for (int32_t x = 0; x < width; ++x)
            dst[x] = uint8_t((src0[x] + src1[x] + 1) >> 1);
}

void HevcPredBiAverage(uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1,
                       int32_t predStride, int32_t width, int32_t height, int32_t biased0, int32_t biased1)
{
    // The sum of two blocks is at 128 times sample scale, hence 64 and a shift by 7. Each list has
    // its own flag, since one block may be biased and the other not.
    const int32_t round = 64 + (biased0 ? kHevcInterpBias : 0) + (biased1 ? kHevcInterpBias : 0);
    for (int y = 0; y < height; ++y, dst += dstStride, pred0 += predStride, pred1 += predStride)
        for (int x = 0; x < width; ++x)
            dst[x] = Clip8((pred0[x] + pred1[x] + round) >> 7);
}

void HevcPredWeightedUni(int32_t log2Denom, int32_t weight, int32_t offset, uint8_t *dst, int32_t dstStride,
                         const int16_t *pred, int32_t predStride, int32_t width, int32_t height, int32_t biased)
{
    const int32_t shift = Signed16(log2Denom) + 6;
    const int64_t w = Signed16(weight);
    const int32_t o = Signed16(offset);
    // The stored value is the true one minus the bias, so the weight has to multiply the bias too.
    // With denominator exponent 0, weight 1 and offset 0 this reduces to HevcPredUni: round 32,
    // shift 6. The offset is in sample units and is added after the shift, before clipping.
    const int64_t round = (int64_t{1} << (shift - 1)) + (biased ? w * kHevcInterpBias : 0);
    for (int y = 0; y < height; ++y, dst += dstStride, pred += predStride)
        for (int x = 0; x < width; ++x)
            dst[x] = Clip8(((w * pred[x] + round) >> shift) + o);
}

void HevcPredWeightedBi(int32_t log2Denom, int32_t weight0, int32_t weight1, int32_t offset0, int32_t offset1,
                        uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1,
                        int32_t predStride, int32_t width, int32_t height, int32_t biased0, int32_t biased1)
{
    const int32_t shift = Signed16(log2Denom) + 6;
    const int64_t w0 = Signed16(weight0), w1 = Signed16(weight1);
    // The final shift is one larger than this one, so the offsets end up averaged and the + 1
    // supplies the rounding half. Exponent 0, weights 1 and offsets 0 give 64 and a shift by 7,
    // the same as HevcPredBiAverage.
    const int64_t round = (static_cast<int64_t>(Signed16(offset0) + Signed16(offset1) + 1) << shift) +
                          (biased0 ? w0 * kHevcInterpBias : 0) + (biased1 ? w1 * kHevcInterpBias : 0);
    for (int y = 0; y < height; ++y, dst += dstStride, pred0 += predStride, pred1 += predStride)
        for (int x = 0; x < width; ++x)
            dst[x] = Clip8((w0 * pred0[x] + w1 * pred1[x] + round) >> (shift + 1));
}

void HevcFillInterpKernels(HevcKernelTable *table)
{
    table->apfnLumaInterp16[0] = &HevcInterpCopy16;
    table->apfnLumaInterp16[1] = &HevcLumaInterpH16;
    // The 16-bit members read their fractions at the call, so several slots share one function:
    // 2..4 are vertical, 5..13 filter in both directions. The 8-bit slots below each have their
    // position compiled in.
    for (int i = 2; i < 5; ++i)
        table->apfnLumaInterp16[i] = &HevcLumaInterpV16;
    for (int i = 5; i < 14; ++i)
        table->apfnLumaInterp16[i] = &HevcLumaInterpHv16;
    for (size_t i = 0; i < kLumaMembers.size(); ++i)
        table->apfnLumaInterp[i] = kLumaMembers[i];
    for (size_t i = 0; i < kChromaMembers.size(); ++i)
        table->apfnChromaInterp[i] = kChromaMembers[i];
    table->apfnChromaInterp16[0] = &HevcInterpCopy16;
    table->apfnChromaInterp16[1] = &HevcChromaInterpH16;
    table->apfnChromaInterp16[2] = &HevcChromaInterpV16;
    table->apfnChromaInterp16[3] = &HevcChromaInterpHv16;
    // Luma and chroma share the output functions, which see only plain blocks. Each index sets a
    // different member, so an entry must be called through the member that belongs to its index.
    for (HevcPredOutEntry *out : {table->apfnLumaPredOut, table->apfnChromaPredOut}) {
        out[0].pfnUni = &HevcPredUni;
        out[1].pfnBiAverage = &HevcPredBiAverage;
        out[2].pfnWeightedUni = &HevcPredWeightedUni;
        out[3].pfnWeightedBi = &HevcPredWeightedBi;
    }
}
