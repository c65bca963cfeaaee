// The picture parameter set: every row's sets as ffmpeg reads them, and the
// checks on sets written field by field, tiles above all.
#include "annexb.h"
#include "bit_writer.h"
#include "param_set_decoder.h"
#include "stream_table.h"
#include "traced_sets.h"

#include <gtest/gtest.h>

namespace pps_test {

using namespace hevctest;

namespace {

// One fresh decoder per row is fed the row's parameter sets, and n pairs each PPS unit with the
// next set of the trace. The bound check before each pairing catches a PPS the trace lacks, and
// the count check at the end catches a traced set the stream never delivered.
TEST(Pps, EveryRowStoresWhatFfmpegReads)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_FALSE(rows.empty());
    for (const std::string &row : rows) {
        if (row.rfind("r_", 0) == 0)
            continue;
        SCOPED_TRACE(row);
        std::vector<TracedSet> traced = ReadTracedSets(row, "PPS");
        ParamSetDecoder d;
        HevcDecoder *dec = d.dec;
        size_t n = 0;
        // Sets in stream order, so that each PPS sees the SPS before it.
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
            // Unit types 32, 33 and 34 are the VPS, SPS and PPS. A PPS is checked against the SPS
            // it names, so the first two must go in and succeed before it.
            if (u.type == 32) {
                ASSERT_EQ(d.Vps(u.payload), HEVCD_OK);
            }
            if (u.type == 33) {
                ASSERT_EQ(d.Sps(u.payload), HEVCD_OK);
            }
            if (u.type != 34)
                continue;
            ASSERT_LT(n, traced.size());
            const TracedSet &t = traced[n++];
            // The last log line goes into the failure text; the empty check is needed because
            // back() on an empty vector is undefined.
            ASSERT_EQ(d.Pps(u.payload), HEVCD_OK) << (d.h.logs.empty() ? "" : d.h.logs.back().text);
            // The slot is compared right after its PPS is decoded, because a later PPS with the
            // same id in the row stores over it.
            ExpectPpsAsTraced(*dec->apPps[t["pps_pic_parameter_set_id"]], t);
        }
        EXPECT_EQ(n, traced.size());
    }
}

// A PPS written field by field; every knob is one field of the syntax.
// INT64_MAX in initQp, 0 columns and UINT64_MAX widths: a code that runs out there.
struct PpsSpec {
    // The defaults together make a PPS that decodes without a message, which the "plain" case
    // confirms, so a case needs to change only the field it is about.
    uint64_t id = 0;
    uint64_t spsId = 0;
    // Held as coded, one less than the count: 14 stands for 15 reference pictures, the most the
    // table accepts.
    uint64_t refL0Minus1 = 0, refL1Minus1 = 0;
    int64_t initQp = 0;
    // A value of 0 or more writes the flag as 1 and then the depth; at -1 the flag is 0 and no
    // depth follows.
    int64_t qpDeltaDepth = -1; // cu_qp_delta_enabled_flag when not -1
    int64_t cbOffset = 0, crOffset = 0;
    bool wpp = false;
    bool tiles = false;
    // Real counts, which WritePps lowers by one when coding them. They are written only when tiles
    // is set.
    uint64_t columns = 2, rows = 1;
    bool uniform = true;
    // Used only when uniform is false. The last column and row are never coded, so three columns
    // need two widths and two rows need one height.
    std::vector<uint64_t> widthsMinus1, heightsMinus1;
    // Coded at half the offset the decoder names in its messages: 7 here is reported as 14.
    int64_t betaDiv2 = 0, tcDiv2 = 0;
    bool scalingLists = false; // all default
    // The merge level less 2: 4 gives level 6, equal to the log2 size of a CTB of 64.
    uint64_t mergeMinus2 = 0;
    bool extension = false;
};

