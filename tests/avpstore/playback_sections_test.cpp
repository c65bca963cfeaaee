// Forward playback of channels recorded side by side, so that each channel's
// groups of pictures run across section ends: every frame arrives once, in
// order, against the format tool's ground truth.
#include "avpstore.h"
#include "avpstore/engine/avp_parameter.h"
#include "common/guid_text.h"
#include "read_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using avptest::TruthFrame;

const char *const kChannels[] = {"{A0000000-0000-4000-8000-000000000001}", "{A0000000-0000-4000-8000-000000000002}",
                                 "{A0000000-0000-4000-8000-000000000003}", "{A0000000-0000-4000-8000-000000000004}"};
const uint32_t kStart = 1709632800; // 2024-03-05 10:00:00 UTC

TEST(PlaybackSections, InterleavedChannelsPlayEveryFrameAcrossSectionEnds)
{
    CAVPParameter::ResetDefaults();
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    avptest::Truth truth;
    std::string fixture = avptest::MakeTruthFixture("scenarios/interleaved_sections.json", truth);
    ASSERT_FALSE(fixture.empty());
    kivotest::TempDir tmp;
    std::string image = avptest::CopyFixture(fixture, tmp);
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), nullptr);
    ASSERT_NE(dir, 0u);
    for (const char *channel : kChannels) {
        SCOPED_TRACE(channel);
        GUID disk = StringToGuid(channel);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &disk, &disk));
        std::vector<TruthFrame> all;
        std::set<uint32_t> sections;
        for (uint32_t section = 0; section < 12; ++section)
            for (const TruthFrame &f : truth.Of(channel, section)) {
                all.push_back(f);
                sections.insert(section);
            }
        ASSERT_GE(sections.size(), 3u) << "the recording should run over several sections";
        record_log_item record{};
        record.channel = disk;
        avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, kStart, kStart + 10);
        ASSERT_NE(task, 0u);
        int last = 0;
        std::vector<avptest::Delivered> got = avptest::PullTask(task, ~size_t(0), &last);
        EXPECT_EQ(last, -1);
        std::vector<std::string> want = avptest::ShaOf(all), have = avptest::Sha256Of(got);
        auto [w, h] = std::mismatch(want.begin(), want.end(), have.begin(), have.end());
        EXPECT_TRUE(w == want.end() && h == have.end())
            << have.size() << " of " << want.size() << " frames, the first wrong one is frame " << (w - want.begin())
            << " of section " << (w == want.end() ? 0 : all[size_t(w - want.begin())].section);
        AVPSTORE_DestroyTask(task);
    }
    AVPSTORE_Quit();
}

} // namespace
