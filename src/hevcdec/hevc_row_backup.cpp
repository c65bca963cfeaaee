/*
 * Copies everything that decoding a rectangle of CTBs may write into one flat buffer, and puts it
 * back on request. ForEachPart lists the memory areas in a fixed order, and saving and restoring
 * both walk that list, so the buffer stores no offsets. This works only while the geometry, the
 * maps and the current picture stay the same between the two calls. Prediction-unit records are
 * not copied: their saved counts tell which ones to zero again. The two size functions compute the
 * capacity for a CTB row and for a whole picture.
 */
#include "hevcdec/hevc_row_backup.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_motion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kLargestCtb = 64;

// The units [first, end) of a map in units of 1 << unitLog2 luma samples
// that luma samples [s0, s1) cover, end clipped to the map's size.
struct Span {
    int32_t first, end;
};

Span SpanOf(int32_t s0, int32_t s1, int32_t unitLog2, int32_t size)
{
    const int32_t unit = 1 << unitLog2;
    // The end rounds up so that a partly covered unit counts: samples 64 to 100 in units of 8 give
    // 8 to (100 + 7) >> 3 = 13. The outer max keeps the span empty rather than negative when the
    // clip falls below its start, since the difference is later cast to size_t.
    return {s0 >> unitLog2, std::max(s0 >> unitLog2, std::min((s1 + unit - 1) >> unitLog2, size))};
}

// Calls part(live, bytes per line, stride, lines) for every part the
// region's decoding may write; the prediction-unit records come apart.
template <typename Part>
void ForEachPart(const HevcDecoder *dec, HevcCtbRect r, Part part)
{
    const HevcPicGeometry &g = dec->stPicGeom;
    const int32_t n = 1 << dec->pCurSPS->CtbLog2SizeY;
    // CTBs at the right and bottom edges may reach past the picture: with 64-sample CTBs and 1080
    // lines, row 16 covers 1024 to 1080, not 1088.
    const int32_t x0 = r.x0 * n, x1 = std::min(r.x1 * n, g.iPicWidth);
    const int32_t y0 = r.y0 * n, y1 = std::min(r.y1 * n, g.iPicHeight);
    // Columns cols of rows rows of a map of `width` entries per line.
    auto area = [&](void *map, size_t entry, int32_t width, Span cols, Span rows) {
        const size_t line = entry * size_t(width);
        part(static_cast<uint8_t *>(map) + size_t(rows.first) * line + size_t(cols.first) * entry,
             entry * size_t(cols.end - cols.first), line, rows.end - rows.first);
    };
    const HevcPicMaps &m = dec->stMaps;
    const Span c4 = SpanOf(x0, x1, 2, g.iWidthIn4), r4 = SpanOf(y0, y1, 2, g.iHeightIn4);
    const Span c8 = SpanOf(x0, x1, 3, g.iWidthIn8), r8 = SpanOf(y0, y1, 3, g.iHeightIn8);
    const int32_t minLog2 = int32_t(dec->pCurSPS->log2_min_luma_coding_block_size);
    const Span cMin = SpanOf(x0, x1, minLog2, g.iWidthInMinCbs), rMin = SpanOf(y0, y1, minLog2, g.iHeightInMinCbs);
    area(m.piIntraMode, 1, g.iWidthIn4, c4, r4);
    area(m.pucCodedLuma, 1, g.iWidthIn4, c4, r4);
    area(dec->pstInter->piPuIndex, sizeof(int32_t), g.iWidthIn4, c4, r4);
    area(m.pucSkip, 1, g.iWidthInMinCbs, cMin, rMin);
    area(m.pucCtDepth, 1, g.iWidthInMinCbs, cMin, rMin);
    area(m.piQpY, 1, g.iWidthInMinCbs, cMin, rMin);
    area(m.pucFilterBypass, 1, g.iWidthIn8, c8, r8);
    const int32_t w = g.iPicWidthInCtbsY;
    const Span cCtb = {r.x0, r.x1}, rCtb = {r.y0, r.y1};
    area(m.piSliceAddrRs, sizeof(int32_t), w, cCtb, rCtb);
    area(m.pucLoopFilterAcrossSlices, 1, w, cCtb, rCtb);
    area(m.pucDeblockDisabled, 1, w, cCtb, rCtb);
    area(m.paDeblockOffsets, 2, w, cCtb, rCtb);
    area(m.pstSao, sizeof(HevcSaoParams), w, cCtb, rCtb);
    area(dec->pstInter->piCtuCount, sizeof(int32_t), w, cCtb, rCtb);
    // The saved bottom lines start with one byte of their own.
    for (int c = 0; c < 3; ++c) {
        const int32_t shift = c ? 1 : 0;
        // Each CTB row has one saved line per component, so rows are counted in CTBs but columns
        // in samples. For x0 = 64 and x1 = 128 the luma columns are 65 to 129 and the chroma
        // columns 33 to 65.
        area(m.apucIntraLine[c], 1, m.aiIntraLineStride[c], {1 + (x0 >> shift), 1 + (x1 >> shift)}, rCtb);
    }
    const HevcPicture *pic = dec->pCurPic;
    area(pic->pMotion, kHevcMotionBytesPer16x16, (pic->iWidth + 15) / 16, SpanOf(x0, x1, 4, (pic->iWidth + 15) / 16),
         SpanOf(y0, y1, 4, (pic->iHeight + 15) / 16));
    // Samples: only the picture's own, the margins being filled later.
    part(pic->pY + ptrdiff_t(y0) * pic->iYStride + x0, size_t(x1 - x0), size_t(pic->iYStride), y1 - y0);
    // Chroma has half the luma resolution both ways, so every coordinate is halved.
    for (uint8_t *plane : {pic->pU, pic->pV})
        part(plane + ptrdiff_t(y0 / 2) * pic->iUVStride + x0 / 2, size_t(x1 / 2 - x0 / 2), size_t(pic->iUVStride),
             y1 / 2 - y0 / 2);
}

