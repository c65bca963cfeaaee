#include "hevcdec/hevc_row_backup.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kLargestCtb = 64;

// The rows [first, end) of a map in units of 1 << unitLog2 luma rows that
// CTB rows y0..y1 cover, end clipped to the map's rows.
struct Band {
    int32_t first, end;
};

Band RowsOf(int32_t y0, int32_t y1, int32_t unitLog2, int32_t height)
{
    const int32_t unit = 1 << unitLog2;
    return {y0 >> unitLog2, std::max(y0 >> unitLog2, std::min((y1 + unit - 1) >> unitLog2, height))};
}

// Calls part(live, bytes per line, stride, lines) for every part the row's
// decoding may write.
template <typename Part>
void ForEachPart(const HevcDecoder *dec, int32_t row, Part part)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    const int32_t n = 1 << dec->pCurSPS->CtbLog2SizeY;
    const int32_t y0 = row * n, y1 = std::min(y0 + n, g.iPicHeight);
    auto band = [&](void *map, size_t entry, int32_t width, Band r) {
        const size_t line = entry * size_t(width);
        part(static_cast<uint8_t *>(map) + size_t(r.first) * line, line * size_t(r.end - r.first), line, 1);
    };
    const HevcPicMaps &m = dec->stMaps;
    const Band r4 = RowsOf(y0, y1, 2, g.iHeightIn4), r8 = RowsOf(y0, y1, 3, g.iHeightIn8);
    const Band rMin = RowsOf(y0, y1, int32_t(dec->pCurSPS->log2_min_luma_coding_block_size), g.iHeightInMinCbs);
    band(m.piIntraMode, 1, g.iWidthIn4, r4);
    band(m.pucCodedLuma, 1, g.iWidthIn4, r4);
    band(dec->pstInter->piPuIndex, sizeof(int32_t), g.iWidthIn4, r4);
    band(m.pucSkip, 1, g.iWidthInMinCbs, rMin);
    band(m.pucCtDepth, 1, g.iWidthInMinCbs, rMin);
    band(m.piQpY, 1, g.iWidthInMinCbs, rMin);
    band(m.pucFilterBypass, 1, g.iWidthIn8, r8);
    const Band ctbs = {row, row + 1};
    const int32_t w = g.iPicWidthInCtbsY;
    band(m.piSliceAddrRs, sizeof(int32_t), w, ctbs);
    band(m.pucLoopFilterAcrossSlices, 1, w, ctbs);
    band(m.pucDeblockDisabled, 1, w, ctbs);
    band(m.paDeblockOffsets, 2, w, ctbs);
    band(m.pstSao, sizeof(HevcSaoParams), w, ctbs);
    for (int c = 0; c < 3; ++c)
        band(m.apucIntraLine[c], 1, m.aiIntraLineStride[c], ctbs);
    const HevcPicture *pic = dec->pCurPic;
    band(pic->pMotion, kHevcMotionBytesPer16x16, (pic->iWidth + 15) / 16, RowsOf(y0, y1, 4, (pic->iHeight + 15) / 16));
    // Samples: only the picture's own, the margins being filled later.
    part(pic->pY + ptrdiff_t(y0) * pic->iYStride, size_t(g.iPicWidth), size_t(pic->iYStride), y1 - y0);
    for (uint8_t *plane : {pic->pU, pic->pV})
        part(plane + ptrdiff_t(y0 / 2) * pic->iUVStride, size_t(g.iPicWidth / 2), size_t(pic->iUVStride),
             y1 / 2 - y0 / 2);
}

} // namespace

size_t HevcRowBackupBytes(const HevcDecoder *dec)
{
    // The parts of a row of the largest CTBs across the widest picture.
    const size_t w = size_t(dec->iMaxWidth), n = kLargestCtb, ctbs = w / 16;
    const size_t samples = n * w * 3 / 2;
    const size_t maps4 = (n / 4) * (w / 4) * (1 + 1 + sizeof(int32_t));
    const size_t maps8 = (n / 8) * (w / 8) * 4;
    const size_t stores = ctbs * (sizeof(int32_t) + 1 + 1 + 2 + sizeof(HevcSaoParams));
    const size_t lines = 3 * (HevcMapSizesOf(dec).line + 1);
    const size_t motion = (n / 16) * (w / 16) * kHevcMotionBytesPer16x16;
    return samples + maps4 + maps8 + stores + lines + motion;
}

void HevcRowBackupSave(const HevcDecoder *dec, HevcRowBackup *b, int32_t row)
{
    uint8_t *at = b->pucBytes;
    ForEachPart(dec, row, [&](uint8_t *live, size_t bytes, size_t stride, int32_t lines) {
        for (int32_t k = 0; k < lines; ++k, at += bytes)
            memcpy(at, live + size_t(k) * stride, bytes);
    });
    b->iRow = row;
    b->iRowCount = dec->pstInter->piRowCount[row];
}

void HevcRowBackupRestore(HevcDecoder *dec, const HevcRowBackup *b)
{
    const int32_t row = b->iRow;
    const uint8_t *at = b->pucBytes;
    ForEachPart(dec, row, [&](uint8_t *live, size_t bytes, size_t stride, int32_t lines) {
        for (int32_t k = 0; k < lines; ++k, at += bytes)
            memcpy(live + size_t(k) * stride, at, bytes);
    });
    // Records past the kept count were zero before the row wrote them.
    HevcInterState *s = dec->pstInter;
    HevcPuMotion *records = s->pstPu + ptrdiff_t(row) * s->iRowCapacity;
    if (s->piRowCount[row] > b->iRowCount)
        memset(records + b->iRowCount, 0, size_t(s->piRowCount[row] - b->iRowCount) * sizeof(HevcPuMotion));
    s->piRowCount[row] = b->iRowCount;
}
