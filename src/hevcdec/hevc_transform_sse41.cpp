// SSE4.1 members of the transform family. Each inverse transform is the
// basis matrix applied to the columns and then, through a transpose, to the
// rows, with 16x16-bit products summed in 32 bits: exact for every input,
// as the portable butterflies are, so the results are the same.
#include "hevcdec/hevc_simd.h"
#include "hevcdec/hevc_transform.h"

#include <smmintrin.h>

#include <algorithm>

namespace {

// The 4-point DST's basis, row k the k-th function.
constexpr int8_t kDst4[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

struct Basis {
    const int8_t *rows; // row k at rows + k * rowStep * 32 (or 4 for the DST)
    int rowPitch;
    int8_t At(int k, int i) const { return rows[k * rowPitch + i]; }
};

Basis DctBasis(int n)
{
    return Basis{&kHevcTransMatrix[0][0], 32 * (32 / n)};
}

__m128i PairOf(const Basis &b, int k, int i)
{
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(b.At(k, i)))) |
                                  (uint32_t(uint16_t(int16_t(b.At(k + 1, i)))) << 16)));
}

// out[y][x] = sum over k of basis(k, y) * in[k][x], for the columns of in
// (n x n, int16) in groups of 8 (4 for n = 4), rounded by `shift` and
// saturated to 16 bits. Rows of in from `rows` on are zero and left out.
template <int N>
void ApplyToColumns(const Basis &b, const int16_t *in, int16_t *out, int shift, int groups, int rows = N)
{
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    constexpr int width = N < 8 ? 4 : 8;
    for (int g = 0; g < groups; ++g) {
        __m128i lo[N], hi[N];
        for (int y = 0; y < N; ++y)
            lo[y] = hi[y] = _mm_setzero_si128();
        for (int k = 0; k < rows; k += 2) {
            __m128i a, c;
            if constexpr (N < 8) {
                a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + k * N));
                c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + (k + 1) * N));
            } else {
                a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k * N + g * 8));
                c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + (k + 1) * N + g * 8));
            }
            const __m128i pl = _mm_unpacklo_epi16(a, c), ph = _mm_unpackhi_epi16(a, c);
            for (int y = 0; y < N; ++y) {
                const __m128i w = PairOf(b, k, y);
                lo[y] = _mm_add_epi32(lo[y], _mm_madd_epi16(pl, w));
                if constexpr (N >= 8)
                    hi[y] = _mm_add_epi32(hi[y], _mm_madd_epi16(ph, w));
            }
        }
        const __m128i s = _mm_cvtsi32_si128(shift);
        for (int y = 0; y < N; ++y) {
            const __m128i l = _mm_sra_epi32(_mm_add_epi32(lo[y], round), s);
            const __m128i h = _mm_sra_epi32(_mm_add_epi32(hi[y], round), s);
            const __m128i r = _mm_packs_epi32(l, h);
            if constexpr (width == 4)
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out + y * N), r);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + y * N + g * 8), r);
        }
    }
}

template <int N>
void Transpose(const int16_t *in, int16_t *out)
{
    if constexpr (N == 4) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                out[x * 4 + y] = in[y * 4 + x];
    } else {
        for (int by = 0; by < N; by += 8)
            for (int bx = 0; bx < N; bx += 8)
                HevcTranspose8x8(in + by * N + bx, N, out + bx * N + by, N);
    }
}

// Rows of the block holding a non-zero value among its first `columns`
// columns: one past the last such row (0 when there is none).
template <int N>
int RowsInUse(const int16_t *coeffs, int32_t columns)
{
    for (int y = N - 1; y >= 0; --y) {
        const int16_t *row = coeffs + y * N;
        int x = 0;
        for (; x + 8 <= columns; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            if (!_mm_testz_si128(v, v))
                return y + 1;
        }
        for (; x < columns; x += 4) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
            if (!_mm_testz_si128(v, v))
                return y + 1;
        }
    }
    return 0;
}

// The two stages of the portable kernel: the first `columns` columns back
// into the block rounded by 7 bits and saturated (the others kept), then the
// rows rounded by 12 bits and added to dst with clamping. Only the rows and
// columns that hold coefficients (most blocks have a few at the top left)
// enter the sums; the others would add zeros.
template <int N>
void TransformAddSse41(const Basis &b, int32_t columns, int32_t stride, int16_t *coeffs, uint8_t *dst)
{
    alignas(16) int16_t t[N * N], u[N * N];
    constexpr int width = N < 8 ? 4 : 8;
    const int groups = (columns + width - 1) / width;
    const int rows = (RowsInUse<N>(coeffs, columns) + 1) & ~1;
    ApplyToColumns<N>(b, coeffs, t, 7, groups, rows);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < columns; ++x)
            coeffs[y * N + x] = t[y * N + x];
    Transpose<N>(coeffs, t);
    // Rows of the transposed block from `columns` on hold what the callers
    // promise is zero; they are looked at all the same.
    const int rowsT = (RowsInUse<N>(t, N) + 1) & ~1;
    ApplyToColumns<N>(b, t, u, 12, N / width, rowsT); // sums within 16 bits after the shift
    Transpose<N>(u, t);
    for (int y = 0; y < N; ++y) {
        uint8_t *row = dst + y * stride;
        for (int x = 0; x < N; x += width) {
            if constexpr (width == 4) {
                int32_t bytes;
                __builtin_memcpy(&bytes, row + x, 4);
                __m128i d = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(bytes));
                d = _mm_add_epi16(d, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t + y * N + x)));
                bytes = _mm_cvtsi128_si32(_mm_packus_epi16(d, d));
                __builtin_memcpy(row + x, &bytes, 4);
            } else {
                __m128i d = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x)));
                d = _mm_add_epi16(d, _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + y * N + x)));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_packus_epi16(d, d));
            }
        }
    }
}

