// Residual coding against the tools encoder's residual_coding(): random
// blocks of every size, component and scan come back level for level.
#include "cabac_encoder.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_syntax.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace residual_coding_test {

using namespace hevctest;

namespace {

// One combination to try. In scanIdx 0 is diagonal, 1 horizontal and 2 vertical, and tskip holds
// the value of the transform skip flag, with -1 for a PPS that does not allow it.
struct Case {
    int log2, cIdx, scanIdx;
    bool hiding;
    int tskip; // -1: none coded
};

// A block of sparse levels, mostly small, a few large; with sign hiding the
// lowest coefficient of each hiding sub-block gets the sign parity gives.
std::vector<int> RandomBlock(std::mt19937 &rng, const Case &c)
{
    const int n = 1 << c.log2;
    std::vector<int> v(size_t(n * n), 0);
    // A position is kept when a draw from 0 to 7 is at most density, so between 1 in 8 and 4 in 8
    // of them get a level.
    const int density = int(rng() % 4);
    for (int i = 0; i < n * n; ++i) {
        // Position 0 always gets a level, so no block is all zero; residual coding starts from a
        // last significant coefficient and cannot express an empty block.
        if (int(rng() % 8) > density && i != 0)
            continue;
        const unsigned r = rng() % 100;
        // The largest level is 100 + 4999 = 5099, which fits the 16-bit output the decoder writes.
        int level = r < 50 ? 1 : r < 75 ? 2 : r < 85 ? 3 : r < 97 ? 4 + int(rng() % 40) : 100 + int(rng() % 5000);
        v[size_t(i)] = (rng() & 1) ? -level : level;
    }
    return v;
}

// The diagonal / horizontal / vertical position order of a block.
std::vector<std::pair<int, int>> Order(int size, int scan)
{
    std::vector<std::pair<int, int>> o;
    if (scan == 1 || scan == 2) {
        for (int k = 0; k < size * size; ++k)
            o.push_back(scan == 1 ? std::pair{k % size, k / size} : std::pair{k / size, k % size});
        return o;
    }
    // Each diagonal runs from bottom left to top right: (0,0), then (0,1), (1,0), then (0,2),
    // (1,1), (2,0). Later diagonals pass through positions outside the block, which are walked but
    // not stored.
    for (int x = 0, y = 0; int(o.size()) < size * size;) {
        for (; y >= 0; --y, ++x)
            if (x < size && y < size)
                o.push_back({x, y});
        y = x;
        x = 0;
    }
    return o;
}

// With hiding, the sign of the last coefficient in coding order is not sent but read from the
// parity of the sub-block's levels. A random block would come back with other signs, so they are
// set here to what parity will say.
void ApplyHidingParity(std::vector<int> &v, const Case &c)
{
    const int n = 1 << c.log2;
    const auto sbOrder = Order(n / 4, c.scanIdx), inOrder = Order(4, c.scanIdx);
    for (auto [xs, ys] : sbOrder) {
        std::vector<int *> sig; // highest scan position first
        for (int p = 15; p >= 0; --p) {
            int &level = v[size_t((ys * 4 + inOrder[size_t(p)].second) * n + xs * 4 + inOrder[size_t(p)].first)];
            if (level)
                sig.push_back(&level);
        }
        // One coefficient spans no distance, and an empty list has no back() to take.
        if (sig.size() < 2)
            continue;
        int first = -1, lastPos = -1;
        for (int p = 15; p >= 0; --p)
            if (v[size_t((ys * 4 + inOrder[size_t(p)].second) * n + xs * 4 + inOrder[size_t(p)].first)]) {
                if (first < 0)
                    first = p;
                lastPos = p;
            }
        // Hiding applies only when the outer scan positions are more than 3 apart: 9 and 5
        // qualify, 9 and 6 do not.
        if (first - lastPos <= 3)
            continue;
        int sum = 0;
        for (int *l : sig)
            sum += std::abs(*l);
        // An odd sum means negative. Changing the sign leaves the sum of magnitudes as it was, so
        // the parity stays true.
        int *low = sig.back();
        *low = (sum & 1) ? -std::abs(*low) : std::abs(*low);
    }
}

} // namespace

