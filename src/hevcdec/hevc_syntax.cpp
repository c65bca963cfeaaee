/*
 * Turns the bins of the arithmetic decoder into values of slice data syntax elements. Most
 * routines need only the CABAC state and mix context-coded with bypass bins; those that check a
 * range or the available data take the decoder, log the failure and return an error value. Every
 * read moves the shared CABAC state on, so both the order of calls and the order of reads inside a
 * routine must follow the bitstream. Large values escape into the Exp-Golomb reader, while PCM
 * blocks leave arithmetic decoding and are unpacked from raw bytes.
 */
#include "hevcdec/hevc_syntax.h"

#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"

#include <cstring>

namespace {

// Bounds the prefix loop, which damaged data could otherwise keep going, and with it the shift by
// k.
constexpr int kMaxPrefixOnes = 32;

// Truncated unary: up to cMax ones, the first bin coded with ctx0 (when
// ctx0 >= 0), the rest bypass.
int TruncatedUnary(HevcCabacState *s, int cMax, int ctx0)
{
    // No closing zero is read once cMax is reached: with cMax 2, the bins 0, 10 and 11 give 0, 1
    // and 2.
    int v = 0;
    while (v < cMax && (v == 0 && ctx0 >= 0 ? HevcDecodeBin(s, ctx0) : HevcDecodeBypass(s)))
        ++v;
    return v;
}

} // namespace

// Each prefix one adds 2^k and widens the suffix by a bit. With k 1, the bins 1 0 followed by
// suffix 11 give 2 + 3 = 5.
uint64_t HevcDecodeExpGolombBypass(HevcCabacState *s, int k)
{
    uint64_t value = 0;
    for (int ones = 0; ones < kMaxPrefixOnes && HevcDecodeBypass(s); ++ones) {
        value += uint64_t(1) << k;
        ++k;
    }
    // An order 1 code with 32 prefix ones ends with k 33: the top bit is read first, then the
    // lower 32.
    if (k > 32) {
        value += uint64_t(HevcDecodeBypassBits(s, k - 32)) << 32;
        k = 32;
    }
    return value + HevcDecodeBypassBits(s, k);
}

// The meaning of the later bins depends on the block size. Intra blocks may be passed only at the
// minimum size, since intra is not looked at above it.
int HevcPartMode(HevcCabacState *s, int log2CbSize, int minCbLog2, int intra, int ampEnabled)
{
    if (HevcDecodeBin(s, kCtxPartMode))
        return kHevcPart2Nx2N;
    if (log2CbSize == minCbLog2) {
        if (intra)
            return kHevcPartNxN;
        if (HevcDecodeBin(s, kCtxPartMode + 1))
            return kHevcPart2NxN;
        // At 8x8 the bins 00 already mean Nx2N; NxN is not offered there, so a third bin would
        // belong to the next element.
        if (log2CbSize == 3)
            return kHevcPartNx2N;
        return HevcDecodeBin(s, kCtxPartMode + 2) ? kHevcPartNx2N : kHevcPartNxN;
    }
    const int horizontal = HevcDecodeBin(s, kCtxPartMode + 1);
    if (!ampEnabled)
        return horizontal ? kHevcPart2NxN : kHevcPartNx2N;
    // A 1 here means the symmetric split; otherwise one bypass bin picks the side. The bins 0 1 0
    // 1 give 2NxnD.
    if (HevcDecodeBin(s, kCtxPartMode + 3))
        return horizontal ? kHevcPart2NxN : kHevcPartNx2N;
    const int second = HevcDecodeBypass(s);
    if (horizontal)
        return second ? kHevcPart2NxnD : kHevcPart2NxnU;
    return second ? kHevcPartnRx2N : kHevcPartnLx2N;
}

int HevcMpmIdx(HevcCabacState *s)
{
    return TruncatedUnary(s, 2, -1);
}

int HevcRemIntraLumaPredMode(HevcCabacState *s)
{
    return int(HevcDecodeBypassBits(s, 5));
}

int HevcIntraChromaPredMode(HevcCabacState *s)
{
    // The commonest choice, 4 (take the mode from luma), costs a single bin; 0..3 follow as two
    // bypass bits.
    if (!HevcDecodeBin(s, kCtxIntraChroma))
        return 4;
    return int(HevcDecodeBypassBits(s, 2));
}

int HevcMergeIdx(HevcCabacState *s, int maxNumMergeCand)
{
    return maxNumMergeCand > 1 ? TruncatedUnary(s, maxNumMergeCand - 1, kCtxMergeIdx) : 0;
}

int HevcInterPredIdc(HevcCabacState *s, int nPbW, int nPbH, int ctDepth)
{
    // A sum of 12 means 8x4 or 4x8, which may not be bi-predicted, so that bin is absent. ctDepth
    // must stay within 0..3, as context 4 serves the list choice.
    if (nPbW + nPbH != 12 && HevcDecodeBin(s, kCtxInterPredIdc + ctDepth))
        return kHevcPredBi;
    return HevcDecodeBin(s, kCtxInterPredIdc + 4) ? kHevcPredL1 : kHevcPredL0;
}

