// Coefficients of one transform block: last position, sub-blocks from the
// last one down, significance, greater-1 and greater-2 flags, signs and
// remaining levels.
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"

#include <algorithm>
#include <cstring>

namespace {

struct Pos {
    uint8_t x, y;
};

// Scan orders of square grids of 1, 2, 4 and 8 by scanIdx (diagonal,
// horizontal, vertical), and the inverse (position -> scan index).
struct ScanTables {
    Pos order[4][3][64];
    uint8_t inverse[4][3][64]; // by x + 8 * y
    ScanTables()
    {
        for (int log2 = 0; log2 < 4; ++log2) {
            const int size = 1 << log2;
            int i = 0;
            for (int x = 0, y = 0; i < size * size;) {
                for (; y >= 0; --y, ++x)
                    if (x < size && y < size)
                        order[log2][0][i++] = {uint8_t(x), uint8_t(y)};
                y = x;
                x = 0;
            }
            for (int k = 0; k < size * size; ++k) {
                order[log2][1][k] = {uint8_t(k % size), uint8_t(k / size)};
                order[log2][2][k] = {uint8_t(k / size), uint8_t(k % size)};
            }
            for (int scan = 0; scan < 3; ++scan)
                for (int k = 0; k < size * size; ++k)
                    inverse[log2][scan][order[log2][scan][k].x + 8 * order[log2][scan][k].y] = uint8_t(k);
        }
    }
};

const ScanTables &Scans()
{
    static const ScanTables tables;
    return tables;
}

constexpr uint8_t kCtxIdxMap[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

int LastPrefix(HevcCabacState *s, int log2, int cIdx, int ctxBase)
{
    const int offset = cIdx ? 15 : 3 * (log2 - 2) + ((log2 - 1) >> 2);
    const int shift = cIdx ? log2 - 2 : (log2 + 1) >> 2;
    const int cMax = 2 * log2 - 1;
    int v = 0;
    while (v < cMax && HevcDecodeBin(s, ctxBase + offset + (v >> shift)))
        ++v;
    return v;
}

int LastPosition(HevcCabacState *s, int prefix)
{
    if (prefix <= 3)
        return prefix;
    const int bits = (prefix >> 1) - 1;
    return (1 << bits) * (2 + (prefix & 1)) + int(HevcDecodeBypassBits(s, bits));
}

int SigCtx(int log2, int cIdx, int scanIdx, int xC, int yC, int prevCsbf)
{
    int sigCtx;
    if (log2 == 2) {
        sigCtx = kCtxIdxMap[(yC << 2) + xC];
    } else if (xC + yC == 0) {
        sigCtx = 0;
    } else {
        const int xP = xC & 3, yP = yC & 3;
        switch (prevCsbf) {
        case 0:
            sigCtx = xP + yP == 0 ? 2 : xP + yP < 3 ? 1 : 0;
            break;
        case 1:
            sigCtx = yP == 0 ? 2 : yP == 1 ? 1 : 0;
            break;
        case 2:
            sigCtx = xP == 0 ? 2 : xP == 1 ? 1 : 0;
            break;
        default:
            sigCtx = 2;
        }
        if (cIdx == 0) {
            if ((xC >> 2) + (yC >> 2) > 0)
                sigCtx += 3;
            sigCtx += log2 == 3 ? (scanIdx == 0 ? 9 : 15) : 21;
        } else {
            sigCtx += log2 == 3 ? 9 : 12;
        }
    }
    return cIdx ? 27 + sigCtx : sigCtx;
}

HEVCD_ERROR LevelOutOfRange(HevcDecoder *dec, int64_t level)
{
    HevcLog(dec, kHevcLogError,
            "HEVCD_Decode : the value of trans_coeff_level is %d, it should be in the range of -32768~32767!\n",
            int32_t(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX)));
    return kHevcSliceDataError;
}

} // namespace

uint64_t HevcCoeffAbsLevelRemaining(HevcCabacState *s, int rice)
{
    int prefix = 0;
    while (prefix < 32 && HevcDecodeBypass(s))
        ++prefix;
    if (prefix <= 2)
        return (uint64_t(prefix) << rice) + HevcDecodeBypassBits(s, rice);
    const int bits = prefix - 3 + rice;
    uint64_t suffix = 0;
    if (bits > 32)
        suffix = uint64_t(HevcDecodeBypassBits(s, bits - 32)) << 32;
    suffix += HevcDecodeBypassBits(s, std::min(bits, 32));
    return (((uint64_t(1) << (prefix - 3)) + 2) << rice) + suffix;
}

