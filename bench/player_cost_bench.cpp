// What a port costs, in one run on Qt's offscreen platform:
// - process CPU time per frame of H.264 shown through a port (file mode,
//   real clock, an offscreen window) against plain single-threaded
//   libavcodec decoding the same packets;
// - the lateness of the playback clock's ticks (tick time minus deadline)
//   with sixteen ports playing, against a bare 1 ms clock_nanosleep loop;
// - allocations per steady-state frame by the thread that makes them: the
//   decode threads (decoding), the clock thread (timing and display) and
//   the feeding thread (the input copy, counted apart).
#include "kivo_frame.h"
#include "media_play.h"
#include "mediaplay/decode_support.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/video_clip_support.h"

#include "offscreen_window.h"

#include <QCoreApplication>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

enum thread_kind { KIND_UNKNOWN, KIND_DECODE, KIND_CLOCK, KIND_FEED, KIND_OTHER, KIND_COUNT };
std::atomic<int64_t> g_allocs[KIND_COUNT];
thread_local int t_kind = KIND_UNKNOWN;

void CountAllocation()
{
    if (t_kind == KIND_UNKNOWN) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        t_kind = std::strncmp(name, "Decode Thread", 13) == 0 ? KIND_DECODE
                 : std::strncmp(name, "Play Clock", 10) == 0  ? KIND_CLOCK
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
constexpr int kFrames = 50;

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t CpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool HasIdr(const Bytes &unit)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// The packets of a moving test clip of the size.
const std::vector<Bytes> &Packets(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<Bytes>> clips;
    auto &packets = clips[{width, height}];
    if (packets.empty()) {
        const std::string path = "/tmp/kivo_cost_bench_" + std::to_string(width) + "x" + std::to_string(height) +
                                 "_" + std::to_string(getpid()) + ".h264";
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                    std::to_string(width) + "x" + std::to_string(height) + ":rate=25 -frames:v " +
                                    std::to_string(kFrames) +
                                    " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + path;
        if (std::system(command.c_str()) == 0)
            packets = videotest::SplitPackets(videotest::ReadFile(path), videotest::Codec::H264);
        std::remove(path.c_str());
    }
    return packets;
}

// The packets as a player's input receives them, then the end marker.
std::vector<Bytes> Frames(int width, int height)
{
    std::vector<Bytes> frames;
    const uint64_t t0 = 133'000'000'000'000'000ULL;
    uint32_t number = 0;
    for (const Bytes &packet : Packets(width, height)) {
        decodetest::frame_spec spec;
        spec.key = HasIdr(packet);
        if (spec.key)
            spec.ext = decodetest::VideoExt(uint16_t(width), uint16_t(height), MakeFourCC('H', '2', '6', '4'));
        spec.payload = packet;
        spec.number = ++number;
        spec.timeA = t0 + uint64_t(number) * 400'000;
        spec.timeB = 1'000'000 + uint64_t(number) * 400'000;
        frames.push_back(decodetest::BuildFrame(spec));
    }
    decodetest::frame_spec end;
    end.kind = SHFL_MEDIA_END;
    frames.push_back(decodetest::BuildFrame(end));
    return frames;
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

bool PumpUntil(const std::function<bool()> &done, int seconds)
{
    const int64_t limit = NowNs() + int64_t(seconds) * 1'000'000'000;
    while (!done()) {
        if (NowNs() > limit)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Plays the frames through one port into a window; false when it stalls.
bool PlayThroughPort(const std::vector<Bytes> &frames, HWND wnd, port_watch &watch)
{
    int port = 0;
    if (!MEDIA_PLAY_CreatePort(&port) || !MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE) ||
        !MEDIA_PLAY_Play(port, wnd) || !MEDIA_PLAY_OpenStream(port, 0) ||
        !MEDIA_PLAY_SetDisplayCBFun(port, port_watch::Shown, &watch) ||
        !MEDIA_PLAY_SetFileEndCBFun(port, port_watch::End, &watch))
        return false;
    // A thread of its own feeds, so that its allocations are the input's.
    std::atomic<bool> fed{false}, refused{false};
    std::thread feeder([&] {
        pthread_setname_np(pthread_self(), "Feeder");
        for (const Bytes &f : frames) {
            int tries = 0;
            while (!MEDIA_PLAY_InputData(port, f.data(), int(f.size()))) {
                if (++tries > 30000) {
                    refused = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        fed = true;
    });
    bool ok = PumpUntil([&] { return watch.ended.load() || refused.load(); }, 60) && !refused;
    feeder.join();
    ok = ok && fed;
    MEDIA_PLAY_CloseStream(port);
    MEDIA_PLAY_DestroyPort(port);
    return ok;
}

int64_t LibavcodecCpuNs(const std::vector<Bytes> &packets)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const int64_t start = CpuNs();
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
    const int64_t used = CpuNs() - start;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return used;
}

void CpuPerFrame(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<Bytes> frames = Frames(width, height);
    if (frames.size() != size_t(kFrames) + 1) {
        state.SkipWithError("no clip");
        return;
    }
    HWND wnd = benchwin::Window(width, height);
    QCoreApplication::processEvents();
    MEDIA_PLAY_Initial();
    double portUs = 0, codecUs = 0;
    for (auto _ : state) {
        port_watch watch;
        const int64_t start = CpuNs();
        if (!PlayThroughPort(frames, wnd, watch)) {
            state.SkipWithError("the port stalled");
            break;
        }
        portUs = double(CpuNs() - start) / 1000.0 / kFrames;
        codecUs = double(LibavcodecCpuNs(Packets(width, height))) / 1000.0 / kFrames;
    }
    MEDIA_PLAY_Quit();
    DestroyWindow(wnd);
    state.counters["port_cpu_us_per_frame"] = portUs;
    state.counters["libavcodec_cpu_us_per_frame"] = codecUs;
    state.counters["ratio"] = codecUs > 0 ? portUs / codecUs : 0;
}
BENCHMARK(CpuPerFrame)->Args({704, 576})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const std::vector<Bytes> frames = Frames(704, 576);
    if (frames.size() != size_t(kFrames) + 1) {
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
    state.counters["clock_timing_display_per_frame"] = perFrame[KIND_CLOCK];
    state.counters["feeding_input_copy_per_frame"] = feedPerFrame;
    state.counters["ui_thread_per_frame"] = perFrame[KIND_OTHER];
}
BENCHMARK(AllocationsPerFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchwin::Main(argc, argv);
}
