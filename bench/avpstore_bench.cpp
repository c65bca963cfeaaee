// Storage engine figures, as a plain program:
//  - playback: one channel's whole recording pulled through a playback task
//    as fast as GetTaskNext gives frames, against unbuffered (O_DIRECT)
//    reads of the same byte ranges, at two frame sizes (about 2 MB, and
//    about 64 KB as a recorder writes them); the two run interleaved, at
//    least five times each, and the medians of wall and process CPU time
//    are printed;
//  - scale: opening an image of many sections (20,000 unless
//    KIVO_BENCH_SECTIONS says otherwise) and the channel, date and
//    record-log searches on it.
// The images are made once with the format tool in the build tree.
#include "avpstore.h"
#include "common/mem_block.h"
#include "support/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t kStart = 1714550400; // 2024-05-01 08:00:00 UTC, where every recording starts

struct Range {
    uint64_t offset;
    uint64_t length;
};

struct Figures {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of the whole process
    uint64_t bytes = 0;
    uint64_t frames = 0;
};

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

double Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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
    std::fprintf(stderr, "making %s with the format tool...\n", name.c_str());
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

// One channel recording a clip three times over, each in sections of its own.
struct PlaybackImage {
    std::string path;
    GUID channel{};
    std::vector<Range> ranges; // what the sections' headers, tables and used blocks take
    double frameBytes = 0;     // the mean frame length, from the truth
};

PlaybackImage MakePlaybackImage(const std::string &name, const std::string &clip, uint64_t sectionLength)
{
    PlaybackImage img;
    img.channel = Guid(0xB0000000, 1);
    std::string json = R"({"format": "disk", "seed": ")" + name + R"(", "probe_offset": 1073741824,
      "clips": {"c": )" + clip + R"(},
      "channels": [{"guid": ")" + GuidText(img.channel) +
                       R"(", "name": "Bench", "ip": "10.0.0.9", "port": 8000}],
      "partitions": [{"sections": 12, "section_length": )" + std::to_string(sectionLength) + R"(}],
      "recordings": [
        {"channel": 0, "start": "2024-05-01 08:00:00", "clip": "c", "kind": 1},
        {"channel": 0, "start": "2024-05-01 08:00:10", "clip": "c", "kind": 1},
        {"channel": 0, "start": "2024-05-01 08:00:20", "clip": "c", "kind": 1}]})";
    img.path = Make(name, json);
    if (img.path.empty())
        return img;
    std::istringstream in(kivotest::RunCommand(
        "python3 -c \"import json;t=json.load(open('" + img.path +
        ".truth.json'));p=t['partitions'][0]\n"
        "for s in t['sections']:\n"
        " h=s['header']\n"
        " print(p['info_offset']+p['first_section']+s['index']*p['section_length'], "
        "(h['first_data_block']+h['used_blocks'])*h['block_size'])\n"
        "f=[x['frame_length'] for v in t['frames'].values() for x in v]\n"
        "print(-1, sum(f)//max(len(f),1))\""));
    Range r;
    int64_t offset;
    while (in >> offset >> r.length) {
        if (offset < 0) {
            img.frameBytes = double(r.length);
            break;
        }
        r.offset = uint64_t(offset);
        if (r.length > 0)
            img.ranges.push_back(r);
    }
    return img;
}

avp_dir_handle OpenDir(const std::string &path, const std::vector<GUID> &channels)
{
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), nullptr);
    for (const GUID &g : channels)
        AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g);
    return dir;
}

