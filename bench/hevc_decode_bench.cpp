// H.265 decoding through the HEVC decoder library against libavcodec, on
// x265 streams made at start (a moving test pattern with noise, so that
// residuals cost what a camera's would).
//
// Single thread: the library against libavcodec with one thread (what
// ffmpeg -threads 1 decodes with), in the same process, at 1080p, 720p and
// 240p, IPPP (as recorders code) and with B pictures (--bframes 3 --ref 3),
// with and without wavefront entry points; once with SIMD kernels against
// libavcodec as it is, once with the portable kernels (KIVO_FORCE_PORTABLE=1)
// against libavcodec without its processor-specific code. As a player uses
// a decoder: a new one per pass, the whole stream once. The machine is
// shared: each figure is the process CPU time of a pass, rounds interleave
// the two decoders (their order alternating), and the median of each counts;
// run it pinned to one core (taskset -c N). Beside it: a decoder's second
// pass over the stream after a flush (libavcodec's likewise), and the minor
// page faults per picture of a first pass, ours against libavcodec's.
//
// Creation: HEVCD_Create alone, and Create with the stream's first picture,
// at 1080p, with no other decoder open and with 15 others open that have
// each decoded a stream (a sixteen-pane player), medians.
//
// Multi-thread mode: four workers against the single-thread mode, wall time,
// on a 1080p stream coded with entropy synchronisation (x265's default) and
// one without, and on one of eight tiles a picture (tools/hevcgen.py, intra
// pictures of random syntax: x265 codes no tiles), beside libavcodec with
// four threads. Wall time depends on what else runs: the load average is
// printed before and after.
//
//   bench_hevc_decode_bench [rounds] [pictures] [only] [round]
//   (defaults 7 and 120; only: run the streams whose name holds it, "" for
//   all; round: simd, portable, create or threads to run that round alone, so
//   that single-thread figures can be taken on one core)
//   bench_hevc_decode_bench profile <file.hevc> <width> <height> <passes> [thread type]
//   (decodes one stream with the library only, for a profiler; thread type
//   -1: with libavcodec, one thread, instead)
#include "hevcd.h"
#include "mediaplay/video_clip_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

namespace {

using videotest::Bytes;

int g_pictures = 120;

struct Stream {
    const char *name;
    int width, height;
    const char *x265;
    std::vector<Bytes> packets;
    const char *generator = nullptr; // tools/hevcgen.py arguments instead of x265's
    int pictures = 0; // in the stream, once made
};

// Generated streams take long to make: kept in /tmp, a few pictures.
constexpr int kGeneratedPictures = 8;

bool MakeGenerated(Stream &s)
{
    const std::string path = std::string("/tmp/kivo_hevc_bench_tiles_") + std::to_string(kGeneratedPictures) + ".265";
    if (!std::ifstream(path)) {
        const std::string command = std::string("python3 ") + KIVO_SOURCE_DIR + "/tools/hevcgen.py " + s.generator +
                                    " --frames " + std::to_string(kGeneratedPictures) + " -o " + path + ".part && mv " +
                                    path + ".part " + path;
        if (std::system(command.c_str()) != 0)
            return false;
    }
    s.packets = videotest::SplitPackets(videotest::ReadFile(path), videotest::Codec::HEVC);
    s.pictures = kGeneratedPictures;
    return !s.packets.empty();
}

bool MakeStream(Stream &s)
{
    if (s.generator)
        return MakeGenerated(s);
    s.pictures = g_pictures;
    std::string path = std::string("/tmp/kivo_hevc_bench_") + s.name + "_" + std::to_string(g_pictures) + ".hevc";
    std::replace(path.begin(), path.end(), ' ', '_');
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=25 -vf noise=alls=6:allf=t -frames:v " + std::to_string(g_pictures) +
                                " -c:v libx265 -preset fast -x265-params " + s.x265 +
                                ":log-level=error -pix_fmt yuv420p -f hevc " + path;
    if (std::system(command.c_str()) != 0)
        return false;
    s.packets = videotest::SplitPackets(videotest::ReadFile(path), videotest::Codec::HEVC);
    std::remove(path.c_str());
    return !s.packets.empty();
}

void Quiet(void *, int, const char *, ...) {}
void *Allocate(void *, size_t size)
{
    return std::malloc(size);
}
void Release(void *, void *block)
{
    std::free(block);
}

// Seconds of the clock over one call of f.
double Timed(clockid_t clock, const std::function<bool()> &f)
{
    timespec a{}, b{};
    clock_gettime(clock, &a);
    const bool ok = f();
    clock_gettime(clock, &b);
    return ok ? double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec) : -1;
}

