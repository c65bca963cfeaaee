// The real program on a disk: a sixteen-channel image of numbered colour
// clips stands for a disk of a fake machine (KIVO_DISK_ROOT), opened through
// the welcome panel's disk chooser; its day played in 16, 4 and 1 panes,
// each pane's centre in its channel's colour; its memory and processor time
// over a minute of sixteen playing panes.
#include "avpstore/tool_fixture.h"
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace program_panes_test {

namespace {

using e2e::Clock;

// The image: channels 1 to 16 in the format tool's palette by their index,
// recorded on 2024-06-03 from 09:00:00 for 100 s at 25 frames a second.
constexpr std::array<const char *, 16> kPalette = {"#C82828", "#28A028", "#2850C8", "#C8A01E", "#9632AA", "#1EA0A0",
                                                   "#DC641E", "#6E6E6E", "#78AA28", "#C83C82", "#3C8CDC", "#A06432",
                                                   "#5A3CB4", "#32A064", "#A0A0DC", "#8C2846"};
constexpr uint32_t kRate = 25;
constexpr uint32_t kFirstFrame = 9 * 3600 * kRate;
constexpr uint32_t kLastFrame = kFirstFrame + 100 * kRate;
constexpr const char *kDay = "2024-06-03";
// The variables naming, in the copy on the X server, the fake machine's
// disk and the file for the figures of sixteen playing panes.
constexpr const char *kDeviceVariable = "KIVO_E2E_DEVICE";
constexpr const char *kReportVariable = "KIVO_E2E_REPORT";

// The layout (1024x768): the welcome panel's disk button; the disk
// chooser's first row and OK (from its corner); the control bar's split
// button.
constexpr int kOpenDiskX = 672, kOpenDiskY = 323;
constexpr int kChooserRowX = 138, kChooserRowY = 49, kChooserOkX = 339, kChooserOkY = 288;
constexpr int kSplitX = 412;
using e2e::kBarY;
using e2e::kDayRowX;
using e2e::kDayRowY;
// The split menu's entries, from the top.
enum SplitEntry { kOne = 0, kFour = 1 };

// The program is built as this test is. A sanitizer's allocator holds
// freed memory back (the address sanitizer's quarantine fills up to
// 256 MiB), so its resident memory says nothing of the program's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif
#else
constexpr bool kOwnAllocator = true;
#endif

// Resident memory (kB) and processor time (clock ticks, user + system) of
// a process, from /proc.
struct Usage {
    long rssKb = -1;
    long ticks = -1;
};

Usage UsageOf(const std::string &pid)
{
    Usage out;
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            out.rssKb = std::atol(line.c_str() + 6);
    // Fields 14 and 15 (utime, stime), counted after the command's ")".
    const std::string stat = kivotest::ReadFile("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return out;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::atol(field.c_str());
        if (n == 15)
            stime = std::atol(field.c_str());
    }
    out.ticks = utime + stime;
    return out;
}

class UIProgramPanesOnX : public e2e::ProgramOnX {
protected:
    // The panes of an n x n grid from one screenshot, pane i showing
    // channel i + 1; false (and why in m_why) unless each shows its
    // channel's colour and a frame of the recording.
    bool ReadPanes(int n, std::vector<uint32_t> &numbers)
    {
        const QImage shot = Screen();
        m_lastShot = shot;
        numbers.assign(size_t(n * n), 0);
        for (int i = 0; i < n * n; ++i) {
            // By the known colour: the clips are noisy, and the grey
            // channel lies near the grid's own grey.
            const QRgb colour = framecode::ParseColour(kPalette[size_t(i)]);
            const std::optional<QRect> picture = framecode::LocateColour(shot, e2e::PanePoint(i, n), colour);
            framecode::Reading r;
            if (picture)
                r = framecode::Read(shot, *picture);
            else
                r.why = "no picture of its colour around the point";
            if (!r.ok) {
                m_why = "pane " + std::to_string(i) + ": " + r.why;
                if (picture)
                    m_why += " in the picture found at " + Rect(*picture) + ", the number row's lumas" +
                             RowLumas(shot, *picture);
                return false;
            }
            if (!framecode::Near(r.colour, colour)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%06X", unsigned(r.colour & 0xFFFFFF));
                m_why = "pane " + std::to_string(i) + " shows colour " + hex + ", not " + kPalette[size_t(i)];
                return false;
            }
            if (r.number < kFirstFrame || r.number > kLastFrame) {
                m_why = "pane " + std::to_string(i) + " shows frame " + std::to_string(r.number);
                return false;
            }
            numbers[size_t(i)] = r.number;
        }
        return true;
    }

    static std::string Rect(const QRect &r)
    {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
               std::to_string(r.y());
    }

    // The mean luma of each block's middle in the picture's number row.
    static std::string RowLumas(const QImage &shot, const QRect &picture)
    {
        std::string out;
        const int w = picture.width(), rowBottom = picture.y() + picture.height() / framecode::kRowDivisor;
        for (int i = 0; i < framecode::kBits; ++i)
            out += " " + std::to_string(framecode::Luma(framecode::Mean(
                             shot, framecode::Middle(picture.x() + i * w / framecode::kBits, picture.y(),
                                                     picture.x() + (i + 1) * w / framecode::kBits, rowBottom))));
        return out;
    }

    // Waits until the n x n panes show their channels, all moved on from
    // `after` when given. When they do not, the last screenshot is kept in
    // the build tree and named in m_why.
    bool WaitForPanes(int n, std::vector<uint32_t> &numbers, const std::vector<uint32_t> &after = {})
    {
        if (WaitForPanesUnkept(n, numbers, after))
            return true;
        const std::string kept = KIVO_BINARY_DIR + "/e2e-failures/panes-" + std::to_string(n * n) + "-" +
                                 std::to_string(getpid()) + ".png";
        std::filesystem::create_directories(KIVO_BINARY_DIR + "/e2e-failures");
        m_lastShot.save(QString::fromStdString(kept));
        const auto played = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_played);
        m_why += "\n" + std::to_string(played.count()) + " s after the play started (the recording lasts " +
                 std::to_string((kLastFrame - kFirstFrame) / kRate) + " s)\nthe last screenshot: " + kept +
                 "\nthe trace's end:\n" + TraceEnd();
        return false;
    }

    std::string TraceEnd() const
    {
        const std::string trace = Trace();
        size_t from = trace.size();
        for (int lines = 0; lines <= 30 && from != std::string::npos && from > 0; ++lines)
            from = trace.rfind('\n', from - 1);
        return from == std::string::npos ? trace : trace.substr(from + 1);
    }

    bool WaitForPanesUnkept(int n, std::vector<uint32_t> &numbers, const std::vector<uint32_t> &after)
    {
        return e2e::WaitFor(
            [&] {
                if (!ReadPanes(n, numbers))
                    return false;
                for (size_t i = 0; i < after.size() && i < numbers.size(); ++i)
                    if (numbers[i] <= after[i]) {
                        m_why = "pane " + std::to_string(i) + " stays at frame " + std::to_string(numbers[i]);
                        return false;
                    }
                return true;
            },
            std::chrono::seconds(30));
    }

    // The last screenshot read; when the day's row was double clicked.
    QImage m_lastShot;
    Clock::time_point m_played;

    // The play list's rows of the disk as the trace lists them: the root,
    // then "day channel" for every channel under a day.
    std::set<std::string> DiskRows() const
    {
        std::set<std::string> rows;
        for (const ListedRow &row : ListedRows())
            if (row.parent == "root")
                rows.insert("root " + row.label);
            else if (row.parent.size() == 10 && row.label.rfind("Channel ", 0) == 0)
                rows.insert(row.parent + " " + row.label);
        return rows;
    }
};

} // namespace

