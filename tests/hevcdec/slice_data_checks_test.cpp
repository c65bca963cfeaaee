// The checks of slice data on encoder-made data (tools/hevc_cabac.py) and on
// damaged stream-table slices: each fails with the slice-data error and its
// message, and the decoder goes on.
#include "cabac_encoder.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"
#include "slice_trace.h"
#include "stream_table.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace hevctest;

namespace {

// A decoder whose arithmetic decoder runs on the encoder's bytes.
struct BinDecoder {
    Harness h;
    HevcDecoder *dec;
    Bytes data;
    explicit BinDecoder(const std::string &program)
    {
        dec = static_cast<HevcDecoder *>(h.Create(64, 64, 2));
        data = EncodeBins("init 0 30\n" + program);
        const size_t len = data.size();
        data.resize(len + kHevcCabacPadding);
        HevcInitContexts(dec->pstCabac, kHevcSliceI, 0, 30);
        HevcCabacStartAt(dec->pstCabac, data.data(), data.data() + len);
        dec->pCurPPS = dec->apPps[0];
        dec->pCurSPS = dec->apSps[0];
    }
    bool Logged(const std::string &text) const
    {
        for (const LogLine &l : h.logs)
            if (l.level == 0 && l.text == text)
                return true;
        return false;
    }
};

// k-th order Exp-Golomb bypass bins of v.
std::string ExpGolomb(uint32_t v, int k)
{
    std::ostringstream p;
    while (v >= (1u << k)) {
        p << "bypass 1\n";
        v -= 1u << k;
        ++k;
    }
    p << "bypass 0\n";
    for (int b = k - 1; b >= 0; --b)
        p << "bypass " << ((v >> b) & 1) << "\n";
    return p.str();
}

std::string Mvd(int32_t x)
{
    std::ostringstream p;
    p << "ctx 31 1\nctx 31 0\nctx 34 1\n" << ExpGolomb(uint32_t((x < 0 ? -x : x) - 2), 1) << "bypass "
      << (x < 0 ? 1 : 0) << "\nterm 1\n";
    return p.str();
}

// coeff_abs_level_remaining of v with a Rice parameter of 0.
std::string Remaining(uint32_t v)
{
    std::ostringstream p;
    if (v < 3) {
        for (uint32_t i = 0; i < v; ++i)
            p << "bypass 1\n";
        p << "bypass 0\n";
        return p.str();
    }
    int extra = 0;
    while (v >= (1u << (extra + 1)) + 2)
        ++extra;
    for (int i = 0; i < extra + 3; ++i)
        p << "bypass 1\n";
    p << "bypass 0\n";
    const uint32_t suffix = v - ((1u << extra) + 2);
    for (int b = extra - 1; b >= 0; --b)
        p << "bypass " << ((suffix >> b) & 1) << "\n";
    return p.str();
}

const char kMvdMessage[] = "HEVCD_Decode : the value of stMvd is %d,it should be in the range of -32768~32767!\n";

} // namespace

TEST(SliceDataChecks, MvdOutsideSixteenBitsFails)
{
    for (int32_t x : {32767, -32768, 32768, -32769, 2, -2}) {
        BinDecoder b(Mvd(x));
        HevcPuRecord pu{};
        const bool ok = x >= -32768 && x <= 32767;
        ASSERT_EQ(HevcMvdCoding(b.dec, 0, &pu), ok ? HEVCD_OK : kHevcSliceDataError) << x;
        if (ok) {
            EXPECT_EQ(pu.MvdL0[0], x);
            EXPECT_EQ(pu.MvdL0[1], 0);
        } else {
            char text[160];
            snprintf(text, sizeof(text), kMvdMessage, x);
            EXPECT_TRUE(b.Logged(text)) << x;
        }
    }
}

TEST(SliceDataChecks, CuQpDeltaAbsAbove26Fails)
{
    for (int32_t v : {26, 27, 5, 4, 0}) {
        std::ostringstream p;
        for (int i = 0; i < std::min(v, 5); ++i)
            p << "ctx " << (i ? 10 : 9) << " 1\n";
        if (v < 5)
            p << "ctx " << (v ? 10 : 9) << " 0\n";
        else
            p << ExpGolomb(uint32_t(v - 5), 0);
        p << "term 1\n";
        BinDecoder b(p.str());
        EXPECT_EQ(HevcCuQpDeltaAbs(b.dec), v <= 26 ? v : kHevcSyntaxFailed) << v;
        EXPECT_EQ(b.Logged("HEVCD_Decode : the value of cu_qp_delta is 27, it should be in the range of 0~26!\n"),
                  v == 27);
    }
}

