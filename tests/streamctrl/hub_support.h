// Test support for the channel synchronisation and the stream hub: frames
// with chosen times, a sink that holds a delivery until told, scripted
// sources and a factory that makes them, and a hub over a device tree with
// two channels of one device and an IP channel of its own.
#pragma once

#include "cfgpack/cfg_records.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "common/guid_text.h"
#include "common/time_value.h"
#include "scripted_source.h"
#include "stream_test_support.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/event_notify_code.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace streamtest {

// A frame whose payload is its label (an empty label: payload length 0).
inline std::string Frame(uint8_t kind, uint64_t frameTime, uint64_t mediaTime, const std::string &label,
                         uint8_t type = SHFL_FRAME_FROM_READER)
{
    std::string bytes(SHFL_MIN_FRAME, '\0');
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    head.frameType = type;
    head.lengthAfterHead = uint32_t(SHFL_MEDIA_INFO_SIZE + label.size());
    head.frameTime = frameTime;
    _shfl_media_info media{};
    media.mediaKind = kind;
    media.payloadLength = uint32_t(label.size());
    media.mediaTime = mediaTime;
    std::memcpy(bytes.data(), &head, sizeof head);
    std::memcpy(bytes.data() + SHFL_HEAD_SIZE, &media, sizeof media);
    return bytes + label;
}

inline std::string Video(uint64_t time, const std::string &label)
{
    return Frame(SHFL_MEDIA_VIDEO, time, time, label);
}

// An information frame: head, media information with an extension of ext
// bytes (0xEE), and a 64-byte record whose bytes 4 to 19 are zero and the
// others 0xAA; dirty >= 0 makes that record byte 1.
inline std::string InfoFrame(uint8_t ext, uint32_t number, int dirty)
{
    std::string bytes(SHFL_MIN_FRAME, '\0');
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    head.frameType = SHFL_FRAME_INFO;
    head.lengthAfterHead = SHFL_MEDIA_INFO_SIZE + ext + 64;
    head.frameNumber = number;
    _shfl_media_info media{};
    media.mediaKind = SHFL_MEDIA_AUDIO;
    media.extLength = ext;
    std::memcpy(bytes.data(), &head, sizeof head);
    std::memcpy(bytes.data() + SHFL_HEAD_SIZE, &media, sizeof media);
    std::string record(64, char(0xAA));
    std::memset(record.data() + 4, 0, 16);
    if (dirty >= 0)
        record[size_t(dirty)] = 1;
    return bytes + std::string(ext, char(0xEE)) + record;
}

// The 68-byte end frame: magic, the frame time given, media kind 2.
inline std::string EndFrameBytes(uint64_t frameTime)
{
    std::string bytes(SHFL_MIN_FRAME, '\0');
    uint32_t magic = SHFL_MAGIC;
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 28, &frameTime, 8);
    bytes[SHFL_HEAD_SIZE] = char(SHFL_MEDIA_END);
    return bytes;
}

// A sink that holds the first frame it is given until told; the frames it
// took are kept as payload text and stream id.
class HoldingSink : public CStreamCaptureObserver {
public:
    std::atomic<bool> hold{true};
    std::atomic<bool> holding{false};
    void OnFrame(int streamId, const char *data, unsigned len, int) override
    {
        if (m_entries++ == 0) {
            holding = true;
            EXPECT_TRUE(kivotest::WaitUntil([&] { return !hold.load(); }, std::chrono::seconds(20), "the release"));
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_order.push_back(std::string(data + SHFL_MIN_FRAME, len - SHFL_MIN_FRAME) + std::to_string(streamId));
    }
    std::vector<std::string> Order()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_order;
    }

private:
    std::atomic<int> m_entries{0};
    std::mutex m_lock;
    std::vector<std::string> m_order;
};

inline uint32_t SecondsOf(const FILETIME *t)
{
    if (!t || (t->dwLowDateTime == 0 && t->dwHighDateTime == 0))
        return 0;
    return uint32_t(CTimeValue::FromFileTime(*t).Seconds());
}

// A scripted source that also takes the hub's searches, logs the times of
// its repositioning, refuses playbacks of one channel and hands on frames
// it is given.
class HubSource : public ScriptedSource {
public:
    GUID refused = GUID_NULL;

    // The record the source keeps of one of its streams.
    bool Info(uint32_t id, pb_stream_info *out) { return FindByStream(id, out); }

