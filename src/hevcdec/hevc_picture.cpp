/*
 * Manages the decoder's picture slots from allocation to margin filling. For a new picture,
 * HevcUpdatePrevTid0 and HevcDerivePoc give its count, HevcBuildRpsLists finds the slots of its
 * reference set, and HevcStartPicture updates the marks and takes a free slot as dec->pCurPic.
 * Slices then get their lists from HevcBuildRefPicLists, gaps are filled by
 * HevcStandInForMissingRefs, and HevcPadReferences must come after that, since it pads the slots
 * finally chosen. The uiMarks of a slot are the shared state: a slot with no mark is free, and the
 * output code clears the output mark.
 */
#include "hevcdec/hevc_picture.h"

#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// NextToShow in hevc_output.cpp walks the same iMaxRefNum + 2 slots, so the two counts must change
// together.
int32_t SlotCount(const HevcDecoder *dec)
{
    return dec->iMaxRefNum + 2;
}

// Room for the largest picture with a margin on all four sides; the chroma planes are sized as a
// quarter of this each.
size_t LumaBlockBytes(const HevcDecoder *dec)
{
    return size_t(dec->iMaxWidth + 2 * kHevcPicMargin) * size_t(dec->iMaxHeight + 2 * kHevcPicMargin);
}

// A maximum of 1920x1088 gives 120 x 68 = 8160 blocks of 16x16, each with a fixed number of motion
// bytes.
size_t MotionBytes(const HevcDecoder *dec)
{
    return size_t(dec->iMaxWidth / 16) * size_t(dec->iMaxHeight / 16) * kHevcMotionBytesPer16x16;
}

// The samples of a slot's CTB grid (the picture rounded up to whole CTBs,
// all that decoding writes and reads in place) are zeroed the first time a
// picture of that layout takes it, so that a damaged picture shows zeros
// where nothing was decoded, never what the memory held before; its motion
// the first time any picture does. The margins beyond are left: a
// reference's are filled before motion compensation reads them, and
// nothing shows them. At small sizes they were most of what a new decoder
// zeroed.
void ClearOnFirstUse(const HevcDecoder *dec, HevcPicture *pic)
{
    if (!pic->bCleared) {
        memset(pic->pMotion, 0, MotionBytes(dec));
        pic->bCleared = 1;
    }
    const int32_t ctb = 1 << dec->pCurSPS->CtbLog2SizeY;
    // With CTBs of 64, a height of 1080 becomes 17 x 64 = 1088, while a width of 1920 is already
    // whole.
    const int32_t w = (pic->iWidth + ctb - 1) / ctb * ctb, h = (pic->iHeight + ctb - 1) / ctb * ctb;
    // No planes means a picture above the maximum size. The stride is compared too, because it
    // decides where the rows lie within the slot's block: with another stride, the same size
    // covers other bytes.
    if (!pic->pY || (pic->iClearedWidth == w && pic->iClearedHeight == h && pic->iClearedStride == pic->iYStride))
        return;
    for (int32_t y = 0; y < h; ++y)
        memset(pic->pY + ptrdiff_t(y) * pic->iYStride, 0, size_t(w));
    for (uint8_t *plane : {pic->pU, pic->pV})
        for (int32_t y = 0; y < h / 2; ++y)
            memset(plane + ptrdiff_t(y) * pic->iUVStride, 0, size_t(w / 2));
    pic->iClearedWidth = w;
    pic->iClearedHeight = h;
    pic->iClearedStride = pic->iYStride;
}

// The standard's remainder: PicOrderCntVal & (MaxPicOrderCntLsb - 1), also
// for negative counts.
int32_t PocLsb(int32_t poc, int32_t maxLsb)
{
    // For a maxLsb of 16, a count of -3 gives 13, where the % operator would give -3. The mask
    // needs maxLsb to be a power of two, which MaxPocLsb ensures by shifting.
    return poc & (maxLsb - 1);
}

int32_t MaxPocLsb(const HevcDecoder *dec)
{
    return int32_t(1u << dec->pCurSPS->log2_max_pic_order_cnt_lsb);
}

