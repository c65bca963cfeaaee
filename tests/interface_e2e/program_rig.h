// What the drives of the real program share: starting it on an X server of
// its own with its folders in a temporary folder, the pointer and the keys
// through xdotool, the screen through `import`, its windows, and the close
// button's road to exit status 0.
//
// A drive's test program runs twice: the outer test (OnAnXServer) makes the
// fixtures and runs the drive's tests in a copy of itself on an Xvfb of its
// own (1024x768, no window manager, so the main window and the full-screen
// dialogs sit at the screen's corner and the layout's points are screen
// points); the copy's fixture (ProgramOnX) skips everywhere else.
#pragma once

#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// The variable naming the demo recording in the copy on the X server.
constexpr const char *kDemoVariable = "KIVO_E2E_DEMO";
// The time zone of the copy on the X server and of the program it starts:
// its test main sets TZ=UTC before any test runs, so a TZ given to the copy
// would never be seen.
constexpr const char *kZoneVariable = "KIVO_E2E_ZONE";
// The main window's close button (in the window, 1024 wide), and a point on
// the play list away from every pane and button.
constexpr int kCloseX = 1008, kCloseY = 17;
constexpr int kRestX = 140, kRestY = 400;

inline std::string Quoted(const std::string &text)
{
    return "'" + text + "'";
}

// The play window's pane area in the main window (1024x768); the first
// day's row in the play list; the control bar's buttons' middle row.
constexpr int kPlayLeft = 283, kPlayTop = 38, kPlayWidth = 738, kPlayHeight = 484;
constexpr int kDayRowX = 77, kDayRowY = 103;
constexpr int kBarY = 548;
// The entries of the control bar's speed menu (x1/16 to x32) and split menu.
constexpr int kSpeedEntries = 10, kSplitEntries = 4;

// A point inside pane i of an n x n grid, a quarter in from its left
// (away from the selected pane's tool strip at its bottom middle).
inline QPoint PanePoint(int i, int n)
{
    return QPoint(kPlayLeft + (i % n) * kPlayWidth / n + kPlayWidth / (4 * n),
                  kPlayTop + (i / n) * kPlayHeight / n + kPlayHeight / (2 * n));
}

