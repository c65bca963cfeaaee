// Parameter sets written here with what the stream table's encoder never
// codes (sub-layers, HRD lists, short-term sets in the SPS, long-term
// pictures, PCM, every VUI part, explicit tiles, PPS scaling lists): the
// stored records against ffmpeg's reading of the same bytes; and those sets
// and some of the table's, damaged, failing cleanly.
#include "annexb.h"
#include "bit_writer.h"
#include "param_set_decoder.h"
#include "stream_table.h"
#include "traced_sets.h"

#include <gtest/gtest.h>

namespace written_sets_test {

using namespace hevctest;

namespace {

constexpr int kSubLayersMinus1 = 2;

// Profile, tier and level with a profile and a level for sub-layer 0 and a
// level for sub-layer 1.
void WritePtl(BitWriter &w)
{
    WriteMainPtl(w);
    w.U(2, 3); // sub-layer 0: profile and level
    w.U(2, 1); // sub-layer 1: level
    w.U(2 * (8 - kSubLayersMinus1), 0);
    w.U(2, 0);
    w.U(1, 0);
    w.U(5, 1);
    w.U(32, 0x60000000);
    w.U(4, 0x9);
    w.U(44, 0);
    w.U(8, 90);
    w.U(8, 63);
}

// NAL and VCL lists with sub-picture parameters; sub-layer 0 with a fixed
// rate, 1 fixed within the sequence, 2 low-delay with one CPB.
void WriteHrd(BitWriter &w, bool commonInf)
{
    if (commonInf) {
        w.U(1, 1);
        w.U(1, 1);
        w.U(1, 1); // sub-picture parameters
        w.U(8, 23);
        w.U(5, 7);
        w.U(1, 1);
        w.U(5, 9);
        w.U(4, 2);
        w.U(4, 3);
        w.U(4, 5);
        w.U(5, 17);
        w.U(5, 13);
        w.U(5, 11);
    }
    for (int i = 0; i <= kSubLayersMinus1; ++i) {
        w.U(1, i == 0); // fixed_pic_rate_general_flag
        if (i != 0)
            w.U(1, i == 1); // fixed_pic_rate_within_cvs_flag
        if (i < 2)
            w.Ue(uint64_t(40 + i)); // elemental_duration_in_tc_minus1
        else
            w.U(1, 1); // low_delay_hrd_flag: no cpb_cnt_minus1
        const uint64_t cpbs = i < 2 ? uint64_t(2 + i) : 1;
        if (i < 2)
            w.Ue(cpbs - 1);
        for (int list = 0; list < 2; ++list)
            for (uint64_t k = 0; k < cpbs; ++k) {
                w.Ue(1000 + 100 * k + uint64_t(list)); // bit rates rise
                w.Ue(9000 - 100 * k); // sizes fall
                w.Ue(800 - 10 * k);
                w.Ue(500 + 10 * k);
                w.U(1, k & 1);
            }
    }
}

Bytes RichVps()
{
    BitWriter w;
    w.U(4, 2);
    w.U(2, 3);
    w.U(6, 0);
    w.U(3, kSubLayersMinus1);
    w.U(1, 0);
    w.U(16, 0xFFFF);
    WritePtl(w);
    w.U(1, 1); // ordering info per sub-layer
    for (int i = 0; i <= kSubLayersMinus1; ++i) {
        w.Ue(uint64_t(4 + i));
        w.Ue(uint64_t(2 + i));
        w.Ue(0);
    }
    w.U(6, 0);
    w.Ue(0);
    w.U(1, 1); // timing
    w.U(32, 1001);
    w.U(32, 30000);
    w.U(1, 1);
    w.Ue(3); // vps_num_ticks_poc_diff_one_minus1
    w.Ue(1);
    w.Ue(0);
    WriteHrd(w, true);
    w.U(1, 0);
    w.Trailing();
    return w.Bytes();
}

// Scaling lists: defaults, copies and coded lists with their DC values.
void WriteScalingLists(BitWriter &w, int seed)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            int kind = (sizeId + m + seed) % 3;
            w.U(1, kind == 2); // scaling_list_pred_mode_flag
            if (kind < 2) {
                w.Ue(kind == 1 && m > 0 ? 1 : 0); // a copy of the one before, or the default
                continue;
            }
            if (sizeId > 1)
                w.Se(-3 + m + seed); // scaling_list_dc_coef_minus8
            for (int i = 0; i < (sizeId == 0 ? 16 : 64); ++i)
                w.Se(i % 5 == 0 ? 7 - (i + seed) % 11 : 1 - (i + m) % 3);
        }
}

