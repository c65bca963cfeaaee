// Calls from threads other than the UI thread: what belongs to the UI
// thread is refused and reported by name; the place of a window is read
// from its snapshot.
#include "win/win_test_support.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace threads_test {

using namespace wintest;

// Runs window calls on short-lived worker threads while the thread that made the windows waits in
// join(), so the locals shared by reference need no lock. One test walks a table of calls, each of
// which must claim failure, leave the access-denied error and be reported under its own name. The
// other gathers position queries through ReadOnWorker into a Place and compares them with known
// geometry after creation, moves, hiding and destruction; those queries must cause no report.
TEST(WinThreads, UiThreadCallsFromAWorkerAreRefusedAndReportedByName)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 100, 80);
    ASSERT_NE(h, nullptr);
    struct Row {
        const char *name;
        std::function<bool()> call; // true when it claims success
    };
    const Row rows[] = {
        {"CreateWindowExA", [] { return CreateWindowExA(0, kClass, "", WS_POPUP, 0, 0, 9, 9, nullptr, nullptr, nullptr,
                                                        nullptr) != nullptr; }},
        {"DestroyWindow", [&] { return DestroyWindow(h) != FALSE; }},
        {"MoveWindow", [&] { return MoveWindow(h, 1, 1, 9, 9, TRUE) != FALSE; }},
        {"SetWindowPos", [&] { return SetWindowPos(h, nullptr, 1, 1, 9, 9, SWP_NOZORDER) != FALSE; }},
        {"ShowWindow", [&] { return ShowWindow(h, SW_HIDE) != FALSE; }},
        {"SetWindowTextA", [&] { return SetWindowTextA(h, "x") != FALSE; }},
        {"SendMessageA", [&] { return SendMessageA(h, WM_USER, 0, 0) != 0; }},
        {"UpdateWindow", [&] { return UpdateWindow(h) != FALSE; }},
        {"GetDC", [&] { return GetDC(h) != nullptr; }},
        {"SetTimer", [&] { return SetTimer(h, 1, 10, nullptr) != 0; }},
        {"GetMessageA", [] { MSG m; return GetMessageA(&m, nullptr, 0, 0) > 0; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh collector for each row, so that a report from an earlier call cannot satisfy
        // this one; with no collector alive, the report would fail the test.
        ExpectReports reports;
        // Starts as true so that only an actual refusal turns it false.
        bool claimed = true;
        uint32_t error = 0;
        std::thread([&] {
            claimed = row.call();
            // Read on the worker, straight after the call, before another call there can replace
            // it.
            error = plat::GetLastError();
        }).join();
        EXPECT_FALSE(claimed);
        EXPECT_EQ(error, plat::kErrorAccessDenied);
        EXPECT_TRUE(reports.Named(row.name));
    }
    // The refused DestroyWindow in the table must have left the window alive.
    EXPECT_TRUE(IsWindow(h));
    DestroyWindow(h);
}

namespace {

struct Place {
    BOOL ok[5] = {};
    RECT client{}, window{};
    POINT toScreen{}, toClient{};
    BOOL visible = FALSE;
    HMONITOR monitor = nullptr;
    uint32_t error = 0;
};

Place ReadOnWorker(HWND h)
{
    Place p;
    std::thread([&] {
        p.ok[0] = GetClientRect(h, &p.client);
        p.ok[1] = GetWindowRect(h, &p.window);
        // The conversions work in place, so each point gets its input just before its call.
        p.toScreen = POINT{1, 2};
        p.ok[2] = ClientToScreen(h, &p.toScreen);
        p.toClient = POINT{500, 400};
        p.ok[3] = ScreenToClient(h, &p.toClient);
        p.visible = IsWindowVisible(h);
        p.monitor = MonitorFromWindow(h, MONITOR_DEFAULTTONULL);
        p.error = plat::GetLastError();
    }).join();
    return p;
}

} // namespace

TEST(WinThreads, AWorkerReadsThePlaceOfAWindowAsOfItsLastMoveSizeShowOrHide)
{
    ExpectReports none; // collected, and must stay empty
    TestWindow top, child;
    HWND hTop = Make(top, WS_POPUP | WS_VISIBLE, 100, 50, 400, 300);
    HWND h = Make(child, WS_CHILD | WS_VISIBLE, 30, 20, 160, 90, hTop);
    ASSERT_NE(h, nullptr);

    Place p = ReadOnWorker(h);
    for (BOOL ok : {p.ok[0], p.ok[1], p.ok[2], p.ok[3]})
        EXPECT_TRUE(ok);
    EXPECT_EQ(p.client.right, 160);
    EXPECT_EQ(p.client.bottom, 90);
    // Parent origin plus child offset: 100 + 30 = 130 and 50 + 20 = 70; the size 160 x 90 then
    // gives 290 and 160.
    EXPECT_EQ(p.window.left, 130);
    EXPECT_EQ(p.window.top, 70);
    EXPECT_EQ(p.window.right, 290);
    EXPECT_EQ(p.window.bottom, 160);
    EXPECT_EQ(p.toScreen.x, 131);
    EXPECT_EQ(p.toScreen.y, 72);
    // Screen back to client: 500 - 130 = 370 and 400 - 70 = 330.
    EXPECT_EQ(p.toClient.x, 370);
    EXPECT_EQ(p.toClient.y, 330);
    EXPECT_TRUE(p.visible);
    EXPECT_NE(p.monitor, nullptr);
    EXPECT_EQ(p.monitor, MonitorFromWindow(h, MONITOR_DEFAULTTONULL));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(p.monitor, &info));
    EXPECT_GT(info.rcMonitor.right, info.rcMonitor.left);

    // Moving the parent moves the child on the screen; a resize shows.
    MoveWindow(hTop, 200, 60, 400, 300, TRUE);
    // Counted after the parent's move, so that messages caused by it stay out of the comparison.
    const int moves = child.Count(WM_MOVE), sizes = child.Count(WM_SIZE);
    MoveWindow(h, 30, 20, 170, 95, TRUE);
    EXPECT_EQ(child.Count(WM_MOVE), moves) << "only the size changed";
    EXPECT_EQ(child.Count(WM_SIZE), sizes + 1);
    p = ReadOnWorker(h);
    EXPECT_EQ(p.window.left, 230);
    EXPECT_EQ(p.window.top, 80);
    EXPECT_EQ(p.client.right, 170);
    EXPECT_EQ(p.client.bottom, 95);

    // Hiding the parent hides the child.
    ShowWindow(hTop, SW_HIDE);
    EXPECT_FALSE(ReadOnWorker(h).visible);
    ShowWindow(hTop, SW_SHOW);
    EXPECT_TRUE(ReadOnWorker(h).visible);

    DestroyWindow(hTop);
    // The child went with its parent, so h is stale and the same reads must now fail.
    p = ReadOnWorker(h);
    EXPECT_FALSE(p.ok[0]);
    EXPECT_FALSE(p.ok[2]);
    EXPECT_FALSE(p.visible);
    EXPECT_EQ(p.error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(none.Texts().empty());
}

} // namespace threads_test
