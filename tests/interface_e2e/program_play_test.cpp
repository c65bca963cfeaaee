// The real program as a user drives it: started on the demo recording (a
// backup folder given on the command line) on an X server of its own, the
// day's node double-clicked in the play list, the four panes read back from
// screenshots with the frame-code reader (each channel's colour, frame
// numbers of the recording's times that advance), paused, snapshot of a
// paused pane, played again with the control bar, and closed with the close
// button.
//
// UIProgramPlay.OnAnXServer makes the demo and runs UIProgramPlayOnX.* in a
// second copy of this program on an Xvfb of its own (1024x768, no window
// manager, so the main window sits at the screen's corner); that copy
// drives the program with xdotool and reads the screen with `import`.
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace program_play_test {

namespace {

using e2e::Clock;

// The demo's channels in the panes' order (left to right, top to bottom),
// with their colours; all recorded from 10:00:00 for 80 s.
constexpr std::array<const char *, 4> kColours = {"#C82828", "#28A028", "#2850C8", "#C8A01E"};
constexpr uint32_t kRate = 25;
constexpr uint32_t kFirstFrame = 10 * 3600 * kRate;
constexpr uint32_t kLastFrame = kFirstFrame + 80 * kRate;

// The layout of the main window (1024x768): the play list's rows, the
// control bar's play/pause button.
using e2e::kDayRowX;
using e2e::kDayRowY;
constexpr int kPlayPauseX = 572, kPlayPauseY = e2e::kBarY;
// The camera of the first pane's tool strip; OK in the snapshot dialog
// (from the dialog's corner); a 352x288 BMP at 32 bits with its headers.
constexpr int kSnapX = 453, kSnapY = 263;
constexpr int kSnapOkX = 449, kSnapOkY = 555, kSnapPreviewX = 300, kSnapPreviewY = 350;
constexpr uintmax_t kSnapBytes = 405558;

class UIProgramPlayOnX : public e2e::ProgramOnX {
protected:
    // The four panes read from one screenshot; false (and why in m_why)
    // unless each shows its channel's colour and a number of the recording.
    bool ReadPanes(std::array<uint32_t, 4> &numbers)
    {
        const QImage shot = Screen();
        for (int i = 0; i < 4; ++i) {
            const framecode::Reading r = framecode::ReadAt(shot, e2e::PanePoint(i, 2));
            if (!r.ok) {
                m_why = "pane " + std::to_string(i) + ": " + r.why;
                return false;
            }
            if (!framecode::Near(r.colour, framecode::ParseColour(kColours[i]))) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%06X", unsigned(r.colour & 0xFFFFFF));
                m_why = "pane " + std::to_string(i) + " shows colour " + hex + ", not " + kColours[i];
                return false;
            }
            if (r.number < kFirstFrame || r.number > kLastFrame) {
                m_why = "pane " + std::to_string(i) + " shows frame " + std::to_string(r.number);
                return false;
            }
            numbers[i] = r.number;
        }
        return true;
    }

    // Waits until every pane shows a frame after the one in `after`.
    bool AllAdvancePast(const std::array<uint32_t, 4> &after, std::array<uint32_t, 4> &now)
    {
        return e2e::WaitFor(
            [&] {
                if (!ReadPanes(now))
                    return false;
                for (int i = 0; i < 4; ++i)
                    if (now[i] <= after[i]) {
                        m_why = "pane " + std::to_string(i) + " stays at frame " + std::to_string(now[i]);
                        return false;
                    }
                return true;
            },
            std::chrono::seconds(15));
    }
};

} // namespace

TEST(UIProgramPlay, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    std::string demo;
    ASSERT_NO_FATAL_FAILURE(e2e::MakeDemo(&demo));
    e2e::RunOnXServer("UIProgramPlayOnX.*",
                      std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(demo), 1);
}

