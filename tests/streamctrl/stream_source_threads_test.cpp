// Frames and events from the reader's loop thread reaching a multi-source
// stream over a reader-backed source while the test thread opens, seeks,
// replaces the frame sink and closes (built under ThreadSanitizer too).
#include "scripted_store.h"
#include "stream_test_support.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/sources/pb_stream_from_exdisk.h"
#include "streamctrl/sources/pb_stream_from_multisource.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <thread>

namespace stream_source_threads_test {

namespace {

using streamtest::Record;
using streamtest::ScriptedStore;

// Runs twenty short playbacks against a live reader, then one left to finish. In each round the
// test thread acknowledges frames it finds in a recorder, seeks, swaps the sink and closes, while
// the reader's threads may still be delivering. Rounds check little beyond a successful open, as
// how far each gets depends on timing; the exact frame count is checked on the last playback
// alone.
TEST(StreamSourceThreads, RequestsChangeWhileTheReaderDelivers)
{
    streamtest::AssertionSink asserts;
    // Set before the threads start, and covers any number of such reports: a seek to 170 leaves
    // the 100 to 150 record outside.
    asserts.Expect("ReadStream_From_RecbyLocal", 611); // the store answers records outside a seek window
    ScriptedStore store;
    store.records = {Record(100, 150), Record(160, 200)};
    store.playbackFrames = [&](const record_log_item &r) {
        std::vector<ScriptedStore::Answer> a;
        // Numbers stay distinct across records: 10000 to 10029 for the first, 16000 to 16029 for
        // the second.
        for (uint32_t i = 0; i < 30; ++i)
            a.push_back(store.Frame(SHFL_MEDIA_VIDEO, r.start * 100 + i));
        return a;
    };
    CReadStreamFactory_MORLVexa factory(&store);
    CLocalDiskStreamInManager reader;
    reader.SetReadStreamFactory(&factory);
    CPbStream_From_RecbyLocal inner("local", &reader);
    CPbStream_From_MultiSource stream({&inner});
    CPlaybackEventSyncObservable observable;
    // Declared after the observable, so it is destroyed first and can still detach from it.
    streamtest::EventRecorder events;
    streamtest::FrameSinkRecorder first, second;
    observable.AddObserver(&events);
    stream.Attach(&first, &observable);
    reader.StartThreads();

    FILETIME t = streamtest::At(170);
    streamtest::FrameSinkRecorder *sinks[2] = {&first, &second};
    for (uint32_t round = 0; round < 20; ++round) {
        const uint32_t id = 500 + round % 3;
        ASSERT_TRUE(stream.OpenPlayback(&streamtest::kTestChannel, id, 100, 200, 0xFFFFFFFF, 1, 1));
        stream.Start(id);
        for (int i = 0; i < 40; ++i) {
            // Of returns copies taken under the recorder's lock, so back() stays valid while more
            // frames arrive.
            std::vector<streamtest::SunkFrame> got = sinks[round % 2]->Of(int(id));
            if (!got.empty())
                stream.AckFrame(id, got.back().FrameNumber());
            if (i == 15)
                stream.SeekWithMode(id, &t, 200);
            // Round 0 goes from first to second, round 1 back again, so each round starts on the
            // sink the previous one ended with.
            if (i == 25)
                stream.SetFrameSink(sinks[(round + 1) % 2]);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stream.SetFrameSink(sinks[(round + 1) % 2]);
        stream.Close(id);
    }
    // A last playback runs to its end on the loop thread.
    first.Clear();
    stream.SetFrameSink(&first);
    ASSERT_TRUE(stream.OpenPlayback(&streamtest::kTestChannel, 600, 100, 200, 0xFFFFFFFF, 1, 1));
    stream.Start(600);
    // Each wait lasts up to 1 ms, so acknowledgements continue between waits. Id 600 is new, so an
    // end from an earlier round cannot match.
    for (int i = 0; i < 10000 && !events.WaitFor(NOTIFY_STREAM_END, 600, 1); ++i) {
        std::vector<streamtest::SunkFrame> got = first.Of(600);
        if (!got.empty())
            stream.AckFrame(600, got.back().FrameNumber());
    }
    EXPECT_TRUE(events.WaitFor(NOTIFY_STREAM_END, 600, 0)) << "the last playback never ended";
    stream.Close(600);
    reader.StopThreads();
    // The sinks die before the stream, so it lets go of them here, once the reader has stopped.
    stream.Detach();
    // Two records of 30 frames each.
    EXPECT_EQ(first.Of(600).size(), 60u);
    EXPECT_EQ(reader.RunningCount() + reader.QueuedCount() + reader.PendingCount(), 0u);
    EXPECT_GT(second.Count(), 0u);
}

} // namespace

} // namespace stream_source_threads_test
