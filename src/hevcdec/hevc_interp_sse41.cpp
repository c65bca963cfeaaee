// SSE4.1 members of the motion-compensation family. Filter sums of 8-bit
// samples come from the unsigned-by-signed byte multiply-add on pairs of
// neighbouring samples (every pair sum and every total fits in 16 bits);
// sums over 16-bit values are 32-bit multiply-adds. Every result is the
// portable member's exactly: the rounding shift (x + 32) >> 6 is a rounding
// multiply-high by 512, and the unsigned saturating packs are the clip.
//
// Blocks are done in steps of 8 or 16 samples; a step that reaches past the
// block's right edge stores only the block's part, so no member writes
// outside the block. That keeps neighbouring blocks and the plane's margins
// untouched whatever order the blocks are decoded in.
#include "hevcdec/hevc_interp_sse41.h"

#include "hevcdec/hevc_interp.h"

#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr int kMaxBlock = 64;

inline __m128i Load16(const void *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// A partial vector at the right edge of a block, out of line.
[[gnu::noinline]] __m128i LoadTail(const void *p, int bytes)
{
    alignas(16) uint8_t tmp[16] = {};
    memcpy(tmp, p, size_t(bytes));
    return _mm_load_si128(reinterpret_cast<const __m128i *>(tmp));
}

[[gnu::noinline]] void StoreTail(uint8_t *d, __m128i v, int bytes)
{
    if (bytes >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), v);
        v = _mm_srli_si128(v, 8), d += 8, bytes -= 8;
    }
    if (bytes >= 4) {
        const uint32_t x = uint32_t(_mm_cvtsi128_si32(v));
        memcpy(d, &x, 4);
        v = _mm_srli_si128(v, 4), d += 4, bytes -= 4;
    }
    if (bytes >= 2) {
        const uint16_t x = uint16_t(_mm_extract_epi16(v, 0));
        memcpy(d, &x, 2);
        v = _mm_srli_si128(v, 2), d += 2, bytes -= 2;
    }
    if (bytes)
        *d = uint8_t(_mm_cvtsi128_si32(v));
}

// Loads exactly `bytes` bytes (1..16); the rest of the vector is zero.
[[gnu::always_inline]] inline __m128i LoadBytes(const void *p, int bytes)
{
    if (bytes >= 16)
        return Load16(p);
    if (bytes == 8)
        return _mm_loadl_epi64(static_cast<const __m128i *>(p));
    if (bytes == 4) {
        int32_t x;
        memcpy(&x, p, 4);
        return _mm_cvtsi32_si128(x);
    }
    return LoadTail(p, bytes);
}

// Stores the first `bytes` bytes (1..16) of v.
[[gnu::always_inline]] inline void StoreBytes(void *dst, __m128i v, int bytes)
{
    if (bytes >= 16)
        _mm_storeu_si128(static_cast<__m128i *>(dst), v);
    else if (bytes == 8)
        _mm_storel_epi64(static_cast<__m128i *>(dst), v);
    else if (bytes == 4) {
        const int32_t x = _mm_cvtsi128_si32(v);
        memcpy(dst, &x, 4);
    } else
        StoreTail(static_cast<uint8_t *>(dst), v, bytes);
}

// Stores the first n (1..16) of the 16 int16 values lo, hi.
inline void StoreWords(int16_t *dst, __m128i lo, __m128i hi, int n)
{
    StoreBytes(dst, lo, 2 * (n < 8 ? n : 8));
    if (n > 8)
        StoreBytes(dst + 8, hi, 2 * (n - 8));
}

inline int StepOf(int width, int x, int step)
{
    return width - x < step ? width - x : step;
}

// (x + 32) >> 6 of 16-bit sums, clipped to 0..255 and packed to bytes.
inline __m128i RoundToBytes(__m128i lo, __m128i hi)
{
    const __m128i k512 = _mm_set1_epi16(512);
    return _mm_packus_epi16(_mm_mulhrs_epi16(lo, k512), _mm_mulhrs_epi16(hi, k512));
}

// The taps of one position of an N-tap filter in pairs: signed bytes for
// samples, 16-bit values for horizontal sums.
template <int N> struct Taps {
    __m128i bytes[N / 2];
    __m128i words[N / 2];
    explicit Taps(int frac)
    {
        const int32_t *t = N == 8 ? kHevcLumaTaps[frac] : kHevcChromaTaps[frac];
        for (int k = 0; k < N / 2; ++k) {
            const int a = t[2 * k], b = t[2 * k + 1];
            bytes[k] = _mm_set1_epi16(int16_t(uint16_t(uint8_t(int8_t(a)) | (uint8_t(int8_t(b)) << 8))));
            words[k] = _mm_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(a))) | (uint32_t(uint16_t(int16_t(b))) << 16)));
        }
    }
};

