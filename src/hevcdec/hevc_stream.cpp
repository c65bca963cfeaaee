#include "hevcdec/hevc_stream.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_output.h"

#include <cstring>

namespace {

// Bytes kept of a full buffer that shows no usable start code: a start code
// split across the boundary is still found.
constexpr int32_t kKeptTail = 3;

void KeepFrom(HevcDecoder *dec, int32_t from)
{
    dec->iStreamBufLen -= from;
    memmove(dec->pStreamBuf, dec->pStreamBuf + from, size_t(dec->iStreamBufLen));
}

void KeepTail(HevcDecoder *dec)
{
    KeepFrom(dec, dec->iStreamBufLen - kKeptTail);
}

bool IsThreeByteCode(const uint8_t *p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

enum class SplitEnd { kNeedMore, kPicture, kError };

// Decodes the complete NAL units of the buffer; what follows the last start
// code stays for the next call.
SplitEnd SplitBuffer(HevcDecoder *dec, HEVCD_OUTARGS *out, HEVCD_ERROR *err)
{
    uint8_t *buf = dec->pStreamBuf;
    HevcStartCode s;
    if (!HevcFindStartCode(buf, dec->iStreamBufLen, &s)) {
        if (dec->iStreamBufLen == kHevcStreamBufSize)
            KeepTail(dec);
        return SplitEnd::kNeedMore;
    }
    for (;;) {
        int32_t begin = s.iPos + s.iLen;
        HevcStartCode t;
        if (!HevcFindStartCode(buf + begin, dec->iStreamBufLen - begin, &t))
            break;
        t.iPos += begin;
        if (t.iPos == begin) {
            s = t;
            continue;
        }
        HEVCD_ERROR r = HevcDecodeNalUnit(dec, buf + begin, t.iPos - begin);
        if (r == HEVCD_OK) {
            s = t;
        } else if (r == kHevcPictureBoundary) {
            int force = dec->eOutputOrder == HEVCD_DECODE_ORDER ? 1 : 0;
            if (HevcOutputPicture(dec, force, out) == 0) {
                KeepFrom(dec, s.iPos); // the NAL unit that opened the picture comes again
                return SplitEnd::kPicture;
            }
            // No picture to hand out: the boundary flag now lets the same unit through.
        } else {
            KeepFrom(dec, t.iPos);
            *err = r;
            return SplitEnd::kError;
        }
    }
    if (s.iPos == 0 && dec->iStreamBufLen == kHevcStreamBufSize) {
        // One NAL unit larger than the whole buffer cannot be decoded: say so.
        HevcLog(dec, kHevcLogError, "HEVCD_Decode : The NAL unit is larger than the stream buffer (%d bytes), dropped!\n",
                kHevcStreamBufSize);
        KeepTail(dec);
        *err = HEVCD_ERR_SLICE_DATA;
        return SplitEnd::kError;
    }
    KeepFrom(dec, s.iPos);
    return SplitEnd::kNeedMore;
}

// Splits the buffer; true when the call ends here with *result (a picture or
// an error).
bool SplitEndsCall(HevcDecoder *dec, HEVCD_OUTARGS *out, HEVCD_ERROR *result)
{
    *result = HEVCD_OK;
    return SplitBuffer(dec, out, result) != SplitEnd::kNeedMore;
}

} // namespace

bool HevcFindStartCode(const uint8_t *data, int32_t len, HevcStartCode *found)
{
    if (len < 3)
        return false;
    for (int32_t p = 0; p + 4 <= len; ++p) {
        // Any byte above 1 at p + 2 rules out both patterns starting at p.
        if (data[p + 2] > 1)
            continue;
        if (IsThreeByteCode(data + p)) {
            *found = {p, 3};
            return true;
        }
        if (data[p + 2] == 0 && data[p] == 0 && data[p + 1] == 0 && data[p + 3] == 1) {
            *found = {p, 4};
            return true;
        }
    }
    int32_t last = len - 3;
    if (IsThreeByteCode(data + last)) {
        *found = {last, 3};
        return true;
    }
    return false;
}

HEVCD_ERROR HevcFeedStream(HevcDecoder *dec, const uint8_t *data, int32_t len, HEVCD_OUTARGS *out)
{
    out->uiBytesConsumed = 0;
    int32_t remaining = len;
    do {
        int32_t n = kHevcStreamBufSize - dec->iStreamBufLen;
        if (n > remaining)
            n = remaining;
        memcpy(dec->pStreamBuf + dec->iStreamBufLen, data + (len - remaining), size_t(n));
        dec->iStreamBufLen += n;
        // What the arithmetic decoder may read past the last NAL unit's end.
        memset(dec->pStreamBuf + dec->iStreamBufLen, 0, kHevcCabacPadding);
        out->uiBytesConsumed += uint32_t(n);
        remaining -= n;
        HEVCD_ERROR result;
        if (SplitEndsCall(dec, out, &result))
            return result;
    } while (remaining > 0);
    out->eDecodeStatus = HEVCD_STATUS_NO_PICTURE;
    return HEVCD_NEED_MORE_DATA;
}

HEVCD_ERROR HevcFlushStream(HevcDecoder *dec, HEVCD_OUTARGS *out)
{
    // Whole units still buffered (a call that ended in an error leaves them)
    // go first, each on its own.
    HEVCD_ERROR result;
    if (SplitEndsCall(dec, out, &result))
        return result;
    if (dec->iStreamBufLen > 0) {
        HevcStartCode s;
        if (!HevcFindStartCode(dec->pStreamBuf, dec->iStreamBufLen, &s)) {
            dec->iStreamBufLen = 0;
        } else {
            int32_t begin = s.iPos + s.iLen;
            int32_t nalLen = dec->iStreamBufLen - begin;
            HEVCD_ERROR r = nalLen > 0 ? HevcDecodeNalUnit(dec, dec->pStreamBuf + begin, nalLen) : HEVCD_OK;
            if (r != kHevcPictureBoundary)
                dec->iStreamBufLen = 0;
            if (r != HEVCD_OK && r != kHevcPictureBoundary)
                return r;
        }
    }
    if (dec->iStreamBufLen > 0) {
        // The unit begins a new picture. In decoding order the finished one
        // leaves now, as at a boundary in normal mode: at the next call it
        // would leave behind the new picture when that has a lower POC.
        if (dec->eOutputOrder == HEVCD_DECODE_ORDER && HevcOutputPicture(dec, 1, out) == 0)
            return HEVCD_OK;
        out->eDecodeStatus = HEVCD_STATUS_NO_PICTURE;
        return HEVCD_OK;
    }
    out->eDecodeStatus = HevcOutputPicture(dec, 1, out) == 0 ? HEVCD_STATUS_PICTURE : HEVCD_STATUS_FLUSHED;
    return HEVCD_OK;
}
