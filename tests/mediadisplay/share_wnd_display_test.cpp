// Shared windows: pictures replaced between renders, the queued commands,
// extra render windows, the last render of a release, and pictures,
// commands and layout changes from three threads at once.
#include "mediadisplay/display_fixture.h"

#include "mediaplay/display/video_play_manager.h"
#include "support/test_support.h"

#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace share_wnd_display_test {

using namespace displaytest;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 3;
constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kMagenta = 0xFFFF00FF;

// Grabs the widget behind the handle. Converting to RGB32 makes every pixel opaque, so it compares
// equal to the 0xFF... colours above without regard to alpha.
QImage Shown(HWND hwnd)
{
    return plat::win::WidgetOf(hwnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A shared display whose render thread a test can hold before a render.
class GatedDisplay : public CShareWndPortDisplay {
public:
    using CShareWndPortDisplay::CShareWndPortDisplay;

    // Only sets the flag: a render already past the gate still finishes. To park the thread, call
    // Hold, then Refresh so that a render is due, then WaitHeld.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_held = true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_gateLock);
            m_held = false;
        }
        // Notified after the inner scope has dropped the lock, so the woken render thread does not
        // run straight into a mutex still held here.
        m_gate.notify_all();
    }
    // Until the render thread waits at the gate.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_gateLock);
        return m_gate.wait_for(lock, 10s, [&] { return m_waiting; });
    }

protected:
    // One condition variable serves both directions: the notify tells WaitHeld that the thread has
    // arrived, and the wait then sleeps until Open. Both use notify_all and a predicate, so a wake
    // meant for the other side does no harm.
    void BeforeRender() override
    {
        std::unique_lock<std::mutex> lock(m_gateLock);
        // True only if the gate is closed, so a render that passes straight through is not taken
        // for a parked one by WaitHeld.
        m_waiting = m_held;
        m_gate.notify_all();
        // The time limit lets the thread go on even if a test never reaches Open.
        m_gate.wait_for(lock, 20s, [&] { return !m_held; });
        m_waiting = false;
    }

private:
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_held = false;
    bool m_waiting = false;
};

class GatedManager : public CVideoPlayManager {
protected:
    // Every shared display of this manager is a GatedDisplay, which is what makes the static_cast
    // in ShareWndTest::Open valid.
    CShareWndPortDisplay *MakeSharedDisplay(HWND wnd) override { return new GatedDisplay(&Display(), wnd); }
};

class ShareWndTest : public ::testing::Test {
protected:
    // The order matters: the gate opens first, since stopping and releasing would otherwise wait
    // for a render thread that is still held. The windows are destroyed last, after the display
    // that draws into them has been released.
    void TearDown() override
    {
        if (m_shared)
            m_shared->Open();
        m_manager.StopAll();
        if (m_hwnd)
            m_manager.ReleaseDisplayWnd(m_hwnd);
        for (HWND wnd : {m_hwnd, m_extra[0], m_extra[1]})
            if (wnd)
                DestroyWindow(wnd);
    }

