// Clean disks whose channels do not share their sections: several channels
// recording at once, each in sections of its own, interleaved on the disk;
// the same disk wrapped round to its first (reused) sections; and one whose
// section claims to start an hour before its frames. Every frame of every
// channel comes out, byte for byte against the format tool's own list, in
// forward, key-frame and backward play, frames cut at those section ends
// among them. A layout is a row of the table: damage rules of the read path
// are held to these too, as they must cost a clean recording nothing.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/base/damage_report.h"
#include "common/guid_text.h"
#include "read_fixture.h"
#include "report_sink.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace section_layouts_test {

namespace {

using avptest::Delivered;
using avptest::TruthFrame;

// Which section ends a layout must cut frames at, as the tool laid them.
enum CutEnd : unsigned {
    kAfterOtherSections = 1, // the channel's next section lies after other channels' sections
    kAfterWrap = 2,          // ... at the partition's start, the disk having wrapped round
};

struct Layout {
    const char *scenario;
    bool apart;                     // each channel in sections of its own
    unsigned cutEnds;               // every CutEnd the fixture must hold
    std::vector<std::string> trace; // parts of a trace line the opening must write; empty: none
};

const Layout kLayouts[] = {
    {"scenarios/channels_apart.json", true, kAfterOtherSections, {}},
    {"scenarios/channels_apart_wrapped.json", true, kAfterOtherSections | kAfterWrap, {}},
    // A section claims, in its record and header, to start an hour before
    // its first frame: channel 2's second (5), with a frame cut at the end
    // of its first going on in it; and a section (4) that every channel
    // shares, closed in the same second as the one before it.
    {"scenarios/section_time_set_back.json", true, kAfterOtherSections, {"section 5 ", "begin before"}},
    {"scenarios/shared_time_set_back.json", false, 0, {"section 4 ", "begin before"}},
};

void PrintTo(const Layout &layout, std::ostream *os)
{
    *os << layout.scenario;
}

// (sha of the frame as stored, media kind as delivered).
typedef std::vector<std::pair<std::string, uint32_t>> Frames;

Frames Got(const std::vector<Delivered> &frames)
{
    Frames out;
    for (const Delivered &d : frames)
        out.push_back({avptest::Sha256(d.bytes), d.Media().mediaKind});
    return out;
}

class SectionLayouts : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        m_fixture = avptest::MakeTruthFixture(GetParam().scenario, m_truth);
        ASSERT_FALSE(m_fixture.empty());
        m_image = avptest::CopyFixture(m_fixture, m_tmp);
        for (const TruthFrame &f : m_truth.frames)
            m_sectionsOf[f.channel];
        // Each channel's sections in the order it wrote them.
        for (auto &[channel, sections] : m_sectionsOf) {
            std::map<uint64_t, uint32_t> byTime;
            for (const TruthFrame &f : m_truth.frames)
                if (f.channel == channel && !byTime.count(f.time))
                    byTime.emplace(f.time, f.section);
            for (const auto &[time, section] : byTime)
                if (std::find(sections.begin(), sections.end(), section) == sections.end())
                    sections.push_back(section);
        }
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        m_dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), nullptr);
        ASSERT_NE(m_dir, 0u);
    }
    void TearDown() override { AVPSTORE_Quit(); }

    // The channel's frames in the order they lie, section after section.
    std::vector<TruthFrame> Written(const std::string &channel) const
    {
        std::vector<TruthFrame> all;
        for (uint32_t section : m_sectionsOf.at(channel))
            for (const TruthFrame &f : m_truth.Of(channel, section))
                all.push_back(f);
        return all;
    }

    // Plays the channel (bound to itself) over its whole recording in one
    // manner: switch(task, time of its start or end) picks it, none for the
    // forward play of every frame.
    std::vector<Delivered> Play(const std::string &channel, bool (*manner)(avp_task_handle, const FILETIME *),
                                bool fromEnd)
    {
        GUID g = StringToGuid(channel.c_str());
        EXPECT_TRUE(AVPSTORE_ConnectDirHandelAndNode(m_dir, &g, &g));
        uint32_t from = ~0u, to = 0;
        for (const TruthFrame &f : m_truth.frames)
            if (f.channel == channel) {
                from = std::min(from, f.seconds);
                to = std::max(to, f.seconds + 1);
            }
        record_log_item record{};
        record.channel = g;
        avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, from, to);
        EXPECT_NE(task, 0u);
        FILETIME at = U64ToFileTime(FileTimeOfSeconds(fromEnd ? to : from));
        std::vector<Delivered> got;
        int last = 0;
        if (task && (!manner || manner(task, &at)))
            got = avptest::PullTask(task, ~size_t(0), &last);
        EXPECT_EQ(last, -1);
        AVPSTORE_DestroyTask(task);
        return got;
    }

    kivotest::TempDir m_tmp;
    std::string m_fixture;
    std::string m_image;
    avptest::Truth m_truth;
    std::map<std::string, std::vector<uint32_t>> m_sectionsOf;
    avp_dir_handle m_dir = 0;
};

