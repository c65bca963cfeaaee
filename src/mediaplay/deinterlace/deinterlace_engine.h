// The motion-adaptive engine behind CDeinterlaceInterface: a ring of the four
// newest luma fields, a stillness counter per pixel of the rebuilt lines and
// the chroma of the last first field.
#pragma once

#include "mediaplay/deinterlace/deinterlace_kernel.h"

#include <memory>
#include <vector>

struct deinterlace_geometry {
    int width = 0;       // W
    int fieldHeight = 0; // lines of one field (H / 2)
    int lumaInLine = 0;  // byte distances of the input field's lines
    int chromaInLine = 0;
    int lumaOutLine = 0; // byte distances of the output frame's lines
    int chromaOutLine = 0;
};

// The planes of the output frame (2 * fieldHeight luma lines, fieldHeight
// chroma lines per plane).
struct deinterlace_planes {
    BYTE *y = nullptr;
    BYTE *u = nullptr;
    BYTE *v = nullptr;
};

class CDeinterlaceEngine {
public:
    // Null when the processor lacks SSE or the geometry is refused (width
    // below 128, fewer than 4 field lines, line sizes below the width).
    static std::unique_ptr<CDeinterlaceEngine> Create(const deinterlace_geometry &geo);

    // A first field: its luma joins the ring and its chroma is kept.
    void FirstField(const BYTE *y, const BYTE *u, const BYTE *v);
    // A second field completes the frame, written to out.
    void SecondField(const BYTE *y, const deinterlace_planes &out);

private:
    explicit CDeinterlaceEngine(const deinterlace_geometry &geo);
    void TakeLuma(const BYTE *y);
    // age 0 = the newest field, 3 = the oldest.
    const BYTE *Row(int age, int row) const;
    void WriteChroma(const deinterlace_planes &out) const;
    void WriteLuma(BYTE *out);

    deinterlace_geometry m_geo;
    std::vector<BYTE> m_ring[4]; // W x fieldHeight each
    int m_newest = 0;
    std::vector<BYTE> m_still;     // W x fieldHeight counters
    std::vector<BYTE> m_chroma[2]; // W/2 x fieldHeight/2 each
    DeinterlaceLineFn m_line;
};