    // A registered shared window of the size, laid out in count cells.
    void Open(int width, int height, int count)
    {
        m_hwnd = wintest::Make(m_tw, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
        ASSERT_TRUE(m_hwnd);
        // The monitors are enumerated before registering, retried while events are pumped, because
        // drawing needs a screen the engine knows.
        ASSERT_TRUE(wintest::PumpUntil([&] { return m_manager.Display().EnumMonitors(); }));
        ASSERT_TRUE(m_manager.RegisterDisplayWnd(m_hwnd));
        // A second registration of the same window is refused.
        EXPECT_FALSE(m_manager.RegisterDisplayWnd(m_hwnd));
        m_shared = static_cast<GatedDisplay *>(m_manager.SharedDisplay(m_hwnd));
        ASSERT_TRUE(m_shared && m_shared->Running());
        m_shared->SetCellCount(count);
    }
    // Saves a picture of one flat colour and returns its path, since the display's commands take
    // paths. PNG is lossless, so tests can look for the exact colour.
    std::string Picture(const char *name, int width, int height, QRgb colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    // Until what the window shows satisfies done. A draw can be skipped
    // (a screen the engine did not know yet); a refresh draws again.
    template <class Done>
    ::testing::AssertionResult ShowsSoon(Done done, const char *what, HWND wnd = nullptr)
    {
        // Each poll asks for a new render and then grabs the window, so done sees a fresh image
        // every time. A null wnd stands for the shared window; extra windows are passed by handle.
        return kivotest::WaitUntil(
            [&] {
                m_shared->Refresh();
                return done(Shown(wnd ? wnd : m_hwnd));
            },
            10000ms, what);
    }

    // The DrawFun callback, with the fixture as its user pointer. It notes which picture the port
    // holds at the moment of drawing. The lock is taken only after GetPicture has returned, so it
    // is never held across a call into the display.
    static void Record(int nPort, HDC, void *user)
    {
        auto *self = static_cast<ShareWndTest *>(user);
        _decoded_picture *picture = self->m_shared->GetPicture(nPort);
        std::lock_guard<std::mutex> lock(self->m_drawnLock);
        self->m_drawn.push_back(picture);
    }
    // Returns a copy, so the caller can walk it while later renders still append.
    std::vector<_decoded_picture *> Drawn()
    {
        std::lock_guard<std::mutex> lock(m_drawnLock);
        return m_drawn;
    }

    GatedManager m_manager;
    // Borrowed from m_manager and null until Open. A test that releases the window itself must set
    // it back to null, as TearDown calls through it.
    GatedDisplay *m_shared = nullptr;
    wintest::TestWindow m_tw, m_extraTw[2];
    HWND m_hwnd = nullptr;
    HWND m_extra[2] = {nullptr, nullptr};
    kivotest::TempDir m_dir;
    std::mutex m_drawnLock;
    std::vector<_decoded_picture *> m_drawn;
};

} // namespace

TEST_F(ShareWndTest, PicturesBetweenTwoRendersAreDrawnOnceTheLast)
{
    Open(160, 120, 1);
    // Parks the render thread before a render, so that everything up to m_shared->Open() falls
    // between two renders.
    m_shared->Hold();
    m_shared->Refresh();
    ASSERT_TRUE(m_shared->WaitHeld());
    ASSERT_TRUE(m_manager.PlayEx(kPort, m_hwnd, 0));
    EXPECT_EQ(m_manager.SharedUsers(m_hwnd), 1);
    ASSERT_TRUE(m_manager.WithDisplay(kPort, [&](CPortDisplay &d) { return d.SetDrawFun(kPort, &Record, this); }));
    _decoded_picture *pictures[10];
    for (int i = 0; i < 10; ++i) {
        // Luma runs from 20 to 200 in steps of 20, so the ten pictures differ and the last still
        // fits a byte.
        pictures[i] = FlatYuy2(16, 8, uint8_t(20 + 20 * i), 128, 128);
        EXPECT_TRUE(m_manager.InputPicture(kPort, pictures[i]));
    }
    // Read while the thread is parked, so the next higher count can only come from a render that
    // began after all ten inputs.
    const uint64_t before = m_shared->RenderCount();
    m_shared->Open();
    ASSERT_TRUE(kivotest::WaitUntil([&] { return m_shared->RenderCount() > before; }, 10000ms, "a render"));
    const std::vector<_decoded_picture *> drawn = Drawn();
    ASSERT_FALSE(drawn.empty());
    // More than one render may have run by now, so the check is on which picture was drawn and not
    // on how often.
    for (_decoded_picture *p : drawn)
        EXPECT_EQ(p, pictures[9]);
    // A count of 1 is the test's own reference: the display has dropped the one it took when the
    // picture came in.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pictures[i]->refCount, 1) << i; // replaced, never drawn
    EXPECT_TRUE(ShowsSoon([](const QImage &s) { return s.pixel(80, 60) != kBackgroundPixel; }, "the picture"));

    EXPECT_TRUE(m_manager.RemoveDisplay(kPort));
    EXPECT_EQ(m_manager.SharedUsers(m_hwnd), 0);
    // RemoveDisplay only queues the stop; the render thread gives the last picture back later,
    // hence the wait.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return pictures[9]->refCount == 1; }, 10000ms, "the stop"));
    for (_decoded_picture *p : pictures)
        ReleasePicture(p);
}

TEST_F(ShareWndTest, EachCommandTakesEffectOnTheRenderThread)
{
    const std::string red = Picture("red.png", 20, 10, kRed);
    const std::string green = Picture("green.png", 40, 20, kGreen);
    // Registers the id that the show and hide commands below refer to; an id without a picture is
    // refused, as 0x200 shows further down.
    m_manager.Display().SetStatePicture(0x100, red.c_str());
    Open(200, 150, 1); // the cell: (2, 2, 198, 148)
    ASSERT_TRUE(m_manager.PlayEx(kPort, m_hwnd, 0));
    CShareWndPortDisplay &d = *m_shared;
    const QRect all(0, 0, 200, 150);

    EXPECT_TRUE(d.ShowStatePicture(kPort, 0x100));
    // The picture starts 45 pixels before the cell's right edge and 30 below its top: x = 198 - 45
    // = 153, y = 2 + 30 = 32.
    EXPECT_TRUE(ShowsSoon([](const QImage &s) { return AllOf(s, QRect(2 + 196 - 45, 32, 20, 10), kRed); },
                          "the port's state picture"));
    EXPECT_TRUE(d.HideStatePicture(kPort, 0x100));
    EXPECT_TRUE(ShowsSoon([&](const QImage &s) { return !AnyOf(s, all, kRed); }, "it hidden"));
    EXPECT_TRUE(d.ShowPicture(kPort, green.c_str()));
    // The cell is 196 x 146, so a 40 x 20 picture is centred at (196 - 40) / 2 = 78 and (146 - 20)
    // / 2 = 63, each plus the cell's offset of 2.
    EXPECT_TRUE(ShowsSoon([](const QImage &s) { return AllOf(s, QRect(2 + 78, 2 + 63, 40, 20), kGreen); },
                          "the centred picture"));
    // A null path takes the picture away. The next wait checks this together with the text: no
    // green left, and the corner no longer plain background.
    EXPECT_TRUE(d.ShowPicture(kPort, nullptr));
    EXPECT_TRUE(d.ShowTopLeftText(kPort, u"Ab", true));
    EXPECT_TRUE(ShowsSoon([&](const QImage &s) { return !AnyOf(s, all, kGreen) && !AllOf(s, QRect(7, 7, 12, 12),
                                                                                         kBackgroundPixel); },
                          "the top-left text"));
    EXPECT_TRUE(d.ShowBottomRightText(kPort, "Cd"));
    EXPECT_TRUE(ShowsSoon([](const QImage &s) { return !AllOf(s, QRect(160, 110, 30, 25), kBackgroundPixel); },
                          "the bottom-right text"));
    // What a shared window does not support.
    roi_rect_record roi{};
    // Goes through the base type to reach the port's three-argument Resize. The shared display
    // also has a two-argument Resize, and a name declared in a derived class hides the base's
    // overloads.
    CPortDisplay &port = d;
    for (bool answer : {port.Resize(kPort, 10, 10), d.ShowBottomLeftText(kPort, "x", false),
                        d.ShowROIRect(kPort, &roi), d.ShowOSDInfoByCoord(kPort, 1, 2, 3, 4),
                        d.Reserved21(kPort, 0, 0), d.Reserved22(kPort, 0, 0)})
        EXPECT_FALSE(answer);
    // Regions returns a copy, so it has to be fetched again below to see what the commands
    // changed.
    CWndRegionManager regions = d.Regions();
    EXPECT_EQ(regions.HighlightCell(), -1);
    EXPECT_TRUE(regions.DefaultFrame());
    EXPECT_FLOAT_EQ(regions.DefaultColour()[0], 82 / 255.0f);
    EXPECT_FLOAT_EQ(regions.DefaultColour()[1], 86 / 255.0f);
    EXPECT_FLOAT_EQ(regions.DefaultColour()[2], 87 / 255.0f);
    {
        wintest::ExpectReports reports;
        // An unknown id is refused at once in the caller, with a report, and nothing is queued
        // that could show.
        EXPECT_FALSE(d.ShowStatePicture(kPort, 0x200)); // not registered
        EXPECT_FALSE(d.WndShowTopMiddleStatePicture(0x200));
        EXPECT_FALSE(d.WndHideTopMiddleStatePicture(0x200));
        // Commands without a visible effect, then one with it: all are done
        // once that shows.
        EXPECT_TRUE(d.ShowMiddleText(kPort, "middle"));
        // The window has one cell, yet cell 7 is accepted and stored. The colour's first and last
        // bytes are equal, so red and blue would read the same in either order.
        EXPECT_TRUE(d.WndShowColorFrame(7, 0x00FF00FF));
        EXPECT_TRUE(d.WndShowAllDefaultFrame(false));
        EXPECT_TRUE(d.WndShowTextByIndex(5, "five"));
        // Answers true because the command is only queued here; that cell 500 does not exist comes
        // out when it is carried out, as a report.
        EXPECT_TRUE(d.WndShowTextByIndex(500, "none"));
        EXPECT_TRUE(d.WndShowPictureByIndex(500, red.c_str()));
        EXPECT_TRUE(d.WndClearAllIndexText());
        EXPECT_TRUE(d.WndClearAllIndexPicture());
        EXPECT_TRUE(d.WndShowBottomMiddleText("Window"));
        EXPECT_TRUE(ShowsSoon([](const QImage &s) { return !AllOf(s, QRect(60, 70, 80, 20), kBackgroundPixel); },
                              "the window's text"));
        EXPECT_EQ(reports.Texts().size(), 3u + 2u); // three lookups, two cells that do not exist
    }
    // Safe to read now: the window's text has shown, and the frame commands were queued before it.
    regions = d.Regions();
    EXPECT_EQ(regions.HighlightCell(), 7);
    EXPECT_FLOAT_EQ(regions.HighlightColour()[0], 1.0f);
    EXPECT_FLOAT_EQ(regions.HighlightColour()[1], 0.0f);
    EXPECT_FLOAT_EQ(regions.HighlightColour()[2], 1.0f);
    EXPECT_FALSE(regions.DefaultFrame());
    EXPECT_FALSE(AnyOf(Shown(m_hwnd), all, kMagenta)); // stored, never drawn

    EXPECT_TRUE(d.WndShowTopMiddleStatePicture(0x100));
    // One picture of 20 in 200: (200 - 40 - 20 + 40) / 2 = 90 from the left, 10 down.
    EXPECT_TRUE(ShowsSoon([](const QImage &s) { return AllOf(s, QRect(90, 10, 20, 10), kRed); },
                          "the window's state picture"));
    EXPECT_TRUE(d.WndHideTopMiddleStatePicture(0x100));
    EXPECT_TRUE(ShowsSoon([&](const QImage &s) { return !AnyOf(s, all, kRed); }, "it hidden"));

    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    // Set before the picture is handed over, as GetPlayFrameTime reads it from the port's current
    // picture.
    picture->reportedTime = 1234567;
    int64_t time = 0;
    EXPECT_FALSE(d.GetPlayFrameTime(kPort, &time)); // no picture yet
    EXPECT_TRUE(m_manager.InputPicture(kPort, picture));
    EXPECT_TRUE(d.GetPlayFrameTime(kPort, &time));
    EXPECT_EQ(time, 1234567);
    EXPECT_FALSE(d.GetPlayFrameTime(kPort, nullptr));
    EXPECT_TRUE(m_manager.RemoveDisplay(kPort)); // queues the stop
    // The shared display belongs to the window and not to the port, so d can still be asked after
    // the port is removed.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return !d.HasUnit(kPort) && picture->refCount == 1; }, 10000ms,
                                    "the port gone"));
    // A port that is gone refuses the picture and keeps no reference, so the single release below
    // is enough.
    EXPECT_FALSE(m_manager.InputPicture(kPort, picture));
    ReleasePicture(picture);
}

