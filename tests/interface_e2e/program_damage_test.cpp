// The real program on a backup folder of one day of three channels (Gate,
// Yard, Door), Yard's section file damaged: once zeroed from its first data
// block, once zeroed over its second half. A double click on the day tells
// the user, in the status strip and in errLog.txt, that Yard's recording
// cannot be read (zeroed whole: within two seconds), while Gate and Door
// play on; the engine's damage line is in errLog.txt beside it.
#include "avpstore/tool_fixture.h"
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program_damage_test {

namespace {

constexpr uint32_t kRate = 25, kSeconds = 60;
constexpr uint64_t kBlock = 524288;
constexpr const char *kHalfVariable = "KIVO_E2E_HALF";
constexpr const char *kDay = "2024-06-04";

// Whether a frame's number is of the day's recording (11:00:00 UTC on).
bool OfTheDay(uint32_t number)
{
    const uint32_t first = 11 * 3600 * kRate;
    return number >= first && number < first + kSeconds * kRate;
}

class UIProgramDamageOnX : public e2e::ProgramOnX {
protected:
    // Whether pane i of the 2 x 2 grid shows a picture of the day.
    bool PlaysTheDay(const QImage &shot, int pane) const
    {
        const framecode::Reading r = framecode::ReadAt(shot, e2e::PanePoint(pane, 2));
        return r.ok && OfTheDay(r.number);
    }
    // The notice line of the trace that names Yard (by its name or its
    // place), "" while there is none.
    std::string YardNotice() const
    {
        const std::string trace = Trace();
        for (const char *name : {"Yard: the recording from ", "Channel 2: the recording from "}) {
            const size_t at = trace.find(name);
            if (at != std::string::npos)
                return trace.substr(at, trace.find('\n', at) - at);
        }
        return "";
    }
};

} // namespace

TEST(UIProgramDamage, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string folder = avptest::MakeFixture("scenarios/damaged_channel_folder.json");
    ASSERT_FALSE(folder.empty());
    const avptest::FlatDump d = avptest::LoadDump(folder);
    std::string yard;
    uint64_t firstData = 0;
    for (uint64_t n = 0; n < avptest::Num(d, "sections.count"); ++n) {
        const std::string at = "sections." + std::to_string(n) + ".";
        if (avptest::Str(d, at + "file").rfind("Yard_", 0) == 0) {
            yard = avptest::Str(d, at + "file");
            firstData = avptest::Num(d, at + "header.first_data_block");
        }
    }
    ASSERT_FALSE(yard.empty()) << "no section file of Yard";
    for (bool half : {false, true}) {
        SCOPED_TRACE(half ? "the second half zeroed" : "zeroed from its first data block");
        kivotest::TempDir tmp;
        const std::string named = avptest::CopyFixture(folder, tmp);
        const std::string file = named + "/" + yard;
        const uint64_t size = std::filesystem::file_size(file);
        const uint64_t from = half ? size / 2 : firstData * kBlock;
        ASSERT_LT(from, size);
        {
            std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(std::streamoff(from));
            const std::vector<char> zeros(size - from, 0);
            out.write(zeros.data(), std::streamsize(zeros.size()));
            ASSERT_TRUE(out.good());
        }
        std::string environment = std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(named) + " " +
                                  e2e::kZoneVariable + "=UTC";
        if (half)
            environment += std::string(" ") + kHalfVariable + "=1";
        e2e::RunOnXServer("UIProgramDamageOnX.*", environment, 1);
    }
}

TEST_F(UIProgramDamageOnX, TheDamagedChannelIsToldAtOnceWhileTheOthersPlay)
{
    const bool half = std::getenv(kHalfVariable) != nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(e2e::WaitFor([&] { return DayRows() == std::vector<std::string>{kDay}; }, std::chrono::seconds(30)))
        << "the play list's day is not the folder's\n"
        << Trace() << Out();
    Click(e2e::kDayRowX, DayRowAt(kDay, 3), 2);
    const auto clicked = std::chrono::steady_clock::now();
    // Zeroed whole, Yard is told within two seconds; zeroed over its second
    // half (its tables among it), once the engine meets it.
    ASSERT_TRUE(e2e::WaitFor([&] { return !YardNotice().empty(); }, std::chrono::seconds(half ? 60 : 10)))
        << "Yard's damage is not told\n"
        << Trace() << KeptScreen(half ? "damage-half" : "damage-whole");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    const std::string notice = YardNotice();
    if (!half) {
        EXPECT_LE(seconds, 2.0) << "told " << seconds << " s after the double click";
    }
    EXPECT_NE(notice.find(std::string("the recording from ") + kDay), std::string::npos) << notice;
    EXPECT_NE(notice.find("cannot be read; the disk or folder is damaged there."), std::string::npos) << notice;
    // The engine's own line names the file.
    const auto engineLine = [&] {
        std::istringstream lines(Trace());
        for (std::string line; std::getline(lines, line);)
            if (line.find("Damage: section file ") != std::string::npos && line.find("/Yard_") != std::string::npos &&
                line.find("none of its frames (zeroed or overwritten") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(e2e::WaitFor(engineLine, std::chrono::seconds(5))) << Trace();
    // Gate and Door play their day meanwhile, in two of the four panes.
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            const QImage shot = Screen();
            int playing = 0;
            for (int pane = 0; pane < 4; ++pane)
                playing += PlaysTheDay(shot, pane);
            return playing == 2;
        },
        std::chrono::seconds(10)))
        << KeptScreen("damage-others");
    // Nothing else was told: Gate and Door are whole.
    const std::string trace = Trace();
    for (const char *other : {"Gate: the recording", "Door: the recording", "Channel 1: the recording",
                              "Channel 3: the recording"})
        EXPECT_EQ(trace.find(other), std::string::npos) << trace;
    CloseByButton();
}

} // namespace program_damage_test
