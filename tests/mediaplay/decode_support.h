// Helpers of the decode engine and input queue tests: a scoped counter of
// failed-check reports, frame extensions and 'SHFL' frames built in memory.
#pragma once

#include "common/share_manager.h"
#include "kivo_frame.h"

#include <cstring>
#include <string>
#include <vector>

namespace decodetest {

using Bytes = std::vector<BYTE>;

// Counts the failed checks reported while it lives.
class AssertCounter : public CShareLogSink {
public:
    // The manager gets this object's own address, so the counter must stay where it was built
    // until the destructor takes it off.
    AssertCounter() { CShareManager::Instance().AddLogSink(this); }
    ~AssertCounter() override { CShareManager::Instance().RemoveLogSink(this); }
    void OnAssert(const char *text, const char *, const char *file, int line) override
    {
        ++count;
        last = std::string(file) + ":" + std::to_string(line) + " " + text;
    }
    void OnMessage(const char *, const char *, const char *, int) override {}
    void OnError(const char *, const char *, const char *, int) override {}
    int count = 0;
    std::string last;
};

inline Bytes VideoExt(uint16_t width, uint16_t height, uint32_t fourcc)
{
    // Zeroed first, so fields not set below go out as 0; the struct's memory is then copied as it
    // stands.
    _shfl_frame_ext ext{};
    ext.dwVideoFormat = fourcc;
    ext.picture.width = width;
    ext.picture.height = height;
    const BYTE *p = reinterpret_cast<const BYTE *>(&ext);
    return Bytes(p, p + sizeof ext);
}

inline Bytes AudioExt(uint16_t format, uint32_t rate = 8000)
{
    _shfl_frame_ext ext{};
    // Stays 1 whatever the rate is; the rate goes into samplesPerSec.
    ext.rateOrChannels = 1;
    ext.dwAudioFormat = format;
    ext.audio.bitsPerSample = 16;
    ext.samplesPerSec = rate;
    const BYTE *p = reinterpret_cast<const BYTE *>(&ext);
    return Bytes(p, p + sizeof ext);
}

// Taking the first argument by value lets BuildFrame move its buffer in, and makes Concat(x, x)
// work, since the insert never reads from the vector it grows.
inline Bytes Concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One frame: head, media information, ext, payload, then extra bytes.
struct frame_spec {
    uint8_t kind = SHFL_MEDIA_VIDEO;
    bool key = false;
    Bytes ext;
    Bytes payload;
    uint32_t number = 0;
    // Goes into the head's frameTime, while timeB goes into the media information's mediaTime, so
    // the two can differ.
    uint64_t timeA = 0;
    uint64_t timeB = 0;
    size_t extra = 0;
};

inline Bytes BuildFrame(const frame_spec &f)
{
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    head.keyFrame = f.key ? 1 : 0;
    // Leaves out f.extra: a 12-byte ext and a 100-byte payload give SHFL_MEDIA_INFO_SIZE + 112,
    // with or without extra bytes.
    head.lengthAfterHead = uint32_t(SHFL_MEDIA_INFO_SIZE + f.ext.size() + f.payload.size());
    head.frameTime = f.timeA;
    head.frameNumber = f.number;
    _shfl_media_info info{};
    info.mediaKind = f.kind;
    // One byte holds this length, so ext must stay within 255 bytes; 256 would be stored as 0.
    info.extLength = uint8_t(f.ext.size());
    info.payloadLength = uint32_t(f.payload.size());
    info.mediaTime = f.timeB;
    Bytes out(sizeof head + sizeof info);
    std::memcpy(out.data(), &head, sizeof head);
    std::memcpy(out.data() + sizeof head, &info, sizeof info);
    out = Concat(Concat(std::move(out), f.ext), f.payload);
    // The added zeros lie past the length the head declares.
    out.resize(out.size() + f.extra, 0);
    return out;
}

} // namespace decodetest
