// The program itself on an X server of its own: the main window centred on
// the screen, without a frame, and the trace file emptied as it starts;
// the close button's question, answered Cancel and then OK; the command
// line's paths tried in turn.
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace program_test {

namespace {

// The number after "name:" (xwininfo), or after "name = " the index-th
// of a comma-separated list (xprop); -99999 when missing.
long Field(const std::string &text, const std::string &name, int index = 0)
{
    size_t at = text.find(name);
    if (at == std::string::npos)
        return -99999;
    at = text.find_first_of(":=", at + name.size()) + 1;
    for (int i = 0; i < index; ++i)
        at = text.find(',', at) + 1;
    return std::strtol(text.c_str() + at, nullptr, 0);
}

// The start of a command that runs on an X server of its own, with the
// sanitizers told what Qt's own threads do (the program is no test
// binary: it carries no suppressions of its own).
std::string OnXServer(const kivotest::TempDir &dir, const std::string &screen)
{
    return "env -u QT_QPA_PLATFORM " + wintest::SanitizerEnvironment(dir.Path()) + " " + kivotest::OnXServer(screen);
}

} // namespace

TEST(UIProgram, TheMainWindowIsCentredAndFrameless)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "xwininfo", "xprop");
    kivotest::TempDir dir;
    std::filesystem::create_directories(dir.File("kivoplayer"));
    std::ofstream(dir.File("kivoplayer/errLog.txt")) << "a line of an earlier run\n";
    int status = -1;
    const std::string out = kivotest::RunCommand(OnXServer(dir, "1280x1024x24") +
                                                     "sh '" + KIVO_TEST_DATA + "/program_drive.sh' '" +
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
    // Motif hints that name the decorations (flag 2) and give none: no
    // title bar, no border.
    EXPECT_EQ(Field(props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS)", 0) & 2, 2) << props;
    EXPECT_EQ(Field(props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS)", 2), 0) << props;
    // The earlier run's line is gone; the start stopped the panes once
    // (the other lines are the services' reports, each led by its time).
    const std::string trace = kivotest::ReadFile(dir.File("kivoplayer/errLog.txt"));
    std::istringstream lines(trace);
    int earlier = 0, stops = 0;
    for (std::string line; std::getline(lines, line);) {
        earlier += line == "a line of an earlier run";
        stops += line == "MainFrame::slot_stopPlay";
    }
    EXPECT_EQ(earlier, 0) << trace;
    EXPECT_EQ(stops, 1) << trace;
}

TEST(UIProgram, TheCloseButtonAsksAndOnlyOkEndsTheProgram)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "xwininfo", "xdotool");
    kivotest::TempDir dir;
    int status = -1;
    const std::string out = kivotest::RunCommand(OnXServer(dir, "1280x1024x24") +
                                                     "sh '" + KIVO_TEST_DATA + "/close_drive.sh' '" +
                                                     std::string(KIVO_PLAYER) + "' '" + dir.Path() + "' 2>&1",
                                                 &status);
    ASSERT_EQ(status, 0) << out << kivotest::ReadFile(dir.File("out"));
    EXPECT_EQ(kivotest::ReadFile(dir.File("result")), "status 0\n") << kivotest::ReadFile(dir.File("out"));
    const std::string trace = kivotest::ReadFile(dir.File("kivoplayer/errLog.txt"));
    EXPECT_NE(trace.find("MainFrame::slot_stopPlay\n"), std::string::npos) << trace;
}

// kivoplayer [PATH...]: a missing path gets its message before the next
// path is opened; then the next, a folder that holds no backup, is
// refused by the play list; the program goes on until its close button
// ends it.
TEST(UIProgram, TheCommandLinesPathsAreOpenedInTurnAndTheProgramGoesOn)
{
    KIVO_REQUIRE_COMMANDS("Xvfb", "xwininfo", "xdotool");
    kivotest::TempDir dir;
    std::filesystem::create_directories(dir.File("empty"));
    int status = -1;
    const std::string out = kivotest::RunCommand(
        OnXServer(dir, "1280x1024x24") + "sh '" + KIVO_TEST_DATA + "/close_drive.sh' '" +
            std::string(KIVO_PLAYER) + "' '" + dir.Path() + "' '" + dir.File("missing") + "' '" + dir.File("empty") +
            "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out << kivotest::ReadFile(dir.File("out"));
    EXPECT_EQ(kivotest::ReadFile(dir.File("result")), "status 0\n") << kivotest::ReadFile(dir.File("out"));
    const std::string missing = "open missing " + dir.File("missing") + "\n";
    const std::string folder = "open folder " + dir.File("empty") + "\n";
    const std::string first = kivotest::ReadFile(dir.File("trace-at-box-1"));
    EXPECT_NE(first.find(missing), std::string::npos) << first;
    EXPECT_EQ(first.find("open folder"), std::string::npos) << first;
    const std::string second = kivotest::ReadFile(dir.File("trace-at-box-2"));
    EXPECT_NE(second.find(missing + folder), std::string::npos) << second;
}

} // namespace program_test
