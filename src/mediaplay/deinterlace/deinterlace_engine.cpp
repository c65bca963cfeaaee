/*
 * Rebuilds full frames from pairs of fields. FirstField stores its luma in a four-slot ring and
 * keeps the chroma; SecondField adds its own luma, then writes the frame from the ring, the kept
 * chroma and the stillness counters. The two must be called in turn, first field first, since
 * WriteLuma tells the fields apart only by their age in the ring. Ring and counters carry over
 * from frame to frame, so each stream needs its own engine.
 */
#include "mediaplay/deinterlace/deinterlace_engine.h"

#include "platform/cpu.h"

#include <cstring>

namespace {

constexpr int kMinWidth = 128;
constexpr int kMinFieldLines = 4;
// Grey, so that the first frames compare against a flat picture and count as moving.
constexpr BYTE kStartLevel = 128;
// Pixels at each end of a rebuilt line that are copied, since the
// interpolation reads a neighbour on each side.
constexpr int kEdgePixels = 2;

bool Accepts(const deinterlace_geometry &g)
{
    const plat::CpuFeatures &cpu = plat::GetCpuFeatures();
    if (!(cpu.mmx && cpu.cmov && cpu.fxsr && cpu.sse))
        return false;
    return g.width >= kMinWidth && g.fieldHeight >= kMinFieldLines && g.lumaInLine >= g.width &&
           g.chromaInLine >= g.width / 2 && g.lumaOutLine >= g.width && g.chromaOutLine >= g.width / 2;
}

} // namespace

std::unique_ptr<CDeinterlaceEngine> CDeinterlaceEngine::Create(const deinterlace_geometry &geo)
{
    if (!Accepts(geo))
        return nullptr;
    return std::unique_ptr<CDeinterlaceEngine>(new CDeinterlaceEngine(geo));
}

CDeinterlaceEngine::CDeinterlaceEngine(const deinterlace_geometry &geo)
    : m_geo(geo), m_line(SelectDeinterlaceLine())
{
    size_t field = size_t(geo.width) * geo.fieldHeight;
    for (auto &slot : m_ring)
        slot.assign(field, kStartLevel);
    // Counters start at 0, so a pixel must first be still for three frames before it gets the
    // temporal average.
    m_still.assign(field, 0);
    for (auto &plane : m_chroma)
        plane.assign(size_t(geo.width / 2) * (geo.fieldHeight / 2), 0);
}

void CDeinterlaceEngine::TakeLuma(const BYTE *y)
{
    m_newest = (m_newest + 1) % 4; // the oldest slot takes the new field
    BYTE *dst = m_ring[m_newest].data();
    for (int row = 0; row < m_geo.fieldHeight; ++row)
        std::memcpy(dst + size_t(row) * m_geo.width, y + size_t(row) * m_geo.lumaInLine, m_geo.width);
}

const BYTE *CDeinterlaceEngine::Row(int age, int row) const
{
    // Adding 4 keeps the index from going negative: with m_newest = 1, age 3 gives slot 2, the one
    // the next TakeLuma overwrites.
    return m_ring[(m_newest + 4 - age) % 4].data() + size_t(row) * m_geo.width;
}

void CDeinterlaceEngine::FirstField(const BYTE *y, const BYTE *u, const BYTE *v)
{
    TakeLuma(y);
    const BYTE *src[2] = {u, v};
    int half = m_geo.width / 2;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < m_geo.fieldHeight / 2; ++k)
            std::memcpy(m_chroma[p].data() + size_t(k) * half, src[p] + size_t(k) * m_geo.chromaInLine, half);
}

void CDeinterlaceEngine::SecondField(const BYTE *y, const deinterlace_planes &out)
{
    TakeLuma(y);
    WriteChroma(out);
    WriteLuma(out.y);
}

void CDeinterlaceEngine::WriteChroma(const deinterlace_planes &out) const
{
    BYTE *dst[2] = {out.u, out.v};
    int half = m_geo.width / 2;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < m_geo.fieldHeight / 2; ++k) {
            const BYTE *row = m_chroma[p].data() + size_t(k) * half;
            // Each kept row fills two output rows, as one field has half the frame's chroma lines;
            // k = 3 gives rows 6 and 7.
            std::memcpy(dst[p] + size_t(2 * k) * m_geo.chromaOutLine, row, half);
            std::memcpy(dst[p] + size_t(2 * k + 1) * m_geo.chromaOutLine, row, half);
        }
}

void CDeinterlaceEngine::WriteLuma(BYTE *out)
{
    const int w = m_geo.width, last = m_geo.fieldHeight - 1;
    auto line = [&](int n) { return out + size_t(n) * m_geo.lumaOutLine; };
    for (int i : {0, last}) {
        std::memcpy(line(2 * i), Row(1, i), w);
        std::memcpy(line(2 * i + 1), Row(1, i), w);
    }
    for (int i = 1; i < last; ++i) {
        deinterlace_rows rows{{Row(0, i), Row(0, i + 1)}, {Row(1, i), Row(1, i + 1)},
                              {Row(2, i), Row(2, i + 1)}, {Row(3, i), Row(3, i + 1)},
                              m_still.data() + size_t(i) * w, line(2 * i + 1)};
        std::memcpy(line(2 * i), rows.top[0], w);
        std::memcpy(rows.out, rows.top[0], kEdgePixels);
        std::memcpy(rows.out + w - kEdgePixels, rows.top[0] + w - kEdgePixels, kEdgePixels);
        // An even kEdgePixels also starts the kernel on a column-pair boundary, as it requires.
        m_line(rows, kEdgePixels, w - kEdgePixels);
    }
}