// 32 prefix ones make values past 32 bits; they fail, not wrap.
TEST(SliceDataChecks, LongestPrefixesFailTheirChecks)
{
    std::string ones;
    for (int i = 0; i < 32; ++i)
        ones += "bypass 1\n";
    std::string zeros;
    for (int i = 0; i < 40; ++i)
        zeros += "bypass 0\n";
    {
        BinDecoder b("ctx 31 1\nctx 31 0\nctx 34 1\n" + ones + zeros + "term 1\n");
        HevcPuRecord pu{};
        EXPECT_EQ(HevcMvdCoding(b.dec, 0, &pu), kHevcSliceDataError);
    }
    {
        BinDecoder b("ctx 9 1\nctx 10 1\nctx 10 1\nctx 10 1\nctx 10 1\n" + ones + zeros + "term 1\n");
        EXPECT_EQ(HevcCuQpDeltaAbs(b.dec), kHevcSyntaxFailed);
    }
    {
        BinDecoder b(ones + zeros + "term 1\n");
        EXPECT_GT(HevcCoeffAbsLevelRemaining(b.dec->pstCabac, 4), uint64_t(1) << 32);
    }
}

TEST(SliceDataChecks, CoefficientLevelOutsideSixteenBitsFails)
{
    // A 4x4 luma block whose only coefficient is at (0, 0): both last
    // prefixes 0, greater1 and greater2 set, the sign, the remaining level.
    for (int32_t level : {32767, -32768, 32768, -32769}) {
        std::ostringstream p;
        p << "ctx 48 0\nctx 66 0\nctx 131 1\nctx 154 1\nbypass " << (level < 0 ? 1 : 0) << "\n"
          << Remaining(uint32_t((level < 0 ? -level : level) - 3)) << "term 1\n";
        BinDecoder b(p.str());
        b.dec->pCurPPS->transform_skip_enabled_flag = 0;
        b.dec->pCurPPS->sign_data_hiding_enabled_flag = 0;
        HevcTuRecord tu{};
        int16_t block[16];
        const bool ok = level >= -32768 && level <= 32767;
        ASSERT_EQ(HevcResidualCoding(b.dec, &tu, 2, 0, 0, block, 0), ok ? HEVCD_OK : kHevcSliceDataError) << level;
        if (ok) {
            EXPECT_EQ(block[0], level);
            EXPECT_EQ(tu.aiCoeffEnd[0], 1);
            EXPECT_EQ(tu.aiCoeffCols[0], 4);
        } else {
            char text[160];
            snprintf(text, sizeof(text),
                     "HEVCD_Decode : the value of trans_coeff_level is %d, it should be in the range of -32768~32767!\n",
                     level);
            EXPECT_TRUE(b.Logged(text)) << level;
        }
    }
}

TEST(SliceDataChecks, PcmLongerThanTheSliceFails)
{
    // An 8x8 PCM CU at 8 bits has 96 bytes of samples.
    for (int have : {96, 95}) {
        std::ostringstream p;
        p << "term 1\nbytes ";
        for (int i = 0; i < have; ++i)
            p << "0123456789abcdef"[(i >> 4) & 15] << "0123456789abcdef"[i & 15];
        p << "\n";
        BinDecoder b(p.str());
        b.dec->pCurSPS->pcm_sample_bit_depth_luma = 8;
        b.dec->pCurSPS->pcm_sample_bit_depth_chroma = 8;
        ASSERT_EQ(HevcDecodeTerminate(b.dec->pstCabac), 1);
        HevcCuRecord cu{};
        const HEVCD_ERROR r = HevcPcmSample(b.dec, b.dec->pstCtu, &cu, 3, 64);
        EXPECT_EQ(r, have == 96 ? HEVCD_OK : kHevcSliceDataError);
        EXPECT_EQ(b.Logged("HEVCD_Decode : the pcm is enable but it is empty!\n"), have != 96);
        if (r == HEVCD_OK) {
            EXPECT_EQ(b.dec->pstCtu->aCoeffY[64 + 63], 63);
            EXPECT_EQ(b.dec->pstCtu->aCoeffCb[16], 64);
            EXPECT_EQ(b.dec->pstCtu->aCoeffCr[16 + 15], 95);
        }
    }
}