// The demo's day, double-clicked, plays its four channels in four panes;
// pause holds every pane's frame; a snapshot of the paused first pane is
// that frame's picture; play moves them on; the close button's
// question answered OK ends the program with status 0.
TEST_F(UIProgramPlayOnX, TheDemosDayPlaysPausesPlaysAndCloses)
{
    // Start waits for the main window to be shown.
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(WaitForTrace("insert channel Office")) << "the demo's channels never reached the play list\n"
                                                       << Trace() << Out();

    Click(kDayRowX, kDayRowY, 2);
    std::array<uint32_t, 4> first{}, later{};
    ASSERT_TRUE(e2e::WaitFor([&] { return ReadPanes(first); }, std::chrono::seconds(20)))
        << "the day's panes never showed their channels: " << m_why << "\n"
        << Trace();
    ASSERT_TRUE(AllAdvancePast(first, later)) << "the panes did not play: " << m_why;

    // Paused: once the numbers stop, they stay over a second.
    Click(kPlayPauseX, kPlayPauseY);
    std::array<uint32_t, 4> held{}, again{};
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            std::array<uint32_t, 4> before{};
            if (!ReadPanes(before))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!ReadPanes(held))
                return false;
            m_why = "pane 0 went from frame " + std::to_string(before[0]) + " to " + std::to_string(held[0]);
            return held == before;
        },
        std::chrono::seconds(15)))
        << "the panes did not stop after pause: " << m_why;
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < end) {
        ASSERT_TRUE(ReadPanes(again)) << m_why;
        ASSERT_EQ(again, held) << "a paused pane moved on";
    }

    // A snapshot of the paused first pane (its tool strip's camera, then
    // OK in the snapshot dialog): the BMP in the Pictures folder is named
    // after the channel and the picture's second and holds that picture.
    Click(kSnapX, kSnapY);
    const std::string dialog = WaitForWindow("");
    ASSERT_FALSE(dialog.empty()) << "no snapshot dialog";
    const QPoint at = Corner(dialog);
    // Clicked once the dialog is drawn: its preview shows the picture.
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            return framecode::Near(Screen().pixel(at + QPoint(kSnapPreviewX, kSnapPreviewY)),
                                   framecode::ParseColour(kColours[0]), 24);
        },
        std::chrono::seconds(15)))
        << "the snapshot dialog never showed the picture";
    Click(at.x() + kSnapOkX, at.y() + kSnapOkY);
    const uint32_t second = held[0] / kRate % 86400;
    char name[64];
    std::snprintf(name, sizeof name, "Entrance_20240514%02u%02u%02u.bmp", second / 3600, second / 60 % 60, second % 60);
    const std::string bmp = Pictures() + "/" + name;
    ASSERT_TRUE(e2e::WaitFor(
        [&] { return std::filesystem::exists(bmp) && std::filesystem::file_size(bmp) == kSnapBytes; },
        std::chrono::seconds(10)))
        << "no " << name << " of " << kSnapBytes << " bytes; the folder holds: "
        << kivotest::RunCommand("ls -l " + e2e::Quoted(Pictures()));
    EXPECT_EQ(kivotest::RunCommand("identify -format '%m %wx%h' " + e2e::Quoted(bmp)), "BMP3 352x288");
    const std::string bytes = kivotest::ReadFile(bmp);
    EXPECT_EQ(bytes[28], 32) << "bits per pixel";
    const QImage picture(QString::fromStdString(bmp));
    const framecode::Reading shot = framecode::Read(picture, picture.rect());
    ASSERT_TRUE(shot.ok) << shot.why;
    EXPECT_EQ(shot.number, held[0]);
    // The saved picture is converted from the decoded frame apart from the
    // screen's path and lands about 11 per component off the clip's colour.
    EXPECT_TRUE(framecode::Near(shot.colour, framecode::ParseColour(kColours[0]), 16))
        << std::hex << (shot.colour & 0xFFFFFF);
    ASSERT_TRUE(e2e::WaitFor([&] { return OtherWindows().empty(); }, std::chrono::seconds(10)))
        << "the snapshot dialog stayed after OK";

    Click(kPlayPauseX, kPlayPauseY);
    ASSERT_TRUE(AllAdvancePast(held, later)) << "the panes did not play again: " << m_why;

    // The close button asks; OK (Return on the question) ends the program.
    CloseByButton();
}

} // namespace program_play_test
