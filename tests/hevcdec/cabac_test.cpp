// The arithmetic decoder against the standard's encoder (tools/hevc_cabac.py).
#include "cabac_encoder.h"
#include "hevcdec/hevc_cabac.h"
#include "hevcdec/hevc_slice_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace cabac_test {

using namespace hevctest;

namespace {

enum Kind { kCtx, kBypass, kTerm, kRaw };
// One step of a program. ctx matters only to kCtx and raw only to kRaw; value is the expected bin
// of the other three kinds.
struct Bin {
    Kind kind;
    int ctx, value;
    Bytes raw;
};

// Indexed by initType: the slice type that selects it while cabac_init_flag is 0.
const int kSliceTypeOfInitType[3] = {kHevcSliceI, kHevcSliceP, kHevcSliceB};

std::string Program(int initType, int qp, const std::vector<Bin> &bins)
{
    std::ostringstream p;
    p << "init " << initType << " " << qp << "\n";
    for (const Bin &b : bins) {
        if (b.kind == kCtx)
            p << "ctx " << b.ctx << " " << b.value << "\n";
        else if (b.kind == kBypass)
            p << "bypass " << b.value << "\n";
        else if (b.kind == kTerm)
            p << "term " << b.value << "\n";
        else {
            p << "bytes ";
            // Two digits for each byte, leading zero included, so 0x0A is written as 0a.
            for (uint8_t v : b.raw)
                p << "0123456789abcdef"[v >> 4] << "0123456789abcdef"[v & 15];
            p << "\n";
        }
    }
    return p.str();
}

// Decodes the encoder's bytes bin by bin; the run must end with a
// terminating 1 and use every byte.
void DecodeBack(int initType, int qp, const std::vector<Bin> &bins)
{
    Bytes data = EncodeBins(Program(initType, qp, bins));
    const size_t len = data.size();
    // The filler is non-zero and lies beyond the end given to the decoder, which still gets len as
    // the true size. Bins that depended on bytes past the end would be likely to come out wrong.
    data.resize(len + kHevcCabacPadding, 0xA5);
    HevcCabacState s{};
    HevcInitContexts(&s, kSliceTypeOfInitType[initType], 0, qp);
    HevcCabacStartAt(&s, data.data(), data.data() + len);
    // Set after a terminating 1, when the arithmetic decoder has to be restarted before it can
    // read another bin. The restart waits for the next item because raw bytes do their own resync,
    // and a second one would lose the position. After the last bin it stays pending, and only the
    // byte position is checked.
    bool restart = false;
    for (size_t i = 0; i < bins.size(); ++i) {
        const Bin &b = bins[i];
        if (restart && b.kind != kRaw) {
            ASSERT_NE(HevcCabacResync(&s, 0), nullptr) << "bin " << i;
            restart = false;
        }
        switch (b.kind) {
        case kCtx:
            ASSERT_EQ(HevcDecodeBin(&s, b.ctx), b.value) << "bin " << i << " ctx " << b.ctx;
            break;
        case kBypass:
            ASSERT_EQ(HevcDecodeBypass(&s), b.value) << "bin " << i;
            break;
        case kTerm:
            ASSERT_EQ(HevcDecodeTerminate(&s), b.value) << "bin " << i;
            restart = b.value == 1;
            break;
        case kRaw: {
            // One call both returns the start of the raw bytes and restarts decoding behind them,
            // so the pending restart is cleared here too.
            const uint8_t *p = HevcCabacResync(&s, int(b.raw.size()));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Bytes(p, p + b.raw.size()), b.raw);
            restart = false;
            break;
        }
        }
    }
    EXPECT_EQ(HevcCabacBytePos(&s), data.data() + len) << "the data is not used up exactly";
}

std::vector<Bin> RandomBins(std::mt19937 &rng, int count, bool withRestarts)
{
    std::vector<Bin> bins;
    // Each context gets a preferred value that it takes about eight times in ten. The states
    // therefore drift towards a strong bias, yet the less probable path is still taken often.
    std::vector<int> favoured(kHevcCtxUsed);
    for (int &f : favoured)
        f = int(rng() & 1);
    for (int i = 0; i < count; ++i) {
        // Of 100 draws, 60 are context bins and 35 bypass bins. The other five are terminate bins
        // of value 0, except that with restarts two of them become a terminating 1.
        const unsigned r = rng() % 100;
        if (r < 60) {
            const int ctx = int(rng() % kHevcCtxUsed);
            bins.push_back({kCtx, ctx, rng() % 10 < 8 ? favoured[ctx] : 1 - favoured[ctx], {}});
        } else if (r < 95) {
            bins.push_back({kBypass, 0, int(rng() & 1), {}});
        } else if (withRestarts && r < 97) {
            bins.push_back({kTerm, 0, 1, {}});
            // Half of the restarts carry raw bytes and half go straight on to more bins, so both
            // resync paths in DecodeBack are used.
            if (rng() & 1)
                bins.push_back({kRaw, 0, 0, Bytes{uint8_t(rng()), uint8_t(rng()), 0, 0xFF}});
        } else {
            bins.push_back({kTerm, 0, 0, {}});
        }
    }
    // DecodeBack checks that the data is used up, which needs a terminating 1 at the end.
    bins.push_back({kTerm, 0, 1, {}});
    return bins;
}

} // namespace

TEST(Cabac, RandomRunsDecodeBackBinForBin)
{
    std::mt19937 rng(40);
    // The QPs -5 and 60 lie outside the range 0 to 51 that context initialisation clips to, so
    // encoder and decoder must clip alike.
    for (int initType = 0; initType < 3; ++initType)
        for (int qp : {-5, 0, 22, 37, 51, 60}) {
            SCOPED_TRACE(testing::Message() << "initType " << initType << " qp " << qp);
            DecodeBack(initType, qp, RandomBins(rng, 3000, false));
        }
}