// Short-term sets: explicit with both directions, predicted with dropped
// pictures, explicit forwards only, two predicted ones where a moved picture
// lands on 0 (never kept), and two where every picture changes direction.
void WriteShortTermSets(BitWriter &w)
{
    w.Ue(7);
    w.Ue(2); // set 0: -1 (used), -3 (not used); +2 (used)
    w.Ue(1);
    w.Ue(0);
    w.U(1, 1);
    w.Ue(1);
    w.U(1, 0);
    w.Ue(1);
    w.U(1, 1);
    w.U(1, 1); // set 1 predicted from set 0, deltaRps -1
    w.U(1, 1);
    w.Ue(0);
    w.U(1, 1); // -1 -> -2 used
    w.U(1, 0);
    w.U(1, 1); // -3 -> -4 kept, not used
    w.U(1, 0);
    w.U(1, 0); // +2 -> +1 dropped
    w.U(1, 1); // the set's own picture -> -1 used
    w.U(1, 0); // set 2: +1 (not used), +4 (used)
    w.Ue(0);
    w.Ue(2);
    w.Ue(0);
    w.U(1, 0);
    w.Ue(2);
    w.U(1, 1);
    w.U(1, 1); // set 3 predicted from set 2, deltaRps -1: 0, +3, -1
    w.U(1, 1);
    w.Ue(0);
    for (int j = 0; j < 3; ++j)
        w.U(1, 1);
    w.U(1, 1); // set 4 predicted from set 3, deltaRps +1: 0, +4, +1
    w.U(1, 0);
    w.Ue(0);
    for (int j = 0; j < 3; ++j)
        w.U(1, 1);
    w.U(1, 1); // set 5 predicted from set 4 (+1, +4), deltaRps -5: -4, -1, -5
    w.U(1, 1);
    w.Ue(4);
    for (int j = 0; j < 3; ++j)
        w.U(1, 1);
    w.U(1, 1); // set 6 predicted from set 5 (-1, -4, -5), deltaRps +6: +5, +2, +1, +6
    w.U(1, 0);
    w.Ue(5);
    for (int j = 0; j < 4; ++j)
        w.U(1, 1);
}

void WriteVui(BitWriter &w)
{
    w.U(1, 1);
    w.U(8, 255);
    w.U(16, 4);
    w.U(16, 3);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1); // video signal type, with values the decoder replaces
    w.U(3, 6);
    w.U(1, 1);
    w.U(1, 1);
    w.U(8, 0);
    w.U(8, 16);
    w.U(8, 10);
    w.U(1, 1);
    w.Ue(3);
    w.Ue(5);
    w.U(1, 1); // neutral chroma
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 1); // default display window
    w.Ue(1);
    w.Ue(2);
    w.Ue(3);
    w.Ue(4);
    w.U(1, 1); // timing, as in the VPS
    w.U(32, 1001);
    w.U(32, 30000);
    w.U(1, 1);
    w.Ue(3);
    w.U(1, 1);
    WriteHrd(w, true);
    w.U(1, 1); // bitstream restrictions
    w.U(1, 1);
    w.U(1, 0);
    w.U(1, 1);
    w.Ue(100);
    w.Ue(3);
    w.Ue(4);
    w.Ue(12);
    w.Ue(11);
}

Bytes RichSps()
{
    BitWriter w;
    w.U(4, 2);
    w.U(3, kSubLayersMinus1);
    w.U(1, 0);
    WritePtl(w);
    w.Ue(5);
    w.Ue(1);
    w.Ue(224); // 7 x 4 CTBs of 32
    w.Ue(120);
    w.U(1, 1);
    w.Ue(1);
    w.Ue(2);
    w.Ue(3);
    w.Ue(4);
    w.Ue(0);
    w.Ue(0);
    w.Ue(4); // POC LSB of 8 bits
    w.U(1, 1);
    for (int i = 0; i <= kSubLayersMinus1; ++i) {
        w.Ue(uint64_t(3 + i));
        w.Ue(uint64_t(1 + i));
        w.Ue(0);
    }
    w.Ue(0); // CTBs of 32 over blocks of 8
    w.Ue(2);
    w.Ue(0);
    w.Ue(3);
    w.Ue(2);
    w.Ue(3);
    w.U(1, 1);
    w.U(1, 1);
    WriteScalingLists(w, 0);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1); // PCM: 8 and 7 bits, blocks of 8 to 32
    w.U(4, 7);
    w.U(4, 6);
    w.Ue(0);
    w.Ue(2);
    w.U(1, 1);
    WriteShortTermSets(w);
    w.U(1, 1); // long-term pictures
    w.Ue(2);
    w.U(8, 5);
    w.U(1, 1);
    w.U(8, 200);
    w.U(1, 0);
    w.U(1, 1);
    w.U(1, 0);
    w.U(1, 1);
    WriteVui(w);
    w.U(1, 0);
    w.Trailing();
    return w.Bytes();
}

