// The real program's window as a user changes it, on a screen larger than
// the window (1600x1000): the demo played, a pane selected after another
// (one red frame, on the pane selected), the volume strip set to levels
// and opened again (its fill follows the level), then Maximise, Restore and
// a resize by the window's corner: after each, every button of the title
// strip and of the control bar shows its picture and the status strip
// shows one set of its texts.
//
// Points are read relative to the main window's corner: its layout at
// 1024x768 is the one the other drives read at the screen's corner.
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace program_window_test {

namespace {

using e2e::Quoted;

// The control bar's play/pause and sound buttons in the window; the
// maximise button from the window's top right corner.
constexpr int kPlayPauseX = 572, kSoundX = 773, kSoundY = e2e::kBarY;
constexpr int kMaximiseFromRight = 40, kButtonY = 17;
// The selected pane's frame and the volume strip's fill.
constexpr QRgb kFrameRed = 0xFFFF0000, kStripColour = 0xFF323232, kFillColour = 0xFFC8C8C8;
// A picture's or a text's pixel stands out of the dark strips.
constexpr int kInkLuma = 110;

// Whether a point lies on the frame of a pane: its four edges, two pixels
// wide just outside it, taken three pixels wider for the grid's rounding.
bool OnFrame(const QRect &pane, QPoint p)
{
    const QRect outer = pane.adjusted(-5, -5, 5, 5), inner = pane.adjusted(3, 3, -3, -3);
    return outer.contains(p) && !inner.contains(p);
}

// Runs of columns that hold ink within the band, runs closer than `gap`
// joined: a button's picture, a text.
int InkGroups(const QImage &shot, const QRect &band, int gap)
{
    int groups = 0, last = -1000;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool ink = false;
        for (int y = band.top(); y <= band.bottom() && !ink; ++y)
            ink = shot.valid(x, y) && framecode::Luma(shot.pixel(x, y)) > kInkLuma;
        if (!ink)
            continue;
        groups += x - last > gap ? 1 : 0;
        last = x;
    }
    return groups;
}

class UIProgramWindowOnX : public e2e::ProgramOnX {
protected:
    QRect Window() const { return Frame(m_main); }

    // What the strips show: the title strip's buttons (the right part of
    // the strip), the control bar's buttons (the row through them) and the
    // status strip's texts.
    struct Strips {
        int title = 0, bar = 0, status = 0;
        bool operator==(const Strips &) const = default;
    };
    Strips Read() const
    {
        const QImage shot = Screen();
        const QRect w = Window();
        Strips s;
        s.title = InkGroups(shot, QRect(w.right() - 240, w.top() + 9, 240, 16), 6);
        // The bar is the row of the lower half through the most pictures;
        // its buttons are counted over their whole height. The window's
        // edges (the last pixels) are not counted.
        int most = 0, row = 0;
        for (int y = w.top() + w.height() / 2; y < w.bottom() - 150; y += 2) {
            const int n = InkGroups(shot, QRect(w.left() + 300, y, w.width() - 310, 1), 6);
            if (n > most)
                most = n, row = y;
        }
        s.bar = InkGroups(shot, QRect(w.left() + 300, row - 10, w.width() - 310, 21), 6);
        s.status = InkGroups(shot, QRect(w.left(), w.bottom() - 30, w.width() - 10, 12), 15);
        return s;
    }
    static std::string Text(const Strips &s)
    {
        return std::to_string(s.title) + " title buttons, " + std::to_string(s.bar) + " bar buttons, " +
               std::to_string(s.status) + " status texts";
    }
    // Waits for the window at its place and the strips as they were.
    void ExpectStrips(const Strips &want, const QRect &place, const char *after)
    {
        Strips seen;
        const bool same = e2e::WaitFor([&] { return Window() == place && (seen = Read()) == want; },
                                       std::chrono::seconds(15));
        EXPECT_TRUE(same) << "after " << after << ": the window at " << Window().x() << "," << Window().y() << " "
                          << Window().width() << "x" << Window().height() << ", " << Text(seen) << ", not "
                          << Text(want) << "\n"
                          << KeptScreen(after);
    }

    // The pane's rectangle of a 2 x 2 grid on the screen.
    QRect Pane(int i) const
    {
        const QPoint c = Window().topLeft();
        return QRect(c.x() + e2e::kPlayLeft + (i % 2) * e2e::kPlayWidth / 2,
                     c.y() + e2e::kPlayTop + (i / 2) * e2e::kPlayHeight / 2, e2e::kPlayWidth / 2 - 1,
                     e2e::kPlayHeight / 2 - 1);
    }
    // The volume strip: a run of 100 pixels of its colour near the sound
    // button; null when not shown.
    QRect Strip() const
    {
        const QImage shot = Screen();
        const QPoint c = Window().topLeft();
        const auto onStrip = [&](int x, int y) {
            return shot.pixel(x, y) == kStripColour || shot.pixel(x, y) == kFillColour;
        };
        for (int y = c.y() + kSoundY - 60; y < c.y() + kSoundY - 10; ++y)
            for (int x = c.x() + kSoundX - 150, run = 0; x < c.x() + kSoundX + 150; ++x) {
                run = onStrip(x, y) ? run + 1 : 0;
                if (run == 100 && !onStrip(x + 1, y))
                    return QRect(x - 99, y, 100, 5);
            }
        return QRect();
    }
    // The strip's lit pixels on its middle row.
    int Lit(const QRect &strip) const
    {
        const QImage shot = Screen();
        int n = 0;
        for (int x = strip.left(); x <= strip.right(); ++x)
            n += shot.pixel(x, strip.top() + 2) == kFillColour;
        return n;
    }
    void ToggleVolume() const
    {
        const QPoint c = Window().topLeft();
        Click(c.x() + kSoundX, c.y() + kSoundY);
    }
};

} // namespace

