// The display path: pictures handed to windows from other threads, shown
// without the UI thread being waited for, and refused by gone windows.
#include "win/win_test_support.h"

#include "support/test_support.h"

#include "platform/last_error.h"
#include "platform/win/display.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace display_test {

using namespace wintest;
using plat::win::PresentPicture;

namespace {

QRgb Centre(HWND h)
{
    const QImage img = plat::win::WidgetOf(h)->grab().toImage();
    return img.pixel(img.width() / 2, img.height() / 2) | 0xFF000000;
}

QImage Filled(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

QRgb ColourOf(int n)
{
    return qRgb(n % 251, (n * 7) % 253, 255 - n % 256);
}

} // namespace

TEST(WinDisplay, APictureShowsWhileItFitsAndAGoneWindowRefusesIt)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 160, 90);
    ASSERT_TRUE(PumpUntil([&] { return tw.Count(WM_PAINT) > 0; }));
    const QRgb surface = Centre(h);

    QImage picture = Filled(160, 90, qRgb(200, 10, 10));
    bool presented = false;
    std::thread([&] { presented = PresentPicture(h, picture); }).join();
    ASSERT_TRUE(presented);
    EXPECT_TRUE(picture.isNull()) << "nothing was shown before";
    ASSERT_TRUE(PumpUntil([&] { return Centre(h) == qRgb(200, 10, 10); }, 5000));

    // The next picture swaps in; the one before comes back for reuse.
    QImage next = Filled(160, 90, qRgb(10, 200, 10));
    ASSERT_TRUE(PresentPicture(h, next));
    EXPECT_EQ(next.pixel(0, 0), qRgb(200, 10, 10));
    ASSERT_TRUE(PumpUntil([&] { return Centre(h) == qRgb(10, 200, 10); }, 5000));

    // A resized window shows its own surface until a picture fits again.
    MoveWindow(h, 0, 0, 200, 100, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Centre(h) == surface; }, 5000));
    EXPECT_TRUE(plat::win::WithdrawPicture(h));

    // Other threads may invalidate: the UI thread paints.
    const int paints = tw.Count(WM_PAINT), erases = tw.Count(WM_ERASEBKGND);
    std::thread([&] {
        RECT r{0, 0, 10, 10};
        EXPECT_TRUE(InvalidateRect(h, &r, TRUE));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return tw.Count(WM_PAINT) > paints; }, 5000));
    EXPECT_GT(tw.Count(WM_ERASEBKGND), erases) << "asked for with the invalidation";

    // A window destroyed while a repaint request is on its way.
    QImage last = Filled(200, 100, qRgb(4, 5, 6));
    std::thread([&] { EXPECT_TRUE(PresentPicture(h, last)); }).join();
    DestroyWindow(h);
    PumpUntil([] { return false; }, 50);
    QImage late = Filled(200, 100, qRgb(1, 2, 3));
    plat::SetLastError(0);
    EXPECT_FALSE(PresentPicture(h, late));
    EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(late.isNull()) << "a refused picture stays with the caller";
    QImage none;
    EXPECT_FALSE(PresentPicture(nullptr, none));
}