// A full list drops the entry and returns false; HevcBuildRpsLists collects these results and
// fails at its end.
bool Push(HevcRpsList *list, int32_t poc, int32_t longTerm, int slot)
{
    if (list->iCount >= kHevcRpsListMax)
        return false;
    list->astEntry[list->iCount++] = {poc, longTerm, uint8_t(slot)};
    return true;
}

// Looks through the lists for later pictures as well as those for the current one, so a picture
// kept for later use does not lose its reference mark in HevcStartPicture.
bool InRps(const HevcRpsLists &lists, int slot)
{
    for (const HevcRpsList &l : lists.astList)
        for (int i = 0; i < l.iCount; ++i)
            if (l.astEntry[i].uiSlot == slot)
                return true;
    return false;
}

// New coded video sequence: marks of the pictures before it.
void BeginSequence(HevcDecoder *dec)
{
    // HevcStartPicture has just set iCurNalType to the new picture's type. A non-IRAP picture
    // without a pending new sequence leaves here, keeping the NoRaslOutputFlag of the IRAP before
    // it for its RASL test.
    const int32_t type = dec->iCurNalType;
    if (!HevcIsIrap(type) && !dec->bNewSequence)
        return;
    // A CRA in mid-sequence gets 0 and continues the sequence; after an end-of-sequence unit it
    // gets 1 and opens a new one.
    dec->NoRaslOutputFlag = dec->bNewSequence || HevcIsBla(type) || HevcIsIdr(type) ? 1 : 0;
    dec->bNewSequence = 0;
    if (!dec->NoRaslOutputFlag)
        return;
    ++dec->iSeqCount;
    // Masking with 0 drops waiting pictures unseen. Otherwise the output marks stay, and
    // HevcOutputPicture treats those pictures as ready because their iSeqNum is now below
    // iSeqCount.
    const bool dropWaiting = dec->stSliceHeader.no_output_of_prior_pics_flag || type == kHevcNalCraNut;
    for (int i = 0; i < SlotCount(dec); ++i)
        dec->astPics[i].uiMarks &= dropWaiting ? 0u : ~uint32_t(kHevcMarkReference);
}

uint32_t NewMarks(const HevcDecoder *dec)
{
    const HevcSliceHeader &sh = dec->stSliceHeader;
    // The references of such a RASL picture lie before the point where decoding started. Without
    // marks it is neither shown nor referenced, and HevcStandInForMissingRefs takes the missing
    // marks as the sign that nothing is decoded.
    if (HevcIsRasl(dec->iCurNalType) && dec->NoRaslOutputFlag)
        return 0;
    // Kept for prediction but not shown: with iHighestTid 1, a picture of temporal id 2 ends up
    // here.
    if (!sh.pic_output_flag || dec->stNalHeader.nuh_temporal_id > dec->iHighestTid)
        return kHevcMarkReference;
    return kHevcMarkOutput | kHevcMarkReference;
}