TEST_F(ShareWndTest, ExtraRenderWindowsBelongToOnePortAtATime)
{
    Open(200, 150, 4);
    constexpr int kOther = kPort + 1;
    ASSERT_TRUE(m_manager.PlayEx(kPort, m_hwnd, 0));
    ASSERT_TRUE(m_manager.PlayEx(kOther, m_hwnd, 1));
    for (int i = 0; i < 2; ++i) {
        // Placed at x = 300 and 400 with a width of 80, so they overlap neither each other nor the
        // 200 wide shared window.
        m_extra[i] = wintest::Make(m_extraTw[i], WS_POPUP | WS_VISIBLE, 300 + 100 * i, 0, 80, 60);
        ASSERT_TRUE(m_extra[i]);
    }
    CShareWndPortDisplay &d = *m_shared;
    EXPECT_TRUE(d.AddRenderWndToPort(kPort, m_extra[0]));
    EXPECT_FALSE(d.AddRenderWndToPort(kOther, m_extra[1])); // another port has them
    EXPECT_TRUE(d.AddRenderWndToPort(kPort, m_extra[1]));
    {
        wintest::ExpectReports reports;
        EXPECT_FALSE(d.AddRenderWndToPort(kPort, m_extra[0])); // listed already
        EXPECT_FALSE(d.RemoveRenderWndToPort(kOther, m_extra[0]));
        // The shared window itself is not in the list of extra windows, so no zoom can be set for
        // it this way.
        EXPECT_FALSE(d.SetDisplayRegion(kPort, 0, nullptr, m_hwnd, FALSE)); // not an extra window
        EXPECT_EQ(reports.Texts().size(), 3u);
    }
    EXPECT_EQ(d.ExtraWindowCount(), 2u);

    // The callbacks go to the first extra window in handle order.
    HWND first = std::min(m_extra[0], m_extra[1]), second = std::max(m_extra[0], m_extra[1]);
    ASSERT_TRUE(m_manager.WithDisplay(kPort, [&](CPortDisplay &p) { return p.SetDrawFun(kPort, &Record, this); }));
    ASSERT_TRUE(m_manager.WithDisplay(kPort, [&](CPortDisplay &p) {
        return p.SetResolutionChangeCBFun(kPort, [](int, void *) {}, this);
    }));
    // With extra windows present, the callbacks sit on one unit only. The port's own cell and the
    // second window hold null, so one picture does not call back several times.
    EXPECT_EQ(d.ExtraUnitCopy(first).drawFun, &Record);
    EXPECT_NE(d.ExtraUnitCopy(first).resolutionChange, nullptr);
    EXPECT_EQ(d.ExtraUnitCopy(second).drawFun, nullptr);
    EXPECT_EQ(d.ExtraUnitCopy(second).resolutionChange, nullptr);
    EXPECT_EQ(d.UnitCopy(kPort).drawFun, nullptr);
    EXPECT_EQ(d.UnitCopy(kPort).resolutionChange, nullptr);

    // The port's pictures show in both extra windows, filling them.
    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    EXPECT_TRUE(m_manager.InputPicture(kPort, picture));
    // (40, 30) is the centre of an 80 x 60 window.
    for (HWND wnd : m_extra)
        EXPECT_TRUE(ShowsSoon([](const QImage &s) { return s.pixel(40, 30) != kBackgroundPixel; },
                              "the extra window's picture", wnd));
    const RECT zoom{0, 0, 8, 8};
    EXPECT_TRUE(m_manager.SetDisplayRegion(kPort, 0, &zoom, m_extra[1], TRUE));

    // A port in a cell the layout does not have is not drawn (and not reported).
    ASSERT_TRUE(m_manager.PlayEx(kPort + 2, m_hwnd, 50));
    const uint64_t renders = d.RenderCount(); // before the input: its render may come at once
    EXPECT_TRUE(m_manager.InputPicture(kPort + 2, picture));
    EXPECT_TRUE(kivotest::WaitUntil([&] { return d.RenderCount() > renders; }, 10000ms, "a render"));
    // The width is still 0 after a render, so the unit was passed over and took no format from the
    // picture.
    EXPECT_EQ(d.UnitCopy(kPort + 2).width, 0);
    EXPECT_TRUE(m_manager.RemoveDisplay(kPort + 2));

    EXPECT_TRUE(m_manager.RemoveDisplay(kPort)); // its stop removes every extra window
    // The picture went to two ports and the extra windows; the count returns to 1 only when all of
    // them have let go.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return d.ExtraWindowCount() == 0 && picture->refCount == 1; }, 10000ms,
                                    "the extra windows gone"));
    EXPECT_TRUE(d.AddRenderWndToPort(kOther, m_extra[1])); // free for another port now
    EXPECT_TRUE(d.RemoveRenderWndToPort(kOther, m_extra[1]));
    EXPECT_TRUE(m_manager.RemoveDisplay(kOther));
    ReleasePicture(picture);
}