// The records of CTB (x, y) past `kept`, which were zero before the region
// wrote them.
void ClearRecords(HevcInterState *s, int32_t x, int32_t y, int32_t kept)
{
    // This must be the count left by the decoding to be undone, so the call has to come before the
    // saved counts are copied back. With 9 used and 4 kept, records 4 to 8 are zeroed.
    const int32_t used = s->piCtuCount[y * s->iColumns + x];
    if (used > kept)
        memset(s->pstPu + ptrdiff_t(y) * s->iRowCapacity + ptrdiff_t(x) * s->iCtuCapacity + kept, 0,
               size_t(used - kept) * sizeof(HevcPuMotion));
}

} // namespace

// Mixes the worst cases of several CTB sizes: sample and map lines are counted for CTBs of 64, the
// per-CTB entries for CTBs of 16, which are the most numerous. A part added to ForEachPart needs
// its bytes added here and in HevcPictureBackupBytes.
size_t HevcRowBackupBytes(const HevcDecoder *dec)
{
    // The parts of a row of the largest CTBs across the widest picture.
    const size_t w = size_t(dec->iMaxWidth), n = kLargestCtb, ctbs = w / 16;
    const size_t samples = n * w * 3 / 2;
    const size_t maps4 = (n / 4) * (w / 4) * (1 + 1 + sizeof(int32_t));
    // Four one-byte maps: pucFilterBypass and the three kept per minimum coding block, counted at
    // its smallest size, 8x8.
    const size_t maps8 = (n / 8) * (w / 8) * 4;
    const size_t stores = ctbs * (sizeof(int32_t) + 1 + 1 + 2 + sizeof(HevcSaoParams) + sizeof(int32_t));
    const size_t lines = 3 * (HevcMapSizesOf(dec).line + 1);
    const size_t motion = (n / 16) * (w / 16) * kHevcMotionBytesPer16x16;
    return samples + maps4 + maps8 + stores + lines + motion;
}

