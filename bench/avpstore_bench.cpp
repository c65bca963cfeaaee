// Storage engine figures, as a plain program:
//  - playback: one channel's whole recording pulled through a playback task
//    as fast as GetTaskNext gives frames, against dd reading the same byte
//    ranges unbuffered (iflag=direct bs=512K), at two frame sizes (about
//    2 MB, and about 64 KB as a recorder writes them); the page cache is
//    dropped before each, the two run interleaved, at least five times
//    each, and the medians of wall and CPU time are printed;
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
#include <sys/resource.h>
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
        {"channel": 0, "start": "2024-05-01 08:00:20", "clip": "c", "kind": 1},
        {"channel": 0, "start": "2024-05-01 08:00:40", "clip": "c", "kind": 1}]})";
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

// Neither reading may find the other's pages: the page cache is dropped
// (all of it where this process may, else the image's own pages), and what
// is left of the image in memory is counted.
std::string DropCachedPages(const std::string &path)
{
    ::sync();
    bool all = false;
    int drop = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (drop >= 0) {
        all = write(drop, "3", 1) == 1;
        close(drop);
    }
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
    return all ? "page cache dropped" : "image's pages dropped";
}

double ChildCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Figures Playback(const PlaybackImage &img)
{
    Figures f;
    avp_dir_handle dir = OpenDir(img.path, {img.channel});
    record_log_item record{};
    record.channel = img.channel;
    double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, kStart, kStart + 60);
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

// The same byte ranges read by dd, unbuffered, 512 KiB at a time: one dd
// per range, all in one shell, timed whole (start-up included).
Figures DirectRead(const PlaybackImage &img)
{
    Figures f;
    std::string script;
    for (const Range &r : img.ranges) {
        script += "dd if='" + img.path + "' of=/dev/null bs=512K iflag=direct,skip_bytes,count_bytes skip=" +
                  std::to_string(r.offset) + " count=" + std::to_string(r.length) + " status=none && ";
        f.bytes += r.length;
    }
    script += "true";
    double wall = Now(CLOCK_MONOTONIC), cpu = ChildCpu();
    int status = 0;
    kivotest::RunCommand(script, &status);
    f.wall = Now(CLOCK_MONOTONIC) - wall;
    f.cpu = ChildCpu() - cpu;
    if (status != 0)
        std::fprintf(stderr, "dd failed\n");
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void ComparePlayback(const char *label, const PlaybackImage &img, int rounds)
{
    std::vector<double> playWall, playCpu, readWall, readCpu, ratios;
    Figures play, read;
    std::string dropped;
    for (int i = 0; i < rounds; ++i) {
        // Interleaved, and each side first in turn.
        for (int side = 0; side < 2; ++side) {
            dropped = DropCachedPages(img.path);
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
        ratios.push_back(readWall.back() / playWall.back());
    }
    std::printf("%s (mean frame %.0f bytes, %d rounds, %s, medians):\n", label, img.frameBytes, rounds,
                dropped.c_str());
    std::printf("  playback  %llu frames, %7.1f MB of frames in %.3f s wall, %.3f s CPU\n",
                (unsigned long long)play.frames, double(play.bytes) / 1e6, Median(playWall), Median(playCpu));
    std::printf("  dd        %7.1f MB of sections in %.3f s wall, %.3f s CPU (iflag=direct bs=512K)\n",
                double(read.bytes) / 1e6, Median(readWall), Median(readCpu));
    std::sort(ratios.begin(), ratios.end());
    std::printf("  ratio     %.2f (dd's wall time over playback's, per round: %.2f to %.2f)\n", Median(ratios),
                ratios.front(), ratios.back());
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

std::string ManySectionsImage(int sections, std::vector<GUID> &channels)
{
    std::string json = R"({"format": "disk", "seed": "bench_many", "probe_offset": 1073741824,
      "clips": {"short": {"size": "176x144", "rate": 25, "seconds": 1, "gop": 25, "qp": 30}},
      "channels": [)";
    channels.clear();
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
    return Make("many" + std::to_string(sections), json);
}

// Open, channel, date and record-log searches, in seconds.
std::vector<double> OpenAndSearch(const std::string &image, const std::vector<GUID> &channels, int n[3])
{
    double wall = Now(CLOCK_MONOTONIC);
    avp_dir_handle dir = OpenDir(image, channels);
    std::vector<double> t = {Now(CLOCK_MONOTONIC) - wall};
    t.push_back(TimeSearch([] { return AVPSTORE_CreateSearchRecordChannel(0); }, &n[0]));
    t.push_back(TimeSearch(
        [&] { return AVPSTORE_CreateSearchRECDate(channels.data(), uint32_t(channels.size())); }, &n[1]));
    t.push_back(TimeSearch(
        [&] {
            return AVPSTORE_CreateSearchRECLog(channels.data(), uint32_t(channels.size()), 0xFFFFFFFF, 0, 0xFFFFFFF0);
        },
        &n[2]));
    AVPSTORE_RemovePlayBackDir(dir);
    return t;
}

// Each size in turn, the page cache dropped before each opening.
void Scale(const std::vector<int> &sizes, int rounds)
{
    std::vector<std::string> images;
    std::vector<std::vector<GUID>> channels(sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k)
        images.push_back(ManySectionsImage(sizes[k], channels[k]));
    std::vector<std::vector<std::vector<double>>> times(sizes.size(), std::vector<std::vector<double>>(5));
    int n[3] = {};
    std::string dropped;
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sizes.size(); ++k) {
            if (images[k].empty())
                continue;
            dropped = DropCachedPages(images[k]);
            std::vector<double> t = OpenAndSearch(images[k], channels[k], n);
            for (size_t i = 0; i < t.size(); ++i) {
                times[k][i].push_back(t[i]);
                times[k][4].resize(size_t(r) + 1);
                times[k][4][size_t(r)] += t[i];
            }
        }
    for (size_t k = 0; k < sizes.size(); ++k)
        std::printf("%d sections (TZ %s, %d rounds, %s, medians): open %.3f s, channel search %.3f s, date search "
                    "%.3f s, record-log search %.3f s; total %.3f s\n",
                    sizes[k], std::getenv("TZ") ? std::getenv("TZ") : "unset", rounds, dropped.c_str(),
                    Median(times[k][0]), Median(times[k][1]), Median(times[k][2]), Median(times[k][3]),
                    Median(times[k][4]));
    std::printf("  answers of the last: %d, %d and %d bytes\n", n[0], n[1], n[2]);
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
        "recorder64k", R"({"size": "704x576", "rate": 25, "seconds": 20, "gop": 50, "qp": 26, "noise": 10})",
        67108864);
    if (big.path.empty() || recorder.path.empty())
        return 1;
    // KIVO_BENCH_TASK_BLOCKS: the read blocks each playback brings (the
    // parameter TaskBlockNumber), to see what deeper read-ahead gives.
    const char *taskBlocks = std::getenv("KIVO_BENCH_TASK_BLOCKS");
    std::string xml = taskBlocks ? std::string("<AVPStoreConfig><AVPParamer><TaskBlockNumber>") + taskBlocks +
                                       "</TaskBlockNumber></AVPParamer></AVPStoreConfig>"
                                 : std::string();
    AVPSTORE_Initial(nullptr, xml.empty() ? nullptr : xml.c_str(), int(xml.size()));
    if (!scaleOnly) {
        ComparePlayback("large frames", big, rounds);
        ComparePlayback("recorder frames", recorder, rounds);
    }
    std::fflush(stdout);
    Scale({sections / 10, sections}, rounds);
    AVPSTORE_Quit();
    return 0;
}
