// Storage engine figures, as a plain program:
//  - playback: one channel's whole recording pulled through a playback task
//    as fast as GetTaskNext gives frames, against dd reading the same byte
//    ranges unbuffered (iflag=direct bs=512K), at two frame sizes (about
//    2 MB, and about 64 KB as a recorder writes them); the page cache is
//    dropped before each, the sides run interleaved, at least five times
//    each, and the medians of wall and CPU time are printed. Each playback
//    runs in a process of its own (this program with "play"), which counts
//    its page faults and the time with no read in flight (every pread of
//    the engine passes through this program, below). With --baseline DIR
//    the same playback also runs on the libraries in DIR (a build of an
//    earlier commit), in the same rounds, side by side;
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
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Time with at least one pread in flight, over every thread.
struct ReadClock {
    std::mutex lock;
    int inFlight = 0;
    double since = 0;
    double busy = 0;
    uint64_t reads = 0;
};

ReadClock &Reads()
{
    static ReadClock *clock = new ReadClock;
    return *clock;
}

using PreadFn = ssize_t (*)(int, void *, size_t, off_t);

ssize_t TimedPread(const char *name, int fd, void *buf, size_t n, off_t offset)
{
    static PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, name));
    ReadClock &c = Reads();
    {
        std::lock_guard<std::mutex> g(c.lock);
        if (c.inFlight++ == 0)
            c.since = Now(CLOCK_MONOTONIC);
        ++c.reads;
    }
    ssize_t r = real(fd, buf, n, offset);
    {
        std::lock_guard<std::mutex> g(c.lock);
        if (--c.inFlight == 0)
            c.busy += Now(CLOCK_MONOTONIC) - c.since;
    }
    return r;
}

} // namespace

// The engine's reads come here first (the program exports these names, so
// they stand before the C library's for the libraries it loads).
extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t offset)
{
    return TimedPread("pread", fd, buf, n, offset);
}

extern "C" ssize_t pread64(int fd, void *buf, size_t n, off_t offset)
{
    return TimedPread("pread64", fd, buf, n, offset);
}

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
    uint64_t faults = 0; // page faults (minor and major) of the playback
    double idle = 0;     // share of the wall time with no read in flight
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
    std::string log = kivotest::RunCommand("cd '" + KIVO_SOURCE_DIR + "' && python3 -m tools.avpfmt make --cache '" + root +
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

uint64_t Faults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return uint64_t(u.ru_minflt + u.ru_majflt);
}

// The playback itself, in the process that prints its figures.
Figures PlayHere(const std::string &path, const GUID &channel)
{
    Figures f;
    avp_dir_handle dir = OpenDir(path, {channel});
    record_log_item record{};
    record.channel = channel;
    ReadClock &reads = Reads();
    double busy0 = 0;
    {
        std::lock_guard<std::mutex> g(reads.lock);
        busy0 = reads.busy;
    }
    uint64_t faults = Faults();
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
    f.faults = Faults() - faults;
    {
        std::lock_guard<std::mutex> g(reads.lock);
        f.idle = f.wall > 0 ? 1.0 - (reads.busy - busy0) / f.wall : 0;
    }
    AVPSTORE_DestroyTask(task);
    AVPSTORE_RemovePlayBackDir(dir);
    return f;
}

