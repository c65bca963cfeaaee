// The counter one CTB row waits on another with: a waiter returns once the
// value reaches its target and not before, sleeps once its spin runs out,
// and is never left asleep by a value that arrives while it goes to sleep.
#include "hevcdec/hevc_row_sync.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace row_sync_test {

namespace {

using namespace std::chrono_literals;

// A counter its waiters share: a waiter left asleep by a fault is let go
// (detached) rather than joined, so that the test fails instead of hanging.
using Progress = std::shared_ptr<HevcProgress>;

void JoinOrLetGo(std::thread &t, bool returned)
{
    if (returned)
        t.join();
    else
        t.detach();
}

// A thread that waits on p for target and says when it returned.
struct Waiter {
    Waiter(const Progress &p, int32_t target)
        : returned(std::make_shared<std::atomic<bool>>(false)), thread([p, target, r = returned] {
              p->WaitAtLeast(target);
              r->store(true);
          })
    {
    }
    ~Waiter()
    {
        JoinOrLetGo(thread, kivotest::WaitUntil([&] { return returned->load(); }, 10s, "the waiter to end"));
    }
    std::shared_ptr<std::atomic<bool>> returned;
    std::thread thread;
};

TEST(HevcProgress, WaiterReturnsAtOnceWhenTheValueIsAlreadyThere)
{
    auto p = std::make_shared<HevcProgress>();
    p->Reset(7);
    for (int32_t target : {0, 6, 7}) {
        Waiter w(p, target);
        EXPECT_TRUE(kivotest::WaitUntil([&] { return w.returned->load(); }, 10s, "the waiter to return"))
            << "target " << target;
    }
    EXPECT_EQ(p->Sleepers(), 0);
}

TEST(HevcProgress, SleeperWakesAtTheTargetAndNotBelowIt)
{
    auto p = std::make_shared<HevcProgress>();
    p->Reset(0);
    Waiter w(p, 5);
    // The spin is over after a few CTUs' time: the waiter then sleeps.
    const bool asleep = kivotest::WaitUntil([&] { return p->Sleepers() == 1; }, 10s, "the waiter to sleep");
    EXPECT_TRUE(asleep);
    EXPECT_FALSE(w.returned->load());
    p->Set(4); // wakes it, one short of its target
    EXPECT_FALSE(kivotest::WaitUntil([&] { return w.returned->load(); }, 50ms, "the waiter to return early"));
    p->Set(5);
    EXPECT_TRUE(kivotest::WaitUntil([&] { return w.returned->load(); }, 10s, "the waiter to return at its target"));
    p->Set(HevcProgress::kDone);
    EXPECT_TRUE(kivotest::WaitUntil([&] { return p->Sleepers() == 0; }, 10s, "the sleeper to leave"));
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
    auto p = std::make_shared<HevcProgress>();
    p->Reset(0);
    auto reached = std::make_shared<std::atomic<int32_t>>(0);
    std::thread waiter([p, reached] {
        for (int32_t k = 1; k <= kRounds; ++k) {
            p->WaitAtLeast(k);
            reached->store(k);
        }
    });
    int32_t lost = 0;
    for (int32_t k = 1; k <= kRounds && !lost; ++k) {
        BusyFor(std::chrono::microseconds((k * 37) % (HevcProgress::kSpinFor.count() * 5 / 2)));
        p->Set(k);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (reached->load() < k && !lost)
            if (std::chrono::steady_clock::now() > deadline)
                lost = k;
    }
    p->Set(HevcProgress::kDone);
    JoinOrLetGo(waiter, kivotest::WaitUntil([&] { return reached->load() == kRounds; }, 10s, "the waiter to end"));
    EXPECT_EQ(lost, 0) << "the waiter slept through value " << lost;
}

} // namespace

} // namespace row_sync_test
