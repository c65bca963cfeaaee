// Motion-compensation drivers: from a vector and a reference picture with
// margins to prediction samples, against the standard's interpolation with
// its clipped reference coordinates; the vector clamp at the 16-bit limits,
// the choice of prediction path, and the scaling of vectors.
#include "std_inter.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_inter.h"
#include "hevcdec/hevc_interp.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace inter_mc_test {

using namespace hevctest;

namespace {

// A picture whose planes are allocated exactly with their margins (128 luma,
// 64 chroma samples on every side), the margins repeating the edges.
struct TestPicture {
    // interior holds the bare samples that Sample and Predict read; planes holds the padded copy
    // that the code under test reads and writes through pic. Predict matches the planes only while
    // nobody has written to them, so the tests call it on references and not on the picture being
    // predicted.
    int width, height;
    std::vector<uint8_t> interior[3];
    std::vector<uint8_t> planes[3];
    HevcPicture pic{};

    TestPicture(int w, int h, std::mt19937 &rng, int poc = 0) : width(w), height(h)
    {
        for (int p = 0; p < 3; ++p) {
            interior[p].resize(static_cast<size_t>(PlaneWidth(p)) * PlaneHeight(p));
            for (uint8_t &s : interior[p])
                s = static_cast<uint8_t>(rng());
        }
        // Pad must run before Origin is used: planes is empty until then. Afterwards pic points
        // into planes, so a copied TestPicture would still point at the original's samples.
        Pad();
        pic.iWidth = w;
        pic.iHeight = h;
        pic.iYStride = Stride(0);
        pic.iUVStride = Stride(1);
        pic.pY = Origin(0);
        pic.pU = Origin(1);
        pic.pV = Origin(2);
        pic.iPoc = poc;
    }
    int Margin(int p) const { return p ? 64 : 128; }
    int PlaneWidth(int p) const { return p ? width / 2 : width; }
    int PlaneHeight(int p) const { return p ? height / 2 : height; }
    int Stride(int p) const { return PlaneWidth(p) + 2 * Margin(p); }
    // Skips the rows of the top margin, then the left margin. For luma of a 128 x 96 picture the
    // stride is 128 + 2 * 128 = 384, so sample (0, 0) lies at 128 * 384 + 128 = 49280.
    uint8_t *Origin(int p) { return &planes[p][static_cast<size_t>(Margin(p)) * Stride(p) + Margin(p)]; }
    void Pad()
    {
        for (int p = 0; p < 3; ++p) {
            const int m = Margin(p), stride = Stride(p), rows = PlaneHeight(p) + 2 * m;
            planes[p].resize(static_cast<size_t>(stride) * rows);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < stride; ++x)
                    planes[p][static_cast<size_t>(y) * stride + x] = Sample(p, x - m, y - m);
        }
    }
    // A reference sample at the standard's clipped coordinates.
    int Sample(int p, int x, int y) const
    {
        // Any coordinate is allowed, so this side needs neither margins nor a vector clamp: a
        // vector of -32768 moves 8192 luma samples to the left and still reads column 0.
        x = std::clamp(x, 0, PlaneWidth(p) - 1);
        y = std::clamp(y, 0, PlaneHeight(p) - 1);
        return interior[p][static_cast<size_t>(y) * PlaneWidth(p) + x];
    }
    uint8_t At(int p, int x, int y) const { return planes[p][static_cast<size_t>(y + Margin(p)) * Stride(p) + x + Margin(p)]; }
    // The standard's 14-bit prediction of sample (i, j) of a block at
    // (xPb, yPb) in luma samples, moved by mv.
    int Predict(int p, const HevcPb &pb, HevcMv mv, int i, int j) const
    {
        auto at = [&](int x, int y) { return Sample(p, x, y); };
        // Luma vectors count quarter samples. The shift rounds down and the mask keeps the rest,
        // which also fits negative values: -3 gives -1 whole sample and 1 quarter.
        if (p == 0)
            return StdPredict(8, at, pb.x + (mv.x >> 2) + i, pb.y + (mv.y >> 2) + j, mv.x & 3, mv.y & 3);
        // The same vector counts eighths of a chroma sample, since chroma has half the resolution:
        // -9 gives -2 whole samples and 7 eighths.
        return StdPredict(4, at, pb.x / 2 + (mv.x >> 3) + i, pb.y / 2 + (mv.y >> 3) + j, mv.x & 7, mv.y & 7);
    }
};

