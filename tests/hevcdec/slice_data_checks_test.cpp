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

namespace slice_data_checks_test {

using namespace hevctest;

namespace {

// A decoder whose arithmetic decoder runs on the encoder's bytes.
struct BinDecoder {
    Harness h;
    HevcDecoder *dec;
    // The arithmetic decoder works on pointers into this buffer, so it has to live, unmoved, as
    // long as dec is decoding.
    Bytes data;
    explicit BinDecoder(const std::string &program)
    {
        dec = static_cast<HevcDecoder *>(h.Create(64, 64, 2));
        // The init line has to match the HevcInitContexts call below, type 0 and QP 30. With
        // different starting states the encoder and the decoder would disagree on the
        // context-coded bins.
        data = EncodeBins("init 0 30\n" + program);
        // The length is taken before the padding is added: the decoder is told where the real data
        // ends, while the zero bytes behind it give it room to read ahead. The pointers are taken
        // only after the resize, which may move the buffer.
        const size_t len = data.size();
        data.resize(len + kHevcCabacPadding);
        HevcInitContexts(dec->pstCabac, kHevcSliceI, 0, 30);
        HevcCabacStartAt(dec->pstCabac, data.data(), data.data() + len);
        // The syntax functions read their flags from the current PPS and SPS. Slot 0 of each
        // stands in for parsed ones, and a test sets the fields it depends on there.
        dec->pCurPPS = HevcPpsSlot(dec, 0);
        dec->pCurSPS = HevcSpsSlot(dec, 0);
    }
    bool Logged(const std::string &text) const
    {
        // Looks through the whole log for an error line (level 0) with exactly this text,
        // including its newline.
        for (const LogLine &l : h.logs)
            if (l.level == 0 && l.text == text)
                return true;
        return false;
    }
};

// k-th order Exp-Golomb bypass bins of v.
std::string ExpGolomb(uint32_t v, int k)
{
    // Each prefix one takes 2^k off the value and raises k; the zero ends the prefix and the rest
    // follows in k bits. ExpGolomb(22, 0) takes off 1, 2, 4 and 8, which leaves 7 with k at 4:
    // four ones, a zero, then 0111.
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
    // Codes the vector (x, 0). The first two bins say that x is nonzero and y is zero, the third
    // that |x| is above 1; then come |x| - 2 and the sign. So |x| must be at least 2, or the
    // subtraction wraps. For 32768 the coded remainder is 32766.
    std::ostringstream p;
    p << "ctx 31 1\nctx 31 0\nctx 34 1\n" << ExpGolomb(uint32_t((x < 0 ? -x : x) - 2), 1) << "bypass "
      << (x < 0 ? 1 : 0) << "\nterm 1\n";
    return p.str();
}

// coeff_abs_level_remaining of v with a Rice parameter of 0.
std::string Remaining(uint32_t v)
{
    std::ostringstream p;
    // Below 3 the code is plain unary: v ones and a zero.
    if (v < 3) {
        for (uint32_t i = 0; i < v; ++i)
            p << "bypass 1\n";
        p << "bypass 0\n";
        return p.str();
    }
    // From 3 on, the values fall into groups that start at 2^extra + 2 and hold 2^extra values,
    // each coded by extra + 3 ones, a zero and extra suffix bits. For 32765, the remainder of
    // level 32768, extra is 14 because 16386 <= 32765 < 32770; that makes 17 ones and the suffix
    // 16379.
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
    // Both sides of each limit, and 2 and -2 as the smallest values Mvd can write, whose coded
    // remainder is 0.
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
            // The message must show the value before any narrowing: 32768 has to appear as 32768,
            // not wrapped to -32768.
            snprintf(text, sizeof(text), kMvdMessage, x);
            EXPECT_TRUE(b.Logged(text)) << x;
        }
    }
}