// The fixture is what the table says: channels in sections of their own,
// frames cut at the section ends named.
TEST_P(SectionLayouts, FixtureCutsFramesWhereTheLayoutSays)
{
    std::map<uint32_t, std::set<std::string>> owners;
    for (const TruthFrame &f : m_truth.frames)
        owners[f.section].insert(f.channel);
    for (const auto &[section, channels] : owners)
        EXPECT_EQ(channels.size() == 1, GetParam().apart) << "section " << section;
    ASSERT_GE(m_sectionsOf.size(), 3u);
    unsigned ends = 0;
    size_t cuts = 0;
    for (const TruthFrame &f : m_truth.frames) {
        if (f.continuedIn < 0)
            continue;
        ++cuts;
        const std::vector<uint32_t> &mine = m_sectionsOf[f.channel];
        auto at = std::find(mine.begin(), mine.end(), f.section);
        ASSERT_TRUE(at != mine.end() && at + 1 != mine.end());
        EXPECT_EQ(int32_t(at[1]), f.continuedIn) << "a cut frame goes on in its channel's next section";
        if (uint32_t(f.continuedIn) > f.section + 1)
            ends |= kAfterOtherSections;
        if (uint32_t(f.continuedIn) < f.section)
            ends |= kAfterWrap | (uint32_t(f.continuedIn) + 1 < f.section ? unsigned(kAfterOtherSections) : 0u);
    }
    EXPECT_GE(cuts, GetParam().cutEnds ? 4u : 0u);
    EXPECT_EQ(ends & GetParam().cutEnds, GetParam().cutEnds);
}

TEST_P(SectionLayouts, EveryFrameOfEveryChannelPlaysForward)
{
    for (const auto &[channel, sections] : m_sectionsOf) {
        SCOPED_TRACE(channel);
        ASSERT_GE(sections.size(), 3u);
        Frames want;
        for (const TruthFrame &f : Written(channel))
            want.push_back({f.sha, f.kind == 0 ? SHFL_MEDIA_VIDEO : SHFL_MEDIA_AUDIO});
        Frames got = Got(Play(channel, nullptr, false));
        auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
        EXPECT_TRUE(w == want.end() && g == got.end())
            << got.size() << " of " << want.size() << " frames; the first wrong one is frame " << (w - want.begin());
    }
}

TEST_P(SectionLayouts, EveryKeyFramePlaysByKeyFramesAndBackward)
{
    for (const auto &[channel, sections] : m_sectionsOf) {
        SCOPED_TRACE(channel);
        Frames keys;
        for (const TruthFrame &f : Written(channel))
            if (f.kind == 0 && (f.key || f.special))
                keys.push_back({f.sha, SHFL_MEDIA_VIDEO});
        ASSERT_GE(keys.size(), 3u);
        EXPECT_EQ(Got(Play(channel, AVPSTORE_Keyframe, false)), keys) << "by key frames";
        std::reverse(keys.begin(), keys.end());
        EXPECT_EQ(Got(Play(channel, AVPSTORE_Rewind, true)), keys) << "backward";
    }
}