namespace {

std::vector<SeenNal> RowUnits(const std::string &row)
{
    return SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")));
}

bool LoggedError(const Harness &h, const std::string &text)
{
    for (const LogLine &l : h.logs)
        if (l.level == 0 && l.text == text)
            return true;
    return false;
}

} // namespace

TEST(SliceDataChecks, SegmentWhoseEndFlagNeverComesFailsAndTheNextPictureParses)
{
    StreamTableRows();
    std::vector<SeenNal> units = RowUnits("a1_default");
    Stepper st(HEVCD_MAX_REF_NUM, HEVCD_DECODE_ORDER, 64, 64);
    int slices = 0;
    for (SeenNal u : units) {
        if (!IsSlice(u)) {
            st.Step(u);
            continue;
        }
        if (slices++ == 0) {
            // Zero data behind the header: no bin ever ends the segment.
            SeenNal probe = u;
            Stepper header(HEVCD_MAX_REF_NUM, HEVCD_DECODE_ORDER, 64, 64);
            for (const SeenNal &v : units) {
                if (IsSlice(v))
                    break;
                header.Step(v);
            }
            header.Step(probe);
            const size_t headerBytes = size_t(header.dec->stBitReader.iBitsRead + 8) / 8;
            std::fill(u.payload.begin() + ptrdiff_t(headerBytes), u.payload.end(), 0);
            u.payload.back() = 0x80;
            EXPECT_EQ(st.Step(u), kHevcSliceDataError);
            EXPECT_TRUE(LoggedError(st.h, "HEVCD_Decode : the iCtbAddrTs is 1,it should not be bigger than 0!\n"));
            EXPECT_FALSE(st.dec->pCurPic->bDecoded);
            continue;
        }
        EXPECT_EQ(st.Step(u), HEVCD_OK);
        EXPECT_TRUE(st.dec->pCurPic->bDecoded);
    }
    EXPECT_EQ(slices, 3);
}

TEST(SliceDataChecks, RepeatedSegmentFailsBeforeTouchingTheMapsAndTheNextOneParses)
{
    StreamTableRows();
    std::vector<SeenNal> units = RowUnits("b2_slices3");
    Stepper st(HEVCD_MAX_REF_NUM);
    int slices = 0;
    for (const SeenNal &u : units) {
        if (!IsSlice(u)) {
            st.Step(u);
            continue;
        }
        ASSERT_EQ(st.Step(u), HEVCD_OK);
        if (++slices == 2) {
            const int32_t last = st.dec->stMaps.iLastParsedTs;
            EXPECT_EQ(st.Step(u), kHevcSliceDataError);
            EXPECT_EQ(st.dec->stMaps.iLastParsedTs, last);
            const int32_t start = st.dec->pCurPPS->pstTiles->piCtbAddrRsToTs[st.dec->stSliceHeader.slice_segment_address];
            char text[160];
            snprintf(text, sizeof(text), "HEVCD_Decode : the slice segment starts at CTU %d, which is already decoded!\n",
                     start);
            EXPECT_TRUE(LoggedError(st.h, text));
        }
        if (slices == 3) {
            EXPECT_TRUE(st.dec->pCurPic->bDecoded);
            break;
        }
    }
}

// Damaged slice data of every kind of row: each segment either parses or
// fails with the slice-data error; nothing reads outside its buffer (the
// sanitizer builds run this too) and the walk always ends.
TEST(SliceDataChecks, DamagedSliceDataFailsCleanly)
{
    StreamTableRows();
    std::mt19937 rng(1140);
    int sliceDataErrors = 0;
    for (const char *row : {"a1_default_416", "b2_slices3", "c2_amp_rect", "d1_b3_100x60", "a4_lossless"}) {
        SCOPED_TRACE(row);
        std::vector<SeenNal> units = RowUnits(row);
        Stepper st(HEVCD_MAX_REF_NUM);
        st.dec->bCompleteWithoutData = 0;
        for (SeenNal u : units) {
            if (IsSlice(u) && u.payload.size() > 16) {
                // Keep the header (roughly the first bytes), damage the rest.
                for (int k = 0; k < 4; ++k)
                    u.payload[16 + rng() % (u.payload.size() - 16)] ^= uint8_t(1 + rng() % 255);
                if (rng() % 3 == 0)
                    u.payload.resize(16 + rng() % (u.payload.size() - 16));
            }
            sliceDataErrors += st.Step(u) == kHevcSliceDataError;
        }
    }
    EXPECT_GT(sliceDataErrors, 0) << "the damage never reached slice data";
}