HEVCD_ERROR HevcResidualCoding(HevcDecoder *dec, HevcTuRecord *tu, int log2, int transquantBypass, int cIdx,
                               int16_t *block, int scanIdx)
{
    HevcCabacState *s = dec->pstCabac;
    const HevcPps *pps = dec->pCurPPS;
    const ScanTables &scans = Scans();
    const int n = 1 << log2;
    tu->transform_skip_flag[cIdx] = 0;
    if (pps->transform_skip_enabled_flag && !transquantBypass && log2 == 2)
        tu->transform_skip_flag[cIdx] = uint8_t(HevcDecodeBin(s, kCtxTransformSkip + (cIdx ? 1 : 0)));
    // The checks are kept although the prefixes' cMax bounds them.
    const int prefixX = LastPrefix(s, log2, cIdx, kCtxLastX);
    if (prefixX > 9) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of last_sig_coeff_x_prefix is %d, it should be in the range of 0~9!\n",
                prefixX);
        return kHevcSliceDataError;
    }
    const int prefixY = LastPrefix(s, log2, cIdx, kCtxLastY);
    if (prefixY > 9) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of last_sig_coeff_y_prefix is %d, it should be in the range of 0~9!\n",
                prefixY);
        return kHevcSliceDataError;
    }
    int lastX = LastPosition(s, prefixX);
    int lastY = LastPosition(s, prefixY);
    if (scanIdx == 2)
        std::swap(lastX, lastY);
    memset(block, 0, sizeof(int16_t) * size_t(n * n));

    const int log2Sb = log2 - 2, sbWidth = 1 << log2Sb;
    const Pos *sbOrder = scans.order[log2Sb][scanIdx];
    const Pos *order = scans.order[2][scanIdx];
    const int lastSubBlock = scans.inverse[log2Sb][scanIdx][(lastX >> 2) + 8 * (lastY >> 2)];
    const int lastScanPos = scans.inverse[2][scanIdx][(lastX & 3) + 8 * (lastY & 3)];
    uint8_t csbf[8][8] = {};
    auto flagAt = [&](int x, int y) { return x < sbWidth && y < sbWidth ? csbf[y][x] : 0; };
    int greater1State = 1; // carried between sub-blocks that have coefficients
    int maxIndex = -1, maxCol = -1;
    const bool hidingOn = pps->sign_data_hiding_enabled_flag && !transquantBypass;

    for (int i = lastSubBlock; i >= 0; --i) {
        const int xS = sbOrder[i].x, yS = sbOrder[i].y;
        const int right = flagAt(xS + 1, yS), below = flagAt(xS, yS + 1);
        bool inferDc = false;
        if (i < lastSubBlock && i > 0) {
            csbf[yS][xS] = uint8_t(HevcDecodeBin(s, kCtxCodedSubBlock + std::min(right + below, 1) + (cIdx ? 2 : 0)));
            inferDc = true;
        } else {
            csbf[yS][xS] = 1;
        }
        const int prevCsbf = right + 2 * below;
        uint8_t sigPos[16]; // scan positions, highest first
        int count = 0;
        int nStart = 15;
        if (i == lastSubBlock) {
            nStart = lastScanPos - 1;
            sigPos[count++] = uint8_t(lastScanPos);
        }
        if (csbf[yS][xS]) {
            for (int p = nStart; p >= 0; --p) {
                const int xC = (xS << 2) + order[p].x, yC = (yS << 2) + order[p].y;
                if (p > 0 || !inferDc) {
                    if (HevcDecodeBin(s, kCtxSig + SigCtx(log2, cIdx, scanIdx, xC, yC, prevCsbf))) {
                        sigPos[count++] = uint8_t(p);
                        inferDc = false;
                    }
                } else {
                    sigPos[count++] = 0; // inferred
                }
            }
        }
        if (!count)
            continue;

        int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
        if (i != lastSubBlock && greater1State == 0)
            ++ctxSet;
        greater1State = 1;
        uint8_t greater1[16] = {};
        int firstGreater1 = -1;
        for (int k = 0; k < std::min(count, 8); ++k) {
            const int ctx = kCtxGreater1 + 4 * ctxSet + std::min(greater1State, 3) + (cIdx ? 16 : 0);
            greater1[k] = uint8_t(HevcDecodeBin(s, ctx));
            if (greater1[k]) {
                greater1State = 0;
                if (firstGreater1 < 0)
                    firstGreater1 = k;
            } else if (greater1State > 0) {
                ++greater1State;
            }
        }
        int greater2 = 0;
        if (firstGreater1 >= 0)
            greater2 = HevcDecodeBin(s, kCtxGreater2 + ctxSet + (cIdx ? 4 : 0));
        const bool hidden = hidingOn && sigPos[0] - sigPos[count - 1] > 3;
        const int signCount = hidden ? count - 1 : count;
        const uint32_t signs = HevcDecodeBypassBits(s, signCount); // first bin: highest bit
        int rice = 0;
        int64_t sum = 0;
        for (int k = 0; k < count; ++k) {
            int64_t level = 1;
            int threshold = 1;
            if (k < 8) {
                level += greater1[k] + (k == firstGreater1 ? greater2 : 0);
                threshold = k == firstGreater1 ? 3 : 2;
            }
            if (level == threshold) {
                level += int64_t(HevcCoeffAbsLevelRemaining(s, rice));
                if (level > 3 * (1 << rice))
                    rice = std::min(rice + 1, 4);
            }
            sum += level;
            const bool negative = k < signCount ? ((signs >> (signCount - 1 - k)) & 1) != 0 : (sum & 1) != 0;
            const int64_t value = negative ? -level : level;
            const int xC = (xS << 2) + order[sigPos[k]].x, yC = (yS << 2) + order[sigPos[k]].y;
            const int index = yC * n + xC;
            block[index] = int16_t(value);
            if (value < -32768 || value > 32767)
                return LevelOutOfRange(dec, value);
            maxIndex = std::max(maxIndex, index);
            maxCol = std::max(maxCol, xC);
        }
    }
    tu->aiCoeffEnd[cIdx] = maxIndex + 1;
    tu->aiCoeffCols[cIdx] = (maxCol + 4) & ~3;
    return HEVCD_OK;
}