TEST(WinDisplay, PresentsNeverWaitForABusyUiThreadAndTheNewestPictureShows)
{
    constexpr int kWindows = 4;
    TestWindow top, panes[kWindows];
    HWND hTop = Make(top, WS_POPUP | WS_VISIBLE, 0, 0, 420, 120);
    std::atomic<HWND> windows[kWindows];
    for (int i = 0; i < kWindows; ++i)
        windows[i] = Make(panes[i], WS_CHILD | WS_VISIBLE, 5 + i * 100, 5, 96, 54, hTop);
    // A procedure that holds the UI thread until the worker has shown more
    // pictures in the pane nobody touches. A present that waited for the UI
    // thread would never let it go: the wait is bounded and its outcome kept.
    std::atomic<int> steadyShown{0};
    std::vector<bool> heldWhileShown;
    top.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER + 7)
            return std::nullopt;
        const int before = steadyShown;
        heldWhileShown.push_back(static_cast<bool>(
            kivotest::WaitUntil([&] { return steadyShown >= before + 3; }, std::chrono::seconds(10),
                                "pictures shown while the UI thread is busy")));
        return 0;
    };
    ASSERT_TRUE(PumpUntil([&] { return top.Count(WM_PAINT) > 0; }));

    std::atomic<bool> stop{false};
    std::atomic<int> last[kWindows];
    for (auto &l : last)
        l = -1;
    std::thread presenter([&] {
        QImage pictures[kWindows];
        for (int frame = 0; !stop; ++frame) {
            for (int i = 0; i < kWindows; ++i) {
                RECT client{};
                if (!GetClientRect(windows[i], &client))
                    continue;
                if (pictures[i].size() != QSize(client.right, client.bottom))
                    pictures[i] = QImage(client.right, client.bottom, QImage::Format_RGB32);
                if (pictures[i].isNull())
                    continue;
                pictures[i].fill(ColourOf(frame));
                if (!PresentPicture(windows[i], pictures[i]))
                    continue;
                last[i] = frame;
                if (i == kWindows - 1)
                    ++steadyShown;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });

    PumpUntil([] { return false; }, 150);
    SendMessageA(hTop, WM_USER + 7, 0, 0); // busy until pictures came
    for (int step = 0; step < 10; ++step) {
        MoveWindow(windows[0], 5, 5, 96 - step * 3, 54 + step, TRUE);
        ShowWindow(windows[1], step % 2 ? SW_SHOW : SW_HIDE);
        PumpUntil([] { return false; }, 30);
    }
    ShowWindow(windows[1], SW_SHOW);
    DestroyWindow(windows[2]);
    SendMessageA(hTop, WM_USER + 7, 0, 0);
    // Steady sizes: fitting pictures come to every pane that stays.
    const auto framesAtRest = [&] {
        int least = INT_MAX;
        for (int i : {0, 1, 3})
            least = std::min(least, last[i].load());
        return least;
    };
    const int atRest = framesAtRest();
    EXPECT_TRUE(PumpUntil([&] { return framesAtRest() > atRest + 2; }, 10000));
    stop = true;
    presenter.join();

    EXPECT_EQ(heldWhileShown, std::vector<bool>({true, true})) << "a present waited for the UI thread";
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        ASSERT_GE(last[i].load(), 0);
        const QRgb want = ColourOf(last[i]) | 0xFF000000;
        EXPECT_TRUE(PumpUntil([&] { return Centre(windows[i]) == want; }, 5000));
    }
    DestroyWindow(hTop);
}