void SetPlanes(const HevcDecoder *dec, HevcPicture *pic)
{
    const HevcSps *sps = dec->pCurSPS;
    const int32_t ctb = 1 << sps->CtbLog2SizeY;
    pic->iWidth = int32_t(sps->pic_width_in_luma_samples);
    pic->iHeight = int32_t(sps->pic_height_in_luma_samples);
    // HevcDerivePicGeometry computes the same stride from the same values; the two formulas must
    // stay equal, or decoding would address other rows than output does.
    pic->iYStride = (pic->iWidth + 2 * kHevcPicMargin + ctb - 1) / ctb * ctb;
    pic->iUVStride = pic->iYStride / 2;
    // The window offsets count chroma samples, so they are doubled for luma: a height of 1088 with
    // a bottom offset of 4 shows 1080 rows.
    pic->iOutWidth = pic->iWidth - int32_t(sps->conf_win_left_offset + sps->conf_win_right_offset) * 2;
    pic->iOutHeight = pic->iHeight - int32_t(sps->conf_win_top_offset + sps->conf_win_bottom_offset) * 2;
    // A picture above the maximum never gets samples: no plane pointers
    // beyond its slot's block either.
    if (pic->iWidth > dec->iMaxWidth || pic->iHeight > dec->iMaxHeight) {
        // ClearOnFirstUse tests pY for null to leave such a picture alone.
        pic->pY = pic->pU = pic->pV = pic->pOutY = pic->pOutU = pic->pOutV = nullptr;
        return;
    }
    const int32_t m = kHevcPicMargin, c = kHevcPicMargin / 2;
    // The origin lies a margin's rows down and a margin's samples in, so that negative coordinates
    // up to the margin stay inside the block.
    pic->pY = pic->pYBase + m * pic->iYStride + m;
    pic->pU = pic->pUBase + c * pic->iUVStride + c;
    pic->pV = pic->pVBase + c * pic->iUVStride + c;
    const int32_t top = int32_t(sps->conf_win_top_offset), left = int32_t(sps->conf_win_left_offset);
    // Steps over 2 x top luma rows and 2 x left luma samples; the chroma planes below take the
    // offsets undoubled.
    pic->pOutY = pic->pY + 2 * (top * pic->iYStride + left);
    pic->pOutU = pic->pU + top * pic->iUVStride + left;
    pic->pOutV = pic->pV + top * pic->iUVStride + left;
}

} // namespace

// Returns false when the block cannot be allocated, with the slots left as they were. The maximum
// size and iMaxRefNum must be set before, as they fix the block's layout.
bool HevcAllocPictureStore(HevcDecoder *dec)
{
    // Each slot's planes and motion field lie at multiples of 64 in one
    // block for all slots: one allocation, not two per slot. Zeroed when a
    // slot is first taken: Create touches none of it, and slots a stream
    // never needs are never touched.
    const size_t luma = LumaBlockBytes(dec);
    const size_t motion = MotionBytes(dec);
    // Luma plus two chroma planes of a quarter each, rounded up so that the motion field behind
    // them starts aligned. The next line rounds the motion as well, which keeps the following slot
    // aligned.
    const size_t planesBytes = (luma + luma / 2 + kHevcBlockAlign - 1) / kHevcBlockAlign * kHevcBlockAlign;
    const size_t slotBytes = planesBytes + (motion + kHevcBlockAlign - 1) / kHevcBlockAlign * kHevcBlockAlign;
    auto *block = static_cast<uint8_t *>(HevcTrackedAllocRaw(&dec->stAllocTracker, slotBytes * size_t(SlotCount(dec))));
    if (!block)
        return false;
    for (int i = 0; i < SlotCount(dec); ++i) {
        HevcPicture &p = dec->astPics[i];
        uint8_t *planes = block + size_t(i) * slotBytes;
        p.pMotion = planes + planesBytes;
        // Only the bases are fixed here; SetPlanes derives pY, pU and pV from them when a picture
        // takes the slot, as the stride depends on its SPS.
        p.pYBase = planes;
        p.pUBase = planes + luma;
        p.pVBase = planes + luma + luma / 4;
    }
    return true;
}

// Must run before HevcStartPicture: stNalHeader already describes the new picture, while pCurPic
// and iCurNalType still describe the one before it.
void HevcUpdatePrevTid0(HevcDecoder *dec)
{
    const int32_t type = dec->stNalHeader.nal_unit_type;
    const HevcPicture *prev = dec->pCurPic;
    if (HevcIsIdr(type) || !prev) {
        dec->iPrevTid0Poc = 0;
        return;
    }
    const int32_t prevType = dec->iCurNalType;
    // Pictures of a higher sub-layer, TRAIL_N, RADL and RASL leave the anchor where it was, so
    // that dropping them from a stream does not change the counts derived later.
    if (prev->iTemporalId == 0 && !HevcIsPocAnchorless(prevType))
        dec->iPrevTid0Poc = prev->iPoc;
}