// With a bad list, the first 4x4 list has a coefficient of 0.
Bytes RichPps(bool badList = false)
{
    BitWriter w;
    w.Ue(9);
    w.Ue(5);
    w.U(1, 1);
    w.U(1, 1);
    w.U(3, 2);
    w.U(1, 1);
    w.U(1, 1);
    w.Ue(2);
    w.Ue(1);
    w.Se(-3);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1);
    w.Ue(1);
    w.Se(-4);
    w.Se(5);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1); // tiles: 3 x 2, explicit
    w.U(1, 0);
    w.Ue(2);
    w.Ue(1);
    w.U(1, 0);
    w.Ue(0);
    w.Ue(2);
    w.Ue(1);
    w.U(1, 0);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 1);
    w.U(1, 0);
    w.Se(-2);
    w.Se(3);
    w.U(1, 1);
    if (badList) {
        w.U(1, 1);
        w.Se(-8);
        w.Trailing();
        return w.Bytes();
    }
    WriteScalingLists(w, 1);
    w.U(1, 1);
    w.Ue(2);
    w.U(1, 0);
    w.U(1, 0);
    w.Trailing();
    return w.Bytes();
}

TEST(WrittenSets, StoreWhatFfmpegReads)
{
    const Bytes vps = RichVps(), sps = RichSps(), pps = RichPps();
    Bytes stream;
    AppendNal(stream, SeenNal{32, 0, 0, vps}, true);
    AppendNal(stream, SeenNal{33, 0, 0, sps}, true);
    AppendNal(stream, SeenNal{34, 0, 0, pps}, true);
    std::vector<TracedSet> vpss = TraceSets(stream, "VPS"), spss = TraceSets(stream, "SPS"),
                           ppss = TraceSets(stream, "PPS");
    ASSERT_EQ(vpss.size(), 1u);
    ASSERT_EQ(spss.size(), 1u);
    ASSERT_EQ(ppss.size(), 1u);
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(vps), HEVCD_OK) << d.h.logs.back().text;
    ASSERT_EQ(d.Sps(sps), HEVCD_OK) << d.h.logs.back().text;
    ASSERT_EQ(d.Pps(pps), HEVCD_OK) << d.h.logs.back().text;
    {
        SCOPED_TRACE("VPS");
        ExpectVpsAsTraced(*d.dec->apVps[2], vpss[0]);
    }
    {
        SCOPED_TRACE("SPS");
        ExpectSpsAsTraced(*d.dec->apSps[5], spss[0]);
    }
    {
        SCOPED_TRACE("PPS");
        ExpectPpsAsTraced(*d.dec->apPps[9], ppss[0]);
    }
}

// A PPS with lists of its own over an SPS replaced by one without lists
// does not fit it any more.
TEST(WrittenSets, PpsListsNeedListsInTheReplacedSps)
{
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(RichVps()), HEVCD_OK);
    ASSERT_EQ(d.Sps(RichSps()), HEVCD_OK);
    ASSERT_EQ(d.Pps(RichPps()), HEVCD_OK);
    HevcPps *p = d.dec->apPps[9];
    ASSERT_EQ(d.Vps(PlainVps()), HEVCD_OK);
    ASSERT_EQ(d.Sps(PlainSps(224, 120, 5, 5)), HEVCD_OK);
    d.h.logs.clear();
    EXPECT_EQ(HevcActivatePps(d.dec, p), -1);
    ASSERT_EQ(d.h.logs.size(), 1u);
    EXPECT_EQ(d.h.logs[0].text, "HEVCD_Decode : the value of pps_scaling_list_data_present_flag is 1,it should be equal "
                                "to 0 when scaling_list_enabled_flag is equal to 0!\n");
}

