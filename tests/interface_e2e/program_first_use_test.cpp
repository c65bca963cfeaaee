// What a new user meets, on the real program: the volume pop-up closes
// when the main window is maximised (none is left over a pane); a program
// without its picture folder shows its control bar's buttons by name and
// says where the log names the missing pictures; a close while a day plays
// leaves no assertion report in the log.
//
// On a screen larger than the window (1600x1000), so that Maximise moves it.
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace program_first_use_test {

namespace {

using e2e::Quoted;

// The control bar's sound button in the window; the maximise button from
// the window's top right corner.
constexpr int kSoundX = 773;
constexpr int kMaximiseFromRight = 40, kButtonY = 17;
// The volume strip's colours: the strip and its level's fill.
constexpr QRgb kStripColour = 0xFF323232, kFillColour = 0xFFC8C8C8;
// The control bar's buttons: 20 x 20, their left edges this far from the
// bar's middle (the play window's, 283 + 738 / 2); the sound button (110)
// and the "30s" label (50) are left out.
constexpr int kBarMiddle = 282 + 738 / 2, kButtonSize = 20;
constexpr int kButtonOffsets[] = {-250, -210, -170, -130, -90, -50, -10, 30, 70, 150, 190, 230, 270, 310};
// Ink: a pixel that stands out of the bar's dark grey (0x32), a disabled
// button's dimmed name too.
constexpr int kInkLuma = 80;

class UIProgramFirstUseOnX : public e2e::ProgramOnX {
protected:
    QRect Window() const { return Frame(m_main); }

    // The volume strip: a run of 100 pixels of its colours near the sound
    // button; null when none is shown.
    QRect Strip(const QImage &shot) const
    {
        const QPoint c = Window().topLeft();
        const auto onStrip = [&](int x, int y) {
            return shot.valid(x, y) && (shot.pixel(x, y) == kStripColour || shot.pixel(x, y) == kFillColour);
        };
        for (int y = c.y() + e2e::kBarY - 60; y < c.y() + e2e::kBarY - 10; ++y)
            for (int x = c.x() + kSoundX - 150, run = 0; x < c.x() + kSoundX + 150; ++x) {
                run = onStrip(x, y) ? run + 1 : 0;
                if (run == 100 && !onStrip(x + 1, y))
                    return QRect(x - 99, y, 100, 5);
            }
        return QRect();
    }

    // Plays the demo's day and waits for its first pane to show it.
    void PlayTheDay()
    {
        const QPoint c = Window().topLeft();
        ASSERT_TRUE(WaitForTrace("insert channel Office")) << Trace();
        Click(c.x() + e2e::kDayRowX, c.y() + e2e::kDayRowY, 2);
        const QPoint pane(c.x() + e2e::kPlayLeft + e2e::kPlayWidth / 4, c.y() + e2e::kPlayTop + e2e::kPlayHeight / 4);
        ASSERT_TRUE(e2e::WaitFor(
            [&] {
                const framecode::Reading r = framecode::ReadAt(Screen(), pane);
                return r.ok && framecode::Near(r.colour, framecode::ParseColour("#C82828"));
            },
            std::chrono::seconds(30)))
            << "the demo does not play\n" << KeptScreen("first-use-play");
    }
};

} // namespace

TEST(UIProgramFirstUse, OnAnXServer)
{
    if (std::getenv(e2e::kDemoVariable) != nullptr)
        GTEST_SKIP() << "this is the copy on the X server";
    KIVO_REQUIRE_COMMANDS("Xvfb", "xdotool", "import", "python3", "ffmpeg");
    std::string demo;
    ASSERT_NO_FATAL_FAILURE(e2e::MakeDemo(&demo));
    e2e::RunOnXServer("UIProgramFirstUseOnX.*", std::string(e2e::kDemoVariable) + "=" + Quoted(demo), 3,
                      "1600x1000x24");
}

// The pop-up sits at a screen point above its button: Maximise moves the
// bar away from it, and the pop-up closes rather than stay over a pane.
TEST_F(UIProgramFirstUseOnX, MaximiseClosesTheVolumePopUp)
{
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(m_demo)));
    ASSERT_NO_FATAL_FAILURE(PlayTheDay());
    const QRect normal = Window();
    Click(normal.x() + kSoundX, normal.y() + e2e::kBarY);
    QRect strip;
    ASSERT_TRUE(e2e::WaitFor([&] { return !(strip = Strip(Screen())).isNull(); }, std::chrono::seconds(10)))
        << "no volume strip\n" << KeptScreen("first-use-volume");
    Click(normal.right() - kMaximiseFromRight, normal.top() + kButtonY);
    ASSERT_TRUE(e2e::WaitFor([&] { return Window() == QRect(0, 0, 1600, 1000); }, std::chrono::seconds(15)))
        << "not maximised\n" << KeptScreen("first-use-maximise");
    // Where the strip was, the panes show now; and no window of the
    // program but the main window is shown.
    int left = -1;
    const bool gone = e2e::WaitFor(
        [&] {
            const QImage shot = Screen();
            left = 0;
            for (int x = strip.left(); x <= strip.right(); ++x)
                left += shot.pixel(x, strip.top() + 2) == kStripColour || shot.pixel(x, strip.top() + 2) == kFillColour;
            return left < 50 && Strip(shot).isNull() && OtherWindows().empty();
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(gone) << left << " pixels of the strip at its old place; other windows: " << OtherWindows() << "\n"
                      << KeptScreen("first-use-popup-left");
}

// A copy of the program alone in a folder finds no pictures (its texts
// are found where the build keeps them): the user is told once, with the
// log that names every missing picture, and each control bar button shows
// its name in place of a blank square.
TEST_F(UIProgramFirstUseOnX, WithoutItsPicturesTheBarsButtonsShowTheirNames)
{
    const std::string alone = m_dir.File("alone");
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(KIVO_PLAYER, alone + "/kivoplayer");
    std::filesystem::permissions(alone + "/kivoplayer", std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(Start("", alone + "/kivoplayer"));
    const std::string box = WaitForWindow("");
    ASSERT_FALSE(box.empty()) << "no word of the missing pictures\n" << KeptScreen("first-use-no-box");
    ASSERT_TRUE(Answer(box, "Return")) << "the box stayed";
    for (const char *picture : {"prevOneFrame.png", "next.png", "close.png", "event_list.png"})
        EXPECT_NE(Trace().find("cannot read the picture " + alone + "/image/" + picture), std::string::npos)
            << picture << " is not named in the log\n" << Trace();

    const QPoint c = Window().topLeft();
    std::string blank;
    const bool named = e2e::WaitFor(
        [&] {
            const QImage shot = Screen();
            blank.clear();
            for (int offset : kButtonOffsets) {
                const QRect button(c.x() + kBarMiddle + offset, c.y() + e2e::kBarY - kButtonSize / 2, kButtonSize,
                                   kButtonSize);
                int ink = 0;
                for (int y = button.top(); y <= button.bottom(); ++y)
                    for (int x = button.left(); x <= button.right(); ++x)
                        ink += framecode::Luma(shot.pixel(x, y)) > kInkLuma;
                if (ink < 4)
                    blank += " " + std::to_string(offset);
            }
            return blank.empty();
        },
        std::chrono::seconds(15));
    EXPECT_TRUE(named) << "blank buttons at the offsets" << blank << "\n" << KeptScreen("first-use-blank");
    ASSERT_NO_FATAL_FAILURE(CloseByButton());
}

// The close button's road while a day plays: the services stop in order
// and nothing on the way reports an assertion.
TEST_F(UIProgramFirstUseOnX, ACloseWhileADayPlaysReportsNoAssertion)
{
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(m_demo)));
    ASSERT_NO_FATAL_FAILURE(PlayTheDay());
    ASSERT_NO_FATAL_FAILURE(CloseByButton());
    std::istringstream lines(Trace());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ASSERT"), std::string::npos) << line;
}

} // namespace program_first_use_test
