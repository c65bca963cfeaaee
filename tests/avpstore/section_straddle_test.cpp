// Playback in the five manners across section ends at which the recorder
// cut a frame: its head (whole, or split inside its first 68 bytes) in the
// section's last data block, the rest in the first block of the next
// section of the same kind. Checked against the format tool's truth.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "common/guid_text.h"
#include "read_fixture.h"

#include <gtest/gtest.h>

namespace section_straddle_test {

namespace {

using avptest::Delivered;
using avptest::TruthFrame;

const char kChannel[] = "{5A000000-0000-4000-8000-000000000001}";
const uint32_t kStart = 1712048400; // 2024-04-02 09:00:00 UTC
const uint32_t kEnd = 1712048408;

class SectionStraddle : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        std::string fixture = avptest::MakeTruthFixture("section_straddle", m_truth);
        ASSERT_FALSE(fixture.empty());
        m_image = avptest::CopyFixture(fixture, m_tmp);
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        char *xml = nullptr;
        ASSERT_NE(AVPSTORE_AddPlayBackDir(m_image.c_str(), &xml), 0u);
        GUID disk = StringToGuid(kChannel);
        CreateGuid(&m_node);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(1, &m_node, &disk));
        for (uint32_t section = 0; section < 8; ++section)
            for (const TruthFrame &f : m_truth.Of(kChannel, section))
                m_all.push_back(f);
        for (const TruthFrame &f : m_all)
            if (f.kind == 0)
                m_video.push_back(f);
        ASSERT_EQ(m_video.size(), 200u);
        m_task = AVPSTORE_CreatePlayback(Record(), 1, kStart, kEnd);
        ASSERT_NE(m_task, 0u);
    }
    void TearDown() override
    {
        if (m_task)
            AVPSTORE_DestroyTask(m_task);
        AVPSTORE_Quit();
    }

    const record_log_item *Record()
    {
        m_record.channel = m_node;
        return &m_record;
    }

    std::vector<Delivered> Pull(size_t limit = ~size_t(0), int *last = nullptr)
    {
        return avptest::PullTask(m_task, limit, last);
    }

    // The video frame cut at a section end with that many head bytes before
    // the cut.
    size_t CutFrame(uint32_t headInBlock) const
    {
        for (size_t i = 0; i < m_video.size(); ++i)
            if (m_video[i].headInBlock == headInBlock)
                return i;
        ADD_FAILURE() << "no frame cut " << headInBlock << " bytes before a section end";
        return 0;
    }

    // (sha of the frame as stored, media kind as delivered): a video frame
    // comes with its kind set to how it is to be shown.
    static std::vector<std::pair<std::string, uint32_t>> Got(const std::vector<Delivered> &frames)
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (Delivered d : frames) {
            uint32_t kind = d.Media().mediaKind;
            if (kind != SHFL_MEDIA_AUDIO)
                d.bytes[SHFL_HEAD_SIZE] = 0;
            out.push_back({avptest::Sha256(d.bytes), kind});
        }
        return out;
    }

    // What the previous-frame (4) and previous-key-frame (5) manners should
    // show for a target: the frames from the key frame before it up to the
    // last one before it; the key frame shown alone comes from an earlier
    // second (index times are whole seconds).
    std::vector<std::pair<std::string, uint32_t>> Previous(int mode, size_t target) const
    {
        size_t key = target - 1;
        while (!m_video[key].key || (mode == 5 && m_video[key].seconds >= m_video[target].seconds))
            --key;
        std::vector<std::pair<std::string, uint32_t>> want;
        size_t stop = mode == 5 ? key + 1 : target;
        for (size_t i = key; i < stop; ++i)
            want.push_back({m_video[i].sha, i + 1 == stop ? SHFL_MEDIA_VIDEO_SHOW_NOW
                                                                                  : SHFL_MEDIA_VIDEO_NO_SHOW});
        return want;
    }

    std::vector<std::pair<std::string, uint32_t>> SwitchAndPull(int mode, size_t target, size_t limit)
    {
        FILETIME t = U64ToFileTime(m_video[target].time);
        EXPECT_TRUE(mode == 5 ? AVPSTORE_PreviousKeyframe(m_task, &t) : AVPSTORE_Previous(m_task, &t));
        return Got(Pull(limit));
    }

    kivotest::TempDir m_tmp;
    avptest::Truth m_truth;
    std::string m_image;
    GUID m_node{};
    record_log_item m_record{};
    avp_task_handle m_task = 0;
    std::vector<TruthFrame> m_all;   // in the order they lie, section by section
    std::vector<TruthFrame> m_video; // the video frames among them
};

