// Export throughput of the backup writer: the frames of a 1080p clip (made
// once by the format tool, handed in again and again with later times)
// written through BACKUP_BackupStreamInput into a backup folder, against
// `cp` of the same frame bytes to the same file system. Both end with a
// sync, so both count the bytes on the disk.
#include "backup.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 40;       // times the clip is handed in
// Counted in 100 ns units, 100,000,000 for one round. It has to match the --seconds 10 that
// MakeFrames asks for, or the rounds would overlap in time or leave gaps.
constexpr uint64_t kRoundTicks = 10 * 10000000ull; // the clip's 10 s
constexpr int kInFlight = 64;     // frames queued ahead of the writer

std::string g_root;
std::vector<std::string> g_frames;
// Bytes handed in by Export; Copy divides by it, so Export has to run first.
uint64_t g_payload = 0;
double g_exportRate = 0;
double g_copyRate = 0;

// OnFrame raises these while Export sleeps and polls them, hence atomics.
std::atomic<uint64_t> g_written{0};
std::atomic<uint64_t> g_failed{0};

// A failed frame is counted too, so that Export's waits end even when writes fail.
void OnFrame(backup_stream_id, const _backup_frame_info &, const FILETIME &, void *, unsigned result)
{
    (result == 0 ? g_written : g_failed)++;
}

// Cuts the clip file into whole records, header included, as BACKUP_BackupStreamInput takes them.
// The clip is made only if it does not exist, so after changing the tool's options the old file
// must be deleted.
bool MakeFrames()
{
    g_root = std::string(KIVO_BINARY_DIR) + "/bench-backup";
    std::string clip = g_root + "/clip1080.shfl";
    kivotest::RunCommand("mkdir -p '" + g_root + "'");
    std::string log = kivotest::RunCommand(
        "test -e '" + clip + "' || (cd '" + KIVO_SOURCE_DIR + "' && python3 -m tools.avpfmt frames --cache '" + g_root +
        "/clips' --channel '{F6000000-0000-4000-8000-0000000000F6}' --start 1709632800 --size 1920x1080 "
        "--seconds 10 --noise 10 --audio '" +
        clip + "')");
    std::ifstream in(clip, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A record is a 44-byte header followed by as many bytes as the 32-bit field at offset 24
    // says: with 1000 there, the record takes 1044 bytes and the next starts right behind it.
    for (size_t at = 0; at + 44 <= all.size();) {
        uint32_t after;
        std::memcpy(&after, all.data() + at + 24, 4);
        g_frames.push_back(all.substr(at, 44 + size_t(after)));
        at += 44 + size_t(after);
    }
    if (g_frames.empty())
        std::fprintf(stderr, "no frames: %s\n", log.c_str());
    return !g_frames.empty();
}

void Export(benchmark::State &state)
{
    for (auto _ : state) {
        std::string dir = g_root + "/out";
        // Done before the clock starts, with a sync, so that earlier unwritten data is not charged
        // to the export.
        kivotest::RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && sync");
        backup_file_handle backup = BACKUP_CreateBackup(dir.c_str());
        std::list<record_log_item> none;
        BACKUP_RecordLogInput(backup, &none);
        // The GUID is the one given to the format tool as --channel.
        BACKUP_AttachStream(backup, 1, GUID{0xF6000000, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xF6}}, "bench");
        BACKUP_SetStreamCallBack(1, OnFrame, nullptr);
        g_written = 0;
        g_failed = 0;
        uint64_t handed = 0, bytes = 0;
        auto begin = std::chrono::steady_clock::now();
        for (int round = 0; round < kRounds; ++round)
            for (std::string f : g_frames) {
                // The 64-bit time at offset 28 is moved on by whole rounds. f is a copy, so each
                // shift starts from the clip's own time: round 3 adds 300,000,000 ticks, 30 s.
                uint64_t t;
                std::memcpy(&t, f.data() + 28, 8);
                t += uint64_t(round) * kRoundTicks;
                std::memcpy(f.data() + 28, &t, 8);
                // Holds back once 64 frames are unanswered: with 100 handed in and 36 reported it
                // waits, and goes on at 37.
                while (handed - g_written - g_failed >= uint64_t(kInFlight))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                BACKUP_BackupStreamInput(1, f.data(), unsigned(f.size()));
                ++handed;
                bytes += f.size();
            }
        // Every frame must be reported before the stream is detached.
        while (g_written + g_failed < handed)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        BACKUP_DetachStream(1);
        // The worker closes the stream on its next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Inside the timing, as is the 100 ms pause above.
        kivotest::RunCommand("sync");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        g_payload = bytes;
        g_exportRate = double(bytes) / seconds;
        BACKUP_DestroyBackup(backup);
        kivotest::RunCommand("rm -rf '" + dir + "'");
        state.counters["failed"] = double(g_failed);
        state.SetBytesProcessed(int64_t(bytes));
    }
}

// Writes the same frames, as many times over, to one file, so its size equals g_payload; the times
// inside are left unshifted, which does not change the length.
void Copy(benchmark::State &state)
{
    std::string src = g_root + "/payload.bin", dst = g_root + "/payload.copy";
    {
        std::ofstream out(src, std::ios::binary);
        for (int round = 0; round < kRounds; ++round)
            for (const std::string &f : g_frames)
                out.write(f.data(), std::streamsize(f.size()));
    }
    for (auto _ : state) {
        // Flushes the freshly written source too, so that the timed sync covers the copy alone.
        kivotest::RunCommand("rm -f '" + dst + "' && sync");
        auto begin = std::chrono::steady_clock::now();
        kivotest::RunCommand("cp '" + src + "' '" + dst + "' && sync");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        g_copyRate = double(g_payload) / seconds;
        state.SetBytesProcessed(int64_t(g_payload));
    }
    kivotest::RunCommand("rm -f '" + src + "' '" + dst + "'");
}

} // namespace

int main(int argc, char **argv)
{
    if (!MakeFrames())
        return 1;
    BACKUP_Init();
    BACKUP_Start();
    // Registered before the copy, which needs its byte count. Real time is used because the work
    // happens in the backup worker and in child processes, which this thread's CPU time would
    // miss.
    benchmark::RegisterBenchmark("BackupExport1080p", Export)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("CopyOfTheSameBytes", Copy)->Iterations(1)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If the copy was filtered out on the command line, its rate stays 0 and the ratio prints as
    // 0.00.
    std::printf("export %.1f MB/s, cp %.1f MB/s, ratio %.2f (%.0f MB of frames)\n", g_exportRate / 1e6,
                g_copyRate / 1e6, g_copyRate > 0 ? g_exportRate / g_copyRate : 0.0, double(g_payload) / 1e6);
    BACKUP_Stop();
    return 0;
}