// Writes the fields in the order the syntax demands, with no check on their values, so that a case
// can code one that is out of range. Adding or moving a field shifts every bit behind it. The
// early returns leave out the trailing bits on purpose, since the payload has to end inside a
// code.
Bytes WritePps(const PpsSpec &s)
{
    BitWriter w;
    w.Ue(s.id);
    w.Ue(s.spsId);
    w.U(1, 0);
    w.U(1, 0);
    w.U(3, 0);
    // Sign data hiding is the one flag switched on in this run; the other fixed flags up to the
    // reference counts are 0.
    w.U(1, 1);
    w.U(1, 0);
    w.Ue(s.refL0Minus1);
    w.Ue(s.refL1Minus1);
    if (s.initQp == INT64_MAX) {
        // Eight zero bits are an Exp-Golomb prefix whose closing one bit never comes, so the
        // reader meets the end of the data inside the code. The table expects init_qp_minus26 to
        // be reported as 2147483647 then.
        w.U(8, 0);
        return w.Bytes();
    }
    w.Se(s.initQp);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, s.qpDeltaDepth >= 0);
    if (s.qpDeltaDepth >= 0)
        w.Ue(uint64_t(s.qpDeltaDepth));
    w.Se(s.cbOffset);
    w.Se(s.crOffset);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, 0);
    w.U(1, s.tiles);
    w.U(1, s.wpp);
    if (s.tiles) {
        if (s.columns == 0) {
            // The same unfinished code in place of the column count, which the "columnsRunOut"
            // case expects to be reported as 0 columns.
            w.U(8, 0);
            return w.Bytes();
        }
        w.Ue(s.columns - 1);
        w.Ue(s.rows - 1);
        w.U(1, s.uniform);
        if (!s.uniform) {
            // The list is written as long as it is, without a look at columns. A list that does
            // not hold columns - 1 entries would make the reader take later fields for widths.
            for (uint64_t v : s.widthsMinus1) {
                if (v == UINT64_MAX) { // a code that runs out
                    w.U(8, 0);
                    return w.Bytes();
                }
                w.Ue(v);
            }
            for (uint64_t v : s.heightsMinus1)
                w.Ue(v);
        }
        // The loop filter flag across tiles, which is in the syntax only when tiles are on and
        // spacing is settled.
        w.U(1, 1);
    }
    w.U(1, 1);
    // The control flag has to be 1 and the disable flag two lines on 0, or the syntax would carry
    // no beta and tc offsets and the two codes after them would be read as something else.
    w.U(1, 1); // deblocking control
    w.U(1, 0);
    w.U(1, 0);
    w.Se(s.betaDiv2);
    w.Se(s.tcDiv2);
    w.U(1, s.scalingLists);
    // Three sizes of six matrices and the largest with two make 20 pairs. A prediction flag of 0
    // with a delta of 0 picks the default list, so no coefficients follow.
    for (int id = 0; id < 4 && s.scalingLists; ++id)
        for (int m = 0; m < (id == 3 ? 2 : 6); ++m) {
            w.U(1, 0);
            w.Ue(0);
        }
    w.U(1, 0);
    w.Ue(s.mergeMinus2);
    w.U(1, 0);
    w.U(1, s.extension);
    // Seven bits behind the extension flag. The "extension" case expects the decoder to accept
    // them without a message.
    if (s.extension)
        w.U(7, 0x55);
    w.Trailing();
    return w.Bytes();
}

// One row of the table: the SPS is made from width, height and ctbLog2, and the PPS from a default
// PpsSpec that change has edited.
struct PpsCase {
    // Becomes part of the gtest name, so it has to be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    uint64_t width, height;
    int ctbLog2;
    std::function<void(PpsSpec &)> change;
    HEVCD_ERROR code;
    std::vector<std::string> messages; // behind "HEVCD_Decode : ", in order
};

