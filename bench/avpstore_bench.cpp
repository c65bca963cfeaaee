// Storage engine throughput: one channel's whole recording (over 1 GiB of
// frames) pulled through a playback task as fast as GetTaskNext gives
// frames, against plain sequential reads of the same section bytes; and the
// channel, date and record-log searches on an image with many sections.
// The images are made once with the format tool in the build tree.
#include "avpstore.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct SectionBytes {
    uint64_t offset;
    uint64_t length;
};

std::string g_bigImage;
std::vector<SectionBytes> g_sections;
std::string g_manyImage;
GUID g_benchChannel;
std::vector<GUID> g_manyChannels;
double g_playRate = 0;
double g_readRate = 0;

GUID Guid(uint32_t first, uint8_t last)
{
    GUID g{first, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, last}};
    return g;
}

std::string GuidText(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Makes the scenario once; empty on failure.
std::string Make(const std::string &name, const std::string &json)
{
    std::string root = std::string(KIVO_BINARY_DIR) + "/avpstore-bench";
    std::string out = root + "/" + name;
    if (access(out.c_str(), F_OK) == 0)
        return out;
    kivotest::RunCommand("mkdir -p '" + root + "'");
    std::ofstream(root + "/" + name + ".json") << json;
    int status = 0;
    std::string log = kivotest::RunCommand("cd '" KIVO_SOURCE_DIR "' && python3 -m tools.avpfmt make --cache '" + root +
                                               "/clips' '" + root + "/" + name + ".json' '" + out + "' 2>&1",
                                           &status);
    if (status != 0) {
        std::fprintf(stderr, "avpfmt: %s\n", log.c_str());
        return std::string();
    }
    return out;
}

void MakeImages()
{
    g_benchChannel = Guid(0xB0000000, 1);
    std::string big = R"({"format": "disk", "seed": "bench_big", "probe_offset": 1073741824,
      "clips": {"big": {"size": "1280x720", "rate": 25, "seconds": 10, "gop": 25, "qp": 4, "noise": 100}},
      "channels": [{"guid": ")" + GuidText(g_benchChannel) +
                      R"(", "name": "Bench", "ip": "10.0.0.9", "port": 8000}],
      "partitions": [{"sections": 8, "section_length": 268435456}],
      "recordings": [
        {"channel": 0, "start": "2024-05-01 08:00:00", "clip": "big", "kind": 1},
        {"channel": 0, "start": "2024-05-01 08:00:10", "clip": "big", "kind": 1},
        {"channel": 0, "start": "2024-05-01 08:00:20", "clip": "big", "kind": 1}]})";
    g_bigImage = Make("big", big);
    // The byte ranges the sections' data occupy, from the truth.
    std::istringstream in(kivotest::RunCommand(
        "python3 -c \"import json;t=json.load(open('" + g_bigImage +
        ".truth.json'));p=t['partitions'][0]\n"
        "for s in t['sections']:\n"
        " h=s['header']\n"
        " print(p['info_offset']+p['first_section']+s['index']*p['section_length'], "
        "(h['first_data_block']+h['used_blocks'])*h['block_size'])\""));
    SectionBytes s;
    while (in >> s.offset >> s.length)
        g_sections.push_back(s);

    std::string many = R"({"format": "disk", "seed": "bench_many", "probe_offset": 1073741824,
      "clips": {"short": {"size": "176x144", "rate": 25, "seconds": 1, "gop": 25, "qp": 30}},
      "channels": [)";
    for (uint8_t c = 0; c < 4; ++c) {
        g_manyChannels.push_back(Guid(0x10000000u * (c + 1), c));
        many += std::string(c ? "," : "") + "{\"guid\": \"" + GuidText(g_manyChannels.back()) + "\"}";
    }
    many += R"(], "partitions": [{"sections": 240, "section_length": 2097152}], "recordings": [)";
    for (int i = 0; i < 200; ++i)
        many += std::string(i ? "," : "") + "{\"channel\": " + std::to_string(i % 4) +
                ", \"start\": " + std::to_string(1714550400 + i * 21600) + ", \"clip\": \"short\", \"type\": " +
                std::to_string(1 << (i % 3)) + ", \"new_section\": true}";
    many += "]}";
    g_manyImage = Make("many", many);
}

