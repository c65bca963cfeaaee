// Sixteen members of one group fed from the reader's loop thread while the
// test thread acknowledges, flushes, closes, joins and adds and removes
// frame sinks and observers (built under ThreadSanitizer too).
#include "scripted_store.h"
#include "stream_test_support.h"
#include "support/test_support.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <thread>

namespace hub_threads_test {

namespace {

using streamtest::Record;
using streamtest::ScriptedStore;

// Puts the hub, its factory and the reader together with real threads and changes the group while
// frames flow. The reader's thread delivers frames through the hub into the sinks, and the test
// thread acknowledges, flushes, replaces members, swaps a second sink and observer in and out, and
// at round 90 closes the group itself. Little is compared exactly: the point is that nothing
// crashes, hangs or races, and that the reader ends with no task left.
TEST(HubThreads, SixteenMembersWhileTheGroupChanges)
{
    streamtest::AssertionSink asserts;
    ScriptedStore store;
    store.records = {Record(100, 200)};
    store.playbackFrames = [&](const record_log_item &) {
        std::vector<ScriptedStore::Answer> a;
        // Every fifth frame is audio, the rest video: 8 and 32 of the 40, with times from 1000 to
        // 1390.
        for (uint32_t i = 0; i < 40; ++i)
            a.push_back(store.Frame(i % 5 == 4 ? SHFL_MEDIA_AUDIO : SHFL_MEDIA_VIDEO, 1000 + 10 * i));
        return a;
    };
    CReadStreamFactory_MORLVexa readFactory(&store);
    CLocalDiskStreamInManager reader;
    reader.SetReadStreamFactory(&readFactory);
    CPlaybackStreamFactory_MORLVexa factory(&reader);
    CAppPlaybackStreamCtrl hub;
    hub.SetStreamFactory(&factory);
    streamtest::FrameSinkRecorder sink, extra;
    streamtest::EventRecorder events, passing;
    hub.AddFrameSink(&sink);
    hub.AddObserver(&events);
    reader.StartThreads();

    uint32_t group = hub.JoinSyncGroup(0, 0);
    std::vector<uint32_t> ids;
    auto open = [&] {
        uint32_t id = 0;
        ASSERT_TRUE(hub.OpenPlayback(1, &streamtest::kTestChannel, &id, 100, 200, 0xFFFFFFFF, 1,
                                     PB_SOURCE_RECBY_LOCAL, kPlaybackOptionPane));
        // Joins before starting, so the stream is in the group before its first frame can arrive.
        hub.JoinSyncGroup(id, group);
        ASSERT_TRUE(hub.StartStream(id));
        ids.push_back(id);
    };
    for (int i = 0; i < 16; ++i)
        open();
    // The churn below runs while frames flow: on a loaded machine the
    // reader's thread may not have run yet.
    ASSERT_TRUE(kivotest::WaitUntil([&] { return sink.Count() > 0; }, std::chrono::seconds(20), "the first frame"));
    for (int round = 0; round < 120; ++round) {
        for (uint32_t id : ids) {
            std::vector<streamtest::SunkFrame> got = sink.Of(int(id));
            // Only the newest frame received is acknowledged, and an end frame is passed over.
            if (!got.empty() && got.back().MediaKind() != SHFL_MEDIA_END)
                hub.AckFrame(id, got.back().FrameNumber());
        }
        int64_t at = 0;
        // The round number modulo the member count flushes the members in turn.
        hub.FlushSyncQueue(ids[size_t(round) % ids.size()], &at);
        // Rounds 0, 3, 6 add the second sink and observer, rounds 1, 4, 7 remove them, and the
        // rounds between leave them out.
        if (round % 3 == 0) {
            hub.AddFrameSink(&extra);
            hub.AddObserver(&passing);
        } else if (round % 3 == 1) {
            hub.RemoveFrameSink(&extra);
            hub.RemoveObserver(&passing);
        }
        // Rounds 5, 15 and so on up to 115 replace the oldest stream, so the list keeps sixteen
        // ids.
        if (round % 10 == 5) {
            hub.CloseStream(ids.front());
            ids.erase(ids.begin());
            open();
        }
        if (round == 90) {
            // The group goes while its members still deliver.
            hub.CloseStream(group);
            EXPECT_FALSE(hub.IsInSyncGroup(ids.back()));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (uint32_t id : ids)
        hub.CloseStream(id);
    // The reader's threads stop before the sinks and observers are taken away.
    reader.StopThreads();
    // Round 118 already removed this sink, so the call is a repeat.
    hub.RemoveFrameSink(&extra);
    hub.RemoveFrameSink(&sink);
    hub.RemoveObserver(&passing);
    hub.RemoveObserver(&events);
    EXPECT_GT(sink.Count(), 0u);
    EXPECT_EQ(reader.RunningCount() + reader.QueuedCount() + reader.PendingCount(), 0u);
}

} // namespace

} // namespace hub_threads_test