// A worker presents into four panes without pause while the UI thread
// takes some of them away in the ways the pane grid does. The panes that
// stay keep showing the worker's newest picture; the ones that go refuse
// pictures with the invalid-handle code, from then on and without a crash
// or a race.
TEST(WinDisplay, PresentPicturesIntoPanesWhileTheyAreDestroyed)
{
    constexpr int kPanes = 4;
    enum Action { DestroyPane, DestroyGrid, DestroyTop, HideThenDestroy, ResizeThenDestroy, DestroyBeforeARepaint };
    const struct {
        const char *name;
        Action action;
        bool gone[kPanes]; // which panes the action takes away
    } cases[] = {
        {"the pane", DestroyPane, {false, true, false, false}},
        {"its grid", DestroyGrid, {false, false, true, true}},
        {"the top-level window", DestroyTop, {true, true, true, true}},
        {"hidden, then destroyed", HideThenDestroy, {true, false, false, false}},
        {"resized, then destroyed", ResizeThenDestroy, {false, false, false, true}},
        {"destroyed before the repaint it asked for", DestroyBeforeARepaint, {false, true, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow top, grids[2], panes[kPanes];
        HWND hTop = Make(top, WS_POPUP | WS_VISIBLE, 0, 0, 420, 140);
        // Two grids of two panes each, as a 2 x 2 split in two rows.
        HWND hGrids[2];
        std::atomic<HWND> hPanes[kPanes];
        for (int g = 0; g < 2; ++g) {
            hGrids[g] = Make(grids[g], WS_CHILD | WS_VISIBLE, 0, g * 70, 420, 70, hTop);
            for (int i = 0; i < 2; ++i)
                hPanes[g * 2 + i] = Make(panes[g * 2 + i], WS_CHILD | WS_VISIBLE, 5 + i * 200, 5, 190, 60, hGrids[g]);
        }
        ASSERT_TRUE(PumpUntil([&] { return panes[kPanes - 1].Count(WM_PAINT) > 0; }));

        std::atomic<bool> stop{false};
        std::atomic<int> shown[kPanes], refused[kPanes], lastFrame[kPanes];
        for (int i = 0; i < kPanes; ++i)
            shown[i] = refused[i] = 0, lastFrame[i] = -1;
        std::atomic<int> otherErrors{0};
        std::thread worker([&] {
            QImage pictures[kPanes];
            for (int frame = 0; !stop; ++frame) {
                for (int i = 0; i < kPanes; ++i) {
                    RECT client{};
                    if (GetClientRect(hPanes[i], &client) &&
                        pictures[i].size() != QSize(client.right, client.bottom))
                        pictures[i] = QImage(client.right, client.bottom, QImage::Format_RGB32);
                    if (pictures[i].isNull())
                        pictures[i] = QImage(190, 60, QImage::Format_RGB32); // a gone pane's last size
                    pictures[i].fill(ColourOf(frame));
                    plat::SetLastError(0);
                    if (PresentPicture(hPanes[i], pictures[i])) {
                        lastFrame[i] = frame;
                        ++shown[i];
                    } else if (plat::GetLastError() == ERROR_INVALID_WINDOW_HANDLE) {
                        ++refused[i];
                    } else {
                        ++otherErrors;
                    }
                }
                std::this_thread::yield();
            }
        });
        auto allShown = [&] {
            for (auto &s : shown)
                if (s < 3)
                    return false;
            return true;
        };
        const bool started = PumpUntil(allShown, 10000);
        if (!started) {
            stop = true;
            worker.join();
        }
        ASSERT_TRUE(started) << "the panes took no pictures";

        switch (c.action) {
        case DestroyPane: DestroyWindow(hPanes[1]); break;
        case DestroyGrid: DestroyWindow(hGrids[1]); break;
        case DestroyTop: DestroyWindow(hTop); break;
        case HideThenDestroy:
            ShowWindow(hPanes[0], SW_HIDE);
            PumpUntil([] { return false; }, 20);
            DestroyWindow(hPanes[0]);
            break;
        case ResizeThenDestroy:
            MoveWindow(hPanes[3], 205, 5, 100, 30, TRUE);
            PumpUntil([] { return false; }, 20);
            DestroyWindow(hPanes[3]);
            break;
        case DestroyBeforeARepaint: {
            QImage picture(190, 60, QImage::Format_RGB32);
            picture.fill(qRgb(1, 2, 3));
            ASSERT_TRUE(PresentPicture(hPanes[1], picture)); // asks the UI thread for a repaint
            DestroyWindow(hPanes[1]);
            break;
        }
        }
        // Every pane that went is refused some more times; the others go on.
        int refusedAfter[kPanes];
        for (int i = 0; i < kPanes; ++i)
            refusedAfter[i] = refused[i];
        const bool settled = PumpUntil(
            [&] {
                for (int i = 0; i < kPanes; ++i)
                    if (c.gone[i] && refused[i] < refusedAfter[i] + 3)
                        return false;
                return true;
            },
            10000);
        stop = true;
        worker.join();
        EXPECT_TRUE(settled);
        EXPECT_EQ(0, otherErrors.load());
        for (int i = 0; i < kPanes; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.gone[i], !IsWindow(hPanes[i]));
            if (c.gone[i])
                continue;
            EXPECT_EQ(0, refused[i].load());
            const QRgb want = ColourOf(lastFrame[i]) | 0xFF000000;
            EXPECT_TRUE(PumpUntil([&] { return Centre(hPanes[i]) == want; }, 5000));
        }
        if (IsWindow(hTop))
            DestroyWindow(hTop);
    }
}

} // namespace display_test
