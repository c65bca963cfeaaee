/*
 * Rebuilds the pixels of a missing line one at a time, averaging two moments where the picture is
 * still and neighbouring rows where it moves. Motion compares fields of the same parity, two
 * apart, while texture picks the threshold. The counters in still carry over between frames, and
 * the SSE2 member finishes its lines here, so both must agree.
 */
#include "mediaplay/deinterlace/deinterlace_kernel.h"

#include "platform/cpu.h"

#include <algorithm>
#include <cstdlib>

namespace {

int Abs(int v)
{
    return v < 0 ? -v : v;
}

int PairSum(const BYTE *const r[2], int x0)
{
    return r[0][x0] + r[0][x0 + 1] + r[1][x0] + r[1][x0 + 1];
}

int Texture(const BYTE *const r[2], int x0)
{
    return Abs(r[0][x0] - r[1][x0]) + Abs(r[0][x0] - r[0][x0 + 1]);
}

BYTE Average(int a, int b)
{
    return BYTE((a + b + 1) >> 1);
}

// Edge-directed: of the vertical and the two diagonal pairs through x, the
// one with the smallest difference (ties: vertical, then b[x-1]/a[x+1]).
BYTE Interpolate(const BYTE *a, const BYTE *b, int x)
{
    int d0 = Abs(b[x] - a[x]);
    int d1 = Abs(b[x - 1] - a[x + 1]);
    int d2 = Abs(b[x + 1] - a[x - 1]);
    // With a = 10, 20, 200 and b = 196, 120, 50 around x, the differences are 100, 4 and 40, so
    // 196 and 200 average to 198.
    if (d0 <= d1 && d0 <= d2)
        return Average(b[x], a[x]);
    if (d1 <= d2)
        return Average(b[x - 1], a[x + 1]);
    return Average(b[x + 1], a[x - 1]);
}

} // namespace

void DeinterlaceLinePortable(const deinterlace_rows &r, int from, int to)
{
    for (int x = from; x < to; ++x) {
        int x0 = x & ~1;
        int motion = std::max(Abs(PairSum(r.top, x0) - PairSum(r.old, x0)),
                              Abs(PairSum(r.cur, x0) - PairSum(r.prev, x0)));
        int texture = std::max(std::max(Texture(r.cur, x0), Texture(r.top, x0)),
                               std::max(Texture(r.prev, x0), Texture(r.old, x0)));
        bool still = motion < (texture < kDeinterlaceFlatTexture ? kDeinterlaceFlatThreshold : kDeinterlaceBusyThreshold);
        BYTE count = r.still[x];
        // A settled pixel leaves its counter at 3, so the increment below cannot pass 3; a moving
        // one falls back to 0.
        if (still && count == kDeinterlaceStillFrames) {
            r.out[x] = Average(r.cur[0][x], r.prev[0][x]);
            continue;
        }
        r.still[x] = still ? BYTE(count + 1) : 0;
        r.out[x] = Interpolate(r.top[0], r.top[1], x);
    }
}

DeinterlaceLineFn SelectDeinterlaceLine()
{
    if (!plat::ForcePortable() && plat::GetCpuFeatures().sse2)
        return DeinterlaceLineSse2;
    return DeinterlaceLinePortable;
}
