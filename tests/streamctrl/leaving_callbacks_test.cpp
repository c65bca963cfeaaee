// Frame sinks and event observers that leave from inside their own call:
// the reader's and the hub's sinks run with no lock of theirs held, so a
// sink may remove itself or another sink; an event observer may remove
// itself. Built under ThreadSanitizer too.
#include "hub_support.h"
#include "scripted_store.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

namespace leaving_callbacks_test {

namespace {

using namespace streamtest;

// A sink and an observer in one: leave runs inside its first call.
struct Leaver : CStreamCaptureObserver, CSyncObserver<Event> {
    std::function<void()> leave;
    std::atomic<int> calls{0};
    ~Leaver() override { DetachAll(); }
    void OnFrame(int, const char *, unsigned, int) override { Called(); }
    void OnNotify(Event, CSyncObservable<Event> *) override { Called(); }
    void Called()
    {
        if (calls++ == 0 && leave)
            leave();
    }
};

// One list of callees: how to join it, leave it and call it once.
struct Row {
    const char *name;
    bool sinks; // a sink may also remove another sink
    std::function<void(Leaver *)> add, remove;
    std::function<void()> fire;
};

class LeavingCallbacks : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        store.records = {Record(100, 200)};
        reader.SetReadStreamFactory(&readFactory);
        readId = reader.CreatePlaybackTask(&kTestChannel, 100, 200, 0xFFFFFFFF, "local", 1);
        ASSERT_TRUE(reader.StartTask(readId));
        ASSERT_TRUE(reader.RunQueuedTask());
        hubId = Open(kCh1);
    }
    void TearDown() override
    {
        reader.CloseTask(readId);
        HubTest::TearDown();
    }
    std::vector<Row> Rows()
    {
        return {
            {"the reader's frame sinks", true, [&](Leaver *l) { reader.AddFrameSink(l); },
             [&](Leaver *l) { reader.RemoveFrameSink(l); }, [&] { EXPECT_TRUE(reader.PumpFrames()); }},
            {"the reader's event observers", false, [&](Leaver *l) { reader.AddObserver(l); },
             [&](Leaver *l) { reader.RemoveObserver(l); },
             [&] { reader.NotifyObservers(Event{NOTIFY_STREAM_STARTED, 0, readId, 0, 0, 0}); }},
            {"the hub's frame sinks", true, [&](Leaver *l) { hub.AddFrameSink(l); },
             [&](Leaver *l) { hub.RemoveFrameSink(l); },
             [&] {
                 std::string frame = Video(1000, "v");
                 hub.OnFrame(int(hubId), frame.data(), unsigned(frame.size()), 0);
             }},
            {"the hub's event observers", false, [&](Leaver *l) { hub.AddObserver(l); },
             [&](Leaver *l) { hub.RemoveObserver(l); },
             [&] { hub.OnPlaybackEvent(Event{NOTIFY_STREAM_STARTED, 0, hubId, 0, 0, 0}); }},
        };
    }

    ScriptedStore store;
    CReadStreamFactory_MORLVexa readFactory{&store};
    CLocalDiskStreamInManager reader;
    uint32_t readId = 0, hubId = 0;
};

TEST_F(LeavingCallbacks, ACalleeRemovingItselfIsNotCalledAgainAndTheNextStillIs)
{
    for (const Row &row : Rows()) {
        SCOPED_TRACE(row.name);
        Leaver first, next;
        first.leave = [&] { row.remove(&first); };
        row.add(&first);
        row.add(&next);
        row.fire();
        row.fire();
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(next.calls, 2);
        row.remove(&next);
    }
}

TEST_F(LeavingCallbacks, ASinkRemovingTheNextSinkInsideItsCallKeepsItFromThatFrame)
{
    for (const Row &row : Rows()) {
        if (!row.sinks)
            continue;
        SCOPED_TRACE(row.name);
        Leaver first, next;
        first.leave = [&] { row.remove(&next); };
        row.add(&first);
        row.add(&next);
        row.fire();
        row.fire();
        EXPECT_EQ(first.calls, 2);
        EXPECT_EQ(next.calls, 0);
        row.remove(&first);
    }
}

} // namespace

} // namespace leaving_callbacks_test
