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
    uint8_t raster4[3][16]; // scan position in a 4x4 block -> x + 4 * y
    // Significance context of a position (x + 4 * y) of a sub-block of a
    // block above 4x4, by the coded flags of the sub-blocks right (1) and
    // below (2).
    uint8_t sigPattern[4][16];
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
        for (int scan = 0; scan < 3; ++scan)
            for (int k = 0; k < 16; ++k)
                raster4[scan][k] = uint8_t(order[2][scan][k].x + 4 * order[2][scan][k].y);
        for (int prevCsbf = 0; prevCsbf < 4; ++prevCsbf)
            for (int yP = 0; yP < 4; ++yP)
                for (int xP = 0; xP < 4; ++xP)
                    sigPattern[prevCsbf][xP + 4 * yP] = uint8_t(SubBlockSigCtx(prevCsbf, xP, yP));
    }

    static int SubBlockSigCtx(int prevCsbf, int xP, int yP)
    {
        switch (prevCsbf) {
        case 0:
            return xP + yP == 0 ? 2 : xP + yP < 3 ? 1 : 0;
        case 1:
            return yP == 0 ? 2 : yP == 1 ? 1 : 0;
        case 2:
            return xP == 0 ? 2 : xP == 1 ? 1 : 0;
        default:
            return 2;
        }
    }
};

const ScanTables &Scans()
{
    static const ScanTables tables;
    return tables;
}

constexpr uint8_t kCtxIdxMap[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

int LastPrefix(HevcCabacRegs &r, uint8_t *ctx, int log2, int cIdx, int ctxBase)
{
    const int offset = cIdx ? 15 : 3 * (log2 - 2) + ((log2 - 1) >> 2);
    const int shift = cIdx ? log2 - 2 : (log2 + 1) >> 2;
    const int cMax = 2 * log2 - 1;
    int v = 0;
    while (v < cMax && HevcDecodeBin(r, &ctx[ctxBase + offset + (v >> shift)]))
        ++v;
    return v;
}

int LastPosition(HevcCabacRegs &r, int prefix)
{
    if (prefix <= 3)
        return prefix;
    const int bits = (prefix >> 1) - 1;
    return (1 << bits) * (2 + (prefix & 1)) + int(HevcDecodeBypassBits(r, bits));
}

// First significance context (behind kCtxSig) of a sub-block of a block
// above 4x4 for the pattern of ScanTables::sigPattern; the DC position of
// the first sub-block has a context of its own.
int SigCtxBase(int log2, int cIdx, int scanIdx, bool firstSubBlock)
{
    if (cIdx)
        return 27 + (log2 == 3 ? 9 : 12);
    return (firstSubBlock ? 0 : 3) + (log2 == 3 ? (scanIdx == 0 ? 9 : 15) : 21);
}

uint64_t AbsLevelRemaining(HevcCabacRegs &r, int rice)
{
    int prefix = 0;
    while (prefix < 32 && HevcDecodeBypass(r))
        ++prefix;
    if (prefix <= 2)
        return (uint64_t(prefix) << rice) + HevcDecodeBypassBits(r, rice);
    const int bits = prefix - 3 + rice;
    uint64_t suffix = 0;
    if (bits > 32)
        suffix = uint64_t(HevcDecodeBypassBits(r, bits - 32)) << 32;
    suffix += HevcDecodeBypassBits(r, std::min(bits, 32));
    return (((uint64_t(1) << (prefix - 3)) + 2) << rice) + suffix;
}

HEVCD_ERROR LevelOutOfRange(HevcDecoder *dec, int64_t level)
{
    HevcLog(dec, kHevcLogError,
            "HEVCD_Decode : the value of trans_coeff_level is %d, it should be in the range of -32768~32767!\n",
            int32_t(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX)));
    return kHevcSliceDataError;
}

// The greater-1 flags of a sub-block's first n coefficients (n <= 8) into
// flags; the index of the first flag of 1, or -1. Up to that flag the
// contexts run 1, 2, 3, 3, ..., behind it they stay 0: every context is
// known before the bin that selects among them, and the two that repeat
// keep their states in registers instead of a store and a load per bin.
int Greater1Flags(HevcCabacRegs &r, uint8_t *greater1Ctx, int n, uint8_t *flags)
{
    int k = 0;
    uint32_t third = greater1Ctx[3];
    for (; k < n; ++k) {
        const int bin = k < 2 ? HevcDecodeBin(r, &greater1Ctx[k + 1]) : HevcDecodeBinOn(r, third);
        flags[k] = uint8_t(bin);
        if (bin)
            break;
    }
    greater1Ctx[3] = uint8_t(third);
    if (k >= n)
        return -1;
    const int first = k;
    uint32_t zero = greater1Ctx[0];
    for (++k; k < n; ++k)
        flags[k] = uint8_t(HevcDecodeBinOn(r, zero));
    greater1Ctx[0] = uint8_t(zero);
    return first;
}

} // namespace

uint64_t HevcCoeffAbsLevelRemaining(HevcCabacState *s, int rice)
{
    HevcCabacRegs r = HevcCabacLoad(s);
    const uint64_t value = AbsLevelRemaining(r, rice);
    HevcCabacStore(s, r);
    return value;
}

