// The real program's processor time with sixteen playing panes against one,
// side by side in one run: the sixteen-channel disk image of the interface
// drives (numbered colour clips, 352x288, 25 fps) given on the command line,
// its day played in sixteen panes, then its first channel alone, in turn for
// several rounds. Each round waits until the panes show their colours,
// lets them run 3 s, then counts the program's utime + stime (/proc) over
// 15 s of wall time; the medians and their ratio close the report, with the
// load average around the run.
//
// It runs itself again on an X server of its own (Xvfb 1024x768, no window
// manager, the main window at the screen's corner) and drives the program
// with xdotool; screens are read with ImageMagick. Run it on the quiet
// cores: taskset -c 6,7 bench_program_panes_bench [rounds]
#include "interface_e2e/program_rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Clock;
using e2e::Quoted;
using e2e::WaitFor;
using kivotest::ReadFile;
using kivotest::RunCommand;

constexpr const char *kChildVariable = "KIVO_PANES_BENCH_IMAGE";
// The play list's first channel's row; the control bar's stop button; a
// point in the first pane of a 4 x 4 grid and of a 2 x 2 grid; the first
// channel's colour.
constexpr int kChannelX = 90, kChannelY = 127;
constexpr int kStopX = 612;
constexpr int kSixteenX = 375, kSixteenY = 100;
const QPoint kFour = e2e::PanePoint(0, 2);
constexpr unsigned kFirstColour = 0xC82828;
constexpr int kSettleSeconds = 3, kMeasureSeconds = 15;

// utime + stime of a process, in seconds.
double CpuSeconds(const std::string &pid)
{
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n == 14 || n == 15)
            ticks += std::atol(field.c_str());
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

void Click(int x, int y, int times = 1)
{
    RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
        std::to_string(times) + " --delay 80 1 mousemove " + std::to_string(e2e::kRestX) + " " +
        std::to_string(e2e::kRestY));
}

// The mean colour of a 9 x 9 square of the screen around a point is within
// 16 of each component of the colour.
bool ShowsColour(const std::string &dir, int x, int y, unsigned colour)
{
    const std::string file = dir + "/screen.png";
    RunCommand("import -window root " + Quoted(file));
    const std::string hex = RunCommand("convert " + Quoted(file) + " -crop 9x9+" + std::to_string(x - 4) + "+" +
                                std::to_string(y - 4) + " -scale 1x1 -format '%[hex:u.p{0,0}]' info: 2>/dev/null");
    const unsigned seen = unsigned(std::strtoul(hex.substr(0, 6).c_str(), nullptr, 16));
    for (int shift : {0, 8, 16})
        if (std::abs(int((seen >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 16)
            return false;
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The drive, on the X server: the program on the image, rounds of sixteen
// panes and one pane.
int Drive(const std::string &image, int rounds)
{
    char pattern[] = "/tmp/kivo-panes-bench-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made)
        return 2;
    const std::string dir = made;
    const std::string trace = dir + "/kivoplayer/errLog.txt";
    RunCommand("mkdir -p " + Quoted(dir + "/config"));
    RunCommand("env -u QT_QPA_PLATFORM XDG_STATE_HOME=" + Quoted(dir) + " XDG_CONFIG_HOME=" + Quoted(dir + "/config") +
        " KIVO_SOUND_DEVICE=null " + Quoted(KIVO_PLAYER) + " " + Quoted(image) + " >" + Quoted(dir + "/out") +
        " 2>&1 & echo $! >" + Quoted(dir + "/pid"));
    std::string pid = ReadFile(dir + "/pid");
    pid.erase(pid.find_last_not_of("\n") + 1);
    int failed = 0;
    const auto fail = [&](const char *what) {
        std::fprintf(stderr, "program_panes_bench: %s\n%s", what, ReadFile(dir + "/out").c_str());
        failed = 1;
    };
    if (!WaitFor([&] { return ReadFile(trace).find("Channel 16") != std::string::npos; },
                 std::chrono::seconds(60)))
        fail("the image's channels never reached the play list");
    const auto measure = [&](int x, int y, const char *what) {
        if (!WaitFor([&] { return ShowsColour(dir, x, y, kFirstColour); }, std::chrono::seconds(30))) {
            fail(what);
            return -1.0;
        }
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const double before = CpuSeconds(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double after = CpuSeconds(pid);
        return (after - before) / std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> sixteen, one;
    const std::string loadBefore = ReadFile("/proc/loadavg");
    for (int round = 0; round < rounds && !failed; ++round) {
        Click(e2e::kDayRowX, e2e::kDayRowY, 2);
        const double many = measure(kSixteenX, kSixteenY, "sixteen panes never played");
        Click(kStopX, e2e::kBarY);
        Click(kChannelX, kChannelY, 2);
        const double single = measure(kFour.x(), kFour.y(), "the first channel never played alone");
        Click(kStopX, e2e::kBarY);
        if (failed)
            break;
        sixteen.push_back(many);
        one.push_back(single);
        std::printf("round %d: sixteen panes %.3f s/s, one pane %.3f s/s\n", round + 1, many, single);
        std::fflush(stdout);
    }
    const std::string loadAfter = ReadFile("/proc/loadavg");
    RunCommand("kill " + pid);
    RunCommand("rm -rf " + Quoted(dir));
    if (failed)
        return 1;
    const double many = Median(sixteen), single = Median(one);
    std::printf("median of %d rounds: sixteen panes %.3f s of processor a second, one pane %.3f, ratio %.2f\n",
                rounds, many, single, single > 0 ? many / single : 0.0);
    std::printf("load average before: %safter: %s", loadBefore.c_str(), loadAfter.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (const char *image = std::getenv(kChildVariable))
        return Drive(image, rounds);
    // The image, made once into the build tree by the format tool.
    const std::string image = std::string(KIVO_BINARY_DIR) + "/bench-fixtures/sixteen_colours";
    int status = 0;
    const std::string log = RunCommand(
        "mkdir -p '" + KIVO_BINARY_DIR + "/bench-fixtures' && cd '" + KIVO_SOURCE_DIR + "/tools' && test -e " +
            Quoted(image) + " || { python3 -m avpfmt make --no-truth '" + KIVO_SOURCE_DIR +
                            "/tests/interface_e2e/scenarios/sixteen_colours.json' " +
            Quoted(image + ".tmp") + " >/dev/null && mv " + Quoted(image + ".tmp") + " " + Quoted(image) + "; } 2>&1",
        &status);
    if (status != 0) {
        std::fprintf(stderr, "program_panes_bench: the image was not made:\n%s", log.c_str());
        return 1;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    return std::system(("env " + std::string(kChildVariable) + "=" + Quoted(image) +
                        " '" + KIVO_SOURCE_DIR + "/tests/support/on_xserver.sh' 1024x768x24 " + Quoted(self) + " " +
                        std::to_string(rounds))
                           .c_str()) == 0
               ? 0
               : 1;
}
