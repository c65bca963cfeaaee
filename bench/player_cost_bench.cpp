// What a port costs, in one run on Qt's offscreen platform:
// - CPU time per picture of H.264 shown through a port (file mode, real
//   clock, a display callback as the program sets one, an offscreen window),
//   by thread (decode threads, clock, drawing threads, the feeding thread),
//   against plain single-threaded libavcodec decoding the same packets; the
//   per-picture cost is the slope between a 5 s and a 10 s run of a 10 s
//   clip, and what does not grow with the pictures (opening, the decoder's
//   making) is reported apart, as is the clock's cost per second;
// - the lateness of the playback clock's ticks (tick time minus deadline)
//   with sixteen ports playing, against a bare 1 ms clock_nanosleep loop;
// - allocations per steady-state frame by the thread that makes them: the
//   decode threads (decoding), the clock thread (timing), the drawing
//   threads and the feeding thread (the input copy, counted apart).
#include "kivo_frame.h"
#include "media_play.h"
#include "mediaplay/decode_support.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/video_clip_support.h"

#include "offscreen_window.h"
#include "player_bench.h"

#include <QCoreApplication>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// ---- Counting allocator: every malloc family call, by kind of thread. ----

namespace {

enum thread_kind { KIND_UNKNOWN, KIND_DECODE, KIND_CLOCK, KIND_DRAW, KIND_FEED, KIND_OTHER, KIND_COUNT };
std::atomic<int64_t> g_allocs[KIND_COUNT];
thread_local int t_kind = KIND_UNKNOWN;

void CountAllocation()
{
    if (t_kind == KIND_UNKNOWN) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        t_kind = std::strncmp(name, "Decode Thread", 13) == 0 ? KIND_DECODE
                 : std::strncmp(name, "Play Clock", 10) == 0  ? KIND_CLOCK
                 : std::strncmp(name, "Display Draw", 12) == 0 ? KIND_DRAW
                 : std::strncmp(name, "Feeder", 6) == 0      ? KIND_FEED
                                                             : KIND_OTHER;
    }
    g_allocs[t_kind].fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t size)
{
    CountAllocation();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    CountAllocation();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    CountAllocation();
    return __libc_realloc(p, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    CountAllocation();
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}
}