int HevcRefIdx(HevcCabacState *s, int numRefIdxActive)
{
    // The first two bins have a context each and the rest are bypass. With one active reference
    // cMax is 0 and nothing is read.
    const int cMax = numRefIdxActive - 1;
    int v = 0;
    while (v < cMax && (v < 2 ? HevcDecodeBin(s, kCtxRefIdx + v) : HevcDecodeBypass(s)))
        ++v;
    return v;
}

int32_t HevcCuQpDeltaAbs(HevcDecoder *dec)
{
    HevcCabacState *s = dec->pstCabac;
    int prefix = 0;
    while (prefix < 5 && HevcDecodeBin(s, prefix == 0 ? kCtxQpDeltaAbs : kCtxQpDeltaAbs + 1))
        ++prefix;
    // Five ones announce an order 0 Exp-Golomb rest: 7 is 11111 and then 2. The sum stays in 64
    // bits until the range check, so a huge rest cannot wrap into range.
    uint64_t value = uint64_t(prefix);
    if (prefix == 5)
        value += HevcDecodeExpGolombBypass(s, 0);
    if (value > 26) {
        HevcLog(dec, kHevcLogError,
                "HEVCD_Decode : the value of cu_qp_delta is %d, it should be in the range of 0~26!\n",
                value > INT32_MAX ? INT32_MAX : int32_t(value));
        return kHevcSyntaxFailed;
    }
    return int32_t(value);
}

HEVCD_ERROR HevcMvdCoding(HevcDecoder *dec, int list, HevcPuRecord *pu)
{
    HevcCabacState *s = dec->pstCabac;
    int greater0[2], greater1[2] = {0, 0};
    // The flags of both components come before either magnitude: both greater0, then the greater1
    // that apply, and only then value and sign for x and y.
    greater0[0] = HevcDecodeBin(s, kCtxMvdGreater0);
    greater0[1] = HevcDecodeBin(s, kCtxMvdGreater0);
    for (int c = 0; c < 2; ++c)
        if (greater0[c])
            greater1[c] = HevcDecodeBin(s, kCtxMvdGreater1);
    int16_t *mvd = list ? pu->MvdL1 : pu->MvdL0;
    for (int c = 0; c < 2; ++c) {
        int64_t v = 0;
        if (greater0[c]) {
            // With greater1 set the magnitude is at least 2, so the coded rest counts from there:
            // rest 3 and sign 1 give -5.
            v = greater1[c] ? int64_t(HevcDecodeExpGolombBypass(s, 1)) + 2 : 1;
            if (HevcDecodeBypass(s))
                v = -v;
        }
        if (v < -32768 || v > 32767) {
            HevcLog(dec, kHevcLogError,
                    "HEVCD_Decode : the value of stMvd is %d,it should be in the range of -32768~32767!\n",
                    int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v));
            return kHevcSliceDataError;
        }
        mvd[c] = int16_t(v);
    }
    return HEVCD_OK;
}

namespace {

// count samples of depth bits, packed most significant bit first, shifted
// up to 8 bits.
void UnpackPcm(const uint8_t *src, int depth, int count, int16_t *dst, int n, int stride)
{
    uint64_t bitPos = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < depth; ++b, ++bitPos)
            v = v << 1 | ((src[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u);
        // Brings samples to 8-bit scale: a 5-bit 19 becomes 19 << 3 = 152. The depth must not
        // exceed 8.
        dst[(i / n) * stride + i % n] = int16_t(v << (8 - depth));
    }
}

} // namespace

// Places the raw samples in the CTU's coefficient buffers. An 8x8 block at 8 bits takes 512 + 2 *
// 128 bits, so 96 bytes.
HEVCD_ERROR HevcPcmSample(HevcDecoder *dec, HevcCtuState *ctu, HevcCuRecord *, int log2CbSize, int32_t lumaOffset)
{
    const HevcSps *sps = dec->pCurSPS;
    const int n = 1 << log2CbSize;
    const int depthY = int(sps->pcm_sample_bit_depth_luma), depthC = int(sps->pcm_sample_bit_depth_chroma);
    const int lumaBits = n * n * depthY, chromaBits = n * n / 4 * depthC;
    const int bytes = (lumaBits + 2 * chromaBits) >> 3;
    const uint8_t *p = HevcCabacResync(dec->pstCabac, bytes);
    if (!p) {
        HevcLog(dec, kHevcLogError, "HEVCD_Decode : the pcm is enable but it is empty!\n");
        return kHevcSliceDataError;
    }
    UnpackPcm(p, depthY, n * n, ctu->aCoeffY + lumaOffset, n, n);
    // Chroma has a quarter of the luma samples, and so a quarter of the offset. From 8x8 up each
    // plane fills whole bytes, which lets the next one start at a byte address.
    const int32_t chromaOffset = lumaOffset / 4;
    const uint8_t *cb = p + lumaBits / 8;
    UnpackPcm(cb, depthC, n * n / 4, ctu->aCoeffCb + chromaOffset, n / 2, n / 2);
    UnpackPcm(cb + chromaBits / 8, depthC, n * n / 4, ctu->aCoeffCr + chromaOffset, n / 2, n / 2);
    return HEVCD_OK;
}
