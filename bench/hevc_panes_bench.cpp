// What H.265 costs the player at 1080p, in one run:
// - the decoder the H.265 adapter makes: HEVCD_Create's CPU time (median),
//   the bytes it asks of MallocFxn, the resident memory it adds, and the
//   resident memory after it decoded 50 pictures of a recorder-like x265
//   stream (three references, no B pictures, a key frame a second), for
//   the references that stream keeps (its sequence parameter set's
//   sps_max_dec_pic_buffering, which the adapter now makes its decoder
//   for), against the old 2 (which cannot decode it) and the library's
//   most, 15;
// - sixteen 1080p panes of H.265 beside sixteen of H.264 (x264 veryfast,
//   no B pictures, a key frame a second): 10 s of 25 pictures a second
//   played through the player interface at x1 into windows of 480 x 270 on
//   Qt's offscreen platform with a display callback set, the process's CPU
//   and its decode threads' over the play, in cores, and the pictures
//   shown.
// The memory figures are taken in a child process each, whose allocator
// has handed out nothing before. Run it pinned: taskset -c 0-7.
#include "hevcd.h"
#include "media_play.h"
#include "mediaplay/video/h265_reorder.h"

#include "offscreen_window.h"
#include "player_bench.h"

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using playerbench::Bytes;

constexpr int kWidth = 1920, kHeight = 1080, kSeconds = 10, kPanes = 16;

// A recorder-like H.265 stream of the size: made once, kept in /tmp.
const std::vector<Bytes> &HevcPackets()
{
    static std::vector<Bytes> packets;
    if (packets.empty()) {
        const std::string name = "/tmp/kivo_hevc_panes_bench_1080p_" + std::to_string(kSeconds) + "s.hevc";
        if (access(name.c_str(), R_OK) != 0)
            videotest::MakeClip(name, kWidth, kHeight, kSeconds * 25,
                                "-c:v libx265 -preset ultrafast -x265-params "
                                "keyint=25:min-keyint=25:scenecut=0:open-gop=0:ref=3:bframes=0:log-level=error "
                                "-pix_fmt yuv420p -f hevc");
        packets = videotest::SplitPackets(videotest::ReadFile(name), videotest::Codec::HEVC);
    }
    return packets;
}

bool HasIrap(const Bytes &unit)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            const int type = (unit[i + 3] >> 1) & 0x3F;
            if (type >= 16 && type <= 23)
                return true;
        }
    return false;
}

// The packets as a port's input receives them, then the end marker.
std::vector<Bytes> Frames(const std::vector<Bytes> &packets, bool hevc)
{
    std::vector<Bytes> frames;
    uint32_t number = 0;
    for (const Bytes &packet : packets) {
        decodetest::frame_spec spec;
        spec.key = hevc ? HasIrap(packet) : playerbench::HasIdr(packet);
        if (spec.key)
            spec.ext = decodetest::VideoExt(kWidth, kHeight,
                                            hevc ? MakeFourCC('H', 'E', 'V', 'C') : MakeFourCC('H', '2', '6', '4'));
        spec.payload = packet;
        spec.number = ++number;
        spec.timeA = playerbench::kStartTime + uint64_t(number) * playerbench::kFrameTicks;
        spec.timeB = 1'000'000 + uint64_t(number) * playerbench::kFrameTicks;
        frames.push_back(decodetest::BuildFrame(spec));
    }
    decodetest::frame_spec end;
    end.kind = SHFL_MEDIA_END;
    frames.push_back(decodetest::BuildFrame(end));
    return frames;
}

// ---- the decoder the adapter makes ----

std::atomic<size_t> g_asked{0};

void *Allocate(void *, size_t size)
{
    g_asked += size;
    return std::malloc(size);
}

void Release(void *, void *block)
{
    std::free(block);
}

void Quiet(void *, int, const char *, ...) {}

double CpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

HEVCD_INIT_PARAM Param(int32_t references)
{
    HEVCD_INIT_PARAM param{};
    param.iMaxWidth = kWidth;
    param.iMaxHeight = kHeight;
    param.iMaxRefNum = references;
    param.eThreadType = HEVCD_SINGLE_THREAD;
    param.eOutputOrder = HEVCD_DISPLAY_ORDER;
    param.MallocFxn = Allocate;
    param.FreeFxn = Release;
    param.LogFxn = Quiet;
    return param;
}

// The references the stream keeps (0: the old 2; -1: the most).
int32_t References(int64_t arg)
{
    if (arg == 0)
        return 2;
    if (arg < 0)
        return HEVCD_MAX_REF_NUM;
    videodec::h265_sequence_needs needs{};
    const Bytes &first = HevcPackets().at(0);
    videodec::H265SequenceNeeds(first.data(), first.size(), &needs);
    return int32_t(std::min<uint32_t>(needs.bufferedPictures, HEVCD_MAX_REF_NUM));
}

struct memory_figures {
    size_t asked = 0;
    long afterCreateKb = 0, afterPicturesKb = 0;
    int pictures = 0;
};

