// Portable intra kernels: planar, DC, the plain-copy modes 2, 10, 18, 26
// and 34 with their boundary filters, the interpolating angular modes, the
// reference smoothing filter and the PCM copies.
#include "hevcdec/hevc_intra_kernels.h"

#include <algorithm>
#include <cstdlib>

// Displacement per row (column for modes below 18) in 1/32 sample. Mode 3 with angle 26 moves
// 26/32 in the first column and 52/32, one whole sample and 20/32, in the second. Negative angles
// lean past the corner into the other array.
const int32_t kHevcIntraPredAngle[35] = {0,   0,   32,  26,  21,  17,  13,  9,  5,  2,  0,  -2,
                                         -5,  -9,  -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                                         -5,  -2,  0,   2,   5,   9,   13,  17,  21, 26, 32};
// Each non-zero entry is about 8192 / angle, so it counts in 1/256 sample: angle -26 gives -315.
// HevcIntraAngularRef reads the table only for negative angles, so the zeros elsewhere are not
// used as a slope.
const int32_t kHevcInvAngle[35] = {0,    0,    0,    0,    0,    0,     0,     0,     0,     0,     0,    -4096,
                                   -1638, -910, -630, -482, -390, -315, -256, -315, -390, -482, -630, -910,
                                   -1638, -4096, 0,   0,    0,    0,     0,     0,     0,     0,     0};

