// Frames to hand to the backup writer (clips of the format tool, or small
// frames built here), a record of the writer's callbacks, and the format
// tool's dump of a written folder.
#pragma once

#include "avpstore/base/avp_parameter.h"
#include "backup.h"
#include "common/guid_text.h"
#include "common/mem_block.h"
#include "common/time_value.h"
#include "read_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace avptest {

// Splits a file of frames written one after the other.
inline std::vector<std::string> LoadFrameFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    for (size_t at = 0; at + SHFL_HEAD_SIZE <= all.size();) {
        _shfl_frame_head h;
        std::memcpy(&h, all.data() + at, sizeof(h));
        size_t len = SHFL_HEAD_SIZE + size_t(h.lengthAfterHead);
        out.push_back(all.substr(at, len));
        at += len;
    }
    return out;
}

// The format tool's frames of one channel (made once for their content,
// CachedFixture).
inline std::vector<std::string> ClipFrames(const std::string &name, const std::string &args)
{
    std::string out = CachedFixture(name + ".shfl", std::string(), std::string(), "frames " + args);
    EXPECT_FALSE(out.empty()) << name;
    return LoadFrameFile(out);
}

inline std::string MakeFrame(const GUID &channel, uint8_t kind, bool key, uint64_t time, uint32_t payloadLength,
                             uint32_t number = 0, uint8_t special = 0, uint8_t fill = 0)
{
    // Key frames and sound carry their extension.
    uint32_t ext = key || kind == SHFL_MEDIA_AUDIO ? SHFL_EXT_SIZE : 0;
    std::string f(SHFL_MIN_FRAME + ext + payloadLength, char(fill));
    _shfl_frame_head h{};
    h.magic = SHFL_MAGIC;
    h.keyFrame = key ? 1 : 0;
    h.channel = channel;
    h.lengthAfterHead = SHFL_MEDIA_INFO_SIZE + ext + payloadLength;
    h.frameTime = time;
    h.frameNumber = number;
    _shfl_media_info m{};
    m.mediaKind = kind;
    m.extLength = uint8_t(ext);
    m.special = special;
    m.payloadLength = payloadLength;
    m.mediaTime = time;
    std::memcpy(f.data(), &h, sizeof(h));
    std::memcpy(f.data() + SHFL_HEAD_SIZE, &m, sizeof(m));
    if (ext) {
        _shfl_frame_ext e{};
        if (kind == SHFL_MEDIA_AUDIO) {
            e.rateOrChannels = 1;
            e.dwAudioFormat = 1;
            e.audio.bitsPerSample = 8;
            e.samplesPerSec = 8000;
        } else {
            e.dwVideoFormat = MakeFourCC('M', 'J', 'P', 'G');
            e.picture.width = 64;
            e.picture.height = 48;
        }
        std::memcpy(f.data() + SHFL_MIN_FRAME, &e, sizeof(e));
    }
    for (uint32_t i = 0; i < payloadLength; ++i)
        f[SHFL_MIN_FRAME + ext + i] = char(uint8_t(number * 7 + i + fill));
    return f;
}

inline uint64_t FileTimeAt(uint32_t seconds, uint64_t rest = 0)
{
    return (uint64_t(seconds) + 11644473600ull) * 10000000ull + rest;
}

inline uint8_t KindOf(const std::string &frame)
{
    return uint8_t(frame[SHFL_HEAD_SIZE]);
}

inline _shfl_frame_head HeadOf(const std::string &frame)
{
    _shfl_frame_head h;
    std::memcpy(&h, frame.data(), sizeof(h));
    return h;
}

// SHA-256 of each frame, to compare with dumps and playbacks.
inline std::vector<std::string> Shas(const std::vector<std::string> &frames)
{
    std::vector<std::string> out;
    for (const std::string &f : frames)
        out.push_back(Sha256(f));
    return out;
}

// Every callback of the writer, in order.
struct CallbackLog {
    struct Call {
        backup_stream_id stream;
        _backup_frame_info info;
        uint64_t time;
        unsigned result;
    };
    std::mutex lock;
    std::vector<Call> calls;

    static void Fn(backup_stream_id stream, const _backup_frame_info &info, const FILETIME &time, void *user,
                   unsigned result)
    {
        auto *self = static_cast<CallbackLog *>(user);
        std::lock_guard<std::mutex> g(self->lock);
        self->calls.push_back({stream, info, FileTimeToU64(time), result});
    }
    std::vector<Call> Of(backup_stream_id stream)
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Call> out;
        for (const Call &c : calls)
            if (c.stream == stream)
                out.push_back(c);
        return out;
    }
};

// The format tool's dump of a folder, flattened.
inline FlatDump DumpFolder(const std::string &folder, const std::string &options = std::string())
{
    return FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) + "' && python3 -m tools.avpfmt dump " + options + " '" +
                         folder + "'");
}

// The sections of a dumped folder by file name.
inline std::map<std::string, std::string> SectionsByFile(const FlatDump &d)
{
    std::map<std::string, std::string> out;
    for (uint64_t i = 0, n = Num(d, "sections.count"); i < n && n != ~0ull; ++i)
        out[Str(d, "sections." + std::to_string(i) + ".file")] = "sections." + std::to_string(i);
    return out;
}

// The frame hashes of one channel in a dumped section.
inline std::vector<std::string> DumpedFrames(const FlatDump &d, const std::string &section, const std::string &channel)
{
    std::vector<std::string> out;
    std::string base = section + ".frames." + channel;
    for (uint64_t i = 0, n = Num(d, base + ".count"); n != ~0ull && i < n; ++i)
        out.push_back(Str(d, base + "." + std::to_string(i) + ".frame_sha256"));
    return out;
}

} // namespace avptest
