// Window timers post WM_TIMER with their ids until they are killed.
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace timers_test {

using namespace wintest;

namespace {

// Checks window timers through a running message loop: SetTimer arms them, LoopUntil dispatches
// until enough ticks are counted, and the counts come from the TestWindow or, for a timer
// procedure, from this map. To show that a stopped timer is silent, the tests wait for several
// ticks of another timer that still runs.
std::map<UINT_PTR, int> g_timerProcCalls;

// A timer procedure gets no pointer to its caller's data, so the counts are kept in a global, by
// id.
void CountingTimerProc(HWND, UINT message, UINT_PTR id, DWORD)
{
    if (message == WM_TIMER)
        ++g_timerProcCalls[id];
}

} // namespace

TEST(WinTimers, TimersFireWithTheirIdsUntilKilled)
{
    TestWindow tw;
    std::map<WPARAM, int> fired;
    tw.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER)
            ++fired[w];
        return std::nullopt;
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    EXPECT_EQ(SetTimer(h, 8000, 20, nullptr), 8000u);
    EXPECT_EQ(SetTimer(h, 8001, 30, nullptr), 8001u);
    ASSERT_TRUE(LoopUntil([&] { return fired[8000] >= 3 && fired[8001] >= 3; }));

    EXPECT_TRUE(KillTimer(h, 8000));
    const int killedCount = fired[8000];
    const int goal = fired[8001] + 3;
    // Three more ticks of the 30 ms timer take about 90 ms, enough for the 20 ms one to show
    // itself if it still ran.
    ASSERT_TRUE(LoopUntil([&] { return fired[8001] >= goal; }));
    EXPECT_EQ(fired[8000], killedCount);
    EXPECT_EQ(fired.size(), 2u); // no other ids turned up
    EXPECT_FALSE(KillTimer(h, 8000));
    EXPECT_FALSE(KillTimer(h, 77));

    // Setting an id again restarts it rather than adding a second timer.
    EXPECT_EQ(SetTimer(h, 8001, 15, nullptr), 8001u);
    EXPECT_TRUE(KillTimer(h, 8001));
    EXPECT_FALSE(KillTimer(h, 8001));
    DestroyWindow(h);
}

TEST(WinTimers, ATimerProcedureIsCalledInsteadOfTheWindowProcedure)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    // The map outlives a test, so counts from an earlier run must go first.
    g_timerProcCalls.clear();
    ASSERT_EQ(SetTimer(h, 11, 10, &CountingTimerProc), 11u);
    ASSERT_TRUE(LoopUntil([&] { return g_timerProcCalls[11] >= 2; }));
    EXPECT_EQ(tw.Count(WM_TIMER), 0);
    DestroyWindow(h);
}

TEST(WinTimers, DestroyingAWindowStopsItsTimers)
{
    TestWindow tw, other;
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    HWND o = Make(other, WS_POPUP, 0, 0, 50, 50);
    SetTimer(h, 1, 10, nullptr);
    SetTimer(o, 2, 10, nullptr);
    ASSERT_TRUE(LoopUntil([&] { return tw.Count(WM_TIMER) >= 1; }));
    DestroyWindow(h);
    // Taken after DestroyWindow, whose own messages are logged too.
    const size_t logged = tw.log.size();
    const int goal = other.Count(WM_TIMER) + 5;
    ASSERT_TRUE(LoopUntil([&] { return other.Count(WM_TIMER) >= goal; }));
    EXPECT_EQ(tw.log.size(), logged);
    DestroyWindow(o);
}

} // namespace timers_test