int16_t Sat16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

template <int Log2N>
void DequantFlatSse41(int32_t count, int32_t scale, int16_t *coeffs)
{
    constexpr int shift = Log2N - 1;
    constexpr int32_t round = 1 << (shift - 1);
    const __m128i sc = _mm_set1_epi32(scale), rd = _mm_set1_epi32(round);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coeffs + i));
        const __m128i l = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(v), sc), rd), shift);
        const __m128i h = _mm_srai_epi32(
            _mm_add_epi32(_mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)), sc), rd), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(coeffs + i), _mm_packs_epi32(l, h));
    }
    for (; i < count; ++i)
        coeffs[i] = Sat16((coeffs[i] * scale + round) >> shift);
}

} // namespace

void HevcTranspose8x8(const int16_t *src, int32_t srcStride, int16_t *dst, int32_t dstStride)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * srcStride));
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                            _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                            _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * dstStride), out[i]);
}

void HevcDequantFlat4Sse41(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlatSse41<2>(count, scale, coeffs);
}
void HevcDequantFlat8Sse41(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlatSse41<3>(count, scale, coeffs);
}
void HevcDequantFlat16Sse41(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlatSse41<4>(count, scale, coeffs);
}
void HevcDequantFlat32Sse41(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlatSse41<5>(count, scale, coeffs);
}

void HevcIdst4AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformAddSse41<4>(Basis{&kDst4[0][0], 4}, 4, stride, coeffs, dst);
}
void HevcIdct4AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformAddSse41<4>(DctBasis(4), 4, stride, coeffs, dst);
}
void HevcIdct8AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformAddSse41<8>(DctBasis(8), 8, stride, coeffs, dst);
}
void HevcIdct16AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns)
{
    TransformAddSse41<16>(DctBasis(16), nonZeroColumns < 16 ? nonZeroColumns : 16, stride, coeffs, dst);
}
void HevcIdct32AddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns)
{
    TransformAddSse41<32>(DctBasis(32), nonZeroColumns < 32 ? nonZeroColumns : 32, stride, coeffs, dst);
}

// In 32 bits, so that values of 32752 and above round as the portable sum does.
void HevcTransformSkipAddSse41(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    for (int y = 0; y < 4; ++y) {
        const __m128i c = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(coeffs + y * 4)));
        const __m128i r = _mm_srai_epi32(_mm_add_epi32(c, _mm_set1_epi32(16)), 5);
        int32_t d;
        __builtin_memcpy(&d, dst + y * stride, 4);
        const __m128i s = _mm_add_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(d)), r);
        const __m128i p = _mm_packus_epi16(_mm_packs_epi32(s, s), s);
        d = _mm_cvtsi128_si32(p);
        __builtin_memcpy(dst + y * stride, &d, 4);
    }
}

namespace {

// The residual is at most 256 either way: a saturating add or subtract of
// at most 255 clamps as the portable sum does.
template <int N>
void DcAddSse41(int32_t stride, int32_t residual, uint8_t *dst)
{
    const __m128i up = _mm_set1_epi8(char(residual > 0 ? std::min(residual, 255) : 0));
    const __m128i down = _mm_set1_epi8(char(residual < 0 ? std::min(-residual, 255) : 0));
    for (int y = 0; y < N; ++y, dst += stride) {
        if constexpr (N == 4) {
            int32_t d;
            __builtin_memcpy(&d, dst, 4);
            d = _mm_cvtsi128_si32(_mm_subs_epu8(_mm_adds_epu8(_mm_cvtsi32_si128(d), up), down));
            __builtin_memcpy(dst, &d, 4);
        } else if constexpr (N == 8) {
            auto *p = reinterpret_cast<__m128i *>(dst);
            _mm_storel_epi64(p, _mm_subs_epu8(_mm_adds_epu8(_mm_loadl_epi64(p), up), down));
        } else {
            for (int x = 0; x < N; x += 16) {
                auto *p = reinterpret_cast<__m128i *>(dst + x);
                _mm_storeu_si128(p, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(p), up), down));
            }
        }
    }
}

} // namespace

void HevcDcAdd4Sse41(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAddSse41<4>(stride, residual, dst);
}
void HevcDcAdd8Sse41(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAddSse41<8>(stride, residual, dst);
}
void HevcDcAdd16Sse41(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAddSse41<16>(stride, residual, dst);
}
void HevcDcAdd32Sse41(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAddSse41<32>(stride, residual, dst);
}
