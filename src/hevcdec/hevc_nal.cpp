/*
 * Takes one NAL unit from its raw bytes to the parser or slice decoder for its type. The length is
 * checked first, then the header is split into dec->stNalHeader, and the payload is unescaped in
 * place and put behind dec->stBitReader, from which the dispatch reads. A slice that opens a
 * picture stops this flow once with kHevcPictureBoundary; the same unit has to be passed again to
 * be decoded. The two offset functions translate payload positions with the list that unescaping
 * leaves behind.
 */
#include "hevcdec/hevc_nal.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_slice.h"

namespace {

constexpr int32_t kHeaderBytes = 2;

HEVCD_ERROR Dispatch(HevcDecoder *dec)
{
    HevcBitReader *reader = &dec->stBitReader;
    int32_t type = dec->stNalHeader.nal_unit_type;
    if (HevcIsDecodedSlice(type))
        return HevcDecodeSlice(dec);
    switch (type) {
    case kHevcNalVps:
        return HevcParseVps(dec, reader, dec->pUserData, dec->LogFxn);
    case kHevcNalSps:
        return HevcParseSps(dec, reader, dec->pUserData, dec->LogFxn);
    case kHevcNalPps:
        return HevcParsePps(dec, reader, dec->pUserData, dec->LogFxn);
    case kHevcNalEos:
    case kHevcNalEob:
        // BeginSequence in hevc_picture.cpp consumes this flag: the next picture then opens a new
        // sequence, even if it is a CRA.
        dec->bNewSequence = 1;
        return HEVCD_OK;
    case kHevcNalPrefixSei:
    case kHevcNalSuffixSei:
        return HEVCD_OK;
    default:
        // Types without a case, such as the reserved 22 and 23, are skipped with HEVCD_OK so that
        // they do not stop the stream.
        HevcLog(dec, kHevcLogWarning, "HEVCD_Decode : The NAL type %d is not support !\n", type);
        return HEVCD_OK;
    }
}

// A unit too short for what is read of it is an error, not a read past its end.
HEVCD_ERROR CheckLength(const HevcDecoder *dec, const uint8_t *nal, int32_t len)
{
    if (len < kHeaderBytes) {
        HevcLog(dec, kHevcLogError, "HEVCD_Decode : The NAL unit has %d bytes, shorter than its header!\n", len);
        return HEVCD_ERR_NAL_HEADER;
    }
    int32_t type = (nal[0] >> 1) & 0x3F;
    // HevcDecodeNalUnit looks into the first payload byte of a slice, so a bare header is not
    // enough for these types. An end-of-sequence unit of two bytes passes.
    if (len == kHeaderBytes && HevcIsDecodedSlice(type)) {
        HevcLog(dec, kHevcLogError, "HEVCD_Decode : The slice NAL unit of type %d has no data!\n", type);
        return HEVCD_ERR_NAL_HEADER;
    }
    return HEVCD_OK;
}

} // namespace

HEVCD_ERROR HevcParseNalHeader(const uint8_t header[2], HevcNalHeader *out, void *pUserData, HEVCD_LOG_FXN logFxn)
{
    // The fields take 1, 6, 6 and 3 bits from the top. Bytes 0x40 0x01 give 0x4001: type 32 (VPS),
    // layer 0 and a last field of 1, hence temporal id 0.
    uint32_t bits = uint32_t(header[0]) << 8 | header[1];
    out->forbidden_zero_bit = int32_t(bits >> 15);
    out->nal_unit_type = int32_t((bits >> 9) & 0x3F);
    out->nuh_layer_id = int32_t((bits >> 3) & 0x3F);
    out->nuh_temporal_id = int32_t(bits & 0x7) - 1;
    const int32_t type = out->nal_unit_type;
    const int32_t tid = out->nuh_temporal_id;
    if (out->forbidden_zero_bit)
        logFxn(pUserData, kHevcLogWarning, "HEVCD_Decode : The value of forbidden_zero_bit is %d, should be 0!\n",
               out->forbidden_zero_bit);
    if (out->nuh_layer_id)
        logFxn(pUserData, kHevcLogWarning, "HEVCD_Decode : The value of nuh_layer_id is %d, should be equal to 0!\n",
               out->nuh_layer_id);
    // A last field of 0 gives -1, the one violation that rejects the unit; the others are logged
    // and parsing goes on. The fields of out are already filled here.
    if (tid < 0) {
        logFxn(pUserData, kHevcLogError,
               "HEVCD_Decode : The value of nuh_temporal_id is %d, should be in the range of 0~6!\n", tid);
        return HEVCD_ERR_NAL_HEADER;
    }
    if (tid != 0 && HevcIsIrap(type))
        logFxn(pUserData, kHevcLogWarning,
               "HEVCD_Decode : The value of nuh_temporal_id is %d, it should be equal to 0 when nal_unit_type is in "
               "the range of BLA_W_LP~RSV_IRAP_VCL23!\n",
               tid);
    if (tid == 0 && type >= kHevcNalTsaR && type <= kHevcNalStsaN)
        logFxn(pUserData, kHevcLogWarning,
               "HEVCD_Decode : The value of nuh_temporal_id is %d, it should not be equal to 0 when nal_unit_type is "
               "in the range of TSA_R~STSA_N!\n",
               tid);
    if (tid != 0 && (type == kHevcNalVps || type == kHevcNalSps || type == kHevcNalEos || type == kHevcNalEob))
        logFxn(pUserData, kHevcLogWarning,
               "HEVCD_Decode : The value of nuh_temporal_id is %d, it should not be equal to 0 when nal_unit_type is "
               "equal to VPS_NUT or SPS_NUT or EOS_NUT or EOB_NUT!\n",
               tid);
    return HEVCD_OK;
}

