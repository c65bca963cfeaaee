// Frames per second of H.264 decoding through the player's decoder object
// (pictures in 'YUY2') against plain single-threaded libavcodec (4:2:0
// planes, no conversion): the cost of the codec driver path and the colour
// conversion. Clips are made with ffmpeg at start.
#include "dvr_h264_dec.h"
#include "mediaplay/h264/vfw_codec.h"
#include "mediaplay/video_clip_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using videotest::Bytes;
constexpr int kFrames = 50;

// Packets of a clip of testsrc2 (moving), made once per size.
const std::vector<Bytes> &Clip(int width, int height)
{
    // Kept for the whole run, so the benchmark library's repeated calls and both contenders share
    // one set of packets, and ffmpeg never runs inside a timed loop. The returned reference stays
    // valid because std::map does not move its elements when another size is added.
    static std::map<std::pair<int, int>, std::vector<Bytes>> clips;
    auto &packets = clips[{width, height}];
    if (packets.empty()) {
        char path[64];
        std::snprintf(path, sizeof path, "/tmp/kivo_bench_%dx%d.h264", width, height);
        // No B pictures (-bf 0), so decode order is display order. With -g 25, the 50 frames hold
        // at least two intra pictures.
        std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
                              "x" + std::to_string(height) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                              " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + path;
        // On failure the vector stays empty: the caller skips its benchmark, and the next call for
        // this size tries ffmpeg again.
        if (std::system(command.c_str()) == 0)
            packets = videotest::SplitPackets(videotest::ReadFile(path), videotest::Codec::H264);
        std::remove(path);
    }
    return packets;
}

void ThroughDecoderObject(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const auto &packets = Clip(width, height);
    if (packets.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    BITMAPINFOHEADER in{}, out{};
    in.biSize = sizeof in;
    in.biWidth = width;
    in.biHeight = height;
    in.biCompression = vfw::FCC_H264;
    // 'YUY2' takes two bytes a pixel: 1920x1080 needs 4147200 bytes. The one buffer is overwritten
    // by each picture.
    Bytes picture(size_t(width) * height * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        // A new decoder per iteration starts each pass without earlier reference pictures; its
        // setup and teardown count in the time, as the context's do in PlainLibavcodec.
        CDvrTh246Dec decoder;
        decoder.decGetFormat(&in, &out);
        decoder.decBegin(&in, &out);
        for (const Bytes &packet : packets) {
            long outLen = 0;
            if (decoder.decDecode(const_cast<BYTE *>(packet.data()), long(packet.size()), picture.data(), &outLen,
                                  1) == 0)
                ++frames;
        }
        benchmark::DoNotOptimize(picture.data());
    }
    // kIsRate divides the total by the elapsed time, which is wall time because of UseRealTime:
    // 500 pictures in 2 s give 250.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void PlainLibavcodec(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const auto &packets = Clip(width, height);
    if (packets.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    int64_t frames = 0;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext *context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        for (const Bytes &bytes : packets) {
            // The packet only borrows the clip's bytes. Its buf stays null, so av_packet_free does
            // not free them.
            packet->data = const_cast<uint8_t *>(bytes.data());
            packet->size = int(bytes.size());
            avcodec_send_packet(context, packet);
            // One packet may give no picture or several, so frames are taken until the decoder
            // asks for more input. Each call releases the frame's previous contents, which lets
            // one AVFrame serve throughout.
            while (avcodec_receive_frame(context, frame) == 0)
                ++frames;
        }
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

} // namespace

// The arguments and UseRealTime become part of the reported name, as in
// ThroughDecoderObject/1920/1080/real_time. main looks rates up by that name, so a change here
// needs the same change there.
BENCHMARK(ThroughDecoderObject)->Args({1920, 1080})->Args({704, 576})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLibavcodec)->Args({1920, 1080})->Args({704, 576})->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratio of the two rates per size after the usual report.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    class RatioReporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run> &runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run &run : runs) {
                auto it = run.counters.find("fps");
                // A run skipped for want of a clip has no fps counter and leaves no entry.
                if (it != run.counters.end())
                    fps[run.benchmark_name()] = it->second.value;
            }
        }
        std::map<std::string, double> fps;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *size : {"1920/1080", "704/576"}) {
        // A missing name reads as 0 through operator[], so a size that was filtered out or skipped
        // prints no ratio. Otherwise 90 fps against 100 prints 0.900.
        double object = reporter.fps[std::string("ThroughDecoderObject/") + size + "/real_time"];
        double plain = reporter.fps[std::string("PlainLibavcodec/") + size + "/real_time"];
        if (object > 0 && plain > 0)
            std::printf("%s: decoder object %.1f fps, plain libavcodec %.1f fps, ratio %.3f\n", size, object, plain,
                        object / plain);
    }
    benchmark::Shutdown();
    return 0;
}
