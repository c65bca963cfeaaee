// The display control between the player interface's callback thread and
// the user-interface thread (built under ThreadSanitizer too): events reach
// observers that come and go, and an observer that removes itself from
// inside its notification never waits for the lock the user-interface
// thread holds across its calls into the player interface.
#include "display_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace display_threads_test {

namespace {

using namespace streamtest;

typedef DisplayTest DisplayThreads;

// A deadlock cannot be undone: after the bound the program ends with a
// message instead of hanging the suite.
void FinishWithin(std::atomic<bool> &done, std::chrono::seconds limit, const char *what)
{
    if (kivotest::WaitUntil([&] { return done.load(); }, limit, what))
        return;
    std::fprintf(stderr, "FAILED: %s did not finish within %lld s (a deadlock)\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
}

std::atomic<bool> g_uiInPause{false};

// The observer of a snapshot: it takes the first picture and removes
// itself, on the callback thread, with the fake port's lock held.
class SelfRemover : public CDecodedFrameObserver {
public:
    SelfRemover(CAppPlayAndDisplayStreamCtrl &ctrl, uint32_t handle) : m_ctrl(ctrl), m_handle(handle) {}
    ~SelfRemover() override { DetachAll(); }
    std::atomic<bool> inside{false}, removed{false};
    std::atomic<bool> waitForUi{true};

    void OnNotify(CDecodeFrameData *, CSyncObservable<CDecodeFrameData *> *) override
    {
        inside = true;
        // Remove only once the user-interface thread is inside a command,
        // holding the display control's lock and waiting for the port's.
        if (waitForUi) {
            EXPECT_TRUE(kivotest::WaitUntil([] { return g_uiInPause.load(); }, std::chrono::seconds(20),
                                            "the user-interface thread in its pause"));
        }
        m_ctrl.RemoveDecodedFrameObserver(m_handle, this);
        removed = true;
    }

private:
    CAppPlayAndDisplayStreamCtrl &m_ctrl;
    uint32_t m_handle;
};

TEST_F(DisplayThreads, AnObserverRemovesItselfWhileTheUiThreadCommandsThePlayer)
{
    const uint32_t h = Player(1);
    ctrl.Play(h);
    g_uiInPause = false;
    // The port's pause, like the player interface's, waits for the lock its
    // callback thread holds.
    PlayerCalls().Pause = [](int id) {
        g_uiInPause = true;
        return FakePort::Note("Pause " + std::to_string(id)), true;
    };
    SelfRemover snapshot(ctrl, h);
    ctrl.AddDecodedFrameObserver(h, &snapshot);
    std::atomic<bool> done{false};
    std::string picture(16, 's');
    std::thread clock([&] { port.Show(9, &picture, 640, 480, 1); });
    std::thread ui([&] {
        EXPECT_TRUE(kivotest::WaitUntil([&] { return snapshot.inside.load(); }, std::chrono::seconds(20),
                                        "the picture notification"));
        ctrl.Pause(h);
        ctrl.Fast(h);
        ctrl.Slow(h);
        ctrl.PlayOrResume(h);
        done = true;
    });
    FinishWithin(done, std::chrono::seconds(30), "the user-interface thread's commands");
    ui.join();
    clock.join();
    EXPECT_TRUE(snapshot.removed);
    EXPECT_EQ(snapshot.ObservableCount(), 0u);
    EXPECT_EQ(PlayerOf(h)->ObserverCount(), 0u);
    EXPECT_EQ(ctrl.GetPlayState(h), PLAY_STATE_PLAYING);
    EXPECT_EQ(port.Calls("Pause "), (std::vector<std::string>{"Pause 11", "Pause 11"}));

    // Rounds: the observer comes back and leaves again while commands go on.
    snapshot.waitForUi = false;
    std::atomic<bool> run{true};
    std::atomic<int> shown{0};
    std::thread pictures([&] {
        for (uint32_t n = 10; run; ++n) {
            port.Show(n, &picture, 640, 480, n);
            ++shown;
        }
    });
    std::atomic<bool> roundsDone{false};
    std::thread rounds([&] {
        for (int i = 0; i < 200 || shown < 50; ++i) {
            ctrl.AddDecodedFrameObserver(h, &snapshot);
            ctrl.Pause(h);
            ctrl.PlayOrResume(h);
            if (i % 2)
                ctrl.RemoveDecodedFrameObserver(h, &snapshot);
        }
        roundsDone = true;
    });
    FinishWithin(roundsDone, std::chrono::seconds(60), "the rounds of commands");
    rounds.join();
    run = false;
    pictures.join();
    ctrl.RemoveDecodedFrameObserver(h, &snapshot);
    EXPECT_EQ(PlayerOf(h)->ObserverCount(), 0u);
}

TEST_F(DisplayThreads, EventsFromTheCallbackThreadReachObserversThatComeAndGo)
{
    const uint32_t h = Player(1);
    ctrl.Play(h);
    const uint32_t stream = PlayerOf(h)->StreamId();
    DisplayEvents steady;
    ctrl.AddObserver(&steady);
    constexpr int kShows = 300;
    std::atomic<bool> done{false};
    std::string picture(16, 'e');
    std::thread clock([&] {
        // Frame numbers 9 apart: every picture raises an acknowledgement.
        for (uint32_t n = 1; n <= kShows; ++n)
            port.Show(n * 9, &picture, 640, 480, n);
        done = true;
    });
    std::vector<std::unique_ptr<DisplayEvents>> visitors;
    while (!done) {
        visitors.push_back(std::make_unique<DisplayEvents>());
        ctrl.AddObserver(visitors.back().get());
        std::this_thread::yield();
        ctrl.RemoveObserver(visitors.back().get());
    }
    clock.join();
    ctrl.RemoveObserver(&steady);
    const std::vector<Event> acks = steady.OfCode(NOTIFY_FRAME_ACK);
    ASSERT_EQ(acks.size(), size_t(kShows));
    for (size_t i = 0; i < acks.size(); ++i) {
        EXPECT_EQ(acks[i].dwId, stream);
        EXPECT_EQ(acks[i].dwParam, (i + 1) * 9);
    }
    // A visitor saw a stretch of the acknowledgements, in order.
    for (const auto &v : visitors) {
        const std::vector<Event> seen = v->OfCode(NOTIFY_FRAME_ACK);
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].dwParam, seen[i - 1].dwParam + 9);
    }
}

} // namespace

} // namespace display_threads_test
