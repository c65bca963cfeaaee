// Sixteen H.264 panes in one begin group, as the program's play window
// runs them: fed through the player interface by four threads (as the
// readers feed the program's panes), shown with a display callback set and
// drawn into windows of 480 x 270 on Qt's offscreen platform, for a minute
// of 25 pictures a second. Measured after the first 5 s, to the end:
// - pictures drawn per second in every pane (goal 25.0, within 1 %);
// - the group's time against wall time (goal within 0.5 %);
// - the spread between panes: for each picture, the wall time from the
//   first to the last pane drawing it, p50 and p99 (goal under 40 ms);
// - the spread of the clock's hand-over: for each frame time, the wall time
//   from the first to the last pane whose display callback was given it,
//   p50 and p99;
// - the CPU the process used, in cores, and by kind of thread.
// Run it pinned, as the figures are meant: taskset -c 0-3 for 1080p,
// taskset -c 0-1 for 704 x 576.
#include "media_play.h"
#include "mediaplay/play/play_ctrl_manager.h"

#include "offscreen_window.h"
#include "player_bench.h"

#include <QApplication>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using playerbench::Bytes;

constexpr int kPanes = 16, kWindowWidth = 480, kWindowHeight = 270;
constexpr int kClipSeconds = 10, kLoops = 6;  // a minute
constexpr int64_t kSettleNs = 5'000'000'000; // measured from here

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t ProcessCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct pane {
    int port = 0;
    std::mutex lock;
    std::vector<int64_t> draws;                     // wall time of every draw, in order
    std::vector<std::pair<int64_t, int64_t>> shown; // (frame time, wall time) of every display callback
};

void Drawn(int, HDC, void *user)
{
    auto *p = static_cast<pane *>(user);
    const int64_t now = NowNs();
    std::lock_guard<std::mutex> guard(p->lock);
    p->draws.push_back(now);
}

void Shown(int, _media_frame_info *frame, _media_picture_info *picture, void *user)
{
    if (frame->bAudio)
        return;
    auto *p = static_cast<pane *>(user);
    const int64_t now = NowNs();
    std::lock_guard<std::mutex> guard(p->lock);
    p->shown.emplace_back(picture->nTime, now);
}

double Percentile(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(double(values.size()) * p))]);
}

