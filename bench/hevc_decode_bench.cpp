// Frames per second of H.265 decoding through the HEVC decoder library
// (single thread, display order) against libavcodec with one thread, on
// x265 streams made at start: an IPPP stream as recorders code it and a
// stream with B pictures, at three sizes. Two rounds: SIMD kernels against
// libavcodec as it is, and the portable kernels (KIVO_FORCE_PORTABLE=1)
// against libavcodec without its processor-specific code. Then the
// library's multi-thread mode against its single-thread mode at 1080p.
//
// Packets are cut by libavcodec's parser before any timing; each stream is
// decoded a few times by both decoders in turn and the best pass of each
// counts (the least disturbed by other work on the machine).
//
//   bench_hevc_decode_bench [passes]      (default 7)
#include "hevcd.h"
#include "mediaplay/video_clip_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

namespace {

using videotest::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 60;

struct Stream {
    const char *name;
    int width, height;
    const char *x265;
    std::vector<Bytes> packets;
};

// A moving test pattern with some noise, so that residuals cost what a
// camera's would rather than almost nothing.
bool MakeStream(Stream &s)
{
    std::string path = std::string("/tmp/kivo_hevc_bench_") + s.name + ".hevc";
    std::replace(path.begin(), path.end(), ' ', '_');
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=25 -vf noise=alls=6:allf=t -frames:v " + std::to_string(kFrames) +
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

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// One pass through the library; the seconds of decoding (creation and
// deletion not counted), or -1 when a call failed or pictures are missing.
double LibraryPass(const Stream &s, int threadType)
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
    HEVCD_HANDLE handle = nullptr;
    if (HEVCD_Create(&handle, &param) != HEVCD_OK)
        return -1;
    int pictures = 0;
    bool ok = true;
    const Clock::time_point start = Clock::now();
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
    for (int i = 0; i < 4 * kFrames; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        if (HEVCD_Decode(handle, &in, &out) != HEVCD_OK || out.eDecodeStatus == HEVCD_STATUS_FLUSHED)
            break;
        pictures += out.eDecodeStatus == HEVCD_STATUS_PICTURE;
    }
    const double seconds = Seconds(start);
    HEVCD_Delete(handle);
    return ok && pictures == kFrames ? seconds : -1;
}

double LibavcodecPass(const Stream &s)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->thread_type = 0;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return -1;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int pictures = 0;
    const Clock::time_point start = Clock::now();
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
    const double seconds = Seconds(start);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures == kFrames ? seconds : -1;
}

// Frames per second of the best pass of each of two decoders, their passes
// taken in turn so that a busy machine slows both alike; 0 for a decoder
// whose pass failed.
template <class PassA, class PassB>
std::pair<double, double> BestFps(int passes, PassA a, PassB b)
{
    double bestA = 0, bestB = 0;
    bool okA = true, okB = true;
    for (int i = 0; i < passes; ++i) {
        const double secondsA = a(), secondsB = b();
        okA = okA && secondsA > 0;
        okB = okB && secondsB > 0;
        bestA = std::max(bestA, secondsA > 0 ? kFrames / secondsA : 0);
        bestB = std::max(bestB, secondsB > 0 ? kFrames / secondsB : 0);
    }
    return {okA ? bestA : 0, okB ? bestB : 0};
}

void Row(const char *stream, const char *left, double a, const char *right, double b)
{
    std::printf("  %-16s %s %8.1f fps   %s %8.1f fps   ratio %.3f\n", stream, left, a, right, b,
                b > 0 ? a / b : 0.0);
    std::fflush(stdout);
}

void Round(std::vector<Stream> &streams, int passes, bool portable)
{
    if (portable) {
        setenv("KIVO_FORCE_PORTABLE", "1", 1);
        av_force_cpu_flags(0);
    } else {
        unsetenv("KIVO_FORCE_PORTABLE");
        av_force_cpu_flags(-1);
    }
    std::printf("%s\n", portable ? "Portable kernels against libavcodec without processor-specific code:"
                                 : "SIMD kernels against libavcodec as it is:");
    for (const Stream &s : streams) {
        const auto [library, libavcodec] = BestFps(
            passes, [&] { return LibraryPass(s, HEVCD_SINGLE_THREAD); }, [&] { return LibavcodecPass(s); });
        Row(s.name, "library", library, "libavcodec", libavcodec);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<Stream> streams = {
        {"1080p IPPP", 1920, 1080, "bframes=0:ref=1", {}}, {"1080p B", 1920, 1080, "bframes=3:ref=3", {}},
        {"720p IPPP", 1280, 720, "bframes=0:ref=1", {}},   {"720p B", 1280, 720, "bframes=3:ref=3", {}},
        {"240p IPPP", 416, 240, "bframes=0:ref=1", {}},    {"240p B", 416, 240, "bframes=3:ref=3", {}},
    };
    for (Stream &s : streams) {
        if (!MakeStream(s)) {
            std::fprintf(stderr, "cannot make the %s stream (ffmpeg with libx265 needed)\n", s.name);
            return 1;
        }
    }
    std::printf("%d frames per stream, best of %d passes\n", kFrames, passes);
    Round(streams, passes, false);
    Round(streams, passes, true);

    unsetenv("KIVO_FORCE_PORTABLE");
    av_force_cpu_flags(-1);
    std::printf("Multi-thread mode against the calling thread (SIMD):\n");
    for (const Stream &s : streams) {
        if (s.width != 1920)
            continue;
        const auto [multi, single] = BestFps(
            passes, [&] { return LibraryPass(s, HEVCD_MULTI_THREAD); },
            [&] { return LibraryPass(s, HEVCD_SINGLE_THREAD); });
        Row(s.name, "threads ", multi, "single    ", single);
    }
    return 0;
}
