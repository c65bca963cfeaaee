// Four channels of a format-tool disk image recorded over the same seconds,
// played through the reader, multi-source streams, one synchronisation group
// and the hub into a sink: each stream's frames against the tool's truth,
// and the pictures of the group in time order.
#include "avpstore/read_fixture.h"
#include "stream_test_support.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace hub_store_test {

namespace {

// Runs one playback from the disk image to the recording sink on the test's thread. Each disk
// channel is tied to a new node GUID, and the hub opens one stream per node and puts them all in
// one group before any is started. The loop then pumps the reader and acknowledges pictures until
// there are as many end frames as streams. Only after that are the order and the hashes checked,
// on what the sink kept.
const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const char *const kChannels[] = {"{5EC0C0DE-0000-4000-8000-000000000011}", "{5EC0C0DE-0000-4000-8000-000000000012}",
                                 "{5EC0C0DE-0000-4000-8000-000000000013}", "{5EC0C0DE-0000-4000-8000-000000000014}"};

// The bytes as stored: the reader stamps the frame type and number.
std::string Stored(const streamtest::SunkFrame &f)
{
    // Works on a copy and clears byte 6 and bytes 36 to 39, so the hash can match the truth's; the
    // frame must have at least 40 bytes.
    std::string bytes = f.bytes;
    bytes[6] = 0;
    std::memset(bytes.data() + 36, 0, 4);
    return bytes;
}

TEST(HubStore, FourChannelsInOneGroupReachTheSinkWholeAndInTimeOrder)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    streamtest::AssertionSink asserts;
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    kivotest::TempDir tmp;
    avptest::Truth truth;
    std::string fixture = avptest::MakeTruthFixture("scenarios/hub_four_channels.json", truth);
    ASSERT_FALSE(fixture.empty());
    std::string path = avptest::CopyFixture(fixture, tmp);
    char *xml = nullptr;
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), &xml);
    ASSERT_NE(dir, 0u);
    std::vector<GUID> nodes;
    // The nodes keep the order of kChannels, and so do the ids below; the final comparison pairs
    // ids[i] with kChannels[i].
    for (const char *c : kChannels) {
        GUID disk = StringToGuid(c), node;
        CreateGuid(&node);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &disk));
        nodes.push_back(node);
    }

    CReadStreamFactory_MORLVexa readFactory;
    CLocalDiskStreamInManager reader;
    reader.SetReadStreamFactory(&readFactory);
    CPlaybackStreamFactory_MORLVexa streamFactory(&reader);
    CAppPlaybackStreamCtrl hub;
    hub.SetStreamFactory(&streamFactory);
    streamtest::FrameSinkRecorder sink;
    hub.AddFrameSink(&sink);
    uint32_t group = hub.JoinSyncGroup(0, 0);
    std::vector<uint32_t> ids;
    for (const GUID &node : nodes) {
        uint32_t id = 0;
        ASSERT_TRUE(hub.OpenPlayback(1, &node, &id, kTen - 5, kTen + 60, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                     kPlaybackOptionPane));
        EXPECT_EQ(hub.JoinSyncGroup(id, group), group);
        ids.push_back(id);
    }
    // Starting is a second pass so that the group is complete before its first stream runs.
    for (uint32_t id : ids)
        ASSERT_TRUE(hub.StartStream(id));

    // The consumer acknowledges every ninth picture of a stream.
    std::map<uint32_t, size_t> seen, acked;
    auto ended = [&] {
        size_t ends = 0;
        for (const streamtest::SunkFrame &f : sink.Frames())
            ends += f.MediaKind() == SHFL_MEDIA_END ? 1 : 0;
        return ends == ids.size();
    };
    // Limits the time without progress, not the whole run: each busy round sets it anew.
    auto idleSince = std::chrono::steady_clock::now();
    while (!ended()) {
        bool busy = reader.RunQueuedTask();
        // PumpFrames stands first because || would skip it whenever a task had already made the
        // round busy.
        busy = reader.PumpFrames() || busy;
        std::vector<streamtest::SunkFrame> frames = sink.Frames();
        for (uint32_t id : ids) {
            std::vector<streamtest::SunkFrame> mine = sink.Of(int(id));
            size_t pictures = 0;
            uint32_t last = 0;
            for (const streamtest::SunkFrame &f : mine)
                if (f.MediaKind() == SHFL_MEDIA_VIDEO) {
                    ++pictures;
                    last = f.FrameNumber();
                }
            // Counts from the last acknowledgement: with 9 acknowledged and 20 pictures seen, 20
            // >= 18 acknowledges the newest one, and the next is due at 29.
            if (pictures >= acked[id] + 9) {
                hub.AckFrame(id, last);
                acked[id] = pictures;
            }
            // New frames in the sink count as progress even if the reader had nothing to do this
            // round.
            busy = busy || mine.size() != seen[id];
            seen[id] = mine.size();
        }
        if (busy)
            idleSince = std::chrono::steady_clock::now();
        ASSERT_LT(std::chrono::steady_clock::now() - idleSince, std::chrono::seconds(30))
            << "the group stalled after " << frames.size() << " frames";
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    uint64_t lastTime = 0;
    for (const streamtest::SunkFrame &f : sink.Frames())
        if (f.MediaKind() == SHFL_MEDIA_VIDEO) {
            // Compared across all streams; equal times pass, since the channels cover the same
            // seconds.
            EXPECT_GE(f.FrameTime(), lastTime);
            lastTime = f.FrameTime();
        }
    for (size_t i = 0; i < ids.size(); ++i) {
        std::vector<std::string> got;
        std::vector<streamtest::SunkFrame> mine = sink.Of(int(ids[i]));
        ASSERT_FALSE(mine.empty());
        EXPECT_EQ(mine.back().MediaKind(), SHFL_MEDIA_END) << i;
        mine.pop_back();
        for (const streamtest::SunkFrame &f : mine)
            got.push_back(avptest::Sha256(Stored(f)));
        std::vector<avptest::TruthFrame> expected = truth.Of(kChannels[i], 0);
        // Keeps a nearly empty truth from making the comparison below pass with little to compare.
        ASSERT_GE(expected.size(), 50u) << i;
        EXPECT_EQ(got, avptest::ShaOf(expected)) << kChannels[i];
    }

    hub.CloseStream(group);
    for (uint32_t id : ids)
        hub.CloseStream(id);
    reader.PumpFrames();
    EXPECT_EQ(reader.RunningCount(), 0u);
    // The sink is declared after the hub and so destroyed before it; it has to be taken out first.
    hub.RemoveFrameSink(&sink);
    AVPSTORE_Quit();
}

} // namespace

} // namespace hub_store_test