HevcKernelTable PortableTable()
{
    HevcKernelTable table{};
    HevcFillInterpKernels(&table);
    return table;
}

// Blocks of the sizes prediction units have, at places of a 128 x 96 picture.
const HevcPb kBlocks[] = {
    {0, 0, 64, 64}, {64, 32, 64, 64}, {0, 48, 64, 48}, {80, 0, 48, 64}, {4, 8, 8, 4}, {120, 88, 8, 8},
    {124, 4, 4, 8}, {32, 80, 16, 16}, {16, 20, 12, 16}, {100, 40, 16, 12}, {40, 8, 24, 32}, {0, 72, 32, 24},
    {64, 0, 64, 16}, {8, 0, 8, 64},
};

// Components to try for a block at pos in a plane of the given size: the
// 16-bit limits, the clamp's bounds and a step beyond, and ordinary ones.
std::vector<int> Components(int pos, int size, std::mt19937 &rng)
{
    // lo puts the block's start at -71 and hi puts it at size + 7. From there a block of 64 under
    // an 8-tap filter reads nothing but repeated edge samples: starting at -71 its last sample is
    // at -8, and the filter reaches 4 further, to -4. Moving further out can't change the result,
    // and the furthest read on this side, -71 - 3 = -74, stays within the 128 margin samples.
    const int lo = (-pos - 71) * 4, hi = (size - pos) * 4 + 28;
    std::vector<int> c = {-32768, -32767, 32767, lo - 1, lo, lo + 1, hi - 1, hi, hi + 1, -3, 0, 6};
    std::uniform_int_distribution<int> near(-4 * size, 4 * size);
    for (int i = 0; i < 4; ++i)
        c.push_back(near(rng));
    return c;
}

std::vector<HevcMv> Vectors(const HevcPb &pb, std::mt19937 &rng)
{
    const std::vector<int> xs = Components(pb.x, 128, rng), ys = Components(pb.y, 96, rng);
    std::vector<HevcMv> out;
    // Pairs the two lists without trying all 256 combinations. Both have 16 entries, and 5 has no
    // common factor with 16, so each y is used once: i = 0 takes ys[3], i = 1 takes ys[8].
    for (size_t i = 0; i < xs.size(); ++i)
        out.push_back({int16_t(xs[i]), int16_t(ys[(i * 5 + 3) % ys.size()])});
    // Both components far out, in all four directions.
    for (int sx : {-32768, 32767})
        for (int sy : {-32768, 32767})
            out.push_back({int16_t(sx), int16_t(sy)});
    return out;
}

// Checks the 14-bit samples before they are rounded to 8 bits, with 20 vectors on each block. The
// seed is fixed, so a failure comes back when the same build runs again.
TEST(InterMc, SixteenBitDriversMatchTheStandardForEveryVector)
{
    const HevcKernelTable k = PortableTable();
    std::mt19937 rng(17);
    TestPicture ref(128, 96, rng);
    constexpr int16_t kFill = 0x5A5A;
    for (const HevcPb &pb : kBlocks)
        for (HevcMv mv : Vectors(pb, rng)) {
            SCOPED_TRACE(testing::Message() << pb.w << "x" << pb.h << " at " << pb.x << "," << pb.y << " mv "
                                            << mv.x << "," << mv.y);
            // New buffers for each vector, so results left from the last one can't pass as right.
            // The stride is 64; the largest block leaves 8 rows of kFill below it, and narrower
            // ones leave columns to the right as well.
            std::vector<int16_t> luma(64 * 72, kFill), cb(64 * 40, kFill), cr(64 * 40, kFill);
            // The return value tells whether the luma samples were stored lowered by
            // kHevcInterpBias; the comparison below adds the bias back in that case. Chroma
            // samples are compared as they are.
            const int biased = HevcLumaMc16(k, luma.data(), ref.pic, pb, mv);
            HevcChromaMc16(k, cb.data(), cr.data(), ref.pic, pb, mv);
            int wrong = 0, outside = 0;
            for (int j = 0; j < 72; ++j)
                for (int i = 0; i < 64; ++i) {
                    const int16_t got = luma[j * 64 + i];
                    if (i < pb.w && j < pb.h)
                        wrong += got + kHevcInterpBias * biased != ref.Predict(0, pb, mv, i, j);
                    else
                        outside += got != kFill;
                }
            for (int p = 1; p < 3; ++p)
                for (int j = 0; j < 40; ++j)
                    for (int i = 0; i < 64; ++i) {
                        const int16_t got = (p == 1 ? cb : cr)[j * 64 + i];
                        if (i < pb.w / 2 && j < pb.h / 2)
                            wrong += got != ref.Predict(p, pb, mv, i, j);
                        else
                            outside += got != kFill;
                    }
            ASSERT_EQ(wrong, 0);
            ASSERT_EQ(outside, 0);
        }
}