namespace {

template <int N>
constexpr int Log2()
{
    // Any N other than 4, 8 and 16 falls through to 5, so the helper is right only for the four
    // block sizes.
    return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
}

// The gradient filters of the vertical and horizontal kernels need this: 250 plus half of a
// difference of 40 is 270, which would wrap to 14 in a byte instead of staying at 255.
inline uint8_t Clip(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

template <int N>
void Planar(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)
{
    // Sums a horizontal blend of left[y] and top[N] and a vertical blend of top[x] and left[N].
    // The four weights add up to 2N, hence the rounding term N and the shift by log2(N) + 1. For N
    // = 4 the first sample is (3 left[0] + top[4] + 3 top[0] + left[4] + 4) >> 3. No clip is
    // needed, as a weighted mean stays within its inputs.
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            dst[y * stride + x] = uint8_t(((N - 1 - x) * left[y] + (x + 1) * top[N] + (N - 1 - y) * top[x] +
                                           (y + 1) * left[N] + N) >>
                                          (Log2<N>() + 1));
}

// Luma blocks below 32 smooth their first row and column towards the
// references.
template <int N>
bool BoundaryFilter(int32_t cIdx)
{
    return cIdx == 0 && N < 32;
}

template <int N>
void Dc(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    // Starting at N rounds the mean of the 2N neighbours. With N = 4 and all samples 100, 4 + 800
    // = 804, and 804 >> 3 gives 100.
    int sum = N;
    for (int i = 0; i < N; ++i)
        sum += top[i] + left[i];
    const int dc = sum >> (Log2<N>() + 1);
    for (int y = 0; y < N; ++y)
        std::fill_n(dst + y * stride, N, uint8_t(dc));
    if (BoundaryFilter<N>(cIdx)) {
        // The first sample touches both edges, so it takes one part of each and two of the mean.
        // The loops after it start at 1 so as not to overwrite it.
        dst[0] = uint8_t((left[0] + 2 * dc + top[0] + 2) >> 2);
        for (int x = 1; x < N; ++x)
            dst[x] = uint8_t((top[x] + 3 * dc + 2) >> 2);
        for (int y = 1; y < N; ++y)
            dst[y * stride] = uint8_t((left[y] + 3 * dc + 2) >> 2);
    }
}

template <int N>
void Vertical(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    for (int y = 0; y < N; ++y)
        std::copy_n(top, N, dst + y * stride);
    // Runs after the copy because it replaces column 0. Each sample gets half the change of the
    // left column relative to the corner; the shift rounds down, so a difference of -3 contributes
    // -2.
    if (BoundaryFilter<N>(cIdx))
        for (int y = 0; y < N; ++y)
            dst[y * stride] = Clip(top[0] + ((left[y] - left[-1]) >> 1));
}

template <int N>
void Horizontal(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    for (int y = 0; y < N; ++y)
        std::fill_n(dst + y * stride, N, left[y]);
    // The mirror of the vertical case: row 0 is replaced by left[0] plus half the change of the
    // top row from the corner, so this too must follow the fill.
    if (BoundaryFilter<N>(cIdx))
        for (int x = 0; x < N; ++x)
            dst[x] = Clip(left[0] + ((top[x] - top[-1]) >> 1));
}

template <int N>
void FromTopRight(int32_t, uint8_t *top, uint8_t *, int32_t stride, uint8_t *dst)
{
    // An angle of 32 moves exactly one sample per row, so nothing is interpolated. The last row
    // copies top[N] to top[2N - 1], the end of the reference array.
    for (int y = 0; y < N; ++y)
        std::copy_n(top + y + 1, N, dst + y * stride);
}

template <int N>
void FromBottomLeft(int32_t, uint8_t *, uint8_t *left, int32_t stride, uint8_t *dst)
{
    // Samples on one anti-diagonal are equal, since only x + y matters. The largest index is 2N -
    // 1, the last entry of left.
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            dst[y * stride + x] = left[x + y + 1];
}

// The left column reversed in front of the corner makes every row a copy.
template <int N>
void FromTopLeft(int32_t, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    // Fills top[-2] down to top[-N - 1], which is why the caller must leave N entries in front of
    // the corner. The old contents there are lost.
    for (int i = 0; i < N; ++i)
        top[-2 - i] = left[i];
    // Row 0 starts at the corner and each further row one entry earlier, so row 2 begins left[1],
    // left[0], corner.
    for (int y = 0; y < N; ++y)
        std::copy_n(top - 1 - y, N, dst + y * stride);
}

// Vertical modes predict rows, horizontal ones columns.
template <int N>
void Angular(int32_t, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    const bool vertical = mode >= 18;
    const int angle = kHevcIntraPredAngle[mode];
    const uint8_t *ref = HevcIntraAngularRef(N, mode, top, left);
    for (int j = 0; j < N; ++j) {
        // The shift rounds down and the mask stays non-negative, so the pair is right for negative
        // angles too: -26 becomes idx -1 and fact 6, and -1 + 6/32 is -26/32.
        const int idx = ((j + 1) * angle) >> 5;
        const int fact = ((j + 1) * angle) & 31;
        for (int i = 0; i < N; ++i) {
            // The second tap is read even when fact is 0. At angle 32 it would reach one entry
            // past the 2N references, so modes 2 and 34 belong to the copying kernels.
            const uint8_t v = uint8_t(((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5);
            if (vertical)
                dst[j * stride + i] = v;
            else
                dst[i * stride + j] = v;
        }
    }
}

// Below this distance from the pure horizontal and vertical modes a block
// of the size is not smoothed.
template <int N>
constexpr int kFilterThreshold = N == 8 ? 7 : N == 16 ? 1 : 0;

template <int N>
void FilterRefs(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top)
{
    // For N = 8 only a distance above 7 passes, which leaves modes 2, 18 and 34 among the angular
    // ones. Planar (0) and DC (1) measure 10 and 9 and pass at each size, so a caller that wants
    // DC references unsmoothed must not call this.
    if (std::min(std::abs(mode - 26), std::abs(mode - 10)) <= kFilterThreshold<N>)
        return;
    const int corner = left[-1];
    constexpr int last = 2 * N - 1;
    // Both sides must be close to a straight line from corner to end, judged at the middle sample.
    // Corner 100, middle 110 and end 122 give 100 + 122 - 220 = 2, which is below 8; one uneven
    // side sends both to the ordinary filter.
    if (N == 32 && strongSmoothing && std::abs(corner + top[last] - 2 * top[N - 1]) < 8 &&
        std::abs(corner + left[last] - 2 * left[N - 1]) < 8) {
        const int topLast = top[last], leftLast = left[last];
        for (int i = 0; i < last; ++i) {
            // The weights sum to 64, and i = 31 gives the even mix of corner and end. The corner
            // and the two end samples keep their values.
            top[i] = uint8_t(((63 - i) * corner + (i + 1) * topLast + 32) >> 6);
            left[i] = uint8_t(((63 - i) * corner + (i + 1) * leftLast + 32) >> 6);
        }
        return;
    }
    // [1 2 1] over the unfiltered values, along left (bottom up), the corner
    // and top; the two ends stay.
    const uint8_t filteredCorner = uint8_t((left[0] + 2 * corner + top[0] + 2) >> 2);
    // The arrays are overwritten as the loop advances, so the unfiltered previous sample has to be
    // carried along. Reading left[i - 1] instead would feed filtered values back in.
    int prevLeft = corner, prevTop = corner;
    for (int i = 0; i < last; ++i) {
        const int l = left[i], t = top[i];
        left[i] = uint8_t((prevLeft + 2 * l + left[i + 1] + 2) >> 2);
        top[i] = uint8_t((prevTop + 2 * t + top[i + 1] + 2) >> 2);
        prevLeft = l;
        prevTop = t;
    }
    // The corner is stored once in each array and kernels read either copy, so both must change
    // together. It is written last because the filtered value must not enter the loop.
    left[-1] = top[-1] = filteredCorner;
}

template <int N>
void PcmCopy(int32_t stride, const int16_t *samples, uint8_t *dst)
{
    // The source is packed with N samples per row, whatever the stride of the picture. Values are
    // truncated, not clipped: 300 would be stored as 44.
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            dst[y * stride + x] = uint8_t(samples[y * N + x]);
}

} // namespace

uint8_t *HevcIntraAngularRef(int32_t n, int32_t mode, uint8_t *top, uint8_t *left)
{
    const bool vertical = mode >= 18;
    // Shifting the base by one makes ref[0] the corner and ref[1] the first neighbour. The
    // returned pointer refers to the caller's array and lives no longer than it.
    uint8_t *ref = (vertical ? top : left) - 1;
    const uint8_t *side = vertical ? left : top;
    const int angle = kHevcIntraPredAngle[mode];
    // The whole-sample offset of the last row or column. At -1 the lowest entry read is ref[0],
    // the corner, so only values below -1 need an extension.
    const int last = (n * angle) >> 5;
    if (angle < 0 && last < -1) {
        const int inv = kHevcInvAngle[mode];
        // Walks back along the angle to the side array. For mode 17 at n = 4, last is -4 and
        // ref[-1] to ref[-4] take side[0], side[1], side[3] and side[4]. The loop stops at -1 so
        // that the corner in ref[0] survives.
        for (int i = last; i <= -1; ++i)
            ref[i] = side[-1 + ((i * inv + 128) >> 8)];
    }
    return ref;
}

#define HEVC_DEFINE_INTRA(N)                                                                                          \
    void HevcIntraPlanar##N(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)                    \
    {                                                                                                                 \
        Planar<N>(top, left, stride, dst);                                                                            \
    }                                                                                                                 \
    void HevcIntraAngular##N(int32_t cIdx, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)   \
    {                                                                                                                 \
        Angular<N>(cIdx, mode, top, left, stride, dst);                                                               \
    }                                                                                                                 \
    void HevcIntraDc##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)                      \
    {                                                                                                                 \
        Dc<N>(cIdx, top, left, stride, dst);                                                                          \
    }                                                                                                                 \
    void HevcIntraVertical##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)                \
    {                                                                                                                 \
        Vertical<N>(cIdx, top, left, stride, dst);                                                                    \
    }                                                                                                                 \
    void HevcIntraHorizontal##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)              \
    {                                                                                                                 \
        Horizontal<N>(cIdx, top, left, stride, dst);                                                                  \
    }                                                                                                                 \
    void HevcIntraFromTopRight##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)            \
    {                                                                                                                 \
        FromTopRight<N>(cIdx, top, left, stride, dst);                                                                \
    }                                                                                                                 \
    void HevcIntraFromBottomLeft##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)          \
    {                                                                                                                 \
        FromBottomLeft<N>(cIdx, top, left, stride, dst);                                                              \
    }                                                                                                                 \
    void HevcIntraFromTopLeft##N(int32_t cIdx, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)             \
    {                                                                                                                 \
        FromTopLeft<N>(cIdx, top, left, stride, dst);                                                                 \
    }                                                                                                                 \
    void HevcPcmCopy##N(int32_t stride, const int16_t *samples, uint8_t *dst)                                         \
    {                                                                                                                 \
        PcmCopy<N>(stride, samples, dst);                                                                             \
    }
// Gives each template instance an ordinary name that matches the declarations in the header. A
// size added to the list would also need the Log2 helper extended.
HEVC_INTRA_SIZES(HEVC_DEFINE_INTRA)
#undef HEVC_DEFINE_INTRA

void HevcIntraFilterRefs8(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top)
{
    // Smoothing starts at 8; there is no member for 4x4 blocks. The strong flag has no effect here
    // or at 16.
    FilterRefs<8>(strongSmoothing, mode, left, top);
}
void HevcIntraFilterRefs16(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top)
{
    // The threshold of 1 leaves modes 9 to 11 and 25 to 27 unsmoothed.
    FilterRefs<16>(strongSmoothing, mode, left, top);
}
void HevcIntraFilterRefs32(int32_t strongSmoothing, int32_t mode, uint8_t *left, uint8_t *top)
{
    // Only modes 10 and 26 are skipped at this size, and only here can strongSmoothing replace the
    // ordinary filter.
    FilterRefs<32>(strongSmoothing, mode, left, top);
}