TEST_F(SectionStraddle, FixtureCutsFramesAtThreeSectionEnds)
{
    std::vector<uint32_t> sections;
    for (uint32_t head : {300u, 40u, 1u}) {
        const TruthFrame &f = m_video[CutFrame(head)];
        EXPECT_EQ(f.blocks, 2u) << head;
        EXPECT_EQ(f.offset + head, 524288u - BLOCK_TRAILER_SIZE);
        sections.push_back(f.section);
    }
    EXPECT_EQ(sections, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(m_video[CutFrame(300)].key);
    EXPECT_FALSE(m_video[CutFrame(40)].key);
    EXPECT_TRUE(m_video[CutFrame(40) + 1].key); // first key of the next section, in its block 0
    EXPECT_TRUE(m_video[CutFrame(1)].key);
}

TEST_F(SectionStraddle, ForwardModesDeliverCutFramesWhole)
{
    // Every frame, as stored, each cut frame once.
    int last = 0;
    std::vector<std::pair<std::string, uint32_t>> want;
    for (const TruthFrame &f : m_all)
        want.push_back({f.sha, f.kind});
    EXPECT_EQ(Got(Pull(~size_t(0), &last)), want);
    EXPECT_EQ(last, -1);

    // Key frames only.
    FILETIME start = U64ToFileTime(FileTimeOfSeconds(kStart));
    ASSERT_TRUE(AVPSTORE_Keyframe(m_task, &start));
    want.clear();
    for (const TruthFrame &f : m_video)
        if (f.key)
            want.push_back({f.sha, 0});
    EXPECT_EQ(Got(Pull(~size_t(0), &last)), want);
    EXPECT_EQ(last, -1);
}

// The backward manners read one section at a time; a key frame cut at a
// section end is completed from the next section and comes in its place.
TEST_F(SectionStraddle, RewindDeliversKeyFramesLatestFirst)
{
    FILETIME end = U64ToFileTime(FileTimeOfSeconds(kEnd));
    ASSERT_TRUE(AVPSTORE_Rewind(m_task, &end));
    std::vector<std::pair<std::string, uint32_t>> want;
    for (auto it = m_video.rbegin(); it != m_video.rend(); ++it)
        if (it->key)
            want.push_back({it->sha, 0});
    int last = 0;
    EXPECT_EQ(Got(Pull(~size_t(0), &last)), want);
    EXPECT_EQ(last, -1);
}

// The key frame before a target that lies in the next section, behind a
// frame cut at the section end, and the frames after a cut frame.
TEST_F(SectionStraddle, PreviousMannersReachBackOverACut)
{
    size_t afterCut = CutFrame(40) + 1; // first frame of the next section
    std::vector<std::pair<std::string, uint32_t>> want = Previous(5, afterCut);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(SwitchAndPull(5, afterCut, 1), want);
    void *out = nullptr;
    EXPECT_EQ(AVPSTORE_GetTaskNext(m_task, &out), 0);

    // Frames of the next section, read from behind the rest of the cut one.
    size_t target = afterCut + 3;
    want = Previous(4, target);
    ASSERT_EQ(want.size(), 3u);
    EXPECT_EQ(SwitchAndPull(4, target, want.size()), want);
    EXPECT_EQ(AVPSTORE_GetTaskNext(m_task, &out), 0);
}

// The frames to show end with a frame cut at a section end: it is shown
// whole, and the previous-key-frame manner never falls back to an earlier
// section's key frame (K50 for a target after K125).
TEST_F(SectionStraddle, PreviousMannersShowAFrameCutAtTheSectionEnd)
{
    struct Case {
        int mode;
        size_t target;
    } cases[] = {{5, CutFrame(300) + 25}, {5, CutFrame(1) + 25}, {4, CutFrame(40) + 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", target " << c.target);
        std::vector<std::pair<std::string, uint32_t>> want = Previous(c.mode, c.target);
        EXPECT_EQ(SwitchAndPull(c.mode, c.target, want.size()), want);
    }
}

} // namespace

} // namespace section_straddle_test