TEST(UIProgramWindow, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "import", "python3", "ffmpeg");
    std::string demo;
    ASSERT_NO_FATAL_FAILURE(e2e::MakeDemo(&demo));
    e2e::RunOnXServer("UIProgramWindowOnX.*", std::string(e2e::kDemoVariable) + "=" + Quoted(demo), 1,
                      "1600x1000x24");
}

TEST_F(UIProgramWindowOnX, OneFrameTheVolumeAndEveryButtonAfterMaximiseRestoreAndResize)
{
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(m_demo)));
    const QRect normal = Window();
    ASSERT_EQ(normal.size(), QSize(1024, 768));
    ASSERT_TRUE(WaitForTrace("insert channel Office")) << Trace();
    Click(normal.x() + e2e::kDayRowX, normal.y() + e2e::kDayRowY, 2);
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            const framecode::Reading r = framecode::ReadAt(Screen(), Pane(0).center());
            return r.ok && framecode::Near(r.colour, framecode::ParseColour("#C82828"));
        },
        std::chrono::seconds(30)))
        << "the demo does not play\n" << KeptScreen("window-play");
    // Paused, the panes stay active (selectable) however long the drive.
    Click(normal.x() + kPlayPauseX, normal.y() + e2e::kBarY);
    uint32_t held = 0;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            const framecode::Reading r = framecode::ReadAt(Screen(), Pane(0).center());
            const bool same = r.ok && r.number == held;
            held = r.ok ? r.number : 0;
            return same;
        },
        std::chrono::seconds(15)))
        << "the panes did not stop after pause\n" << KeptScreen("window-pause");

    // One red frame: on the pane selected last, from the first picture on.
    // Its red is all on that pane's edges; a frame left on another pane
    // shows off them.
    const QRect area = Pane(0).united(Pane(3)).adjusted(-3, -3, 3, 3);
    for (int selected : {0, 3, 2, 1}) {
        if (selected)
            Click(Pane(selected).left() + Pane(selected).width() / 4, Pane(selected).center().y());
        const QRect pane = Pane(selected);
        int on = 0, off = 0;
        const bool one = e2e::WaitFor(
            [&] {
                const QImage shot = Screen();
                on = off = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        if (shot.pixel(x, y) == kFrameRed)
                            ++(OnFrame(pane, QPoint(x, y)) ? on : off);
                return on > 300 && off < 20;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(one) << "pane " << selected << " selected: " << on << " red pixels on its edges, " << off
                         << " elsewhere\n"
                         << KeptScreen("window-frame");
    }

    // The volume strip's fill follows each level, and again once reopened.
    ToggleVolume();
    QRect strip;
    ASSERT_TRUE(e2e::WaitFor([&] { return !(strip = Strip()).isNull(); }, std::chrono::seconds(10)))
        << "no volume strip\n" << KeptScreen("window-volume");
    for (int level : {25, 75, 50, 99, 10}) {
        Click(strip.left() + level, strip.top() + 2);
        int lit = -1;
        EXPECT_TRUE(e2e::WaitFor([&] { return (lit = Lit(strip)) == level; }, std::chrono::seconds(10)))
            << "level " << level << ": " << lit << " pixels lit\n" << KeptScreen("window-volume");
    }
    ToggleVolume();
    ASSERT_TRUE(e2e::WaitFor([&] { return Strip().isNull(); }, std::chrono::seconds(10))) << "the strip stayed";
    ToggleVolume();
    int lit = -1;
    EXPECT_TRUE(e2e::WaitFor([&] { return !Strip().isNull() && (lit = Lit(strip)) == 10; }, std::chrono::seconds(10)))
        << "reopened at level 10: " << lit << " pixels lit\n" << KeptScreen("window-volume");
    ToggleVolume();

    // Every button and one set of texts: Maximise, Restore, a resize.
    const Strips before = Read();
    EXPECT_EQ(before.title, 4) << Text(before);
    EXPECT_GE(before.bar, 12) << Text(before);
    EXPECT_GE(before.status, 3) << Text(before);
    Click(normal.right() - kMaximiseFromRight, normal.top() + kButtonY);
    ExpectStrips(before, QRect(0, 0, 1600, 1000), "maximise");
    Click(1600 - kMaximiseFromRight, kButtonY);
    ExpectStrips(before, normal, "restore");
    const QPoint corner = normal.bottomRight() - QPoint(1, 1);
    kivotest::RunCommand("xdotool mousemove " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) +
                         " mousedown 1 mousemove " + std::to_string(corner.x() + 60) + " " +
                         std::to_string(corner.y() + 40) + " mousemove " + std::to_string(corner.x() + 150) + " " +
                         std::to_string(corner.y() + 100) + " mouseup 1 mousemove " + std::to_string(e2e::kRestX) +
                         " " + std::to_string(e2e::kRestY));
    ExpectStrips(before, QRect(normal.topLeft(), normal.size() + QSize(150, 100)), "resize");
}

} // namespace program_window_test
