// Frames cut out of the format tool's sections by the read tasks, compared
// byte for byte with the tool's ground truth and decoded against the clips.
#include "avpstore/base/avp_parameter.h"
#include "avpstore/read/read_task_backward.h"
#include "avpstore/read/read_task_forward.h"
#include "read_fixture.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace read_task_frames_test {

namespace {

using avptest::Delivered;
using avptest::TruthFrame;

const char kSplitChannel[] = "{5D0C7A10-3B2E-4C5F-9E8A-1B2C3D4E5F60}";
const char kLongChannel[] = "{6E1D8B21-4C3F-4D60-AF9B-2C3D4E5F6071}";

class ReadTaskFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    }
    void TearDown() override { m_pool.Clear(); }

    // Opens a copy of the scenario's image; the truth goes to m_truth.
    GUID OpenImage(const std::string &scenario)
    {
        std::string fixture = avptest::MakeTruthFixture(scenario, m_truth);
        EXPECT_FALSE(fixture.empty());
        std::string image = avptest::CopyFixture(fixture, m_tmp);
        return avptest::RegisterPath(image, m_truth.infoOffset, 512);
    }

    template <class Task, class... Args>
    std::vector<Delivered> Read(const GUID &source, const std::string &channel, uint32_t section, Args... args)
    {
        m_pool.Grow();
        Task task(GUID_NULL, StringToGuid(channel.c_str()), source, section, &m_pool);
        std::vector<Delivered> out;
        if (task.Start(args...))
            out = avptest::DrainTask(task);
        else
            ADD_FAILURE() << "start failed";
        task.ReleaseBlocks();
        m_pool.Shrink();
        return out;
    }

    kivotest::TempDir m_tmp;
    avptest::Truth m_truth;
    CReadBlockManager m_pool;
};

std::string Framemd5(const std::string &path)
{
    std::string text = kivotest::RunCommand("ffmpeg -v error -i '" + path + "' -f framemd5 - 2>&1");
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            out += line.substr(line.rfind(',') + 1) + "\n";
    return out;
}

TEST_F(ReadTaskFrames, ForwardFramesEqualTheTruthAcrossSplitHeadsAndLongFrames)
{
    GUID source = OpenImage("headsplit");
    for (const char *channel : {kSplitChannel, kLongChannel}) {
        SCOPED_TRACE(channel);
        std::vector<TruthFrame> want = m_truth.Of(channel, 0);
        ASSERT_FALSE(want.empty());
        // The placements the fixture must hold for this test to mean anything.
        size_t placed = std::count_if(want.begin(), want.end(), [](const TruthFrame &f) {
            return f.headInBlock == 40 || f.headInBlock == 1 || f.headInBlock == 28 || f.blocks == 3;
        });
        EXPECT_GE(placed, 2u);
        std::vector<Delivered> got = Read<CReadAllFrame>(source, channel, 0, 0u, 0xFFFFFFFFu, uint64_t(0));
        EXPECT_EQ(avptest::Sha256Of(got), avptest::ShaOf(want));
    }
}

TEST_F(ReadTaskFrames, PayloadsDecodeLikeTheClip)
{
    GUID source = OpenImage("headsplit");
    for (const char *channel : {kSplitChannel, kLongChannel}) {
        SCOPED_TRACE(channel);
        std::vector<Delivered> got = Read<CReadAllFrame>(source, channel, 0, 0u, 0xFFFFFFFFu, uint64_t(0));
        std::string h264 = m_tmp.File("read.h264");
        {
            std::ofstream f(h264, std::ios::binary);
            for (const Delivered &d : got)
                if (d.Media().mediaKind == SHFL_MEDIA_VIDEO)
                    f << d.Payload();
        }
        std::string clip = m_truth.clips[m_truth.Of(channel, 0).front().clip];
        std::string want = Framemd5(clip);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(Framemd5(h264), want);
    }
}