// For output i of 8, the samples i + 2k and i + 2k + 1 side by side.
inline __m128i PairShuffle(int k)
{
    const char b = char(2 * k);
    return _mm_setr_epi8(b, char(b + 1), char(b + 1), char(b + 2), char(b + 2), char(b + 3), char(b + 3),
                         char(b + 4), char(b + 4), char(b + 5), char(b + 5), char(b + 6), char(b + 6), char(b + 7),
                         char(b + 7), char(b + 8));
}

// Horizontal sums at the 8 integer positions from p (16 bytes read from the
// first tap on).
template <int N> inline __m128i HSum(const uint8_t *p, const Taps<N> &t)
{
    const __m128i s = Load16(p - (N / 2 - 1));
    __m128i sum = _mm_maddubs_epi16(_mm_shuffle_epi8(s, PairShuffle(0)), t.bytes[0]);
    for (int k = 1; k < N / 2; ++k)
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(_mm_shuffle_epi8(s, PairShuffle(k)), t.bytes[k]));
    return sum;
}

// Vertical sums at the 16 positions from p; the first 8 in lo.
template <int N> inline void VSum(const uint8_t *p, ptrdiff_t stride, const Taps<N> &t, __m128i *lo, __m128i *hi)
{
    const uint8_t *r = p - (N / 2 - 1) * stride;
    __m128i l = _mm_setzero_si128(), h = l;
    for (int k = 0; k < N / 2; ++k, r += 2 * stride) {
        const __m128i a = Load16(r), b = Load16(r + stride);
        l = _mm_add_epi16(l, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), t.bytes[k]));
        h = _mm_add_epi16(h, _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), t.bytes[k]));
    }
    *lo = l, *hi = h;
}

// Two-dimensional sums of a strip 8 samples wide: the horizontal sums of
// the rows the vertical taps reach are kept, then each output row's
// vertical sum over them, shifted right by 6, goes to out(y, lo, hi) as two
// halves of 32-bit values.
template <int N, typename Out>
inline void Strip2D(const uint8_t *src, ptrdiff_t stride, int height, const Taps<N> &th, const Taps<N> &tv, Out out)
{
    __m128i rows[kMaxBlock + N - 1];
    const uint8_t *r = src - (N / 2 - 1) * stride;
    for (int i = 0; i < height + N - 1; ++i, r += stride)
        rows[i] = HSum<N>(r, th);
    for (int y = 0; y < height; ++y) {
        __m128i lo = _mm_setzero_si128(), hi = lo;
        for (int k = 0; k < N / 2; ++k) {
            const __m128i a = rows[y + 2 * k], b = rows[y + 2 * k + 1];
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), tv.words[k]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), tv.words[k]));
        }
        out(y, _mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
    }
}

// ---- 8-bit interpolation, one member per position

void CopyRows(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height)
{
    if (width % 16 == 0) {
        for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
            for (int x = 0; x < width; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), Load16(src + x));
        return;
    }
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; x += 16) {
            const int n = StepOf(width, x, 16);
            StoreBytes(dst + x, LoadBytes(src + x, n), n);
        }
}

template <int N, int FracX, int FracY>
void Interp8(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height)
{
    if constexpr (FracX == 0 && FracY == 0) {
        CopyRows(dst, dstStride, src, srcStride, width, height);
    } else if constexpr (FracY == 0) {
        const Taps<N> t(FracX);
        for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
            for (int x = 0; x < width; x += 16) {
                const int n = StepOf(width, x, 16);
                const __m128i lo = HSum<N>(src + x, t);
                const __m128i hi = n > 8 ? HSum<N>(src + x + 8, t) : lo;
                StoreBytes(dst + x, RoundToBytes(lo, hi), n);
            }
    } else if constexpr (FracX == 0) {
        const Taps<N> t(FracY);
        for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
            for (int x = 0; x < width; x += 16) {
                __m128i lo, hi;
                VSum<N>(src + x, srcStride, t, &lo, &hi);
                StoreBytes(dst + x, RoundToBytes(lo, hi), StepOf(width, x, 16));
            }
    } else {
        const Taps<N> th(FracX), tv(FracY);
        for (int x = 0; x < width; x += 8) {
            const int n = StepOf(width, x, 8);
            uint8_t *d = dst + x;
            // Saturating to 16 bits keeps every value above 32767 above 255.
            Strip2D<N>(src + x, srcStride, height, th, tv, [&](int y, __m128i lo, __m128i hi) {
                const __m128i v = _mm_packs_epi32(lo, hi);
                StoreBytes(d + ptrdiff_t(y) * dstStride, RoundToBytes(v, v), n);
            });
        }
    }
}

