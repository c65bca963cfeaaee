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
#include "support/frame_code.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The demo's channels in the panes' order (left to right, top to bottom),
// with their colours; all recorded from 10:00:00 for 80 s.
constexpr std::array<const char *, 4> kColours = {"#C82828", "#28A028", "#2850C8", "#C8A01E"};
constexpr uint32_t kRate = 25;
constexpr uint32_t kFirstFrame = 10 * 3600 * kRate;
constexpr uint32_t kLastFrame = kFirstFrame + 80 * kRate;

// The layout of the main window (1024x768): the play list's rows, the
// play window's 2x2 panes, the control bar's play/pause button, the close
// button.
constexpr int kDayRowX = 77, kDayRowY = 103;
constexpr int kPlayLeft = 283, kPlayTop = 38, kPaneWidth = 369, kPaneHeight = 242;
constexpr int kPlayPauseX = 572, kPlayPauseY = 548;
constexpr int kCloseX = 1008, kCloseY = 17;
// The camera of the first pane's tool strip; OK in the snapshot dialog
// (from the dialog's corner); a 352x288 BMP at 32 bits with its headers.
constexpr int kSnapX = 453, kSnapY = 263;
constexpr int kSnapOkX = 449, kSnapOkY = 555, kSnapPreviewX = 300, kSnapPreviewY = 350;
constexpr uintmax_t kSnapBytes = 405558;
// A point on the play list, away from every pane and button.
constexpr int kRestX = 140, kRestY = 400;

std::string Quoted(const std::string &text)
{
    return "'" + text + "'";
}

// A point inside pane i's coloured part, left of the pane's own tool strip
// (shown at the bottom middle of the selected pane).
QPoint PanePoint(int i)
{
    return QPoint(kPlayLeft + (i % 2) * kPaneWidth + kPaneWidth / 4, kPlayTop + (i / 2) * kPaneHeight + kPaneHeight / 2);
}

