// The program itself on an X server: the main window centred on the
// screen, without a frame, and the trace file emptied as it starts.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

int Field(const std::string &text, const std::string &name)
{
    std::smatch m;
    const std::regex field(name + ":\\s+(-?\\d+)");
    return std::regex_search(text, m, field) ? std::stoi(m[1]) : -99999;
}

} // namespace

TEST(UIProgram, TheMainWindowIsCentredAndFrameless)
{
    KIVO_REQUIRE_COMMANDS("xvfb-run", "xwininfo", "xprop");
    kivotest::TempDir dir;
    std::filesystem::create_directories(dir.File("kivoplayer"));
    std::ofstream(dir.File("kivoplayer/errLog.txt")) << "a line of an earlier run\n";
    int status = -1;
    const std::string out = kivotest::RunCommand(
        "env -u QT_QPA_PLATFORM xvfb-run -a -s '-screen 0 1280x1024x24' sh '" KIVO_TEST_DATA "/program_drive.sh' '" +
            std::string(KIVO_PLAYER) + "' '" + dir.Path() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out << kivotest::ReadFile(dir.File("out"));
    const std::string info = kivotest::ReadFile(dir.File("xwininfo"));
    EXPECT_EQ(Field(info, "Absolute upper-left X"), 128) << info;
    EXPECT_EQ(Field(info, "Absolute upper-left Y"), 128);
    // Not reparented into a frame: its place is its place on the root.
    EXPECT_EQ(Field(info, "Relative upper-left X"), 128);
    EXPECT_EQ(Field(info, "Width"), 1024);
    EXPECT_EQ(Field(info, "Height"), 768);
    const std::string props = kivotest::ReadFile(dir.File("xprop"));
    // Motif hints: flags, functions, decorations 0 (no title bar, no border).
    EXPECT_TRUE(std::regex_search(props, std::regex("_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = 0x[0-9a-f]+, 0x[0-9a-f]+, 0x0")))
        << props;
    EXPECT_EQ(kivotest::ReadFile(dir.File("kivoplayer/errLog.txt")), "");
}
