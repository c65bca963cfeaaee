// Drawing from other threads: a busy UI thread is never waited for, a
// screen the engine does not know yet costs one draw, a window destroyed
// between pictures fails cleanly, and several threads draw at once.
#include "mediadisplay/display_fixture.h"

#include "mediaplay/display/video_play_manager.h"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace display_threads_test {

using namespace displaytest;
using namespace std::chrono_literals;

namespace {

QImage Shown(HWND hwnd)
{
    return plat::win::WidgetOf(hwnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// One whole draw of the unit's current picture; the buffer presented.
QImage DrawUnit(CVideoDisplay &display, const window_record &window, port_unit &unit, int port)
{
    if (!display.BeginDraw(window))
        return QImage();
    display.UpdateUnitSurface(&unit, port);
    display.DrawUnit(&unit, port);
    QImage drawn = display.GetBackBuffer()->copy();
    display.Present(window);
    return drawn;
}

class ThreadsTest : public DisplayFixture {};

} // namespace

TEST_F(ThreadsTest, PresentsNeverWaitForABlockedUiThreadAndTheLatestPictureShows)
{
    Open(160, 120);
    // The UI thread stays busy until every picture was drawn and presented
    // (bounded): a present that waited for it would only finish after the
    // bound, and the slot would see the drawer unfinished.
    std::atomic<bool> started{false};
    std::atomic<bool> drawn{false};
    std::atomic<bool> uiWaitedOut{false};
    QTimer::singleShot(0, [&] {
        started = true;
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!drawn && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        uiWaitedOut = !drawn;
    });

    QImage last;
    std::thread drawer([&] {
        while (!started)
            std::this_thread::sleep_for(1ms);
        // 25 pictures a second for 1.2 seconds.
        for (int i = 0; i < 30; ++i) {
            Give(FlatYuy2(160, 120, uint8_t(20 + i * 7), 128, 128));
            QImage picture = DrawUnit(*m_display, m_window, m_unit, 1);
            if (!picture.isNull())
                last = picture;
            std::this_thread::sleep_for(40ms);
        }
        drawn = true;
    });
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        drawer.join();
        done = true;
    });
    ASSERT_TRUE(wintest::PumpUntil([&] { return done.load(); }, 60000));
    watcher.join();
    EXPECT_FALSE(uiWaitedOut.load()) << "a present waited for the UI thread";
    ASSERT_FALSE(last.isNull());
    EXPECT_TRUE(wintest::PumpUntil([&] { return Shown(m_hwnd) == last; }, 5000)) << "the latest picture shows";
}

TEST_F(ThreadsTest, AScreenTheEngineDoesNotKnowSkipsOneDraw)
{
    Open(64, 48);
    Give(FlatYuy2(64, 48, 200, 128, 128));
    // As if the window's screen came after the engine enumerated.
    m_display->ReleaseMonitors();
    ASSERT_EQ(m_display->MonitorCount(), 0u);
    std::thread([&] {
        EXPECT_FALSE(m_display->BeginDraw(m_window)) << "skipped, without a report";
        EXPECT_GT(m_display->MonitorCount(), 0u) << "enumerated again";
        EXPECT_FALSE(DrawUnit(*m_display, m_window, m_unit, 1).isNull());
    }).join();
    // A screen it knows already is taken again without a second entry.
    const size_t known = m_display->MonitorCount();
    EXPECT_TRUE(m_display->AddMonitor(nullptr, MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST)));
    EXPECT_EQ(m_display->MonitorCount(), known);
}

TEST_F(ThreadsTest, AWindowDestroyedBetweenPicturesFailsCleanly)
{
    Open(64, 48);
    Give(FlatYuy2(64, 48, 200, 128, 128));
    ASSERT_FALSE(Draw().isNull());

    // Destroyed inside a draw: the present finds it gone.
    ASSERT_TRUE(m_display->BeginDraw(m_window));
    m_display->DrawUnit(&m_unit, 1);
    DestroyWindow(m_hwnd);
    EXPECT_TRUE(m_display->Present(m_window));

    // Destroyed before the next picture: the draw does not begin.
    wintest::ExpectReports reports;
    std::thread([&] { EXPECT_FALSE(m_display->BeginDraw(m_window)); }).join();
    EXPECT_EQ(reports.Texts().size(), 1u);
    m_hwnd = nullptr;
}