avp_dir_handle OpenDir(const std::string &path, const std::vector<GUID> &channels)
{
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), nullptr);
    for (const GUID &g : channels)
        AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g);
    return dir;
}

// Both readings start cold: the page cache would flatter whichever runs second.
void DropCachedPages()
{
    int fd = open(g_bigImage.c_str(), O_RDONLY);
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

void PlaybackAllFrames(benchmark::State &state)
{
    avp_dir_handle dir = OpenDir(g_bigImage, {g_benchChannel});
    uint64_t bytes = 0, frames = 0;
    for (auto _ : state) {
        DropCachedPages();
        record_log_item record{};
        record.channel = g_benchChannel;
        avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, 1714550400, 1714550430);
        auto begin = std::chrono::steady_clock::now();
        void *out = nullptr;
        for (int r; (r = AVPSTORE_GetTaskNext(task, &out)) != -1;) {
            if (r == AVPSTORE_FRAME_RESULT) {
                bytes += uint64_t(CMemPoolManager::Instance()->GetMemBlockLength(static_cast<CMemBlock *>(out)));
                ++frames;
            } else {
                std::this_thread::yield();
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        g_playRate = double(bytes) / seconds;
        AVPSTORE_DestroyTask(task);
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["frames"] = double(frames);
    AVPSTORE_RemovePlayBackDir(dir);
}

void PlainSequentialRead(benchmark::State &state)
{
    std::vector<char> buffer(524288);
    uint64_t bytes = 0;
    for (auto _ : state) {
        DropCachedPages();
        int fd = open(g_bigImage.c_str(), O_RDONLY);
        auto begin = std::chrono::steady_clock::now();
        for (const SectionBytes &s : g_sections)
            for (uint64_t at = 0; at < s.length; at += buffer.size()) {
                ssize_t n = pread(fd, buffer.data(), buffer.size(), off_t(s.offset + at));
                if (n <= 0)
                    break;
                bytes += uint64_t(n);
            }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        g_readRate = double(bytes) / seconds;
        close(fd);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

template <class Create> void Search(benchmark::State &state, Create create)
{
    avp_dir_handle dir = OpenDir(g_manyImage, g_manyChannels);
    for (auto _ : state) {
        avp_task_handle task = create();
        void *out = nullptr;
        int n = AVPSTORE_GetTaskNext(task, &out);
        benchmark::DoNotOptimize(n);
        AVPSTORE_DestroyTask(task);
    }
    AVPSTORE_RemovePlayBackDir(dir);
}

void ChannelSearch(benchmark::State &state)
{
    Search(state, [] { return AVPSTORE_CreateSearchRecordChannel(0); });
}

void DateSearch(benchmark::State &state)
{
    Search(state, [] { return AVPSTORE_CreateSearchRECDate(g_manyChannels.data(), uint32_t(g_manyChannels.size())); });
}

void RecordLogSearch(benchmark::State &state)
{
    Search(state, [] {
        return AVPSTORE_CreateSearchRECLog(g_manyChannels.data(), uint32_t(g_manyChannels.size()), 0xFFFFFFFF, 0,
                                           0xFFFFFFF0);
    });
}

} // namespace

int main(int argc, char **argv)
{
    MakeImages();
    if (g_bigImage.empty() || g_manyImage.empty())
        return 1;
    AVPSTORE_Initial(nullptr, nullptr, 0);
    benchmark::RegisterBenchmark("PlainSequentialRead", PlainSequentialRead)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("PlaybackAllFrames", PlaybackAllFrames)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("ChannelSearch", ChannelSearch);
    benchmark::RegisterBenchmark("DateSearch", DateSearch);
    benchmark::RegisterBenchmark("RecordLogSearch", RecordLogSearch);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("playback %.1f MB/s, plain reads %.1f MB/s, ratio %.2f\n", g_playRate / 1e6, g_readRate / 1e6,
                g_readRate > 0 ? g_playRate / g_readRate : 0.0);
    AVPSTORE_Quit();
    return 0;
}