// Frame bytes with the media kind put back as it lies on disk.
std::string AsStored(const Delivered &d, const TruthFrame &f)
{
    std::string bytes = d.bytes;
    bytes[SHFL_HEAD_SIZE] = static_cast<char>(f.kind);
    return bytes;
}

TEST_F(ReadTaskFrames, StartInsideAGroupDecodesFromItsKeyFrame)
{
    GUID source = OpenImage("headsplit");
    std::vector<TruthFrame> all = m_truth.Of(kSplitChannel, 0);
    // A wanted time 12 frames into the second group of pictures.
    auto key2 = std::find_if(all.begin() + 1, all.end(), [](const TruthFrame &f) { return f.kind == 0 && f.key; });
    ASSERT_NE(key2, all.end());
    auto wanted = key2;
    for (int n = 0; n < 12 && wanted != all.end(); ++wanted)
        n += wanted->kind == 0 && wanted != key2;
    ASSERT_NE(wanted, all.end());
    ASSERT_EQ(wanted->seconds, key2->seconds);
    uint64_t current = wanted->time;
    uint32_t first = all.front().seconds, last = all.back().seconds;

    std::vector<Delivered> got =
        Read<CReadAllFrame>(source, kSplitChannel, 0, first, last, current);
    // Index times are whole seconds, so the reading starts at the last key
    // frame of an earlier second (frames of the wanted second may come
    // before a key frame stamped in it); of what lies before the wanted
    // time only the group of pictures it falls in is handed out.
    auto from = std::find_if(std::make_reverse_iterator(wanted), all.rend(), [&](const TruthFrame &f) {
                    return f.kind == 0 && f.key && f.time <= current;
                }).base();
    ASSERT_NE(from, all.begin());
    --from;
    ASSERT_EQ(from, key2);
    std::vector<TruthFrame> want;
    for (auto it = from; it != all.end(); ++it)
        if (it->time >= current || it->kind == 0)
            want.push_back(*it);
    ASSERT_EQ(got.size(), want.size());
    std::vector<Delivered> stored;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        uint8_t expectKind = want[i].time < current ? uint8_t(SHFL_MEDIA_VIDEO_NO_SHOW) : uint8_t(want[i].kind);
        EXPECT_EQ(got[i].Media().mediaKind, expectKind);
        stored.push_back({AsStored(got[i], want[i])});
    }
    EXPECT_EQ(avptest::Sha256Of(stored), avptest::ShaOf(want));
}

std::vector<TruthFrame> KeyFrames(const std::vector<TruthFrame> &frames)
{
    std::vector<TruthFrame> out;
    for (const TruthFrame &f : frames)
        if (f.kind == 0 && f.key)
            out.push_back(f);
    return out;
}

TEST_F(ReadTaskFrames, KeyFrameAndBackwardReadingDeliverTheKeyFramesInOrderAndReversed)
{
    GUID source = OpenImage("headsplit");
    for (const char *channel : {kSplitChannel, kLongChannel}) {
        SCOPED_TRACE(channel);
        std::vector<TruthFrame> keys = KeyFrames(m_truth.Of(channel, 0));
        ASSERT_GE(keys.size(), 3u);
        uint32_t end = m_truth.Of(channel, 0).back().seconds;

        std::vector<Delivered> forward = Read<CReadKeyframe>(source, channel, 0, 0u, end, uint64_t(0));
        EXPECT_EQ(avptest::Sha256Of(forward), avptest::ShaOf(keys));

        std::vector<Delivered> backward = Read<CReadBackFrame>(source, channel, 0, 0u, end);
        std::reverse(keys.begin(), keys.end());
        EXPECT_EQ(avptest::Sha256Of(backward), avptest::ShaOf(keys));
    }
}

