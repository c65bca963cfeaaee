// The program's choice of Qt platform, and the demo on a real X server.
#include "platform/win/qt_platform.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace platform_test {

TEST(WinPlatform, XcbWithADisplayOffscreenWhenAskedFor)
{
    struct Case {
        const char *requested;
        const char *display;
        const char *chosen;
    };
    const Case cases[] = {
        {nullptr, ":0", "xcb"},
        {"wayland", ":1", "xcb"},
        {"", ":0", "xcb"},
        {"offscreen", ":0", "offscreen"},
        {"offscreen", nullptr, "offscreen"},
        {nullptr, nullptr, "xcb"},
        {nullptr, "", "xcb"},
        {"vnc", nullptr, "vnc"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plat::win::ChooseQtPlatform(c.requested, c.display), c.chosen)
            << (c.requested ? c.requested : "(none)") << " / " << (c.display ? c.display : "(none)");
    }
}

TEST(WinPlatform, DemoRunsUnderXvfbAndExitsCleanly)
{
    KIVO_REQUIRE_COMMANDS("Xvfb");
    // Under a sanitizer the demo needs the suppressions this program has.
    kivotest::TempDir dir;
    const std::string command = "env -u QT_QPA_PLATFORM " + wintest::SanitizerEnvironment(dir.Path()) + " " +
                                kivotest::OnXServer() + "'" + KIVO_WINDEMO + "' --seconds 2 2>&1";
    int status = -1;
    const std::string text = kivotest::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("platform xcb"), std::string::npos) << text;
    EXPECT_NE(text.find("clean exit"), std::string::npos) << text;
}

// The test X server keeps a client that is still connecting when the last
// one leaves: a server that resets then drops it, as it dropped programs
// whose drive polled with short clients while they started.
TEST(WinPlatform, TheTestXServerKeepsAClientConnectingAsTheLastOneLeaves)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "xdotool", "python3");
    int status = -1;
    const std::string text = kivotest::RunCommand(
        kivotest::OnXServer("640x480x24") + "python3 '" + KIVO_TEST_DATA + "/held_connection.py' 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, "served\n");
}

TEST(WinPlatform, TheDemoOnAnXServerShowsWhatItDrawsOffscreen)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "import");
    kivotest::TempDir dir;
    const std::string sanitizers = wintest::SanitizerEnvironment(dir.Path());
    int status = -1;
    const std::string offscreen = kivotest::RunCommand("env QT_QPA_PLATFORM=offscreen " + sanitizers + " '" +
                                                           KIVO_WINDEMO + "' --seconds 2 --grab " + dir.File("off") +
                                                           " 2>&1",
                                                       &status);
    ASSERT_EQ(status, 0) << offscreen;
    const std::string onX = kivotest::RunCommand("env -u QT_QPA_PLATFORM " + sanitizers + " " +
                                                     kivotest::OnXServer() + "'" + KIVO_WINDEMO + "' --seconds 2 --grab " +
                                                     dir.File("x") + " 2>&1",
                                                 &status);
    ASSERT_EQ(status, 0) << onX;
    ASSERT_NE(onX.find("import done"), std::string::npos) << onX;
    const size_t at = onX.find("window at ");
    ASSERT_NE(at, std::string::npos) << onX;
    int left = 0, top = 0;
    ASSERT_EQ(std::sscanf(onX.c_str() + at, "window at %d %d", &left, &top), 2);

    const QImage drawn = QImage(QString::fromStdString(dir.File("off.png"))).convertToFormat(QImage::Format_RGB32);
    const QImage screen =
        QImage(QString::fromStdString(dir.File("x-root.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), QSize(640, 400));
    ASSERT_TRUE(screen.rect().contains(QRect(left, top, 640, 400)));
    // Known points of the drawing: the ruler's face and an hour tick, the
    // button's picture, the stretched picture's ends.
    const struct {
        int x, y;
        QRgb want;
    } points[] = {
        {25, 12, qRgb(255, 255, 255)}, {32, 39, qRgb(0, 0, 0)}, {30, 57, qRgb(0x78, 0x78, 0x78)},
        {5, 5, qRgb(0x32, 0x32, 0x32)}, {162, 52, 0},           {317, 87, 0},
    };
    for (const auto &p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        if (p.want) {
            EXPECT_EQ(drawn.pixel(p.x, p.y), p.want | 0xFF000000);
        }
        EXPECT_EQ(screen.pixel(left + p.x, top + p.y), drawn.pixel(p.x, p.y));
    }
    // The whole still part (ruler, captioned button, picture) is the same.
    int differing = 0, caption = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 640; ++x) {
            differing += screen.pixel(left + x, top + y) != drawn.pixel(x, y);
            if (x >= 20 && x < 140 && y >= 50 && y < 90)
                caption += qGray(drawn.pixel(x, y)) > 0xA0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(caption, 20) << "the caption left no ink";
}

TEST(WinPlatform, ControlsMenusAndATooltipDrivenOnAnXServer)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "xdotool", "import");
    kivotest::TempDir dir;
    int status = -1;
    const std::string text =
        wintest::DriveDemoOnXServer(KIVO_TEST_DATA + "/controls_demo_drive.sh", KIVO_CONTROLSDEMO, dir.Path(), &status);
    ASSERT_EQ(status, 0) << text;
    std::ifstream in(dir.File("log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log, "window at 100 80\n"
                   "check box 2059 clicked, checked 1\n"
                   "button 2004 clicked\n"
                   "menu shown\n"
                   "command 5052\n"
                   "tip shown at 140 180 38 22\n"
                   "clean exit\n");
    // The tip on the screen: its border and face where the log says, the
    // pointer 20 pixels above it.
    int left = 0, top = 0, width = 0, height = 0;
    const size_t at = log.find("tip shown at ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(log.c_str() + at, "tip shown at %d %d %d %d", &left, &top, &width, &height), 4);
    const QImage screen = QImage(QString::fromStdString(dir.File("root.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.pixel(left, top), qRgb(0x76, 0x76, 0x76));
    EXPECT_EQ(screen.pixel(left + 2, top + 2), qRgb(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(screen.pixel(left + width - 1, top + height - 1), qRgb(0x76, 0x76, 0x76));
    int ink = 0;
    for (int y = top + 2; y < top + height - 2; ++y)
        for (int x = left + 2; x < left + width - 2; ++x)
            ink += qGray(screen.pixel(x, y)) < 0x60;
    EXPECT_GT(ink, 20) << "the tip's text left no ink";
    // The check box (at 20, 20 in the window at 100, 80) is ticked on the
    // screen too: its border and the tick's strokes.
    int tick = 0;
    for (int y = 80 + 20; y < 80 + 40; ++y)
        for (int x = 100 + 20; x < 100 + 33; ++x)
            tick += screen.pixel(x, y) == qRgb(0x33, 0x33, 0x33);
    EXPECT_GT(tick, 60) << "box border and tick";
}

} // namespace platform_test
