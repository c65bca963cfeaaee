// Each channel's recording settings as the recording host gave them, the
// double-stream flag, the storage mode, and the counted events that are
// active per channel.
#pragma once

#include "avpstore_record.h"
#include "common/critical_section.h"
#include "common/guid_text.h"

#include <cstdint>
#include <list>
#include <map>

typedef std::map<GUID, channel_record_info, GuidLess> channel_info_map;

class CChannelRecordInfo {
public:
    // False when info is null and the channel had none.
    bool Set(const GUID &channel, const channel_record_info *info);
    bool Get(const GUID &channel, channel_record_info &out);
    channel_info_map Copy();
    std::list<GUID> Channels();

    bool DoubleStream();
    void SetDoubleStream(bool on);
    int StorageMode();
    void SetStorageMode(int mode);

    // Counts a start of the event; true when it was not active before.
    bool CountStart(const GUID &channel, uint32_t bits);
    // Counts a stop; true when the event is no longer active.
    bool CountStop(const GUID &channel, uint32_t bits);
    bool IsEventActive(const GUID &channel, uint32_t bits);
    std::list<uint32_t> ActiveEvents(const GUID &channel);
    std::map<GUID, std::list<uint32_t>, GuidLess> AllActiveEvents();
    // Forgets every channel and event.
    void Clear();

private:
    CCriticalSection m_lock; // guards every member below
    channel_info_map m_info GUARDED_BY(m_lock);
    bool m_doubleStream GUARDED_BY(m_lock) = false;
    int m_storageMode GUARDED_BY(m_lock) = STORAGE_MODE_MANUAL;
    std::map<GUID, std::map<uint32_t, uint32_t>, GuidLess> m_events GUARDED_BY(m_lock);
};