TEST(DisplayThreads, FourThreadsDrawIntoFourWindowsWhileTheUiRepaints)
{
    constexpr int kWindows = 4;
    CVideoDisplay display(nullptr, kBackground);
    wintest::TestWindow tws[kWindows];
    window_record windows[kWindows];
    port_unit units[kWindows] = {};
    for (int i = 0; i < kWindows; ++i) {
        windows[i].hWnd = wintest::Make(tws[i], WS_POPUP | WS_VISIBLE, i * 90, 0, 80, 60);
        ASSERT_TRUE(display.GetWindowSize(&windows[i]));
        display.InitUnit(&units[i]);
        display.SetUnitRect(&units[i], 0, 0, 80, 60);
    }
    ASSERT_TRUE(wintest::PumpUntil([&] { return tws[kWindows - 1].Count(WM_PAINT) > 0; }));
    ASSERT_TRUE(display.EnumMonitors());

    QImage last[kWindows];
    std::atomic<int> running{kWindows};
    std::vector<std::thread> drawers;
    for (int i = 0; i < kWindows; ++i) {
        drawers.emplace_back([&, i] {
            for (int frame = 0; frame < 25; ++frame) {
                if (units[i].picture)
                    ReleasePicture(units[i].picture);
                units[i].picture = FlatYuy2(64 + i * 16, 48, uint8_t(30 + frame * 8), uint8_t(60 + i * 40), 128);
                units[i].texture->SetBottomRightText(std::to_string(frame).c_str());
                QImage drawn = DrawUnit(display, windows[i], units[i], i);
                if (!drawn.isNull())
                    last[i] = drawn;
                std::this_thread::sleep_for(5ms);
            }
            --running;
        });
    }
    // The UI thread repaints meanwhile.
    ASSERT_TRUE(wintest::PumpUntil([&] {
        for (const window_record &w : windows)
            InvalidateRect(w.hWnd, nullptr, FALSE);
        return running.load() == 0;
    }, 30000));
    for (std::thread &t : drawers)
        t.join();
    for (int i = 0; i < kWindows; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(last[i].isNull());
        EXPECT_TRUE(wintest::PumpUntil([&] { return Shown(windows[i].hWnd) == last[i]; }, 5000));
        ReleasePicture(units[i].picture);
        display.FreeUnit(&units[i]);
        DestroyWindow(windows[i].hWnd);
    }
    display.ReleaseMonitors();
}

namespace {

// A pane of the drawing-threads test: its window, and what its DrawFun saw.
struct pane {
    wintest::TestWindow tw;
    HWND wnd = nullptr;
    int port = 0;
    std::atomic<bool> removed{false};
    std::atomic<int> draws{0};
    std::atomic<int> *late = nullptr;
};

// Slow enough that removals and destructions meet draws in flight.
void DrawnSlowly(int, HDC, void *user)
{
    auto *p = static_cast<pane *>(user);
    if (p->removed)
        ++*p->late;
    ++p->draws;
    std::this_thread::sleep_for(1ms);
}

} // namespace

// Ports are removed and windows destroyed while the drawing threads draw
// their pictures: a removal returns only once no draw of its port runs (its
// DrawFun is never called after), a destroyed window's draws fail cleanly,
// and every picture is given back (ASan and TSan watch the rest).
TEST(DisplayThreads, PortsAndWindowsGoWhileTheirPicturesAreDrawn)
{
    constexpr int kPanes = 8;
    CVideoPlayManager manager;
    std::atomic<int> late{0};
    pane panes[kPanes];
    for (int i = 0; i < kPanes; ++i) {
        pane &p = panes[i];
        p.port = 40 + i;
        p.late = &late;
        p.wnd = wintest::Make(p.tw, WS_POPUP | WS_VISIBLE, (i % 4) * 70, (i / 4) * 60, 64, 48);
        ASSERT_TRUE(p.wnd);
    }
    ASSERT_TRUE(wintest::PumpUntil([&] { return manager.Display().EnumMonitors(); }));
    for (pane &p : panes) {
        ASSERT_TRUE(manager.Play(p.port, p.wnd));
        ASSERT_TRUE(manager.WithDisplay(p.port, [&](CPortDisplay &d) { return d.SetDrawFun(p.port, &DrawnSlowly, &p); }));
    }
    _decoded_picture *pictures[3] = {FlatYuy2(32, 24, 60, 90, 200), FlatYuy2(32, 24, 120, 200, 90),
                                     FlatYuy2(16, 24, 200, 128, 128)};
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (int k = 0; feeding; ++k)
            for (pane &p : panes)
                manager.InputPicture(p.port, pictures[k % 3]);
    });
    auto total = [&] {
        int n = 0;
        for (const pane &p : panes)
            n += p.draws;
        return n;
    };
    ASSERT_TRUE(wintest::PumpUntil([&] { return total() >= 3 * kPanes; }, 30000)) << "draws";
    // A picture for a destroyed window is reported and not drawn.
    wintest::ExpectReports reports;
    for (int i = 0; i < kPanes; ++i) {
        pane &p = panes[i];
        if (i % 2 == 0) {
            ASSERT_TRUE(manager.RemoveDisplay(p.port));
            p.removed = true;
        } else {
            DestroyWindow(p.wnd);
        }
        // The panes left go on drawing meanwhile.
        const int before = total();
        if (i + 1 < kPanes) {
            ASSERT_TRUE(wintest::PumpUntil([&] { return total() >= before + 4; }, 30000)) << "draws after " << i;
        }
    }
    feeding = false;
    feeder.join();
    manager.StopAll();
    EXPECT_EQ(late, 0) << "a DrawFun ran after its port's display was removed";
    for (const std::string &text : reports.Texts())
        EXPECT_EQ(text, "IsWindow(hWnd)");
    EXPECT_TRUE(manager.DrawPool().Idle());
    for (_decoded_picture *p : pictures) {
        EXPECT_EQ(p->refCount, 1) << "every reference given back";
        ReleasePicture(p);
    }
}