TEST_F(ShareWndTest, ReleaseCarriesOutTheQueueInALastRenderAndJoins)
{
    Open(160, 120, 1);
    ASSERT_TRUE(m_manager.PlayEx(kPort, m_hwnd, 0));
    _decoded_picture *picture = FlatYuy2(16, 8, 81, 90, 240);
    m_manager.InputPicture(kPort, picture);
    m_shared->Hold();
    m_shared->Refresh();
    ASSERT_TRUE(m_shared->WaitHeld());
    const uint64_t before = m_shared->RenderCount();
    EXPECT_TRUE(m_manager.RemoveDisplay(kPort)); // queued behind the held thread
    m_shared->WndShowBottomMiddleText("bye");

    // Release joins the render thread, which is parked at the gate, so it needs a thread of its
    // own while this one opens the gate.
    std::thread releaser([&] { m_shared->Release(); });
    // Running turns false before the join. Opening the gate earlier would let the render thread
    // carry out the queue in a normal render, and the count below would not prove anything.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return !m_shared->Running(); }, 10000ms, "the release"));
    m_shared->Open();
    releaser.join();
    // The thread was let go without rendering; the release rendered once.
    EXPECT_EQ(m_shared->RenderCount(), before + 1);
    // The stop that was queued behind the held thread has been carried out by the release's own
    // render, and the picture was given back.
    EXPECT_FALSE(m_shared->HasUnit(kPort));
    EXPECT_EQ(picture->refCount, 1);
    ReleasePicture(picture);
}

