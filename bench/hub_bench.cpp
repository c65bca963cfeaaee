// Stream hub figures, as a plain program: frames per second of sixteen
// channels read through the reader, the stream sources, one synchronisation
// group and the hub into a sink that acknowledges every frame at once,
// against the same sixteen playbacks pulled with AVPSTORE_GetTaskNext in
// turn on one thread. The two run interleaved three times each; the medians
// and their ratio are printed. The image is made once with the format tool
// in the build tree.
#include "avpstore.h"
#include "bench_image.h"
#include "common/mem_block.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/reader/read_stream_recby_local.h"
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const uint32_t kStart = 1714550400; // 2024-05-01 08:00:00 UTC
const int kChannels = 16;

using benchimage::Seconds;

GUID Channel(int n)
{
    GUID g{0xC4000000u + uint32_t(n), 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, uint8_t(n)}};
    return g;
}

std::vector<GUID> Channels()
{
    std::vector<GUID> out;
    for (int n = 0; n < kChannels; ++n)
        out.push_back(Channel(n));
    return out;
}

// Sixteen channels recording the same eight seconds; empty on failure.
std::string MakeImage()
{
    return benchimage::MakeImage(std::string(KIVO_BINARY_DIR) + "/hub-bench", "sixteen", Channels(),
                                 R"({"size": "176x144", "rate": 25, "seconds": 8, "gop": 25, "qp": 30})", false,
                                 33554432);
}

struct Figures {
    double wall = 0;
    uint64_t frames = 0;
    double Fps() const { return wall > 0 ? double(frames) / wall : 0; }
};

// The sixteen playback tasks pulled in turn on this thread.
Figures Direct()
{
    Figures f;
    double start = Seconds();
    f.frames = benchimage::PullPlaybacks(Channels(), kStart, kStart + 40);
    f.wall = Seconds() - start;
    return f;
}

// Acknowledges every frame as it comes and counts the ends.
class AckingSink : public CStreamCaptureObserver {
public:
    explicit AckingSink(CAppPlaybackStreamCtrl *hub) : m_hub(hub) {}
    std::atomic<uint64_t> frames{0};
    std::atomic<int> ends{0};
    void OnFrame(int streamId, const char *data, unsigned len, int) override
    {
        CFrameDataEx frame(data, len, false);
        const _shfl_media_info *media = frame.MediaInfo();
        if (media && media->mediaKind == SHFL_MEDIA_END) {
            ++ends;
            return;
        }
        ++frames;
        if (frame.Head())
            m_hub->AckFrame(uint32_t(streamId), frame.Head()->frameNumber);
    }

private:
    CAppPlaybackStreamCtrl *m_hub;
};

Figures ThroughTheHub()
{
    CReadStreamFactory_MORLVexa readFactory;
    CLocalDiskStreamInManager reader;
    reader.SetReadStreamFactory(&readFactory);
    CPlaybackStreamFactory_MORLVexa factory(&reader);
    CAppPlaybackStreamCtrl hub;
    hub.SetStreamFactory(&factory);
    AckingSink sink(&hub);
    hub.AddFrameSink(&sink);
    double start = Seconds();
    uint32_t group = hub.JoinSyncGroup(0, 0);
    std::vector<uint32_t> ids;
    for (int n = 0; n < kChannels; ++n) {
        GUID channel = Channel(n);
        uint32_t id = 0;
        hub.OpenPlayback(1, &channel, &id, kStart, kStart + 40, 0xFFFFFFFF, 1, PB_SOURCE_RECBY_LOCAL,
                         kPlaybackOptionPane);
        hub.JoinSyncGroup(id, group);
        hub.StartStream(id);
        ids.push_back(id);
    }
    // Started after the openings: the sink's acknowledgements then never
    // meet a caller inside the hub.
    reader.StartThreads();
    while (sink.ends < kChannels)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    Figures f;
    f.wall = Seconds() - start;
    f.frames = sink.frames;
    hub.CloseStream(group);
    for (uint32_t id : ids)
        hub.CloseStream(id);
    reader.StopThreads();
    hub.RemoveFrameSink(&sink);
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    std::string image = MakeImage();
    if (image.empty())
        return 1;
    AVPSTORE_Initial(nullptr, nullptr, 0);
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), nullptr);
    for (int n = 0; n < kChannels; ++n) {
        GUID g = Channel(n);
        AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g);
    }
    std::vector<double> hub, direct;
    uint64_t hubFrames = 0, directFrames = 0;
    for (int run = 0; run < 3; ++run) {
        Figures h = ThroughTheHub(), d = Direct();
        hub.push_back(h.Fps());
        direct.push_back(d.Fps());
        hubFrames = h.frames;
        directFrames = d.frames;
    }
    double h = Median(hub), d = Median(direct);
    std::printf("16 channels through reader, sources, one group and the hub: %llu frames, %.0f frames/s\n",
                static_cast<unsigned long long>(hubFrames), h);
    std::printf("16 playbacks pulled in turn with AVPSTORE_GetTaskNext:        %llu frames, %.0f frames/s\n",
                static_cast<unsigned long long>(directFrames), d);
    std::printf("ratio hub / direct: %.2f\n", d > 0 ? h / d : 0.0);
    AVPSTORE_RemovePlayBackDir(dir);
    AVPSTORE_Quit();
    return 0;
}