HEVCD_INIT_PARAM ParamFor(const Stream &s, int threadType)
{
    HEVCD_INIT_PARAM param{};
    param.iMaxWidth = s.width;
    param.iMaxHeight = s.height;
    param.iMaxRefNum = HEVCD_MAX_REF_NUM;
    param.eThreadType = threadType;
    param.eOutputOrder = HEVCD_DISPLAY_ORDER;
    param.MallocFxn = Allocate;
    param.FreeFxn = Release;
    param.LogFxn = Quiet;
    return param;
}

// The whole stream through a decoder, flush included; the pictures it gave,
// or -1 when a call failed.
int DecodeAll(HEVCD_HANDLE handle, const Stream &s)
{
    int pictures = 0;
    bool ok = true;
    HEVCD_OUTARGS out{};
    for (const Bytes &packet : s.packets) {
        HEVCD_INARGS in{};
        in.pStream = packet.data();
        in.iStreamLen = int32_t(packet.size());
        in.eDecodeMode = HEVCD_DECODE_NORMAL;
        const HEVCD_ERROR result = HEVCD_Decode(handle, &in, &out);
        ok = ok && (result == HEVCD_OK || result == HEVCD_NEED_MORE_DATA);
        pictures += result == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_PICTURE;
    }
    // Bounded: a flush either hands out a picture, asks again once for a
    // pending unit, or finds nothing left.
    for (size_t i = 0; i < 4 * s.packets.size() + 4; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        if (HEVCD_Decode(handle, &in, &out) != HEVCD_OK || out.eDecodeStatus == HEVCD_STATUS_FLUSHED)
            break;
        pictures += out.eDecodeStatus == HEVCD_STATUS_PICTURE;
    }
    return ok ? pictures : -1;
}

// One pass through the library (creation and deletion included: the pool
// of multi-thread mode starts there); the pictures it gave, or -1 when a
// call failed.
int LibraryPictures(const Stream &s, int threadType)
{
    HEVCD_INIT_PARAM param = ParamFor(s, threadType);
    HEVCD_HANDLE handle = nullptr;
    if (HEVCD_Create(&handle, &param) != HEVCD_OK)
        return -1;
    const int pictures = DecodeAll(handle, s);
    HEVCD_Delete(handle);
    return pictures;
}

// false when a call failed or pictures are missing
bool LibraryPass(const Stream &s, int threadType)
{
    return LibraryPictures(s, threadType) == s.pictures;
}

AVCodecContext *OpenLibavcodec(int threads)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    context->thread_count = threads;
    context->thread_type = threads > 1 ? FF_THREAD_FRAME | FF_THREAD_SLICE : 0;
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

// The whole stream through an open context, drained; false when pictures
// are missing.
bool LibavcodecAll(AVCodecContext *context, const Stream &s)
{
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int pictures = 0;
    for (const Bytes &bytes : s.packets) {
        packet->data = const_cast<uint8_t *>(bytes.data());
        packet->size = int(bytes.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0)
            ++pictures;
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) == 0)
        ++pictures;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_flush_buffers(context);
    return pictures == s.pictures;
}

