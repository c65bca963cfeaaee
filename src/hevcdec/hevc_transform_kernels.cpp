// Portable kernels of the transform family: flat and scaled dequantisation,
// the inverse 4x4 DST, the inverse DCTs as partial butterflies, transform
// skip. Sums are exact in 32 bits; the first stage saturates to 16 bits.
#include "hevcdec/hevc_transform.h"

#include <algorithm>

namespace {

// The distinct magnitudes of the 32-point basis: entry m (angle m pi / 64,
// 0..32) of the cosine table the whole matrix is built from.
constexpr int kCos64[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                            61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

constexpr int8_t MatrixEntry(int k, int n)
{
    int m = ((2 * n + 1) * k) % 128;
    if (m > 64)
        m = 128 - m;
    return int8_t(m > 32 ? -kCos64[64 - m] : kCos64[m]);
}

struct TransMatrix {
    int8_t v[32][32];
};

constexpr TransMatrix BuildMatrix()
{
    TransMatrix t{};
    for (int k = 0; k < 32; ++k)
        for (int n = 0; n < 32; ++n)
            t.v[k][n] = MatrixEntry(k, n);
    return t;
}

constexpr TransMatrix kMatrix = BuildMatrix();

inline int16_t Sat16(int32_t v)
{
    return int16_t(std::clamp(v, -32768, 32767));
}

inline uint8_t ClampPixel(int32_t v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// Inverse N-point DCT of src (values step apart) into out: the odd basis
// rows against the odd inputs, the even half recursively, outputs in pairs
// (i, N-1-i). Row k of the N-point basis is row k * 32 / N of the matrix.
template <int N>
void InverseDct(const int32_t *src, int step, int32_t *out)
{
    if constexpr (N == 1) {
        out[0] = 64 * src[0];
    } else {
        constexpr int rowStep = 32 / N;
        int32_t even[N / 2];
        InverseDct<N / 2>(src, 2 * step, even);
        for (int i = 0; i < N / 2; ++i) {
            int32_t odd = 0;
            for (int k = 1; k < N; k += 2)
                odd += kMatrix.v[k * rowStep][i] * src[k * step];
            out[i] = even[i] + odd;
            out[N - 1 - i] = even[i] - odd;
        }
    }
}

void InverseDst4(const int32_t *c, int step, int32_t *out)
{
    const int32_t c0 = c[0], c1 = c[step], c2 = c[2 * step], c3 = c[3 * step];
    out[0] = 29 * c0 + 74 * c1 + 84 * c2 + 55 * c3;
    out[1] = 55 * c0 + 74 * c1 - 29 * c2 - 84 * c3;
    out[2] = 74 * (c0 - c2 + c3);
    out[3] = 84 * c0 - 74 * c1 + 55 * c2 - 29 * c3;
}

using Transform1d = void (*)(const int32_t *, int, int32_t *);

// The two stages: columns (the first `columns` of them) back into the block
// rounded by 7 bits and saturated, then rows rounded by 12 bits and added.
template <int N>
void TransformAdd(Transform1d transform, int32_t columns, int32_t stride, int16_t *coeffs, uint8_t *dst)
{
    int32_t in[N], out[N];
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < N; ++y)
            in[y] = coeffs[y * N + x];
        transform(in, 1, out);
        for (int y = 0; y < N; ++y)
            coeffs[y * N + x] = Sat16((out[y] + 64) >> 7);
    }
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x)
            in[x] = coeffs[y * N + x];
        transform(in, 1, out);
        uint8_t *row = dst + y * stride;
        for (int x = 0; x < N; ++x)
            row[x] = ClampPixel(row[x] + ((out[x] + 2048) >> 12));
    }
}

template <int N>
void DcAdd(int32_t stride, int32_t residual, uint8_t *dst)
{
    for (int y = 0; y < N; ++y, dst += stride)
        for (int x = 0; x < N; ++x)
            dst[x] = ClampPixel(dst[x] + residual);
}

// The flat factor 16 is folded into the shift: log2 N + 3 - 4.
template <int Log2N>
void DequantFlat(int32_t count, int32_t scale, int16_t *coeffs)
{
    constexpr int shift = Log2N - 1;
    constexpr int32_t round = 1 << (shift - 1);
    for (int32_t i = 0; i < count; ++i)
        coeffs[i] = Sat16((coeffs[i] * scale + round) >> shift);
}

template <int Log2N>
void DequantScaled(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs)
{
    constexpr int bdShift = Log2N + 3;
    if (qPer < bdShift) {
        const int shift = bdShift - qPer;
        const int32_t round = 1 << (shift - 1);
        for (int32_t i = 0; i < count; ++i)
            coeffs[i] = Sat16((coeffs[i] * factors[i] + round) >> shift);
    } else {
        // Saturating first keeps the left shift inside 32 bits and changes
        // nothing: a product beyond 16 bits saturates after the shift anyway.
        const int shift = qPer - bdShift;
        for (int32_t i = 0; i < count; ++i)
            coeffs[i] = Sat16(Sat16(coeffs[i] * factors[i]) * (1 << shift));
    }
}

} // namespace

const int8_t (&kHevcTransMatrix)[32][32] = kMatrix.v;

const int32_t kHevcLevelScale[6] = {40, 45, 51, 57, 64, 72};

void HevcDequantFlat4(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlat<2>(count, scale, coeffs);
}
void HevcDequantFlat8(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlat<3>(count, scale, coeffs);
}
void HevcDequantFlat16(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlat<4>(count, scale, coeffs);
}
void HevcDequantFlat32(int32_t count, int32_t scale, int16_t *coeffs)
{
    DequantFlat<5>(count, scale, coeffs);
}

void HevcDequantScaled4(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs)
{
    DequantScaled<2>(count, factors, qPer, coeffs);
}
void HevcDequantScaled8(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs)
{
    DequantScaled<3>(count, factors, qPer, coeffs);
}
void HevcDequantScaled16(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs)
{
    DequantScaled<4>(count, factors, qPer, coeffs);
}
void HevcDequantScaled32(int32_t count, const int16_t *factors, int32_t qPer, int16_t *coeffs)
{
    DequantScaled<5>(count, factors, qPer, coeffs);
}

void HevcIdst4Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformAdd<4>(InverseDst4, 4, stride, coeffs, dst);
}
void HevcIdct4Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformAdd<4>(InverseDct<4>, 4, stride, coeffs, dst);
}
void HevcIdct8Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformAdd<8>(InverseDct<8>, 8, stride, coeffs, dst);
}
// The large sizes transform only the columns that hold coded values.
void HevcIdct16Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns)
{
    TransformAdd<16>(InverseDct<16>, std::min(nonZeroColumns, 16), stride, coeffs, dst);
}
void HevcIdct32Add(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t nonZeroColumns)
{
    TransformAdd<32>(InverseDct<32>, std::min(nonZeroColumns, 32), stride, coeffs, dst);
}

void HevcTransformSkipAdd(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            dst[y * stride + x] = ClampPixel(dst[y * stride + x] + ((coeffs[y * 4 + x] + 16) >> 5));
}

void HevcDcAdd4(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAdd<4>(stride, residual, dst);
}
void HevcDcAdd8(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAdd<8>(stride, residual, dst);
}
void HevcDcAdd16(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAdd<16>(stride, residual, dst);
}
void HevcDcAdd32(int32_t stride, int32_t residual, uint8_t *dst)
{
    DcAdd<32>(stride, residual, dst);
}