namespace {

using videotest::Bytes;
using playerbench::Frames;
using playerbench::Packets;

constexpr int kClipSeconds = 10;

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// What the display callback saw, and the allocation counts at two frames
// of the steady state.
struct port_watch {
    std::atomic<int> shown{0};
    std::atomic<bool> ended{false};
    uint32_t firstMark = 0, lastMark = 0;
    int64_t atFirst[KIND_COUNT] = {}, atLast[KIND_COUNT] = {};
    static void Shown(int, _media_frame_info *frame, _media_picture_info *, void *user)
    {
        auto *w = static_cast<port_watch *>(user);
        if (frame->nFrameNum == w->firstMark || frame->nFrameNum == w->lastMark) {
            int64_t *into = frame->nFrameNum == w->firstMark ? w->atFirst : w->atLast;
            for (int k = 0; k < KIND_COUNT; ++k)
                into[k] = g_allocs[k].load();
        }
        w->shown.fetch_add(1);
    }
    static void End(int, void *user) { static_cast<port_watch *>(user)->ended = true; }
};

// Waits for done, pumping the UI thread now and then (its own cost stays
// small and is not counted as the port's).
bool PumpUntil(const std::function<bool()> &done, int seconds)
{
    const int64_t limit = NowNs() + int64_t(seconds) * 1'000'000'000;
    while (!done()) {
        if (NowNs() > limit)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Plays the frames through one port into a window. The CPU time of the
// player's threads and the feeder from opening the port to its end; the
// feeder lives until it is read. False when the port stalls.
bool PlayThroughPort(const std::vector<Bytes> &frames, HWND wnd, port_watch &watch,
                     std::map<std::string, int64_t> *cpu = nullptr)
{
    const std::map<std::string, int64_t> before = playerbench::ThreadCpu();
    int port = 0;
    if (!MEDIA_PLAY_CreatePort(&port) || !MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE) ||
        !MEDIA_PLAY_Play(port, wnd) || !MEDIA_PLAY_OpenStream(port, 0) ||
        !MEDIA_PLAY_SetDisplayCBFun(port, port_watch::Shown, &watch) ||
        !MEDIA_PLAY_SetFileEndCBFun(port, port_watch::End, &watch))
        return false;
    // A thread of its own feeds, so that its allocations and time are the input's.
    std::atomic<bool> fed{false}, refused{false}, read{false};
    std::thread feeder([&] {
        pthread_setname_np(pthread_self(), "Feeder");
        for (const Bytes &f : frames) {
            int tries = 0;
            while (!MEDIA_PLAY_InputData(port, f.data(), int(f.size()))) {
                if (++tries > 30000) {
                    refused = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        fed = true;
        while (!read)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    bool ok = PumpUntil([&] { return watch.ended.load() || refused.load(); }, 120) && !refused;
    MEDIA_PLAY_CloseStream(port);
    MEDIA_PLAY_DestroyPort(port);
    if (cpu)
        *cpu = playerbench::Minus(playerbench::ThreadCpu(), before);
    read = true;
    feeder.join();
    return ok && fed;
}

int64_t ThreadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t LibavcodecCpuNs(const std::vector<Bytes> &packets)
{
    const int64_t start = ThreadCpuNs();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (const Bytes &p : packets) {
        pkt->data = const_cast<uint8_t *>(p.data());
        pkt->size = int(p.size());
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
        }
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0) {
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ThreadCpuNs() - start;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// args: picture width, height; window width, height. Rounds of a half and
// a whole 10 s clip and of libavcodec alone, interleaved; medians.
void CpuPerPicture(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<Bytes> &packets = Packets(width, height, kClipSeconds);
    const size_t whole = packets.size(), half = whole / 2;
    if (whole != size_t(kClipSeconds) * 25) {
        state.SkipWithError("no clip");
        return;
    }
    const std::vector<Bytes> halfPackets(packets.begin(), packets.begin() + long(half));
    const std::vector<Bytes> halfFrames = Frames(halfPackets, width, height), wholeFrames = Frames(packets, width, height);
    HWND wnd = benchwin::Window(int(state.range(2)), int(state.range(3)));
    QCoreApplication::processEvents();
    MEDIA_PLAY_Initial();
    const char *kinds[] = {"Decode Thread", "Play Clock", "Display Draw", "Feeder"};
    std::map<std::string, std::vector<double>> perPicture; // us per picture, by kind
    std::vector<double> total, oneOff, codec;
    for (auto _ : state) {
        std::map<std::string, int64_t> shortRun, longRun;
        port_watch a, b;
        if (!PlayThroughPort(halfFrames, wnd, a, &shortRun) || !PlayThroughPort(wholeFrames, wnd, b, &longRun)) {
            state.SkipWithError("the port stalled");
            break;
        }
        const double pictures = double(whole - half);
        double sum = 0, fixed = 0;
        for (const char *kind : kinds) {
            const double slope = double(longRun[kind] - shortRun[kind]) / 1000.0 / pictures;
            perPicture[kind].push_back(slope);
            sum += slope;
            fixed += double(shortRun[kind]) / 1000.0 - slope * double(half);
        }
        total.push_back(sum);
        oneOff.push_back(fixed / 1000.0);
        codec.push_back(double(LibavcodecCpuNs(packets)) / 1000.0 / double(whole));
    }
    MEDIA_PLAY_Quit();
    DestroyWindow(wnd);
    state.counters["port_us_per_picture"] = Median(total);
    state.counters["decode_us"] = Median(perPicture["Decode Thread"]);
    state.counters["draw_us"] = Median(perPicture["Display Draw"]);
    state.counters["feed_us"] = Median(perPicture["Feeder"]);
    // The clock ticks every millisecond while the port plays: a cost per second.
    state.counters["clock_ms_per_s"] = Median(perPicture["Play Clock"]) * 25 / 1000.0;
    state.counters["fixed_ms"] = Median(oneOff);
    state.counters["libavcodec_us_per_picture"] = Median(codec);
    state.counters["ratio"] = Median(codec) > 0 ? Median(total) / Median(codec) : 0;
}
BENCHMARK(CpuPerPicture)
    ->Args({1920, 1080, 480, 270})
    ->Args({1920, 1080, 1920, 1080})
    ->Args({704, 576, 480, 270})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The player's play-control manager on its own clock, recording how late
// each tick runs.
class TimedManager : public CPlayCtrlManager {
public:
    using CPlayCtrlManager::CPlayCtrlManager;
    ~TimedManager() override { StopAll(); }
    void OnTimer(uint32_t id, uint32_t interval) override
    {
        const int64_t late = NowNs() - DeadlineNs();
        {
            std::lock_guard<std::mutex> guard(lock);
            if (recording)
                lateness.push_back(late);
        }
        CPlayCtrlManager::OnTimer(id, interval);
    }
    std::mutex lock;
    bool recording = false;
    std::vector<int64_t> lateness;
};

std::pair<double, double> Percentiles(std::vector<int64_t> values)
{
    if (values.empty())
        return {0, 0};
    std::sort(values.begin(), values.end());
    return {double(values[values.size() / 2]) / 1000.0, double(values[values.size() * 99 / 100]) / 1000.0};
}

std::vector<int64_t> BareLoop(int64_t durationNs)
{
    std::vector<int64_t> lateness;
    lateness.reserve(size_t(durationNs / 1'000'000) + 1);
    int64_t deadline = NowNs() + 1'000'000;
    const int64_t end = deadline + durationNs;
    while (deadline < end) {
        timespec ts{time_t(deadline / 1'000'000'000), long(deadline % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        lateness.push_back(NowNs() - deadline);
        deadline += 1'000'000;
    }
    return lateness;
}

void ClockLateness(benchmark::State &state)
{
    constexpr int kPanes = 16, kWidth = 704, kHeight = 576, kPictures = 75;
    std::vector<HWND> windows;
    for (int i = 0; i < kPanes; ++i)
        windows.push_back(benchwin::Window(kWidth, kHeight));
    QCoreApplication::processEvents();
    MEDIA_PLAY_Initial();
    std::pair<double, double> bare, loaded;
    for (auto _ : state) {
        std::thread bareThread([&] { bare = Percentiles(BareLoop(2'000'000'000)); });
        bareThread.join();

        TimedManager manager(&CVideoPlayManager::Instance(), nullptr);
        int group = 0;
        MEDIA_PLAY_CreateBeginSyncPlay(&group);
        manager.CreateSyncPlay(group, SYNC_PLAY_BEGIN);
        std::vector<int> ports;
        for (HWND wnd : windows) {
            int port = 0;
            MEDIA_PLAY_CreatePort(&port);
            MEDIA_PLAY_Play(port, wnd);
            manager.CreateSyncPlayCtrl(port, STREAM_MODE_FILE, group);
            ports.push_back(port);
        }
        {
            std::lock_guard<std::mutex> guard(manager.lock);
            manager.recording = true;
        }
        std::vector<BYTE> flat(size_t(kWidth) * kHeight * 2, 0x80);
        for (int k = 0; k < kPictures; ++k) {
            _decoded_picture *picture = NewPicture(PICTURE_VIDEO_FRAME, int32_t(flat.size()));
            std::memcpy(picture->data, flat.data(), flat.size());
            picture->format.video = picture_video_format{kWidth, kHeight, 0x32595559, uint32_t(flat.size())};
            picture->reportedTime = picture->scheduleTime = 133'000'000'000'000'000ULL + uint64_t(k) * 400'000;
            for (int port : ports)
                PumpUntil([&] { return manager.InputPicture(port, picture); }, 30);
            ReleasePicture(picture);
        }
        PumpUntil([] { return false; }, 1); // the last pictures play out
        {
            std::lock_guard<std::mutex> guard(manager.lock);
            manager.recording = false;
            loaded = Percentiles(manager.lateness);
        }
        for (int port : ports) {
            manager.UnregisterPlayCtrl(port);
            MEDIA_PLAY_DestroyPort(port);
        }
        manager.DestroySyncPlay(group);
        MEDIA_PLAY_DestroySyncPlay(group);
    }
    MEDIA_PLAY_Quit();
    for (HWND wnd : windows)
        DestroyWindow(wnd);
    state.counters["bare_p50_us"] = bare.first;
    state.counters["bare_p99_us"] = bare.second;
    state.counters["sixteen_ports_p50_us"] = loaded.first;
    state.counters["sixteen_ports_p99_us"] = loaded.second;
}
BENCHMARK(ClockLateness)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void AllocationsPerFrame(benchmark::State &state)
{
    const std::vector<Bytes> frames = Frames(Packets(704, 576, 2), 704, 576);
    if (frames.size() != size_t(2 * 25) + 1) {
        state.SkipWithError("no clip");
        return;
    }
    HWND wnd = benchwin::Window(704, 576);
    QCoreApplication::processEvents();
    MEDIA_PLAY_Initial();
    double perFrame[KIND_COUNT] = {};
    double feedPerFrame = 0;
    for (auto _ : state) {
        port_watch watch;
        const int64_t fedBefore = g_allocs[KIND_FEED].load();
        watch.firstMark = 10;
        watch.lastMark = 40;
        if (!PlayThroughPort(frames, wnd, watch)) {
            state.SkipWithError("the port stalled");
            break;
        }
        for (int k = 0; k < KIND_COUNT; ++k)
            perFrame[k] = double(watch.atLast[k] - watch.atFirst[k]) / (watch.lastMark - watch.firstMark);
        // The queue takes the whole clip before the steady state: the input
        // copies are counted over all frames.
        feedPerFrame = double(g_allocs[KIND_FEED].load() - fedBefore) / double(frames.size());
    }
    MEDIA_PLAY_Quit();
    DestroyWindow(wnd);
    state.counters["decode_per_frame"] = perFrame[KIND_DECODE];
    state.counters["clock_per_frame"] = perFrame[KIND_CLOCK];
    state.counters["draw_per_frame"] = perFrame[KIND_DRAW];
    state.counters["feeding_input_copy_per_frame"] = feedPerFrame;
    state.counters["ui_thread_per_frame"] = perFrame[KIND_OTHER];
}
BENCHMARK(AllocationsPerFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchwin::Main(argc, argv);
}