// The disk opens with every recording listed, and its one section whose
// times lie is traced; a clean one traces nothing.
TEST_P(SectionLayouts, EveryRecordingIsListedAndOnlyLyingTimesAreTraced)
{
    AVPSTORE_Quit();
    avptest::ReportSink sink;
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    m_dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), nullptr);
    ASSERT_NE(m_dir, 0u);
    for (const auto &[channel, sections] : m_sectionsOf) {
        uint32_t first = ~0u, last = 0;
        for (const TruthFrame &f : m_truth.frames)
            if (f.channel == channel) {
                first = std::min(first, f.seconds);
                last = std::max(last, f.seconds);
            }
        GUID g = StringToGuid(channel.c_str());
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(m_dir, &g, &g));
        avp_task_handle logs = AVPSTORE_CreateSearchRecordLog(&g, first - 10, last + 10, false);
        ASSERT_NE(logs, 0u) << channel;
        void *out = nullptr;
        ASSERT_EQ(AVPSTORE_GetTaskNext(logs, &out), int(sizeof(record_log_item))) << channel;
        EXPECT_EQ(static_cast<record_log_item *>(out)->start, first) << channel;
        EXPECT_EQ(static_cast<record_log_item *>(out)->end, last + 1) << channel;
        AVPSTORE_DestroyTask(logs);
        Play(channel, nullptr, false);
    }
    if (GetParam().trace.empty())
        EXPECT_EQ(sink.CountHolding(AVP_DAMAGE_PREFIX), 0u) << sink.Text();
    else
        EXPECT_TRUE(sink.Holds(GetParam().trace)) << sink.Text();
}

// A section that cannot be read may have been the channel's next one: a
// frame cut before it never goes on in a later section. With the header of
// the section the frame goes on in zeroed, or of another channel's section
// written between, the cut frame is lost and nothing else of the channel:
// no frame comes out with bytes of another place.
TEST_P(SectionLayouts, ACutFrameNeverGoesOnPastASectionThatCannotBeRead)
{
    if (!GetParam().apart || !GetParam().trace.empty())
        GTEST_SKIP() << "a clean layout of channels apart";
    AVPSTORE_Quit();
    avptest::FlatDump dump = avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                                    "' && python3 -m tools.avpfmt dump --no-frames '" + m_fixture + "'");
    std::map<uint32_t, std::string> ownerOf;
    for (const TruthFrame &f : m_truth.frames)
        ownerOf[f.section] = f.channel;
    size_t cases = 0;
    for (const TruthFrame &cut : m_truth.frames) {
        if (cut.continuedIn < 0)
            continue;
        const uint32_t goesOn = uint32_t(cut.continuedIn);
        // Another channel's section written between the two, when there is one.
        int32_t between = -1;
        for (const auto &[section, channel] : ownerOf)
            if (channel != cut.channel && (goesOn > cut.section ? section > cut.section && section < goesOn
                                                                 : section > cut.section || section < goesOn))
                between = int32_t(section);
        for (int32_t zeroed : {int32_t(goesOn), between}) {
            if (zeroed < 0)
                continue;
            ++cases;
            SCOPED_TRACE(cut.channel + ": frame cut at the end of section " + std::to_string(cut.section) +
                         ", section " + std::to_string(zeroed) + "'s header zeroed");
            const std::string at = avptest::FindSection(
                dump, [&](const std::string &sec) { return avptest::Num(dump, sec + "record.index") == uint64_t(zeroed); });
            ASSERT_FALSE(at.empty());
            kivotest::TempDir tmp;
            m_image = avptest::CopyFixture(m_fixture, tmp);
            std::vector<char> zeros(524288, 0);
            ASSERT_TRUE(avptest::PatchFile(m_image, avptest::Num(dump, at + "base"), zeros.data(), zeros.size()));
            ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
            m_dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), nullptr);
            ASSERT_NE(m_dir, 0u);
            std::multiset<std::string> written, wanted, got;
            for (const TruthFrame &f : Written(cut.channel)) {
                written.insert(f.sha);
                if (f.sha != cut.sha && f.section != uint32_t(zeroed))
                    wanted.insert(f.sha);
            }
            for (Delivered d : Play(cut.channel, nullptr, false)) {
                // Decoded only, a frame still holds the bytes written.
                if (d.Media().mediaKind == SHFL_MEDIA_VIDEO_NO_SHOW)
                    d.bytes[SHFL_HEAD_SIZE] = char(SHFL_MEDIA_VIDEO);
                got.insert(avptest::Sha256(d.bytes));
            }
            AVPSTORE_Quit();
            size_t stray = 0, missing = 0;
            for (const std::string &sha : got)
                stray += !written.count(sha);
            for (const std::string &sha : wanted)
                missing += !got.count(sha);
            EXPECT_EQ(stray, 0u) << "frames with bytes of another place";
            EXPECT_EQ(missing, 0u) << "of " << wanted.size();
            EXPECT_EQ(got.count(cut.sha), 0u) << "the cut frame went on past the section";
        }
    }
    EXPECT_GE(cases, 4u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SectionLayouts, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout> &info) {
                             std::string name = std::filesystem::path(info.param.scenario).stem().string();
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });

} // namespace

} // namespace section_layouts_test
