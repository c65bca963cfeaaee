// The real program on a disk image of three days (two channels, one
// numbered record each a day, each day at its own hour, so a frame's number
// tells its day) that is damaged on its second day: once with that day's
// section data zeroed, once cut short inside the day's first data block. A
// double click on the damaged day tells the user which channel's recording
// of which time cannot be read, the engine's damage lines are in errLog.txt
// beside it, and no pane shows another day's pictures in the chosen day's
// place: the zeroed day gives way to the next one, which the notice names,
// the cut day plays its pictures before the cut and nothing else.
#include "avpstore/tool_fixture.h"
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace program_unreadable_test {

namespace {

constexpr uint32_t kRate = 25, kSeconds = 20;
constexpr uint64_t kBlock = 524288;
constexpr const char *kCutVariable = "KIVO_E2E_CUT";
// A disk names its channels by their order.
const char *const kNames[] = {"Channel 1", "Channel 2"};
const char *const kColours[] = {"#C82828", "#28A028"};

const char *DayText(int day)
{
    static const char *const texts[] = {"", "2024-06-03", "2024-06-04", "2024-06-05"};
    return texts[day];
}

// Day d is recorded from (9 + d):00:00 UTC; a frame's number counts the
// frames since that day's UTC midnight.
int DayOfFrame(uint32_t number)
{
    for (int day = 1; day <= 3; ++day) {
        const uint32_t first = uint32_t(9 + day) * 3600 * kRate;
        if (number >= first && number < first + kSeconds * kRate)
            return day;
    }
    return 0;
}

class UIProgramUnreadableOnX : public e2e::ProgramOnX {
protected:
    // The day of each pane's picture of the two (0: none can be read).
    std::vector<int> PaneDays()
    {
        const QImage shot = Screen();
        std::vector<int> days;
        for (int pane = 0; pane < 2; ++pane) {
            const framecode::Reading r = framecode::ReadAt(shot, e2e::PanePoint(pane, 2));
            const bool known = r.ok && (framecode::Near(r.colour, framecode::ParseColour(kColours[0])) ||
                                        framecode::Near(r.colour, framecode::ParseColour(kColours[1])));
            days.push_back(known ? DayOfFrame(r.number) : 0);
        }
        return days;
    }
};

} // namespace

// The damaged copies of the image, each driven once on an X server of its
// own under UTC.
TEST(UIProgramUnreadable, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string image = avptest::MakeFixture("scenarios/unreadable_days.json");
    ASSERT_FALSE(image.empty());
    const avptest::FlatDump d = avptest::LoadDump(image);
    const std::string at = avptest::FindSection(
        d, [&](const std::string &s) { return avptest::Num(d, s + "record.index") == 1; });
    ASSERT_FALSE(at.empty());
    const uint64_t data = avptest::Num(d, at + "base") + avptest::Num(d, at + "header.first_data_block") * kBlock;
    const uint64_t end = avptest::Num(d, at + "base") + avptest::Num(d, "partitions.0.database.info.section_length");
    kivotest::TempDir tmp;
    const auto copyAs = [&](const char *suffix) {
        const std::string copy = avptest::CopyFixture(image, tmp), named = copy + suffix;
        std::filesystem::rename(copy, named);
        return named;
    };
    const std::string zeroed = copyAs(".zeroed"), cut = copyAs(".cut");
    {
        std::fstream out(zeroed, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(std::streamoff(data));
        const std::vector<char> zeros(end - data, 0);
        out.write(zeros.data(), std::streamsize(zeros.size()));
        ASSERT_TRUE(out.good());
    }
    std::filesystem::resize_file(cut, data + 60000);
    const std::string utc = std::string(" ") + e2e::kZoneVariable + "=UTC";
    e2e::RunOnXServer("UIProgramUnreadableOnX.*", std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(zeroed) + utc, 1);
    e2e::RunOnXServer("UIProgramUnreadableOnX.*",
                      std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(cut) + utc + " " + kCutVariable + "=1", 1);
}

TEST_F(UIProgramUnreadableOnX, TheDamagedDayIsNamedAndNoOtherDayPlaysInItsPlace)
{
    const bool cut = std::getenv(kCutVariable) != nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(e2e::WaitFor(
        [&] { return DayRows() == std::vector<std::string>{DayText(1), DayText(2), DayText(3)}; },
        std::chrono::seconds(30)))
        << "the play list's days are not the source's three\n"
        << Trace() << Out();
    Click(e2e::kDayRowX, DayRowAt(DayText(2), 2), 2);
    ASSERT_TRUE(WaitForTrace(": the recording from ", std::chrono::seconds(60)))
        << "no notice of the damaged day\n" << Trace() << KeptScreen(cut ? "unreadable-cut" : "unreadable-zeroed");
    // The notice names a channel, the damaged day's recording, and (zeroed)
    // the day that plays instead; the engine's damage lines are beside it.
    const std::string trace = Trace();
    const std::string notice = trace.substr(trace.find(": the recording from "));
    bool named = false;
    for (const char *name : kNames)
        named = named || trace.find(std::string(name) + ": the recording from " + DayText(2)) != std::string::npos;
    EXPECT_TRUE(named) << trace;
    EXPECT_NE(trace.find(cut ? "is cut short by the end of the disk image" : "none of its frames (zeroed or overwritten"),
              std::string::npos)
        << trace;
    // The damage is told at once; the day that plays instead once it plays.
    if (!cut) {
        EXPECT_TRUE(WaitForTrace(std::string("Now playing ") + DayText(3), std::chrono::seconds(30))) << Trace();
    }
    // What the panes show: the next day's pictures in place of the zeroed
    // day (as the notice says), the cut day's own before its cut; never
    // another day unnamed.
    const int allowed = cut ? 2 : 3;
    if (!cut) {
        EXPECT_TRUE(e2e::WaitFor([&] { return PaneDays() == std::vector<int>{3, 3}; }, std::chrono::seconds(30)))
            << KeptScreen("unreadable-next-day");
    }
    for (int i = 0; i < 10; ++i)
        for (int day : PaneDays())
            EXPECT_TRUE(day == 0 || day == allowed) << "a pane shows day " << day << "\n" << notice;
    CloseByButton();
}

} // namespace program_unreadable_test
