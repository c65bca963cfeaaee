// The forward read tasks' filters on laid-out sections: the last frame time
// a reading hands out, and which frames before the wanted time it hands out
// to be decoded, refused or not at all.
#include "avpstore/read/read_task_forward.h"
#include "section_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace read_task_forward_test {

namespace {

using avptest::Delivered;
using avptest::SectionBuilder;

const GUID kChannel = StringToGuid("{31111111-2222-3333-4444-555555555555}");

enum Type { Key, Plain, Special };
// What a task makes of a frame: not handed out, or handed out with a kind.
enum Out { Skipped, Decoded, Refused, Shown };

struct Placed {
    uint64_t time; // FILETIME
    Type type;
    Out out;
};

uint64_t At(uint32_t seconds, uint32_t ms)
{
    return FileTimeOfSeconds(seconds) + uint64_t(ms) * 10000;
}

uint8_t KindOf(Out out)
{
    switch (out) {
    case Decoded:
        return SHFL_MEDIA_VIDEO_NO_SHOW;
    case Refused:
        return READ_KIND_SKIPPED;
    default:
        return SHFL_MEDIA_VIDEO;
    }
}

class ReadTaskForward : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        m_pool.Grow();
    }
    void TearDown() override { m_pool.Clear(); }

    // Lays the frames out in one section, reads it with a Task from start to
    // end (seconds) and the wanted time, and checks each frame's fate.
    template <class Task>
    void Expect(const std::vector<Placed> &frames, uint32_t start, uint32_t end, uint64_t wanted)
    {
        SectionBuilder b(kChannel);
        std::vector<std::pair<std::string, uint8_t>> want;
        for (const Placed &p : frames) {
            std::string bytes = b.FrameAt(p.time, p.type == Key, 600, p.type == Special);
            if (p.out != Skipped)
                want.emplace_back(bytes, KindOf(p.out));
        }
        GUID source = b.Write(m_tmp.File("section" + std::to_string(m_sections++)));
        Task task(GUID_NULL, kChannel, source, 0, &m_pool);
        ASSERT_TRUE(task.Start(start, end, wanted));
        std::vector<Delivered> got = avptest::DrainTask(task);
        task.ReleaseBlocks();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].Media().mediaKind, want[i].second);
            std::string stored = got[i].bytes;
            stored[SHFL_HEAD_SIZE] = SHFL_MEDIA_VIDEO;
            EXPECT_TRUE(stored == want[i].first);
        }
    }

    kivotest::TempDir m_tmp;
    CReadBlockManager m_pool;
    int m_sections = 0;
};

// Every frame stamped within the end second is handed out, none after it;
// frames past the end that share a block with earlier ones reach the filter.
TEST_F(ReadTaskForward, ReadingsEndWithTheLastTickOfTheEndSecond)
{
    const uint32_t end = 101;
    const uint64_t afterEnd = FileTimeOfSeconds(end + 1);
    struct Case {
        const char *what;
        uint64_t time;
        Type type;
    } cases[] = {
        {"a tick before the end", afterEnd - 2, Key},
        {"at the end", afterEnd - 1, Key},
        {"a tick after the end", afterEnd, Key},
        {"a special frame at the end", afterEnd - 1, Special},
        {"a special frame a tick after the end", afterEnd, Special},
        {"a plain frame at the end", afterEnd - 1, Plain},
        {"a plain frame a tick after the end", afterEnd, Plain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool inside = c.time < afterEnd;
        const Out all = inside ? Shown : Skipped;
        const Out keys = inside && c.type != Plain ? Shown : Skipped;
        Expect<CReadAllFrame>({{At(100, 0), Key, Shown}, {c.time, c.type, all}}, 0, end, 0);
        Expect<CReadKeyframe>({{At(100, 0), Key, Shown}, {c.time, c.type, keys}}, 0, end, 0);
    }
}

// Before the wanted time an all-frame reading hands out, to be decoded, the
// key frame of its group and, where the index names a special frame of an
// earlier second after it, nothing more until that frame; from it on every
// video frame. A special frame of the wanted second may come after the
// wanted time: it cannot spare the frames before it.
TEST_F(ReadTaskForward, AllFramesBeforeTheWantedTimeAreWhatDecodingNeeds)
{
    struct Case {
        const char *what;
        std::vector<Placed> frames; // the first Shown is the wanted time
    } cases[] = {
        {"no special frame: the whole group",
         {{At(100, 0), Key, Decoded},
          {At(100, 500), Plain, Decoded},
          {At(101, 0), Plain, Decoded},
          {At(102, 0), Plain, Shown},
          {At(103, 0), Key, Shown}}},
        {"from the last special frame of an earlier second",
         {{At(100, 0), Key, Decoded},
          {At(100, 200), Plain, Skipped},
          {At(101, 0), Special, Skipped},
          {At(101, 300), Plain, Skipped},
          {At(102, 100), Plain, Skipped},
          {At(102, 500), Special, Decoded},
          {At(102, 700), Plain, Decoded},
          {At(103, 0), Plain, Shown},
          {At(104, 0), Key, Shown}}},
        {"a special frame in the key frame's second",
         {{At(102, 100), Key, Decoded},
          {At(102, 200), Plain, Skipped},
          {At(102, 500), Special, Decoded},
          {At(102, 700), Plain, Decoded},
          {At(103, 0), Plain, Shown},
          {At(104, 0), Key, Shown}}},
        {"a special frame of the wanted second after the wanted time",
         {{At(100, 0), Key, Decoded},
          {At(101, 0), Plain, Decoded},
          {At(103, 100), Plain, Decoded},
          {At(103, 300), Plain, Shown},
          {At(103, 500), Special, Shown},
          {At(103, 700), Plain, Shown},
          {At(104, 0), Key, Shown}}},
        {"a special frame of the wanted second before it, one of an earlier second",
         {{At(100, 0), Key, Decoded},
          {At(100, 500), Plain, Skipped},
          {At(101, 0), Special, Decoded},
          {At(101, 500), Plain, Decoded},
          {At(103, 100), Special, Decoded},
          {At(103, 200), Plain, Decoded},
          {At(103, 300), Plain, Shown},
          {At(104, 0), Key, Shown}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto wanted = std::find_if(c.frames.begin(), c.frames.end(), [](const Placed &p) { return p.out == Shown; });
        ASSERT_NE(wanted, c.frames.end());
        Expect<CReadAllFrame>(c.frames, 100, 200, wanted->time);
    }
}

// A key-frame reading hands out what lies before the wanted time too: key
// frames to be decoded, special frames with a kind the player refuses.
TEST_F(ReadTaskForward, KeyFramesBeforeTheWantedTimeAreDecodedOnly)
{
    const uint64_t key = At(102, 0);
    for (uint64_t wanted : {key, key + 1}) {
        SCOPED_TRACE(wanted - key);
        const Out atKey = wanted == key ? Shown : Decoded;
        Expect<CReadKeyframe>({{At(100, 0), Key, Decoded},
                               {At(100, 500), Plain, Skipped},
                               {At(101, 0), Special, Refused},
                               {key, Key, atKey},
                               {At(102, 400), Plain, Skipped},
                               {At(102, 500), Special, Shown}},
                              100, 200, wanted);
    }
}

} // namespace

} // namespace read_task_forward_test