int32_t HevcDerivePoc(HevcDecoder *dec, int32_t lsb)
{
    const int32_t maxLsb = MaxPocLsb(dec);
    const int32_t prevLsb = PocLsb(dec->iPrevTid0Poc, maxLsb);
    const int32_t prevMsb = dec->iPrevTid0Poc - prevLsb;
    int32_t msb = prevMsb;
    // The low bits wrapped upwards. With maxLsb 16 and a previous count of 30 (16 + 14), lsb 2 is
    // 12 below 14, so the high part becomes 32 and the result 34.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
        msb = prevMsb + maxLsb;
    else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
        msb = prevMsb - maxLsb;
    const int32_t type = dec->stNalHeader.nal_unit_type;
    // The same decision as in BeginSequence, needed here before the picture is started.
    // bNewSequence is left set, because BeginSequence still has to see it.
    if (HevcIsIrap(type) || dec->bNewSequence)
        dec->NoRaslOutputFlag = dec->bNewSequence || HevcIsBla(type) || HevcIsIdr(type) ? 1 : 0;
    // A sequence start has no earlier picture to count from, so its high part is 0.
    if (HevcIsIrap(type) && dec->NoRaslOutputFlag)
        return lsb;
    return msb + lsb;
}

// The sequence number is compared because counts restart with a sequence and an older picture may
// carry the same one. Slot 0 is also the result when nothing matches; the list entry keeps the
// wanted count, by which the later checks notice the difference.
int HevcFindRefSlot(const HevcDecoder *dec, int32_t poc)
{
    for (int i = 0; i < SlotCount(dec); ++i) {
        const HevcPicture &p = dec->astPics[i];
        if (p.iSeqNum == dec->iSeqCount && (p.uiMarks & kHevcMarkReference) && p.iPoc == poc)
            return i;
    }
    return 0;
}

int HevcFindLongTermSlot(const HevcDecoder *dec, int32_t poc, int msbPresent)
{
    const int32_t maxLsb = MaxPocLsb(dec);
    for (int i = 0; i < SlotCount(dec); ++i) {
        const HevcPicture &p = dec->astPics[i];
        if (p.iSeqNum != dec->iSeqCount || !(p.uiMarks & kHevcMarkReference))
            continue;
        // Without the high bits only the remainder is compared: with maxLsb 16, a picture of count
        // 35 matches 3, but with msbPresent set it does not.
        if (p.iPoc == poc || (!msbPresent && PocLsb(p.iPoc, maxLsb) == poc))
            return i;
    }
    return 0;
}

// Fills the lists from the short-term set and the long-term references while the earlier pictures
// still have their marks, on which the slot searches rely. Returns -1 if a list overflowed; the
// entries that fit stay in place.
int HevcBuildRpsLists(HevcDecoder *dec, int32_t poc, const HevcStRps *st, const HevcLongTermRefs *lt,
                      HevcRpsLists *out)
{
    memset(out, 0, sizeof(*out));
    bool fits = true;
    for (int i = 0; i < st->NumNegativePics; ++i) {
        // Deltas are relative to the new picture: at count 8, a delta of -2 names picture 6.
        // Entries not used by this picture go to the list of those kept for later ones.
        const int32_t p = poc + st->DeltaPocS0[i];
        fits &= Push(&out->astList[st->UsedByCurrPicS0[i] ? kStCurrBefore : kStFoll], p, 0, HevcFindRefSlot(dec, p));
    }
    for (int i = 0; i < st->NumPositivePics; ++i) {
        const int32_t p = poc + st->DeltaPocS1[i];
        fits &= Push(&out->astList[st->UsedByCurrPicS1[i] ? kStCurrAfter : kStFoll], p, 0, HevcFindRefSlot(dec, p));
    }
    for (int i = 0; i < lt->iCount; ++i) {
        const int slot = HevcFindLongTermSlot(dec, lt->aiPoc[i], lt->abMsbPresent[i]);
        // Stores the found picture's full count, since aiPoc may hold only the low bits.
        fits &= Push(&out->astList[lt->abUsed[i] ? kLtCurr : kLtFoll], dec->astPics[slot].iPoc, 1, slot);
    }
    if (fits)
        return 0;
    HevcLog(dec, kHevcLogError, "HEVCD_Decode : the reference picture set lists more than %d pictures in one list!\n",
            kHevcRpsListMax);
    return -1;
}