// Neither reading may find the other's pages.
void DropCachedPages(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

Figures Playback(const PlaybackImage &img)
{
    Figures f;
    avp_dir_handle dir = OpenDir(img.path, {img.channel});
    record_log_item record{};
    record.channel = img.channel;
    double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, kStart, kStart + 40);
    void *out = nullptr;
    for (int r; task != 0 && (r = AVPSTORE_GetTaskNext(task, &out)) != -1;) {
        if (r == AVPSTORE_FRAME_RESULT) {
            f.bytes += uint64_t(CMemPoolManager::Instance()->GetMemBlockLength(static_cast<CMemBlock *>(out)));
            ++f.frames;
        } else {
            // Nothing read yet: wait for the control thread instead of spinning.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    f.wall = Now(CLOCK_MONOTONIC) - wall;
    f.cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    AVPSTORE_DestroyTask(task);
    AVPSTORE_RemovePlayBackDir(dir);
    return f;
}

// The same byte ranges read unbuffered, a block at a time.
Figures DirectRead(const PlaybackImage &img)
{
    Figures f;
    const size_t block = 524288;
    void *buffer = nullptr;
    if (posix_memalign(&buffer, 4096, block) != 0)
        return f;
    int fd = open(img.path.c_str(), O_RDONLY | O_DIRECT);
    double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (const Range &r : img.ranges)
        for (uint64_t at = 0; fd >= 0 && at < r.length; at += block) {
            ssize_t n = pread(fd, buffer, block, off_t(r.offset + at));
            if (n <= 0)
                break;
            f.bytes += uint64_t(n);
        }
    f.wall = Now(CLOCK_MONOTONIC) - wall;
    f.cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    if (fd >= 0)
        close(fd);
    free(buffer);
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void ComparePlayback(const char *label, const PlaybackImage &img, int rounds)
{
    std::vector<double> playWall, playCpu, readWall, readCpu;
    Figures play, read;
    for (int i = 0; i < rounds; ++i) {
        // Interleaved, and each side first in turn.
        for (int side = 0; side < 2; ++side) {
            DropCachedPages(img.path);
            if ((side + i) % 2 == 0) {
                read = DirectRead(img);
                readWall.push_back(read.wall);
                readCpu.push_back(read.cpu);
            } else {
                play = Playback(img);
                playWall.push_back(play.wall);
                playCpu.push_back(play.cpu);
            }
        }
    }
    double playRate = double(play.bytes) / Median(playWall) / 1e6;
    double readRate = double(read.bytes) / Median(readWall) / 1e6;
    std::printf("%s (mean frame %.0f bytes, %d rounds, medians):\n", label, img.frameBytes, rounds);
    std::printf("  playback  %llu frames, %7.1f MB in %.3f s wall, %.3f s CPU: %7.1f MB/s\n",
                (unsigned long long)play.frames, double(play.bytes) / 1e6, Median(playWall), Median(playCpu),
                playRate);
    std::printf("  direct    %7.1f MB in %.3f s wall, %.3f s CPU: %7.1f MB/s\n", double(read.bytes) / 1e6,
                Median(readWall), Median(readCpu), readRate);
    std::printf("  ratio     %.2f (frame bytes delivered per second over section bytes read per second)\n",
                readRate > 0 ? playRate / readRate : 0.0);
}

template <class Create> double TimeSearch(Create create, int *bytes)
{
    double wall = Now(CLOCK_MONOTONIC);
    avp_task_handle task = create();
    void *out = nullptr;
    *bytes = task ? AVPSTORE_GetTaskNext(task, &out) : 0;
    AVPSTORE_DestroyTask(task);
    return Now(CLOCK_MONOTONIC) - wall;
}

void Scale(int sections)
{
    std::vector<GUID> channels;
    std::string json = R"({"format": "disk", "seed": "bench_many", "probe_offset": 1073741824,
      "clips": {"short": {"size": "176x144", "rate": 25, "seconds": 1, "gop": 25, "qp": 30}},
      "channels": [)";
    for (uint8_t c = 0; c < 4; ++c) {
        channels.push_back(Guid(0x10000000u * (c + 1), c));
        json += std::string(c ? "," : "") + "{\"guid\": \"" + GuidText(channels.back()) + "\"}";
    }
    json += R"(], "partitions": [{"sections": )" + std::to_string(sections + 8) +
            R"(, "section_length": 2097152}], "recordings": [)";
    for (int i = 0; i < sections; ++i)
        json += std::string(i ? "," : "") + "{\"channel\": " + std::to_string(i % 4) +
                ", \"start\": " + std::to_string(kStart + uint32_t(i) * 3600) + ", \"clip\": \"short\", \"type\": " +
                std::to_string(1 << (i % 3)) + ", \"new_section\": true}";
    json += "]}";
    std::string image = Make("many" + std::to_string(sections), json);
    if (image.empty())
        return;
    DropCachedPages(image);
    double wall = Now(CLOCK_MONOTONIC);
    avp_dir_handle dir = OpenDir(image, channels);
    double open = Now(CLOCK_MONOTONIC) - wall;
    int n[3];
    double channel = TimeSearch([] { return AVPSTORE_CreateSearchRecordChannel(0); }, &n[0]);
    double date = TimeSearch(
        [&] { return AVPSTORE_CreateSearchRECDate(channels.data(), uint32_t(channels.size())); }, &n[1]);
    double logs = TimeSearch(
        [&] {
            return AVPSTORE_CreateSearchRECLog(channels.data(), uint32_t(channels.size()), 0xFFFFFFFF, 0, 0xFFFFFFF0);
        },
        &n[2]);
    AVPSTORE_RemovePlayBackDir(dir);
    std::printf("%d sections (TZ %s): open %.3f s, channel search %.3f s, date search %.3f s, record-log search "
                "%.3f s; total %.3f s\n",
                sections, std::getenv("TZ") ? std::getenv("TZ") : "unset", open, channel, date, logs,
                open + channel + date + logs);
    std::printf("  answers: %d, %d and %d bytes\n", n[0], n[1], n[2]);
}

} // namespace

int main(int argc, char **argv)
{
    // Arguments: the number of playback rounds (at least 5), or "scale" for
    // the many-sections figures alone.
    bool scaleOnly = argc > 1 && std::string(argv[1]) == "scale";
    int rounds = argc > 1 && !scaleOnly ? std::max(5, std::atoi(argv[1])) : 5;
    const char *count = std::getenv("KIVO_BENCH_SECTIONS");
    int sections = count ? std::atoi(count) : 20000;
    PlaybackImage big = MakePlaybackImage(
        "big",
        R"({"size": "1280x720", "rate": 25, "seconds": 10, "gop": 25, "qp": 4, "noise": 100})", 268435456);
    PlaybackImage recorder = MakePlaybackImage(
        "recorder", R"({"size": "704x576", "rate": 25, "seconds": 10, "gop": 50, "qp": 25, "noise": 12})",
        67108864);
    if (big.path.empty() || recorder.path.empty())
        return 1;
    AVPSTORE_Initial(nullptr, nullptr, 0);
    if (!scaleOnly) {
        ComparePlayback("large frames", big, rounds);
        ComparePlayback("recorder frames", recorder, rounds);
    }
    std::fflush(stdout);
    for (int n : {sections / 10, sections})
        if (n > 0)
            Scale(n);
    AVPSTORE_Quit();
    return 0;
}
