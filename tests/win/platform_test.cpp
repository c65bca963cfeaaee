// The program's choice of Qt platform, and the demo on a real X server.
#include "platform/win/qt_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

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
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::string command = std::string("env -u QT_QPA_PLATFORM xvfb-run -a '") + KIVO_WINDEMO +
                                "' --seconds 2 2>&1";
    FILE *out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out))
        text += buf;
    const int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("platform xcb"), std::string::npos) << text;
    EXPECT_NE(text.find("clean exit"), std::string::npos) << text;
}
