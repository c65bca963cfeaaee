// Dequantisation factor tables: every row's PPS tables against the scaling
// lists as ffmpeg traced them, spread and scaled here by the standard's rules.
#include "annexb.h"
#include "param_set_decoder.h"
#include "stream_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

using namespace hevctest;

namespace {

const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// The standard's default 8x8 lists as matrices (row y, column x).
const int kIntraDefault[8][8] = {
    {16, 16, 16, 16, 17, 18, 21, 24}, {16, 16, 16, 16, 17, 19, 22, 25}, {16, 16, 17, 18, 20, 22, 25, 29},
    {16, 16, 18, 21, 24, 27, 31, 36}, {17, 17, 20, 24, 30, 35, 41, 47}, {18, 19, 22, 27, 35, 44, 54, 65},
    {21, 22, 25, 31, 41, 54, 70, 88}, {24, 25, 29, 36, 47, 65, 88, 115}};
const int kInterDefault[8][8] = {
    {16, 16, 16, 16, 17, 18, 20, 24}, {16, 16, 16, 17, 18, 20, 24, 25}, {16, 16, 17, 18, 20, 24, 25, 28},
    {16, 17, 18, 20, 24, 25, 28, 33}, {17, 18, 20, 24, 25, 28, 33, 41}, {18, 20, 24, 25, 28, 33, 41, 54},
    {20, 24, 25, 28, 33, 41, 54, 71}, {24, 25, 28, 33, 41, 54, 71, 91}};

// One list as a matrix of its coded size (4x4 or 8x8, raster) and its DC.
struct List {
    std::array<int, 64> m{};
    int dc = 16;
};

// Up-right diagonal order: anti-diagonals from the top left, each from its
// bottom-left end upwards.
std::vector<int> DiagonalOrder(int n)
{
    std::vector<int> raster(size_t(n * n));
    for (int i = 0; i < n * n; ++i)
        raster[size_t(i)] = i;
    std::stable_sort(raster.begin(), raster.end(), [n](int a, int b) {
        int da = a % n + a / n, db = b % n + b / n;
        return da != db ? da < db : a % n < b % n;
    });
    return raster;
}

List Flat()
{
    List l;
    l.m.fill(16);
    return l;
}

List Default(int sizeId, int matrix)
{
    if (sizeId == 0)
        return Flat();
    bool intra = sizeId == 3 ? matrix == 0 : matrix < 3;
    List l;
    for (int i = 0; i < 64; ++i)
        l.m[size_t(i)] = (intra ? kIntraDefault : kInterDefault)[i / 8][i % 8];
    return l;
}

std::string Key(const char *name, int a, int b, int c = -1)
{
    std::string k = std::string(name) + "[" + std::to_string(a) + "][" + std::to_string(b) + "]";
    return c < 0 ? k : k + "[" + std::to_string(c) + "]";
}

// The lists of a traced scaling_list_data (ffmpeg numbers the two 32x32
// matrices 0 and 3).
std::array<std::array<List, 6>, 4> TracedLists(const TracedSet &t)
{
    std::array<std::array<List, 6>, 4> lists;
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        const int coded = sizeId == 0 ? 4 : 8;
        const std::vector<int> order = DiagonalOrder(coded);
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            const int tm = sizeId == 3 ? 3 * m : m;
            List &l = lists[size_t(sizeId)][size_t(m)];
            if (!t[Key("scaling_list_pred_mode_flag", sizeId, tm)]) {
                int64_t delta = t[Key("scaling_list_pred_matrix_id_delta", sizeId, tm)];
                l = delta == 0 ? Default(sizeId, m) : lists[size_t(sizeId)][size_t(m - delta)];
                continue;
            }
            int next = 8;
            if (sizeId > 1)
                next = l.dc = int(t[Key("scaling_list_dc_coef_minus8", sizeId - 2, tm)] + 8);
            for (int i = 0; i < coded * coded; ++i) {
                next = int((next + t[Key("scaling_list_delta_coeff", sizeId, tm, i)] + 256) % 256);
                l.m[size_t(order[size_t(i)])] = next;
            }
        }
    }
    return lists;
}

// The lists a PPS dequantises with: its own, the SPS's, the defaults or flat.
std::array<std::array<List, 6>, 4> ListsOf(const TracedSet &sps, const TracedSet &pps)
{
    std::array<std::array<List, 6>, 4> lists;
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int m = 0; m < 6; ++m)
            lists[size_t(sizeId)][size_t(m)] = sps["scaling_list_enabled_flag"] ? Default(sizeId, m) : Flat();
    if (pps["pps_scaling_list_data_present_flag"])
        return TracedLists(pps);
    if (sps["scaling_list_enabled_flag"] && sps["sps_scaling_list_data_present_flag"])
        return TracedLists(sps);
    return lists;
}

// Every table against m x levelScale, 16x16 and 32x32 spread from 8x8 with
// the DC in front.
void ExpectTables(const HevcDequantTables &t, const std::array<std::array<List, 6>, 4> &lists)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        const int n = 4 << sizeId;
        const int coded = sizeId == 0 ? 4 : 8;
        const int rep = n / coded;
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            const List &l = lists[size_t(sizeId)][size_t(m)];
            for (int k = 0; k < 6; ++k) {
                const int16_t *table = HevcDequantTable(t, sizeId, m, k);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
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
        size_t nSps = 0, nPps = 0;
        std::map<int64_t, TracedSet> spsById;
        for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
            if (u.type == 32) {
                ASSERT_EQ(d.Vps(u.payload), HEVCD_OK);
            } else if (u.type == 33) {
                ASSERT_LT(nSps, spss.size());
                const TracedSet &s = spss[nSps++];
                spsById[s["sps_seq_parameter_set_id"]] = s;
                ASSERT_EQ(d.Sps(u.payload), HEVCD_OK);
            } else if (u.type == 34) {
                ASSERT_LT(nPps, ppss.size());
                const TracedSet &p = ppss[nPps++];
                ASSERT_EQ(d.Pps(u.payload), HEVCD_OK);
                const TracedSet &s = spsById.at(p["pps_seq_parameter_set_id"]);
                ExpectTables(d.dec->apPps[p["pps_pic_parameter_set_id"]]->stDequant, ListsOf(s, p));
                flat |= !s["scaling_list_enabled_flag"];
                defaults |= s["scaling_list_enabled_flag"] && !s["sps_scaling_list_data_present_flag"];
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
    auto first = [](const std::string &row, int type) {
        for (SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc"))))
            if (u.type == type)
                return u.payload;
        return std::vector<uint8_t>{};
    };
    ASSERT_EQ(d.Vps(first("a3_scaling_file", 32)), HEVCD_OK);
    ASSERT_EQ(d.Sps(first("a3_scaling_file", 33)), HEVCD_OK);
    ASSERT_EQ(d.Pps(first("a3_scaling_file", 34)), HEVCD_OK);
    HevcPps *p = d.dec->apPps[0];
    ExpectTables(p->stDequant, ListsOf(ReadTracedSets("a3_scaling_file", "SPS")[0],
                                       ReadTracedSets("a3_scaling_file", "PPS")[0]));
    ASSERT_EQ(d.Sps(first("a1_default", 33)), HEVCD_OK);
    ASSERT_EQ(HevcActivatePps(d.dec, p), 0);
    std::array<std::array<List, 6>, 4> flat;
    for (auto &size : flat)
        size.fill(Flat());
    ExpectTables(p->stDequant, flat);
}

} // namespace
