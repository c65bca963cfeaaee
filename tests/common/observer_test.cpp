#include "common/observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace observer_test {

using MV_INTERACTION_DEF::event_notify_param;

namespace {

struct Plain : CObserver<int> {
    std::vector<int> *log;
    int tag;
    Plain(std::vector<int> *l, int t) : log(l), tag(t) {}
    void OnNotify(int v, CObservable<int> *) override { log->push_back(tag * 100 + v); }
};

struct Sync : CSyncObserver<int> {
    std::atomic<int> calls{0};
    CSyncObservable<int> *removeSelfFrom = nullptr;
    ~Sync() override { DetachAll(); }
    void OnNotify(int, CSyncObservable<int> *sender) override
    {
        ++calls;
        if (removeSelfFrom == sender)
            sender->RemoveObserver(this);
    }
};

} // namespace

TEST(Observable, PlainAddMovesToEndAndIgnoresNull)
{
    std::vector<int> log;
    Plain a(&log, 1), b(&log, 2);
    CObservable<int> o;
    o.AddObserver(nullptr);
    o.AddObserver(&a);
    o.AddObserver(&b);
    o.AddObserver(&a);
    o.NotifyObservers(5);
    EXPECT_EQ(log, (std::vector<int>{205, 105}));
    o.RemoveObserver(&b);
    o.NotifyObservers(6);
    EXPECT_EQ(log.back(), 106);
    EXPECT_EQ(o.ObserverCount(), 1u);
}

TEST(Observable, SyncDuplicatesAndSelfRemoval)
{
    CSyncObservable<int> o;
    Sync a, b, c;
    EXPECT_FALSE(o.AddObserver(nullptr));
    EXPECT_TRUE(o.AddObserver(&a));
    EXPECT_TRUE(o.AddObserver(&a));
    o.NotifyObservers(1);
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(a.ObservableCount(), 2u);
    o.RemoveObserver(&a);
    EXPECT_EQ(a.ObservableCount(), 1u);
    o.RemoveObserver(&a);
    EXPECT_EQ(a.ObservableCount(), 0u);

    // b removes itself during its own call; c after it is still called.
    o.AddObserver(&b);
    o.AddObserver(&c);
    b.removeSelfFrom = &o;
    o.NotifyObservers(2);
    o.NotifyObservers(3);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ(o.ObserverCount(), 1u);
}

TEST(Observable, EitherSideMayGoFirst)
{
    Sync x, y, z;
    {
        CSyncObservable<int> o;
        o.AddObserver(&x);
        o.AddObserver(&y);
        o.AddObserver(&z);
    }
    EXPECT_EQ(x.ObservableCount(), 0u);
    EXPECT_EQ(y.ObservableCount(), 0u);
    EXPECT_EQ(z.ObservableCount(), 0u);

    CSyncObservable<int> o1, o2;
    {
        Sync s;
        o1.AddObserver(&s);
        o2.AddObserver(&s);
    }
    EXPECT_EQ(o1.ObserverCount(), 0u);
    EXPECT_EQ(o2.ObserverCount(), 0u);
    o1.NotifyObservers(1); // nobody left; nothing happens
}

// An observer added twice is counted twice; whichever way it leaves, the
// observable keeps no entry of it.
TEST(Observable, AnObserverAddedTwiceLeavesNoEntryBehind)
{
    struct Case {
        const char *how;
        int removals; // RemoveObserver calls before the observer is destroyed
        size_t left;  // entries left in the observable before that
    };
    for (const Case &c : {Case{"destroyed", 0, 2}, Case{"removed once, then destroyed", 1, 1},
                          Case{"removed twice", 2, 0}}) {
        SCOPED_TRACE(c.how);
        CSyncObservable<int> o, other;
        {
            Sync s;
            o.AddObserver(&s);
            other.AddObserver(&s);
            o.AddObserver(&s);
            for (int i = 0; i < c.removals; ++i)
                o.RemoveObserver(&s);
            EXPECT_EQ(o.ObserverCount(), c.left);
            EXPECT_EQ(s.ObservableCount(), c.left + 1);
        }
        EXPECT_EQ(o.ObserverCount(), 0u);
        EXPECT_EQ(other.ObserverCount(), 0u);
        o.NotifyObservers(1); // would call the dead observer
    }
}