TEST(Cabac, RunsAcrossRestartsAndRawBytesDecodeBack)
{
    std::mt19937 rng(41);
    for (int round = 0; round < 4; ++round)
        DecodeBack(round % 3, 30, RandomBins(rng, 2000, true));
}

// Long MPS runs push a context to its last states, where an LPS leaves a
// range of 6 to 9 that takes a six- or seven-bit renormalisation.
TEST(Cabac, LpsDecisionsOnTheSmallestRangesDecodeRight)
{
    for (int qp : {0, 51}) {
        // The low bit of a state is its MPS. Context 2 and initType 0 must match the bins below
        // and the call to DecodeBack, or the long runs would start out as LPS decisions.
        const int mps = StandardInitState(kHevcCabacInitValues[0][2], qp) & 1;
        std::vector<Bin> bins;
        for (int round = 0; round < 30; ++round) {
            // An MPS raises pStateIdx by one up to 62, so 80 of them reach the top from any start.
            // The LPS that follows only drops the index and does not flip the MPS, which is why
            // mps holds for all 30 rounds.
            for (int i = 0; i < 80; ++i)
                bins.push_back({kCtx, 2, mps, {}});
            bins.push_back({kCtx, 2, 1 - mps, {}});
            // A bypass bin straight after the long renormalisation shows at once whether the
            // offset was shifted by the right number of bits.
            bins.push_back({kBypass, 0, round & 1, {}});
        }
        bins.push_back({kTerm, 0, 1, {}});
        DecodeBack(0, qp, bins);
    }
}

TEST(Cabac, RenormalisationShiftBringsEveryRangeBackTo256To511)
{
    // Starts at 2, the range left by a terminating 1, which needs the largest shift: 2 << 7 is
    // 256. A range of 6 needs a shift of 6 and becomes 384.
    for (int r = 2; r < 512; ++r) {
        const int shifted = r << kHevcNormShift[r];
        EXPECT_GE(shifted, 256) << r;
        EXPECT_LT(shifted, 512) << r;
    }
    // The packed table keeps each LPS range with the shift of that range
    // and the transitions of its state byte.
    for (int i = 0; i < 512; ++i) {
        // From the low byte up, an entry holds the LPS range, its shift, the transition at st and
        // the transition at -1 - st.
        const uint32_t e = kHevcBinTable[i];
        EXPECT_EQ(int(e & 0xFF), kHevcLpsRange[i]) << i;
        const int shifted = int(e & 0xFF) << ((e >> 8) & 0xFF);
        EXPECT_GE(shifted, 256) << i;
        EXPECT_LT(shifted, 512) << i;
        // The low seven bits of the index are the state byte; the two above them choose among four
        // LPS ranges for that state.
        const int st = i & 127;
        EXPECT_EQ((e >> 16) & 0xFF, kHevcStateTransition[st]) << i;
        // The index runs from -1 down to -128, so kHevcStateTransition must point into a table
        // with 128 entries in front of it.
        EXPECT_EQ(e >> 24, kHevcStateTransition[-1 - st]) << i;
    }
}

TEST(Cabac, EveryInitialisedStateFollowsTheStandardsFormula)
{
    HevcCabacState s{};
    for (int initType = 0; initType < 3; ++initType)
        for (int qp = 0; qp <= 51; ++qp) {
            HevcInitContexts(&s, kSliceTypeOfInitType[initType], 0, qp);
            for (int i = 0; i < kHevcCtxInit; ++i)
                ASSERT_EQ(s.aucCtx[i], StandardInitState(kHevcCabacInitValues[initType][i], qp))
                    << "ctx " << i << " initType " << initType << " qp " << qp;
        }
    // cabac_init_flag swaps P and B; an I slice keeps initType 0.
    HevcCabacState swapped{}, plain{};
    // P normally uses initType 1 and B uses 2. With the flag set P moves to 2, so its contexts
    // must equal those of a B slice without the flag.
    HevcInitContexts(&swapped, kHevcSliceP, 1, 30);
    HevcInitContexts(&plain, kHevcSliceB, 0, 30);
    EXPECT_EQ(0, memcmp(swapped.aucCtx, plain.aucCtx, kHevcCtxBytes));
    HevcInitContexts(&swapped, kHevcSliceI, 1, 30);
    HevcInitContexts(&plain, kHevcSliceI, 0, 30);
    EXPECT_EQ(0, memcmp(swapped.aucCtx, plain.aucCtx, kHevcCtxBytes));
}

// A lone terminating 1 leaves no bytes behind it, so a request for one raw byte must return null
// and keep the state as it was. The final call for zero bytes shows that the decoder can still
// resync afterwards, exactly at the end of the data.
TEST(Cabac, ResyncWithTooFewBytesLeftChangesNothing)
{
    Bytes data = EncodeBins(Program(0, 30, {{kTerm, 0, 1, {}}}));
    const size_t len = data.size();
    data.resize(len + kHevcCabacPadding);
    HevcCabacState s{};
    HevcCabacStartAt(&s, data.data(), data.data() + len);
    ASSERT_EQ(HevcDecodeTerminate(&s), 1);
    const HevcCabacState before = s;
    EXPECT_EQ(HevcCabacResync(&s, 1), nullptr);
    EXPECT_EQ(0, memcmp(&before, &s, sizeof(s)));
    EXPECT_EQ(HevcCabacResync(&s, 0), data.data() + len);
}

} // namespace cabac_test
