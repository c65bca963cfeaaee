// Playback of recorder frames (about 65 KB), large frames (about 2 MB, as
// 720p and larger recorders write key frames) and both mixed, forward and
// backward, across section ends (a 2 MB key frame cut inside its head at
// one), against the format tool's truth; frames assembled in the
// playback's bounded buffer pool, whatever its bound, and nothing of it
// left once the playback and its frames are gone.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/engine/avp_store_manager.h"
#include "avpstore/read/playback_task.h"
#include "common/frame_node_pool.h"
#include "common/guid_text.h"
#include "read_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace large_frames_test {

namespace {

using avptest::Delivered;
using avptest::TruthFrame;

const char *const kChannels[] = {
    "{7A000000-0000-4000-8000-000000000001}", // recorder frames
    "{7A000000-0000-4000-8000-000000000002}", // large frames
    "{7A000000-0000-4000-8000-000000000003}", // mixed
};
const uint32_t kStart = 1719828000; // 2024-07-01 10:00:00 UTC
const uint32_t kEnd = kStart + 3;

typedef std::vector<std::pair<std::string, uint32_t>> Frames; // (SHA-256, media kind)

Frames Got(const std::vector<Delivered> &frames)
{
    Frames out;
    for (const Delivered &d : frames)
        out.push_back({avptest::Sha256(d.bytes), d.Media().mediaKind});
    return out;
}

class LargeFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        m_buffers = CFrameNodePool::LiveBuffers();
        m_pools = CFrameNodePool::LivePools();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        std::string fixture = avptest::MakeTruthFixture("scenarios/large_frames.json", m_truth);
        ASSERT_FALSE(fixture.empty());
        m_image = avptest::CopyFixture(fixture, m_tmp);
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        char *xml = nullptr;
        ASSERT_NE(AVPSTORE_AddPlayBackDir(m_image.c_str(), &xml), 0u);
        for (const char *c : kChannels) {
            GUID disk = StringToGuid(c);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(1, &disk, &disk));
        }
    }
    void TearDown() override
    {
        AVPSTORE_Quit();
        CAVPParameter::ResetDefaults();
        // Nothing of any playback's pool is left.
        EXPECT_EQ(CFrameNodePool::LiveBuffers(), m_buffers);
        EXPECT_EQ(CFrameNodePool::LivePools(), m_pools);
    }

    // A channel's frames in the order they lie, section after section.
    std::vector<TruthFrame> Stored(int channel) const
    {
        std::set<uint32_t> sections;
        for (const TruthFrame &f : m_truth.frames)
            if (f.channel == kChannels[channel])
                sections.insert(f.section);
        std::vector<TruthFrame> out;
        for (uint32_t s : sections)
            for (const TruthFrame &f : m_truth.Of(kChannels[channel], s))
                out.push_back(f);
        return out;
    }

    static Frames AsStored(const std::vector<TruthFrame> &frames)
    {
        Frames out;
        for (const TruthFrame &f : frames)
            out.push_back({f.sha, f.kind});
        return out;
    }

    avp_task_handle Play(int channel)
    {
        m_record.channel = StringToGuid(kChannels[channel]);
        return AVPSTORE_CreatePlayback(&m_record, 1, kStart, kEnd);
    }

    kivotest::TempDir m_tmp;
    avptest::Truth m_truth;
    std::string m_image;
    record_log_item m_record{};
    uint64_t m_buffers = 0;
    uint64_t m_pools = 0;
};

// What each channel stands for, and that frames are cut at section ends.
TEST_F(LargeFrames, FixtureHasFramesOfBothSizesAndCutsAtSectionEnds)
{
    auto meanVideo = [&](int channel, uint32_t *largest) {
        uint64_t sum = 0, n = 0;
        for (const TruthFrame &f : Stored(channel))
            if (f.kind == 0) {
                sum += f.length;
                ++n;
                *largest = std::max(*largest, f.length);
            }
        return n ? sum / n : 0;
    };
    uint32_t largest[3] = {};
    uint64_t recorder = meanVideo(0, &largest[0]), large = meanVideo(1, &largest[1]);
    meanVideo(2, &largest[2]);
    EXPECT_GT(recorder, 40000u);
    EXPECT_LT(recorder, 100000u);
    EXPECT_GT(large, 1500000u);
    EXPECT_LT(large, 2500000u);
    EXPECT_GT(largest[2], 1500000u); // a few large frames among recorder frames
    // Large frames placed across block ends: (head bytes before the end,
    // key frame, the next frame lies in another section).
    std::vector<std::tuple<uint32_t, bool, bool>> cuts;
    for (int c = 1; c < 3; ++c) {
        std::vector<TruthFrame> stored = Stored(c);
        for (size_t i = 0; i + 1 < stored.size(); ++i)
            if (stored[i].headInBlock != 0 && stored[i].length > 1000000)
                cuts.push_back({stored[i].headInBlock, stored[i].key, stored[i + 1].section != stored[i].section});
    }
    EXPECT_EQ(cuts, (std::vector<std::tuple<uint32_t, bool, bool>>{
                        {40, true, true}, {200000, false, false}, {300, true, true}, {100000, false, false}}));
}