bool LibavcodecPass(const Stream &s, int threads)
{
    AVCodecContext *context = OpenLibavcodec(threads);
    if (!context)
        return false;
    const bool ok = LibavcodecAll(context, s);
    avcodec_free_context(&context);
    return ok;
}

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// A decoder's second pass over the stream: the first one (untimed) has
// touched all the memory the stream needs.
struct SecondPass {
    HEVCD_HANDLE handle = nullptr;
    AVCodecContext *context = nullptr;
    ~SecondPass()
    {
        if (handle)
            HEVCD_Delete(handle);
        if (context)
            avcodec_free_context(&context);
    }
};

double Median(std::vector<double> v)
{
    if (v.empty() || *std::min_element(v.begin(), v.end()) < 0)
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median seconds of each contender over the rounds, the contenders
// taking turns within a round and the first of a round changing.
std::vector<double> Medians(int rounds, clockid_t clock, const std::vector<std::function<bool()>> &passes)
{
    std::vector<std::vector<double>> seconds(passes.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < passes.size(); ++i) {
            const size_t k = (i + size_t(r)) % passes.size();
            seconds[k].push_back(Timed(clock, passes[k]));
        }
    std::vector<double> medians;
    for (const auto &s : seconds)
        medians.push_back(Median(s));
    return medians;
}

double Fps(const Stream &s, double seconds)
{
    return seconds > 0 ? s.pictures / seconds : 0;
}

void PrintLoad(const char *when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Medians over the rounds of the minor page faults of one first pass, per
// picture.
void PrintFaults(const Stream &s, int rounds)
{
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        long before = MinorFaults();
        const bool ok = LibraryPass(s, HEVCD_SINGLE_THREAD);
        ours.push_back(ok ? double(MinorFaults() - before) / s.pictures : -1);
        before = MinorFaults();
        const bool avOk = LibavcodecPass(s, 1);
        theirs.push_back(avOk ? double(MinorFaults() - before) / s.pictures : -1);
    }
    const double a = Median(ours), b = Median(theirs);
    std::printf("  %-12s minor faults per picture: library %7.1f   libavcodec %7.1f   ratio %.2f\n", s.name, a, b,
                b > 0 ? a / b : 0.0);
}

void SingleThreadRound(const std::vector<Stream> &streams, int rounds, bool portable)
{
    if (portable) {
        setenv("KIVO_FORCE_PORTABLE", "1", 1);
        av_force_cpu_flags(0);
    } else {
        unsetenv("KIVO_FORCE_PORTABLE");
        av_force_cpu_flags(-1);
    }
    std::printf("%s (process CPU, median of %d):\n",
                portable ? "Portable kernels against libavcodec without processor-specific code"
                         : "SIMD kernels against libavcodec as it is",
                rounds);
    for (const Stream &s : streams) {
        const std::vector<double> m = Medians(rounds, CLOCK_PROCESS_CPUTIME_ID,
                                              {[&] { return LibraryPass(s, HEVCD_SINGLE_THREAD); },
                                               [&] { return LibavcodecPass(s, 1); }});
        SecondPass second;
        HEVCD_INIT_PARAM param = ParamFor(s, HEVCD_SINGLE_THREAD);
        second.context = OpenLibavcodec(1);
        const bool warm = HEVCD_Create(&second.handle, &param) == HEVCD_OK && second.context &&
                          DecodeAll(second.handle, s) == s.pictures && LibavcodecAll(second.context, s);
        const std::vector<double> again =
            warm ? Medians(rounds, CLOCK_PROCESS_CPUTIME_ID,
                           {[&] { return DecodeAll(second.handle, s) == s.pictures; },
                            [&] { return LibavcodecAll(second.context, s); }})
                 : std::vector<double>{0, 0};
        std::printf("  %-12s library %7.1f fps   libavcodec %7.1f fps   ratio %.3f   second pass: library %7.1f fps "
                    "libavcodec %7.1f fps ratio %.3f\n",
                    s.name, Fps(s, m[0]), Fps(s, m[1]), m[0] > 0 ? m[1] / m[0] : 0.0, Fps(s, again[0]),
                    Fps(s, again[1]), again[0] > 0 ? again[1] / again[0] : 0.0);
        std::fflush(stdout);
    }
    if (!portable)
        for (const Stream &s : streams)
            PrintFaults(s, rounds);
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Create, and Create with the first picture, of a 1080p decoder while
// `open` others are open, each having decoded the stream; medians of the
// thread's CPU time (a decoder's creation runs in the caller's thread).
void CreateRound(const Stream &s, int rounds, int open)
{
    std::vector<HEVCD_HANDLE> others;
    HEVCD_INIT_PARAM param = ParamFor(s, HEVCD_SINGLE_THREAD);
    for (int i = 0; i < open; ++i) {
        HEVCD_HANDLE h = nullptr;
        if (HEVCD_Create(&h, &param) != HEVCD_OK)
            break;
        DecodeAll(h, s);
        others.push_back(h);
    }
    std::vector<double> create, first, faults;
    for (int r = 0; r < rounds; ++r) {
        HEVCD_HANDLE handle = nullptr;
        const long faultsBefore = MinorFaults();
        const double start = ThreadCpuMs();
        if (HEVCD_Create(&handle, &param) != HEVCD_OK)
            break;
        create.push_back(ThreadCpuMs() - start);
        bool shown = false;
        for (size_t i = 0; i < s.packets.size() && !shown; ++i) {
            HEVCD_INARGS in{};
            in.pStream = s.packets[i].data();
            in.iStreamLen = int32_t(s.packets[i].size());
            HEVCD_OUTARGS out{};
            shown = HEVCD_Decode(handle, &in, &out) == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_PICTURE;
        }
        first.push_back(shown ? ThreadCpuMs() - start : -1);
        faults.push_back(double(MinorFaults() - faultsBefore));
        HEVCD_Delete(handle);
    }
    for (HEVCD_HANDLE h : others)
        HEVCD_Delete(h);
    std::printf("  %-12s %2d others open: create %.3f ms   create + first picture %.3f ms (%.0f minor faults)\n", s.name,
                open, Median(create), Median(first), Median(faults));
    std::fflush(stdout);
}

void MultiThreadRound(const std::vector<Stream> &streams, int rounds)
{
    unsetenv("KIVO_FORCE_PORTABLE");
    av_force_cpu_flags(-1);
    std::printf("Multi-thread mode (4 workers) against single-thread mode, wall time, median of %d:\n", rounds);
    for (const Stream &s : streams) {
        const std::vector<double> m =
            Medians(rounds, CLOCK_MONOTONIC,
                    {[&] { return LibraryPass(s, HEVCD_MULTI_THREAD); }, [&] { return LibraryPass(s, HEVCD_SINGLE_THREAD); },
                     [&] { return LibavcodecPass(s, 4); }, [&] { return LibavcodecPass(s, 1); }});
        std::printf("  %-12s threads %7.1f fps   single %7.1f fps   ratio %.3f   libavcodec 4 threads %7.1f fps "
                    "(%.3f of 1 thread)\n",
                    s.name, Fps(s, m[0]), Fps(s, m[1]), m[0] > 0 ? m[1] / m[0] : 0.0, Fps(s, m[2]),
                    m[2] > 0 ? m[3] / m[2] : 0.0);
        std::fflush(stdout);
    }
}

bool Selected(const Stream &s, const char *only)
{
    return !only || std::strstr(s.name, only);
}

} // namespace

int main(int argc, char **argv)
{
    // x265 codes wavefront entry points by default: each shape once with them
    // and once without.
    std::vector<Stream> single = {
        {"1080p IPPP", 1920, 1080, "bframes=0:ref=1", {}},         {"1080p B", 1920, 1080, "bframes=3:ref=3", {}},
        {"1080p IPPP nw", 1920, 1080, "bframes=0:ref=1:wpp=0", {}}, {"1080p B nw", 1920, 1080, "bframes=3:ref=3:wpp=0", {}},
        {"720p IPPP", 1280, 720, "bframes=0:ref=1", {}},           {"720p B", 1280, 720, "bframes=3:ref=3", {}},
        {"720p IPPP nw", 1280, 720, "bframes=0:ref=1:wpp=0", {}},   {"720p B nw", 1280, 720, "bframes=3:ref=3:wpp=0", {}},
        {"240p IPPP", 416, 240, "bframes=0:ref=1", {}},            {"240p B", 416, 240, "bframes=3:ref=3", {}},
        {"240p IPPP nw", 416, 240, "bframes=0:ref=1:wpp=0", {}},    {"240p B nw", 416, 240, "bframes=3:ref=3:wpp=0", {}},
    };
    std::vector<Stream> multi = {
        {"1080p WPP", 1920, 1080, "bframes=0:ref=1:wpp=1", {}},
        {"1080p no WPP", 1920, 1080, "bframes=0:ref=1:wpp=0", {}},
        {"1080p B WPP", 1920, 1080, "bframes=3:ref=3:wpp=1", {}},
        {"1080p tiles", 1920, 1080, "", {},
         "--family tiles --seed 3 --width 1920 --height 1080 --ctb 64 --tile-cols 4 --tile-rows 2 "
         "--set loop_filter_across_tiles=True"},
    };
    if (argc > 1 && std::strcmp(argv[1], "profile") == 0) {
        if (argc < 6)
            return 2;
        Stream s{"file", std::atoi(argv[3]), std::atoi(argv[4]), "", {}};
        s.packets = videotest::SplitPackets(videotest::ReadFile(argv[2]), videotest::Codec::HEVC);
        const int passes = std::atoi(argv[5]);
        const int threadType = argc > 6 ? std::atoi(argv[6]) : HEVCD_SINGLE_THREAD;
        for (int i = 0; i < passes; ++i)
            if (threadType < 0)
                LibavcodecPass(s, 1);
            else if (LibraryPictures(s, threadType) < 0 && i == 0)
                std::fprintf(stderr, "a call failed\n");
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    g_pictures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 120;
    const char *only = argc > 3 && *argv[3] ? argv[3] : nullptr;
    const std::string round = argc > 4 ? argv[4] : "";
    if (round == "threads")
        single.clear();
    else if (!round.empty())
        multi.clear();
    for (std::vector<Stream> *list : {&single, &multi}) {
        list->erase(std::remove_if(list->begin(), list->end(), [&](const Stream &s) { return !Selected(s, only); }),
                    list->end());
        for (Stream &s : *list)
            if (!MakeStream(s)) {
                std::fprintf(stderr, "cannot make the %s stream (ffmpeg with libx265 needed)\n", s.name);
                return 1;
            }
    }
    std::printf("%d pictures per stream (%d of generated ones)\n", g_pictures, kGeneratedPictures);
    PrintLoad("at the start");
    if (!single.empty() && (round.empty() || round == "simd"))
        SingleThreadRound(single, rounds, false);
    if (!single.empty() && (round.empty() || round == "portable"))
        SingleThreadRound(single, rounds, true);
    if (round.empty() || round == "create") {
        unsetenv("KIVO_FORCE_PORTABLE");
        std::printf("Creation at 1080p (thread CPU, median of %d):\n", rounds);
        for (const Stream &s : single)
            if (std::strcmp(s.name, "1080p IPPP") == 0)
                for (int open : {0, 15})
                    CreateRound(s, rounds, open);
    }
    if (!multi.empty()) {
        PrintLoad("before the multi-thread round");
        MultiThreadRound(multi, rounds);
    }
    PrintLoad("at the end");
    return 0;
}