template <int N, int Positions, int... I>
constexpr std::array<HevcInterp8Fn, sizeof...(I)> Interp8Members(std::integer_sequence<int, I...>)
{
    return {&Interp8<N, I / Positions, I % Positions>...};
}

constexpr auto kLuma8 = Interp8Members<8, 4>(std::make_integer_sequence<int, 16>());
constexpr auto kChroma8 = Interp8Members<4, 8>(std::make_integer_sequence<int, 64>());

// ---- 16-bit interpolation

// One member per plane, as the copy slots of the two groups hold.
template <int N>
void Copy16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height,
            int32_t, int32_t)
{
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; x += 16) {
            const int n = StepOf(width, x, 16);
            const __m128i s = Load16(src + x);
            const __m128i lo = _mm_slli_epi16(_mm_cvtepu8_epi16(s), 6);
            const __m128i hi = _mm_slli_epi16(_mm_unpackhi_epi8(s, _mm_setzero_si128()), 6);
            StoreWords(dst + x, lo, hi, n);
        }
}

template <int N>
void Horizontal16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                  int32_t height, const Taps<N> &t)
{
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; x += 8)
            StoreWords(dst + x, HSum<N>(src + x, t), _mm_setzero_si128(), StepOf(width, x, 8));
}

template <int N>
void Vertical16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                int32_t height, const Taps<N> &t)
{
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; x += 16) {
            __m128i lo, hi;
            VSum<N>(src + x, srcStride, t, &lo, &hi);
            StoreWords(dst + x, lo, hi, StepOf(width, x, 16));
        }
}

// Luma blocks are stored less the bias; the taps sum to 64, so taking it
// off after the vertical pass equals taking it off every horizontal sum.
template <int N>
void TwoD16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height,
            const Taps<N> &th, const Taps<N> &tv)
{
    const __m128i bias = _mm_set1_epi32(N == 8 ? kHevcInterpBias : 0);
    for (int x = 0; x < width; x += 8) {
        const int n = StepOf(width, x, 8);
        int16_t *d = dst + x;
        Strip2D<N>(src + x, srcStride, height, th, tv, [&](int y, __m128i lo, __m128i hi) {
            const __m128i v = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
            StoreBytes(d + ptrdiff_t(y) * dstStride, v, 2 * n);
        });
    }
}

void LumaH16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height,
             int32_t fracX, int32_t)
{
    Horizontal16<8>(dst, dstStride, src, srcStride, width, height, Taps<8>(fracX));
}

template <int FracY>
void LumaV16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height,
             int32_t, int32_t)
{
    Vertical16<8>(dst, dstStride, src, srcStride, width, height, Taps<8>(FracY));
}

template <int FracX, int FracY>
void LumaHv16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height,
              int32_t, int32_t)
{
    TwoD16<8>(dst, dstStride, src, srcStride, width, height, Taps<8>(FracX), Taps<8>(FracY));
}

void ChromaH16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
               int32_t height, int32_t fracX, int32_t)
{
    Horizontal16<4>(dst, dstStride, src, srcStride, width, height, Taps<4>(fracX));
}

void ChromaV16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
               int32_t height, int32_t, int32_t fracY)
{
    Vertical16<4>(dst, dstStride, src, srcStride, width, height, Taps<4>(fracY));
}

void ChromaHv16(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                int32_t height, int32_t fracX, int32_t fracY)
{
    TwoD16<4>(dst, dstStride, src, srcStride, width, height, Taps<4>(fracX), Taps<4>(fracY));
}

// Slots 1 + fracY and 1 + 3 fracX + fracY.
template <int... I> constexpr std::array<HevcInterp16Fn, 14> LumaMembers16(std::integer_sequence<int, I...>)
{
    return {&Copy16<8>, &LumaH16, &LumaV16<1>, &LumaV16<2>, &LumaV16<3>, &LumaHv16<1 + I / 3, 1 + I % 3>...};
}

