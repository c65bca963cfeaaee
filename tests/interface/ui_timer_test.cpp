// The UI timers: ids counted from 8000 and never given twice, records kept
// under what SetTimer answered, callbacks on WM_TIMER of the main window.
#include "interface/ui_test_support.h"

#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "interface/shell/window_classes.h"

#include <gtest/gtest.h>

namespace ui_timer_test {

namespace {

class UITimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        wintest::RegisterTestClasses();
        m_main = wintest::Make(m_window, WS_POPUP, 0, 0, 100, 100);
        m_window.onMessage = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_TIMER)
                return std::nullopt;
            m_timers.OnTimer(wParam);
            return 0;
        };
        SetMainWindow(m_main);
    }
    void TearDown() override
    {
        SetMainWindow(nullptr);
        DestroyWindow(m_main);
    }

    wintest::TestWindow m_window;
    HWND m_main = nullptr;
    UITimerManager m_timers;
};

} // namespace

TEST_F(UITimers, IdsCountUpAndAreNeverGivenTwice)
{
    EXPECT_EQ(m_timers.AddTimer(60000, nullptr, nullptr), 8000u);
    EXPECT_EQ(m_timers.AddTimer(60000, nullptr, nullptr), 8001u);
    EXPECT_EQ(m_timers.AddTimer(60000, nullptr, nullptr), 8002u);
    m_timers.RemoveTimer(8001);
    EXPECT_FALSE(m_timers.Has(8001));
    EXPECT_EQ(m_timers.AddTimer(60000, nullptr, nullptr), 8003u);
    m_timers.RemoveTimer(7999); // unknown: nothing
    EXPECT_EQ(m_timers.Count(), 3u);
    SendMessageA(m_main, WM_TIMER, 8000, 0); // a record without a callback stays quiet
    m_timers.RemoveAll();
    EXPECT_EQ(m_timers.Count(), 0u);
    EXPECT_FALSE(KillTimer(m_main, 8000)); // killed with its record
}

TEST_F(UITimers, ATimerCallsBackWithItsUserDataUntilRemoved)
{
    int ticks = 0;
    const UINT_PTR id = m_timers.AddTimer(20, [](void *user) { ++*static_cast<int *>(user); }, &ticks);
    ASSERT_TRUE(wintest::LoopUntil([&] { return ticks >= 2; }, 5000));
    m_timers.RemoveTimer(id);
    const int seen = ticks;
    // A WM_TIMER of a removed or unknown id does nothing.
    SendMessageA(m_main, WM_TIMER, id, 0);
    SendMessageA(m_main, WM_TIMER, id + 1, 0);
    EXPECT_EQ(ticks, seen);
}

TEST_F(UITimers, ACallbackMayRemoveItsOwnTimer)
{
    struct Self {
        UITimerManager *timers;
        UINT_PTR id;
        int calls;
    } self{&m_timers, 0, 0};
    self.id = m_timers.AddTimer(
        60000, [](void *user) {
            auto *s = static_cast<Self *>(user);
            ++s->calls;
            s->timers->RemoveTimer(s->id);
        },
        &self);
    SendMessageA(m_main, WM_TIMER, self.id, 0);
    SendMessageA(m_main, WM_TIMER, self.id, 0);
    EXPECT_EQ(self.calls, 1);
}

TEST_F(UITimers, ATimerSetTimerRefusesIsKeptUnderZeroAndNeverFires)
{
    SetMainWindow(nullptr); // no window to set it on
    int calls = 0;
    EXPECT_EQ(m_timers.AddTimer(20, [&](void *) { ++calls; }, nullptr), 0u);
    EXPECT_TRUE(m_timers.Has(0));
    // The count went on: the next id is 8001.
    SetMainWindow(m_main);
    EXPECT_EQ(m_timers.AddTimer(60000, [&](void *) { ++calls; }, nullptr), 8001u);
    // A second failure keeps the first record under 0.
    SetMainWindow(nullptr);
    EXPECT_EQ(m_timers.AddTimer(20, nullptr, nullptr), 0u);
    SetMainWindow(m_main);
    SendMessageA(m_main, WM_TIMER, 0, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m_timers.Count(), 2u);
    m_timers.RemoveAll();
}

} // namespace ui_timer_test
