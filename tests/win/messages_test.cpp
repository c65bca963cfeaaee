// Posting from worker threads, sending, nested loops, and what happens to
// messages whose window goes away.
#include "win/win_test_support.h"

#include "platform/last_error.h"
#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace messages_test {

using namespace wintest;

namespace {

constexpr UINT kMsgA = WM_USER + 1;
constexpr UINT kMsgB = WM_USER + 2;
constexpr UINT kMsgC = WM_USER + 3;

// A box that was closed but not yet deleted is still among the top-level widgets, so visibility
// decides. Null means that no box is open.
QMessageBox *OpenMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Collects what reaches the drop hook for the life of a test.
class DropRecorder {
public:
    DropRecorder()
    {
        // The hook captures this, so the recorder must stay in place until its destructor removes
        // the hook. The lock allows the hook to run on another thread than the one that reads the
        // count.
        plat::win::SetPostedMessageDropHook([this](const MSG &m) {
            std::lock_guard<std::mutex> guard(lock);
            dropped.push_back(m);
        });
    }
    ~DropRecorder() { plat::win::SetPostedMessageDropHook(nullptr); }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return dropped.size();
    }

    std::mutex lock;
    std::vector<MSG> dropped;
};

} // namespace

TEST(WinMessages, PostsFromFourThreadsArriveOnTheUiThreadInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    TestWindow tw;
    const std::thread::id ui = std::this_thread::get_id();
    // The key is the number of the posting thread and the values are in order of arrival. There is
    // no lock because only the window procedure writes here, and allOnUi checks that it runs on
    // one thread.
    std::map<WPARAM, std::vector<LPARAM>> got;
    int total = 0;
    bool allOnUi = true;
    tw.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m != kMsgA)
            return std::nullopt;
        got[w].push_back(l);
        ++total;
        allOnUi = allOnUi && std::this_thread::get_id() == ui;
        return 0;
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    ASSERT_NE(h, nullptr);

    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([h, t, &refused] {
            for (int n = 0; n < kPerThread; ++n) {
                if (!PostMessageA(h, kMsgA, WPARAM(t), LPARAM(n)))
                    ++refused;
            }
        });
    }
    // The loop runs while the workers are still posting. Its result is kept and the threads are
    // joined before the ASSERT, because leaving the test with a joinable std::thread would end the
    // process.
    const bool all = LoopUntil([&] { return total == kThreads * kPerThread; });
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(all) << "received " << total;
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(allOnUi);
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<LPARAM> &seq = got[WPARAM(t)];
        // The size is checked first so that seq[n] stays in range. Order is promised only within
        // one thread; how the four sequences interleave is left open.
        ASSERT_EQ(seq.size(), size_t(kPerThread));
        for (int n = 0; n < kPerThread; ++n)
            ASSERT_EQ(seq[n], n) << "thread " << t;
    }
    DestroyWindow(h);
}

TEST(WinMessages, SendMessageCallsTheProcedureAtOnceAndOnlyOnTheUiThread)
{
    TestWindow tw;
    int calls = 0;
    tw.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m != kMsgA)
            return std::nullopt;
        ++calls;
        return LRESULT(w + l);
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    // The procedure's own result, 40 + 2, comes back and the call is counted without any message
    // loop having run.
    EXPECT_EQ(SendMessageA(h, kMsgA, 40, 2), 42);
    EXPECT_EQ(calls, 1);

    ExpectReports reports;
    LRESULT fromWorker = -1;
    uint32_t error = 0;
    std::thread([&] {
        fromWorker = SendMessageA(h, kMsgA, 1, 1);
        // The error is read on the worker, the thread whose call was refused.
        error = plat::GetLastError();
    }).join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(error, plat::kErrorAccessDenied);
    EXPECT_TRUE(reports.Named("SendMessageA"));
    EXPECT_EQ(calls, 1);
    DestroyWindow(h);
}

