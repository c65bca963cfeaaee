// What the player benchmarks share: H.264 clips of ffmpeg's moving test
// pattern made once per size, wrapped as the player's input receives them,
// and the CPU time of the process's threads by kind, read from the kernel
// (/proc/self/task/*/schedstat: nanoseconds run, per thread).
#pragma once

#include "kivo_frame.h"
#include "mediaplay/decode_support.h"
#include "mediaplay/video_clip_support.h"

#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace playerbench {

using videotest::Bytes;

constexpr uint64_t kStartTime = 133'000'000'000'000'000ULL; // 100 ns since 1601
constexpr uint64_t kFrameTicks = 400'000;                    // 40 ms: 25 pictures a second

// The packets of a clip of the size, seconds long at 25 pictures a second,
// a key frame each second (as recorders code); made once, kept in /tmp.
inline const std::vector<Bytes> &Packets(int width, int height, int seconds)
{
    static std::map<std::string, std::vector<Bytes>> clips;
    const std::string name = "/tmp/kivo_player_bench_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                             std::to_string(seconds) + "s.h264";
    auto &packets = clips[name];
    if (packets.empty()) {
        if (access(name.c_str(), R_OK) != 0)
            videotest::MakeClip(name, width, height, seconds * 25,
                                "-c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264");
        packets = videotest::SplitPackets(videotest::ReadFile(name), videotest::Codec::H264);
    }
    return packets;
}

inline bool HasIdr(const Bytes &unit)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// The packets as a player's input receives them, repeated loops times with
// times running on, then the end marker.
inline std::vector<Bytes> Frames(const std::vector<Bytes> &packets, int width, int height, int loops = 1)
{
    std::vector<Bytes> frames;
    uint32_t number = 0;
    for (int loop = 0; loop < loops; ++loop)
        for (const Bytes &packet : packets) {
            decodetest::frame_spec spec;
            spec.key = HasIdr(packet);
            if (spec.key)
                spec.ext = decodetest::VideoExt(uint16_t(width), uint16_t(height), MakeFourCC('H', '2', '6', '4'));
            spec.payload = packet;
            spec.number = ++number;
            spec.timeA = kStartTime + uint64_t(number) * kFrameTicks;
            spec.timeB = 1'000'000 + uint64_t(number) * kFrameTicks;
            frames.push_back(decodetest::BuildFrame(spec));
        }
    decodetest::frame_spec end;
    end.kind = SHFL_MEDIA_END;
    frames.push_back(decodetest::BuildFrame(end));
    return frames;
}

// The kind of a thread, by its kernel name.
inline std::string KindOf(const std::string &comm)
{
    for (const char *kind : {"Decode Thread", "Play Clock", "Display Draw", "Feeder"})
        if (comm.rfind(kind, 0) == 0)
            return kind;
    return "other";
}

// Nanoseconds every thread of the process has run so far, summed by kind;
// threads that ended are not counted (the player's threads live on).
inline std::map<std::string, int64_t> ThreadCpu()
{
    std::map<std::string, int64_t> byKind;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return byKind;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::ifstream commFile(base + "/comm");
        std::getline(commFile, comm);
        int64_t ran = 0;
        std::ifstream(base + "/schedstat") >> ran;
        byKind[KindOf(comm)] += ran;
    }
    closedir(dir);
    return byKind;
}

inline std::map<std::string, int64_t> Minus(std::map<std::string, int64_t> a, const std::map<std::string, int64_t> &b)
{
    for (const auto &[kind, ns] : b)
        a[kind] -= ns;
    return a;
}

inline int64_t Sum(const std::map<std::string, int64_t> &cpu, bool withOther = true)
{
    int64_t total = 0;
    for (const auto &[kind, ns] : cpu)
        if (withOther || kind != "other")
            total += ns;
    return total;
}

} // namespace playerbench
