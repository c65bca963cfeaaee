// Live frames as a recorder's encoder hands them to the engine (video key,
// special and plain frames, audio frames), a stream provider that opens
// numbered streams, and a state observer that writes down what it is told.
#pragma once

#include "avpstore_record.h"
#include "common/guid_text.h"
#include "common/share_manager.h"
#include "common/shfl_frame.h"
#include "common/time_value.h"
#include "report_sink.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace avptest {

enum class Live { Key, Special, Plain, Audio };

// A frame whose head carries only what an encoder fills: the engine sets
// its time, length and channel. Its number tells frames apart.
inline std::string LiveFrame(Live kind, uint32_t number, uint32_t payload = 200)
{
    bool key = kind == Live::Key;
    std::string f(SHFL_MIN_FRAME + (key ? SHFL_EXT_SIZE : 0) + payload, '\0');
    _shfl_frame_head h{};
    h.magic = SHFL_MAGIC;
    h.keyFrame = key ? 1 : 0;
    h.frameNumber = number;
    _shfl_media_info m{};
    m.mediaKind = kind == Live::Audio ? SHFL_MEDIA_AUDIO : SHFL_MEDIA_VIDEO;
    m.extLength = key ? SHFL_EXT_SIZE : 0;
    m.special = kind == Live::Special ? SHFL_SPECIAL_INDEXED : 0;
    m.payloadLength = payload;
    std::memcpy(f.data(), &h, sizeof(h));
    std::memcpy(f.data() + SHFL_HEAD_SIZE, &m, sizeof(m));
    for (uint32_t i = 0; i < payload; ++i)
        f[f.size() - payload + i] = static_cast<char>(number * 31 + i);
    return f;
}

inline uint64_t FileTimeAtMs(uint32_t seconds, uint32_t milliseconds = 0)
{
    return kFileTimeOf1970 + uint64_t(seconds) * kFileTimeUnitsPerSecond + uint64_t(milliseconds) * 10000;
}

// Hands out stream handles from 1 and writes down every call.
class FakeProvider : public CAVPStoreStreamProvider {
public:
    struct Call {
        std::string what; // "main", "change", "sub", "on", "off", "close"
        GUID channel;
        uint32_t handle;
    };
    uint32_t OpenMainStream(const GUID &channel, uint32_t, uint8_t, uint32_t, bool) override
    {
        return Add("main", channel, 0);
    }
    void ChangeMainStream(uint32_t handle, uint32_t, uint8_t, uint32_t) override { Add("change", GUID_NULL, handle); }
    uint32_t OpenSubStream(const GUID &channel, bool) override { return Add("sub", channel, 0); }
    void OptionOn(uint32_t handle) override { Add("on", GUID_NULL, handle); }
    void OptionOff(uint32_t handle) override { Add("off", GUID_NULL, handle); }
    void CloseStream(uint32_t handle) override { Add("close", GUID_NULL, handle); }

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    // "main:1 sub:2 close:1" for the calls so far.
    std::string Trace()
    {
        std::string out;
        for (const Call &c : Calls())
            out += (out.empty() ? "" : " ") + c.what + ":" + std::to_string(c.handle);
        return out;
    }
    std::atomic<bool> refuse{false};

private:
    uint32_t Add(const std::string &what, const GUID &channel, uint32_t handle)
    {
        std::lock_guard<std::mutex> g(m_lock);
        bool opens = what == "main" || what == "sub";
        if (opens)
            handle = refuse ? 0 : ++m_next;
        m_calls.push_back({what, channel, handle});
        return handle;
    }
    std::mutex m_lock;
    std::vector<Call> m_calls;
    uint32_t m_next = 0;
};

// Writes down every record state it is told, as "flags" per call.
class StateLog : public CAVPStoreStateObserver {
public:
    void OnRecordState(const GUID &channel, uint32_t flags) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        states.push_back({channel, flags});
    }
    void OnWriteFailure(const GUID &) override { ++writeFailures; }
    void OnBadBlock(const GUID &) override { ++badBlocks; }
    void OnFirstDiskSet(const GUID &, bool) override { ++firstDisk; }
    void OnSecondDiskSet(const GUID &, bool) override { ++secondDisk; }
    void OnDiskUnavailable(const GUID &disk, bool) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        unavailable.push_back(disk);
    }
    std::vector<std::pair<GUID, uint32_t>> States()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return states;
    }

    std::mutex m_lock;
    std::vector<std::pair<GUID, uint32_t>> states;
    std::vector<GUID> unavailable;
    std::atomic<int> writeFailures{0}, badBlocks{0}, firstDisk{0}, secondDisk{0};
};

} // namespace avptest