namespace {

HEVCD_ERROR Coefficients(HevcDecoder *dec, HevcCabacRegs &r, HevcTuRecord *tu, int log2, int transquantBypass,
                         int cIdx, int16_t *block, int scanIdx)
{
    uint8_t *const ctx = dec->pstCabac->aucCtx;
    const HevcPps *pps = dec->pCurPPS;
    const ScanTables &scans = Scans();
    const int n = 1 << log2;
    tu->transform_skip_flag[cIdx] = 0;
    if (pps->transform_skip_enabled_flag && !transquantBypass && log2 == 2)
        tu->transform_skip_flag[cIdx] = uint8_t(HevcDecodeBin(r, &ctx[kCtxTransformSkip + (cIdx ? 1 : 0)]));
    // The checks are kept although the prefixes' cMax bounds them.
    const int prefixX = LastPrefix(r, ctx, log2, cIdx, kCtxLastX);
    if (prefixX > 9) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of last_sig_coeff_x_prefix is %d, it should be in the range of 0~9!\n",
                prefixX);
        return kHevcSliceDataError;
    }
    const int prefixY = LastPrefix(r, ctx, log2, cIdx, kCtxLastY);
    if (prefixY > 9) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of last_sig_coeff_y_prefix is %d, it should be in the range of 0~9!\n",
                prefixY);
        return kHevcSliceDataError;
    }
    int lastX = LastPosition(r, prefixX);
    int lastY = LastPosition(r, prefixY);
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
    bool hadGreater1 = false; // in the last sub-block that had coefficients
    int maxIndex = -1, maxCol = -1;
    const bool hidingOn = pps->sign_data_hiding_enabled_flag && !transquantBypass;

    for (int i = lastSubBlock; i >= 0; --i) {
        const int xS = sbOrder[i].x, yS = sbOrder[i].y;
        const int right = flagAt(xS + 1, yS), below = flagAt(xS, yS + 1);
        bool inferDc = false;
        if (i < lastSubBlock && i > 0) {
            csbf[yS][xS] =
                uint8_t(HevcDecodeBin(r, &ctx[kCtxCodedSubBlock + std::min(right + below, 1) + (cIdx ? 2 : 0)]));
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
            // Contexts by position in the sub-block: a fixed map for 4x4
            // blocks, else a pattern from the neighbours' flags.
            const uint8_t *pattern = log2 == 2 ? kCtxIdxMap : scans.sigPattern[prevCsbf];
            uint8_t *sigCtx = &ctx[kCtxSig + (log2 == 2 ? (cIdx ? 27 : 0) : SigCtxBase(log2, cIdx, scanIdx, i == 0))];
            const uint8_t *raster = scans.raster4[scanIdx];
            // Stored always, counted when significant: the flag is as good
            // as random, and a branch on it would mostly be mispredicted.
            // Runs of positions share a context: its state stays in a
            // register for the run (where the run ends follows the scan,
            // which the branch learns).
            uint8_t *state = &sigCtx[pattern[raster[nStart > 0 ? nStart : 0]]];
            uint32_t st = *state;
            for (int p = nStart; p > 0; --p) {
                uint8_t *const next = &sigCtx[pattern[raster[p]]];
                if (next != state) {
                    *state = uint8_t(st);
                    state = next;
                    st = *state;
                }
                sigPos[count] = uint8_t(p);
                count += HevcDecodeBinOn(r, st);
            }
            *state = uint8_t(st);
            if (nStart >= 0) {
                if (!inferDc || count > 0) {
                    // The DC of the whole block has a context of its own.
                    uint8_t *dc = log2 > 2 && i == 0 ? &ctx[kCtxSig + (cIdx ? 27 : 0)] : &sigCtx[pattern[0]];
                    if (HevcDecodeBin(r, dc))
                        sigPos[count++] = 0;
                } else {
                    sigPos[count++] = 0; // inferred
                }
            }
        }
        if (!count)
            continue;

        int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
        if (i != lastSubBlock && hadGreater1)
            ++ctxSet;
        uint8_t greater1[16] = {};
        const int firstGreater1 =
            Greater1Flags(r, &ctx[kCtxGreater1 + 4 * ctxSet + (cIdx ? 16 : 0)], std::min(count, 8), greater1);
        hadGreater1 = firstGreater1 >= 0;
        int greater2 = 0;
        if (firstGreater1 >= 0)
            greater2 = HevcDecodeBin(r, &ctx[kCtxGreater2 + ctxSet + (cIdx ? 4 : 0)]);
        const bool hidden = hidingOn && sigPos[0] - sigPos[count - 1] > 3;
        const int signCount = hidden ? count - 1 : count;
        const uint32_t signs = HevcDecodeBypassBits(r, signCount); // first bin: highest bit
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
                level += int64_t(AbsLevelRemaining(r, rice));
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

} // namespace

HEVCD_ERROR HevcResidualCoding(HevcDecoder *dec, HevcTuRecord *tu, int log2, int transquantBypass, int cIdx,
                               int16_t *block, int scanIdx)
{
    HevcCabacState *s = dec->pstCabac;
    HevcCabacRegs r = HevcCabacLoad(s);
    const HEVCD_ERROR result = Coefficients(dec, r, tu, log2, transquantBypass, cIdx, block, scanIdx);
    HevcCabacStore(s, r);
    return result;
}
