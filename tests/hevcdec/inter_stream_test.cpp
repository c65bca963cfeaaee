// Inter prediction on the stream table's P-picture rows coded without loop
// filters, against ffmpeg's decoding of them: each finished picture is
// compared where its CUs are inter or skipped, then replaced by ffmpeg's
// picture, so that every picture is predicted from exact references
// whatever the rest of the decoder does yet. (The encoder's own
// reconstruction is no oracle here: it differs from every decoder in a few
// samples at a corner of the last picture.)
#include "annexb.h"
#include "slice_trace.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

namespace inter_stream_test {

using namespace hevctest;

namespace {

struct InterTally {
    int pictures = 0; // with at least one inter sample
    long samples = 0; // inter samples compared
    long wrong = 0;
    std::string first; // where the first wrong sample was
};

// Compares the inter 4x4 units of the finished picture with frame `poc` of
// the oracle's pictures, then puts that frame in the picture.
void CheckAndReplace(HevcDecoder *dec, const std::vector<uint8_t> &recon, InterTally *t)
{
    HevcPicture &pic = *dec->pCurPic;
    const int w = pic.iWidth, h = pic.iHeight;
    const size_t frame = size_t(w) * h * 3 / 2;
    ASSERT_LE(size_t(pic.iPoc + 1) * frame, recon.size()) << "POC " << pic.iPoc;
    const uint8_t *src[3] = {&recon[pic.iPoc * frame], &recon[pic.iPoc * frame + size_t(w) * h],
                             &recon[pic.iPoc * frame + size_t(w) * h * 5 / 4]};
    uint8_t *planes[3] = {pic.pY, pic.pU, pic.pV};
    const int strides[3] = {pic.iYStride, pic.iUVStride, pic.iUVStride};
    long before = t->samples;
    for (int p = 0; p < 3; ++p) {
        const int s = p ? 2 : 1, pw = w / s, ph = h / s;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int lx = x * s, ly = y * s;
                if (dec->stMaps.piIntraMode[(ly >> 2) * dec->stPicGeom.iWidthIn4 + (lx >> 2)] != -1)
                    continue;
                ++t->samples;
                const uint8_t want = src[p][y * pw + x];
                uint8_t &got = planes[p][ptrdiff_t(y) * strides[p] + x];
                if (got != want && t->wrong++ == 0)
                    t->first = "POC " + std::to_string(pic.iPoc) + " plane " + std::to_string(p) + " at " +
                               std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                               " instead of " + std::to_string(want);
            }
        for (int y = 0; y < ph; ++y)
            memcpy(planes[p] + ptrdiff_t(y) * strides[p], src[p] + y * pw, size_t(pw));
    }
    t->pictures += t->samples > before;
    HevcExtendPicture(dec);
}

InterTally DecodeRow(const std::string &row)
{
    InterTally t;
    Stepper st(HEVCD_MAX_REF_NUM);
    st.dec->bCompleteWithoutData = 0;
    const std::vector<uint8_t> recon = FfmpegPictures(StreamTableFile(row, ".hevc"));
    for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
        const HEVCD_ERROR r = st.Step(u);
        if (!IsSlice(u))
            continue;
        EXPECT_EQ(r, HEVCD_OK) << row;
        if (st.dec->pCurPic && st.dec->pCurPic->bDecoded == 1)
            CheckAndReplace(st.dec, recon, &t);
    }
    return t;
}

TEST(InterStream, PPicturesWithoutLoopFiltersMatchFfmpegWhereInter)
{
    const char *rows[] = {"c2_ref4_no_filters", "c2_max_merge5_no_filters", "c2_amp_rect_no_filters",
                          "c2_weightp_no_filters", "c2_slices3_no_filters", "c2_tskip_no_filters",
                          "c2_scaling_file_no_filters", "c2_cu_lossless_no_filters"};
    for (const char *row : rows) {
        const InterTally t = DecodeRow(row);
        EXPECT_EQ(t.wrong, 0) << row << " (" << t.samples << " inter samples): first " << t.first;
        EXPECT_GE(t.pictures, 3) << row << ": too few inter pictures to show anything";
    }
}

TEST(InterStream, BPicturesWithoutLoopFiltersMatchFfmpegWhereInter)
{
    const char *rows[] = {"d3_b3_rect_amp_no_filters", "d3_b3_weightb_no_filters", "d3_b2_max_merge5_no_filters"};
    for (const char *row : rows) {
        const InterTally t = DecodeRow(row);
        EXPECT_EQ(t.wrong, 0) << row << " (" << t.samples << " inter samples): first " << t.first;
        EXPECT_GE(t.pictures, 3) << row << ": too few inter pictures to show anything";
    }
}

} // namespace

namespace {

// With every stage in place, the same rows decode whole, every sample
// equal to ffmpeg's.
TEST(InterStream, RowsWithoutLoopFiltersDecodeWholeLikeFfmpeg)
{
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        const bool inter = row.rfind("c", 0) == 0 || row.rfind("d", 0) == 0;
        if (!inter || row.find("_no_filters") == std::string::npos)
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const std::string path = StreamTableFile(row, ".hevc");
        const Decoded d = Decode(ReadBytes(path), HEVCD_DISPLAY_ORDER, [](size_t) { return size_t(4096); });
        EXPECT_TRUE(d.errors.empty());
        EXPECT_EQ(FirstDifference(d.frames, FfmpegPictures(path)), "");
    }
    EXPECT_GE(rows, 11);
}

} // namespace

namespace {

// In decode order the same pictures leave in the order the encoder coded
// them (its log's order), with and without loop filters: the B-picture
// rows, where that order is not the display order.
TEST(InterStream, DecodeOrderHandsOutThePicturesInTheEncodersOrder)
{
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        if (row.rfind("d", 0) != 0)
            continue;
        const std::vector<CsvPicture> log = ReadCsv(row);
        // Rows whose POCs start again (IDR pictures inside) or go negative
        // have no single display index per POC: left out.
        std::vector<bool> seen(log.size());
        bool single = !log.empty();
        for (const CsvPicture &p : log) {
            single = single && p.poc >= 0 && size_t(p.poc) < log.size() && !seen[size_t(p.poc)];
            if (single)
                seen[size_t(p.poc)] = true;
        }
        if (!single)
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const std::string path = StreamTableFile(row, ".hevc");
        const std::vector<uint8_t> shown = FfmpegPictures(path);
        const size_t size = shown.size() / log.size();
        std::vector<uint8_t> coded;
        for (const CsvPicture &p : log) {
            coded.insert(coded.end(), shown.begin() + ptrdiff_t(p.poc * size),
                         shown.begin() + ptrdiff_t((p.poc + 1) * size));
        }
        const Decoded d = Decode(ReadBytes(path), HEVCD_DECODE_ORDER, [](size_t) { return size_t(4096); });
        EXPECT_TRUE(d.errors.empty());
        EXPECT_EQ(FirstDifference(d.frames, coded), "");
    }
    EXPECT_GE(rows, 8);
}

} // namespace

} // namespace inter_stream_test
