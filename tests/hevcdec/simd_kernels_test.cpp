// The faster kernel members against their portable twins, the table the
// installers leave for each set of processor flags, and whole streams
// decoded alike with and without them.
#include "scoped_env.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_interp.h"
#include "hevcdec/hevc_interp_sse41.h"
#include "hevcdec/hevc_picture.h"
#include "hevcdec/hevc_sao_kernels.h"
#include "hevcdec/hevc_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace simd_kernels_test {

using namespace hevctest;

namespace {

// Guards the calls to SSE4.1 and AVX members, since running one on a processor without those
// instructions would fault. The tests below call the SSE2 members without asking here.
bool Has(uint32_t bit)
{
    return (HevcDetectCpu() & bit) != 0;
}

// Treats the table as a plain array of pointer-sized entries, so i must be below kHevcKernelCount.
// memcpy reads the bytes of a member declared with another function type without going through a
// wrongly typed lvalue.
HevcKernelEntry Slot(const HevcKernelTable &t, size_t i)
{
    HevcKernelEntry e;
    memcpy(&e, reinterpret_cast<const char *>(&t) + i * sizeof(e), sizeof(e));
    return e;
}

// The inverse of Slot: the byte distance from the start of the table, divided by the entry size.
// The member must lie inside the very table passed as t, because a pointer into another copy would
// give a meaningless index.
size_t SlotOf(const HevcKernelTable &t, const void *member)
{
    return size_t(static_cast<const char *>(member) - reinterpret_cast<const char *>(&t)) / sizeof(HevcKernelEntry);
}

// Brings function pointers of different signatures to one type so that they can be compared and
// stored side by side. The result is only compared or cast back to its own type, not called as a
// HevcKernelEntry.
template <typename F> HevcKernelEntry E(F f)
{
    return reinterpret_cast<HevcKernelEntry>(f);
}

// Every slot of the installed table: the portable table except the slots
// named for the flags.
TEST(KernelInstall, TableForEachFlagSet)
{
    // The portable table is the baseline for both sides of the comparison. Its slots must all be
    // filled first: a slot left null here would be copied into want and got alike and compare
    // equal without proving anything.
    HevcKernelTable portable;
    HevcFillPortableKernels(&portable);
    for (size_t i = 0; i < size_t(kHevcKernelCount); ++i)
        ASSERT_NE(Slot(portable, i), nullptr) << "portable slot " << i;

    // One set of processor flags and the members expected from it. The two row copy slots have
    // separate fields because they can hold different members, while sse41 stands for a whole
    // group of slots that changes together.
    struct Case {
        uint32_t flags;
        HevcKernelEntry chromaV, chromaH, copy0, copy1, pad;
        bool sse41;
        HevcKernelEntry average;
    };
    const HevcKernelEntry pV = E(&HevcDeblockChromaV), pH = E(&HevcDeblockChromaH), pCopy = E(&HevcCopyRows),
                          pPad = E(&HevcPadPlane);
    const HevcKernelEntry sV = E(&HevcDeblockChromaVSse2), sH = E(&HevcDeblockChromaHSse2),
                          sCopy = E(&HevcCopyRowsSse2), sCopyU = E(&HevcCopyRowsUnalignedSse2),
                          sPad = E(&HevcPadPlaneSse2), aCopy = E(&HevcCopyRowsAvx), aPad = E(&HevcPadPlaneAvx);
    const HevcKernelEntry pAverage = E(&HevcAveragePut), sAverage = E(&HevcAveragePutSse2);
    // The rows show how the bits combine. Bit 0x10 brings the SSE2 members and 0x80 the SSE4.1
    // group, each without the other. In 0x490 the added 0x400 moves the first row copy and the
    // padding on to AVX, while the second row copy keeps its unaligned SSE2 member.
    const Case cases[] = {
        {0, pV, pH, pCopy, pCopy, pPad, false, pAverage},
        {0x10, sV, sH, sCopy, sCopyU, sPad, false, sAverage},
        // SSE4.1 alone, as on the processors whose SSE2 bit the detection drops
        {0x80, pV, pH, pCopy, pCopy, pPad, true, pAverage},
        {0x90, sV, sH, sCopy, sCopyU, sPad, true, sAverage},
        {0x490, sV, sH, aCopy, sCopyU, aPad, true, sAverage},
        // every bit but the three the installers read
        {~0x490u, pV, pH, pCopy, pCopy, pPad, false, pAverage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        // Starting from the portable table means that any slot not overwritten below is expected
        // to stay portable, so an installer that changes an extra slot fails the comparison.
        HevcKernelTable want = portable;
        want.apfnDeblockChroma[0] = reinterpret_cast<HevcDeblockChromaFn>(c.chromaV);
        want.apfnDeblockChroma[1] = reinterpret_cast<HevcDeblockChromaFn>(c.chromaH);
        want.apfnRowCopy[0] = reinterpret_cast<HevcCopyRowsFn>(c.copy0);
        want.apfnRowCopy[1] = reinterpret_cast<HevcCopyRowsFn>(c.copy1);
        want.pfnPadPlane = c.pad;
        want.pfnAveragePut = reinterpret_cast<HevcAveragePutFn>(c.average);
        if (c.sse41) {
            // Index i stands for block size 4 << i here and in the arrays of four below, so the
            // order 4, 8, 16, 32 must be kept.
            const HevcDequantFlatFn flat[4] = {&HevcDequantFlat4Sse41, &HevcDequantFlat8Sse41,
                                               &HevcDequantFlat16Sse41, &HevcDequantFlat32Sse41};
            for (int i = 0; i < 4; ++i)
                want.apfnDequantFlat[i] = flat[i];
            // These slots are indexed by the transform's constant and not by size, because two of
            // the kinds besides the 4x4 DCT, the 4x4 DST and transform skip, also work on 4x4
            // blocks.
            want.apfnTransformAdd[kHevcIdst4] = &HevcIdst4AddSse41;
            want.apfnTransformAdd[kHevcIdct4] = &HevcIdct4AddSse41;
            want.apfnTransformAdd[kHevcIdct8] = &HevcIdct8AddSse41;
            want.apfnTransformAdd[kHevcIdct16] = &HevcIdct16AddSse41;
            want.apfnTransformAdd[kHevcIdct32] = &HevcIdct32AddSse41;
            want.apfnTransformAdd[kHevcTransformSkip4] = &HevcTransformSkipAddSse41;
            const HevcDcAddFn dc[4] = {&HevcDcAdd4Sse41, &HevcDcAdd8Sse41, &HevcDcAdd16Sse41, &HevcDcAdd32Sse41};
            for (int i = 0; i < 4; ++i)
                want.apfnDcAdd[i] = dc[i];
            // Index 0 holds the V member and index 1 the H member, as in the chroma slots above.
            // Entries 2 and 3 keep their portable members, which the checks at the end of the loop
            // name outright.
            want.apfnDeblockLuma[0] = &HevcDeblockLumaVSse41;
            want.apfnDeblockLuma[1] = &HevcDeblockLumaHSse41;
            want.pfnBsMotion = &HevcBsMotionSse41;
            want.pfnSaoBand = &HevcSaoBandSse41;
            want.pfnSaoEdge = &HevcSaoEdgeSse41;
            // The interpolation slots are too many to list, so the expected ones come from the
            // function that puts them into a table. The comparison then shows that the installer
            // leaves the same members in the same slots.
            HevcPutInterpKernelsSse41(&want);
            for (int i = 0; i < 4; ++i) {
                // The first index of modes follows a fixed order: vertical, horizontal, from top
                // right, from bottom left, from top left. Swapping two rows would put a valid
                // function of the same type in the wrong slot, which only a comparison like this
                // one notices.
                want.apfnIntraPlanar[i] = kHevcIntraSse41.planar[i];
                want.apfnIntraAngular[i] = kHevcIntraSse41.angular[i];
                want.apfnIntraVertical[i] = kHevcIntraSse41.modes[0][i];
                want.apfnIntraHorizontal[i] = kHevcIntraSse41.modes[1][i];
                want.apfnIntraFromTopRight[i] = kHevcIntraSse41.modes[2][i];
                want.apfnIntraFromBottomLeft[i] = kHevcIntraSse41.modes[3][i];
                want.apfnIntraFromTopLeft[i] = kHevcIntraSse41.modes[4][i];
            }
        }
        // The installer works on a table that is already complete and replaces only the slots it
        // has a faster member for, so got has to start as a copy of the portable table.
        HevcKernelTable got = portable;
        HevcInstallFasterKernels(&got, c.flags);
        // EXPECT rather than ASSERT lets the loop run on, so one run lists every slot that differs
        // for these flags.
        for (size_t i = 0; i < size_t(kHevcKernelCount); ++i)
            EXPECT_EQ(Slot(got, i), Slot(want, i)) << "slot " << i;
        // the entries with no-filter flags stay portable
        EXPECT_EQ(Slot(got, SlotOf(got, &got.apfnDeblockChroma[2])), pV);
        EXPECT_EQ(Slot(got, SlotOf(got, &got.apfnDeblockChroma[3])), pH);
        EXPECT_EQ(Slot(got, SlotOf(got, &got.apfnDeblockLuma[2])), E(&HevcDeblockLumaV));
        EXPECT_EQ(Slot(got, SlotOf(got, &got.apfnDeblockLuma[3])), E(&HevcDeblockLumaH));
    }
}

// Each installer touches its family only: run alone on the full flags, it
// changes no slot outside its own.
TEST(KernelInstall, EachInstallerTouchesOnlyItsFamily)
{
    HevcKernelTable portable;
    HevcFillPortableKernels(&portable);
    // A family is a run of neighbouring slots: a pointer to its first member and its length in
    // slots, not bytes. Adding a slot to a family, or moving one within the table, means updating
    // these counts.
    struct Family {
        void (*install)(HevcKernelTable *, uint32_t);
        const void *first;
        int count;
    };
    const HevcKernelTable &p = portable;
    const Family families[] = {
        {&HevcInstallDeblockKernels, p.apfnDeblockLuma, 9},  {&HevcInstallSaoKernels, &p.pfnSaoBand, 2},
        {&HevcInstallTransformKernels, p.apfnDequantScaled, 18}, {&HevcInstallIntraKernels, p.apfnIntraPlanar, 39},
        {&HevcInstallMcKernels, p.apfnLumaInterp16, 106},     {&HevcInstallRowCopyKernels, p.apfnRowCopy, 2},
        {&HevcInstallPadKernels, &p.pfnPadPlane, 1},        {&HevcInstallAverageKernels, &p.pfnAveragePut, 1},
    };
    for (const Family &f : families) {
        HevcKernelTable got = portable;
        // With all bits set, each flag test in an installer succeeds. This works on any processor
        // because the members are only stored in the table and compared, not run.
        f.install(&got, 0xFFFFFFFFu);
        // The first pointers were taken from portable, through p, so the index has to be computed
        // against portable and not against got.
        const size_t first = SlotOf(portable, f.first);
        for (size_t i = 0; i < size_t(kHevcKernelCount); ++i) {
            // The family covers first up to but not including first + count. For a count of 2, the
            // slots first and first + 1 are skipped and first + 2 is checked again.
            if (i >= first && i < first + size_t(f.count))
                continue;
            EXPECT_EQ(Slot(got, i), Slot(portable, i)) << "slot " << i << " by family at " << first;
        }
    }
}

// Fills the whole buffer, guard area included. With an even stride, pattern 3 gives whole columns
// of 0 and 255 in turn, so its steps run along a row. The default pattern stays within 124 to 132.
void FillPattern(std::vector<uint8_t> &buf, int pattern, std::mt19937 &rng)
{
    for (size_t i = 0; i < buf.size(); ++i) {
        switch (pattern) {
        case 0: buf[i] = uint8_t(rng()); break;
        case 1: buf[i] = 0; break;
        case 2: buf[i] = 255; break;
        case 3: buf[i] = (i & 1) ? 255 : 0; break; // the largest steps
        default: buf[i] = uint8_t(128 + int(rng() % 9) - 4); break; // small steps that get filtered
        }
    }
}

// Both members start from identical buffers, and the whole 24 x 24 area is compared afterwards, so
// a sample changed outside the filtered edge fails as surely as a wrong result.
TEST(SimdKernels, ChromaDeblockEqualsPortable)
{
    constexpr int kStride = 24;
    // The pairs mix zero with non-zero entries in both positions, so a member that used one entry
    // for both would differ from the portable result.
    const int32_t tcs[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {4, 17}, {24, 24}, {53, 53}, {25, 0}};
    const uint8_t flagSets[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::mt19937 rng(44);
    struct Pair {
        HevcDeblockChromaFn portable, fast;
        const char *name;
    };
    const Pair pairs[] = {{&HevcDeblockChromaV, &HevcDeblockChromaVSse2, "V"},
                          {&HevcDeblockChromaH, &HevcDeblockChromaHSse2, "H"}};
    for (const Pair &pr : pairs)
        for (int pattern = 0; pattern < 5; ++pattern)
            for (const auto &tc : tcs)
                for (int f = -1; f < 16; ++f) // every pair of P and Q flags
                    for (int rep = 0; rep < 4; ++rep) {
                        std::vector<uint8_t> a(kStride * kStride);
                        FillPattern(a, pattern, rng);
                        std::vector<uint8_t> b = a;
                        // The low two bits of f choose the P flags and the next two the Q flags.
                        // For f = 6, 6 & 3 = 2 gives P {0, 1} and 6 >> 2 = 1 gives Q {1, 0}. f =
                        // -1 passes null for both, the form of the call without flags.
                        const uint8_t *np = f < 0 ? nullptr : flagSets[f & 3];
                        const uint8_t *nq = f < 0 ? nullptr : flagSets[f >> 2];
                        // Row 8, column 8 leaves eight samples on the near side of the edge, in
                        // either direction, for the filter to read and change.
                        const int at = 8 * kStride + 8;
                        pr.portable(a.data() + at, kStride, tc, np, nq);
                        pr.fast(b.data() + at, kStride, tc, np, nq);
                        ASSERT_EQ(a, b) << pr.name << " pattern " << pattern << " tc " << tc[0] << "," << tc[1]
                                        << " flags " << f;
                    }
}

TEST(SimdKernels, RowCopiesEqualPortable)
{
    std::vector<HevcCopyRowsFn> members = {&HevcCopyRowsSse2, &HevcCopyRowsUnalignedSse2};
    // The SSE2 members are listed unconditionally, but the AVX one joins only if the processor
    // reports it, so the loop below never calls it elsewhere.
    if (Has(kHevcCpuAvx))
        members.push_back(&HevcCopyRowsAvx);
    std::mt19937 rng(7);
    // The widest copy at the largest offset ends at 129 + 16 = 145, inside the stride, so bytes
    // written past the width land in the same row's spare part and show up in the comparison.
    constexpr int kStride = 160;
    for (HevcCopyRowsFn fast : members)
        for (int width : {1, 2, 4, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 128, 129})
            for (int rows : {1, 2, 3})
                for (int offset : {0, 1, 3, 16}) {
                    // Copies start at row 1 and cover at most three rows, which leaves row 0 and
                    // row 4 as guards. The destination holds random bytes of its own, so a missed
                    // or extra byte is unlikely to match by chance.
                    std::vector<uint8_t> src(kStride * 5), a(kStride * 5);
                    FillPattern(src, 0, rng);
                    FillPattern(a, 0, rng);
                    std::vector<uint8_t> b = a;
                    HevcCopyRows(src.data() + kStride + offset, a.data() + kStride + offset, width, rows, kStride);
                    fast(src.data() + kStride + offset, b.data() + kStride + offset, width, rows, kStride);
                    ASSERT_EQ(a, b) << "width " << width << " rows " << rows << " offset " << offset;
                }
}

// The average of two blocks: every width a prediction block or its chroma
// has, the odd sums rounding up, nothing written around the block; and the
// portable member against the standard's bi-prediction of two copies,
// ((a << 6) + (b << 6) + 64) >> 7.
TEST(SimdKernels, AverageOfTwoBlocksEqualsPortable)
{
    std::mt19937 rng(11);
    constexpr int kStride = 80, kStride1 = 96; // the second block's plane apart from the first's
    for (int width : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64})
        for (int height : {1, 2, 4, 8})
            for (int pattern : {0, 1, 2}) {
                std::vector<uint8_t> s0(kStride * 10), s1(kStride1 * 10), a(kStride * 10);
                FillPattern(s0, pattern, rng);
                FillPattern(s1, 0, rng);
                FillPattern(a, 0, rng);
                std::vector<uint8_t> b = a, want = a;
                // The two sources start at different rows and columns and have different strides,
                // so a member that used one stride or offset for both would read the wrong
                // samples. The second block is the tighter fit: two rows plus a height of 8 fills
                // its ten rows exactly.
                const int at = kStride + 7, at1 = 2 * kStride1 + 3;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const int i = at + y * kStride + x, j = at1 + y * kStride1 + x;
                        // For samples 1 and 2 this is (64 + 128 + 64) >> 7 = 2, so the half rounds
                        // up. The samples promote to int before the shift, so nothing overflows.
                        want[size_t(i)] = uint8_t(((s0[size_t(i)] << 6) + (s1[size_t(j)] << 6) + 64) >> 7);
                    }
                HevcAveragePut(a.data() + at, kStride, s0.data() + at, kStride, s1.data() + at1, kStride1, width,
                               height);
                HevcAveragePutSse2(b.data() + at, kStride, s0.data() + at, kStride, s1.data() + at1, kStride1, width,
                                   height);
                // Both members are held against the computed result rather than against each
                // other, so an error they shared would still show. Because want began as a copy of
                // the destination, this also checks the bytes around the block.
                ASSERT_EQ(a, want) << "width " << width << " height " << height;
                ASSERT_EQ(b, want) << "width " << width << " height " << height;
            }
}

TEST(SimdKernels, PadPlaneEqualsPortable)
{
    std::vector<HevcPadPlaneFn> members = {&HevcPadPlaneSse2};
    if (Has(kHevcCpuAvx))
        members.push_back(&HevcPadPlaneAvx);
    std::mt19937 rng(9);
    struct Case {
        int width, height, marginX, marginY;
    };
    // Besides the margins built from kHevcPicMargin, the cases take odd widths, margins that are
    // no multiple of a vector's size, a margin wider than the picture (8 with 16) and a vertical
    // margin of zero.
    const Case cases[] = {{64, 8, kHevcPicMargin, kHevcPicMargin},
                          {32, 9, kHevcPicMargin / 2, kHevcPicMargin / 2},
                          {17, 5, 3, 2},
                          {8, 3, 16, 1},
                          {100, 4, 33, 31},
                          {1, 2, 1, 0}};
    for (HevcPadPlaneFn fast : members)
        for (const Case &c : cases)
            for (int threadType : {0, 1}) {
                // The eight spare bytes split into four on each side, and the two spare rows into
                // one above and one below. For width 17, height 5 and margins 3 and 2, the stride
                // is 31, there are 11 rows, and origin is 3 * 31 + 3 + 4 = 100.
                const int stride = c.width + 2 * c.marginX + 8; // spare bytes beyond each margin
                const int rows = c.height + 2 * c.marginY + 2;
                std::vector<uint8_t> a(size_t(stride * rows));
                FillPattern(a, 0, rng);
                std::vector<uint8_t> b = a;
                const int origin = (c.marginY + 1) * stride + c.marginX + 4;
                // Both calls receive the address of the picture's first sample, not of the buffer,
                // and reach the margins at negative offsets from it.
                HevcPadPlane(threadType, a.data() + origin, c.width, c.height, stride, c.marginX, c.marginY);
                fast(threadType, b.data() + origin, c.width, c.height, stride, c.marginX, c.marginY);
                ASSERT_EQ(a, b) << "width " << c.width << " margins " << c.marginX << "," << c.marginY
                                << " thread type " << threadType;
            }
}

// Coefficient blocks: random in a range, all at one value, or coded only in
// the first columns.
std::vector<int16_t> Coeffs(int n, int kind, std::mt19937 &rng)
{
    // Kinds 5 and 6 both take the default branch, with values from -32 to 32. What sets them
    // apart, the zeroed columns and rows, is done by the transform test afterwards.
    std::vector<int16_t> c(size_t(n * n));
    for (int16_t &v : c) {
        switch (kind) {
        case 0: v = int16_t(int(rng() % 512) - 256); break;
        case 1: v = int16_t(rng()); break; // the whole 16-bit range, saturating
        case 2: v = 32767; break;
        case 3: v = -32768; break;
        case 4: v = 0; break;
        default: v = int16_t(int(rng() % 65) - 32); break;
        }
    }
    return c;
}

TEST(SimdKernels, TransformsEqualPortable)
{
    if (!Has(kHevcCpuSse41))
        GTEST_SKIP() << "no SSE4.1";
    struct Pair {
        HevcTransformAddFn portable, fast;
        int n;
    };
    const Pair pairs[] = {{&HevcIdst4Add, &HevcIdst4AddSse41, 4},         {&HevcIdct4Add, &HevcIdct4AddSse41, 4},
                          {&HevcIdct8Add, &HevcIdct8AddSse41, 8},         {&HevcIdct16Add, &HevcIdct16AddSse41, 16},
                          {&HevcIdct32Add, &HevcIdct32AddSse41, 32},      {&HevcTransformSkipAdd, &HevcTransformSkipAddSse41, 4}};
    std::mt19937 rng(21);
    constexpr int kStride = 48;
    for (const Pair &pr : pairs)
        for (int kind = 0; kind < 7; ++kind)
            for (int samples = 0; samples < 5; ++samples)
                for (int columns : {1, 4, 8, 12, 16, 32}) {
                    // Counts above the block size are dropped except 32, which runs for every
                    // size. A 4x4 block thus gets 1, 4 and 32, so a column count larger than the
                    // block has to work too.
                    if (columns > pr.n && columns != 32)
                        continue;
                    std::vector<int16_t> ca = Coeffs(pr.n, kind, rng);
                    // Coded values only in the first columns, as the callers
                    // say; kind 6 also only in the first rows (a random
                    // count, the last of them always coded), as most blocks.
                    const int rows = kind == 6 ? 1 + int(rng() % uint32_t(pr.n)) : pr.n;
                    // Kinds 0 to 4 keep whatever lies beyond the stated columns, so there both
                    // members must also treat those values alike. Kinds 5 and 6 clear them, and
                    // kind 6 clears the rows from rows on as well.
                    if (kind >= 5)
                        for (int y = 0; y < pr.n; ++y)
                            for (int x = 0; x < pr.n; ++x)
                                if (x >= columns || y >= rows)
                                    ca[size_t(y * pr.n + x)] = 0;
                    // The random fill may have left the last coded row all zero, so its first
                    // coefficient is forced to 9. With n = 8 and rows = 3 that is index 16. A
                    // member that finds the last coded row by itself then meets every possible
                    // end.
                    if (kind == 6)
                        ca[size_t((rows - 1) * pr.n)] = 9;
                    // Each member gets its own coefficients, so anything the portable one does to
                    // its block cannot reach the fast one. Only the picture samples are compared
                    // afterwards.
                    std::vector<int16_t> cb = ca;
                    std::vector<uint8_t> a(kStride * (pr.n + 4));
                    FillPattern(a, samples, rng);
                    std::vector<uint8_t> b = a;
                    // Two rows above, two below and eight columns on either side of the largest
                    // block are guards, and the smaller blocks have more room to the right.
                    const int at = 2 * kStride + 8;
                    pr.portable(kStride, ca.data(), a.data() + at, columns);
                    pr.fast(kStride, cb.data(), b.data() + at, columns);
                    ASSERT_EQ(a, b) << "size " << pr.n << " kind " << kind << " samples " << samples << " columns "
                                    << columns;
                }
}

// Every residual a DC-only block can have (-256..256) on every sample
// pattern, the ends included where the saturating steps clamp.
TEST(SimdKernels, DcAddEqualsPortable)
{
    if (!Has(kHevcCpuSse41))
        GTEST_SKIP() << "no SSE4.1";
    // Both arrays are indexed by s, with block size 4 << s, so their entries must stay in the same
    // order.
    const HevcDcAddFn portable[4] = {&HevcDcAdd4, &HevcDcAdd8, &HevcDcAdd16, &HevcDcAdd32};
    const HevcDcAddFn fast[4] = {&HevcDcAdd4Sse41, &HevcDcAdd8Sse41, &HevcDcAdd16Sse41, &HevcDcAdd32Sse41};
    std::mt19937 rng(22);
    constexpr int kStride = 48;
    for (int s = 0; s < 4; ++s) {
        const int n = 4 << s;
        for (int samples = 0; samples < 5; ++samples)
            for (int residual = -256; residual <= 256; ++residual) {
                std::vector<uint8_t> a(kStride * (n + 4));
                FillPattern(a, samples, rng);
                // The copy is taken before either call, so both members add the same residual to
                // the same samples and neither sees the other's output.
                std::vector<uint8_t> b = a;
                const int at = 2 * kStride + 8;
                portable[s](kStride, residual, a.data() + at);
                fast[s](kStride, residual, b.data() + at);
                ASSERT_EQ(a, b) << "size " << n << " samples " << samples << " residual " << residual;
            }
    }
}

TEST(SimdKernels, TransformSkipAtTheTopOfTheRange)
{
    if (!Has(kHevcCpuSse41))
        GTEST_SKIP() << "no SSE4.1";
    // The first three bases lie close enough to 32767 that adding a rounding term of 16 can pass
    // the 16-bit limit, and the last sits at the opposite end of the range.
    for (int base : {32720, 32752, 32760, -32768})
        for (int dst : {0, 200, 255}) {
            std::vector<int16_t> ca(16), cb;
            // Adding i gives neighbouring coefficients, so rounding is tested on either side of a
            // step. The clamp keeps the cast from wrapping: base 32760 reaches 32767 at i = 7 and
            // stays there.
            for (int i = 0; i < 16; ++i)
                ca[size_t(i)] = int16_t(std::clamp(base + i, -32768, 32767));
            cb = ca;
            // With a stride of 8, offset 16 is the start of row 2. The 4x4 block covers rows 2 to
            // 5, leaving two guard rows above and below.
            std::vector<uint8_t> a(64, uint8_t(dst)), b = a;
            HevcTransformSkipAdd(8, ca.data(), a.data() + 16, 4);
            HevcTransformSkipAddSse41(8, cb.data(), b.data() + 16, 4);
            ASSERT_EQ(a, b) << base << " onto " << dst;
            // the oracle: 32752 + 16 is 1024 * 32 in full precision, not a
            // wrapped negative sum
            if (base == 32752) {
                // Sample 16 belongs to the first coefficient, exactly 32752. Its residual of 1024
                // saturates the sample to 255 for each dst, whereas a wrapped sum would give -1024
                // and a sample of 0.
                EXPECT_EQ(int(b[16]), std::min(255, dst + 1024)) << dst;
            }
        }
}

TEST(SimdKernels, FlatDequantEqualsPortable)
{
    if (!Has(kHevcCpuSse41))
        GTEST_SKIP() << "no SSE4.1";
    const HevcDequantFlatFn portable[4] = {&HevcDequantFlat4, &HevcDequantFlat8, &HevcDequantFlat16,
                                           &HevcDequantFlat32};
    const HevcDequantFlatFn fast[4] = {&HevcDequantFlat4Sse41, &HevcDequantFlat8Sse41, &HevcDequantFlat16Sse41,
                                       &HevcDequantFlat32Sse41};
    std::mt19937 rng(5);
    for (int s = 0; s < 4; ++s) {
        const int n = 4 << s;
        for (int qp : {0, 1, 4, 26, 45, 51})
            for (int kind = 0; kind < 5; ++kind)
                for (int count : {1, 7, 8, 9, 15, 16, n * n / 2 + 3, n * n}) {
                    if (count > n * n)
                        continue;
                    // The scale doubles with every six steps of qp, and the remainder picks the
                    // table entry. For qp 26 that is entry 2 shifted left by 4, and for qp 51
                    // entry 3 shifted left by 8.
                    const int scale = kHevcLevelScale[qp % 6] << (qp / 6);
                    // The block is filled completely even when count is smaller, and the arrays
                    // are compared in full. Entries from count on must therefore come out of the
                    // fast member just as the portable one leaves them.
                    std::vector<int16_t> a = Coeffs(n, kind, rng), b = a;
                    portable[s](count, scale, a.data());
                    fast[s](count, scale, b.data());
                    ASSERT_EQ(a, b) << "size " << n << " qp " << qp << " kind " << kind << " count " << count;
                }
    }
}

// The whole decoder with the processor's members and with the portable
// ones: the same pictures and codes for every row of the stream table.
TEST(SimdKernels, StreamTableDecodesAlikeOnBothPaths)
{
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        SCOPED_TRACE(row);
        const std::vector<uint8_t> stream = ReadBytes(StreamTableFile(row, ".hevc"));
        // The input is handed over in pieces of 4096 bytes whatever the argument, so both runs cut
        // the stream at the same places.
        auto chunk = [](size_t) { return size_t(4096); };
        Decoded fast, portable;
        {
            // Each setting lives in its own block together with its Decode call, so the first
            // ScopedEnv is gone before the second one sets the variable to the other value.
            ScopedEnv env("KIVO_FORCE_PORTABLE", "0");
            fast = Decode(stream, HEVCD_DISPLAY_ORDER, chunk);
        }
        {
            ScopedEnv env("KIVO_FORCE_PORTABLE", "1");
            portable = Decode(stream, HEVCD_DISPLAY_ORDER, chunk);
        }
        EXPECT_EQ(fast.errors, portable.errors);
        // The sizes must match before the loop, which indexes both lists by the length of the
        // first one. ASSERT ends the test here, while the error comparison above only records a
        // failure.
        ASSERT_EQ(fast.frames.size(), portable.frames.size());
        for (size_t i = 0; i < fast.frames.size(); ++i)
            EXPECT_TRUE(fast.frames[i].yuv == portable.frames[i].yuv) << "picture " << i;
        ++rows;
    }
    // Without a lower limit, a table that came back empty would let the test pass with nothing
    // decoded.
    EXPECT_GE(rows, 10);
}

} // namespace

} // namespace simd_kernels_test