constexpr auto kLuma16 = LumaMembers16(std::make_integer_sequence<int, 9>());
constexpr std::array<HevcInterp16Fn, 4> kChroma16 = {&Copy16<4>, &ChromaH16, &ChromaV16, &ChromaHv16};

// ---- output of 16-bit blocks

// Weights, offsets and the denominator arrive as 16-bit values.
inline int32_t Signed16(int32_t v)
{
    return int16_t(uint16_t(v));
}

// The 8 samples from p as 32-bit values: lo the first four.
inline void Widen(const int16_t *p, int n, __m128i *lo, __m128i *hi)
{
    const __m128i v = LoadBytes(p, 2 * n);
    *lo = _mm_cvtepi16_epi32(v);
    *hi = _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
}

// Signed saturation to 16 bits and then unsigned to 8 is the clip to 0..255
// of any 32-bit value.
inline void StoreClipped(uint8_t *dst, __m128i lo, __m128i hi, int n)
{
    const __m128i v = _mm_packs_epi32(lo, hi);
    StoreBytes(dst, _mm_packus_epi16(v, v), n);
}

// Walks two 16-bit blocks 8 samples at a time and stores combine(a, b) of
// their samples widened to 32 bits, clipped.
template <typename Combine>
void CombineBlocks(uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1, int32_t predStride,
                   int32_t width, int32_t height, Combine combine)
{
    for (int y = 0; y < height; ++y, dst += dstStride, pred0 += predStride, pred1 += predStride)
        for (int x = 0; x < width; x += 8) {
            const int n = StepOf(width, x, 8);
            __m128i a0, a1, b0, b1;
            Widen(pred0 + x, n, &a0, &a1);
            Widen(pred1 + x, n, &b0, &b1);
            StoreClipped(dst + x, combine(a0, b0), combine(a1, b1), n);
        }
}

// (v + 32 + 8192 biased) >> 6 is ((v + 32) >> 6) + 128 biased.
void PredUni(uint8_t *dst, int32_t dstStride, const int16_t *pred, int32_t predStride, int32_t width, int32_t height,
             int32_t biased)
{
    const __m128i k512 = _mm_set1_epi16(512), add = _mm_set1_epi16(int16_t(biased ? kHevcInterpBias >> 6 : 0));
    for (int y = 0; y < height; ++y, dst += dstStride, pred += predStride)
        for (int x = 0; x < width; x += 8) {
            const int n = StepOf(width, x, 8);
            const __m128i v = _mm_add_epi16(_mm_mulhrs_epi16(LoadBytes(pred + x, 2 * n), k512), add);
            StoreBytes(dst + x, _mm_packus_epi16(v, v), n);
        }
}

// (a + b + c) >> 7 in 16 bits, c even: with the samples offset by 32768
// into unsigned numbers, u = floor((a + b) / 2) + 32768 is the rounding
// average less the odd bit; then (u + c / 2) >> 6, less 512, is the result.
// The unsigned saturation at 65535 only stops values that clip to 255.
void PredBiAverage(uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1, int32_t predStride,
                   int32_t width, int32_t height, int32_t biased0, int32_t biased1)
{
    const __m128i half = _mm_set1_epi16(int16_t((64 + (biased0 ? kHevcInterpBias : 0) + (biased1 ? kHevcInterpBias : 0)) / 2));
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000)), one = _mm_set1_epi16(1), k512 = _mm_set1_epi16(512);
    for (int y = 0; y < height; ++y, dst += dstStride, pred0 += predStride, pred1 += predStride)
        for (int x = 0; x < width; x += 8) {
            const int n = StepOf(width, x, 8);
            const __m128i a = LoadBytes(pred0 + x, 2 * n), b = LoadBytes(pred1 + x, 2 * n);
            const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), one);
            const __m128i u = _mm_sub_epi16(_mm_avg_epu16(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign)), odd);
            const __m128i v = _mm_sub_epi16(_mm_srli_epi16(_mm_adds_epu16(u, half), 6), k512);
            StoreBytes(dst + x, _mm_packus_epi16(v, v), n);
        }
}

