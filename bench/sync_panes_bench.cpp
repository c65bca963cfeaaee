// Sixteen 704 x 576 panes in one begin group on the real clock, as the
// program's play window runs them, through the player interface: the wall
// time from the first to the last pane showing one frame time. One clock
// tick draws all sixteen, so this is the time of sixteen draws; the play
// window wants it within 40 ms. Runs on Qt's offscreen platform.
#include "media_play.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/play/play_ctrl_manager.h"

#include "offscreen_window.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kPanes = 16, kWidth = 704, kHeight = 576, kFrames = 50;
constexpr uint64_t kStart = 133'000'000'000'000'000ULL;
constexpr uint64_t kInterval = 400'000; // 40 ms: 25 frames a second

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct shown_log {
    std::mutex lock;
    std::map<uint64_t, std::vector<int64_t>> walls; // frame time -> wall time per pane
};

void Shown(int, _media_frame_info *, _media_picture_info *picture, void *user)
{
    auto *log = static_cast<shown_log *>(user);
    std::lock_guard<std::mutex> guard(log->lock);
    log->walls[uint64_t(picture->nTime)].push_back(NowUs());
}

void SixteenPanes(benchmark::State &state)
{
    std::vector<HWND> windows;
    for (int i = 0; i < kPanes; ++i)
        windows.push_back(benchwin::Window(kWidth, kHeight));
    QCoreApplication::processEvents();
    MonitorFromWindow(windows[0], MONITOR_DEFAULTTOPRIMARY);
    if (!MEDIA_PLAY_Initial()) {
        state.SkipWithError("the player did not start");
        return;
    }
    std::vector<int64_t> spreads;
    for (auto _ : state) {
        shown_log log;
        int group = 0;
        MEDIA_PLAY_CreateBeginSyncPlay(&group);
        std::vector<int> ports;
        CPlayCtrlManager &controls = CPlayCtrlManager::Instance();
        for (HWND wnd : windows) {
            int port = 0;
            MEDIA_PLAY_CreatePort(&port);
            MEDIA_PLAY_Play(port, wnd);
            controls.CreateSyncPlayCtrl(port, STREAM_MODE_FILE, group);
            controls.SetDisplayCallback(port, &Shown, &log);
            ports.push_back(port);
        }
        std::vector<BYTE> flat(size_t(kWidth) * kHeight * 2, 0x80);
        for (int k = 0; k < kFrames; ++k) {
            _decoded_picture *picture = NewPicture(PICTURE_VIDEO_FRAME, int32_t(flat.size()));
            std::memcpy(picture->data, flat.data(), flat.size());
            picture->format.video = picture_video_format{kWidth, kHeight, 0x32595559, uint32_t(flat.size())};
            picture->reportedTime = picture->scheduleTime = kStart + uint64_t(k) * kInterval;
            for (int port : ports)
                while (!controls.InputPicture(port, picture))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ReleasePicture(picture);
        }
        const int64_t limit = NowUs() + 30'000'000;
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(log.lock);
                auto last = log.walls.find(kStart + uint64_t(kFrames - 1) * kInterval);
                if (last != log.walls.end() && last->second.size() == size_t(kPanes))
                    break;
            }
            if (NowUs() > limit) {
                state.SkipWithError("the panes did not show every frame");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard<std::mutex> guard(log.lock);
        for (const auto &[time, walls] : log.walls) {
            if (walls.size() == size_t(kPanes))
                spreads.push_back(*std::max_element(walls.begin(), walls.end()) -
                                  *std::min_element(walls.begin(), walls.end()));
        }
        for (int port : ports)
            MEDIA_PLAY_DestroyPort(port);
        MEDIA_PLAY_DestroySyncPlay(group);
    }
    if (!spreads.empty()) {
        std::sort(spreads.begin(), spreads.end());
        state.counters["median_spread_ms"] = double(spreads[spreads.size() / 2]) / 1000.0;
        state.counters["p90_spread_ms"] = double(spreads[spreads.size() * 9 / 10]) / 1000.0;
        state.counters["widest_spread_ms"] = double(spreads.back()) / 1000.0;
    }
    MEDIA_PLAY_Quit();
    for (HWND wnd : windows)
        DestroyWindow(wnd);
}
BENCHMARK(SixteenPanes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchwin::Main(argc, argv);
}