TEST(Observable, EventRecordIsPassedByValue)
{
    struct E : CSyncObserver<event_notify_param> {
        event_notify_param got{};
        void OnNotify(event_notify_param e, CSyncObservable<event_notify_param> *) override { got = e; }
    } e;
    CPlaybackEventSyncObservable hub;
    hub.AddObserver(&e);
    int payload = 7;
    hub.OnPlaybackEvent({3073, 1, 124, reinterpret_cast<uintptr_t>(&payload), 5, 6});
    EXPECT_EQ(e.got.dwCode, 3073u);
    EXPECT_EQ(e.got.dwId, 124u);
    EXPECT_EQ(*reinterpret_cast<int *>(e.got.dwParam), 7);
    EXPECT_EQ(e.got.dwExtra, 6u);
    hub.RemoveObserver(&e);
}

// Notifications from worker threads race observers coming and going on
// another thread, removed or detached by their destructor: once
// RemoveObserver has returned, the observer is never called again.
TEST(Observable, NotifyRacesAddAndRemove)
{
    CSyncObservable<int> sync;
    CObservable<int> plain;
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    struct Watched {
        std::atomic<bool> removed{false};
        std::atomic<int> *late = nullptr;
        void Called()
        {
            if (removed.load())
                ++*late;
            std::this_thread::yield(); // widen the window a removal must wait out
        }
    };
    struct S : CSyncObserver<int>, Watched {
        ~S() override { DetachAll(); }
        void OnNotify(int, CSyncObservable<int> *) override { Called(); }
    };
    struct P : CObserver<int>, Watched {
        void OnNotify(int, CObservable<int> *) override { Called(); }
    };
    std::vector<std::thread> notifiers;
    for (int i = 0; i < 3; ++i)
        notifiers.emplace_back([&] {
            while (!stop) {
                sync.NotifyObservers(1);
                plain.NotifyObservers(1);
            }
        });
    for (int round = 0; round < 500; ++round) {
        S s;
        P p;
        s.late = &late;
        p.late = &late;
        sync.AddObserver(&s);
        plain.AddObserver(&p);
        std::this_thread::yield();
        if (round % 2) { // else the observer's destructor detaches it
            sync.RemoveObserver(&s);
            s.removed = true;
        }
        plain.RemoveObserver(&p);
        p.removed = true;
    }
    stop = true;
    for (auto &t : notifiers)
        t.join();
    EXPECT_EQ(late.load(), 0) << "observers were called after their removal returned";
    EXPECT_EQ(sync.ObserverCount(), 0u);
    EXPECT_EQ(plain.ObserverCount(), 0u);
}

// A notification runs with no lock of the observable held: while one is
// under way on another thread, this thread adds and removes observers and
// reads the count without waiting for it.
TEST(Observable, NotificationsRunWithTheListReleased)
{
    std::promise<void> entered, done;
    std::shared_future<void> doneFuture = done.get_future().share();
    struct Blocking : CSyncObserver<int> {
        std::promise<void> *entered = nullptr;
        std::shared_future<void> done;
        bool inTime = true;
        ~Blocking() override { DetachAll(); }
        void OnNotify(int, CSyncObservable<int> *) override
        {
            entered->set_value();
            inTime = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        }
    } blocking;
    blocking.entered = &entered;
    blocking.done = doneFuture;
    CSyncObservable<int> o;
    o.AddObserver(&blocking);
    std::thread notifier([&] { o.NotifyObservers(1); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the notification never started";
    {
        Sync other;
        o.AddObserver(&other);
        EXPECT_EQ(o.ObserverCount(), 2u);
        o.RemoveObserver(&other); // not called in the running round: no wait
    }
    done.set_value();
    notifier.join();
    EXPECT_TRUE(blocking.inTime) << "the list was locked while the observer ran";
}

} // namespace observer_test
