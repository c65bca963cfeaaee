// Tile boundaries and the CTB address maps between raster and tile scan.
#include "hevcdec/hevc_param_sets.h"

// Turns the tile column widths and row heights of the PPS into boundaries, those into maps between
// raster and tile scan, and the maps into a tile number per CTB. Each step reads the one before,
// so their order matters. Returns -1 when the picture exceeds the given maximum or the capacity of
// the tables.
int HevcBuildTileTables(HevcPps *pps, const HevcSps *sps, int32_t maxWidth, int32_t maxHeight)
{
    HevcTileTables *t = pps->pstTiles;
    // Cleared first, so that an early return leaves tables filled by a former call marked invalid.
    t->bValid = 0;
    if (sps->pic_width_in_luma_samples > uint32_t(maxWidth) || sps->pic_height_in_luma_samples > uint32_t(maxHeight))
        return -1;
    const int32_t w = sps->iPicWidthInCtbsY;
    const int32_t h = sps->iPicHeightInCtbsY;
    if (int64_t(w) * h > t->iCapacity)
        return -1;
    const int32_t cols = int32_t(pps->num_tile_columns);
    const int32_t rows = int32_t(pps->num_tile_rows);
    t->aColBd[0] = 0;
    for (int32_t i = 0; i < cols; ++i)
        t->aColBd[i + 1] = t->aColBd[i] + pps->aColumnWidth[i];
    t->aRowBd[0] = 0;
    for (int32_t j = 0; j < rows; ++j)
        t->aRowBd[j + 1] = t->aRowBd[j] + pps->aRowHeight[j];
    for (int32_t rs = 0; rs < w * h; ++rs) {
        const int32_t x = rs % w;
        const int32_t y = rs / w;
        int32_t tileX = 0;
        while (tileX + 1 < cols && x >= t->aColBd[tileX + 1])
            ++tileX;
        int32_t tileY = 0;
        while (tileY + 1 < rows && y >= t->aRowBd[tileY + 1])
            ++tileY;
        // Counts the CTBs ahead in tile scan: tiles to the left, full tile rows above, then those
        // inside the tile. With w 5, columns 3 and 2 and a first row height of 2, rs 3 gets 2 * 3
        // = 6.
        int32_t ts = 0;
        for (int32_t i = 0; i < tileX; ++i)
            ts += pps->aRowHeight[tileY] * pps->aColumnWidth[i];
        for (int32_t j = 0; j < tileY; ++j)
            ts += w * pps->aRowHeight[j];
        ts += (y - t->aRowBd[tileY]) * pps->aColumnWidth[tileX] + x - t->aColBd[tileX];
        t->piCtbAddrRsToTs[rs] = ts;
        t->piCtbAddrTsToRs[ts] = rs;
    }
    // Tile numbers are stored by tile-scan address, hence the lookup through the finished map.
    int32_t tileIdx = 0;
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < cols; ++i, ++tileIdx)
            for (int32_t y = t->aRowBd[j]; y < t->aRowBd[j + 1]; ++y)
                for (int32_t x = t->aColBd[i]; x < t->aColBd[i + 1]; ++x)
                    t->piTileId[t->piCtbAddrRsToTs[y * w + x]] = tileIdx;
    t->bValid = 1;
    return 0;
}