TEST(WrittenSets, PpsWithABadListFails)
{
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(RichVps()), HEVCD_OK);
    ASSERT_EQ(d.Sps(RichSps()), HEVCD_OK);
    ASSERT_EQ(d.Pps(RichPps()), HEVCD_OK);
    d.h.logs.clear();
    EXPECT_EQ(d.Pps(RichPps(true)), HEVCD_ERR_PPS);
    EXPECT_EQ(HevcSetValid(d.dec->apPps[9]), 0);
    ASSERT_FALSE(d.h.logs.empty());
    EXPECT_EQ(d.h.logs.back().text, "HEVCD_Decode : the value of ScalingList should be bigger than 0 !\n");
}

// Every set with each single bit flipped and cut at every byte: the result
// is success or the set's own code, a failed set leaves no slot usable that
// was not, the PPSs of a damaged SPS are activated, and the good sets parse
// again afterwards.
struct Triple {
    const char *name;
    Bytes vps, sps, pps;
};

template <typename Slots>
std::vector<int> Valid(const Slots &slots)
{
    std::vector<int> valid;
    for (const auto *slot : slots)
        valid.push_back(HevcSetValid(slot));
    return valid;
}

void TryDamaged(ParamSetDecoder &d, const Triple &t, int kind, const Bytes &bad)
{
    ASSERT_EQ(d.Vps(t.vps), HEVCD_OK);
    ASSERT_EQ(d.Sps(t.sps), HEVCD_OK);
    ASSERT_EQ(d.Pps(t.pps), HEVCD_OK);
    const HEVCD_ERROR codes[] = {HEVCD_ERR_VPS, HEVCD_ERR_SPS, HEVCD_ERR_PPS};
    HevcDecoder *dec = d.dec;
    std::vector<int> before[] = {Valid(dec->apVps), Valid(dec->apSps), Valid(dec->apPps)};
    HEVCD_ERROR rc = kind == 0 ? d.Vps(bad) : kind == 1 ? d.Sps(bad) : d.Pps(bad);
    ASSERT_TRUE(rc == HEVCD_OK || rc == codes[kind]) << std::hex << rc;
    std::vector<int> after[] = {Valid(dec->apVps), Valid(dec->apSps), Valid(dec->apPps)};
    for (size_t i = 0; rc != HEVCD_OK && i < after[kind].size(); ++i)
        ASSERT_LE(after[kind][i], before[kind][i]) << "slot " << i << " became usable";
    for (HevcPps *pps : dec->apPps)
        if (HevcSetValid(pps) && HevcSetValid(dec->apSps[pps->pps_seq_parameter_set_id]))
            HevcActivatePps(dec, pps);
}

TEST(WrittenSets, DamagedSetsFailCleanly)
{
    auto first = [](const char *row, int type) {
        for (SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
            if (u.type == type)
                return u.payload;
        return Bytes{};
    };
    const Triple triples[] = {
        {"written", RichVps(), RichSps(), RichPps()},
        {"a3_scaling_file", first("a3_scaling_file", 32), first("a3_scaling_file", 33), first("a3_scaling_file", 34)},
        {"d2_hrd_vbv", first("d2_hrd_vbv", 32), first("d2_hrd_vbv", 33), first("d2_hrd_vbv", 34)},
    };
    for (const Triple &t : triples) {
        SCOPED_TRACE(t.name);
        ParamSetDecoder d;
        const Bytes *sets[] = {&t.vps, &t.sps, &t.pps};
        for (int kind = 0; kind < 3; ++kind) {
            const Bytes &good = *sets[kind];
            for (size_t bit = 0; bit < good.size() * 8; ++bit) {
                Bytes bad = good;
                bad[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
                ASSERT_NO_FATAL_FAILURE(TryDamaged(d, t, kind, bad)) << "set " << kind << " bit " << bit;
            }
            for (size_t len = 0; len < good.size(); ++len)
                ASSERT_NO_FATAL_FAILURE(TryDamaged(d, t, kind, Bytes(good.begin(), good.begin() + ptrdiff_t(len))))
                    << "set " << kind << " cut at " << len;
        }
    }
}

} // namespace

} // namespace written_sets_test
