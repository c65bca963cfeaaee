// The real program on sources of three days (one channel, one numbered
// record a day, each at its own hour, so a frame's number tells its day):
// a backup folder under a zone whose midnight lies half an hour off UTC's
// and a disk image under UTC, each opened from the command line. A double
// click on each day (3, 1, 2) and on the channel under day 2 plays that
// day: the panes open at the day's midnight, the pictures are the day's,
// the play list keeps the day selected and the time bar's cursor stands
// on the playing time. On the folder, the speed chosen before a day is
// opened again gives way to x1, x2 then plays twice as fast, and the
// 30-second jumps keep reverse play going backwards.
#include "avpstore/tool_fixture.h"
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace program_days_test {

namespace {

using e2e::Clock;

// The records: day d (1..3) is 2024-06-0(2 + d), recorded from (9 + d):00:00
// UTC for 80 s at 25 frames a second; a frame's number counts the frames
// since that day's UTC midnight.
constexpr uint32_t kRate = 25;
constexpr uint32_t kSeconds = 80;
constexpr uint32_t kGop = 25;
constexpr const char *kColour = "#C82828";
constexpr const char *kTransportVariable = "KIVO_E2E_TRANSPORT";

const char *DayText(int day)
{
    static const char *const texts[] = {"", "2024-06-03", "2024-06-04", "2024-06-05"};
    return texts[day];
}

uint32_t FirstFrame(int day)
{
    return uint32_t(9 + day) * 3600 * kRate;
}

// UTC seconds of the day's record start.
int64_t RecordStart(int day)
{
    return 1717372800 + int64_t(day - 1) * 86400 + int64_t(9 + day) * 3600;
}

// The local midnight of the day, from the C library under the run's zone.
int64_t LocalMidnight(int day)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 2 + day;
    t.tm_isdst = -1;
    return int64_t(std::mktime(&t));
}

// The layout (1024x768): the first pane of the 2 x 2 grid, the play list's
// rows (24 pixels apart from the first day's row, the channels a level in),
// the control bar, the time bar's scale and its first row.
const QPoint kPanePoint = e2e::PanePoint(0, 2);
constexpr int kRowHeight = 24, kChannelX = 120;
constexpr int kReverseX = 532, kPlayX = 572, kSpeedX = 652, kBackX = 692, kForwardX = 732;
constexpr int kScaleLeft = 322, kScaleWidth = 682, kRowY = 611;
constexpr double kDaySeconds = 86400;
using e2e::kBarY;
using e2e::kDayRowX;
using e2e::kDayRowY;
// Entries of the speed menu, from the top.
enum SpeedEntry { kNormal = 4, kDouble = 5, kFour = 6 };

class UIProgramDaysOnX : public e2e::ProgramOnX {
protected:
    struct Sample {
        uint32_t number = 0;
        Clock::time_point when;
        QImage shot;
    };

    // The first pane's frame of the day, with its screenshot.
    bool Read(int day, Sample &out)
    {
        const Clock::time_point before = Clock::now();
        out.shot = Screen();
        const Clock::time_point after = Clock::now();
        const framecode::Reading r = framecode::ReadAt(out.shot, kPanePoint);
        if (!r.ok) {
            m_why = r.why;
            return false;
        }
        if (!framecode::Near(r.colour, framecode::ParseColour(kColour))) {
            m_why = "the first pane shows another colour";
            return false;
        }
        if (r.number < FirstFrame(day) || r.number > FirstFrame(day) + kSeconds * kRate) {
            m_why = "the first pane shows frame " + std::to_string(r.number) + ", not one of day " + DayText(day);
            return false;
        }
        out.number = r.number;
        out.when = before + (after - before) / 2;
        return true;
    }

    bool WaitForReading(int day, const std::function<bool(uint32_t)> &test, Sample &out,
                        std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return e2e::WaitFor(
            [&] {
                if (!Read(day, out))
                    return false;
                m_why = "the first pane shows frame " + std::to_string(out.number);
                return test(out.number);
            },
            limit);
    }

    // Frames a second of day `day` from the moment the pane moves on until
    // it has gone `frames` further.
    double Rate(int day, uint32_t frames)
    {
        Sample start, from, to;
        EXPECT_TRUE(Read(day, start)) << m_why;
        EXPECT_TRUE(WaitForReading(day, [&](uint32_t n) { return n > start.number; }, from)) << m_why;
        EXPECT_TRUE(WaitForReading(
            day, [&](uint32_t n) { return n >= from.number + frames; }, to, std::chrono::seconds(30)))
            << m_why;
        return (to.number - from.number) / std::chrono::duration<double>(to.when - from.when).count();
    }

    int DayRowY(int day) const { return DayRowAt(DayText(day)); }

    // The start of the last PlayChannels the trace names, -1 for none.
    int64_t LastPlayStart() const
    {
        const std::string trace = Trace(), head = "PlayChannels from ";
        const size_t at = trace.rfind(head);
        return at == std::string::npos ? -1 : std::atoll(trace.c_str() + at + head.size());
    }

    // The rows of the play list shown selected in the shot: a row holds the
    // selection's colour (blue well over red) across a stretch of it.
    std::vector<int> SelectedRows(const QImage &shot) const
    {
        std::vector<int> rows;
        for (int y = kDayRowY - kRowHeight; y < kDayRowY + 6 * kRowHeight; y += kRowHeight) {
            int marked = 0;
            for (int x = 20; x < 270; ++x) {
                const QRgb c = shot.pixel(x, y + 8);
                marked += qBlue(c) > qRed(c) + 60;
            }
            if (marked > 60)
                rows.push_back(y);
        }
        return rows;
    }

    // True when the time bar's cursor (a dark line) stands within two
    // pixels of the time on a scale of the local day from `midnight`.
    bool CursorAt(const QImage &shot, int64_t midnight, double utc)
    {
        const int x = kScaleLeft + int(std::floor((utc - double(midnight)) * kScaleWidth / kDaySeconds));
        for (int dx = -2; dx <= 2; ++dx)
            if (framecode::Luma(shot.pixel(x + dx, kRowY)) < 60)
                return true;
        m_why = "no cursor near x " + std::to_string(x);
        return false;
    }

    // A double click on the row; then the day plays from its midnight: the
    // trace's start, the pane's pictures, the list's selection (the row
    // clicked: the day, or its channel) and the time bar's cursor.
    void OpensTheDay(int x, int y, int day, const char *what)
    {
        SCOPED_TRACE(what);
        const int64_t midnight = LocalMidnight(day);
        Click(x, y, 2);
        ASSERT_TRUE(e2e::WaitFor([&] { return LastPlayStart() == midnight; }, std::chrono::seconds(20)))
            << "the panes were not opened at " << midnight << " (last " << LastPlayStart() << ")";
        Sample playing;
        ASSERT_TRUE(WaitForReading(day, [](uint32_t) { return true; }, playing))
            << "day " << DayText(day) << " did not play: " << m_why;
        EXPECT_TRUE(e2e::WaitFor(
            [&] {
                Sample s;
                return Read(day, s) && SelectedRows(s.shot) == std::vector<int>{y} &&
                       CursorAt(s.shot, midnight, double(RecordStart(day)) + double(s.number - FirstFrame(day)) / kRate);
            },
            std::chrono::seconds(15)))
            << "the row clicked selected and the cursor on the playing time: " << m_why;
    }
};

} // namespace

