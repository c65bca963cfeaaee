// Dequantisation factor tables: every row's PPS tables against the scaling
// lists as ffmpeg traced them, spread and scaled here by the standard's rules.
#include "annexb.h"
#include "param_set_decoder.h"
#include "stream_table.h"
#include "traced_sets.h"

#include <gtest/gtest.h>

#include <string>

namespace dequant_tables_test {

using namespace hevctest;

namespace {

// Indexed by k, the QP modulo 6. The largest product, 255 x 72 = 18360, still fits the tables'
// int16_t.
const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// Every table against m x levelScale, 16x16 and 32x32 spread from 8x8 with
// the DC in front.
void ExpectTables(const HevcDequantTables &t, const ScalingMatrices &lists)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        const int n = 4 << sizeId;
        // Lists are coded as 4x4 or 8x8 at most, so one coded entry covers rep x rep positions: 1,
        // 1, 2 and 4 for the four sizes.
        const int coded = sizeId == 0 ? 4 : 8;
        const int rep = n / coded;
        // The 32x32 size has two matrices, the others six.
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            const ScalingMatrix &l = lists[size_t(sizeId)][size_t(m)];
            for (int k = 0; k < 6; ++k) {
                const int16_t *table = HevcDequantTable(t, sizeId, m, k);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        // The separate DC value replaces position 0,0 alone, not the whole
                        // repeated block. For 32x32, x 9 and y 5 fall in column 2 and row 1, entry
                        // 10 of the coded list.
                        int factor = sizeId > 1 && x == 0 && y == 0 ? l.dc : l.m[size_t(y / rep * coded + x / rep)];
                        ASSERT_EQ(table[y * n + x], factor * kLevelScale[k])
                            << "size " << n << " matrix " << m << " k " << k << " x " << x << " y " << y;
                    }
            }
        }
    }
}

TEST(DequantTables, EveryRowsPpsScalesByItsTracedLists)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_FALSE(rows.empty());
    bool flat = false, defaults = false, copies = false;
    for (const std::string &row : rows) {
        if (row.rfind("r_", 0) == 0)
            continue;
        SCOPED_TRACE(row);
        std::vector<TracedSet> spss = ReadTracedSets(row, "SPS");
        std::vector<TracedSet> ppss = ReadTracedSets(row, "PPS");
        ParamSetDecoder d;
        // The trace lists the sets in stream order, so the nth SPS or PPS unit belongs to the nth
        // traced one. The counters must advance on repeated sets too.
        size_t nSps = 0, nPps = 0;
        std::map<int64_t, TracedSet> spsById;
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
            if (u.type == 32) {
                ASSERT_EQ(d.Vps(u.payload), HEVCD_OK);
            } else if (u.type == 33) {
                ASSERT_LT(nSps, spss.size());
                const TracedSet &s = spss[nSps++];
                // A set sent again under the same id replaces the earlier one, so each PPS is
                // checked against the SPS in force when it arrives.
                spsById[s["sps_seq_parameter_set_id"]] = s;
                ASSERT_EQ(d.Sps(u.payload), HEVCD_OK);
            } else if (u.type == 34) {
                ASSERT_LT(nPps, ppss.size());
                const TracedSet &p = ppss[nPps++];
                ASSERT_EQ(d.Pps(u.payload), HEVCD_OK);
                const TracedSet &s = spsById.at(p["pps_seq_parameter_set_id"]);
                // Checked right after parsing, with no activation in between, so the PPS parse
                // itself must have filled the tables.
                ExpectTables(d.dec->apPps[p["pps_pic_parameter_set_id"]]->stDequant, MatricesOf(s, p));
                flat |= !s["scaling_list_enabled_flag"];
                defaults |= s["scaling_list_enabled_flag"] && !s["sps_scaling_list_data_present_flag"];
                // The element is traced only where a list is predicted, hence the Has test first.
                // A delta of 0 selects the default list, so only a nonzero one is a copy.
                copies |= s.Has("scaling_list_pred_matrix_id_delta[0][1]") &&
                          s["scaling_list_pred_matrix_id_delta[0][1]"] != 0;
            }
        }
    }
    // The table holds flat lists, the default lists and a list file with copies.
    EXPECT_TRUE(flat && defaults && copies);
}

// A PPS whose SPS is replaced scales with the new SPS's lists once activated.
TEST(DequantTables, ActivationScalesWithTheListsOfAReplacedSps)
{
    ParamSetDecoder d;
    // Payload of the row's first NAL unit of that type, or an empty vector when it has none.
    auto first = [](const std::string &row, int type) {
        for (SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
            if (u.type == type)
                return u.payload;
        return std::vector<uint8_t>{};
    };
    ASSERT_EQ(d.Vps(first("a3_scaling_file", 32)), HEVCD_OK);
    ASSERT_EQ(d.Sps(first("a3_scaling_file", 33)), HEVCD_OK);
    ASSERT_EQ(d.Pps(first("a3_scaling_file", 34)), HEVCD_OK);
    // The pointer is used again after the SPS is replaced, so the test relies on the PPS object
    // staying in place.
    HevcPps *p = d.dec->apPps[0];
    ExpectTables(p->stDequant, MatricesOf(ReadTracedSets("a3_scaling_file", "SPS")[0],
                                       ReadTracedSets("a3_scaling_file", "PPS")[0]));
    ASSERT_EQ(d.Sps(first("a1_default", 33)), HEVCD_OK);
    // The PPS is not sent again, so activation alone has to rebuild its tables. Without that they
    // would still hold the factors of the scaling file checked above.
    ASSERT_EQ(HevcActivatePps(d.dec, p), 0);
    ExpectTables(p->stDequant, FlatMatrices());
}

} // namespace

} // namespace dequant_tables_test
