// The reader's loop thread pumping while other threads register sinks and
// drive playbacks (built under ThreadSanitizer too).
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace reader_threads_test {

namespace {

using streamtest::Record;
using streamtest::ScriptedStore;

// Runs the reader's own loop thread against two others: one adds and removes two frame sinks
// without pause, the other creates, starts, acknowledges, seeks and closes 20 playbacks. The sink
// named kept stays attached throughout, and its latest frame gives the number to acknowledge. A
// last playback then runs to its end mark, and the counts taken after StopThreads show that no
// task is left in the reader or the store.
TEST(ReaderThreads, SinksAndPlaybacksChangeWhileTheLoopThreadPumps)
{
    streamtest::AssertionSink asserts;
    asserts.Expect("ReadStream_From_RecbyLocal", 611); // the store answers records outside the seek window
    ScriptedStore store;
    store.records = {Record(100, 150), Record(160, 200)};
    // Called from CreatePlayback while the store's lock is free, because Frame takes that lock
    // itself. The marker is start * 100 + i, so record 100 gives 10000 to 10019.
    store.playbackFrames = [&](const record_log_item &r) {
        std::vector<ScriptedStore::Answer> a;
        for (uint32_t i = 0; i < 20; ++i)
            a.push_back(store.Frame(i % 4 == 3 ? SHFL_MEDIA_AUDIO : SHFL_MEDIA_VIDEO, r.start * 100 + i));
        return a;
    };
    CReadStreamFactory_MORLVexa factory(&store);
    CLocalDiskStreamInManager reader;
    streamtest::EventRecorder events;
    streamtest::FrameSinkRecorder kept, first, second;
    reader.SetReadStreamFactory(&factory);
    reader.AddObserver(&events);
    reader.AddFrameSink(&kept);
    reader.StartThreads();

    std::atomic<bool> done{false};
    std::thread sinks([&] {
        while (!done) {
            reader.AddFrameSink(&first);
            reader.AddFrameSink(&second);
            std::this_thread::yield();
            reader.RemoveFrameSink(&first);
            reader.RemoveFrameSink(&second);
        }
    });
    std::thread control([&] {
        FILETIME t = streamtest::At(160);
        for (int round = 0; round < 20; ++round) {
            uint32_t id = reader.CreatePlaybackTask(&streamtest::kTestChannel, 100, 200, 0xFFFFFFFF, "", 1);
            reader.StartTask(id);
            for (int i = 0; i < 50; ++i) {
                std::vector<streamtest::SunkFrame> got = kept.Of(int(id));
                if (!got.empty() && !got.back().endMark)
                    reader.AckFrame(id, got.back().FrameNumber());
                if (i == 20)
                    reader.SeekWithMode(id, &t, 200);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            reader.CloseTask(id);
        }
        done = true;
    });
    // The control thread is joined first: it sets done, and nothing else ends the sinks loop.
    control.join();
    sinks.join();
    // One more playback runs to its end on the loop thread.
    uint32_t last = reader.CreatePlaybackTask(&streamtest::kTestChannel, 100, 200, 0xFFFFFFFF, "", 1);
    ASSERT_TRUE(reader.StartTask(last));
    for (int i = 0; i < 10000 && !events.WaitFor(NOTIFY_STREAM_END, last, 1); ++i) {
        std::vector<streamtest::SunkFrame> got = kept.Of(int(last));
        if (!got.empty() && !got.back().endMark)
            reader.AckFrame(last, got.back().FrameNumber());
    }
    EXPECT_TRUE(events.WaitFor(NOTIFY_STREAM_END, last, 0)) << "the last playback never ended";
    reader.StopThreads();
    EXPECT_EQ(reader.RunningCount() + reader.QueuedCount() + reader.PendingCount(), 0u);
    EXPECT_EQ(store.LiveTasks(), 0u);
    std::vector<streamtest::SunkFrame> tail = kept.Of(int(last));
    ASSERT_EQ(tail.size(), 41u); // 40 frames and the end mark
    // In each record i % 4 == 3 makes 5 sound frames beside 15 pictures. The last frame of all (i
    // = 19) is sound and carries the number of the next picture: 30 pictures came before it, so
    // 31.
    EXPECT_EQ(tail[39].FrameNumber(), 31u);
    // Shows that the two changing sinks really were attached while frames went out.
    EXPECT_GT(first.Count() + second.Count(), 0u);
}

} // namespace

} // namespace reader_threads_test