// Hands the count back through numPocTotalCurr before any check, so the caller has it on failure
// too. References listed by a random access picture draw just a warning; more than iMaxRefNum is
// an error.
HEVCD_ERROR HevcCheckRefCount(HevcDecoder *dec, const HevcRpsLists *lists, int32_t *numPocTotalCurr)
{
    const int32_t n = HevcNumPocTotalCurr(*lists);
    *numPocTotalCurr = n;
    const int32_t type = dec->stNalHeader.nal_unit_type;
    if ((HevcIsBla(type) || HevcIsIdr(type) || type == kHevcNalCraNut) && n != 0)
        HevcLog(dec, kHevcLogWarning, "HEVCD_Decode : The NALU Type is %d, the variable NumPocTotalCurr should be equal to 0!\n",
                type);
    if (n > dec->iMaxRefNum) {
        // Every later picture of the sequence needs as many: the reason is
        // said once, each of them fails with its code.
        if (dec->iRefNumToldSeq != dec->iSeqCount + 1) {
            // The added 1 keeps sequence 0 distinct from a field that is still 0.
            dec->iRefNumToldSeq = dec->iSeqCount + 1;
            HevcLog(dec, kHevcLogError,
                    "HEVCD_Decode : The value of RefPic is %d, should be less than or equal to %d!\n", n,
                    dec->iMaxRefNum);
        }
        return HEVCD_ERR_REF_NUM;
    }
    return HEVCD_OK;
}

void HevcStartPicture(HevcDecoder *dec, int32_t poc, const HevcRpsLists *lists)
{
    dec->iCurNalType = dec->stNalHeader.nal_unit_type;
    // The order matters: BeginSequence needs the type set above, and NewMarks below needs the
    // NoRaslOutputFlag that BeginSequence settles.
    BeginSequence(dec);
    const uint32_t marks = NewMarks(dec);
    for (int i = 0; i < SlotCount(dec); ++i) {
        HevcPicture &p = dec->astPics[i];
        if (!InRps(*lists, i))
            p.uiMarks &= ~uint32_t(kHevcMarkReference);
        // A picture that was not completed loses its output mark too, which frees its slot for the
        // search below.
        if (p.bDecoded != 1)
            p.uiMarks = 0;
    }
    // A slot still in use is a reference of the new picture or waits to be
    // shown: none is taken from under it.
    dec->pCurPic = nullptr;
    for (int i = 0; i < SlotCount(dec) && !dec->pCurPic; ++i)
        if (!dec->astPics[i].uiMarks)
            dec->pCurPic = &dec->astPics[i];
    HevcPicture *pic = dec->pCurPic;
    // With no slot free pCurPic stays null, so callers must test it before using the picture.
    if (!pic)
        return;
    // Until decoding is finished the slot counts as incomplete: HevcOutputPicture drops it and
    // CanStandIn refuses it.
    pic->bDecoded = 0;
    memcpy(pic->ulTimeStamp, dec->ulCurTimeStamp, sizeof(pic->ulTimeStamp));
    pic->iSeqNum = dec->iSeqCount;
    pic->iTemporalId = dec->stNalHeader.nuh_temporal_id;
    pic->iPoc = poc;
    pic->uiMarks = marks;
    pic->stRps = *lists;
    // A sub-layer non-reference picture of the highest sub-layer is never a
    // reference of a sound stream: its margins wait until one needs them.
    const int32_t type = dec->stNalHeader.nal_unit_type;
    pic->bPadWhenDone = !(HevcIsSubLayerNonRef(type) &&
                          dec->stNalHeader.nuh_temporal_id == dec->pCurSPS->sps_max_sub_layers_minus1);
    pic->bPadded = 0;
    // Must precede ClearOnFirstUse, which reads the size, stride and plane pointers set here.
    SetPlanes(dec, pic);
    ClearOnFirstUse(dec, pic);
}

