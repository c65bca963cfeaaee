// Creating and deleting decoders: the checks of the settings with their codes
// and messages, and memory that always goes back whole.
#include "hevc_harness.h"

#include "hevcdec/hevc_alloc.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace create_test {

using hevctest::Harness;

namespace {

// One row of settings with the outcome expected of them. The code and the message are separate
// expectations, because a setting can be accepted and still be remarked on, as the order7 row is.
struct CreateCase {
    const char *name;
    int32_t width, height, refNum, threadType, outputOrder;
    HEVCD_ERROR code;
    int level; // of the one message, -1 none
    const char *message;
};

// The rows stand on both sides of the limits, such as 4096 and 4097 for the width. A row that
// fails has just one setting out of range, so its expected code doesn't depend on the order in
// which the settings are checked.
const CreateCase kCreateCases[] = {
    {"smallest", 8, 8, 2, 0, 0, HEVCD_OK, -1, ""},
    {"largest", 4096, 2160, 15, 0, 1, HEVCD_OK, -1, ""},
    {"width7", 7, 240, 2, 0, 0, HEVCD_ERR_WIDTH, 0,
     "AVCD_Create : pstInitParam->iMaxWidth should be in the range of 8 ~ 4096 !\n"},
    {"width4097", 4097, 240, 2, 0, 0, HEVCD_ERR_WIDTH, 0,
     "AVCD_Create : pstInitParam->iMaxWidth should be in the range of 8 ~ 4096 !\n"},
    {"height7", 416, 7, 2, 0, 0, HEVCD_ERR_HEIGHT, 0,
     "AVCD_Create : pstInitParam->iMaxHeight should be in the range of 8 ~ 2160 !\n"},
    {"height2161", 416, 2161, 2, 0, 0, HEVCD_ERR_HEIGHT, 0,
     "AVCD_Create : pstInitParam->iMaxHeight should be in the range of 8 ~ 2160 !\n"},
    {"refs16", 416, 240, 16, 0, 0, HEVCD_ERR_REF_NUM, 0, "AVCD_Create : pstInitParam->iMaxRefNum is more than 15 !\n"},
    {"refsNegative", 416, 240, -1, 0, 0, HEVCD_ERR_REF_NUM, 0,
     "AVCD_Create : pstInitParam->iMaxRefNum is less than 0 !\n"},
    {"refs0", 416, 240, 0, 0, 0, HEVCD_OK, -1, ""},
    {"thread2", 416, 240, 2, 2, 0, HEVCD_ERR_THREAD_TYPE, 0, "AVCD_Create : pstInitParam->eThreadType should be 0 or 1 !\n"},
    {"threadNegative", 416, 240, 2, -1, 0, HEVCD_ERR_THREAD_TYPE, 0,
     "AVCD_Create : pstInitParam->eThreadType should be 0 or 1 !\n"},
    {"order7", 416, 240, 2, 0, 7, HEVCD_OK, 1,
     "AVCD_Create : pstInitParam->eOutputOrder is invalid, default to be HEVCD_DISPLAY_ORDER!\n"},
};

// Adds nothing to the base class; it exists so that TEST_P can run once per row.
class CreateSettings : public ::testing::TestWithParam<CreateCase> {};

// Runs one row through Create, compares code and log, and then splits: a refused row must leave no
// trace, while an accepted one has the fields of its new decoder inspected before it is deleted.
TEST_P(CreateSettings, GiveTheirCodeAndOneMessage)
{
    const CreateCase &c = GetParam();
    Harness h;
    HEVCD_INIT_PARAM p = h.Param(c.width, c.height);
    p.iMaxRefNum = c.refNum;
    p.eThreadType = c.threadType;
    p.eOutputOrder = c.outputOrder;
    // A marker that is neither null nor a real decoder, so that a failing Create is caught whether
    // it stores null or a pointer.
    HEVCD_HANDLE handle = reinterpret_cast<HEVCD_HANDLE>(0x1234);
    EXPECT_EQ(HEVCD_Create(&handle, &p), c.code);
    // Level -1 stands for silence; a row with any other level expects exactly one message.
    if (c.level < 0) {
        EXPECT_TRUE(h.logs.empty());
    } else {
        ASSERT_EQ(h.logs.size(), 1u);
        EXPECT_EQ(h.logs[0].level, c.level);
        EXPECT_EQ(h.logs[0].text, c.message);
    }
    // The settings are checked before the first allocation, so a refused row must not have called
    // MallocFxn at all.
    if (c.code != HEVCD_OK) {
        EXPECT_EQ(handle, reinterpret_cast<HEVCD_HANDLE>(0x1234)) << "handle touched on failure";
        EXPECT_EQ(h.mallocCalls, 0);
        return;
    }
    auto *dec = static_cast<HevcDecoder *>(handle);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dec) % 16, 0u);
    // The picture size is kept rounded up to a multiple of 64: a width of 8 becomes 64, 4096 stays
    // 4096, and a height of 2160 becomes 2176.
    EXPECT_EQ(dec->iMaxWidth, (c.width + 63) / 64 * 64);
    EXPECT_EQ(dec->iMaxHeight, (c.height + 63) / 64 * 64);
    // For the order7 row the field still holds 7, although the message speaks of a default; code
    // that reads the field has to cope with such values.
    EXPECT_EQ(dec->eOutputOrder, c.outputOrder) << "stored unchanged";
    EXPECT_EQ(dec->iAlign, 64);
    EXPECT_EQ(dec->pUserData, &h);
    EXPECT_EQ(dec->bBoundaryPending, 1);
    EXPECT_EQ(dec->bNewSequence, 1);
    EXPECT_EQ(dec->NoRaslOutputFlag, 1);
    // The AND of the four words is all ones only if every one of them is, so one comparison covers
    // both time stamps.
    EXPECT_EQ(dec->ulCurTimeStamp[0] & dec->ulCurTimeStamp[1] & dec->ulLastTimeStamp[0] & dec->ulLastTimeStamp[1],
              UINT32_MAX);
    EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CreateSettings, ::testing::ValuesIn(kCreateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each call leaves out more than one thing, or adds a bad size, so that the returned code shows
// which check comes first.
TEST(CreateArguments, NullsAreRefusedInOrder)
{
    Harness h;
    HEVCD_HANDLE handle = nullptr;
    HEVCD_INIT_PARAM p = h.Param();
    EXPECT_EQ(HEVCD_Create(nullptr, &p), HEVCD_ERR_NULL_ARG);
    EXPECT_EQ(HEVCD_Create(&handle, nullptr), HEVCD_ERR_NULL_ARG);
    EXPECT_TRUE(h.logs.empty());

    // Without a log callback nothing can be said; it is checked before the others.
    HEVCD_INIT_PARAM noLog = h.Param();
    // MallocFxn is missing as well; getting the log callback's code shows that it is looked at
    // first.
    noLog.LogFxn = nullptr;
    noLog.MallocFxn = nullptr;
    EXPECT_EQ(HEVCD_Create(&handle, &noLog), HEVCD_ERR_LOG_FXN);
    EXPECT_TRUE(h.logs.empty());

    // The size of 7 by 7 is out of range too, so the codes below also prove that the callbacks are
    // checked before the dimensions. With both memory callbacks null, MallocFxn is the one
    // reported.
    HEVCD_INIT_PARAM noMalloc = h.Param(7, 7);
    noMalloc.MallocFxn = nullptr;
    noMalloc.FreeFxn = nullptr;
    EXPECT_EQ(HEVCD_Create(&handle, &noMalloc), HEVCD_ERR_MALLOC_FXN);
    HEVCD_INIT_PARAM noFree = h.Param(7, 7);
    noFree.FreeFxn = nullptr;
    EXPECT_EQ(HEVCD_Create(&handle, &noFree), HEVCD_ERR_FREE_FXN);
    // One message each from noMalloc and noFree; the three earlier calls added none.
    ASSERT_EQ(h.logs.size(), 2u);
    EXPECT_EQ(h.logs[0].text, "HEVCD_Create : pstInitParam->MallocFxn is NULL !\n");
    EXPECT_EQ(h.logs[1].text, "HEVCD_Create : pstInitParam->FreeFxn is NULL !\n");
    EXPECT_EQ(h.logs[0].level, 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(h.mallocCalls, 0);
}

TEST(CreateArguments, ReservedWordIsNotRead)
{
    Harness h;
    HEVCD_INIT_PARAM p = h.Param();
    // Any nonzero value would do: Create must neither fail on it nor log anything.
    p.uiReserved = 0xDEADBEEF;
    HEVCD_HANDLE handle = nullptr;
    ASSERT_EQ(HEVCD_Create(&handle, &p), HEVCD_OK);
    EXPECT_TRUE(h.logs.empty());
    EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
}

// A first run counts the allocations of a successful Create; then one run per allocation refuses
// just that one, so every failure path is taken once.
TEST(CreateMemory, RefusingAnyAllocationFailsWithOneMessageAndNothingLeft)
{
    int total = 0;
    {
        // This harness has a scope of its own, so it is gone before the runs with refusals start.
        Harness h;
        h.Create();
        total = h.mallocCalls;
    }
    // More than two allocations are needed for the loop to reach both the decoder object and the
    // blocks behind it.
    ASSERT_GT(total, 2);
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("refused call " + std::to_string(k));
        Harness h;
        h.refuseCall = k;
        HEVCD_INIT_PARAM p = h.Param();
        HEVCD_HANDLE handle = nullptr;
        EXPECT_EQ(HEVCD_Create(&handle, &p), HEVCD_ERR_MALLOC);
        EXPECT_EQ(handle, nullptr);
        // If call k is refused and the count stays at k, Create stopped asking at once.
        EXPECT_EQ(h.mallocCalls, k) << "asked again after a refusal";
        ASSERT_EQ(h.logs.size(), 1u);
        EXPECT_EQ(h.logs[0].level, 0);
        // The first allocation is the decoder object, which has its own message; later refusals
        // share the general one.
        EXPECT_EQ(h.logs[0].text, k == 1 ? "HEVCD_Create : p_dec_obj malloc failed!\n" : "HEVCD_Create : malloc failed!\n");
        // The harness checks at its end that every block came back to FreeFxn
        // with the address MallocFxn gave.
    }
}

TEST(CreateMemory, DeleteGivesBackEveryBlockAndOnlyThem)
{
    Harness h;
    HEVCD_INIT_PARAM p = h.Param(4096, 2160);
    HEVCD_HANDLE handle = nullptr;
    ASSERT_EQ(HEVCD_Create(&handle, &p), HEVCD_OK);
    // Makes sure the harness did record blocks, as otherwise the check for an empty list after
    // Delete would prove nothing.
    EXPECT_FALSE(h.liveBlocks.empty());
    EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
    EXPECT_TRUE(h.liveBlocks.empty());
    EXPECT_EQ(h.freeOfUnknown, 0);
}

TEST(DeleteArguments, NullAndDeadHandles)
{
    EXPECT_EQ(HEVCD_Delete(nullptr), HEVCD_ERR_NULL_ARG);
    // Zeroed memory as large and as aligned as a decoder, so Delete may look into it, but it never
    // came from Create and must be turned down by its code.
    alignas(16) static uint8_t notADecoder[sizeof(HevcDecoder)] = {};
    EXPECT_EQ(HEVCD_Delete(notADecoder), HEVCD_ERR_NOT_LIVE);
}

// An allocator over a fixed arena, handing out addresses at a chosen offset.
struct Arena {
    // Aligned to 256, so that the chosen offset alone decides how the address handed out lies
    // relative to 16 or 64.
    alignas(256) uint8_t bytes[4096];
    size_t offset = 0;
    void *given = nullptr;
    void *freed = nullptr;
    int calls = 0;
    // The size is ignored, so the offset and the request together have to stay within the 4096
    // bytes. A second call hands out the same address again.
    static void *Malloc(void *user, size_t)
    {
        auto *a = static_cast<Arena *>(user);
        ++a->calls;
        // Dirties the whole arena on each call, so zeros found in a block later were written by
        // the allocator under test.
        memset(a->bytes, 0xCC, sizeof(a->bytes));
        return a->given = a->bytes + a->offset;
    }
    static void Free(void *user, void *block) { static_cast<Arena *>(user)->freed = block; }
};

TEST(AlignedAllocator, AlignsEveryOffsetAndFreesTheRawAddress)
{
    for (size_t offset = 0; offset <= 16; ++offset) {
        SCOPED_TRACE(offset);
        Arena a;
        a.offset = offset;
        auto *block = static_cast<uint8_t *>(HevcAlignedAlloc(&Arena::Malloc, &a, 100, 16));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        // How far the block lies behind the raw address: offset 5 gives 11, offset 15 gives 1, and
        // offsets 0 and 16 both give 16.
        size_t distance = size_t(block - static_cast<uint8_t *>(a.given));
        // An aligned address steps a whole alignment forward.
        EXPECT_EQ(distance, 16 - offset % 16);
        // The byte just before the block records the distance, which is how the raw address can be
        // found again when freeing. That byte needs room, so the distance is never 0.
        EXPECT_EQ(block[-1], distance);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(block[i], 0) << i;
        HevcAlignedFree(&Arena::Free, &a, block);
        EXPECT_EQ(a.freed, a.given);
    }
    // The distance must fit its byte.
    Arena a;
    // With alignment 255 the distance is at most 255, the largest value a byte holds; 256 could
    // need a distance of 256.
    EXPECT_NE(HevcAlignedAlloc(&Arena::Malloc, &a, 100, 255), nullptr);
    EXPECT_EQ(HevcAlignedAlloc(&Arena::Malloc, &a, 100, 256), nullptr);
    // The arena was asked once, for alignment 255; alignment 256 is refused before any memory is
    // requested.
    EXPECT_EQ(a.calls, 1);
}

// Passes requests on to the heap, counting them and noting the addresses given back in their
// order. Tests also use the counter with allocators of their own.
struct CountingAlloc {
    int calls = 0;
    std::vector<void *> freed;
    static void *Malloc(void *user, size_t size)
    {
        ++static_cast<CountingAlloc *>(user)->calls;
        return malloc(size);
    }
    static void Free(void *user, void *block)
    {
        static_cast<CountingAlloc *>(user)->freed.push_back(block);
        free(block);
    }
};

TEST(TrackedAllocator, AlignsTo64AndZeroes)
{
    // The block is expected at offset 0 for 0, and at offset 64 for 1, 63 and 64.
    for (size_t offset : {0, 1, 63, 64}) {
        SCOPED_TRACE(offset);
        Arena a;
        a.offset = offset;
        auto tracker = std::make_unique<HevcAllocTracker>();
        HevcTrackerInit(tracker.get(), &a, &Arena::Malloc, &Arena::Free);
        auto *block = static_cast<uint8_t *>(HevcTrackedAlloc(tracker.get(), 200));
        ASSERT_NE(block, nullptr);
        // Already aligned addresses are kept.
        EXPECT_EQ(block, a.bytes + (offset + 63) / 64 * 64);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(block[i], 0) << i;
        // The tracker keeps the raw address in its own list instead of in a byte before the block,
        // so an aligned address needs no step forward and can still be freed correctly.
        HevcTrackerFreeAll(tracker.get());
        EXPECT_EQ(a.freed, a.given);
    }
}

// Blocks of half a large page (1 MB) and more start on a large page and
// end inside what was asked of MallocFxn, so that the kernel can back them
// with large pages whole; smaller ones ask for no more than 64 bytes of
// alignment.
TEST(TrackedAllocator, BlocksOfHalfALargePageStartOnOne)
{
    constexpr size_t large = size_t(2) << 20;
    // Remembers the size requested, which shows how much the tracker added for alignment.
    struct Sized {
        size_t asked = 0;
        static void *Malloc(void *user, size_t size)
        {
            static_cast<Sized *>(user)->asked = size;
            return malloc(size);
        }
        static void Free(void *, void *block) { free(block); }
    };
    const struct {
        size_t size;
        // The sizes lie on both sides of the 1 MB limit, where one byte decides, and the last one
        // is no multiple of a large page.
        bool onLargePage;
    } cases[] = {{200, false}, {large / 2 - 1, false}, {large / 2, true}, {large, true}, {3 * large + 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        Sized sized;
        auto tracker = std::make_unique<HevcAllocTracker>();
        HevcTrackerInit(tracker.get(), &sized, &Sized::Malloc, &Sized::Free);
        auto *block = static_cast<uint8_t *>(HevcTrackedAllocRaw(tracker.get(), c.size));
        ASSERT_NE(block, nullptr);
        // The tracker's list holds the address as malloc gave it, while the returned block may lie
        // further on. Both ends are compared with the request, so rounding up can't push the block
        // past its memory.
        const auto *raw = static_cast<const uint8_t *>(tracker->apBlocks[0]);
        EXPECT_GE(block, raw);
        EXPECT_LE(block + c.size, raw + sized.asked);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        // Small blocks may cost at most 128 bytes extra: a request for 200 bytes may ask for no
        // more than 328.
        if (c.onLargePage)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % large, 0u);
        else
            EXPECT_LE(sized.asked, c.size + 2 * 64);
        HevcTrackerFreeAll(tracker.get());
    }
}

// An allocator whose blocks come dirty, as reused memory does.
struct Dirty {
    static void *Malloc(void *, size_t size)
    {
        void *p = malloc(size);
        if (p)
            memset(p, 0xCC, size);
        return p;
    }
    static void Free(void *, void *block) { free(block); }
};

size_t ZeroPrefix(const uint8_t *block, size_t size)
{
    // The index of the first nonzero byte, or the size if there is none. A fully cleared block of
    // 200 bytes gives 200, one still filled with 0xCC gives 0.
    return size_t(std::find_if(block, block + size, [](uint8_t b) { return b != 0; }) - block);
}

TEST(TrackedAllocator, ZeroesDirtyBlocksOfEverySize)
{
    // Besides a small block, the sizes stand around multiples of 16 pages; with pages of 4096
    // bytes they are 65535, 65537 and 196613. Odd ends show whether clearing reaches the very last
    // byte.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (size_t size : {size_t(200), 16 * page - 1, 16 * page + 1, 3 * 16 * page + 5}) {
        SCOPED_TRACE(size);
        auto tracker = std::make_unique<HevcAllocTracker>();
        HevcTrackerInit(tracker.get(), nullptr, &Dirty::Malloc, &Dirty::Free);
        auto *block = static_cast<uint8_t *>(HevcTrackedAlloc(tracker.get(), size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(ZeroPrefix(block, size), size);
        HevcTrackerFreeAll(tracker.get());
    }
}

// Work areas are zeroed by the first decoding call, picture memory when a
// picture first takes it: until then neither is touched.
TEST(TrackedAllocator, LaterBlocksAreZeroedOnlyWhenAskedAndRawOnesNever)
{
    auto tracker = std::make_unique<HevcAllocTracker>();
    HevcTrackerInit(tracker.get(), nullptr, &Dirty::Malloc, &Dirty::Free);
    uint8_t *later = nullptr;
    // The tracker gets the address of the pointer and fills it in when placing, so the pointer
    // variable has to stay where it is until then.
    HevcTrackedAllocLater(tracker.get(), &later, 5000);
    auto *raw = static_cast<uint8_t *>(HevcTrackedAllocRaw(tracker.get(), 5000));
    EXPECT_EQ(later, nullptr) << "a reservation until placed";
    ASSERT_TRUE(HevcTrackerPlaceLater(tracker.get()));
    ASSERT_NE(later, nullptr);
    ASSERT_NE(raw, nullptr);
    // The first byte is still 0xCC, so placing alone doesn't clear.
    EXPECT_EQ(ZeroPrefix(later, 5000), 0u);
    HevcTrackerClearLater(tracker.get());
    EXPECT_EQ(ZeroPrefix(later, 5000), 5000u);
    EXPECT_EQ(ZeroPrefix(raw, 5000), 0u);
    // A mark standing for data written by the decoder; a later call that clears again would wipe
    // it.
    later[0] = 7;
    HevcTrackerClearLater(tracker.get());
    EXPECT_EQ(later[0], 7) << "cleared once only";
    // Once placed, a request is a block of its own, cleared later; more
    // blocks than the list holds are zeroed at once.
    std::vector<uint8_t *> blocks(kHevcMaxLaterBlocks + 1);
    for (uint8_t *&b : blocks)
        HevcTrackedAllocLater(tracker.get(), &b, 100);
    // This block is still dirty and so sits on the list, although an earlier reservation was there
    // before: clearing has emptied the list and made all its places free again.
    ASSERT_NE(blocks[kHevcMaxLaterBlocks - 1], nullptr);
    EXPECT_EQ(ZeroPrefix(blocks[kHevcMaxLaterBlocks - 1], 100), 0u);
    EXPECT_EQ(ZeroPrefix(blocks[kHevcMaxLaterBlocks], 100), 100u);
    HevcTrackerClearLater(tracker.get());
    EXPECT_EQ(ZeroPrefix(blocks[kHevcMaxLaterBlocks - 1], 100), 100u);
    HevcTrackerFreeAll(tracker.get());
}

// The work areas of Create come from one allocation, each at a multiple of
// 64 behind the one before; a refused one fails the placing.
TEST(TrackedAllocator, ReservationsShareOneBlock)
{
    CountingAlloc c;
    auto tracker = std::make_unique<HevcAllocTracker>();
    HevcTrackerInit(tracker.get(), &c, &CountingAlloc::Malloc, &CountingAlloc::Free);
    // Sizes 65, 64 and 1 are rounded up to 128, 64 and 64, which puts the areas at 0, 128 and 192.
    uint8_t *a = nullptr, *b = nullptr, *d = nullptr;
    HevcTrackedAllocLater(tracker.get(), &a, 65);
    HevcTrackedAllocLater(tracker.get(), &b, 64);
    HevcTrackedAllocLater(tracker.get(), &d, 1);
    // Reserving only notes the request; MallocFxn is first called when placing.
    EXPECT_EQ(c.calls, 0);
    ASSERT_TRUE(HevcTrackerPlaceLater(tracker.get()));
    EXPECT_EQ(c.calls, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_EQ(b, a + 128);
    EXPECT_EQ(d, a + 192);
    HevcTrackerFreeAll(tracker.get());
    // Three areas but one raw block, so just one address goes back.
    EXPECT_EQ(c.freed.size(), 1u);

    struct Refusing {
        static void *Malloc(void *, size_t) { return nullptr; }
    };
    HevcTrackerInit(tracker.get(), &c, &Refusing::Malloc, &CountingAlloc::Free);
    // Starts as a non-null address, so that the null found after the failed placing must have been
    // written by the tracker.
    a = reinterpret_cast<uint8_t *>(&c);
    HevcTrackedAllocLater(tracker.get(), &a, 100);
    EXPECT_FALSE(HevcTrackerPlaceLater(tracker.get()));
    EXPECT_EQ(a, nullptr);
    // The failure is also kept in the tracker, where it can be asked for after a whole series of
    // requests.
    EXPECT_EQ(tracker->bAllocOk, 0);
}

// A slot made while decoding fails alone: the next one may find memory.
TEST(TrackedAllocator, ALateRefusalFailsOnlyItsRequest)
{
    CountingAlloc c;
    struct Refusing {
        static void *Malloc(void *user, size_t size)
        {
            auto *calls = &static_cast<CountingAlloc *>(user)->calls;
            // The counter is raised before it is compared, so exactly the second request is
            // refused.
            return ++*calls == 2 ? nullptr : malloc(size);
        }
    };
    auto tracker = std::make_unique<HevcAllocTracker>();
    HevcTrackerInit(tracker.get(), &c, &Refusing::Malloc, &CountingAlloc::Free);
    EXPECT_NE(HevcTrackedAllocLate(tracker.get(), 64), nullptr);
    EXPECT_EQ(HevcTrackedAllocLate(tracker.get(), 64), nullptr);
    EXPECT_NE(HevcTrackedAllocLate(tracker.get(), 64), nullptr);
    // Only the two successful requests take a place in the list; the refused one leaves no empty
    // entry to free.
    EXPECT_EQ(tracker->iBlockCount, 2);
    HevcTrackerFreeAll(tracker.get());
}

// Memory is never handed back to the kernel: pages the allocator gives
// resident stay resident, so the decoder does not fault them in again.
TEST(TrackedAllocator, KeepsTheResidentPagesOfABlock)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = 64 * page;
    struct Touched {
        size_t length = 0;
        static void *Malloc(void *user, size_t size)
        {
            // munmap needs the length again, and one field is enough because this test makes a
            // single block.
            static_cast<Touched *>(user)->length = size;
            void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return nullptr;
            // Writing to every page makes it resident before the tracker sees the block.
            memset(p, 0xCC, size);
            return p;
        }
        static void Free(void *user, void *block) { munmap(block, static_cast<Touched *>(user)->length); }
    } touched;
    auto tracker = std::make_unique<HevcAllocTracker>();
    HevcTrackerInit(tracker.get(), &touched, &Touched::Malloc, &Touched::Free);
    auto *block = static_cast<uint8_t *>(HevcTrackedAlloc(tracker.get(), size));
    ASSERT_NE(block, nullptr);
    std::vector<unsigned char> resident((touched.length + page - 1) / page);
    // mincore wants a page-aligned start, which the raw address from mmap is, while the block
    // behind it may not be. It fills one byte per page, with the low bit set if the page is
    // resident.
    ASSERT_EQ(mincore(tracker->apBlocks[0], touched.length, resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }),
              long(resident.size()));
    // The block must be cleared in place: resident pages alone would also be found if nothing had
    // been zeroed.
    EXPECT_EQ(ZeroPrefix(block, size), size);
    HevcTrackerFreeAll(tracker.get());
}

// Each block a mapping of its own, so that its pages can be looked at.
struct FreshAlloc {
    // Raw address to requested size; both munmap and mincore need the length.
    std::map<void *, size_t> blocks;
    static void *Malloc(void *user, size_t size)
    {
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        static_cast<FreshAlloc *>(user)->blocks[p] = size;
        return p;
    }
    static void Free(void *user, void *block)
    {
        auto &blocks = static_cast<FreshAlloc *>(user)->blocks;
        munmap(block, blocks[block]);
        // Removing the entry lets an empty map show that everything came back.
        blocks.erase(block);
    }
    HEVCD_INIT_PARAM Param(Harness &h)
    {
        HEVCD_INIT_PARAM p = h.Param(1920, 1080, 15);
        // Memory requests now go to this object instead of the harness, so the harness's own block
        // counts say nothing about decoders made with these settings.
        p.pUserData = this;
        p.MallocFxn = &FreshAlloc::Malloc;
        p.FreeFxn = &FreshAlloc::Free;
        return p;
    }
};

// Creating a decoder touches none of its picture memory nor its work areas:
// a 1080p decoder with fifteen references (about 100 MB) faults in only its
// record and a few small blocks until it decodes; in multi-thread mode also
// its workers' records, but none of their CTU records (5 MB each).
TEST(CreateMemory, CreateTouchesAlmostNothing)
{
    const struct {
        int32_t threadType;
        size_t most; // bytes touched
    } cases[] = {{HEVCD_SINGLE_THREAD, size_t(64) << 10}, {HEVCD_MULTI_THREAD, size_t(1) << 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.threadType);
        FreshAlloc fresh;
        Harness h;
        HEVCD_INIT_PARAM p = fresh.Param(h);
        p.eThreadType = c.threadType;
        HEVCD_HANDLE handle = nullptr;
        ASSERT_EQ(HEVCD_Create(&handle, &p), HEVCD_OK);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t total = 0, touched = 0;
        // A private anonymous mapping has no resident pages until they are first accessed, so the
        // resident pages are those Create touched.
        for (const auto &[block, size] : fresh.blocks) {
            std::vector<unsigned char> resident((size + page - 1) / page);
            ASSERT_EQ(mincore(block, size, resident.data()), 0);
            total += size;
            touched += size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
        }
        // Guards the limit below: the small touched figure means something only if the large
        // memory was really requested.
        EXPECT_GT(total, size_t(80) << 20);
        // Single-thread: the CTU record alone is 42 KB, the prediction
        // scratch 32 KB.
        EXPECT_LT(touched * page, c.most) << "of " << total << " bytes";
        EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
        // Shows that Delete also returns blocks whose pages were never touched.
        EXPECT_TRUE(fresh.blocks.empty());
    }
}

// The flags the kernel keeps for the mapping that holds address a.
std::string MappingFlags(uintptr_t a)
{
    // Each mapping has a header line with its address range, followed by lines of attributes, of
    // which VmFlags is one.
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        uintptr_t from = 0, to = 0;
        // Only a header gives both numbers. An attribute such as AnonHugePages may yield one, as A
        // is a hex digit, but then lacks the dash, so inside keeps its value until the next
        // header. The end address is exclusive.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inside = from <= a && a < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

// Picture slots and work areas ask for large pages (a first picture then
// takes a few dozen page faults instead of a thousand); blocks that hold no
// whole large page are left alone.
TEST(CreateMemory, LargeBlocksAskForLargePages)
{
    // The file lists the modes with the active one in brackets. Under never there is nothing to
    // check, so the test is skipped.
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    if (!std::getline(thp, modes) || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "the kernel has no large pages for processes";
    FreshAlloc fresh;
    Harness h;
    HEVCD_INIT_PARAM p = fresh.Param(h);
    HEVCD_HANDLE handle = nullptr;
    ASSERT_EQ(HEVCD_Create(&handle, &p), HEVCD_OK);
    constexpr uintptr_t large = uintptr_t(2) << 20;
    int advised = 0;
    for (const auto &[block, size] : fresh.blocks) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        // Rounds the start up to the next multiple of 2 MB. A block from 3 MB to 8 MB gives 4 MB
        // and holds the whole page from 4 to 6; one from 3 MB to 5 MB also gives 4 MB, but ends
        // too early.
        const uintptr_t first = (start + large - 1) & ~(large - 1);
        const bool whole = first + large <= start + size;
        // Advice for part of a mapping splits it, so the edges can carry other flags than the
        // middle. A block with a whole large page is therefore looked up at that page and not at
        // its start.
        const std::string flags = MappingFlags(whole ? first : start);
        ASSERT_FALSE(flags.empty()) << size;
        // The kernel shows hg for memory advised to use large pages. The comparison works both
        // ways: a block without a whole large page must not carry it.
        EXPECT_EQ(flags.find(" hg") != std::string::npos, whole) << size << ": " << flags;
        advised += whole;
    }
    EXPECT_GE(advised, 2) << "the picture store and SAO's copy hold whole large pages wherever they lie";
    EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
}

// The tracker's list has 512 places. This fills it, goes one over, and then checks the state that
// freeing leaves behind.
TEST(TrackedAllocator, Block513FailsLikeARefusalAndAllComeBackInOrder)
{
    CountingAlloc c;
    auto tracker = std::make_unique<HevcAllocTracker>();
    HevcTrackerInit(tracker.get(), &c, &CountingAlloc::Malloc, &CountingAlloc::Free);
    std::vector<void *> raw;
    for (int i = 0; i < 512; ++i) {
        ASSERT_NE(HevcTrackedAlloc(tracker.get(), 8), nullptr) << i;
        // Collects the raw addresses in the order of the requests, for comparison with the order
        // in which they are freed.
        raw.push_back(tracker->apBlocks[i]);
    }
    EXPECT_EQ(HevcTrackedAlloc(tracker.get(), 8), nullptr);
    EXPECT_EQ(c.calls, 512) << "a block that cannot be recorded is not asked for";
    EXPECT_EQ(tracker->bAllocOk, 0);
    HevcTrackerFreeAll(tracker.get());
    EXPECT_EQ(c.freed, raw);
    EXPECT_EQ(tracker->iBlockCount, 0);
    // Freeing empties the list but doesn't reset the failure, so requests are still refused
    // although there is room again.
    EXPECT_EQ(HevcTrackedAlloc(tracker.get(), 8), nullptr) << "stays failed";
    EXPECT_EQ(c.calls, 512);
}

TEST(Library, ExportsOnlyTheThreeFunctions)
{
    KIVO_REQUIRE_COMMANDS("nm");
    int status = -1;
    std::string out = kivotest::RunCommand(std::string("nm -D --defined-only ") + KIVO_HEVCDEC_LIB, &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string addr, type, name;
        // With only defined symbols listed, each line has three fields: address, type letter and
        // name.
        fields >> addr >> type >> name;
        // Type A marks absolute symbols, such as the version names a linker script adds; they
        // aren't functions and don't count as exports here.
        if (type != "A")
            names.push_back(name);
    }
    // Sorting makes the comparison independent of the order in which nm lists the symbols.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HEVCD_Create", "HEVCD_Decode", "HEVCD_Delete"})) << out;
}

} // namespace

} // namespace create_test