size_t HevcPictureBackupBytes(const HevcDecoder *dec)
{
    const size_t w = size_t(dec->iMaxWidth), h = size_t(dec->iMaxHeight), ctbs = (w / 16) * (h / 16);
    const size_t samples = w * h * 3 / 2;
    const size_t maps4 = (w / 4) * (h / 4) * (1 + 1 + sizeof(int32_t));
    const size_t maps8 = (w / 8) * (h / 8) * 4;
    const size_t stores = ctbs * (sizeof(int32_t) + 1 + 1 + 2 + sizeof(HevcSaoParams) + sizeof(int32_t));
    // Every CTB row has its own saved lines, and CTBs of 16 give the most rows.
    const size_t lines = 3 * (HevcMapSizesOf(dec).line + 1) * (h / 16);
    const size_t motion = (w / 16) * (h / 16) * kHevcMotionBytesPer16x16;
    return samples + maps4 + maps8 + stores + lines + motion;
}

HevcCtbRect HevcCtbRow(const HevcDecoder *dec, int32_t row)
{
    return {0, row, dec->stPicGeom.iPicWidthInCtbsY, row + 1};
}

// Measures first and copies second, so a region that does not fit leaves the buffer untouched. The
// false result is also kept in bHeld, which turns a later restore into a no-op.
bool HevcRegionBackupSave(const HevcDecoder *dec, HevcRowBackup *b, HevcCtbRect rect)
{
    size_t need = 0;
    ForEachPart(dec, rect, [&](uint8_t *, size_t bytes, size_t, int32_t lines) { need += bytes * size_t(lines); });
    b->bHeld = need <= b->uiCapacity;
    if (!b->bHeld)
        return false;
    uint8_t *at = b->pucBytes;
    ForEachPart(dec, rect, [&](uint8_t *live, size_t bytes, size_t stride, int32_t lines) {
        for (int32_t k = 0; k < lines; ++k, at += bytes)
            memcpy(at, live + size_t(k) * stride, bytes);
    });
    b->stRect = rect;
    return true;
}

// Needs two passes over the parts: the first compares saved with live record counts, which the
// second overwrites. The backup itself is not changed and stays held.
void HevcRegionBackupRestore(HevcDecoder *dec, const HevcRowBackup *b)
{
    if (!b->bHeld)
        return;
    const HevcCtbRect r = b->stRect;
    HevcInterState *s = dec->pstInter;
    // The kept record counts, found where ForEachPart put them.
    const uint8_t *at = b->pucBytes;
    ForEachPart(dec, r, [&](uint8_t *live, size_t bytes, size_t stride, int32_t lines) {
        // The part holding the counts is recognised by its start address, the same expression that
        // ForEachPart computes for piCtuCount.
        if (live == reinterpret_cast<uint8_t *>(s->piCtuCount + r.y0 * s->iColumns + r.x0))
            for (int32_t k = 0; k < lines; ++k)
                for (int32_t x = r.x0; x < r.x1; ++x) {
                    int32_t kept;
                    // Parts are packed without padding, so a count may lie at an unaligned address
                    // and is copied out instead of read through a pointer.
                    memcpy(&kept, at + size_t(k) * bytes + size_t(x - r.x0) * sizeof(int32_t), sizeof(kept));
                    ClearRecords(s, x, r.y0 + k, kept);
                }
        (void)stride;
        // Every part moves the position on, matched or not, to stay in step with the layout
        // written by the save.
        at += bytes * size_t(lines);
    });
    at = b->pucBytes;
    ForEachPart(dec, r, [&](uint8_t *live, size_t bytes, size_t stride, int32_t lines) {
        for (int32_t k = 0; k < lines; ++k, at += bytes)
            memcpy(live + size_t(k) * stride, at, bytes);
    });
}