// Builds one list for a P slice and two for a B slice from the reference set. A bad entry does not
// end the work: the lists are filled completely and the error is returned last, so that
// HevcStandInForMissingRefs can still repair them.
HEVCD_ERROR HevcBuildRefPicLists(HevcDecoder *dec, HevcSliceHeader *sh, int32_t poc)
{
    const HevcRpsLists &r = sh->stRps;
    const int32_t total = HevcNumPocTotalCurr(r);
    // Nothing to predict from, or more than a list holds (the reference
    // count check keeps both from a parsed header).
    if (total == 0 || total > kHevcRpsListMax)
        return HEVCD_ERR_SLICE_HEADER;
    HEVCD_ERROR result = HEVCD_OK;
    for (int list = 0; list < (sh->slice_type == kHevcSliceB ? 2 : 1); ++list) {
        const int32_t active = list ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
        // At least total entries are gathered even if fewer are active, because a modified list
        // may pick any of them.
        const int32_t numTemp = active > total ? active : total;
        const HevcRpsList *order[3] = {&r.astList[list ? kStCurrAfter : kStCurrBefore],
                                       &r.astList[list ? kStCurrBefore : kStCurrAfter], &r.astList[kLtCurr]};
        HevcRpsEntry temp[kHevcRpsListMax];
        // Goes round the three lists until enough entries are there: with references A and B and 3
        // active, the result is A, B, A. The early return for a total of 0 matters here, as empty
        // lists would never end this loop.
        for (int n = 0; n < numTemp;)
            for (const HevcRpsList *l : order)
                for (int i = 0; i < l->iCount && n < numTemp; ++i)
                    temp[n++] = l->astEntry[i];
        const int32_t modified = list ? sh->ref_pic_list_modification_flag_l1 : sh->ref_pic_list_modification_flag_l0;
        const int32_t *entry = list ? sh->list_entry_l1 : sh->list_entry_l0;
        for (int i = 0; i < active; ++i) {
            const HevcRpsEntry &e = temp[modified ? entry[i] : i];
            sh->astRefPicList[list][i] = {e.iPoc, e.bLongTerm, e.uiSlot};
            const HevcPicture &ref = dec->astPics[e.uiSlot];
            // Catches a slot whose picture is incomplete, has another count than the one wanted,
            // or has the count of the current picture itself.
            if (ref.bDecoded != 1 || ref.iPoc != e.iPoc || ref.iPoc == poc)
                result = HEVCD_ERR_SLICE_HEADER;
        }
    }
    return result;
}

namespace {

// A picture prediction may read in place of a reference: decoded whole, of
// the same sequence and layout, and not the picture being decoded. A slot
// freed by the marking keeps its samples until a picture takes it, and the
// picture being decoded has already taken its own.
bool CanStandIn(const HevcPicture &p, const HevcPicture &cur)
{
    return &p != &cur && p.bDecoded == 1 && p.iSeqNum == cur.iSeqNum && p.iWidth == cur.iWidth &&
           p.iHeight == cur.iHeight && p.iYStride == cur.iYStride;
}

} // namespace

HEVCD_ERROR HevcStandInForMissingRefs(HevcDecoder *dec, HevcSliceHeader *sh)
{
    const HevcPicture *cur = dec->pCurPic;
    // A picture that is not decoded (a skipped leading picture) reads nothing.
    if (!cur || !cur->uiMarks || sh->slice_type == kHevcSliceI)
        return HEVCD_OK;
    for (int list = 0; list < (sh->slice_type == kHevcSliceB ? 2 : 1); ++list) {
        const int32_t active = list ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
        for (int i = 0; i < active; ++i) {
            HevcRefPicEntry &e = sh->astRefPicList[list][i];
            const HevcPicture &ref = dec->astPics[e.iSlot];
            // The entry is sound and keeps its slot: a usable picture with the wanted count that
            // is still marked as a reference.
            if (CanStandIn(ref, *cur) && ref.iPoc == e.iPoc && (ref.uiMarks & kHevcMarkReference))
                continue;
            int best = -1;
            for (int s = 0; s < SlotCount(dec); ++s) {
                const HevcPicture &p = dec->astPics[s];
                // Picks the nearest count, and the lower slot on a tie: for a missing 8, picture 6
                // in slot 1 wins over 10 in slot 3. The 64-bit difference cannot overflow for
                // counts far apart.
                if (CanStandIn(p, *cur) &&
                    (best < 0 || std::abs(int64_t(p.iPoc) - e.iPoc) < std::abs(int64_t(dec->astPics[best].iPoc) - e.iPoc)))
                    best = s;
            }
            if (best < 0) {
                HevcLog(dec, kHevcLogError, "HEVCD_Decode : no decoded picture can stand in for the missing reference %d!\n",
                        e.iPoc);
                return HEVCD_ERR_SLICE_HEADER;
            }
            // Only the slot changes. The entry keeps the count of the missing picture, so its
            // distance to the current one stays as the stream meant it.
            e.iSlot = best;
        }
    }
    return HEVCD_OK;
}