// Every frame, as stored and in order, at each frame size; the playback's
// buffers are used again instead of one new buffer per large frame.
TEST_F(LargeFrames, ForwardPlaybackDeliversEveryFrameAsStored)
{
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(kChannels[channel]);
        avp_task_handle task = Play(channel);
        ASSERT_NE(task, 0u);
        int last = 0;
        EXPECT_EQ(Got(avptest::PullTask(task, ~size_t(0), &last)), AsStored(Stored(channel)));
        EXPECT_EQ(last, -1);
        AVPSTORE_DestroyTask(task);
        EXPECT_EQ(CFrameNodePool::LivePools(), m_pools);
    }
}

TEST_F(LargeFrames, RewindDeliversTheKeyFramesLatestFirst)
{
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(kChannels[channel]);
        avp_task_handle task = Play(channel);
        ASSERT_NE(task, 0u);
        FILETIME end = U64ToFileTime(FileTimeOfSeconds(kEnd));
        ASSERT_TRUE(AVPSTORE_Rewind(task, &end));
        std::vector<TruthFrame> stored = Stored(channel);
        Frames want;
        for (auto it = stored.rbegin(); it != stored.rend(); ++it)
            if (it->kind == 0 && it->key)
                want.push_back({it->sha, 0});
        int last = 0;
        EXPECT_EQ(Got(avptest::PullTask(task, ~size_t(0), &last)), want);
        EXPECT_EQ(last, -1);
        AVPSTORE_DestroyTask(task);
    }
}

// The pool keeps no more than its bound at any moment, down to keeping
// nothing, and every frame still comes; with room for one buffer or more,
// frames reuse buffers instead of each getting a new one.
TEST_F(LargeFrames, EveryFrameComesWhateverThePoolKeeps)
{
    struct Case {
        int channel;
        uint32_t keep;
        uint64_t bytes;
    };
    for (Case c : {Case{2, 0, 0}, Case{2, 1, 64ull << 20}, Case{2, 35, 2ull << 20}, Case{1, 35, 16ull << 20}}) {
        SCOPED_TRACE(testing::Message() << kChannels[c.channel] << ", " << c.keep << " buffers, " << c.bytes
                                        << " bytes");
        CAVPParameter::FrameNodeKeep = c.keep;
        CAVPParameter::FrameNodeKeepBytes = c.bytes;
        CPlaybackTask task(StringToGuid(kChannels[c.channel]), 1, kStart, kEnd,
                           CAVPStoreManager::Enter()->Context());
        ASSERT_TRUE(task.Start());
        CFrameNodePool *pool = task.NodePool();
        ASSERT_NE(pool, nullptr);
        Frames got;
        for (int idle = 0; idle < 200000;) {
            void *out = nullptr;
            int r = task.GetNext(&out);
            EXPECT_LE(pool->KeptCount(), c.keep);
            EXPECT_LE(pool->KeptBytes(), c.bytes);
            if (r == -1)
                break;
            if (r == 0) {
                ++idle;
                std::this_thread::yield();
                continue;
            }
            CMemPoolManager::Instance()->AddRefMemBlock(static_cast<CMemBlock *>(out));
            Delivered d = avptest::TakeBytes(static_cast<CMemBlock *>(out));
            got.push_back({avptest::Sha256(d.bytes), d.Media().mediaKind});
        }
        EXPECT_EQ(got, AsStored(Stored(c.channel)));
        if (c.keep == 0) {
            EXPECT_EQ(pool->Reuses(), 0u);
        } else {
            EXPECT_GT(pool->Reuses(), 0u);
        }
        // Each frame took one buffer, kept or new.
        EXPECT_EQ(pool->Allocations() + pool->Reuses(), got.size());
        task.Stop();
    }
}

// A frame kept past the end of its playback keeps its bytes; released, it
// takes the last of the playback's buffers with it.
TEST_F(LargeFrames, AFrameHeldPastThePlaybackStaysWhole)
{
    avp_task_handle task = Play(1);
    ASSERT_NE(task, 0u);
    void *out = nullptr;
    ASSERT_TRUE(kivotest::WaitUntil([&] { return AVPSTORE_GetTaskNext(task, &out) == AVPSTORE_FRAME_RESULT; },
                                    std::chrono::seconds(30), "the first frame"));
    auto *frame = static_cast<CMemBlock *>(out);
    CMemPoolManager::Instance()->AddRefMemBlock(frame);
    AVPSTORE_DestroyTask(task);
    EXPECT_EQ(CFrameNodePool::LivePools(), m_pools + 1);
    EXPECT_EQ(CFrameNodePool::LiveBuffers(), m_buffers + 1);
    EXPECT_EQ(avptest::Sha256(avptest::TakeBytes(frame).bytes), Stored(1).front().sha);
    EXPECT_EQ(CFrameNodePool::LivePools(), m_pools);
    EXPECT_EQ(CFrameNodePool::LiveBuffers(), m_buffers);
}

} // namespace

} // namespace large_frames_test