// Most limits are tried at the last good value and the first bad one. A picture of 416 x 240 with
// CTBs of 64 is 7 x 4 CTBs, counting the cut ones, so 8 columns or 5 rows are one too many. In
// "explicitWraps" the coded 4000000000 plus 1 exceeds 32 bits, and 4000000001 - 4294967296 gives
// the -294967295 of the message.
const PpsCase kPpsCases[] = {
    {"plain", 416, 240, 6, [](PpsSpec &) {}, HEVCD_OK, {}},
    {"extension", 416, 240, 6, [](PpsSpec &s) { s.extension = true; }, HEVCD_OK, {}},
    {"id64", 416, 240, 6, [](PpsSpec &s) { s.id = 64; }, HEVCD_ERR_PPS,
     {"the value of pps_pic_parameter_set_id is 64, it should be less than 64 !\n"}},
    {"id63", 416, 240, 6, [](PpsSpec &s) { s.id = 63; }, HEVCD_OK, {}},
    {"spsId16", 416, 240, 6, [](PpsSpec &s) { s.spsId = 16; }, HEVCD_ERR_PPS,
     {"the value of pps_seq_parameter_set_id is 16, it should be less than 16!\n"}},
    {"missingSps", 416, 240, 6, [](PpsSpec &s) { s.spsId = 4; }, HEVCD_ERR_PPS,
     {"The ID of SPS that current PPS refered is 4, which is not exist!\n"}},
    {"refsL0At15", 416, 240, 6, [](PpsSpec &s) { s.refL0Minus1 = 14; }, HEVCD_OK, {}},
    {"refsL0Above", 416, 240, 6, [](PpsSpec &s) { s.refL0Minus1 = 15; }, HEVCD_ERR_PPS,
     {"the value of num_ref_idx_l0_default_active_minus1 is 15, it should be less than 15!\n"}},
    {"initQpMinus26", 416, 240, 6, [](PpsSpec &s) { s.initQp = -26; }, HEVCD_OK, {}},
    {"initQpMinus27", 416, 240, 6, [](PpsSpec &s) { s.initQp = -27; }, HEVCD_ERR_PPS,
     {"the value of init_qp_minus26 is -27, it should be in the range of -26 to 25!\n"}},
    {"initQpRunsOut", 416, 240, 6, [](PpsSpec &s) { s.initQp = INT64_MAX; }, HEVCD_ERR_PPS,
     {"the value of init_qp_minus26 is 2147483647, it should be in the range of -26 to 25!\n"}},
    {"qpDeltaDepthAtCtb", 416, 240, 6, [](PpsSpec &s) { s.qpDeltaDepth = 3; }, HEVCD_OK, {}},
    {"qpDeltaDepthBelowMinCb", 416, 240, 6, [](PpsSpec &s) { s.qpDeltaDepth = 4; }, HEVCD_ERR_PPS,
     {"the value of diff_cu_qp_delta_depth is 4, it should be in the range of 0 to 3!\n"}},
    {"spsId15", 416, 240, 6, [](PpsSpec &s) { s.spsId = 15; }, HEVCD_OK, {}},
    {"offsetsAt12", 416, 240, 6, [](PpsSpec &s) { s.cbOffset = 12; s.crOffset = 12; }, HEVCD_OK, {}},
    {"offsetsAtMinus12", 416, 240, 6, [](PpsSpec &s) { s.cbOffset = -12; s.crOffset = -12; }, HEVCD_OK, {}},
    {"cbOffset13", 416, 240, 6, [](PpsSpec &s) { s.cbOffset = 13; }, HEVCD_ERR_PPS,
     {"the value of pps_cb_qp_offset is 13, it should be in the range of -12 to 12!\n"}},
    {"crOffsetMinus13", 416, 240, 6, [](PpsSpec &s) { s.crOffset = -13; }, HEVCD_ERR_PPS,
     {"the value of pps_cr_qp_offset is -13, it should be in the range of -12 to 12!\n"}},
    {"tc6", 416, 240, 6, [](PpsSpec &s) { s.tcDiv2 = 6; }, HEVCD_OK, {}},
    {"crOffset13", 416, 240, 6, [](PpsSpec &s) { s.crOffset = 13; }, HEVCD_ERR_PPS,
     {"the value of pps_cr_qp_offset is 13, it should be in the range of -12 to 12!\n"}},
    {"tcMinus6", 416, 240, 6, [](PpsSpec &s) { s.tcDiv2 = -6; }, HEVCD_OK, {}},
    {"tc7", 416, 240, 6, [](PpsSpec &s) { s.tcDiv2 = 7; }, HEVCD_ERR_PPS,
     {"the value of pps_tc_offset is 14,it should be in the range of -12~12!\n"}},
    {"listsWithoutSpsLists", 416, 240, 6, [](PpsSpec &s) { s.scalingLists = true; }, HEVCD_ERR_PPS,
     {"the value of pps_scaling_list_data_present_flag is 1,it should be equal to 0 when scaling_list_enabled_flag "
      "is equal to 0!\n"}},
    {"rowsAboveHeight", 416, 240, 6, [](PpsSpec &s) { s.tiles = true; s.columns = 1; s.rows = 5; }, HEVCD_ERR_PPS,
     {"the value of num_tile_rows is 5,it should not be bigger than iPicHeightInCtbsY!\n"}},
    {"columnsRunOut", 416, 240, 6, [](PpsSpec &s) { s.tiles = true; s.columns = 0; }, HEVCD_ERR_PPS,
     {"the value of num_tile_columns is 0,it should not be bigger than iPicWidthInCtbsY!\n"}},
    {"refsL1At15", 416, 240, 6, [](PpsSpec &s) { s.refL1Minus1 = 14; }, HEVCD_OK, {}},
    {"refsL1Above", 416, 240, 6, [](PpsSpec &s) { s.refL1Minus1 = 15; }, HEVCD_ERR_PPS,
     {"the value of num_ref_idx_l1_default_active_minus1 is 15, it should be less than 15!\n"}},
    // Explicit spacing warns for the coded columns only: the last (192 samples) stays quiet.
    {"explicitNarrow", 320, 128, 4,
     [](PpsSpec &s) { s.tiles = true; s.columns = 3; s.uniform = false; s.widthsMinus1 = {3, 3}; }, HEVCD_OK,
     {"column_width[0] of tile is 64, it should be bigger than 256!\n",
      "column_width[1] of tile is 64, it should be bigger than 256!\n"}},
    {"initQp25", 416, 240, 6, [](PpsSpec &s) { s.initQp = 25; }, HEVCD_OK, {}},
    {"initQp26", 416, 240, 6, [](PpsSpec &s) { s.initQp = 26; }, HEVCD_ERR_PPS,
     {"the value of init_qp_minus26 is 26, it should be in the range of -26 to 25!\n"}},
    {"cbOffsetMinus13", 416, 240, 6, [](PpsSpec &s) { s.cbOffset = -13; }, HEVCD_ERR_PPS,
     {"the value of pps_cb_qp_offset is -13, it should be in the range of -12 to 12!\n"}},
    {"tilesAndWpp", 416, 240, 6, [](PpsSpec &s) { s.tiles = s.wpp = true; }, HEVCD_ERR_PPS,
     {"tile and wpp can not be both open!\n"}},
    {"oneTile", 416, 240, 6, [](PpsSpec &s) { s.tiles = true; s.columns = 1; }, HEVCD_ERR_PPS,
     {"num_tile_columns and num_tile_rows should not be both equal to 1!\n"}},
    {"columnsAboveWidth", 416, 240, 6, [](PpsSpec &s) { s.tiles = true; s.columns = 8; }, HEVCD_ERR_PPS,
     {"the value of num_tile_columns is 8,it should not be bigger than iPicWidthInCtbsY!\n"}},
    // A picture above the decoder's maximum: no more tiles than the size arrays hold.
    {"columnsAboveArrays", 8192, 64, 4, [](PpsSpec &s) { s.tiles = true; s.columns = 257; }, HEVCD_ERR_PPS,
     {"the value of num_tile_columns is 257,it should not be bigger than iPicWidthInCtbsY!\n"}},
    {"rowsAboveArrays", 64, 4096, 4, [](PpsSpec &s) { s.tiles = true; s.columns = 1; s.rows = 137; }, HEVCD_ERR_PPS,
     {"the value of num_tile_rows is 137,it should not be bigger than iPicHeightInCtbsY!\n"}},
    // Two uniform rows of 3 CTBs of 16 (48 samples): one warning per row.
    {"uniformLowRows", 320, 96, 4, [](PpsSpec &s) { s.tiles = true; s.columns = 1; s.rows = 2; }, HEVCD_OK,
     {"row_height[0] of tile is 48, it should be bigger than 64!\n",
      "row_height[1] of tile is 48, it should be bigger than 64!\n"}},
    // Four uniform columns over 30 CTBs of 64 samples: no warning.
    {"uniformWide", 1920, 128, 6, [](PpsSpec &s) { s.tiles = true; s.columns = 4; }, HEVCD_OK, {}},
    // Four columns of 5 CTBs of 16 samples (80 samples): one warning per column.
    {"uniformNarrow", 320, 128, 4, [](PpsSpec &s) { s.tiles = true; s.columns = 4; }, HEVCD_OK,
     {"column_width[0] of tile is 80, it should be bigger than 256!\n",
      "column_width[1] of tile is 80, it should be bigger than 256!\n",
      "column_width[2] of tile is 80, it should be bigger than 256!\n",
      "column_width[3] of tile is 80, it should be bigger than 256!\n"}},
    // Columns of exactly 256 samples and rows of exactly 64: no warning.
    {"uniformAtBounds", 512, 128, 6, [](PpsSpec &s) { s.tiles = true; s.columns = 2; s.rows = 2; }, HEVCD_OK, {}},
    // Explicit spacing: the last column (64 samples) and row (48) are not coded, so not warned.
    {"explicitShortLast", 320, 128, 4, [](PpsSpec &s) { s.tiles = true; s.columns = 2; s.rows = 2; s.uniform = false;
         // Width 15 + 1 = 16 CTBs of 16 is exactly 256 samples and height 4 + 1 = 5 CTBs is 80, so
         // neither coded size warns. That leaves 20 - 16 = 4 columns and 8 - 5 = 3 rows of CTBs
         // for the last tile.
         s.widthsMinus1 = {15}; s.heightsMinus1 = {4}; }, HEVCD_OK, {}},
    {"explicitFits", 1920, 128, 6,
     [](PpsSpec &s) { s.tiles = true; s.columns = 3; s.uniform = false; s.widthsMinus1 = {9, 9}; }, HEVCD_OK, {}},
    {"explicitTooWide", 1920, 128, 6,
     [](PpsSpec &s) { s.tiles = true; s.columns = 3; s.uniform = false; s.widthsMinus1 = {9, 19}; }, HEVCD_ERR_PPS,
     {"column_width[1] of tile is 20, it should be in the range of 1 to the CTBs left!\n"}},
    {"explicitWraps", 1920, 128, 6,
     [](PpsSpec &s) { s.tiles = true; s.columns = 3; s.uniform = false; s.widthsMinus1 = {4000000000u, 9}; },
     HEVCD_ERR_PPS, {"column_width[0] of tile is -294967295, it should be in the range of 1 to the CTBs left!\n"}},
    {"explicitWidthRunsOut", 1920, 128, 6,
     [](PpsSpec &s) { s.tiles = true; s.columns = 3; s.uniform = false; s.widthsMinus1 = {UINT64_MAX}; }, HEVCD_ERR_PPS,
     {"column_width[0] of tile is 0, it should be in the range of 1 to the CTBs left!\n"}},
    {"explicitRowTooHigh", 1920, 256, 6,
     [](PpsSpec &s) { s.tiles = true; s.columns = 2; s.rows = 2; s.uniform = false; s.widthsMinus1 = {14};
         // The picture is 4 CTBs high, so a first row of 3 + 1 = 4 leaves nothing for the second
         // and must be refused.
         s.heightsMinus1 = {3}; }, HEVCD_ERR_PPS,
     {"row_height[0] of tile is 4, it should be in the range of 1 to the CTBs left!\n"}},
    {"beta6", 416, 240, 6, [](PpsSpec &s) { s.betaDiv2 = 6; }, HEVCD_OK, {}},
    {"beta7", 416, 240, 6, [](PpsSpec &s) { s.betaDiv2 = -7; }, HEVCD_ERR_PPS,
     {"the value of pps_beta_offset is -14,it should be in the range of -12~12!\n"}},
    {"merge64", 416, 240, 6, [](PpsSpec &s) { s.mergeMinus2 = 4; }, HEVCD_OK, {}},
    {"merge128", 416, 240, 6, [](PpsSpec &s) { s.mergeMinus2 = 5; }, HEVCD_ERR_PPS,
     {"the value of log2_parallel_merge_level is 7,it should not be bigger than CtbLog2SizeY!\n"}},
};