TEST(SliceDataChecks, CuQpDeltaAbsAbove26Fails)
{
    // The value is coded as up to five ones, the first bin in context 9 and the others in context
    // 10. Below 5 a zero ends them, which for the value 0 is the very first bin and so uses
    // context 9. From 5 on, the rest follows as a 0-th order Exp-Golomb code: 26 is five ones and
    // the code of 21.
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
        // The text carries the number 27, so it must turn up for that value and for no other in
        // the list.
        EXPECT_EQ(b.Logged("HEVCD_Decode : the value of cu_qp_delta is 27, it should be in the range of 0~26!\n"),
                  v == 27);
    }
}

// 32 prefix ones make values past 32 bits; they fail, not wrap.
TEST(SliceDataChecks, LongestPrefixesFailTheirChecks)
{
    // ExpGolomb cannot write a prefix this long, so the bins are listed by hand. The 40 zeros hold
    // the zero that ends the prefix and an all-zero suffix, with some to spare.
    std::string ones;
    for (int i = 0; i < 32; ++i)
        ones += "bypass 1\n";
    std::string zeros;
    for (int i = 0; i < 40; ++i)
        zeros += "bypass 0\n";
    {
        BinDecoder b("ctx 31 1\nctx 31 0\nctx 34 1\n" + ones + zeros + "term 1\n");
        HevcPuRecord pu{};
        // After 32 ones the first-order code is worth 2^33 - 2, and the added 2 makes it 2^33. Cut
        // to 32 bits that would be 0, a valid vector, so the check has to be made on the wide
        // value.
        EXPECT_EQ(HevcMvdCoding(b.dec, 0, &pu), kHevcSliceDataError);
    }
    {
        BinDecoder b("ctx 9 1\nctx 10 1\nctx 10 1\nctx 10 1\nctx 10 1\n" + ones + zeros + "term 1\n");
        // Here the suffix is worth 2^32 - 1, and with the prefix of 5 the sum is 2^32 + 4. Cut to
        // 32 bits it would be 4 and pass the range of 0~26.
        EXPECT_EQ(HevcCuQpDeltaAbs(b.dec), kHevcSyntaxFailed);
    }
    {
        BinDecoder b(ones + zeros + "term 1\n");
        // With a Rice parameter of 4, the 32 ones give ((1 << 29) + 2) << 4, that is 2^33 + 32.
        // The result must therefore be returned in more than 32 bits for the level check to see
        // it.
        EXPECT_GT(HevcCoeffAbsLevelRemaining(b.dec->pstCabac, 4), uint64_t(1) << 32);
    }
}