TEST(ResidualCoding, RandomBlocksComeBackLevelForLevel)
{
    std::vector<Case> cases;
    for (int log2 = 2; log2 <= 5; ++log2)
        for (int cIdx = 0; cIdx < 2; ++cIdx) {
            // In 4:2:0 chroma has no 32 x 32 blocks, and the check below keeps the horizontal and
            // vertical scans to 4 x 4 and 8 x 8.
            if (cIdx && log2 == 5)
                continue;
            for (int scan = 0; scan < 3; ++scan) {
                if (scan && log2 > 3)
                    continue;
                // Cases are added in pairs, so the count is even when hiding is false: 4 x 4
                // blocks without hiding get skip flag 0, those with hiding get 1.
                for (bool hiding : {false, true})
                    cases.push_back({log2, cIdx, scan, hiding, log2 == 2 ? int(cases.size() & 1) : -1});
            }
        }
    // One encoder run: each block is its own substream with fresh contexts.
    std::mt19937 rng(115);
    struct Coded {
        Case c;
        int initType;
        std::vector<int> block;
    };
    std::vector<Coded> coded;
    std::ostringstream p;
    for (const Case &c : cases)
        for (int round = 0; round < 6; ++round) {
            Coded k{c, round % 3, RandomBlock(rng, c)};
            // Has to happen before the block is written out, since k.block is both the encoder's
            // input and the expected result.
            if (c.hiding)
                ApplyHidingParity(k.block, c);
            p << "init " << k.initType << " 32\nresidual " << c.log2 << " " << c.cIdx << " " << c.scanIdx << " "
              << c.hiding << " " << c.tskip;
            for (int v : k.block)
                p << " " << v;
            p << "\nterm 1\n";
            coded.push_back(std::move(k));
        }
    Bytes data = EncodeBins(p.str());
    const size_t len = data.size();
    // len is taken before the padding is added, so the end given to the decoder is the end of the
    // coded data. The pointers are taken after the resize, which may move the buffer.
    data.resize(len + kHevcCabacPadding);
    Harness h;
    auto *dec = static_cast<HevcDecoder *>(h.Create(64, 64, 2));
    dec->pCurPPS = HevcPpsSlot(dec, 0);
    HevcCabacStartAt(dec->pstCabac, data.data(), data.data() + len);
    // Indexed by initType: with a 0 passed for the next argument, I, P and B slices must select
    // the same contexts as the encoder's 0, 1 and 2.
    const int sliceTypes[3] = {kHevcSliceI, kHevcSliceP, kHevcSliceB};
    for (size_t k = 0; k < coded.size(); ++k) {
        const Case &c = coded[k].c;
        const std::vector<int> &block = coded[k].block;
        // The first substream was opened by HevcCabacStartAt; each later one begins where the
        // terminate bin closed the one before.
        if (k > 0) {
            ASSERT_NE(HevcCabacResync(dec->pstCabac, 0), nullptr);
        }
        dec->pCurPPS->sign_data_hiding_enabled_flag = c.hiding;
        dec->pCurPPS->transform_skip_enabled_flag = c.tskip >= 0;
        HevcInitContexts(dec->pstCabac, sliceTypes[coded[k].initType], 0, 32);
        HevcTuRecord tu{};
        // Filled with a pattern instead of zeros, so the comparison also proves that the decoder
        // writes the zero coefficients itself.
        std::vector<int16_t> out(block.size(), 0x5555);
        SCOPED_TRACE(testing::Message() << "log2 " << c.log2 << " cIdx " << c.cIdx << " scan " << c.scanIdx
                                        << " hiding " << c.hiding << " block " << k);
        ASSERT_EQ(HevcResidualCoding(dec, &tu, c.log2, 0, c.cIdx, out.data(), c.scanIdx), HEVCD_OK);
        ASSERT_EQ(std::vector<int>(out.begin(), out.end()), block);
        EXPECT_EQ(tu.transform_skip_flag[c.cIdx], c.tskip > 0 ? 1 : 0);
        // end is one past the last nonzero raster index, and cols is the width in use rounded up
        // to whole sub-blocks: a level in column 5 gives (5 + 4) / 4 * 4 = 8.
        int end = 0, cols = 0;
        const int n = 1 << c.log2;
        for (int i = 0; i < n * n; ++i)
            if (block[size_t(i)]) {
                end = i + 1;
                cols = std::max(cols, (i % n + 4) / 4 * 4);
            }
        EXPECT_EQ(tu.aiCoeffEnd[c.cIdx], end);
        EXPECT_EQ(tu.aiCoeffCols[c.cIdx], cols);
        ASSERT_EQ(HevcDecodeTerminate(dec->pstCabac), 1);
    }
    // After the last block the reader must stand exactly at the end of the data, neither short of
    // it nor in the padding.
    EXPECT_EQ(HevcCabacBytePos(dec->pstCabac), data.data() + len);
}

} // namespace residual_coding_test