// The whole current picture with the expected block written into it.
struct Expected {
    // Holds the margins too, so a write anywhere in the planes outside the block shows as a
    // difference. It must be built before the code under test runs, since it copies cur as it
    // stands at that moment.
    std::vector<uint8_t> planes[3];
    explicit Expected(const TestPicture &cur)
    {
        for (int p = 0; p < 3; ++p)
            planes[p] = cur.planes[p];
    }
    // x and y count from the picture's first sample. The cast keeps the low 8 bits, so value must
    // already lie in 0..255; 256 would become 0.
    void Set(const TestPicture &cur, int p, int x, int y, int value)
    {
        planes[p][static_cast<size_t>(y + cur.Margin(p)) * cur.Stride(p) + x + cur.Margin(p)] = uint8_t(value);
    }
    // Fills the block of pb in every plane with f(plane, i, j).
    template <typename F> void Block(const TestPicture &cur, const HevcPb &pb, F f)
    {
        // i and j count in the plane's own samples, and chroma halves both position and size: {16,
        // 8, 24, 32} covers 12 x 16 chroma samples at (8, 4).
        for (int p = 0; p < 3; ++p) {
            const int s = p ? 2 : 1;
            for (int j = 0; j < pb.h / s; ++j)
                for (int i = 0; i < pb.w / s; ++i)
                    Set(cur, p, pb.x / s + i, pb.y / s + j, f(p, i, j));
        }
    }
    // Samples of cur that differ from the expectation.
    int Differences(const TestPicture &cur) const
    {
        int n = 0;
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < planes[p].size(); ++i)
                n += planes[p][i] != cur.planes[p][i];
        return n;
    }
};

TEST(InterMc, EightBitDriversMatchTheStandardForEveryVectorAndWriteOnlyTheBlock)
{
    const HevcKernelTable k = PortableTable();
    std::mt19937 rng(19);
    TestPicture ref(128, 96, rng), cur(128, 96, rng);
    for (const HevcPb &pb : kBlocks)
        for (HevcMv mv : Vectors(pb, rng)) {
            SCOPED_TRACE(testing::Message() << pb.w << "x" << pb.h << " at " << pb.x << "," << pb.y << " mv "
                                            << mv.x << "," << mv.y);
            // cur keeps the blocks written for earlier vectors, so the expectation starts from its
            // present state and not from one first copy.
            Expected want(cur);
            // A 14-bit prediction holds an 8-bit sample times 64, so adding 32 rounds to nearest
            // before the shift: sample 100 is 6400, and 6432 >> 6 is 100 again. The filters can
            // overshoot, hence the clip.
            want.Block(cur, pb, [&](int p, int i, int j) { return StdClip((ref.Predict(p, pb, mv, i, j) + 32) >> 6); });
            HevcLumaMcPut(k, cur.pic, ref.pic, pb, mv);
            HevcChromaMcPut(k, cur.pic, ref.pic, pb, mv);
            ASSERT_EQ(want.Differences(cur), 0);
        }
}