int32_t HevcRemoveEmulationPrevention(const uint8_t *nal, int32_t len, uint8_t *dst, HevcEscapes *escapes)
{
    int32_t written = 0;
    int zeros = 0;
    if (escapes)
        escapes->iCount = 0;
    for (int32_t i = kHeaderBytes; i < len; ++i) {
        uint8_t b = nal[i];
        // Payload 00 00 03 01 becomes 00 00 01 and lists position 2. The zero count restarts, so
        // the next removal needs two new zeros.
        if (zeros == 2 && b == 3) {
            zeros = 0;
            // The count goes on past the capacity; that is how the offset functions notice an
            // incomplete list.
            if (escapes && escapes->iCount++ < escapes->iCapacity)
                escapes->piPos[escapes->iCount - 1] = i - kHeaderBytes;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        // written is at most i - 2, so with dst at nal + 2 the write never overtakes the byte just
        // read.
        dst[written++] = b;
    }
    return written;
}

int32_t HevcUnescapedOffset(const HevcEscapes &escapes, int64_t escaped)
{
    if (escapes.iCount > escapes.iCapacity)
        return -1;
    int32_t before = 0;
    // With a removed byte at 2, offset 3 maps to 2, and so does offset 2 itself because the
    // comparison is strict.
    while (before < escapes.iCount && escapes.piPos[before] < escaped)
        ++before;
    return int32_t(escaped - before);
}

int64_t HevcEscapedOffset(const HevcEscapes &escapes, int32_t unescaped)
{
    if (escapes.iCount > escapes.iCapacity)
        return -1;
    // Each removed byte at or before the position reached moves it on by one.
    int64_t escaped = unescaped;
    // The comparison uses the moving value: with removed bytes at 2 and 5, offset 4 becomes 5,
    // which reaches the second one and becomes 6.
    for (int32_t k = 0; k < escapes.iCount && escapes.piPos[k] <= escaped; ++k)
        ++escaped;
    return escaped;
}

HEVCD_ERROR HevcDecodeNalUnit(HevcDecoder *dec, uint8_t *nal, int32_t len)
{
    if (HEVCD_ERROR err = CheckLength(dec, nal, len))
        return err;
    HevcNalHeader *h = &dec->stNalHeader;
    if (HEVCD_ERROR err = HevcParseNalHeader(nal, h, dec->pUserData, dec->LogFxn))
        return err;
    // Units of other layers are not ours: decoding them as the base layer
    // would mix two layers' slices into one picture.
    if (h->nuh_layer_id != 0)
        return HEVCD_OK;
    // The top bit of the payload marks a picture's first slice. The boundary is returned before
    // the bytes are unescaped, because the second call must find them unchanged; bBoundaryPending
    // tells the two calls apart.
    if (HevcIsDecodedSlice(h->nal_unit_type) && (nal[kHeaderBytes] & 0x80)) {
        if (!dec->bBoundaryPending) {
            dec->bBoundaryPending = 1;
            return kHevcPictureBoundary;
        }
        dec->bBoundaryPending = 0;
    }
    uint8_t *payload = nal + kHeaderBytes;
    HevcEscapes *escapes = dec->stEscapes.piPos ? &dec->stEscapes : nullptr;
    int32_t payloadLen = HevcRemoveEmulationPrevention(nal, len, payload, escapes);
    HevcInitBitReader(&dec->stBitReader, payload, payloadLen, len + 4);
    if (dec->pfnNalTrace)
        dec->pfnNalTrace(dec->pNalTraceCtx, *h, payload, payloadLen);
    return Dispatch(dec);
}
