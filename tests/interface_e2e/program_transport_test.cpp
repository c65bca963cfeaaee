// The control bar and the time bar of the real program, read back from the
// frame numbers the demo's panes show: speeds x1, x2 and x1/2 against their
// full pace, reverse play, single steps while paused, the 30-second jumps and
// a click on the zoomed time bar. The demo is opened through the welcome
// panel's folder button with its path typed into the chooser; the layout's
// fixed points are read off the first screen.
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace program_transport_test {

namespace {

using e2e::Clock;

// The demo: Entrance (first pane, red) records from 10:00:00 for 80 s at 25
// frames a second, one key frame a second.
constexpr uint32_t kRate = 25;
constexpr uint32_t kGop = 25;
constexpr uint32_t kFirstFrame = 10 * 3600 * kRate;
constexpr uint32_t kLastFrame = kFirstFrame + 80 * kRate;
constexpr const char *kColour = "#C82828";

// The layout (1024x768): the day's row in the play list, a point in the
// first pane's colour, the control bar's buttons (40 pixels apart from the
// split button; the jumps' "30s" label takes 40 for two).
using e2e::kBarY;
using e2e::kDayRowX;
using e2e::kDayRowY;
const QPoint kPanePoint = e2e::PanePoint(0, 2);
constexpr int kSplitX = 412, kPrevFrameX = 452, kNextFrameX = 492, kReverseX = 532, kPlayX = 572, kSpeedX = 652;
constexpr int kBackX = 692, kForwardX = 732;
// The welcome panel's folder button; a point in the folder chooser's name
// field, from its left and from its bottom.
constexpr int kOpenFolderX = 672, kOpenFolderY = 279;
constexpr int kChooserFieldX = 150, kChooserFieldFromBottom = 54;

// The time bar: its panel at (282, 570), 742 wide; the ruler 40 pixels in
// and 60 narrower, so its pixel 0 lies at x 322 and it is 682 wide; every
// tick reaches the ruler's bottom rows (y 597-599); the first channel's row
// spans y 601-621. The zoom bar's zoom-in button, and the zoom five clicks
// on it reach (1, 2, 4, 8, 24, 40), whose ticks stand every 90 s.
constexpr int kScaleLeft = 322, kScaleWidth = 682, kTickY = 598, kRowY = 611;
constexpr int kZoomInX = 914, kZoomBarY = 709;
constexpr double kDaySeconds = 86400, kTopZoom = 40, kTickSeconds = 90;

// Fixed points of the first screen that pin the layout's choices: the about
// button where the layout puts it (width - 170, not width - 200 as first
// made); the zoom bar at y 692 with its legend from x 150 (the main window's
// bar has no four-button layout), and no clip-mark button past its 24-hour
// button; the control bar's clip button at +190 from its middle.
struct LayoutPoint {
    int x, y;
    QRgb colour;
    bool shows; // the point shows the colour, or any other
    const char *what;
};
constexpr LayoutPoint kLayoutPoints[] = {
    {853, 14, 0x323232, true, "the title strip just left of the about button"},
    {858, 6, 0x787878, true, "the about button's left end"},
    {910, 6, 0x787878, true, "the about button's right end"},
    {431, 709, 0x5A5A5A, true, "the zoom bar left of its first swatch"},
    {432, 704, 0x00FF00, true, "the manual swatch's top left"},
    {441, 713, 0x00FF00, true, "the manual swatch's bottom right"},
    {436, 714, 0x5A5A5A, true, "the zoom bar under the swatch"},
    {1012, 709, 0x5A5A5A, true, "the zoom bar past its 24-hour button"},
    {833, 547, 0x323232, true, "the control bar between the export and the clip button"},
    {852, 547, 0x323232, false, "the control bar's clip button"},
};

// Entries of the speed menu and the split menu, from the top.
enum SpeedEntry { kHalf = 3, kNormal = 4, kDouble = 5 };
constexpr int kOnePane = 0;

class UIProgramTransportOnX : public e2e::ProgramOnX {
protected:
    struct Sample {
        uint32_t number = 0;
        Clock::time_point when;
    };

    // The first pane's frame number, and the moment halfway through taking
    // the screenshot it was read from.
    bool Read(Sample &out)
    {
        const Clock::time_point before = Clock::now();
        const QImage shot = Screen();
        const Clock::time_point after = Clock::now();
        const framecode::Reading r = framecode::ReadAt(shot, kPanePoint);
        if (!r.ok) {
            m_why = r.why;
            return false;
        }
        if (!framecode::Near(r.colour, framecode::ParseColour(kColour)) || r.number < kFirstFrame ||
            r.number > kLastFrame) {
            m_why = "the first pane shows another picture (frame " + std::to_string(r.number) + ")";
            return false;
        }
        out.number = r.number;
        out.when = before + (after - before) / 2;
        return true;
    }

    // Waits for a reading that satisfies the test.
    bool WaitForReading(const std::function<bool(uint32_t)> &test, Sample &out,
                        std::chrono::seconds limit = std::chrono::seconds(15))
    {
        return e2e::WaitFor(
            [&] {
                if (!Read(out))
                    return false;
                m_why = "the first pane shows frame " + std::to_string(out.number);
                return test(out.number);
            },
            limit);
    }

    // Frames a second shown from the moment the pane moves on from where it
    // stands until it has gone `frames` further.
    double Rate(uint32_t frames)
    {
        Sample start, from, to;
        EXPECT_TRUE(Read(start)) << m_why;
        EXPECT_TRUE(WaitForReading([&](uint32_t n) { return n > start.number; }, from)) << m_why;
        EXPECT_TRUE(WaitForReading([&](uint32_t n) { return n >= from.number + frames; }, to, std::chrono::seconds(30)))
            << "the first pane did not go " << frames << " frames on: " << m_why;
        return (to.number - from.number) / std::chrono::duration<double>(to.when - from.when).count();
    }

    // Pauses and waits until the frame holds over two readings.
    void Pause(Sample &held)
    {
        Click(kPlayX, kBarY);
        Sample before;
        ASSERT_TRUE(e2e::WaitFor(
            [&] {
                if (!Read(before) || !Read(held))
                    return false;
                m_why = "the first pane went from frame " + std::to_string(before.number) + " to " +
                        std::to_string(held.number);
                return held.number == before.number;
            },
            std::chrono::seconds(15)))
            << "the pane did not stop after pause: " << m_why;
    }

    // The layout points that do not show what they should, "" if none.
    std::string LayoutMismatches()
    {
        const QImage shot = Screen();
        std::string out;
        for (const LayoutPoint &p : kLayoutPoints) {
            const QRgb seen = shot.pixel(p.x, p.y);
            if (framecode::Near(seen, p.colour) != p.shows) {
                char line[160];
                std::snprintf(line, sizeof line, "(%d, %d) %s: #%06X\n", p.x, p.y, p.what, unsigned(seen & 0xFFFFFF));
                out += line;
            }
        }
        return out;
    }

    // The play list's rows as the trace lists them: "root <path>", "day
    // <day>" under it, "<day> <channel>" under a day.
    std::set<std::string> PlayListRows() const
    {
        std::set<std::string> rows;
        for (const ListedRow &row : ListedRows())
            if (row.parent == "root")
                rows.insert("root " + row.label);
            else if (row.parent == m_demo)
                rows.insert("day " + row.label);
            else
                rows.insert(row.parent + " " + row.label);
        return rows;
    }

    // The same rows from the format tool's truth of the demo: its path, the
    // UTC days of its records and the channels recorded on each.
    std::set<std::string> TruthRows() const
    {
        const std::string text = kivotest::RunCommand(
            "python3 -c 'import json, sys, time\n"
            "t = json.load(open(sys.argv[1]))\n"
            "names = {c[\"guid\"]: c[\"name\"] for c in t[\"channels\"]}\n"
            "for guid, records in t[\"records\"].items():\n"
            "    for r in records:\n"
            "        day = time.strftime(\"%Y-%m-%d\", time.gmtime(r[\"start\"]))\n"
            "        print(\"day \" + day)\n"
            "        print(day + \" \" + names[guid])' " +
            e2e::Quoted(m_demo + ".truth.json"));
        std::set<std::string> rows = {"root " + m_demo};
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            rows.insert(line);
        return rows;
    }

    // True when the ruler's ticks stand every 90 s of a scale whose left end
    // is `left` seconds into the day, at `perPixel` seconds a pixel (each
    // within a pixel); else why in m_why.
    bool TicksAt(double left, double perPixel)
    {
        const QImage shot = Screen();
        const auto dark = [&](int x) { return x >= 0 && framecode::Luma(shot.pixel(x, kTickY)) < 60; };
        for (double t = std::ceil(left / kTickSeconds) * kTickSeconds; t <= left + kScaleWidth * perPixel;
             t += kTickSeconds) {
            const int x = kScaleLeft + int(std::floor((t - left) / perPixel));
            if (!dark(x) && !dark(x - 1) && !dark(x + 1)) {
                m_why = "no tick of second " + std::to_string(int(t)) + " at x " + std::to_string(x);
                return false;
            }
        }
        return true;
    }

    // A click while paused: the pane settles on the frame `expected`
    // (within `slack` frames). A jump sets the pane playing from where it
    // lands (`playsOn`): the frames of full pace since `since` (the click
    // when not given) may come on top, as a loaded machine's screenshots
    // come late; the pane never plays faster than that.
    void StepTo(QPoint button, uint32_t expected, uint32_t slack, const char *what, bool playsOn = false,
                Clock::time_point since = {})
    {
        if (since == Clock::time_point())
            since = Clock::now();
        Click(button.x(), button.y());
        const auto played = [&] {
            return playsOn ? uint32_t(std::ceil(std::chrono::duration<double>(Clock::now() - since).count() * kRate))
                           : 0u;
        };
        Sample at;
        ASSERT_TRUE(WaitForReading(
            [&](uint32_t n) { return n + slack >= expected && n <= expected + slack + played(); }, at))
            << what << ": waited for frame " << expected << " (within " << slack << ", and " << played()
            << " played on), " << m_why;
    }
};

} // namespace

TEST(UIProgramTransport, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    std::string demo;
    ASSERT_NO_FATAL_FAILURE(e2e::MakeDemo(&demo));
    e2e::RunOnXServer("UIProgramTransportOnX.*",
                      std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(demo), 1);
}

// The demo opened by its typed path; speeds against their full pace, reverse,
// steps while paused, the jumps of 30 s and a click on the zoomed time bar,
// each read from the first pane's frame numbers.
TEST_F(UIProgramTransportOnX, ATypedFolderPlaysAndTheBarsMoveThePanesFrames)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    std::string wrong;
    EXPECT_TRUE(e2e::WaitFor([&] { return (wrong = LayoutMismatches()).empty(); }, std::chrono::seconds(15)))
        << "the layout's points:\n"
        << wrong;

    // The welcome panel's folder button; the path typed into the chooser's
    // name field and confirmed, as a user does: a click into the field, the
    // keys once the chooser holds the keyboard (sent before, they go to the
    // main window, or the first ones are lost and the path turns relative).
    // A completion list open over the field takes the first Return; a path
    // the chooser refuses brings a box over it, answered before the next
    // round, which clicks the field again (the chooser does not get the
    // keyboard back by itself).
    Click(kOpenFolderX, kOpenFolderY);
    const std::string chooser = WaitForWindow("");
    ASSERT_FALSE(chooser.empty()) << "no folder chooser after the folder button";
    const QRect frame = Frame(chooser);
    const std::string field = std::to_string(frame.x() + kChooserFieldX) + " " +
                              std::to_string(frame.y() + frame.height() - kChooserFieldFromBottom);
    std::string rounds;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            if (const std::string top = TopWindow(); top != chooser && !top.empty() && !Answer(top, "Return"))
                return false;
            if (!Shown(chooser))
                return true;
            kivotest::RunCommand("xdotool mousemove " + field + " click 1");
            if (!e2e::WaitFor([&] { return HoldsKeyboard(chooser); }, std::chrono::seconds(10))) {
                rounds += "the chooser did not hold the keyboard after a click into its field\n";
                return false;
            }
            kivotest::RunCommand("xdotool key ctrl+a type --delay 20 " + e2e::Quoted(m_demo));
            for (int i = 0; i < 2 && Shown(chooser) && HoldsKeyboard(chooser); ++i) {
                kivotest::RunCommand("xdotool key Return");
                if (e2e::WaitFor([&] { return !Shown(chooser); }, std::chrono::seconds(3)))
                    return true;
            }
            rounds += "the chooser stayed after the typed path and Return\n";
            return false;
        },
        std::chrono::seconds(60)))
        << rounds << KeptScreen("chooser");
    const std::set<std::string> truth = TruthRows();
    ASSERT_GT(truth.size(), 2u) << "no channels in the demo's truth";
    ASSERT_TRUE(e2e::WaitFor([&] { return PlayListRows() == truth; }, std::chrono::seconds(30)))
        << "the play list's rows are not the demo's root, days and channels\n"
        << rounds << KeptScreen("play-list") << Trace() << Out();
    if (std::getenv("KIVO_DIAG_EARLY"))
        return;
    Click(kDayRowX, kDayRowY, 2);
    Sample playing;
    ASSERT_TRUE(WaitForReading([](uint32_t) { return true; }, playing, std::chrono::seconds(20)))
        << "the day did not play: " << m_why << "\n"
        << Trace();

    // x1, x2, x1/2, each over about four seconds of the clock.
    const double normal = Rate(4 * kRate);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kDouble, e2e::kSpeedEntries));
    const double twice = Rate(8 * kRate);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kHalf, e2e::kSpeedEntries));
    const double half = Rate(2 * kRate);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kNormal, e2e::kSpeedEntries));
    e2e::ExpectSpeed(normal, kRate, "x1");
    e2e::ExpectSpeed(twice, 2 * kRate, "x2");
    e2e::ExpectSpeed(half, kRate / 2.0, "x1/2");

    // Reverse: the numbers go down, several times in a row.
    Click(kReverseX, kBarY);
    Sample back;
    ASSERT_TRUE(Read(back)) << m_why;
    for (int i = 0; i < 3; ++i) {
        const uint32_t last = back.number;
        ASSERT_TRUE(WaitForReading([&](uint32_t n) { return n < last; }, back))
            << "reverse play did not go back from frame " << last << ": " << m_why;
    }

    // Forward again in one pane, paused, then one frame on (steps are for
    // a pane shown alone).
    Click(kPlayX, kBarY);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSplitX, kOnePane, e2e::kSplitEntries));
    Sample forward;
    ASSERT_TRUE(WaitForReading([&](uint32_t n) { return n > back.number; }, forward)) << m_why;
    Sample held;
    ASSERT_NO_FATAL_FAILURE(Pause(held));
    ASSERT_NO_FATAL_FAILURE(StepTo(QPoint(kNextFrameX, kBarY), held.number + 1, 0, "next frame"));

    // The jumps inside the 80 s record: +30 s, then -30 s, each within a
    // key frame's gap of the frame 750 further, and what the pane played on
    // after the jump (for -30 s: since the frame it jumps from was read).
    ASSERT_LT(held.number + 30 * kRate + kGop, kLastFrame) << "the record's end is too near for +30 s";
    ASSERT_NO_FATAL_FAILURE(StepTo(QPoint(kForwardX, kBarY), held.number + 1 + 30 * kRate, kGop, "+30 s", true));
    Sample jumped;
    ASSERT_TRUE(Read(jumped)) << m_why;
    ASSERT_NO_FATAL_FAILURE(StepTo(QPoint(kBackX, kBarY), jumped.number - 30 * kRate, kGop, "-30 s", true, jumped.when));

    // Paused again, a step back reads the stream backwards by key frames:
    // it lands on an earlier key frame, not yet on the frame just before.
    ASSERT_NO_FATAL_FAILURE(Pause(held));
    Click(kPrevFrameX, kBarY);
    Sample stepped;
    ASSERT_TRUE(WaitForReading([&](uint32_t n) { return n < held.number && n % kGop == 0; }, stepped))
        << "previous frame: waited for a key frame before " << held.number << ", " << m_why;

    // The time bar zoomed in to 40 while paused there: the cursor (the
    // paused second d of the day) keeps the pixel it has in the whole day,
    // so the scale's left end lies at d - trunc(d / 40) and a pixel spans
    // 2160 / 682 s.
    const double cursor = stepped.number / kRate;
    const double left = cursor - std::trunc(cursor / kTopZoom);
    const double perPixel = kDaySeconds / kTopZoom / kScaleWidth;
    for (int i = 0; i < 5; ++i)
        Click(kZoomInX, kZoomBarY);
    ASSERT_TRUE(e2e::WaitFor([&] { return TicksAt(left, perPixel); }, std::chrono::seconds(15)))
        << "the ruler at zoom 40 from second " << left << ": " << m_why;

    // A click on the first channel's row 50 s into the record: every pane
    // seeks to the pixel's time and plays on from within a key frame's gap
    // of it (the first screenshot may come late).
    const double record = kFirstFrame / kRate, target = record + 50;
    ASSERT_LT(cursor, target - 10) << "the pane stands too near the time to click: frame " << stepped.number;
    const int x = int(std::ceil((target - left) / perPixel));
    const uint32_t expected = uint32_t(x * perPixel + left) * kRate;
    const Clock::time_point clicked = Clock::now();
    Click(kScaleLeft + x, kRowY);
    Sample sought;
    ASSERT_TRUE(WaitForReading([&](uint32_t n) { return n != stepped.number; }, sought))
        << "the pane stayed at frame " << stepped.number << " after the click on the time bar";
    // What the pane played on from the click until the screenshot.
    const uint32_t played = uint32_t(std::ceil(std::chrono::duration<double>(sought.when - clicked).count() * kRate));
    EXPECT_TRUE(sought.number + kGop >= expected && sought.number <= expected + kGop + played)
        << "the click at x " << x << " of the scale: frame " << sought.number << ", not within " << kGop << " of "
        << expected << " (and " << played << " played on)";

    // Paused there, a step back shows an earlier key frame; -30 s from it
    // goes 750 frames back from that frame.
    ASSERT_NO_FATAL_FAILURE(Pause(held));
    Click(kPrevFrameX, kBarY);
    ASSERT_TRUE(WaitForReading([&](uint32_t n) { return n < held.number && n % kGop == 0; }, stepped))
        << "previous frame: waited for a key frame before " << held.number << ", " << m_why;
    ASSERT_NO_FATAL_FAILURE(
        StepTo(QPoint(kBackX, kBarY), stepped.number - 30 * kRate, kGop, "-30 s after a step back", true));

    CloseByButton();
}

} // namespace program_transport_test