// |weight| * (32768 + 8192) + 2^12 fits in 32 bits for every 16-bit weight,
// so the sums below are exact; only denominators outside 0..7, which no
// slice carries, go to the portable member.
void PredWeightedUni(int32_t log2Denom, int32_t weight, int32_t offset, uint8_t *dst, int32_t dstStride,
                     const int16_t *pred, int32_t predStride, int32_t width, int32_t height, int32_t biased)
{
    const int32_t denom = Signed16(log2Denom);
    if (denom < 0 || denom > 7)
        return HevcPredWeightedUni(log2Denom, weight, offset, dst, dstStride, pred, predStride, width, height, biased);
    const int32_t shift = denom + 6, w = Signed16(weight);
    const __m128i wv = _mm_set1_epi32(w), o = _mm_set1_epi32(Signed16(offset)), s = _mm_cvtsi32_si128(shift);
    const __m128i round = _mm_set1_epi32((1 << (shift - 1)) + (biased ? w * kHevcInterpBias : 0));
    auto weigh = [&](__m128i v) {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(v, wv), round), s), o);
    };
    for (int y = 0; y < height; ++y, dst += dstStride, pred += predStride)
        for (int x = 0; x < width; x += 8) {
            const int n = StepOf(width, x, 8);
            __m128i lo, hi;
            Widen(pred + x, n, &lo, &hi);
            StoreClipped(dst + x, weigh(lo), weigh(hi), n);
        }
}

// Two products of up to 2^30 each can leave 32 bits: weights that large
// (never those of a slice, which stay within -128..255) go to the portable
// member.
void PredWeightedBi(int32_t log2Denom, int32_t weight0, int32_t weight1, int32_t offset0, int32_t offset1,
                    uint8_t *dst, int32_t dstStride, const int16_t *pred0, const int16_t *pred1, int32_t predStride,
                    int32_t width, int32_t height, int32_t biased0, int32_t biased1)
{
    const int32_t denom = Signed16(log2Denom), w0 = Signed16(weight0), w1 = Signed16(weight1);
    const int32_t shift = denom + 6;
    auto portable = [&] {
        HevcPredWeightedBi(log2Denom, weight0, weight1, offset0, offset1, dst, dstStride, pred0, pred1, predStride,
                           width, height, biased0, biased1);
    };
    if (denom < 0 || denom > 7)
        return portable();
    const int64_t constant = (int64_t(Signed16(offset0) + Signed16(offset1) + 1) << shift) +
                             (biased0 ? int64_t(w0) * kHevcInterpBias : 0) +
                             (biased1 ? int64_t(w1) * kHevcInterpBias : 0);
    if ((std::abs(int64_t(w0)) + std::abs(int64_t(w1))) * 32768 + std::abs(constant) > INT32_MAX)
        return portable();
    const __m128i wv0 = _mm_set1_epi32(w0), wv1 = _mm_set1_epi32(w1), s = _mm_cvtsi32_si128(shift + 1);
    const __m128i round = _mm_set1_epi32(int32_t(constant));
    CombineBlocks(dst, dstStride, pred0, pred1, predStride, width, height, [&](__m128i a, __m128i b) {
        const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(a, wv0), _mm_mullo_epi32(b, wv1));
        return _mm_sra_epi32(_mm_add_epi32(sum, round), s);
    });
}

} // namespace

void HevcPutInterpKernelsSse41(HevcKernelTable *table)
{
    static_assert(kLuma16.size() == std::extent_v<decltype(HevcKernelTable::apfnLumaInterp16)>);
    static_assert(kLuma8.size() == std::extent_v<decltype(HevcKernelTable::apfnLumaInterp)>);
    static_assert(kChroma8.size() == std::extent_v<decltype(HevcKernelTable::apfnChromaInterp)>);
    static_assert(kChroma16.size() == std::extent_v<decltype(HevcKernelTable::apfnChromaInterp16)>);
    std::copy(kLuma16.begin(), kLuma16.end(), table->apfnLumaInterp16);
    std::copy(kLuma8.begin(), kLuma8.end(), table->apfnLumaInterp);
    std::copy(kChroma8.begin(), kChroma8.end(), table->apfnChromaInterp);
    std::copy(kChroma16.begin(), kChroma16.end(), table->apfnChromaInterp16);
    for (HevcPredOutEntry *out : {table->apfnLumaPredOut, table->apfnChromaPredOut}) {
        out[0].pfnUni = &PredUni;
        out[1].pfnBiAverage = &PredBiAverage;
        out[2].pfnWeightedUni = &PredWeightedUni;
        out[3].pfnWeightedBi = &PredWeightedBi;
    }
}