// Fills g completely before the size checks, so the fields are set even when HEVCD_ERR_WIDTH or
// HEVCD_ERR_HEIGHT is returned.
HEVCD_ERROR HevcDerivePicGeometry(HevcDecoder *dec, HevcPicGeometry *g)
{
    const HevcSps *sps = dec->pCurSPS;
    const int32_t ctb = 1 << sps->CtbLog2SizeY;
    const int32_t minCb = 1 << sps->log2_min_luma_coding_block_size;
    const int32_t minTb = 1 << sps->log2_min_luma_transform_block_size;
    g->iPicWidth = int32_t(sps->pic_width_in_luma_samples);
    g->iPicHeight = int32_t(sps->pic_height_in_luma_samples);
    g->iYStride = (g->iPicWidth + 2 * kHevcPicMargin + ctb - 1) / ctb * ctb;
    g->iChromaWidth = g->iPicWidth / 2;
    g->iChromaHeight = g->iPicHeight / 2;
    g->iUVStride = g->iYStride / 2;
    g->iPicWidthInCtbsY = sps->iPicWidthInCtbsY;
    g->iPicHeightInCtbsY = sps->iPicHeightInCtbsY;
    g->iPicSizeInCtbsY = g->iPicWidthInCtbsY * g->iPicHeightInCtbsY;
    // The block counts round up so that a partial block at the edge has an entry: a height of 1080
    // is 270 blocks of 4 and 135 of 8, and a width of 1928 is 121 blocks of 16.
    g->iWidthIn4 = (g->iPicWidth + 3) / 4;
    g->iHeightIn4 = (g->iPicHeight + 3) / 4;
    g->iWidthIn8 = (g->iPicWidth + 7) / 8;
    g->iHeightIn8 = (g->iPicHeight + 7) / 8;
    g->iWidthIn16 = (g->iPicWidth + 15) / 16;
    g->iWidthInMinCbs = (g->iPicWidth + minCb - 1) / minCb;
    g->iHeightInMinCbs = (g->iPicHeight + minCb - 1) / minCb;
    g->iWidthInMinTbs = (g->iPicWidth + minTb - 1) / minTb;
    if (g->iPicWidth > dec->iMaxWidth) {
        HevcLog(dec, kHevcLogError, "HEVCD_Decode : PicWidthInSamplesY is %d, should be less than or equal to %d!\n",
                g->iPicWidth, dec->iMaxWidth);
        return HEVCD_ERR_WIDTH;
    }
    if (g->iPicHeight > dec->iMaxHeight) {
        HevcLog(dec, kHevcLogError, "HEVCD_Decode : PicHeightInSamplesY is %d, should be less than or equal to %d!\n",
                g->iPicHeight, dec->iMaxHeight);
        return HEVCD_ERR_HEIGHT;
    }
    return HEVCD_OK;
}