// A playback in a process of its own, on the libraries in libDir (empty:
// this build's).
Figures Playback(const PlaybackImage &img, const std::string &libDir)
{
    Figures f;
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return f;
    std::string env = libDir.empty() ? std::string() : "LD_LIBRARY_PATH='" + libDir + "' ";
    int status = 0;
    std::string text =
        kivotest::RunCommand(env + "'" + std::string(self, size_t(n)) + "' play '" + img.path + "'", &status);
    // The figures are the last line: the engine may print before them.
    size_t cut = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
    std::istringstream in(cut == std::string::npos ? text : text.substr(cut + 1));
    if (status != 0 || !(in >> f.wall >> f.cpu >> f.bytes >> f.frames >> f.faults >> f.idle))
        std::fprintf(stderr, "playback%s failed\n", libDir.empty() ? "" : " on the baseline");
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

struct Side {
    const char *name;
    std::string libDir; // playback on these libraries; dd when name is "dd"
    std::vector<double> wall, cpu, faults, idle;
    Figures last;
};

void ComparePlayback(const char *label, const PlaybackImage &img, int rounds, const std::string &baseline)
{
    std::vector<Side> sides = {{"dd", "", {}, {}, {}, {}, {}}, {"playback", "", {}, {}, {}, {}, {}}};
    if (!baseline.empty())
        sides.push_back({"baseline", baseline, {}, {}, {}, {}, {}});
    std::string dropped;
    for (int i = 0; i < rounds; ++i) {
        // Interleaved, and each side first in turn.
        for (size_t k = 0; k < sides.size(); ++k) {
            Side &side = sides[(k + size_t(i)) % sides.size()];
            dropped = DropCachedPages(img.path);
            side.last = std::string(side.name) == "dd" ? DirectRead(img) : Playback(img, side.libDir);
            side.wall.push_back(side.last.wall);
            side.cpu.push_back(side.last.cpu);
            side.faults.push_back(double(side.last.faults));
            side.idle.push_back(side.last.idle);
        }
    }
    std::printf("%s (mean frame %.0f bytes, %d rounds, %s, medians):\n", label, img.frameBytes, rounds,
                dropped.c_str());
    double ddWall = Median(sides[0].wall);
    std::printf("  dd        %7.1f MB of sections in %.3f s wall, %.3f s CPU (iflag=direct bs=512K)\n",
                double(sides[0].last.bytes) / 1e6, ddWall, Median(sides[0].cpu));
    for (size_t k = 1; k < sides.size(); ++k) {
        const Side &s = sides[k];
        std::vector<double> ratios;
        for (size_t r = 0; r < s.wall.size(); ++r)
            ratios.push_back(s.wall[r] > 0 ? sides[0].wall[r] / s.wall[r] : 0);
        std::sort(ratios.begin(), ratios.end());
        std::printf("  %-9s %llu frames, %7.1f MB of frames in %.3f s wall, %.3f s CPU; ratio %.2f (per round "
                    "%.2f to %.2f); %.0f page faults; %.1f %% of the time no read in flight\n",
                    s.name, (unsigned long long)s.last.frames, double(s.last.bytes) / 1e6, Median(s.wall),
                    Median(s.cpu), Median(ratios), ratios.front(), ratios.back(), Median(s.faults),
                    100 * Median(s.idle));
    }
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

std::string EngineXml()
{
    // KIVO_BENCH_TASK_BLOCKS: the read blocks each playback brings (the
    // parameter TaskBlockNumber), to see what deeper read-ahead gives.
    const char *taskBlocks = std::getenv("KIVO_BENCH_TASK_BLOCKS");
    return taskBlocks ? std::string("<AVPStoreConfig><AVPParamer><TaskBlockNumber>") + taskBlocks +
                            "</TaskBlockNumber></AVPParamer></AVPStoreConfig>"
                      : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    // Arguments: the number of playback rounds (at least 5), or "scale" for
    // the many-sections figures alone, then optionally --baseline LIBDIR.
    // "play IMAGE" is one playback, its figures printed on one line.
    std::string xml = EngineXml();
    if (argc == 3 && std::string(argv[1]) == "play") {
        AVPSTORE_Initial(nullptr, xml.empty() ? nullptr : xml.c_str(), int(xml.size()));
        Figures f = PlayHere(argv[2], Guid(0xB0000000, 1));
        AVPSTORE_Quit();
        std::printf("%.6f %.6f %llu %llu %llu %.6f\n", f.wall, f.cpu, (unsigned long long)f.bytes,
                    (unsigned long long)f.frames, (unsigned long long)f.faults, f.idle);
        return f.frames != 0 ? 0 : 1;
    }
    std::string baseline;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else
            args.push_back(argv[i]);
    }
    bool scaleOnly = !args.empty() && args[0] == "scale";
    int rounds = !args.empty() && !scaleOnly ? std::max(5, std::atoi(args[0].c_str())) : 5;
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
    AVPSTORE_Initial(nullptr, xml.empty() ? nullptr : xml.c_str(), int(xml.size()));
    if (!scaleOnly) {
        ComparePlayback("large frames", big, rounds, baseline);
        ComparePlayback("recorder frames", recorder, rounds, baseline);
    }
    std::fflush(stdout);
    if (std::getenv("KIVO_BENCH_NO_SCALE") == nullptr)
        Scale({sections / 10, sections}, rounds);
    AVPSTORE_Quit();
    return 0;
}
