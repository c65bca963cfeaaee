// Streams with the loop filters on decode bit-exactly: the intra B rows of
// the stream table against the encoder's reconstruction and ffmpeg, the
// P and B picture rows (strengths from motion) against ffmpeg.
#include "annexb.h"
#include "slice_trace.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace filter_streams_test {

using namespace hevctest;

namespace {

bool StartsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// CTBs of 16, 32 and 64, widths and heights that are not multiples of the
// CTB, slices, deblocking offsets, SAO alone, deblocking alone, lossless
// and lossless CUs (whose samples both filters must leave alone), PCM-free
// QP extremes and chroma QP offsets.
TEST(FilterStreams, RowsBDecodeBitExactly)
{
    std::mt19937 rng(4242);
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        if (!StartsWith(row, "b"))
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const std::vector<uint8_t> stream = ReadBytes(StreamTableFile(row, ".hevc"));
        const std::vector<uint8_t> recon = ReadBytes(StreamTableFile(row, ".yuv"));
        ASSERT_EQ(FfmpegPictures(StreamTableFile(row, ".hevc")), recon) << "the encoder's and ffmpeg's pictures differ";
        const Decoded whole = Decode(stream, HEVCD_DISPLAY_ORDER, [&](size_t) { return stream.size(); });
        EXPECT_TRUE(whole.errors.empty());
        EXPECT_EQ(FirstDifference(whole.frames, recon), "");
        const Decoded pieces = Decode(stream, HEVCD_DECODE_ORDER, [&](size_t) { return size_t(rng() % 700) + 1; });
        EXPECT_TRUE(pieces.errors.empty());
        EXPECT_EQ(FirstDifference(pieces.frames, recon), "") << "in pieces";
    }
    EXPECT_GE(rows, 10);
}

// The stream table's rows of P and B pictures with their loop filters.
std::vector<std::string> PAndBRows()
{
    std::vector<std::string> rows;
    for (const std::string &row : StreamTableRows())
        if ((StartsWith(row, "c") || StartsWith(row, "d")) && !EndsWith(row, "_no_filters"))
            rows.push_back(row);
    return rows;
}

TEST(FilterStreams, PAndBPictureRowsMatchFfmpeg)
{
    int rows = 0;
    for (const std::string &row : PAndBRows()) {
        SCOPED_TRACE(row);
        ++rows;
        const Decoded d = Decode(ReadBytes(StreamTableFile(row, ".hevc")), HEVCD_DISPLAY_ORDER,
                                 [](size_t) { return size_t(4096); });
        EXPECT_TRUE(d.errors.empty());
        EXPECT_EQ(FirstDifference(d.frames, FfmpegPictures(StreamTableFile(row, ".hevc"))), "");
    }
    EXPECT_GE(rows, 10);
}

// Where a finished picture's margin fails to repeat its edge: every sample
// kHevcPadMargin (chroma half) around each plane equals the edge sample
// nearest to it. "" when none does.
std::string MarginFault(const HevcPicture &pic)
{
    const uint8_t *planes[3] = {pic.pY, pic.pU, pic.pV};
    for (int p = 0; p < 3; ++p) {
        const int s = p ? 2 : 1, m = kHevcPadMargin / s, w = pic.iWidth / s, h = pic.iHeight / s;
        const ptrdiff_t stride = p ? pic.iUVStride : pic.iYStride;
        for (int y = -m; y < h + m; ++y)
            for (int x = -m; x < w + m; ++x)
                if (planes[p][y * stride + x] != planes[p][std::clamp(y, 0, h - 1) * stride + std::clamp(x, 0, w - 1)])
                    return "plane " + std::to_string(p) + " at " + std::to_string(x) + "," + std::to_string(y);
    }
    return "";
}

// Motion compensation reads a reference's margins as far as a clamped
// vector reaches: a finished reference fills all of them, beside every CTB
// row and above and below the picture.
TEST(FilterStreams, FinishedReferencesRepeatTheirEdgesOverTheWholeMargin)
{
    int pictures = 0;
    for (const std::string &row : PAndBRows()) {
        SCOPED_TRACE(row);
        Stepper st;
        st.dec->bCompleteWithoutData = 0;
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
            st.Step(u);
            const HevcPicture *pic = st.dec->pCurPic;
            if (!IsSlice(u) || !pic || pic->bDecoded != 1 || !pic->bPadWhenDone)
                continue;
            ++pictures;
            ASSERT_EQ(MarginFault(*pic), "") << "POC " << pic->iPoc;
        }
    }
    EXPECT_GE(pictures, 10);
}

// A picture's first slice segment puts every CTB's SAO record back to type
// 0 without marker: after a picture of three slices with SAO, the CTBs
// that the next picture's first slice does not reach hold no parameters or
// markers of the last picture (which a lost second slice would otherwise
// leave for their neighbours to read).
TEST(FilterStreams, FirstSliceSegmentLeavesNoRecordOfTheLastPicture)
{
    Stepper st;
    st.dec->bCompleteWithoutData = 0;
    int firstSlices = 0;
    bool checked = false;
    for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile("b2_slices3", ".hevc")))) {
        if (IsFirstSlice(u) && ++firstSlices == 2) {
            const HevcPicMaps &m = st.dec->stMaps;
            int marked = 0;
            for (int32_t i = 0; i < st.dec->stPicGeom.iPicSizeInCtbsY; ++i)
                marked += m.pstSao[i].SaoTypeIdx[0] > 2;
            ASSERT_GT(marked, 10) << "the first picture left too few filtered CTBs to show anything";
        }
        ASSERT_EQ(st.Step(u), HEVCD_OK);
        if (firstSlices == 2 && IsFirstSlice(u)) {
            const HevcPicMaps &m = st.dec->stMaps;
            const int32_t parsed = m.iLastParsedTs;
            ASSERT_LT(parsed + 1, st.dec->stPicGeom.iPicSizeInCtbsY) << "the first slice covers the picture";
            const int32_t *tsToRs = st.dec->pCurPPS->pstTiles->piCtbAddrTsToRs;
            for (int32_t ts = parsed + 1; ts < st.dec->stPicGeom.iPicSizeInCtbsY; ++ts)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(m.pstSao[tsToRs[ts]].SaoTypeIdx[c], 0) << "CTB " << ts << " component " << c;
            checked = true;
            break;
        }
    }
    EXPECT_TRUE(checked);
}

} // namespace

} // namespace filter_streams_test