// Measured in a child process of its own, whose allocator has handed out
// nothing yet: in this process, blocks freed by an earlier decoder stay
// resident and are taken again.
memory_figures MeasureMemory(const HEVCD_INIT_PARAM &param)
{
    int fds[2];
    memory_figures figures{};
    if (pipe(fds) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        memory_figures f{};
        HEVCD_INIT_PARAM p = param;
        g_asked = 0;
        const long before = ResidentKb();
        HEVCD_HANDLE handle = nullptr;
        if (HEVCD_Create(&handle, &p) == HEVCD_OK) {
            f.asked = g_asked;
            f.afterCreateKb = ResidentKb() - before;
            // What decoding then touches: the pictures of the first two seconds.
            for (size_t i = 0; i < 50; ++i) {
                const Bytes &packet = HevcPackets()[i];
                HEVCD_INARGS in{};
                HEVCD_OUTARGS out{};
                in.pStream = packet.data();
                in.iStreamLen = int32_t(packet.size());
                f.pictures += HEVCD_Decode(handle, &in, &out) == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_PICTURE;
            }
            f.afterPicturesKb = ResidentKb() - before;
        }
        ssize_t written = write(fds[1], &f, sizeof f);
        _exit(written == ssize_t(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &figures, sizeof figures) != ssize_t(sizeof figures))
            figures = {};
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return figures;
}

void CreateDecoder(benchmark::State &state)
{
    const int32_t references = References(state.range(0));
    HEVCD_INIT_PARAM param = Param(references);
    HevcPackets(); // made before the child needs them
    const memory_figures memory = MeasureMemory(param);
    std::vector<double> cpu;
    for (auto _ : state) {
        HEVCD_HANDLE handle = nullptr;
        const double start = CpuMs();
        const HEVCD_ERROR result = HEVCD_Create(&handle, &param);
        cpu.push_back(CpuMs() - start);
        if (result != HEVCD_OK) {
            state.SkipWithError("HEVCD_Create failed");
            break;
        }
        state.PauseTiming();
        HEVCD_Delete(handle);
        state.ResumeTiming();
    }
    if (cpu.empty())
        return;
    std::sort(cpu.begin(), cpu.end());
    state.counters["references"] = references;
    state.counters["create_cpu_ms_median"] = cpu[cpu.size() / 2];
    state.counters["asked_MiB"] = double(memory.asked) / (1 << 20);
    state.counters["resident_after_create_MiB"] = double(memory.afterCreateKb) / 1024;
    state.counters["resident_after_50_pictures_MiB"] = double(memory.afterPicturesKb) / 1024;
    state.counters["pictures_of_50"] = memory.pictures;
}
// The stream's own count, the old 2, the most.
BENCHMARK(CreateDecoder)->Arg(1)->Arg(0)->Arg(-1)->Iterations(21)->Unit(benchmark::kMillisecond);

// ---- sixteen panes ----

struct pane {
    int port = 0;
    std::atomic<int> shown{0};
    std::atomic<bool> ended{false};
};

void Shown(int, _media_frame_info *frame, _media_picture_info *, void *user)
{
    if (!frame->bAudio && frame->pData)
        ++static_cast<pane *>(user)->shown;
}

void Ended(int, void *user)
{
    static_cast<pane *>(user)->ended = true;
}

int64_t ProcessCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// arg: 1 H.265, 0 H.264.
void SixteenPanes(benchmark::State &state)
{
    const bool hevc = state.range(0) == 1;
    const std::vector<Bytes> &packets = hevc ? HevcPackets() : playerbench::Packets(kWidth, kHeight, kSeconds);
    if (packets.size() != size_t(kSeconds) * 25) {
        state.SkipWithError("no clip");
        return;
    }
    const std::vector<Bytes> frames = Frames(packets, hevc);
    static std::vector<HWND> windows;
    while (windows.size() < size_t(kPanes))
        windows.push_back(benchwin::Window(480, 270));
    QCoreApplication::processEvents();
    static const bool started = MEDIA_PLAY_Initial();
    if (!started) {
        state.SkipWithError("the player did not start");
        return;
    }
    for (auto _ : state) {
        pane panes[kPanes];
        for (int i = 0; i < kPanes; ++i) {
            int &port = panes[i].port;
            MEDIA_PLAY_CreatePort(&port);
            MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE);
            MEDIA_PLAY_Play(port, windows[size_t(i)]);
            MEDIA_PLAY_OpenStream(port, 0);
            MEDIA_PLAY_SetDisplayCBFun(port, &Shown, &panes[i]);
            MEDIA_PLAY_SetFileEndCBFun(port, &Ended, &panes[i]);
        }
        const auto threads0 = playerbench::ThreadCpu();
        const int64_t cpu0 = ProcessCpuNs();
        const auto wall0 = std::chrono::steady_clock::now();
        std::vector<std::thread> feeders;
        for (int t = 0; t < 4; ++t)
            feeders.emplace_back([&, t] {
                pthread_setname_np(pthread_self(), "Feeder");
                for (const Bytes &frame : frames)
                    for (int i = t; i < kPanes; i += 4)
                        while (!MEDIA_PLAY_InputData(panes[i].port, frame.data(), int(frame.size())))
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
        auto allEnded = [&] {
            for (const pane &p : panes)
                if (!p.ended)
                    return false;
            return true;
        };
        while (!allEnded()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread &f : feeders)
            f.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const auto threads = playerbench::Minus(playerbench::ThreadCpu(), threads0);
        const double cpu = double(ProcessCpuNs() - cpu0) / 1e9;
        int shown = 0;
        for (const pane &p : panes)
            shown += p.shown;
        for (const pane &p : panes)
            MEDIA_PLAY_DestroyPort(p.port);
        state.counters["wall_s"] = wall;
        state.counters["process_cores"] = cpu / wall;
        state.counters["decode_threads_cores"] =
            double(threads.count("Decode Thread") ? threads.at("Decode Thread") : 0) / 1e9 / wall;
        state.counters["pictures_shown_of_4000"] = shown;
    }
}
BENCHMARK(SixteenPanes)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchwin::Main(argc, argv);
}
