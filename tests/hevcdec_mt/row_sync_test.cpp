// The counter one CTB row waits on another with: a waiter returns once the
// value reaches its target and not before, sleeps once its spin runs out,
// and is never left asleep by a value that arrives while it goes to sleep.
#include "hevcdec/hevc_row_sync.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace row_sync_test {

namespace {

using namespace std::chrono_literals;

// A thread that waits on p for target and says when it returned.
struct Waiter {
    Waiter(HevcProgress &p, int32_t target)
        : thread([this, &p, target] {
              p.WaitAtLeast(target);
              returned.store(true);
          })
    {
    }
    ~Waiter() { thread.join(); }
    std::atomic<bool> returned{false};
    std::thread thread;
};

TEST(HevcProgress, WaiterReturnsAtOnceWhenTheValueIsAlreadyThere)
{
    HevcProgress p;
    p.Reset(7);
    for (int32_t target : {0, 6, 7}) {
        Waiter w(p, target);
        const bool back = kivotest::WaitUntil([&] { return w.returned.load(); }, 10s, "the waiter to return");
        EXPECT_TRUE(back) << "target " << target;
        if (!back)
            p.Set(HevcProgress::kDone); // lets the thread end
    }
    EXPECT_EQ(p.Sleepers(), 0);
}

TEST(HevcProgress, SleeperWakesAtTheTargetAndNotBelowIt)
{
    HevcProgress p;
    p.Reset(0);
    Waiter w(p, 5);
    // The spin is over after a few CTUs' time: the waiter then sleeps.
    const bool asleep = kivotest::WaitUntil([&] { return p.Sleepers() == 1; }, 10s, "the waiter to sleep");
    EXPECT_TRUE(asleep);
    EXPECT_FALSE(w.returned.load());
    p.Set(4); // wakes it, one short of its target
    EXPECT_FALSE(kivotest::WaitUntil([&] { return w.returned.load(); }, 50ms, "the waiter to return early"));
    p.Set(5);
    EXPECT_TRUE(kivotest::WaitUntil([&] { return w.returned.load(); }, 10s, "the waiter to return at its target"));
    p.Set(HevcProgress::kDone);
    EXPECT_TRUE(kivotest::WaitUntil([&] { return p.Sleepers() == 0; }, 10s, "the sleeper to leave"));
}

// Busy for d: a thread that slept would miss the instants around the end of
// the waiter's spin this test is after.
void BusyFor(std::chrono::microseconds d)
{
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST(HevcProgress, NoValueIsLostWhateverItsTimingAgainstTheSpin)
{
    // Values arrive from at once to twice the spin after the waiter starts
    // on them, so some land while it turns from spinning to sleeping.
    constexpr int32_t kRounds = 1500;
    HevcProgress p;
    p.Reset(0);
    std::atomic<int32_t> reached{0};
    std::thread waiter([&] {
        for (int32_t k = 1; k <= kRounds; ++k) {
            p.WaitAtLeast(k);
            reached.store(k);
        }
    });
    int32_t lost = 0;
    for (int32_t k = 1; k <= kRounds && !lost; ++k) {
        BusyFor(std::chrono::microseconds((k * 37) % 150));
        p.Set(k);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (reached.load() < k && !lost)
            if (std::chrono::steady_clock::now() > deadline)
                lost = k;
    }
    p.Set(HevcProgress::kDone); // lets the waiter end either way
    waiter.join();
    EXPECT_EQ(lost, 0) << "the waiter slept through value " << lost;
}

} // namespace

} // namespace row_sync_test
