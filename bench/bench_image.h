// What the stream benchmarks share: a disk image of N channels recording
// the same clip from one start, made once with the format tool in the build
// tree, and the forward playbacks of a window pulled in turn on one thread.
#pragma once

#include "avpstore.h"
#include "support/test_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchimage {

inline double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::string GuidText(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// root/name: the channels "Cam<n>" record clip (a format-tool clip object)
// from 2024-05-01 08:00:00, with sound when asked; sections of the given
// length. Empty on failure.
inline std::string MakeImage(const std::string &root, const std::string &name, const std::vector<GUID> &channels,
                             const std::string &clip, bool audio, unsigned sectionLength)
{
    std::string out = root + "/" + name;
    if (access(out.c_str(), F_OK) == 0)
        return out;
    std::string json = R"({"format": "disk", "seed": ")" + name + R"(", "probe_offset": 1073741824,
      "clips": {"c": )" + clip + R"(}, "channels": [)";
    std::string recordings;
    for (size_t n = 0; n < channels.size(); ++n) {
        json += std::string(n ? "," : "") + R"({"guid": ")" + GuidText(channels[n]) + R"(", "name": "Cam)" +
                std::to_string(n) + R"(", "ip": "10.0.0.9", "port": 8000})";
        recordings += std::string(n ? "," : "") + R"({"channel": )" + std::to_string(n) +
                      R"(, "start": "2024-05-01 08:00:00", "clip": "c", "audio": )" + (audio ? "true" : "false") +
                      "}";
    }
    json += R"(], "partitions": [{"sections": 3, "section_length": )" + std::to_string(sectionLength) +
            R"(}], "recordings": [)" + recordings + "]}";
    kivotest::RunCommand("mkdir -p '" + root + "'");
    std::ofstream(out + ".json") << json;
    std::fprintf(stderr, "making the image with the format tool...\n");
    int status = 0;
    std::string log = kivotest::RunCommand("cd '" + KIVO_SOURCE_DIR + "' && python3 -m tools.avpfmt make --cache '" + root +
                                               "/clips' '" + out + ".json' '" + out + "' 2>&1",
                                           &status);
    if (status != 0) {
        std::fprintf(stderr, "avpfmt: %s\n", log.c_str());
        return std::string();
    }
    return out;
}

// The forward playbacks of the window [start, end] of the channels, pulled
// in turn with AVPSTORE_GetTaskNext until each ends; the frames taken.
inline uint64_t PullPlaybacks(const std::vector<GUID> &channels, uint32_t start, uint32_t end)
{
    uint64_t frames = 0;
    std::vector<avp_task_handle> tasks;
    for (const GUID &channel : channels) {
        record_log_item record{};
        record.channel = channel;
        tasks.push_back(AVPSTORE_CreatePlayback(&record, 1, start, end));
    }
    size_t open = tasks.size();
    while (open > 0) {
        bool got = false;
        for (avp_task_handle &task : tasks) {
            if (task == 0)
                continue;
            void *out = nullptr;
            int r = AVPSTORE_GetTaskNext(task, &out);
            if (r == AVPSTORE_FRAME_RESULT) {
                ++frames;
                got = true;
            } else if (r == -1) {
                AVPSTORE_DestroyTask(task);
                task = 0;
                --open;
            }
        }
        if (!got)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return frames;
}

} // namespace benchimage