// Each source runs the drive once on an X server of its own: the folder
// under St John's (UTC-2:30 in June), with the speeds and the jumps, the
// image under UTC.
TEST(UIProgramDays, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string madeFolder = avptest::MakeFixture("scenarios/three_days.json");
    const std::string madeImage = avptest::MakeFixture("scenarios/three_days_disk.json");
    ASSERT_FALSE(madeFolder.empty());
    ASSERT_FALSE(madeImage.empty());
    kivotest::TempDir copies;
    const std::string folder = avptest::CopyFixture(madeFolder, copies);
    const std::string image = avptest::CopyFixture(madeImage, copies);
    e2e::RunOnXServer("UIProgramDaysOnX.*",
                      std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(folder) + " " + e2e::kZoneVariable +
                          "=America/St_Johns " + kTransportVariable + "=1",
                      1);
    e2e::RunOnXServer("UIProgramDaysOnX.*", std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(image) + " " +
                          e2e::kZoneVariable + "=UTC",
                      1);
}

TEST_F(UIProgramDaysOnX, EachChosenDayPlaysFromItsMidnight)
{
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(e2e::WaitFor(
        [&] { return DayRows() == std::vector<std::string>{DayText(1), DayText(2), DayText(3)}; },
        std::chrono::seconds(30)))
        << "the play list's days are not the source's three\n"
        << Trace() << Out();

    for (int day : {3, 1, 2})
        ASSERT_NO_FATAL_FAILURE(OpensTheDay(kDayRowX, DayRowY(day), day, DayText(day)));
    ASSERT_NO_FATAL_FAILURE(OpensTheDay(kDayRowX, DayRowY(1), 1, "day 1 again"));
    ASSERT_NO_FATAL_FAILURE(OpensTheDay(kChannelX, DayRowY(2) + kRowHeight, 2, "the channel under day 2"));

    if (std::getenv(kTransportVariable) != nullptr) {
        // x4, then a day opened again: x1 plays; x2 from the menu is
        // faster, at most twice as fast.
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kFour, e2e::kSpeedEntries));
        ASSERT_NO_FATAL_FAILURE(OpensTheDay(kDayRowX, DayRowY(1), 1, "day 1 after x4"));
        const double normal = Rate(1, 4 * kRate);
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kDouble, e2e::kSpeedEntries));
        const double twice = Rate(1, 8 * kRate);
        e2e::ExpectSpeed(normal, kRate, "x1 after the day was opened again");
        e2e::ExpectSpeed(twice, 2 * kRate, "x2");
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSpeedX, kNormal, e2e::kSpeedEntries));

        // Reverse play; each jump lands near its time and plays on
        // backwards: the numbers fall twice in a row.
        Click(kReverseX, kBarY);
        Sample at;
        ASSERT_TRUE(Read(1, at)) << m_why;
        const uint32_t turned = at.number;
        ASSERT_TRUE(WaitForReading(1, [&](uint32_t n) { return n < turned; }, at)) << "reverse: " << m_why;
        for (const auto &[button, what] : {std::pair{kForwardX, "+30 s"}, std::pair{kBackX, "-30 s"}}) {
            SCOPED_TRACE(what);
            const uint32_t before = at.number;
            const int64_t target = int64_t(before) + (button == kForwardX ? 30 : -30) * int64_t(kRate);
            Click(button, kBarY);
            ASSERT_TRUE(WaitForReading(
                1, [&](uint32_t n) { return std::llabs(int64_t(n) - target) <= int64_t(3 * kGop); }, at))
                << "waited for a frame near " << target << ": " << m_why;
            for (int i = 0; i < 2; ++i) {
                const uint32_t last = at.number;
                ASSERT_TRUE(WaitForReading(1, [&](uint32_t n) { return n < last; }, at))
                    << "the pane did not go back from frame " << last << " after the jump: " << m_why;
            }
        }
        Click(kPlayX, kBarY);
    }

    CloseByButton();
}

} // namespace program_days_test