// A key-frame task whose reader cannot start answers failure, closes its
// section and hands out nothing; a start at the last key frame still works.
TEST_F(ReadTaskFrames, KeyFrameTaskWhoseReaderCannotStartFailsAndHandsOutNothing)
{
    GUID source = OpenImage("headsplit");
    std::vector<TruthFrame> keys = KeyFrames(m_truth.Of(kSplitChannel, 0));
    ASSERT_GE(keys.size(), 2u);
    const uint32_t lastKey = keys.back().seconds, end = m_truth.Of(kSplitChannel, 0).back().seconds;
    ASSERT_LT(keys[keys.size() - 2].seconds, lastKey);
    // Opening a section reads the disk's info block, then the section's
    // header; its tables come after.
    const int all = -1, header = 1, tables = 2;
    struct Case {
        const char *what;
        const char *record;
        uint32_t start;
        int readable; // reads that succeed before every later one fails
        size_t frames; // handed out; 0: Start fails
    };
    const Case cases[] = {
        {"at the last key frame", kSplitChannel, lastKey, all, 1},
        {"a second after the last key frame", kSplitChannel, lastKey + 1, all, 0},
        {"a record the section does not hold", "{0BADC0DE-0000-4000-8000-000000000001}", 0, all, 0},
        {"the section's tables unreadable", kSplitChannel, 0, tables, 0},
        {"the section's header unreadable", kSplitChannel, 0, header, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_pool.Grow();
        CReadKeyframe task(GUID_NULL, StringToGuid(c.record), source, 0, &m_pool);
        bool started = false;
        {
            std::atomic<int> reads{0};
            avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
                return c.readable != all && op == plat::FileOp::Read && reads++ >= c.readable ? EIO : 0;
            });
            started = task.Start(c.start, end, uint64_t(0));
        }
        EXPECT_EQ(started, c.frames != 0);
        EXPECT_EQ(task.IsClosed(), !started);
        std::vector<Delivered> got = avptest::DrainTask(task);
        EXPECT_EQ(got.size(), c.frames);
        if (c.frames != 0) {
            EXPECT_EQ(avptest::Sha256Of(got), avptest::ShaOf({keys.back()}));
        }
        task.ReleaseBlocks();
        m_pool.Shrink();
    }
}

TEST_F(ReadTaskFrames, BackwardReadingFeedsSpecialFramesTheirKeyFrame)
{
    // Channel 2 of the second section has a special frame every fifth
    // non-key frame.
    GUID source = OpenImage("disk_2ch");
    const std::string channel = "{A1B2C3D4-0001-4002-8003-000000000002}";
    std::vector<TruthFrame> all = m_truth.Of(channel, 1);
    ASSERT_FALSE(all.empty());
    // Expected: per group, latest first: the group's special frames latest
    // first, then its key frame; a group with special frames gets its key
    // frame once more (decode only) in front of them.
    std::vector<std::pair<std::string, uint8_t>> want;
    std::vector<TruthFrame> group;
    auto flush = [&] {
        if (group.empty())
            return;
        std::vector<std::pair<std::string, uint8_t>> g;
        if (group.size() > 1)
            g.emplace_back(group.front().sha, SHFL_MEDIA_VIDEO_NO_SHOW);
        for (auto it = group.rbegin(); it != group.rend(); ++it)
            g.emplace_back(it->sha, SHFL_MEDIA_VIDEO);
        want.insert(want.begin(), g.begin(), g.end());
        group.clear();
    };
    for (const TruthFrame &f : all) {
        if (f.kind != 0 || !(f.key || f.special))
            continue;
        if (f.key)
            flush();
        group.push_back(f);
    }
    flush();
    ASSERT_GT(want.size(), KeyFrames(all).size() * 2) << "no special frames in the fixture";

    std::vector<Delivered> got = Read<CReadBackFrame>(source, channel, 1, 0u, all.back().seconds);
    ASSERT_EQ(got.size(), want.size());
    std::vector<Delivered> stored;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Media().mediaKind, want[i].second) << i;
        std::string bytes = got[i].bytes;
        bytes[SHFL_HEAD_SIZE] = 0;
        stored.push_back({bytes});
    }
    std::vector<std::string> sha = avptest::Sha256Of(stored);
    for (size_t i = 0; i < sha.size(); ++i)
        EXPECT_EQ(sha[i], want[i].first) << i;
}

} // namespace

} // namespace read_task_frames_test