class PpsChecks : public ::testing::TestWithParam<PpsCase> {};

// Checks three things for each row: the code returned, the exact messages, and whether slot 0 is
// still usable. A good PPS is stored there first, so that the test can see a failed one take its
// validity away.
TEST_P(PpsChecks, CodeMessagesAndSlot)
{
    const PpsCase &c = GetParam();
    ParamSetDecoder d;
    ASSERT_EQ(d.Vps(PlainVps()), HEVCD_OK);
    ASSERT_EQ(d.Sps(PlainSps(c.width, c.height, c.ctbLog2)), HEVCD_OK);
    // A second SPS under id 15 for the "spsId15" case. Id 4 is left empty, which "missingSps"
    // depends on.
    ASSERT_EQ(d.Sps(PlainSps(c.width, c.height, c.ctbLog2, 15)), HEVCD_OK);
    ASSERT_EQ(d.Pps(WritePps(PpsSpec{})), HEVCD_OK);
    // Drops what the setup logged, so that only lines from the PPS under test are compared.
    d.h.logs.clear();
    PpsSpec spec;
    c.change(spec);
    EXPECT_EQ(d.Pps(WritePps(spec)), c.code);
    // An id of 64 has no slot, so its failure must leave the good PPS in slot 0 alone.
    bool slotTouched = spec.id < 64;
    // Slot 0 stays valid if the PPS was accepted or no slot was reached. This works because every
    // failing case with an id below 64 uses id 0; a failing case with another id would need its
    // own slot looked at.
    EXPECT_EQ(HevcSetValid(d.dec->apPps[0]), c.code == HEVCD_OK || !slotTouched ? 1 : 0);
    if (c.code != HEVCD_OK && slotTouched) {
        EXPECT_EQ(d.dec->apPps[0]->pstTiles->bValid, 0) << "tile maps of a failed set";
    }
    std::vector<std::string> texts;
    // Cuts off as many characters as the common prefix has, so that the table can list the
    // messages without it.
    for (const LogLine &l : d.h.logs)
        texts.push_back(l.text.substr(std::string("HEVCD_Decode : ").size()));
    // Whole lists are compared, so a missing, extra or misplaced message fails, and so does any
    // message where the case lists none.
    EXPECT_EQ(texts, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Table, PpsChecks, ::testing::ValuesIn(kPpsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Tile scan by walking the tiles: raster order inside each tile, tiles in
// raster order (an oracle apart from the decoder's address arithmetic).
std::vector<int> WalkTiles(const std::vector<int> &widths, const std::vector<int> &heights)
{
    // The sums give the picture size in CTBs, and w is also the stride of the raster addresses
    // below.
    int w = 0, h = 0;
    for (int v : widths)
        w += v;
    for (int v : heights)
        h += v;
    std::vector<int> rsToTs(size_t(w * h), -1);
    // ts runs on through all tiles without a reset. For widths 3, 3, 4 and heights 2, 3 the first
    // tile gives 0 to 5 to raster addresses 0, 1, 2, 10, 11, 12, and address 3 then gets 6.
    int ts = 0, y0 = 0;
    for (int th : heights) {
        int x0 = 0;
        for (int tw : widths) {
            for (int y = y0; y < y0 + th; ++y)
                for (int x = x0; x < x0 + tw; ++x)
                    rsToTs[size_t(y * w + x)] = ts++;
            x0 += tw;
        }
        y0 += th;
    }
    return rsToTs;
}

// Compares the decoder's three tables with the walk: raster to tile scan, its inverse, and the
// tile id. An ASSERT here leaves only this helper, so the calling test goes on after a failure.
void ExpectTileMaps(const HevcPps &p, const std::vector<int> &widths, const std::vector<int> &heights)
{
    const HevcTileTables &t = *p.pstTiles;
    ASSERT_EQ(t.bValid, 1);
    std::vector<int> expected = WalkTiles(widths, heights);
    int tile = 0;
    // In tile scan the CTBs of a tile are consecutive, so the ids form runs as long as each tile's
    // area: widths 1, 8, 1 over a height of 4 give 4 zeros, 32 ones and 4 twos.
    std::vector<int> tileOfTs(expected.size());
    int ts = 0;
    for (size_t j = 0; j < heights.size(); ++j)
        for (size_t i = 0; i < widths.size(); ++i, ++tile)
            for (int k = 0; k < widths[i] * heights[j]; ++k)
                tileOfTs[size_t(ts++)] = tile;
    for (size_t rs = 0; rs < expected.size(); ++rs) {
        ASSERT_EQ(t.piCtbAddrRsToTs[rs], expected[rs]) << rs;
        ASSERT_EQ(t.piCtbAddrTsToRs[expected[rs]], int(rs)) << rs;
        // piTileId is indexed by tile scan address, unlike piCtbAddrRsToTs, so rs serves here as a
        // plain counter over the same range.
        ASSERT_EQ(t.piTileId[rs], tileOfTs[rs]) << rs;
    }
}

// A decoder holding a 640 x 320 SPS: 10 x 5 CTBs of 64.
struct TenByFive : ParamSetDecoder {
    // The decoder is created for the size of the SPS, since a larger picture would get no tile
    // maps. EXPECT is used because ASSERT cannot return from a constructor.
    TenByFive() : ParamSetDecoder(640, 320)
    {
        EXPECT_EQ(Vps(PlainVps()), HEVCD_OK);
        EXPECT_EQ(Sps(PlainSps(640, 320, 6)), HEVCD_OK);
    }
};

// Uniform spacing by default; tests that want coded sizes clear uniform and fill the two lists.
PpsSpec ThreeByTwoTiles()
{
    PpsSpec s;
    s.tiles = true;
    s.columns = 3;
    s.rows = 2;
    return s;
}

TEST(Pps, TileScanMaps)
{
    TenByFive d;
    PpsSpec s = ThreeByTwoTiles();
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    // The reference is kept over the later PPSs with the same id, so the test relies on the slot
    // being refilled in place.
    const HevcPps &p = *d.dec->apPps[0];
    // Uniform: ((j + 1) * W) / C - (j * W) / C.
    EXPECT_EQ(std::vector<int>(p.aColumnWidth, p.aColumnWidth + 3), (std::vector<int>{3, 3, 4}));
    // Five rows over two tiles: 5 / 2 = 2 for the first and 5 - 2 = 3 for the second. The ten
    // columns split at 3 and 6 in the same way.
    EXPECT_EQ(std::vector<int>(p.aRowHeight, p.aRowHeight + 2), (std::vector<int>{2, 3}));
    // The first CTBs of the second tile follow the six of the first.
    EXPECT_EQ(p.pstTiles->piCtbAddrRsToTs[3], 6);
    EXPECT_EQ(p.pstTiles->piCtbAddrRsToTs[4], 7);
    ExpectTileMaps(p, {3, 3, 4}, {2, 3});
    s.uniform = false;
    // Coded as size less one: columns of 1 and 8 leave 10 - 9 = 1 for the last, and a row of 4
    // leaves 1.
    s.widthsMinus1 = {0, 7};
    s.heightsMinus1 = {3};
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    EXPECT_EQ(std::vector<int>(p.aColumnWidth, p.aColumnWidth + 3), (std::vector<int>{1, 8, 1}));
    EXPECT_EQ(std::vector<int>(p.aRowHeight, p.aRowHeight + 2), (std::vector<int>{4, 1}));
    ExpectTileMaps(p, {1, 8, 1}, {4, 1});
    // Without tiles the scan is the raster.
    ASSERT_EQ(d.Pps(WritePps(PpsSpec{})), HEVCD_OK);
    ExpectTileMaps(p, {10}, {5});
    EXPECT_EQ(HevcBuildTileTables(d.dec->apPps[0], d.dec->apSps[0], 640, 320), 0);
    // With 576 as the width limit the picture of 640 no longer fits. The call must return -1 and
    // also clear the valid mark that the call before it had left set.
    EXPECT_EQ(HevcBuildTileTables(d.dec->apPps[0], d.dec->apSps[0], 576, 320), -1);
    EXPECT_EQ(p.pstTiles->bValid, 0);
}

// A picture too large for the decoder does not make its PPS an error: the set is accepted each
// time, and only bValid tells that there are no maps. The PPS is sent again after each SPS so that
// the mark belongs to the new size.
TEST(Pps, NoTileMapsForAPictureAboveTheMaximum)
{
    ParamSetDecoder d; // created for 416 x 240
    ASSERT_EQ(d.Vps(PlainVps()), HEVCD_OK);
    ASSERT_EQ(d.Sps(PlainSps(4096, 2160, 4)), HEVCD_OK);
    PpsSpec s;
    s.tiles = true;
    s.columns = 2;
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    EXPECT_EQ(d.dec->apPps[0]->pstTiles->bValid, 0);
    ASSERT_EQ(d.Sps(PlainSps(448, 256, 6)), HEVCD_OK); // 448 is above 416, but within its rounding to 448
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    EXPECT_EQ(d.dec->apPps[0]->pstTiles->bValid, 1);
    // 512 is the next multiple of 64 after 448, so it is the first width of whole CTBs beyond the
    // rounded maximum.
    ASSERT_EQ(d.Sps(PlainSps(512, 256, 6)), HEVCD_OK);
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    EXPECT_EQ(d.dec->apPps[0]->pstTiles->bValid, 0);
}

// A replaced SPS gives the PPSs that name it tables for the new picture,
// derived when the PPS is activated.
TEST(Pps, ActivationDerivesTheTablesOfAReplacedSps)
{
    // The PPS is stored once and only the SPS under it changes, so each new set of tables below
    // must come from HevcActivatePps.
    TenByFive d;
    PpsSpec s = ThreeByTwoTiles();
    s.uniform = false;
    s.widthsMinus1 = {0, 7};
    s.heightsMinus1 = {2};
    // Merge level 2 + 2 = 4 still fits the smallest CTBs used below, 16 samples, so the misfits
    // can fail on their tiles alone.
    s.mergeMinus2 = 2;
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    HevcPps *p = d.dec->apPps[0];
    EXPECT_EQ(HevcActivatePps(d.dec, p), 0);
    ExpectTileMaps(*p, {1, 8, 1}, {3, 2});
    // Coded sizes stay, the last column and row take what the new picture leaves.
    ASSERT_EQ(d.Sps(PlainSps(320, 128, 4)), HEVCD_OK); // 20 x 8 CTBs of 16
    d.h.logs.clear();
    EXPECT_EQ(HevcActivatePps(d.dec, p), 0);
    // 20 columns less the coded 1 + 8 leave 11, and 8 rows less the coded 3 leave 5.
    ExpectTileMaps(*p, {1, 8, 11}, {3, 5});
    EXPECT_TRUE(d.h.logs.empty());
    // A merge level above the new CTB size, coded columns wider than the new
    // picture: the PPS does not fit, every time it is activated.
    const struct {
        uint64_t width, height;
        int ctbLog2;
        const char *message;
    } misfits[] = {
        {256, 128, 5, "column_width[2] of tile is -1, it should be bigger than 0!\n"},
        {320, 96, 5, "row_height[1] of tile is 0, it should be bigger than 0!\n"},
        {64, 128, 5, "the value of num_tile_columns is 3,it should not be bigger than iPicWidthInCtbsY!\n"},
        {320, 32, 5, "the value of num_tile_rows is 2,it should not be bigger than iPicHeightInCtbsY!\n"},
    };
    // All four use CTBs of 32. A width of 256 is 8 CTBs, and 8 - 9 = -1; a height of 96 is 3, and
    // 3 - 3 = 0. A width of 64 has 2 CTBs for 3 columns, and a height of 32 has 1 for 2 rows,
    // where the count is reported and not the sizes.
    for (const auto &m : misfits) {
        SCOPED_TRACE(m.message);
        ASSERT_EQ(d.Sps(PlainSps(m.width, m.height, m.ctbLog2)), HEVCD_OK);
        // The second round shows that a failed activation is not remembered as done: the same
        // error and its single message must come again.
        for (int again = 0; again < 2; ++again) {
            d.h.logs.clear();
            EXPECT_EQ(HevcActivatePps(d.dec, p), -1);
            ASSERT_EQ(d.h.logs.size(), 1u);
            EXPECT_EQ(d.h.logs[0].level, 0);
            EXPECT_EQ(d.h.logs[0].text, std::string("HEVCD_Decode : ") + m.message);
        }
    }
    // Nor does a failure stick to the PPS: once an SPS that fits is back, the same stored set
    // activates without being sent again.
    ASSERT_EQ(d.Sps(PlainSps(320, 128, 4)), HEVCD_OK);
    EXPECT_EQ(HevcActivatePps(d.dec, p), 0);
    ExpectTileMaps(*p, {1, 8, 11}, {3, 5});
    // Level 4 + 2 = 6 is allowed with CTBs of 64 but not with 32, whose log2 is 5. The SPS with 64
    // has to be in place first, or the PPS would already be refused on decoding.
    s.mergeMinus2 = 4;
    ASSERT_EQ(d.Sps(PlainSps(640, 320, 6)), HEVCD_OK);
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    ASSERT_EQ(d.Sps(PlainSps(640, 320, 5)), HEVCD_OK);
    d.h.logs.clear();
    EXPECT_EQ(HevcActivatePps(d.dec, p), -1);
    ASSERT_EQ(d.h.logs.size(), 1u);
    EXPECT_EQ(d.h.logs[0].text,
              "HEVCD_Decode : the value of log2_parallel_merge_level is 6,it should not be bigger than CtbLog2SizeY!\n");
}

// What a PPS takes from its SPS is checked again for a new SPS.
TEST(Pps, ActivationChecksTheQpGroupDepthAgain)
{
    TenByFive d; // CTBs of 64 over blocks of 8: depths 0 to 3
    PpsSpec s;
    s.qpDeltaDepth = 2;
    ASSERT_EQ(d.Pps(WritePps(s)), HEVCD_OK);
    HevcPps *p = d.dec->apPps[0];
    // CTBs of 32 over blocks of 8 allow depths up to 2, so the stored depth is just at the limit;
    // the CTBs of 16 that follow allow only 1.
    ASSERT_EQ(d.Sps(PlainSps(640, 320, 5)), HEVCD_OK);
    EXPECT_EQ(HevcActivatePps(d.dec, p), 0);
    ASSERT_EQ(d.Sps(PlainSps(640, 320, 4)), HEVCD_OK);
    d.h.logs.clear();
    EXPECT_EQ(HevcActivatePps(d.dec, p), -1);
    ASSERT_EQ(d.h.logs.size(), 1u);
    EXPECT_EQ(d.h.logs[0].text,
              "HEVCD_Decode : the value of diff_cu_qp_delta_depth is 2, it should be in the range of 0 to 1!\n");
}

// The joined stream of two sizes without the second PPS: the first stream's
// PPS takes the second picture size, CTB size and (flat) lists.
TEST(Pps, ActivationFollowsTheSecondSizeOfAJoinedStream)
{
    // The units must go in stream order, because whether a PPS is passed on depends on the width
    // of the SPS in slot 0 at that moment: 64 means the first stream is still running.
    ParamSetDecoder d;
    std::vector<SeenNal> units = SplitAnnexB(ReadBytes(StreamTableFile("e_join_sizes", ".hevc")));
    int skipped = 0;
    for (const SeenNal &u : units) {
        if (u.type == 32) {
            ASSERT_EQ(d.Vps(u.payload), HEVCD_OK);
        } else if (u.type == 33) {
            ASSERT_EQ(d.Sps(u.payload), HEVCD_OK);
        } else if (u.type == 34 && d.dec->apSps[0]->pic_width_in_luma_samples == 64) {
            ASSERT_EQ(d.Pps(u.payload), HEVCD_OK);
        } else if (u.type == 34) {
            ++skipped;
        }
    }
    // Without a skipped PPS the second size would have had its own set, and the test would prove
    // nothing about activation.
    ASSERT_GT(skipped, 0);
    const HevcSps &sps = *d.dec->apSps[0];
    ASSERT_EQ(sps.pic_width_in_luma_samples, 104u); // 100 coded in blocks of 8
    HevcPps *p = d.dec->apPps[0];
    EXPECT_EQ(HevcActivatePps(d.dec, p), 0);
    int ctb = 1 << sps.CtbLog2SizeY;
    // Rounds up so that a cut CTB at the edge counts: with CTBs of 16, for example, (104 + 15) /
    // 16 = 7.
    int w = (104 + ctb - 1) / ctb, h = (int(sps.pic_height_in_luma_samples) + ctb - 1) / ctb;
    ExpectTileMaps(*p, {w}, {h});
    EXPECT_EQ(p->aColumnWidth[0], w);
    EXPECT_EQ(p->aRowHeight[0], h);
}

} // namespace

} // namespace pps_test