// The bounds depend on position and picture size alone: (-pos - 71) * 4 below and (size - pos) * 4
// + 28 above, in quarter samples. At 64 of 96 that is -540 and 156; a vector between them comes
// back unchanged.
TEST(InterMc, ClampKeepsVectorsInsideTheBoundsAndStopsAtThem)
{
    struct Case {
        int16_t mv;
        int pos, size;
        int16_t want;
    } cases[] = {
        {-32768, 0, 128, -284},  {-285, 0, 128, -284}, {-284, 0, 128, -284},  {-283, 0, 128, -283},
        {32767, 0, 128, 540},    {541, 0, 128, 540},   {540, 0, 128, 540},    {539, 0, 128, 539},
        {-32768, 64, 96, -540},  {32767, 64, 96, 156}, {0, 64, 96, 0},        {-7, 4096 - 8, 4096, -7},
        {-32768, 4088, 4096, -16636}, {32767, 4088, 4096, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mv " << c.mv << " at " << c.pos << " of " << c.size);
        EXPECT_EQ(HevcClampMv({c.mv, 0}, c.pos, 0, c.size, 16).x, c.want);
        EXPECT_EQ(HevcClampMv({0, c.mv}, 0, c.pos, 16, c.size).y, c.want);
    }
}

// The result is about mv * tb / td, in whole-number steps. For 100 with td 2 and tb 1: (16384 + 1)
// / 2 = 8192, (8192 + 32) >> 6 = 128, and (100 * 128 + 127) >> 8 = 50. Halves go towards zero, so
// with td 4 and tb 1 a component of 2 gives 0 and 3 gives 1.
TEST(InterMc, ScaleFollowsThePocDistanceFormulaWithItsClips)
{
    // Values of the standard's scaling; equal distances leave the vector
    // as it is (at -120 the formula alone would give 257/256 of it).
    struct Case {
        // Both distances are clipped to -128..127 first, so 200 and 150 count as equal and leave
        // 300 as it is. A td of 0 acts as 1, which keeps the division defined: 7 with tb 3 gives
        // 21 either way.
        int mv, td, tb, want;
    } cases[] = {
        {100, 2, 1, 50},          {-100, 2, 1, -50},         {32767, 1, 127, 32767}, {-32768, 1, 127, -32768},
        {32767, 1, -128, -32768}, {7, 0, 3, 21},             {7, 1, 3, 21},          {256, 100, 100, 256},
        {256, -120, -120, 256},   {100, -300, 5, -4},        {100, -128, 5, -4},     {1, 4, 1, 0},
        {-1, 4, 1, 0},            {2, 4, 1, 0},              {3, 4, 1, 1},           {-3, 4, 1, -1},
        {300, 200, 150, 300},     {1000, 3, -7, -2332},      {-32768, -1, 1, 32767}, {5, 2, 0, 0},
        // Each distance just past its clip at either end.
        {256, -300, 127, -254},   {256, 64, 300, 508},       {256, 64, -300, -512},  {256, 200, 100, 202},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mv " << c.mv << " td " << c.td << " tb " << c.tb);
        const HevcMv got = HevcScaleMv({int16_t(c.mv), int16_t(c.mv)}, c.td, c.tb);
        EXPECT_EQ(got, (HevcMv{int16_t(c.want), int16_t(c.want)}));
    }
}

// Explicit weights of both lists for reference index ref, the others zero.
HevcPredWeights Weights(int lumaDenom, int chromaDenom, int ref, const int lw[2], const int lo[2],
                        const int cwt[2][2], const int co[2][2])
{
    // The other reference indices keep weight 0, so a lookup at the wrong index would give a flat
    // block and fail the comparison.
    HevcPredWeights w{};
    w.luma_log2_weight_denom = lumaDenom;
    w.ChromaLog2WeightDenom = chromaDenom;
    for (int l = 0; l < 2; ++l) {
        w.aLumaWeight[l][ref] = int16_t(lw[l]);
        w.aLumaOffset[l][ref] = int16_t(lo[l]);
        for (int c = 0; c < 2; ++c) {
            w.aChromaWeight[l][ref][c] = int16_t(cwt[l][c]);
            w.aChromaOffset[l][ref][c] = int16_t(co[l][c]);
        }
    }
    return w;
}

// The prediction paths: one list or two, default or explicit weights.
struct PathCase {
    const char *name;
    bool use0, use1, weighted, samePicture;
};

TEST(InterMc, PredictionOfABlockFollowsTheStandardOnEveryPath)
{
    const HevcKernelTable k = PortableTable();
    std::mt19937 rng(23);
    TestPicture ref0(128, 96, rng, 8), ref1(128, 96, rng, 16), cur(128, 96, rng, 12);
    auto scratch = std::make_unique<HevcPredScratch>();
    const int lw[2] = {45, -20}, lo[2] = {-7, 100}, cwt[2][2] = {{9, 3}, {-4, 20}}, co[2][2] = {{3, -2}, {127, -128}};
    // The weights sit at reference index 2, the one refIdx names below. Negative weights and
    // chroma offsets of 127 and -128 try the sign handling and the ends of the offset range.
    const HevcPredWeights weights = Weights(5, 3, 2, lw, lo, cwt, co);
    const PathCase paths[] = {
        {"list 0", true, false, false, false},          {"list 1", false, true, false, false},
        {"both", true, true, false, false},             {"weighted list 0", true, false, true, false},
        {"weighted list 1", false, true, true, false},  {"weighted both", true, true, true, false},
        {"both on one picture", true, true, false, true},
    };
    const HevcPb pb{16, 8, 24, 32};
    for (const PathCase &path : paths)
        for (int round = 0; round < 4; ++round) {
            HevcPuMotion m{};
            std::uniform_int_distribution<int> v(-200, 200);
            m.Mv[0] = {int16_t(v(rng)), int16_t(v(rng))};
            // The last round sends list 1 to the 16-bit limits in both directions, while list 0
            // keeps an ordinary vector.
            m.Mv[1] = round == 3 ? HevcMv{int16_t(-32768), 32767} : HevcMv{int16_t(v(rng)), int16_t(v(rng))};
            m.predFlag[0] = path.use0;
            m.predFlag[1] = path.use1;
            m.refIdx[0] = path.use0 ? 2 : -1;
            m.refIdx[1] = path.use1 ? 2 : -1;
            const TestPicture *r[2] = {&ref0, path.samePicture ? &ref0 : &ref1};
            SCOPED_TRACE(testing::Message() << path.name << " mv " << m.Mv[0].x << "," << m.Mv[0].y << " / "
                                            << m.Mv[1].x << "," << m.Mv[1].y);
            Expected want(cur);
            want.Block(cur, pb, [&](int p, int i, int j) {
                const int c = p - 1;
                const StdWeights wt = p == 0 ? StdWeights{5, lw[0], lw[1], lo[0], lo[1]}
                                             : StdWeights{3, cwt[0][c], cwt[1][c], co[0][c], co[1][c]};
                const int p0 = r[0]->Predict(p, pb, m.Mv[0], i, j), p1 = r[1]->Predict(p, pb, m.Mv[1], i, j);
                if (path.use0 && path.use1)
                    return StdOutput(p0, &p1, path.weighted ? &wt : nullptr);
                // With one list StdOutput gets its weight and offset in the first place, so those
                // of list 1 have to be moved there.
                const StdWeights uni = path.use0 ? wt : StdWeights{wt.log2Denom, wt.w1, 0, wt.o1, 0};
                return StdOutput(path.use0 ? p0 : p1, nullptr, path.weighted ? &uni : nullptr);
            });
            // Indexed by list, not by reference index: the pictures are already chosen here, while
            // refIdx still selects the weights.
            const HevcPicture *refs[2] = {&r[0]->pic, &r[1]->pic};
            HevcPredictPb(k, scratch.get(), cur.pic, refs, m, pb, path.weighted ? &weights : nullptr);
            ASSERT_EQ(want.Differences(cur), 0);
        }
}

// Weights of one (1 << denominator) with offset 0 give the default
// prediction; one field off by one anywhere, in the list a block uses, and
// the weighted formula holds again.
TEST(InterMc, WeightsOfOneAndTheirNeighboursFollowTheStandard)
{
    const HevcKernelTable k = PortableTable();
    std::mt19937 rng(31);
    TestPicture ref0(128, 96, rng, 8), ref1(128, 96, rng, 16), cur(128, 96, rng, 12);
    auto scratch = std::make_unique<HevcPredScratch>();
    // One is 1 << 6 = 64 for luma and 1 << 2 = 4 for chroma. With one list, (p * 64 + 2048) >> 12
    // equals the default (p + 32) >> 6; with a weight of 65 a prediction of 6400 gives 102 instead
    // of 100.
    const int lumaDenom = 6, chromaDenom = 2;
    // Which field of which list moves away from one: -1 none; 0 luma
    // weight, 1 luma offset, 2 + 2c chroma weight of c, 3 + 2c its offset.
    struct Change {
        int list, field, delta;
    };
    // A change in the list that a path does not use leaves that path's own weights at one, so
    // these cases also show that the other list's values have no influence.
    const Change changes[] = {{0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 1, 1}, {0, 1, -1}, {1, 2, 1},
                              {0, 3, -1}, {1, 4, -1}, {0, 5, 1}, {1, 0, 1}};
    const PathCase paths[] = {{"list 0", true, false, true, false},
                              {"list 1", false, true, true, false},
                              {"both", true, true, true, false}};
    const HevcPb pb{24, 16, 16, 8};
    for (const Change &change : changes)
        for (const PathCase &path : paths) {
            int lw[2] = {1 << lumaDenom, 1 << lumaDenom}, lo[2] = {0, 0};
            int cwt[2][2] = {{1 << chromaDenom, 1 << chromaDenom}, {1 << chromaDenom, 1 << chromaDenom}};
            int co[2][2] = {};
            int *fields[6] = {&lw[change.list],     &lo[change.list],     &cwt[change.list][0],
                              &co[change.list][0], &cwt[change.list][1], &co[change.list][1]};
            if (change.field >= 0)
                *fields[change.field] += change.delta;
            // Copies the numbers, so it must come after the change above. Index 1 has to match
            // refIdx below.
            const HevcPredWeights weights = Weights(lumaDenom, chromaDenom, 1, lw, lo, cwt, co);
            HevcPuMotion m{};
            m.Mv[0] = {5, -6}; // fractional in both directions: the biased path
            m.Mv[1] = {-9, 3};
            m.predFlag[0] = path.use0;
            m.predFlag[1] = path.use1;
            m.refIdx[0] = path.use0 ? 1 : -1;
            m.refIdx[1] = path.use1 ? 1 : -1;
            const TestPicture *r[2] = {&ref0, &ref1};
            SCOPED_TRACE(testing::Message() << path.name << ", list " << change.list << " field " << change.field
                                            << " by " << change.delta);
            Expected want(cur);
            want.Block(cur, pb, [&](int p, int i, int j) {
                const int c = p - 1;
                const StdWeights wt = p == 0 ? StdWeights{lumaDenom, lw[0], lw[1], lo[0], lo[1]}
                                             : StdWeights{chromaDenom, cwt[0][c], cwt[1][c], co[0][c], co[1][c]};
                const int p0 = r[0]->Predict(p, pb, m.Mv[0], i, j), p1 = r[1]->Predict(p, pb, m.Mv[1], i, j);
                if (path.use0 && path.use1)
                    return StdOutput(p0, &p1, &wt);
                const StdWeights uni = path.use0 ? wt : StdWeights{wt.log2Denom, wt.w1, 0, wt.o1, 0};
                return StdOutput(path.use0 ? p0 : p1, nullptr, &uni);
            });
            const HevcPicture *refs[2] = {&r[0]->pic, &r[1]->pic};
            HevcPredictPb(k, scratch.get(), cur.pic, refs, m, pb, &weights);
            ASSERT_EQ(want.Differences(cur), 0);
        }
}

// Two equal predictions average to themselves: (p + p + 64) >> 7 equals (p + 32) >> 6, so a
// prediction of 6437 gives 101 either way.
TEST(InterMc, BothListsOnOnePictureWithOneVectorEqualUniPrediction)
{
    const HevcKernelTable k = PortableTable();
    std::mt19937 rng(29);
    TestPicture ref(128, 96, rng, 4), uni(128, 96, rng), bi(128, 96, rng);
    // Both pictures must start from the same samples, since whole planes are compared, margins
    // included. The sizes are equal, so the vectors need no new storage and the pointers in bi.pic
    // stay good.
    bi.planes[0] = uni.planes[0], bi.planes[1] = uni.planes[1], bi.planes[2] = uni.planes[2];
    auto scratch = std::make_unique<HevcPredScratch>();
    const HevcPicture *refs[2] = {&ref.pic, &ref.pic};
    const HevcPb pb{32, 16, 16, 8};
    for (HevcMv mv : {HevcMv{5, -3}, HevcMv{-32768, 2}, HevcMv{6, 7}}) {
        // The two motions differ only in what they say about the second list, which one leaves
        // unused and two gives the same vector as the first.
        HevcPuMotion one{{mv, {}}, {1, 0}, {0, 0}, {0, -1}, {}};
        HevcPuMotion two{{mv, mv}, {1, 1}, {0, 0}, {0, 0}, {}};
        HevcPredictPb(k, scratch.get(), uni.pic, refs, one, pb, nullptr);
        HevcPredictPb(k, scratch.get(), bi.pic, refs, two, pb, nullptr);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(uni.planes[p], bi.planes[p]) << "plane " << p;
    }
}

} // namespace

} // namespace inter_mc_test