void HevcPadPlane(int32_t threadType, uint8_t *plane, int32_t width, int32_t height, int32_t stride, int32_t marginX,
                  int32_t marginY)
{
    // With several threads the side margins are expected to be filled already, row by row through
    // HevcPadRows, and are not written again.
    if (threadType != HEVCD_MULTI_THREAD) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t *row = plane + ptrdiff_t(y) * stride;
            memset(row - marginX, row[0], size_t(marginX));
            memset(row + width, row[width - 1], size_t(marginX));
        }
    }
    // The copied rows include their side margins, which fills the corners as well. That is why the
    // sides must be complete before this point.
    const size_t pitch = size_t(width + 2 * marginX);
    const uint8_t *first = plane - marginX;
    const uint8_t *last = plane + ptrdiff_t(height - 1) * stride - marginX;
    for (int32_t y = 1; y <= marginY; ++y) {
        memcpy(const_cast<uint8_t *>(first) - ptrdiff_t(y) * stride, first, pitch);
        memcpy(const_cast<uint8_t *>(last) + ptrdiff_t(y) * stride, last, pitch);
    }
}

namespace {

void PadPicture(const HevcDecoder *dec, HevcPicture *pic, int32_t threadType)
{
    auto pad = reinterpret_cast<HevcPadPlaneFn>(dec->stKernels.pfnPadPlane);
    // This margin must not exceed kHevcPicMargin, or the fill would leave the room SetPlanes
    // reserved around the planes.
    const int32_t m = kHevcPadMargin;
    pad(threadType, pic->pY, pic->iWidth, pic->iHeight, pic->iYStride, m, m);
    pad(threadType, pic->pU, pic->iWidth / 2, pic->iHeight / 2, pic->iUVStride, m / 2, m / 2);
    pad(threadType, pic->pV, pic->iWidth / 2, pic->iHeight / 2, pic->iUVStride, m / 2, m / 2);
    pic->bPadded = 1;
}

} // namespace

// Pads the finished picture unless HevcStartPicture judged it an unlikely reference; such a
// picture waits for HevcPadReferences. pCurPic must not be null.
void HevcExtendPicture(HevcDecoder *dec, int32_t threadType)
{
    if (dec->pCurPic->bPadWhenDone)
        PadPicture(dec, dec->pCurPic, threadType);
}

void HevcPadReferences(HevcDecoder *dec, const HevcSliceHeader *sh)
{
    for (int list = 0; list < (sh->slice_type == kHevcSliceB ? 2 : 1); ++list) {
        const int32_t active = list ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
        for (int i = 0; i < active; ++i) {
            HevcPicture *ref = &dec->astPics[sh->astRefPicList[list][i].iSlot];
            // bPadded makes a picture that is in both lists padded once. The single-thread mode is
            // needed because HevcPadRows skipped this picture, so its sides are still unfilled.
            if (!ref->bPadded)
                PadPicture(dec, ref, HEVCD_SINGLE_THREAD);
        }
    }
}

void HevcPadRows(HevcDecoder *dec, int32_t rows, int32_t firstRow)
{
    HevcPicture *pic = dec->pCurPic;
    if (!pic->bPadWhenDone)
        return;
    // The planes' margin fill with no rows above or below: the sides only,
    // by the kernel's wide moves rather than a call of memset per side.
    auto pad = reinterpret_cast<HevcPadPlaneFn>(dec->stKernels.pfnPadPlane);
    // Single-thread mode makes the kernel write the sides, and a vertical margin of 0 makes its
    // row copies do nothing.
    auto sides = [&](uint8_t *plane, int32_t width, int32_t stride, int32_t margin, int32_t y0, int32_t y1) {
        pad(HEVCD_SINGLE_THREAD, plane + ptrdiff_t(y0) * stride, width, y1 - y0, stride, margin, 0);
    };
    const int32_t m = kHevcPadMargin, end = firstRow + rows;
    sides(pic->pY, pic->iWidth, pic->iYStride, m, firstRow, end);
    // Chroma has half the rows: luma rows 64 to 127 cover chroma rows 32 to 63. Halving both ends
    // lets neighbouring calls meet without a gap.
    sides(pic->pU, pic->iWidth / 2, pic->iUVStride, m / 2, firstRow / 2, end / 2);
    sides(pic->pV, pic->iWidth / 2, pic->iUVStride, m / 2, firstRow / 2, end / 2);
}
