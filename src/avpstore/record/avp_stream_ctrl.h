// Opens and closes each recording channel's live streams through the host's
// stream provider, in the way its record info asks for the channel's reasons
// and the storage mode, and registers them with the live write path.
// Touched only by the record-state thread (and by Stop after it ended).
#pragma once

#include "avpstore/record/channel_record_info.h"

#include <map>

class CLiveStreams;

struct avp_stream_record {
    stream_settings settings;
    uint32_t flags;
    uint32_t mainHandle; // 0 = not open
    uint32_t subHandle;
};

class CAVPStreamCtrl {
public:
    CAVPStreamCtrl(CChannelRecordInfo *info, CLiveStreams *live) : m_info(info), m_live(live) {}

    void SetProvider(CAVPStoreStreamProvider *provider) { m_provider = provider; }
    void SetRECState(uint32_t flags, const GUID &channel);
    // A channel that records nothing opens its pre-record streams, or closes
    // them when it has no pre-record window.
    void SetPerrecord(const GUID &channel);
    // Follows a change of the double-stream flag on every channel.
    void ApplyDoubleStream();
    void CloseAll();
    bool Record(const GUID &channel, avp_stream_record &out) const;

private:
    // The settings for the flags; false when the channel gets no streams.
    bool SettingsFor(const GUID &channel, uint32_t flags, stream_settings &out, uint16_t &preRecord);
    void Open(const GUID &channel, avp_stream_record &r, uint16_t preRecord);
    uint32_t OpenMain(const GUID &channel, const stream_settings &s);
    uint32_t OpenSub(const GUID &channel, const stream_settings &s);
    void Register(uint32_t handle, const GUID &channel, uint32_t type, uint32_t flags, uint16_t preRecord);
    void CloseHandle(uint32_t &handle);
    void Close(avp_stream_record &r);
    void Update(const GUID &channel, avp_stream_record &r, const stream_settings &s, uint16_t preRecord);

    CChannelRecordInfo *m_info;
    CLiveStreams *m_live;
    CAVPStoreStreamProvider *m_provider = nullptr;
    std::map<GUID, avp_stream_record, GuidLess> m_records;
};