    bool OpenPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask, uint8_t stream,
                      uint32_t option) override
    {
        if (channel && *channel == refused)
            return false;
        return ScriptedSource::OpenPlayback(channel, id, start, end, mask, stream, option);
    }
    bool SearchRecordDate(const GUID *channel, uint32_t id) override
    {
        InsertInfo(pb_stream_info::Make(id + 1000, id, channel, PB_OPEN_DATE_SEARCH));
        return true;
    }
    bool SearchChannels(uint32_t id, uint32_t) override
    {
        InsertInfo(pb_stream_info::Make(id + 1000, id, nullptr, PB_OPEN_CHANNEL_SEARCH));
        return true;
    }
    bool QueryRecordDataLength(const GUID *channel, uint32_t id, uint32_t, uint32_t, uint32_t) override
    {
        InsertInfo(pb_stream_info::Make(id + 1000, id, channel, PB_OPEN_RECORD_DATA_LENGTH));
        return true;
    }
    bool SeekWithMode(uint32_t id, const FILETIME *t, uint32_t upper) override
    {
        Log("SeekWithMode " + std::to_string(id) + " " + std::to_string(SecondsOf(t)) + " " + std::to_string(upper));
        return true;
    }
    bool SetKeyFrameOnly(uint32_t id, const FILETIME *t) override { return Logged("SetKeyFrameOnly", id, SecondsOf(t)); }
    bool SetNormalPlay(uint32_t id, const FILETIME *t) override { return Logged("SetNormalPlay", id, SecondsOf(t)); }
    void Deliver(uint32_t id, const std::string &frame)
    {
        DeliverFrame(int(id), frame.data(), unsigned(frame.size()), 0);
    }
};

class HubFactory : public CPlaybackStreamFactoryBase {
public:
    GUID refused = GUID_NULL;

    ~HubFactory() override
    {
        for (HubSource *s : m_sources)
            delete s;
    }
    CPlaybackStreamBase *CreateStream(uint32_t kind, const GUID *) override
    {
        if (kind != PB_SOURCE_FILE && kind != PB_SOURCE_EXDISK && kind != PB_SOURCE_RECBY_LOCAL &&
            kind != PB_SOURCE_MULTI)
            return nullptr;
        auto *s = new HubSource;
        s->refused = refused;
        std::lock_guard<std::mutex> guard(m_lock);
        m_sources.push_back(s);
        m_kinds.push_back(kind);
        return s;
    }
    CPlaybackStreamSyncBase *CreateBindSync() override { return new CPbStreamSyncBindCH; }
    CPlaybackStreamSyncBase *CreateSingleSync() override { return new CPbStreamSyncSingleCH; }
    void DestroyStream(CPlaybackStreamBase *stream) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (HubSource *&s : m_sources)
                if (s == stream)
                    s = nullptr;
            ++m_destroyedStreams;
        }
        delete stream;
    }
    void DestroySync(CPlaybackStreamSyncBase *sync) override
    {
        delete sync;
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_destroyedSyncs;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sources.size();
    }
    // The n-th source made, null once destroyed.
    HubSource *Source(size_t n)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return n < m_sources.size() ? m_sources[n] : nullptr;
    }
    std::vector<uint32_t> Kinds()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_kinds;
    }
    int DestroyedStreams()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_destroyedStreams;
    }
    int DestroyedSyncs()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_destroyedSyncs;
    }
    int Alive()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (HubSource *s : m_sources)
            n += s ? 1 : 0;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<HubSource *> m_sources;
    std::vector<uint32_t> m_kinds;
    int m_destroyedStreams = 0;
    int m_destroyedSyncs = 0;
};

// Channels 1 and 2 hang on one device; channel 3 is an IP channel.
inline const GUID kCh1 = StringToGuid("{C0000001-0000-4000-8000-000000000001}");
inline const GUID kCh2 = StringToGuid("{C0000002-0000-4000-8000-000000000002}");
inline const GUID kCh3 = StringToGuid("{C0000003-0000-4000-8000-000000000003}");
inline const GUID kDevice = StringToGuid("{D0000001-0000-4000-8000-0000000000DE}");

class HubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDeviceManager::Instance()->SetIDCounter(&m_nodeIds);
        CConfigPack pack;
        cfg_pu_info device{};
        device.guid = kDevice;
        device.deviceType = 257;
        AddDeviceBlock(&pack, &device, CFG_OP_ADD);
        for (const GUID *g : {&kCh1, &kCh2}) {
            cfg_channel_info channel{};
            channel.guid = *g;
            channel.parentGuid = kDevice;
            AddChannelBlock(&pack, &channel, CFG_OP_ADD);
        }
        cfg_ipchannel_info ip{};
        ip.guid = kCh3;
        AddIPChannelBlock(&pack, &ip, CFG_OP_ADD);
        CDeviceManager::Instance()->Update(&pack);
        hub.SetStreamFactory(&factory);
        hub.AddObserver(&events);
        hub.AddFrameSink(&sink);
    }
    void TearDown() override
    {
        for (uint32_t id = kFirstHubStreamId; id < kFirstHubStreamId + 64; ++id)
            hub.CloseStream(id);
        hub.RemoveFrameSink(&sink);
        hub.RemoveObserver(&events);
        CDeviceManager::Instance()->RemoveAll();
        CDeviceManager::Instance()->SetIDCounter(nullptr);
    }
    // A playback of [1000, 2000] on one channel; its id.
    uint32_t Open(const GUID &channel, uint32_t option = kPlaybackOptionPane, uint32_t mask = 0xFFFFFFFF)
    {
        uint32_t id = 0;
        EXPECT_TRUE(hub.OpenPlayback(1, &channel, &id, 1000, 2000, mask, 1, PB_SOURCE_RECBY_LOCAL, option));
        return id;
    }

    AssertionSink asserts;
    HubFactory factory;
    EventRecorder events;
    FrameSinkRecorder sink;
    CAppPlaybackStreamCtrl hub;

private:
    int32_t m_nodeIds = 123;
};

} // namespace streamtest