TEST(UIProgramPanes, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string made = avptest::MakeFixture("scenarios/sixteen_colours.json");
    ASSERT_FALSE(made.empty());
    // The fake machine: one whole disk, sdz, whose device is a copy of the image.
    kivotest::TempDir machine;
    const std::string image = avptest::CopyFixture(made, machine);
    std::filesystem::create_directories(machine.File("sys/block/sdz"));
    std::filesystem::create_directories(machine.File("dev"));
    std::ofstream(machine.File("sys/block/sdz/size")) << std::filesystem::file_size(image) / 512 << "\n";
    std::filesystem::create_symlink(image, machine.File("dev/sdz"));
    e2e::RunOnXServer("UIProgramPanesOnX.*",
                      std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(image) + " " + kDeviceVariable +
                          "=/dev/sdz KIVO_DISK_ROOT=" + e2e::Quoted(machine.Path()) + " " + kReportVariable + "=" +
                          e2e::Quoted(machine.File("report")),
                      1);
    const std::string report = kivotest::ReadFile(machine.File("report"));
    RecordProperty("figures", report);
    std::printf("%s", report.c_str());
}

// The disk chooser opens the fake machine's disk: a root with the image's
// sixteen channels under its day. The day plays in sixteen panes, each in
// its channel's colour, for a minute (memory and processor time sampled
// every 5 s; the memory settled after 20 s) and still plays; four and one
// pane show the first channels.
TEST_F(UIProgramPanesOnX, TheDiskChoosersImagePlaysSixteenFourAndOnePaneInTheirColours)
{
    const std::string device = std::getenv(kDeviceVariable) ? std::getenv(kDeviceVariable) : "";
    ASSERT_NO_FATAL_FAILURE(Start(""));
    Click(kOpenDiskX, kOpenDiskY);
    const std::string chooser = WaitForWindow("");
    ASSERT_FALSE(chooser.empty()) << "no disk chooser";
    const QPoint corner = Corner(chooser);
    Click(corner.x() + kChooserRowX, corner.y() + kChooserRowY);
    Click(corner.x() + kChooserOkX, corner.y() + kChooserOkY);

    std::set<std::string> expected = {"root " + device};
    for (int channel = 1; channel <= 16; ++channel)
        expected.insert(std::string(kDay) + " Channel " + std::to_string(channel));
    ASSERT_TRUE(e2e::WaitFor([&] { return DiskRows() == expected; }, std::chrono::seconds(30)))
        << "the play list's rows of the disk are not the image's channels and day\n"
        << Trace();
    ASSERT_TRUE(e2e::WaitFor([&] { return TopWindow().empty(); }, std::chrono::seconds(10)))
        << "the disk chooser stayed open";

    // The day in sixteen panes. Every step below must end within the
    // recording's 100 s, counted from here: the minute of playing panes
    // starts with the play, not after the first reading (which takes long
    // under load), and a failed reading says how far the play had gone.
    Click(kDayRowX, kDayRowY, 2);
    m_played = Clock::now();
    std::vector<uint32_t> first, later;
    ASSERT_TRUE(WaitForPanes(4, first)) << "sixteen panes never showed their channels: " << m_why << "\n" << Trace();
    // The README's picture of the player (docs/screenshot.png, not kept in
    // the repository), from the plain build.
    if (kOwnAllocator)
        m_lastShot.save(QString::fromStdString(KIVO_SOURCE_DIR + "/docs/screenshot.png"));

    // The first minute of sixteen playing panes, sampled every 5 s (the
    // samples due before the first reading are taken right after it).
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::vector<Usage> samples;
    std::vector<Clock::time_point> taken;
    for (int i = 0; i <= 12; ++i) {
        e2e::WaitFor([&] { return Clock::now() >= m_played + std::chrono::seconds(5 * i); }, std::chrono::seconds(6));
        samples.push_back(UsageOf(m_pid));
        taken.push_back(Clock::now());
        ASSERT_GT(samples.back().rssKb, 0) << "the program is gone";
    }
    ASSERT_TRUE(WaitForPanes(4, later, first)) << "the panes did not go on playing: " << m_why;
    std::string series;
    for (const Usage &u : samples)
        series += " " + std::to_string(u.rssKb / 1024);
    // Settled after 20 s: at most 5 % more resident memory at 60 s.
    if (kOwnAllocator) {
        EXPECT_LE(samples[12].rssKb * 100, samples[4].rssKb * 105) << "resident memory every 5 s (MiB):" << series;
    }
    // The figures go to the outer test's report.
    const double cpu = double(samples[12].ticks - samples[0].ticks) / double(ticksPerSecond) /
                       std::chrono::duration<double>(taken[12] - taken[0]).count();
    char line[64];
    std::snprintf(line, sizeof line, "%.2f", cpu);
    if (const char *report = std::getenv(kReportVariable))
        std::ofstream(report) << "sixteen panes: " << line
                              << " s of processor a second; resident memory every 5 s (MiB):" << series << "\n";

    // Four panes, then one: the first channels.
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSplitX, kFour, e2e::kSplitEntries));
    ASSERT_TRUE(WaitForPanes(2, later)) << "four panes: " << m_why;
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(kSplitX, kOne, e2e::kSplitEntries));
    ASSERT_TRUE(WaitForPanes(1, later)) << "one pane: " << m_why;

    CloseByButton();
}

} // namespace program_panes_test
