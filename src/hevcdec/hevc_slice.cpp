/*
 * Takes one slice segment from header to samples: the header selects the parameter sets and the
 * picture, the geometry follows from them, and the slice data is then decoded with or without
 * worker threads, or passed over when pictures complete without data.
 */
#include "hevcdec/hevc_slice.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_mt.h"

HEVCD_ERROR HevcDecodeSlice(HevcDecoder *dec)
{
    if (HEVCD_ERROR err = HevcParseSliceHeader(dec, &dec->stBitReader, &dec->stSliceHeader))
        return err;
    HevcPicture *pic = dec->pCurPic;
    // A skipped picture (marks 0) or one whose first segment failed is
    // parsed, not decoded.
    if (!pic || !pic->uiMarks || !dec->stPicGeom.bFirstSliceOk)
        return HEVCD_OK;
    if (HEVCD_ERROR err = HevcDerivePicGeometry(dec, &dec->stPicGeom))
        return err;
    if (!dec->bCompleteWithoutData)
        return dec->pstMt ? HevcDecodeSliceDataMt(dec) : HevcDecodeSliceData(dec);
    // Further segments of the same picture find bDecoded set, so the margins are extended once.
    if (!pic->bDecoded) {
        pic->bDecoded = 1;
        HevcExtendPicture(dec);
    }
    return HEVCD_OK;
}