TEST_F(ShareWndTest, PicturesCommandsAndLayoutsFromThreeThreads)
{
    const std::string red = Picture("red.png", 20, 10, kRed);
    m_manager.Display().SetStatePicture(0x100, red.c_str());
    Open(320, 240, 4);
    ASSERT_TRUE(m_manager.PlayEx(kPort, m_hwnd, 3));
    constexpr int kRounds = 60;
    // Written by the pictures thread and read only after its join, so it needs no lock.
    _decoded_picture *last = nullptr;
    std::thread pictures([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The width cycles through 16, 18 and 20, so the format changes with every picture
            // while commands and layouts run. Luma ends at 16 + 3 * 59 = 193, within a byte.
            _decoded_picture *p = FlatYuy2(16 + 2 * (i % 3), 8, uint8_t(16 + 3 * i), 128, 128);
            m_manager.InputPicture(kPort, p);
            if (i == kRounds - 1)
                last = p; // kept for the check below
            else
                ReleasePicture(p);
        }
    });
    std::thread commands([&] {
        for (int i = 0; i < kRounds; ++i) {
            m_manager.WithDisplay(kPort, [&](CPortDisplay &p) {
                return i % 2 ? p.ShowStatePicture(kPort, 0x100) : p.HideStatePicture(kPort, 0x100);
            });
            m_shared->WndShowBottomMiddleText(i % 2 ? "odd" : "even");
            m_manager.WithDisplay(kPort, [&](CPortDisplay &p) { return p.SetAspectRatio(kPort, i % 2, i % 2); });
        }
    });
    std::thread layouts([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Nine cells in every third round, four otherwise. The port's cell 3 exists in both
            // layouts.
            m_shared->SetCellCount(i % 3 ? 4 : 9);
            m_shared->SetCellMax(3);
            m_shared->Resize(320 - i % 5, 240);
            m_shared->GetIndexByPoint(100, 100);
        }
    });
    pictures.join();
    commands.join();
    layouts.join();
    // GetPortPicture hands out a reference of its own, which must be released before the count is
    // checked at the end.
    _decoded_picture *current = m_manager.GetPortPicture(kPort);
    EXPECT_EQ(current, last);
    if (current)
        ReleasePicture(current);
    EXPECT_TRUE(m_manager.RemoveDisplay(kPort));
    EXPECT_TRUE(m_manager.ReleaseDisplayWnd(m_hwnd));
    // TearDown would otherwise call Open on a display that this release has ended.
    m_shared = nullptr;
    // Checked without a wait, unlike above: the release has to finish the queued stop before it
    // returns.
    EXPECT_EQ(last->refCount, 1);
    ReleasePicture(last);
}

} // namespace share_wnd_display_test
