#include "hevcdec/hevc_output.h"

#include "hevcdec/hevc_decoder.h"

namespace {

// The next picture in output order: the oldest sequence first, then the
// lowest POC, then the lowest slot.
HevcPicture *NextToShow(HevcDecoder *dec, int32_t *waiting)
{
    HevcPicture *best = nullptr;
    *waiting = 0;
    for (int i = 0; i < dec->iMaxRefNum + 2; ++i) {
        HevcPicture &p = dec->astPics[i];
        if (!(p.uiMarks & kHevcMarkOutput))
            continue;
        ++*waiting;
        if (!best || p.iSeqNum < best->iSeqNum || (p.iSeqNum == best->iSeqNum && p.iPoc < best->iPoc))
            best = &p;
    }
    return best;
}

} // namespace

int HevcOutputPicture(HevcDecoder *dec, int force, HEVCD_OUTARGS *out)
{
    if (!dec->pCurSPS)
        return -1;
    int32_t waiting;
    HevcPicture *pic = NextToShow(dec, &waiting);
    if (!pic)
        return -1;
    const bool ready = force || pic->iSeqNum < dec->iSeqCount ||
                       uint32_t(waiting) > dec->pCurSPS->sps_max_num_reorder_pics[dec->iHighestTid];
    if (!ready)
        return -1;
    pic->uiMarks &= ~uint32_t(kHevcMarkOutput);
    if (pic->bDecoded != 1)
        return -1; // never completed: dropped
    out->pUserData = dec->pUserData;
    out->ulTimeStamp[0] = pic->ulTimeStamp[0];
    out->ulTimeStamp[1] = pic->ulTimeStamp[1];
    out->uiDecWidth = uint32_t(pic->iOutWidth);
    out->uiDecHeight = uint32_t(pic->iOutHeight);
    // The picture's own pitches: a later sequence may have another size.
    out->uiYStride = uint32_t(pic->iYStride);
    out->uiUVStride = uint32_t(pic->iUVStride);
    out->pY = pic->pOutY;
    out->pU = pic->pOutU;
    out->pV = pic->pOutV;
    out->eDecodeStatus = HEVCD_STATUS_PICTURE;
    return 0;
}