// Polls the condition every 100 ms up to the limit.
bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class UIProgramPlayOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("KIVO_E2E_DEMO") == nullptr)
            GTEST_SKIP() << "runs on an X server, from UIProgramPlay.OnAnXServer";
        m_demo = std::getenv("KIVO_E2E_DEMO");
    }

    void TearDown() override
    {
        if (!m_pid.empty())
            kivotest::RunCommand("kill " + m_pid + " 2>/dev/null");
    }

    // Starts the program in the background; its exit status goes to the
    // file "status" once it ends.
    void Start(const std::string &paths)
    {
        std::filesystem::create_directories(m_dir.File("config"));
        std::filesystem::create_directories(Pictures());
        std::ofstream(m_dir.File("config/user-dirs.dirs")) << "XDG_PICTURES_DIR=\"" << Pictures() << "\"\n";
        std::ofstream(m_dir.File("lsan.supp")) << wintest::LeakSuppressions();
        std::ofstream(m_dir.File("tsan.supp")) << wintest::RaceSuppressions();
        const std::string command = "env -u QT_QPA_PLATFORM XDG_STATE_HOME=" + Quoted(m_dir.Path()) +
                                    " XDG_CONFIG_HOME=" + Quoted(m_dir.File("config")) +
                                    " LSAN_OPTIONS=suppressions=" + Quoted(m_dir.File("lsan.supp")) +
                                    " TSAN_OPTIONS=suppressions=" + Quoted(m_dir.File("tsan.supp")) + " " +
                                    Quoted(KIVO_PLAYER) + " " + paths;
        const std::string pidFile = m_dir.File("pid"), status = m_dir.File("status");
        std::ofstream(m_dir.File("start.sh")) << command << " >" << Quoted(m_dir.File("out")) << " 2>&1 &\n"
                                              << "echo $! >" << Quoted(pidFile + ".tmp") << "\n"
                                              << "mv " << Quoted(pidFile + ".tmp") << " " << Quoted(pidFile) << "\n"
                                              << "wait $!\n"
                                              << "echo $? >" << Quoted(status + ".tmp") << "\n"
                                              << "mv " << Quoted(status + ".tmp") << " " << Quoted(status) << "\n";
        kivotest::RunCommand("sh " + Quoted(m_dir.File("start.sh")) + " </dev/null >/dev/null 2>&1 &");
        ASSERT_TRUE(WaitFor([&] { return !kivotest::ReadFile(pidFile).empty(); }, std::chrono::seconds(10)))
            << "the program was not started";
        m_pid = kivotest::ReadFile(pidFile);
        m_pid.pop_back();
    }

    std::string Pictures() const
    {
        return m_dir.File("pictures");
    }

    // The program's shown window other than the main window, "" if none.
    std::string OtherWindow() const
    {
        std::string id = kivotest::RunCommand("xdotool search --onlyvisible --pid " + m_pid + " 2>/dev/null | grep -vx " +
                                              m_main + " | head -n 1");
        if (!id.empty())
            id.pop_back();
        return id;
    }

    // The top left corner of a window on the screen.
    static QPoint Corner(const std::string &window)
    {
        const std::string text = kivotest::RunCommand("xdotool getwindowgeometry --shell " + window);
        const auto field = [&](const std::string &name) {
            const size_t at = text.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
        };
        return QPoint(field("X"), field("Y"));
    }

    std::string Trace() const
    {
        return kivotest::ReadFile(m_dir.File("kivoplayer/errLog.txt"));
    }

    std::string Out() const
    {
        return kivotest::ReadFile(m_dir.File("out"));
    }

    static void Click(int x, int y, int times = 1)
    {
        // Then off the button, so that no tooltip covers a pane.
        kivotest::RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
                             std::to_string(times) + " --delay 80 1 mousemove " + std::to_string(kRestX) + " " +
                             std::to_string(kRestY));
    }

    QImage Screen() const
    {
        const std::string file = m_dir.File("screen.png");
        std::remove(file.c_str());
        kivotest::RunCommand("import -window root " + Quoted(file));
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }

    // The four panes read from one screenshot; false (and why in m_why)
    // unless each shows its channel's colour and a number of the recording.
    bool ReadPanes(std::array<uint32_t, 4> &numbers)
    {
        const QImage shot = Screen();
        for (int i = 0; i < 4; ++i) {
            const framecode::Reading r = framecode::ReadAt(shot, PanePoint(i));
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
        return WaitFor(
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

    kivotest::TempDir m_dir;
    std::string m_demo;
    std::string m_pid;
    std::string m_main;
    std::string m_why;
};

} // namespace

TEST(UIProgramPlay, OnAnXServer)
{
    if (std::getenv("KIVO_E2E_DEMO") != nullptr)
        GTEST_SKIP() << "this is the copy on the X server";
    KIVO_REQUIRE_COMMANDS("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    int status = -1;
    const std::string made =
        kivotest::RunCommand("'" KIVO_SOURCE_DIR "/tools/make-demo.sh' '" KIVO_BINARY_DIR "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string demo = made.substr(made.rfind('\n', made.size() - 2) + 1, std::string::npos);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string text = kivotest::RunCommand("env KIVO_E2E_DEMO=" + Quoted(demo.substr(0, demo.size() - 1)) + " " +
                                                      kivotest::OnXServer("1024x768x24") + "'" + self +
                                                      "' --gtest_filter='UIProgramPlayOnX.*' 2>&1",
                                                  &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    EXPECT_EQ(text.find("[  SKIPPED ]"), std::string::npos) << text;
}

// The demo's day, double-clicked, plays its four channels in four panes;
// pause holds every pane's frame; a snapshot of the paused first pane is
// that frame's picture; play moves them on; the close button's
// question answered OK ends the program with status 0.
TEST_F(UIProgramPlayOnX, TheDemosDayPlaysPausesPlaysAndCloses)
{
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(m_demo)));
    ASSERT_TRUE(WaitFor([&] { return Trace().find("insert channel Office") != std::string::npos; },
                        std::chrono::seconds(30)))
        << "the demo's channels never reached the play list\n"
        << Trace() << Out();
    ASSERT_TRUE(WaitFor(
        [] {
            return kivotest::RunCommand("xwininfo -name KIVOPlayer 2>/dev/null").find("IsViewable") !=
                   std::string::npos;
        },
        std::chrono::seconds(20)))
        << "the main window was not shown\n"
        << Out();

    m_main = kivotest::RunCommand("xdotool search --onlyvisible --name '^KIVOPlayer$' | head -n 1");
    ASSERT_FALSE(m_main.empty()) << "no main window";
    m_main.pop_back();

    Click(kDayRowX, kDayRowY, 2);
    std::array<uint32_t, 4> first{}, later{};
    ASSERT_TRUE(WaitFor([&] { return ReadPanes(first); }, std::chrono::seconds(20)))
        << "the day's panes never showed their channels: " << m_why << "\n"
        << Trace();
    ASSERT_TRUE(AllAdvancePast(first, later)) << "the panes did not play: " << m_why;

    // Paused: once the numbers stop, they stay over a second.
    Click(kPlayPauseX, kPlayPauseY);
    std::array<uint32_t, 4> held{}, again{};
    ASSERT_TRUE(WaitFor(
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
    std::string dialog;
    ASSERT_TRUE(WaitFor([&] { return !(dialog = OtherWindow()).empty(); }, std::chrono::seconds(15)))
        << "no snapshot dialog";
    const QPoint at = Corner(dialog);
    // Clicked once the dialog is drawn: its preview shows the picture.
    ASSERT_TRUE(WaitFor(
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
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::exists(bmp) && std::filesystem::file_size(bmp) == kSnapBytes; },
        std::chrono::seconds(10)))
        << "no " << name << " of " << kSnapBytes << " bytes; the folder holds: "
        << kivotest::RunCommand("ls -l " + Quoted(Pictures()));
    EXPECT_EQ(kivotest::RunCommand("identify -format '%m %wx%h' " + Quoted(bmp)), "BMP3 352x288");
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
    ASSERT_TRUE(WaitFor([&] { return OtherWindow().empty(); }, std::chrono::seconds(10)))
        << "the snapshot dialog stayed after OK";

    Click(kPlayPauseX, kPlayPauseY);
    ASSERT_TRUE(AllAdvancePast(held, later)) << "the panes did not play again: " << m_why;

    // The close button asks; OK (Return on the question) ends the program.
    // The close button asks; OK (Return on the question) ends the program.
    Click(kCloseX, kCloseY);
    std::string box;
    ASSERT_TRUE(WaitFor([&] { return !(box = OtherWindow()).empty(); }, std::chrono::seconds(15)))
        << "no question after the close button";
    // The key goes to the window under the pointer (no window manager).
    const QPoint corner = Corner(box);
    kivotest::RunCommand("xdotool mousemove " + std::to_string(corner.x() + 20) + " " + std::to_string(corner.y() + 8) +
                         " key Return");
    ASSERT_TRUE(WaitFor([&] { return !kivotest::ReadFile(m_dir.File("status")).empty(); }, std::chrono::seconds(20)))
        << "still running after OK\n"
        << Out();
    m_pid.clear();
    EXPECT_EQ(kivotest::ReadFile(m_dir.File("status")), "0\n") << Out();
}