TEST(SliceDataChecks, CoefficientLevelOutsideSixteenBitsFails)
{
    // A 4x4 luma block whose only coefficient is at (0, 0): both last
    // prefixes 0, greater1 and greater2 set, the sign, the remaining level.
    for (int32_t level : {32767, -32768, 32768, -32769}) {
        // The greater1 and greater2 flags bring the level to 3 already, so only |level| - 3 is
        // left for the remaining part. No significance flag is written, because the last position
        // at (0, 0) implies it.
        std::ostringstream p;
        p << "ctx 48 0\nctx 66 0\nctx 131 1\nctx 154 1\nbypass " << (level < 0 ? 1 : 0) << "\n"
          << Remaining(uint32_t((level < 0 ? -level : level) - 3)) << "term 1\n";
        BinDecoder b(p.str());
        // With transform skip enabled a 4x4 block would start with one more flag, and the bins
        // above would be read one element off. Sign hiding is turned off so that the sign is
        // always coded.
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
        // The 96 bytes are 64 of luma and 16 each of Cb and Cr, so with 95 only the last Cr sample
        // is missing.
        std::ostringstream p;
        p << "term 1\nbytes ";
        // Writes the bytes 0, 1, 2 and so on as two hex digits each, so a sample's value is its
        // position in the data. The checks at the end rest on this.
        for (int i = 0; i < have; ++i)
            p << "0123456789abcdef"[(i >> 4) & 15] << "0123456789abcdef"[i & 15];
        p << "\n";
        BinDecoder b(p.str());
        b.dec->pCurSPS->pcm_sample_bit_depth_luma = 8;
        b.dec->pCurSPS->pcm_sample_bit_depth_chroma = 8;
        // Reads the terminate bin that stands for pcm_flag. This must come before HevcPcmSample,
        // as the raw bytes begin behind that bin.
        ASSERT_EQ(HevcDecodeTerminate(b.dec->pstCabac), 1);
        HevcCuRecord cu{};
        // The CU is 1 << 3 samples wide and its luma goes to offset 64 of the coefficient buffer.
        // Chroma has a quarter of the samples, so its offset is 64 / 4 = 16.
        const HEVCD_ERROR r = HevcPcmSample(b.dec, b.dec->pstCtu, &cu, 3, 64);
        EXPECT_EQ(r, have == 96 ? HEVCD_OK : kHevcSliceDataError);
        EXPECT_EQ(b.Logged("HEVCD_Decode : the pcm is enable but it is empty!\n"), have != 96);
        if (r == HEVCD_OK) {
            // The last luma byte is number 63, the first of Cb number 64 and the last of Cr number
            // 95, which ties down the order and the size of the three blocks.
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
        // Only the first slice is damaged; the others go through unchanged and show that the
        // decoder recovers.
        if (slices++ == 0) {
            // Zero data behind the header: no bin ever ends the segment.
            SeenNal probe = u;
            // A second decoder takes the parameter sets and the intact slice, just to learn where
            // the header ends. The decoder under test sees the slice only in its damaged form.
            Stepper header(HEVCD_MAX_REF_NUM, HEVCD_DECODE_ORDER, 64, 64);
            for (const SeenNal &v : units) {
                if (IsSlice(v))
                    break;
                header.Step(v);
            }
            header.Step(probe);
            // The header is followed by a one bit and zeros up to the byte boundary. A header of
            // 45 bits thus takes (45 + 8) / 8 = 6 bytes, and one of 48 bits takes 7, as the
            // alignment then fills a byte of its own.
            const size_t headerBytes = size_t(header.dec->stBitReader.iBitsRead + 8) / 8;
            std::fill(u.payload.begin() + ptrdiff_t(headerBytes), u.payload.end(), 0);
            // The payload keeps its length and ends with a stop bit, as a slice's trailing bits
            // do.
            u.payload.back() = 0x80;
            EXPECT_EQ(st.Step(u), kHevcSliceDataError);
            // The picture consists of a single CTU, so going on to address 1 is already past its
            // end.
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
            // Kept to show that the repeated segment is refused before the progress of the picture
            // changes.
            const int32_t last = st.dec->stMaps.iLastParsedTs;
            EXPECT_EQ(st.Step(u), kHevcSliceDataError);
            EXPECT_EQ(st.dec->stMaps.iLastParsedTs, last);
            // The message counts CTUs in tile scan while the header holds a raster address, so the
            // address is converted with the table of the current PPS.
            const int32_t start = st.dec->pCurPPS->pstTiles->piCtbAddrRsToTs[st.dec->stSliceHeader.slice_segment_address];
            char text[160];
            snprintf(text, sizeof(text), "HEVCD_Decode : the slice segment starts at CTU %d, which is already decoded!\n",
                     start);
            EXPECT_TRUE(LoggedError(st.h, text));
        }
        // The third segment still completes the picture, although a refused one came in between.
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
    // The seed is fixed, so each run damages the same bytes and a failure can be repeated.
    std::mt19937 rng(1140);
    int sliceDataErrors = 0;
    for (const char *row : {"a1_default_416", "b2_slices3", "c2_amp_rect", "d1_b3_100x60", "a4_lossless"}) {
        SCOPED_TRACE(row);
        std::vector<SeenNal> units = RowUnits(row);
        Stepper st(HEVCD_MAX_REF_NUM);
        st.dec->bCompleteWithoutData = 0;
        // Taken by copy, since the payload is changed below.
        for (SeenNal u : units) {
            // More than 16 bytes are needed, both to leave the first 16 alone and to keep the
            // modulus below from being zero. The value XORed in lies in 1 to 255, so each hit
            // changes its byte.
            if (IsSlice(u) && u.payload.size() > 16) {
                // Keep the header (roughly the first bytes), damage the rest.
                for (int k = 0; k < 4; ++k)
                    u.payload[16 + rng() % (u.payload.size() - 16)] ^= uint8_t(1 + rng() % 255);
                // About every third slice is also cut short, to a length from 16 bytes up to one
                // less than it had.
                if (rng() % 3 == 0)
                    u.payload.resize(16 + rng() % (u.payload.size() - 16));
            }
            // No single result is demanded, since damaged data may still parse. The count only
            // makes sure that the test as a whole got as far as slice data.
            sliceDataErrors += st.Step(u) == kHevcSliceDataError;
        }
    }
    EXPECT_GT(sliceDataErrors, 0) << "the damage never reached slice data";
}

namespace {

// The first P or I slice of a row with its slice data replaced by the bins
// program(decoder after its header) gives: the segment's result, and whether
// every later picture of the row is decoded.
struct ReplacedSlice {
    HEVCD_ERROR result = HEVCD_OK;
    // Stays true when no slice follows the replaced one, so it says something only together with
    // laterPictures above 0.
    bool laterPicturesDecoded = true;
    // Counted per slice unit, which equals the pictures as long as each has one slice.
    int laterPictures = 0;
    std::vector<LogLine> logs;
};

// Works in two passes. A probe decoder runs up to the first slice of the wanted type, and program
// is called while that slice's header and parameter sets are current, so it can write just the
// bins they call for. A fresh decoder then runs the whole changed row. The row must contain a
// slice of that type, because target is used without a further check.
template <typename ProgramFn>
ReplacedSlice ReplaceSliceData(const std::string &row, int sliceType, ProgramFn program,
                               HevcCuRecord *firstCu = nullptr)
{
    std::vector<SeenNal> units = RowUnits(row);
    size_t target = 0;
    std::string bins;
    {
        Stepper probe(HEVCD_MAX_REF_NUM, HEVCD_DECODE_ORDER, 64, 64);
        probe.dec->bCompleteWithoutData = 0;
        for (target = 0; target < units.size(); ++target) {
            probe.Step(units[target]);
            if (IsSlice(units[target]) && probe.dec->stSliceHeader.slice_type == sliceType)
                break;
        }
        const HevcDecoder *d = probe.dec;
        const HevcSliceHeader &sh = d->stSliceHeader;
        // The encoder must start from the same context states as the decoder. I, P and B slices
        // use tables 0, 1 and 2, and cabac_init_flag swaps the last two: 3 - 1 = 2 and 3 - 2 = 1.
        int initType = sliceType == kHevcSliceI ? 0 : sliceType == kHevcSliceP ? 1 : 2;
        if (sh.cabac_init_flag && initType)
            initType = 3 - initType;
        std::ostringstream p;
        p << "init " << initType << " " << sh.SliceQpY << "\n" << program(d);
        bins = p.str();
        // One bit for the alignment one and 7 to round up. The payload is cut there, so the new
        // data starts on the byte where slice data has to begin.
        const size_t headerBytes = size_t(d->stBitReader.iBitsRead + 1 + 7) / 8;
        units[target].payload.resize(headerBytes);
    }
    const Bytes data = EncodeBins(bins);
    units[target].payload.insert(units[target].payload.end(), data.begin(), data.end());
    ReplacedSlice out;
    Stepper st(HEVCD_MAX_REF_NUM, HEVCD_DECODE_ORDER, 64, 64);
    st.dec->bCompleteWithoutData = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const HEVCD_ERROR r = st.Step(units[i]);
        if (i == target) {
            out.result = r;
            // The log and the CU are copied at this point, before later units add to the log or
            // parse over the CTU.
            out.logs = st.h.logs;
            if (firstCu)
                *firstCu = st.dec->pstCtu->astCu[0];
        } else if (i > target && IsSlice(units[i])) {
            ++out.laterPictures;
            out.laterPicturesDecoded &= r == HEVCD_OK && st.dec->pCurPic && st.dec->pCurPic->bDecoded;
        }
    }
    return out;
}

bool Has(const std::vector<LogLine> &logs, const std::string &text)
{
    for (const LogLine &l : logs)
        if (l.level == 0 && l.text == text)
            return true;
    return false;
}

// The bins of a 64x64 CTU up to its first luma TU: no SAO, one intra CU of
// 64x64 in MPM mode 0 with DM chroma, no chroma cbfs, and cbf_luma 1 in the
// first 32x32 TU.
std::string IntraCtuToFirstTu(const HevcDecoder *d)
{
    std::string p;
    // The first CTU has no neighbour to merge SAO from, so its SAO syntax starts with the type,
    // and 0 means that nothing more follows. It is coded separately for luma and for chroma, each
    // only if the slice has it on.
    if (d->stSliceHeader.slice_sao_luma_flag)
        p += "ctx 1 0\n";
    if (d->stSliceHeader.slice_sao_chroma_flag)
        p += "ctx 1 0\n";
    // In order: no CU split, the MPM flag with index 0, the chroma mode, and the cbf of Cb and of
    // Cr. As both are 0 at the root, the levels below code no chroma cbf.
    p += "ctx 2 0\nctx 17 1\nbypass 0\nctx 18 0\nctx 42 0\nctx 42 0\n";
    const HevcSps *sps = d->pCurSPS;
    // The 64x64 CU is larger than the largest transform and is split to 32x32 without a flag. At
    // that depth, 1, a split flag is coded only if the SPS allows a greater depth; an extra or
    // missing bin here would shift all that follow.
    if (sps->iLog2MaxTrafoSize == 5 && 1 < int(sps->max_transform_hierarchy_depth_intra))
        p += "ctx 37 0\n"; // no further split of the first 32x32 TU
    return p + "ctx 40 1\n";
}

} // namespace

TEST(SliceDataChecks, MvdOf32768EndsTheSegmentAndTheNextPictureParses)
{
    StreamTableRows();
    ReplacedSlice r = ReplaceSliceData("c2_ref4", kHevcSliceP, [](const HevcDecoder *d) {
        std::string p;
        if (d->stSliceHeader.slice_sao_luma_flag)
            p += "ctx 1 0\n";
        if (d->stSliceHeader.slice_sao_chroma_flag)
            p += "ctx 1 0\n";
        // A 64x64 inter CU, 2Nx2N, not merged, reference 0, mvd (32768, 0).
        p += "ctx 2 0\nctx 6 0\nctx 12 0\nctx 13 1\nctx 20 0\n";
        // The reference index is in the stream only when there is more than one to choose from.
        if (d->stSliceHeader.num_ref_idx_l0_active > 1)
            p += "ctx 27 0\n";
        // Parsing ends at the vector, so nothing of the CU that would come behind it is needed.
        return p + Mvd(32768);
    });
    EXPECT_EQ(r.result, kHevcSliceDataError);
    char text[160];
    snprintf(text, sizeof(text), kMvdMessage, 32768);
    EXPECT_TRUE(Has(r.logs, text));
    EXPECT_GT(r.laterPictures, 0);
    EXPECT_TRUE(r.laterPicturesDecoded);
}

TEST(SliceDataChecks, CuQpDeltaAbs27EndsTheSegmentAndTheNextPictureParses)
{
    StreamTableRows();
    ReplacedSlice r = ReplaceSliceData("a3_aq2_qg8", kHevcSliceI, [](const HevcDecoder *d) {
        // Without this flag in the PPS no cu_qp_delta_abs is read, and the bins below would be
        // taken for coefficients. The value 27 is made of five ones and the Exp-Golomb code of 22.
        EXPECT_TRUE(d->pCurPPS->cu_qp_delta_enabled_flag);
        return IntraCtuToFirstTu(d) + "ctx 9 1\nctx 10 1\nctx 10 1\nctx 10 1\nctx 10 1\n" + ExpGolomb(22, 0) +
               "term 1\n";
    });
    EXPECT_EQ(r.result, kHevcSliceDataError);
    EXPECT_TRUE(Has(r.logs, "HEVCD_Decode : the value of cu_qp_delta is 27, it should be in the range of 0~26!\n"));
    EXPECT_GT(r.laterPictures, 0);
    EXPECT_TRUE(r.laterPicturesDecoded);
}

TEST(SliceDataChecks, LevelOf32768EndsTheSegmentAndTheNextPictureParses)
{
    StreamTableRows();
    // The last-position prefixes of a 32x32 block use contexts 58 and 76, where the 4x4 block of
    // the test above uses 48 and 66. The sign bin 0 makes the level +32768, one past the upper
    // limit.
    ReplacedSlice r = ReplaceSliceData("a3_aq2_qg8", kHevcSliceI, [](const HevcDecoder *d) {
        // cu_qp_delta_abs 0, then a 32x32 luma block with 32768 at (0, 0).
        return IntraCtuToFirstTu(d) + "ctx 9 0\nctx 58 0\nctx 76 0\nctx 131 1\nctx 154 1\nbypass 0\n" +
               Remaining(32768 - 3) + "term 1\n";
    });
    EXPECT_EQ(r.result, kHevcSliceDataError);
    EXPECT_TRUE(Has(r.logs, "HEVCD_Decode : the value of trans_coeff_level is 32768, it should be in the range of "
                            "-32768~32767!\n"));
    EXPECT_GT(r.laterPictures, 0);
    EXPECT_TRUE(r.laterPicturesDecoded);
}

TEST(SliceDataChecks, PartModesGiveTheirPredictionBlocks)
{
    StreamTableRows();
    struct Case {
        const char *bins; // part_mode
        int mode;
        int boxes[2][4]; // x, y, w, h of both PUs
    };
    // The bin in context 13 rules out 2Nx2N, the one in 14 picks a horizontal (1) or vertical (0)
    // cut, and the one in 16 a cut in the middle (1) or at a quarter (0). For a quarter cut the
    // bypass bin tells whether the small part comes first: with 0 a 64x64 CU is cut at 16, with 1
    // at 48.
    const Case cases[] = {
        {"ctx 13 0\nctx 14 1\nctx 16 1\n", kHevcPart2NxN, {{0, 0, 64, 32}, {0, 32, 64, 32}}},
        {"ctx 13 0\nctx 14 0\nctx 16 1\n", kHevcPartNx2N, {{0, 0, 32, 64}, {32, 0, 32, 64}}},
        {"ctx 13 0\nctx 14 1\nctx 16 0\nbypass 0\n", kHevcPart2NxnU, {{0, 0, 64, 16}, {0, 16, 64, 48}}},
        {"ctx 13 0\nctx 14 1\nctx 16 0\nbypass 1\n", kHevcPart2NxnD, {{0, 0, 64, 48}, {0, 48, 64, 16}}},
        {"ctx 13 0\nctx 14 0\nctx 16 0\nbypass 0\n", kHevcPartnLx2N, {{0, 0, 16, 64}, {16, 0, 48, 64}}},
        {"ctx 13 0\nctx 14 0\nctx 16 0\nbypass 1\n", kHevcPartnRx2N, {{0, 0, 48, 64}, {48, 0, 16, 64}}},
    };
    for (const Case &c : cases) {
        HevcCuRecord cu{};
        // One merged 64x64 inter CU without residual, then the segment's end.
        ReplacedSlice r = ReplaceSliceData("c2_amp_rect", kHevcSliceP, [&](const HevcDecoder *d) {
            // Without asymmetric partitions the bin in context 16 would not be coded, and the bins
            // of the table would not fit.
            EXPECT_TRUE(d->pCurSPS->amp_enabled_flag);
            std::string p;
            if (d->stSliceHeader.slice_sao_luma_flag)
                p += "ctx 1 0\n";
            if (d->stSliceHeader.slice_sao_chroma_flag)
                p += "ctx 1 0\n";
            p += std::string("ctx 2 0\nctx 6 0\nctx 12 0\n") + c.bins;
            // Each PU has a merge flag of its own; the index follows only if there is more than
            // one candidate.
            for (int pu = 0; pu < 2; ++pu)
                p += d->stSliceHeader.MaxNumMergeCand > 1 ? "ctx 20 1\nctx 21 0\n" : "ctx 20 1\n";
            return p + "ctx 36 0\nterm 1\n";
        }, &cu);
        EXPECT_EQ(r.result, HEVCD_OK) << c.mode;
        EXPECT_EQ(cu.PartMode, c.mode);
        // Fatal, because the loop below goes through both PUs.
        ASSERT_EQ(cu.iPuCount, 2);
        for (int pu = 0; pu < 2; ++pu) {
            const HevcPuRecord &p = cu.astPu[pu];
            EXPECT_EQ((std::vector<int>{p.xOff, p.yOff, p.nPbW, p.nPbH}),
                      std::vector<int>(c.boxes[pu], c.boxes[pu] + 4))
                << "mode " << c.mode << " PU " << pu;
            EXPECT_EQ(p.merge_flag, 1);
        }
        EXPECT_EQ(cu.rqt_root_cbf, 0);
        EXPECT_EQ(cu.iTuCount, 0);
    }
}

TEST(SliceDataChecks, IntraLinesHoldTheUnfilteredBottomRowOfEachCtbRow)
{
    StreamTableRows();
    Stepper st(HEVCD_MAX_REF_NUM);
    st.dec->bCompleteWithoutData = 0;
    // An intra row without loop filters: the saved lines equal the picture.
    for (const SeenNal &u : RowUnits("a1_default_416")) {
        ASSERT_EQ(st.Step(u), HEVCD_OK);
        if (IsSlice(u))
            break;
    }
    const HevcPicture *pic = st.dec->pCurPic;
    ASSERT_TRUE(pic->bDecoded);
    const HevcPicMaps &m = st.dec->stMaps;
    // Each saved line has one slot more than the picture's line, for the corner sample at its
    // front. The samples of column 0 therefore start at line + 1.
    ASSERT_EQ(m.aiIntraLineStride[0], pic->iYStride + 1);
    ASSERT_EQ(m.aiIntraLineStride[1], pic->iUVStride + 1);
    // Covers the CTB rows 0 to 2. The bottom luma line of row r is 64 * r + 63, and that of chroma
    // 32 * r + 31 at half the width.
    for (int r = 0; r < 3; ++r) {
        const uint8_t *line = m.apucIntraLine[0] + r * m.aiIntraLineStride[0];
        EXPECT_EQ(0, memcmp(line + 1, pic->pY + (64 * r + 63) * pic->iYStride, 416)) << "row " << r;
        const uint8_t *cb = m.apucIntraLine[1] + r * m.aiIntraLineStride[1];
        EXPECT_EQ(0, memcmp(cb + 1, pic->pU + (32 * r + 31) * pic->iUVStride, 208)) << "row " << r;
        if (r > 0) { // the corner slot: the row above's sample left of the next CTU
            // The width of 416 takes seven CTUs of 64. Slot 1 + 6 * 64 + 63 = 448 of the line
            // above is thus the last column of the seventh, beyond the 416 samples compared
            // before.
            EXPECT_EQ(line[0], (line - m.aiIntraLineStride[0])[1 + 6 * 64 + 63]);
        }
    }
}

} // namespace slice_data_checks_test
