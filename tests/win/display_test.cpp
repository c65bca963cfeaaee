// The display path: pictures handed to windows from other threads, shown
// without the UI thread being waited for, and refused by gone windows.
#include "win/win_test_support.h"

#include "platform/last_error.h"
#include "platform/win/display.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
    // A procedure that keeps the UI thread busy for 300 ms.
    top.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER + 7)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 0;
    };
    ASSERT_TRUE(PumpUntil([&] { return top.Count(WM_PAINT) > 0; }));

    std::atomic<bool> stop{false};
    std::atomic<long> slowestUs{0};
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
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = PresentPicture(windows[i], pictures[i]);
                const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count());
                slowestUs = std::max(slowestUs.load(), us);
                if (ok)
                    last[i] = frame;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });

    PumpUntil([] { return false; }, 150);
    SendMessageA(hTop, WM_USER + 7, 0, 0); // blocked for 300 ms
    for (int step = 0; step < 10; ++step) {
        MoveWindow(windows[0], 5, 5, 96 - step * 3, 54 + step, TRUE);
        ShowWindow(windows[1], step % 2 ? SW_SHOW : SW_HIDE);
        PumpUntil([] { return false; }, 30);
    }
    ShowWindow(windows[1], SW_SHOW);
    DestroyWindow(windows[2]);
    SendMessageA(hTop, WM_USER + 7, 0, 0);
    PumpUntil([] { return false; }, 200); // steady sizes: fitting pictures come
    stop = true;
    presenter.join();

    EXPECT_LT(slowestUs.load(), 100000) << "a present waited for the UI thread";
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        ASSERT_GE(last[i].load(), 0);
        const QRgb want = ColourOf(last[i]) | 0xFF000000;
        EXPECT_TRUE(PumpUntil([&] { return Centre(windows[i]) == want; }, 5000));
    }
    DestroyWindow(hTop);
}