// Polls the condition every 100 ms up to the limit.
inline bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The output of a command without its last line break.
inline std::string Line(const std::string &command)
{
    std::string text = kivotest::RunCommand(command);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The frames a second a pane showed at a speed (read from screenshots,
// within a quarter of the truth) against its full pace: the recording's rate
// times the speed. Never faster; slower on a loaded machine, by design:
// speeds up to x2 play every frame, the panes' play group stands still while
// a pane has nothing queued, and the reader keeps only 15 frames ahead of
// the last frame acknowledged through the UI thread (under the address
// sanitizer at load x1 read two thirds of its pace). Still faster than the
// next slower speed's full pace read a fifth high, so a speed one step off
// fails.
inline void ExpectSpeed(double rate, double fullPace, const std::string &what)
{
    constexpr double kReadingSlack = 1.25, kSlowerSlack = 1.2;
    EXPECT_LE(rate, fullPace * kReadingSlack) << what << ": " << rate << " frames/s, full pace " << fullPace;
    EXPECT_GT(rate, fullPace / 2 * kSlowerSlack)
        << what << ": " << rate << " frames/s, not above the next slower speed's full pace " << fullPace / 2;
}

// The opening of a drive's outer test (OnAnXServer): the copy of the
// program on the X server passes it by, and a machine without the drive's
// commands skips it (fails it in CI).
#define KIVO_DRIVE_OPENING(...)                                                                     \
    do {                                                                                            \
        if (std::getenv(e2e::kDemoVariable) != nullptr)                                             \
            GTEST_SKIP() << "this is the copy on the X server";                                     \
        KIVO_REQUIRE_COMMANDS(__VA_ARGS__);                                                         \
    } while (0)

// Runs the tests the filter names in a copy of this program on an X server
// of its own (its screen WxHxD), with the environment given ("NAME='value'
// ..."); fails with the copy's output unless exactly `count` of them ran
// and passed.
inline void RunOnXServer(const std::string &filter, const std::string &environment, int count,
                         const std::string &screen = "1024x768x24")
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    int status = -1;
    const std::string text = kivotest::RunCommand("env " + environment + " " + kivotest::OnXServer(screen) +
                                                      Quoted(self) + " --gtest_filter=" + Quoted(filter) + " 2>&1",
                                                  &status);
    EXPECT_EQ(status, 0) << text;
    const std::string passed = "[  PASSED  ] " + std::to_string(count) + (count == 1 ? " test." : " tests.");
    EXPECT_NE(text.find(passed), std::string::npos) << text;
    EXPECT_EQ(text.find("[  SKIPPED ]"), std::string::npos) << text;
}

// The demo recording tools/make-demo.sh makes in the build tree (the
// script's last line names it); the test fails unless it was made.
inline void MakeDemo(std::string *path)
{
    int status = -1;
    const std::string made =
        kivotest::RunCommand("'" + KIVO_SOURCE_DIR + "/tools/make-demo.sh' '" + KIVO_BINARY_DIR + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string last = made.substr(made.rfind('\n', made.size() - 2) + 1, std::string::npos);
    *path = last.substr(0, last.size() - 1);
}

class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv(kDemoVariable) == nullptr)
            GTEST_SKIP() << "runs on an X server, from the drive's OnAnXServer";
        m_demo = std::getenv(kDemoVariable);
        if (const char *zone = std::getenv(kZoneVariable))
            m_zone = std::make_unique<kivotest::ScopedTimeZone>(zone);
    }

    void TearDown() override
    {
        if (!m_pid.empty())
            kivotest::RunCommand("kill " + m_pid + " 2>/dev/null");
    }

    std::string Pictures() const { return m_dir.File("pictures"); }
    std::string Videos() const { return m_dir.File("videos"); }

    // Starts the program (the built one unless another is named) in the
    // background on the paths (quoted as needed); its exit status goes to
    // the file "status" once it ends.
    void Start(const std::string &paths, const std::string &program = KIVO_PLAYER)
    {
        std::filesystem::remove(m_dir.File("status"));
        std::filesystem::remove(m_dir.File("pid"));
        // A later start's waits read its own trace only.
        std::filesystem::remove(m_dir.File("kivoplayer/errLog.txt"));
        std::filesystem::create_directories(m_dir.File("config"));
        std::filesystem::create_directories(Pictures());
        std::filesystem::create_directories(Videos());
        std::ofstream(m_dir.File("config/user-dirs.dirs"))
            << "XDG_PICTURES_DIR=\"" << Pictures() << "\"\nXDG_VIDEOS_DIR=\"" << Videos() << "\"\n";
        std::ofstream(m_dir.File("lsan.supp")) << wintest::LeakSuppressions();
        std::ofstream(m_dir.File("tsan.supp")) << wintest::RaceSuppressions();
        const std::string command = "env -u QT_QPA_PLATFORM XDG_STATE_HOME=" + Quoted(m_dir.Path()) +
                                    " XDG_CONFIG_HOME=" + Quoted(m_dir.File("config")) +
                                    " LSAN_OPTIONS=suppressions=" + Quoted(m_dir.File("lsan.supp")) +
                                    " TSAN_OPTIONS=suppressions=" + Quoted(m_dir.File("tsan.supp")) + " " +
                                    Quoted(program) + " " + paths;
        const std::string pidFile = m_dir.File("pid"), status = m_dir.File("status");
        std::ofstream(m_dir.File("start.sh")) << command << " >>" << Quoted(m_dir.File("out")) << " 2>&1 &\n"
                                              << "echo $! >" << Quoted(pidFile + ".tmp") << "\n"
                                              << "mv " << Quoted(pidFile + ".tmp") << " " << Quoted(pidFile) << "\n"
                                              << "wait $!\n"
                                              << "echo $? >" << Quoted(status + ".tmp") << "\n"
                                              << "mv " << Quoted(status + ".tmp") << " " << Quoted(status) << "\n";
        kivotest::RunCommand("sh " + Quoted(m_dir.File("start.sh")) + " </dev/null >/dev/null 2>&1 &");
        ASSERT_TRUE(WaitFor([&] { return !kivotest::ReadFile(pidFile).empty(); }, std::chrono::seconds(10)))
            << "the program was not started";
        m_pid = kivotest::ReadFile(pidFile);
        m_pid.pop_back();
        ASSERT_TRUE(WaitFor([&] { return !(m_main = Line("xdotool search --all --onlyvisible --pid " + m_pid +
                                                          " --name '^KIVOPlayer$' 2>/dev/null | head -n 1"))
                                              .empty(); },
                            std::chrono::seconds(30)))
            << "the main window was not shown\n"
            << Out();
    }

    std::string Trace() const { return kivotest::ReadFile(m_dir.File("kivoplayer/errLog.txt")); }
    std::string Out() const { return kivotest::ReadFile(m_dir.File("out")); }

    // A row the play list added, as its trace line "insertIterm: <parent's
    // key>  <label>  <node>  <ids>" names it.
    struct ListedRow {
        std::string parent, label;
    };

    // The rows the play list added so far, in their order.
    std::vector<ListedRow> ListedRows() const
    {
        const std::string head = "insertIterm: ";
        std::vector<ListedRow> rows;
        std::istringstream lines(Trace());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(head, 0) != 0)
                continue;
            const std::string rest = line.substr(head.size());
            const size_t gap = rest.find("  "), end = rest.find("  ", gap + 2);
            if (gap == std::string::npos || end == std::string::npos)
                continue;
            rows.push_back({rest.substr(0, gap), rest.substr(gap + 2, end - gap - 2)});
        }
        return rows;
    }

    // The days' rows of the play list in their order (each day's channel
    // row under it), from the trace's inserted rows.
    std::vector<std::string> DayRows() const
    {
        // "yyyy-mm-dd"; no std::regex: GCC 12 warns inside it at the
        // sanitizers' -O1, and warnings are errors.
        const auto isDay = [](const std::string &label) {
            if (label.size() != 10)
                return false;
            for (size_t i = 0; i < label.size(); ++i)
                if (i == 4 || i == 7 ? label[i] != '-' : !std::isdigit(static_cast<unsigned char>(label[i])))
                    return false;
            return true;
        };
        std::vector<std::string> days;
        for (const ListedRow &row : ListedRows())
            if (isDay(row.label))
                days.push_back(row.label);
        return days;
    }

    // The y of a day's row, each day shown with its channels' rows under
    // it; -1 when the play list has no such day.
    int DayRowAt(const std::string &day, int channels = 1) const
    {
        constexpr int kRowHeight = 24;
        const std::vector<std::string> days = DayRows();
        for (size_t i = 0; i < days.size(); ++i)
            if (days[i] == day)
                return kDayRowY + int(i) * (1 + channels) * kRowHeight;
        return -1;
    }

    // Waits for a line of the trace holding the text.
    bool WaitForTrace(const std::string &text, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        return WaitFor([&] { return Trace().find(text) != std::string::npos; }, limit);
    }

    static void Click(int x, int y, int times = 1, int button = 1)
    {
        // Then off the button, so that no tooltip covers what is read next.
        kivotest::RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
                             std::to_string(times) + " --delay 80 " + std::to_string(button) + " mousemove " +
                             std::to_string(kRestX) + " " + std::to_string(kRestY));
    }

    QImage Screen() const
    {
        const std::string file = m_dir.File("screen.png");
        std::remove(file.c_str());
        kivotest::RunCommand("import -window root " + Quoted(file));
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }

    // The program's shown windows other than the main window, one id a
    // line (in the order they were made), "" if none.
    std::string OtherWindows() const
    {
        return Line("xdotool search --onlyvisible --pid " + m_pid + " 2>/dev/null | grep -vx " + m_main);
    }

    // The last of them, "" if none.
    std::string TopWindow() const
    {
        const std::string all = OtherWindows();
        return all.substr(all.rfind('\n') + 1);
    }

    static std::string WindowName(const std::string &window) { return Line("xdotool getwindowname " + window); }

    // Where a window lies on the screen.
    static QRect Frame(const std::string &window)
    {
        const std::string text = kivotest::RunCommand("xdotool getwindowgeometry --shell " + window);
        const auto field = [&](const std::string &name) {
            const size_t at = text.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
        };
        return QRect(field("X"), field("Y"), field("WIDTH"), field("HEIGHT"));
    }

    // The top left corner of a window on the screen.
    static QPoint Corner(const std::string &window) { return Frame(window).topLeft(); }

    // Whether the window holds the keyboard: keys go to the window that
    // holds it when they are sent, and with no window manager a window
    // takes it some time after it shows, or not at all once a box over it
    // closes.
    static bool HoldsKeyboard(const std::string &window) { return Line("xdotool getwindowfocus") == window; }

    // The screen kept in the build tree for a failure's message: its path
    // and the names of the program's windows other than the main window.
    std::string KeptScreen(const std::string &name) const
    {
        const std::string kept =
            KIVO_BINARY_DIR + "/e2e-failures/" + name + "-" + std::to_string(getpid()) + ".png";
        std::filesystem::create_directories(KIVO_BINARY_DIR + "/e2e-failures");
        Screen().save(QString::fromStdString(kept));
        std::string windows;
        std::istringstream lines(OtherWindows());
        for (std::string line; std::getline(lines, line);)
            windows += " " + Quoted(WindowName(line));
        return "the screen: " + kept + "\nthe program's other windows:" + (windows.empty() ? " none" : windows) + "\n";
    }

    // Waits for a new window on top (other than `before`); "" if none came.
    std::string WaitForWindow(const std::string &before, std::chrono::seconds limit = std::chrono::seconds(15)) const
    {
        std::string top;
        WaitFor([&] { return !(top = TopWindow()).empty() && top != before; }, limit);
        return top == before ? std::string() : top;
    }

    // The program's shown window tall enough for a menu of `count`
    // entries, "" if none: a tooltip is a window of the program as well.
    std::string ShownMenu(int count) const
    {
        constexpr int kLeastEntryHeight = 16;
        std::istringstream lines(OtherWindows());
        for (std::string line; std::getline(lines, line);)
            if (Frame(line).height() >= count * kLeastEntryHeight)
                return line;
        return {};
    }

    // Entry `entry` (from the top) of the `count` a control bar button's
    // menu holds, clicked: the entries share the menu's height. A click
    // needs only the menu under the pointer; keys sent once the menu showed
    // were now and then not taken on a loaded machine. Clicked again while
    // the menu stays.
    void ChooseFromMenu(int buttonX, int entry, int count)
    {
        Click(buttonX, kBarY);
        std::string menu;
        ASSERT_TRUE(WaitFor([&] { return !(menu = ShownMenu(count)).empty(); }, std::chrono::seconds(15)))
            << "no menu from the button at x " << buttonX << "\n" << KeptScreen("no-menu");
        const QRect frame = Frame(menu);
        const int y = frame.y() + frame.height() * (2 * entry + 1) / (2 * count);
        const std::string click =
            "xdotool mousemove " + std::to_string(frame.center().x()) + " " + std::to_string(y) + " click 1";
        const bool closed = WaitFor(
            [&] {
                if (Shown(menu))
                    kivotest::RunCommand(click);
                return WaitFor([&] { return !Shown(menu); }, std::chrono::seconds(5));
            },
            std::chrono::seconds(30));
        kivotest::RunCommand("xdotool mousemove " + std::to_string(kRestX) + " " + std::to_string(kRestY));
        ASSERT_TRUE(closed) << "the menu stayed open\n" << KeptScreen("menu");
    }

    // Whether the window is one of the program's shown windows.
    bool Shown(const std::string &window) const
    {
        std::istringstream lines(OtherWindows());
        for (std::string line; std::getline(lines, line);)
            if (line == window)
                return true;
        return false;
    }

    // Answers a message box with a key, with the pointer over it (no window
    // manager); again while it stays: a key sent before the box holds the
    // keyboard goes to the window that had it. False if it stayed 30 s.
    bool Answer(const std::string &box, const std::string &key) const
    {
        const QPoint corner = Corner(box);
        const std::string send = "xdotool mousemove " + std::to_string(corner.x() + 20) + " " +
                                 std::to_string(corner.y() + 8) + " key " + key;
        return WaitFor(
            [&] {
                kivotest::RunCommand(send);
                return WaitFor([&] { return !Shown(box); }, std::chrono::seconds(5));
            },
            std::chrono::seconds(30));
    }

    bool Ended(std::chrono::seconds limit = std::chrono::seconds(20)) const
    {
        return WaitFor([&] { return !kivotest::ReadFile(m_dir.File("status")).empty(); }, limit);
    }

    // The close button's question answered OK: the program ends with 0.
    void CloseByButton()
    {
        // From the window's top right corner (kCloseX at the screen's corner).
        const QRect window = Frame(m_main);
        Click(window.left() + kCloseX, window.top() + kCloseY);
        const std::string box = WaitForWindow("");
        ASSERT_FALSE(box.empty()) << "no question after the close button";
        ASSERT_TRUE(Answer(box, "Return")) << "the question stayed after Return";
        ASSERT_TRUE(Ended()) << "still running after OK\n" << Out();
        m_pid.clear();
        EXPECT_EQ(kivotest::ReadFile(m_dir.File("status")), "0\n") << Out();
    }

    kivotest::TempDir m_dir;
    std::string m_demo;
    std::string m_pid;
    std::unique_ptr<kivotest::ScopedTimeZone> m_zone;
    std::string m_main;
    std::string m_why;
};

} // namespace e2e
