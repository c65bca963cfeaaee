// The faster kernel members against their portable twins, the table the
// installers leave for each set of processor flags, and whole streams
// decoded alike with and without them.
#include "scoped_env.h"
#include "stream_decode.h"
#include "stream_table.h"

#include "hevcdec/hevc_cpu.h"
#include "hevcdec/hevc_deblock_kernels.h"
#include "hevcdec/hevc_picture.h"
#include "hevcdec/hevc_sao_kernels.h"
#include "hevcdec/hevc_simd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace hevctest;

namespace {

bool Has(uint32_t bit)
{
    return (HevcDetectCpu() & bit) != 0;
}

HevcKernelEntry Slot(const HevcKernelTable &t, size_t i)
{
    HevcKernelEntry e;
    memcpy(&e, reinterpret_cast<const char *>(&t) + i * sizeof(e), sizeof(e));
    return e;
}

size_t SlotOf(const HevcKernelTable &t, const void *member)
{
    return size_t(static_cast<const char *>(member) - reinterpret_cast<const char *>(&t)) / sizeof(HevcKernelEntry);
}

template <typename F> HevcKernelEntry E(F f)
{
    return reinterpret_cast<HevcKernelEntry>(f);
}

// Every slot of the installed table: the portable table except the slots
// named for the flags.
TEST(KernelInstall, TableForEachFlagSet)
{
    HevcKernelTable portable;
    HevcFillPortableKernels(&portable);
    for (size_t i = 0; i < size_t(kHevcKernelCount); ++i)
        ASSERT_NE(Slot(portable, i), nullptr) << "portable slot " << i;

    struct Case {
        uint32_t flags;
        HevcKernelEntry chromaV, chromaH, copy0, copy1, pad;
    };
    const HevcKernelEntry pV = E(&HevcDeblockChromaV), pH = E(&HevcDeblockChromaH), pCopy = E(&HevcCopyRows),
                          pPad = E(&HevcPadPlane);
    const HevcKernelEntry sV = E(&HevcDeblockChromaVSse2), sH = E(&HevcDeblockChromaHSse2),
                          sCopy = E(&HevcCopyRowsSse2), sCopyU = E(&HevcCopyRowsUnalignedSse2),
                          sPad = E(&HevcPadPlaneSse2), aCopy = E(&HevcCopyRowsAvx), aPad = E(&HevcPadPlaneAvx);
    const Case cases[] = {
        {0, pV, pH, pCopy, pCopy, pPad},
        {0x10, sV, sH, sCopy, sCopyU, sPad},
        // SSE4.1 alone, as on the processors whose SSE2 bit the detection drops
        {0x80, pV, pH, pCopy, pCopy, pPad},
        {0x90, sV, sH, sCopy, sCopyU, sPad},
        {0x490, sV, sH, aCopy, sCopyU, aPad},
        // every bit but the three the installers read
        {~0x490u, pV, pH, pCopy, pCopy, pPad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        HevcKernelTable want = portable;
        want.apfnDeblockChroma[0] = reinterpret_cast<HevcDeblockChromaFn>(c.chromaV);
        want.apfnDeblockChroma[1] = reinterpret_cast<HevcDeblockChromaFn>(c.chromaH);
        want.apfnRowCopy[0] = reinterpret_cast<HevcCopyRowsFn>(c.copy0);
        want.apfnRowCopy[1] = reinterpret_cast<HevcCopyRowsFn>(c.copy1);
        want.pfnPadPlane = c.pad;
        HevcKernelTable got = portable;
        HevcInstallFasterKernels(&got, c.flags);
        for (size_t i = 0; i < size_t(kHevcKernelCount); ++i)
            EXPECT_EQ(Slot(got, i), Slot(want, i)) << "slot " << i;
        // the entries with no-filter flags stay portable
        EXPECT_EQ(Slot(got, SlotOf(got, &got.apfnDeblockChroma[2])), pV);
        EXPECT_EQ(Slot(got, SlotOf(got, &got.apfnDeblockChroma[3])), pH);
    }
}

// Each installer touches its family only: run alone on the full flags, it
// changes no slot outside its own.
TEST(KernelInstall, EachInstallerTouchesOnlyItsFamily)
{
    HevcKernelTable portable;
    HevcFillPortableKernels(&portable);
    struct Family {
        void (*install)(HevcKernelTable *, uint32_t);
        const void *first;
        int count;
    };
    const HevcKernelTable &p = portable;
    const Family families[] = {
        {&HevcInstallDeblockKernels, p.apfnDeblockLuma, 9},  {&HevcInstallSaoKernels, &p.pfnSaoBand, 2},
        {&HevcInstallTransformKernels, p.apfnDequantScaled, 14}, {&HevcInstallIntraKernels, p.apfnIntraPlanar, 39},
        {&HevcInstallMcKernels, p.apfnLumaInterp16, 106},     {&HevcInstallRowCopyKernels, p.apfnRowCopy, 2},
        {&HevcInstallPadKernels, &p.pfnPadPlane, 1},
    };
    for (const Family &f : families) {
        HevcKernelTable got = portable;
        f.install(&got, 0xFFFFFFFFu);
        const size_t first = SlotOf(portable, f.first);
        for (size_t i = 0; i < size_t(kHevcKernelCount); ++i) {
            if (i >= first && i < first + size_t(f.count))
                continue;
            EXPECT_EQ(Slot(got, i), Slot(portable, i)) << "slot " << i << " by family at " << first;
        }
    }
}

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

TEST(SimdKernels, ChromaDeblockEqualsPortable)
{
    constexpr int kStride = 24;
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
                for (int f = -1; f < 4; ++f)
                    for (int rep = 0; rep < 4; ++rep) {
                        std::vector<uint8_t> a(kStride * kStride);
                        FillPattern(a, pattern, rng);
                        std::vector<uint8_t> b = a;
                        const uint8_t *np = f < 0 ? nullptr : flagSets[f];
                        const uint8_t *nq = f < 0 ? nullptr : flagSets[3 - f];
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
    if (Has(kHevcCpuAvx))
        members.push_back(&HevcCopyRowsAvx);
    std::mt19937 rng(7);
    constexpr int kStride = 160;
    for (HevcCopyRowsFn fast : members)
        for (int width : {1, 2, 4, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 128, 129})
            for (int rows : {1, 2, 3})
                for (int offset : {0, 1, 3, 16}) {
                    std::vector<uint8_t> src(kStride * 5), a(kStride * 5);
                    FillPattern(src, 0, rng);
                    FillPattern(a, 0, rng);
                    std::vector<uint8_t> b = a;
                    HevcCopyRows(src.data() + kStride + offset, a.data() + kStride + offset, width, rows, kStride);
                    fast(src.data() + kStride + offset, b.data() + kStride + offset, width, rows, kStride);
                    ASSERT_EQ(a, b) << "width " << width << " rows " << rows << " offset " << offset;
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
    const Case cases[] = {{64, 8, kHevcPicMargin, kHevcPicMargin},
                          {32, 9, kHevcPicMargin / 2, kHevcPicMargin / 2},
                          {17, 5, 3, 2},
                          {8, 3, 16, 1},
                          {100, 4, 33, 31},
                          {1, 2, 1, 0}};
    for (HevcPadPlaneFn fast : members)
        for (const Case &c : cases)
            for (int threadType : {0, 1}) {
                const int stride = c.width + 2 * c.marginX + 8; // spare bytes beyond each margin
                const int rows = c.height + 2 * c.marginY + 2;
                std::vector<uint8_t> a(size_t(stride * rows));
                FillPattern(a, 0, rng);
                std::vector<uint8_t> b = a;
                const int origin = (c.marginY + 1) * stride + c.marginX + 4;
                HevcPadPlane(threadType, a.data() + origin, c.width, c.height, stride, c.marginX, c.marginY);
                fast(threadType, b.data() + origin, c.width, c.height, stride, c.marginX, c.marginY);
                ASSERT_EQ(a, b) << "width " << c.width << " margins " << c.marginX << "," << c.marginY
                                << " thread type " << threadType;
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
        auto chunk = [](size_t) { return size_t(4096); };
        Decoded fast, portable;
        {
            ScopedEnv env("KIVO_FORCE_PORTABLE", "0");
            fast = Decode(stream, HEVCD_DISPLAY_ORDER, chunk);
        }
        {
            ScopedEnv env("KIVO_FORCE_PORTABLE", "1");
            portable = Decode(stream, HEVCD_DISPLAY_ORDER, chunk);
        }
        EXPECT_EQ(fast.errors, portable.errors);
        ASSERT_EQ(fast.frames.size(), portable.frames.size());
        for (size_t i = 0; i < fast.frames.size(); ++i)
            EXPECT_TRUE(fast.frames[i].yuv == portable.frames[i].yuv) << "picture " << i;
        ++rows;
    }
    EXPECT_GE(rows, 10);
}

} // namespace
