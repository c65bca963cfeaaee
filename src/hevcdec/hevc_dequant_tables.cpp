// Dequantisation factor tables of a PPS: the scaling lists spread over their
// block sizes, times levelScale.
#include "hevcdec/hevc_param_sets.h"

namespace {

const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// Up-right diagonal scan of an n x n block: position i -> raster index.
void DiagonalScan(int n, int *rasterOf)
{
    int i = 0;
    for (int d = 0; d < 2 * n - 1; ++d)
        for (int y = d; y >= 0; --y) {
            int x = d - y;
            if (x < n && y < n)
                rasterOf[i++] = y * n + x;
        }
}

// The factors m of one list over its block: 4x4 and 8x8 as coded, 16x16 and
// 32x32 with each 8x8 value over 2x2 or 4x4 samples and the DC in front.
void SpreadList(const HevcScalingList &lists, int sizeId, int matrix, uint8_t *m)
{
    const int coded = sizeId == 0 ? 4 : 8;
    const int block = 4 << sizeId;
    const int rep = block / coded;
    int rasterOf[64];
    DiagonalScan(coded, rasterOf);
    const uint8_t *list = lists.aaList[sizeId][matrix];
    for (int i = 0; i < coded * coded; ++i) {
        const int x = rasterOf[i] % coded;
        const int y = rasterOf[i] / coded;
        for (int dy = 0; dy < rep; ++dy)
            for (int dx = 0; dx < rep; ++dx)
                m[(y * rep + dy) * block + x * rep + dx] = list[i];
    }
    if (sizeId >= 2)
        m[0] = lists.aaDc[sizeId][matrix];
}

} // namespace

void HevcBuildDequantTables(HevcPps *pps, const HevcSps *sps)
{
    const HevcScalingList &lists = pps->pps_scaling_list_data_present_flag ? pps->stScalingList : sps->stScalingList;
    HevcDequantTables &t = pps->stDequant;
    uint8_t m[32 * 32];
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        const int samples = 16 << (2 * sizeId);
        for (int matrix = 0; matrix < (sizeId == 3 ? 2 : 6); ++matrix) {
            SpreadList(lists, sizeId, matrix, m);
            for (int k = 0; k < 6; ++k) {
                int16_t *table = HevcDequantTable(t, sizeId, matrix, k);
                for (int j = 0; j < samples; ++j)
                    table[j] = int16_t(m[j] * kLevelScale[k]);
            }
        }
    }
}