TEST(WinMessages, NestedLoopTakesWhatIsPostedMeanwhileAndQuitEndsOnlyIt)
{
    TestWindow tw;
    std::vector<std::string> steps;
    WPARAM innerCode = 0;
    std::thread worker;
    tw.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kMsgA) {
            steps.push_back("start");
            // The worker can only reach this window through the queue, so kMsgB proves that the
            // inner loop takes messages posted while kMsgA is still being handled.
            worker = std::thread([h] { PostMessageA(h, kMsgB, 0, 0); });
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            // The quit ended the inner loop and left its code, 7, in wParam.
            innerCode = msg.wParam;
            steps.push_back("inner ended");
            // This message is left for the outer loop, which must still be running after the inner
            // quit. Its handler then ends that loop with 3.
            PostMessageA(h, kMsgC, 0, 0);
            return 0;
        }
        if (m == kMsgB) {
            steps.push_back("posted during inner loop");
            PostQuitMessage(7);
            return 0;
        }
        if (m == kMsgC) {
            steps.push_back("outer goes on");
            PostQuitMessage(3);
            return 0;
        }
        return std::nullopt;
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    // Ends a loop that would otherwise wait for ever.
    QTimer guard;
    guard.setSingleShot(true);
    // If a loop hangs, the code 99 ends it after 20 seconds and the checks on 7 and 3 fail instead
    // of the test standing still.
    QObject::connect(&guard, &QTimer::timeout, [] { PostQuitMessage(99); });
    guard.start(20000);

    PostMessageA(h, kMsgA, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    guard.stop();
    worker.join();
    EXPECT_EQ(steps, (std::vector<std::string>{"start", "posted during inner loop", "inner ended", "outer goes on"}));
    EXPECT_EQ(innerCode, 7u);
    // GetMessageA returns 0 for WM_QUIT but still fills in the message.
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(h);
}

TEST(WinMessages, QuitComesAfterWhatWasPostedBeforeIt)
{
    MSG msg;
    // Whatever is still queued is thrown away undispatched, since a leftover message or quit would
    // upset the order checked below.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    PostMessageA(h, kMsgA, 1, 0);
    PostQuitMessage(5);
    PostMessageA(h, kMsgA, 2, 0);
    ASSERT_EQ(GetMessageA(&msg, h, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 1u);
    // The quit comes out in its turn: after message 1 and before message 2, which is already
    // waiting.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 5u);
    // Taking the quit does not discard what was posted after it; message 2 can still be fetched.
    ASSERT_EQ(PeekMessageA(&msg, h, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(msg.wParam, 2u);
    DestroyWindow(h);
}

TEST(WinMessages, PostedMessagesAreDispatchedWhileAMessageBoxIsOpen)
{
    TestWindow tw;
    bool firstSawBox = false;
    bool secondSawBox = false;
    QPoint boxCentre;
    std::thread worker;
    tw.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kMsgA) {
            // kMsgA was posted before the box was opened, so seeing the box here means that the
            // box's loop dispatched it.
            firstSawBox = OpenMessageBox() != nullptr;
            // A worker's message must get through while the box stays open.
            worker = std::thread([h] { PostMessageA(h, kMsgB, 0, 0); });
            return 0;
        }
        if (m == kMsgB) {
            QMessageBox *box = OpenMessageBox();
            secondSawBox = box != nullptr;
            if (box) {
                boxCentre = box->frameGeometry().center();
                // The click closes the box; without it ShowMessageBox would not return.
                box->button(QMessageBox::Cancel)->click();
            }
            return 0;
        }
        return std::nullopt;
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    PostMessageA(h, kMsgA, 0, 0);
    // The centre is ((100 + 701) / 2, (50 + 451) / 2) = (400, 250) in whole numbers.
    const plat::ScreenRect over{100, 50, 701, 451};
    const int answer = plat::ShowMessageBox("Delete the clip?", "", MB_OKCANCEL, &over);
    worker.join();
    EXPECT_TRUE(firstSawBox);
    EXPECT_TRUE(secondSawBox);
    EXPECT_EQ(answer, IDCANCEL);
    // Centred on (400, 250); frameGeometry().center() rounds down by one.
    EXPECT_NEAR(boxCentre.x(), 400, 1);
    EXPECT_NEAR(boxCentre.y(), 250, 1);
    DestroyWindow(h);
}

TEST(WinMessages, PostedMessagesAreDispatchedWhileAMenuOpenedByAProcedureRuns)
{
    TestWindow tw;
    bool menuWasOpen = false;
    bool menuReturned = false;
    tw.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_RBUTTONUP || m == kMsgA) {
            QMenu menu;
            menu.addAction("Snapshot");
            // The post has to come before exec, which does not return until the menu is closed.
            // For the same reason the pointer to the local menu is still valid when kMsgB is
            // handled.
            PostMessageA(h, kMsgB, 0, reinterpret_cast<LPARAM>(&menu));
            menu.exec(QPoint(20, 20));
            menuReturned = true;
            return 0;
        }
        if (m == kMsgB) {
            auto *menu = reinterpret_cast<QMenu *>(l);
            // A visible menu and a procedure that has not come back from exec together show that
            // the message was dispatched inside the menu's loop.
            menuWasOpen = menu->isVisible() && !menuReturned;
            menu->close();
            return 0;
        }
        return std::nullopt;
    };
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    PostMessageA(h, kMsgA, 0, 0);
    EXPECT_TRUE(LoopUntil([&] { return menuReturned; }));
    EXPECT_TRUE(menuWasOpen);
    DestroyWindow(h);
}

