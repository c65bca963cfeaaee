// Slice data of the stream table: every slice segment parses to its last
// CTU and consumes its data exactly.
#include "annexb.h"
#include "hevcdec/hevc_decoder.h"
#include "slice_trace.h"
#include "stream_table.h"

#include <gtest/gtest.h>

namespace slice_data_test {

using namespace hevctest;

namespace {

// Totals of one row's walk: segments counts slice segments whose data was checked, pictures counts
// first segments among them.
struct SegmentWalk {
    int segments = 0;
    int pictures = 0;
};

// Decodes a row NAL unit by NAL unit and checks each slice segment's data.
SegmentWalk WalkRow(const std::string &row)
{
    SegmentWalk walk;
    Stepper st(HEVCD_MAX_REF_NUM);
    HevcDecoder *dec = st.dec;
    int32_t expectNext = -1, picSize = 0;
    for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
        // Cleared before each unit, so a non-null pEnd afterwards was set during this step.
        // Without it, the checks below could measure an earlier segment's pointers.
        dec->pstCabac->pEnd = nullptr;
        const HEVCD_ERROR r = st.Step(u);
        if (!IsSlice(u))
            continue;
        EXPECT_EQ(r, HEVCD_OK) << row << ": segment " << walk.segments;
        const HevcCabacState *s = dec->pstCabac;
        if (!s->pEnd || r != HEVCD_OK)
            continue;
        const HevcSliceHeader &sh = dec->stSliceHeader;
        // The address is converted to tile scan because expectNext and iLastParsedTs count CTUs in
        // that order.
        const int32_t start = dec->pCurPPS->pstTiles->piCtbAddrRsToTs[sh.slice_segment_address];
        if (sh.first_slice_segment_in_pic_flag) {
            EXPECT_TRUE(expectNext < 0 || expectNext == picSize) << row << ": picture " << walk.pictures << " ends early";
            ++walk.pictures;
            expectNext = 0;
        }
        // A first segment must start at CTU 0, a later one right after the previous segment's last
        // CTU, so gaps and overlaps both fail.
        EXPECT_EQ(start, expectNext) << row << ": segment " << walk.segments;
        EXPECT_EQ(dec->pstCtu->end_of_slice_segment_flag, 1);
        const uint8_t *pos = HevcCabacBytePos(s);
        EXPECT_LE(pos, s->pEnd) << row << ": segment " << walk.segments << " read past its data";
        // Unread bytes are tolerated only if they are zero.
        for (const uint8_t *p = pos; p < s->pEnd; ++p)
            EXPECT_EQ(*p, 0) << row << ": segment " << walk.segments << " leaves byte " << (p - pos) << " of "
                             << (s->pEnd - pos) << " unread";
        // iLastParsedTs is inclusive: in a picture of 40 CTUs the last segment leaves 39,
        // expectNext becomes 40, and only then may bDecoded be set.
        expectNext = dec->stMaps.iLastParsedTs + 1;
        picSize = dec->stPicGeom.iPicSizeInCtbsY;
        EXPECT_EQ(dec->pCurPic->bDecoded != 0, expectNext == picSize);
        ++walk.segments;
    }
    // A row without any checked segment fails here too, as -1 against 0.
    EXPECT_EQ(expectNext, picSize) << row << ": the last picture ends early";
    return walk;
}

} // namespace

TEST(SliceData, EverySegmentOfTheStreamTableParsesToItsLastCtu)
{
    for (const std::string &row : StreamTableRows()) {
        if (row.rfind("r_", 0) == 0)
            continue; // formats the decoder refuses before slice data
        SCOPED_TRACE(row);
        SegmentWalk walk = WalkRow(row);
        EXPECT_GT(walk.segments, 0);
    }
}

} // namespace slice_data_test