// args: picture width, height.
void SixteenPanes(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<Bytes> &packets = playerbench::Packets(width, height, kClipSeconds);
    if (packets.size() != size_t(kClipSeconds) * 25) {
        state.SkipWithError("no clip");
        return;
    }
    const std::vector<Bytes> frames = playerbench::Frames(packets, width, height, kLoops);
    std::vector<HWND> windows;
    for (int i = 0; i < kPanes; ++i)
        windows.push_back(benchwin::Window(kWindowWidth, kWindowHeight));
    QCoreApplication::processEvents();
    MonitorFromWindow(windows[0], MONITOR_DEFAULTTOPRIMARY);
    if (!MEDIA_PLAY_Initial()) {
        state.SkipWithError("the player did not start");
        return;
    }
    for (auto _ : state) {
        int group = 0;
        MEDIA_PLAY_CreateBeginSyncPlay(&group);
        pane panes[kPanes];
        for (int i = 0; i < kPanes; ++i) {
            int &port = panes[i].port;
            MEDIA_PLAY_CreatePort(&port);
            MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE);
            MEDIA_PLAY_Play(port, windows[size_t(i)]);
            MEDIA_PLAY_OpenSyncStream(port, 0, group);
            MEDIA_PLAY_SetDisplayCBFun(port, &Shown, &panes[i]);
            MEDIA_PLAY_SetDrawFun(port, &Drawn, &panes[i]);
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> feeders;
        for (int t = 0; t < 4; ++t)
            feeders.emplace_back([&, t] {
                pthread_setname_np(pthread_self(), "Feeder");
                for (const Bytes &frame : frames)
                    for (int i = t; i < kPanes; i += 4)
                        while (!stop && !MEDIA_PLAY_InputData(panes[i].port, frame.data(), int(frame.size())))
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        CSyncPlayBase *sync = CPlayCtrlManager::Instance().SyncPlays().Group(group);
        // Measured from a few seconds in to the last second of the clip.
        const int64_t start = NowNs();
        auto waitUntil = [&](int64_t at) {
            while (NowNs() < at) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        waitUntil(start + kSettleNs);
        const int64_t wall0 = NowNs(), cpu0 = ProcessCpuNs();
        const uint64_t group0 = sync ? sync->CurrentTime() : 0;
        const auto threads0 = playerbench::ThreadCpu();
        size_t drawn0[kPanes];
        for (int i = 0; i < kPanes; ++i) {
            std::lock_guard<std::mutex> guard(panes[i].lock);
            drawn0[i] = panes[i].draws.size();
        }
        waitUntil(start + int64_t(kClipSeconds * kLoops - 1) * 1'000'000'000);
        const int64_t wall1 = NowNs(), cpu1 = ProcessCpuNs();
        const uint64_t group1 = sync ? sync->CurrentTime() : 0;
        const auto threads = playerbench::Minus(playerbench::ThreadCpu(), threads0);
        stop = true;
        for (std::thread &f : feeders)
            f.join();

        const double seconds = double(wall1 - wall0) / 1e9;
        double slowest = 1e9, fastest = 0;
        std::vector<int64_t> spreads;
        {
            size_t common = SIZE_MAX;
            for (int i = 0; i < kPanes; ++i) {
                std::lock_guard<std::mutex> guard(panes[i].lock);
                size_t inWindow = 0;
                for (size_t k = drawn0[i]; k < panes[i].draws.size() && panes[i].draws[k] <= wall1; ++k)
                    ++inWindow;
                slowest = std::min(slowest, double(inWindow) / seconds);
                fastest = std::max(fastest, double(inWindow) / seconds);
                common = std::min(common, panes[i].draws.size());
            }
            // Every pane draws every picture in order (the first one twice):
            // the k-th draws of the panes are one picture.
            for (size_t k = 0; k < common; ++k) {
                int64_t first = INT64_MAX, last = INT64_MIN;
                for (int i = 0; i < kPanes; ++i) {
                    first = std::min(first, panes[i].draws[k]);
                    last = std::max(last, panes[i].draws[k]);
                }
                if (first >= wall0 && last <= wall1)
                    spreads.push_back(last - first);
            }
        }
        // The hand-over of one frame time to all sixteen display callbacks.
        std::vector<int64_t> handovers;
        {
            std::map<int64_t, std::vector<int64_t>> byTime;
            for (int i = 0; i < kPanes; ++i) {
                std::lock_guard<std::mutex> guard(panes[i].lock);
                for (const auto &[time, wall] : panes[i].shown)
                    byTime[time].push_back(wall);
            }
            for (const auto &[time, walls] : byTime) {
                if (walls.size() != size_t(kPanes)) // a loop's seam, or past the end
                    continue;
                const auto [first, last] = std::minmax_element(walls.begin(), walls.end());
                if (*first >= wall0 && *last <= wall1)
                    handovers.push_back(*last - *first);
            }
        }
        for (int i = 0; i < kPanes; ++i)
            MEDIA_PLAY_DestroyPort(panes[i].port);
        MEDIA_PLAY_DestroySyncPlay(group);

        state.counters["pictures_per_s_slowest_pane"] = slowest;
        state.counters["pictures_per_s_fastest_pane"] = fastest;
        state.counters["group_time_per_wall_time"] = double(group1 - group0) / 10.0 / 1000.0 / (seconds * 1000.0);
        state.counters["spread_p50_ms"] = Percentile(spreads, 0.5) / 1e6;
        state.counters["spread_p99_ms"] = Percentile(spreads, 0.99) / 1e6;
        state.counters["handover_p50_ms"] = Percentile(handovers, 0.5) / 1e6;
        state.counters["handover_p99_ms"] = Percentile(handovers, 0.99) / 1e6;
        state.counters["cpu_cores"] = double(cpu1 - cpu0) / double(wall1 - wall0);
        for (const char *kind : {"Decode Thread", "Play Clock", "Display Draw", "Feeder"}) {
            auto it = threads.find(kind);
            state.counters[std::string(kind) + "_cores"] =
                it == threads.end() ? 0.0 : double(it->second) / double(wall1 - wall0);
        }
    }
    MEDIA_PLAY_Quit();
    for (HWND wnd : windows)
        DestroyWindow(wnd);
}
BENCHMARK(SixteenPanes)->Args({1920, 1080})->Args({704, 576})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchwin::Main(argc, argv);
}