TEST(WinMessages, MessagesOfADestroyedWindowGoToTheDropHookNeverToTheProcedure)
{
    // The recorder is declared first, so the hook is in place before the window exists and is
    // removed last.
    DropRecorder drops;
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostMessageA(h, kMsgA, WPARAM(i), 0));
    ASSERT_TRUE(DestroyWindow(h));
    // The three waiting messages reach the hook during DestroyWindow itself; no loop has run in
    // between.
    EXPECT_EQ(drops.Count(), 3u);

    // Clearing the error first keeps an old value from passing the check.
    plat::SetLastError(0);
    EXPECT_FALSE(PostMessageA(h, kMsgB, 9, 0));
    EXPECT_EQ(plat::GetLastError(), uint32_t(ERROR_INVALID_WINDOW_HANDLE));
    // A post to a dead handle fails and is still handed to the hook, so whatever the message
    // carries can be released there. It is the fourth entry, index 3.
    ASSERT_EQ(drops.Count(), 4u);
    EXPECT_EQ(drops.dropped[3].message, kMsgB);
    EXPECT_EQ(drops.dropped[3].wParam, 9u);

    // Nothing of it turns up later either.
    TestWindow other;
    HWND o = Make(other, WS_POPUP, 0, 0, 50, 50);
    PostMessageA(o, kMsgC, 0, 0);
    // Pumping until another window has received its message gives any leftover of the destroyed
    // one the chance to turn up.
    EXPECT_TRUE(PumpUntil([&] { return other.Count(kMsgC) == 1; }));
    EXPECT_EQ(tw.Count(kMsgA) + tw.Count(kMsgB), 0);
    DestroyWindow(o);
}

TEST(WinMessages, EveryMessagePostedWhileItsWindowIsDestroyedIsEitherDispatchedOrDropped)
{
    constexpr int kPosts = 3000;
    std::atomic<int> dropped{0};
    plat::win::SetPostedMessageDropHook([&](const MSG &m) {
        // Each message owns a heap int through wParam, and either this hook or the window
        // procedure deletes it. A message that took both ways would be freed twice; one that took
        // neither would leak and leave the sum short of kPosts.
        delete reinterpret_cast<int *>(m.wParam);
        ++dropped;
    });
    TestWindow tw;
    int dispatched = 0;
    bool afterDestroy = false;
    bool calledAfterDestroy = false;
    tw.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m != kMsgA)
            return std::nullopt;
        delete reinterpret_cast<int *>(w);
        ++dispatched;
        calledAfterDestroy = calledAfterDestroy || afterDestroy;
        return 0;
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    std::atomic<bool> started{false};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            PostMessageA(h, kMsgA, reinterpret_cast<WPARAM>(new int(i)), 0);
            started = true;
        }
    });
    // Waiting for the first dispatch puts the destruction after delivery has begun, while the
    // worker may still be posting.
    EXPECT_TRUE(PumpUntil([&] { return started && dispatched > 0; }));
    DestroyWindow(h);
    // A plain bool will do, since the window is created, pumped and destroyed on this thread. It
    // is set after DestroyWindow, so dispatches during that call do not count as late.
    afterDestroy = true;
    poster.join();
    EXPECT_TRUE(PumpUntil([&] { return dispatched + dropped == kPosts; }));
    EXPECT_EQ(dispatched + dropped, kPosts);
    EXPECT_FALSE(calledAfterDestroy);
    // The hook refers to locals of this test and must go before they do. The checks above are all
    // EXPECTs, so a failed one does not skip this line.
    plat::win::SetPostedMessageDropHook(nullptr);
}

} // namespace messages_test
