#include "common/frame_node_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace frame_node_pool_test {

namespace {

std::vector<BYTE> Bytes(size_t n, BYTE start)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = BYTE(start + i * 7);
    return v;
}

// A frame of n bytes made as the read path makes one: its first 68 bytes,
// then the rest appended into the same node.
CMemBlock *Frame(CFrameNodePool *pool, const std::vector<BYTE> &bytes)
{
    int n = int(bytes.size());
    CMemBlock *b = pool->CreateFrame(bytes.data(), 68, n);
    if (b)
        CMemPoolManager::Instance()->AppendMemBlock(b, bytes.data() + 68, n - 68, n);
    return b;
}

const CMemNode *OnlyNode(CMemBlock *b)
{
    std::list<const CMemNode *> nodes;
    CMemPoolManager::Instance()->GetMemBlockNodes(b, nodes);
    EXPECT_EQ(nodes.size(), 1u);
    return nodes.empty() ? nullptr : nodes.front();
}

std::vector<BYTE> Read(CMemBlock *b)
{
    std::vector<BYTE> out(size_t(CMemPoolManager::Instance()->GetMemBlockLength(b)));
    CMemPoolManager::Instance()->CopyMemBlock(b, 0, out.data(), uint32_t(out.size()));
    return out;
}

void Free(CMemBlock *b)
{
    CMemPoolManager::Instance()->ReleaseMemBlock(b);
}

class FrameNodePool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_buffers = CFrameNodePool::LiveBuffers();
        m_pools = CFrameNodePool::LivePools();
    }
    // Nothing of the pools made here is left.
    void TearDown() override
    {
        EXPECT_EQ(CFrameNodePool::LiveBuffers(), m_buffers);
        EXPECT_EQ(CFrameNodePool::LivePools(), m_pools);
    }
    uint64_t m_buffers = 0;
    uint64_t m_pools = 0;
};

} // namespace

TEST_F(FrameNodePool, AFrameGivenBackServesTheNextOfItsSize)
{
    CFrameNodePool *pool = CFrameNodePool::Create(4, 64 << 20);
    std::vector<BYTE> first = Bytes(2 << 20, 1), second = Bytes((2 << 20) - 5000, 2);
    CMemBlock *a = Frame(pool, first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Read(a), first);
    const BYTE *buffer = OnlyNode(a)->Data();
    EXPECT_GE(OnlyNode(a)->Capacity(), 2 << 20);
    Free(a);
    EXPECT_EQ(pool->KeptCount(), 1u);
    CMemBlock *b = Frame(pool, second);
    EXPECT_EQ(OnlyNode(b)->Data(), buffer);
    EXPECT_EQ(Read(b), second); // its own bytes, its own length
    EXPECT_EQ(pool->Allocations(), 1u);
    EXPECT_EQ(pool->Reuses(), 1u);
    EXPECT_EQ(pool->KeptCount(), 0u);
    Free(b);
    pool->Close();
}

// A kept buffer serves a frame that fills at least half of it.
TEST_F(FrameNodePool, AKeptBufferServesOnlyFramesOfHalfItsSizeOrMore)
{
    CFrameNodePool *pool = CFrameNodePool::Create(4, 64 << 20);
    CMemBlock *big = Frame(pool, Bytes(1 << 20, 3));
    int capacity = OnlyNode(big)->Capacity();
    Free(big);
    struct Case {
        int length;
        bool reused;
    };
    for (Case c : {Case{capacity / 2 - 1, false}, Case{capacity / 2, true}, Case{capacity, true},
                   Case{capacity + 1, false}}) {
        uint64_t reuses = pool->Reuses();
        std::vector<BYTE> bytes = Bytes(size_t(c.length), 4);
        CMemBlock *f = Frame(pool, bytes);
        EXPECT_EQ(pool->Reuses() - reuses, c.reused ? 1u : 0u) << c.length;
        EXPECT_EQ(Read(f), bytes);
        // Back to the pool, kept beside the others.
        Free(f);
    }
    pool->Close();
}

