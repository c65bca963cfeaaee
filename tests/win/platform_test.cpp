// The program's choice of Qt platform, and the demo on a real X server.
#include "platform/win/qt_platform.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
    KIVO_REQUIRE_COMMANDS("xvfb-run");
    // Under a sanitizer the demo needs the suppressions this program has.
    kivotest::TempDir dir;
    std::ofstream(dir.File("lsan.supp")) << wintest::LeakSuppressions();
    std::ofstream(dir.File("tsan.supp")) << wintest::RaceSuppressions();
    const std::string command = "env -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=" + dir.File("lsan.supp") +
                                " TSAN_OPTIONS=suppressions=" + dir.File("tsan.supp") + " xvfb-run -a '" +
                                KIVO_WINDEMO + "' --seconds 2 2>&1";
    int status = -1;
    const std::string text = kivotest::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("platform xcb"), std::string::npos) << text;
    EXPECT_NE(text.find("clean exit"), std::string::npos) << text;
}