namespace {

// A DrawFun that holds its drawing thread until the gate opens.
struct held_draw {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

void DrawnWhenOpen(int, HDC, void *user)
{
    auto *h = static_cast<held_draw *>(user);
    h->entered = true;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!h->open && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
}

} // namespace

// A window whose drawing cannot keep up keeps only its newest three undrawn
// pictures: a fourth and a fifth queued behind a held draw give back the
// oldest ones' references, and once the draw goes on every reference comes
// back.
TEST(DisplayThreads, AWindowBehindKeepsItsNewestThreePictures)
{
    CVideoPlayManager manager;
    wintest::TestWindow tw;
    const HWND wnd = wintest::Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
    ASSERT_TRUE(wnd);
    ASSERT_TRUE(wintest::PumpUntil([&] { return manager.Display().EnumMonitors(); }));
    constexpr int kPort = 60;
    held_draw held;
    ASSERT_TRUE(manager.Play(kPort, wnd));
    ASSERT_TRUE(manager.WithDisplay(kPort, [&](CPortDisplay &d) { return d.SetDrawFun(kPort, &DrawnWhenOpen, &held); }));
    std::vector<_decoded_picture *> pictures;
    for (int i = 0; i < 6; ++i)
        pictures.push_back(FlatYuy2(32, 24, uint8_t(40 * i), 128, 128));
    ASSERT_TRUE(manager.InputPicture(kPort, pictures[0]));
    ASSERT_TRUE(wintest::PumpUntil([&] { return held.entered.load(); }, 10000)) << "the first picture was not drawn";
    // Behind the held draw: 1, 2, 3 queued; 4 drops 1; 5 drops 2. The last
    // one handed over keeps one more reference.
    const struct {
        int given;
        std::vector<int> refs; // of pictures 1..5
        size_t dropped;
    } steps[] = {
        {3, {2, 2, 3, 1, 1}, 0},
        {4, {1, 2, 2, 3, 1}, 1},
        {5, {1, 1, 2, 2, 3}, 2},
    };
    int given = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.given);
        while (given < step.given)
            ASSERT_TRUE(manager.InputPicture(kPort, pictures[size_t(++given)]));
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(pictures[size_t(k)]->refCount, step.refs[size_t(k - 1)]) << "picture " << k;
        size_t dropped = 0;
        manager.WithDisplay(kPort, [&](CPortDisplay &d) {
            dropped = dynamic_cast<CSingleWndPortDisplay &>(d).DroppedForTest();
            return true;
        });
        EXPECT_EQ(dropped, step.dropped);
    }
    held.open = true;
    ASSERT_TRUE(wintest::PumpUntil([&] { return manager.DrawPool().Idle(); }, 10000));
    manager.StopAll();
    DestroyWindow(wnd);
    for (_decoded_picture *p : pictures) {
        EXPECT_EQ(p->refCount, 1) << "every reference given back";
        ReleasePicture(p);
    }
}

} // namespace display_threads_test
