// The sixteen-channel disk image of the end-to-end runs: its times, its
// recorder channels and the channels with something special about them.
#pragma once

#include "avpstore/read_fixture.h"
#include "common/guid_text.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include <strings.h>

namespace e2etest {

constexpr uint32_t kTen = 1709632800;          // 2024-03-05 10:00:00 UTC
constexpr uint32_t kSeconds = 8;               // every channel's window
constexpr int64_t kFrame = 400000;             // one frame at 25 per second, in 100 ns
constexpr int64_t kSecond = 10000000;          // in 100 ns
constexpr int64_t kEpochTo1601 = 116444736000000000LL;
constexpr int kPanes = 16;
// Recorder channels by their place in the image: one has a record gap from
// 10:00:01 to 10:00:02, two carry G.711 sound; two more pane channels get
// no working player (a node of another device type, a pane without window).
constexpr int kGapChannel = 14, kOtherTypeChannel = 15, kNoWindowChannel = 16;
constexpr int kSoundChannels[] = {2, 3};

inline GUID RecorderChannel(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "{E2E0C0DE-0000-4000-8000-0000000000%02X}", n);
    return StringToGuid(text);
}

inline int64_t FileTimeOf(uint32_t seconds)
{
    return int64_t(seconds) * kSecond + kEpochTo1601;
}

// Seconds since 1970 of a picture time.
inline uint32_t SecondsOf(int64_t fileTime)
{
    return uint32_t((fileTime - kEpochTo1601) / kSecond);
}

// The video frame times the image holds for a recorder channel in [from, to).
inline std::vector<int64_t> TruthTimes(const avptest::Truth &truth, int channel, uint32_t from, uint32_t to)
{
    const std::string name = GuidToString(RecorderChannel(channel));
    std::set<int64_t> times;
    for (const avptest::TruthFrame &f : truth.frames)
        if (f.kind == 0 && strcasecmp(f.channel.c_str(), name.c_str()) == 0 && int64_t(f.time) >= FileTimeOf(from) &&
            int64_t(f.time) < FileTimeOf(to))
            times.insert(int64_t(f.time));
    return {times.begin(), times.end()};
}

} // namespace e2etest
