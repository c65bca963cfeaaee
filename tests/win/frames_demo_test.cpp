// The window frames on a real X server: framesdemo driven with xdotool
// under Xvfb, which has no window manager, so the layer moves and sizes the
// window itself and the overlays need no compositor.
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace frames_demo_test {

TEST(WinPlatform, FramesDemoMovedSizedAndClickedOnAnXServer)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "xdotool", "import", "xwininfo");
    kivotest::TempDir dir;
    int status = -1;
    const std::string text =
        wintest::DriveDemoOnXServer(KIVO_TEST_DATA + "/frames_demo_drive.sh", KIVO_FRAMESDEMO, dir.Path(), &status);
    ASSERT_EQ(status, 0) << text;
    std::ifstream in(dir.File("log"));
    std::string log, line;
    // The X server may fold the halfway points of a drag into its end.
    while (std::getline(in, line)) {
        if (line != "moved to 150 80" && line != "sized to 625 420")
            log += line + "\n";
    }
    // A drag of 100 pixels by the top strip moves the window and nothing
    // else; the corner then sizes it by 50 x 40 from where it went.
    EXPECT_EQ(log, "window at 100 80\n"
                   "list double click row 0\n"
                   "tree right click 2\n"
                   "moved to 200 80\n"
                   "sized to 650 440\n"
                   "clean exit\n");
    std::ifstream tree(dir.File("xwininfo"));
    const std::string windows((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
    EXPECT_NE(windows.find("(\"framesdemo\" \"framesdemo\")  650x440+200+80"), std::string::npos) << windows;

    // Before the drag: the band (alpha 150) over its row and the tool bar.
    const QImage screen = QImage(QString::fromStdString(dir.File("root.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(screen.isNull());
    const QRgb band = screen.pixel(100 + 20 + 50 + 50, 80 + 250 + 20 + 25);
    const int want[3] = {(0x40 * 150 + 0x78 * 105) / 255, (0xBA * 150 + 0x78 * 105) / 255,
                         (0xD2 * 150 + 0x78 * 105) / 255};
    EXPECT_LE(std::abs(qRed(band) - want[0]), 2);
    EXPECT_LE(std::abs(qGreen(band) - want[1]), 2);
    EXPECT_LE(std::abs(qBlue(band) - want[2]), 2);
    EXPECT_EQ(screen.pixel(100 + 20 + 50 - 3, 80 + 250 + 20 + 25), qRgb(0x78, 0x78, 0x78));
    EXPECT_EQ(screen.pixel(100 + 450 + 50, 80 + 300 + 10), qRgb(0x32, 0x32, 0x32));
}

} // namespace frames_demo_test
