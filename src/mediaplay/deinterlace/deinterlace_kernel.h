// Rebuilding one missing line of a second field. The members differ only in
// speed: every one gives the same bytes as the portable one.
#pragma once

#include "kivo_types.h"

// Rows i and i + 1 of the four fields in the ring (n = the newest, a second
// field; n - 1 = this frame's first field; n - 2 and n - 3 = the previous frame).
struct deinterlace_rows {
    const BYTE *cur[2];  // field n
    const BYTE *top[2];  // field n - 1, the one interpolated in
    const BYTE *prev[2]; // field n - 2
    const BYTE *old[2];  // field n - 3
    BYTE *still;         // stillness counters (0..3) of the line
    BYTE *out;           // the output line
};

// A column pair is still when its motion stays below the threshold, which is
// higher where the fields are busy (texture at or above kDeinterlaceFlatTexture).
constexpr int kDeinterlaceFlatTexture = 45;
constexpr int kDeinterlaceFlatThreshold = 40;
constexpr int kDeinterlaceBusyThreshold = 130;
// Still pixels get the temporal average only after this many still frames,
// so a pause in motion does not weave two different pictures at once.
constexpr BYTE kDeinterlaceStillFrames = 3;

// Computes out[x] and still[x] for x in [from, to); from is even, from >= 1
// and to <= width - 1, since a pixel reads its two neighbours.
typedef void (*DeinterlaceLineFn)(const deinterlace_rows &rows, int from, int to);

void DeinterlaceLinePortable(const deinterlace_rows &rows, int from, int to);
void DeinterlaceLineSse2(const deinterlace_rows &rows, int from, int to);

// The fastest member the processor runs, or the portable one when
// KIVO_FORCE_PORTABLE=1.
DeinterlaceLineFn SelectDeinterlaceLine();