// Kept: at most `keep` buffers and `keepBytes` bytes; the smallest go first.
TEST_F(FrameNodePool, WhatItKeepsStaysWithinBothBounds)
{
    auto capacityOf = [](int length) {
        CFrameNodePool *p = CFrameNodePool::Create(0, 0);
        CMemBlock *f = Frame(p, Bytes(size_t(length), 0));
        int c = OnlyNode(f)->Capacity();
        Free(f);
        p->Close();
        return uint64_t(c);
    };
    const int lengths[] = {100000, 300000, 200000};
    uint64_t two = capacityOf(300000) + capacityOf(200000);
    struct Case {
        uint32_t keep;
        uint64_t bytes;
        uint32_t kept;
        uint64_t keptBytes;
    };
    for (Case c : {Case{2, 1 << 30, 2, two}, Case{3, two, 2, two}, Case{3, two - 1, 1, capacityOf(300000)},
                   Case{0, 1 << 30, 0, 0}, Case{1, 0, 0, 0}}) {
        CFrameNodePool *pool = CFrameNodePool::Create(c.keep, c.bytes);
        std::vector<CMemBlock *> frames;
        for (int n : lengths)
            frames.push_back(Frame(pool, Bytes(size_t(n), 5)));
        uint64_t live = CFrameNodePool::LiveBuffers();
        for (CMemBlock *f : frames)
            Free(f);
        EXPECT_EQ(pool->KeptCount(), c.kept) << c.keep << " " << c.bytes;
        EXPECT_EQ(pool->KeptBytes(), c.keptBytes) << c.keep << " " << c.bytes;
        EXPECT_EQ(CFrameNodePool::LiveBuffers(), live - 3 + c.kept);
        pool->Close();
    }
}

// Frames outlive the pool's owner: their bytes stay theirs until released,
// and then nothing of the pool is left.
TEST_F(FrameNodePool, FramesHeldAfterTheCloseAreFreedWhenReleased)
{
    CFrameNodePool *pool = CFrameNodePool::Create(4, 64 << 20);
    std::vector<BYTE> bytes = Bytes(300000, 6);
    CMemBlock *held = Frame(pool, bytes);
    Free(Frame(pool, Bytes(200000, 7))); // kept
    EXPECT_EQ(pool->KeptCount(), 1u);
    pool->Close(); // frees the kept one
    EXPECT_EQ(CFrameNodePool::LiveBuffers(), m_buffers + 1);
    EXPECT_EQ(CFrameNodePool::LivePools(), m_pools + 1);
    EXPECT_EQ(Read(held), bytes);
    Free(held);
}

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif

#ifdef POOL_TEST_ASAN
// A kept buffer is the pool's: reading a released frame's bytes is caught
// as reading freed memory would be.
TEST_F(FrameNodePool, AReleasedFrameIsNotReadableUnderTheSanitizer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CFrameNodePool *pool = CFrameNodePool::Create(4, 64 << 20);
    CMemBlock *frame = Frame(pool, Bytes(300000, 8));
    const volatile BYTE *bytes = OnlyNode(frame)->Data();
    EXPECT_EQ(bytes[1000], BYTE(8 + 1000 * 7));
    Free(frame);
    EXPECT_EQ(pool->KeptCount(), 1u);
    EXPECT_DEATH((void)bytes[1000], "use-after-poison");
    pool->Close();
}
#endif

TEST_F(FrameNodePool, NoFrameFromNothing)
{
    CFrameNodePool *pool = CFrameNodePool::Create(4, 64 << 20);
    BYTE b[68] = {};
    EXPECT_EQ(pool->CreateFrame(nullptr, 68, 100), nullptr);
    EXPECT_EQ(pool->CreateFrame(b, 0, 100), nullptr);
    EXPECT_EQ(pool->Allocations(), 0u);
    pool->Close();
}

} // namespace frame_node_pool_test
