// The record and stream spans of each channel, and per disk the log entries
// they would write. No step writes those entries here: each disk's control
// takes its queue every round and lets it go.
#pragma once

#include "common/critical_section.h"
#include "common/guid_text.h"
#include "avpstore/format/info_block_format.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <utility>

enum WRITE_LOG_KIND : uint32_t {
    WRITE_LOG_STREAM_START = 1,
    WRITE_LOG_STREAM_STOP = 2,
    WRITE_LOG_RECORD_START = 3,
    WRITE_LOG_RECORD_STOP = 4,
};

struct write_log_entry {
    uint32_t kind; // WRITE_LOG_KIND
    GUID channel;
    uint32_t type; // record type, or stream type
    uint32_t time; // seconds since 1970
};

// A span no disk took: end 0 while it is open.
struct write_log_span {
    GUID channel;
    uint32_t type;
    uint32_t start;
    uint32_t end;
};

class CWriteLogControl {
public:
    CWriteLogControl();
    ~CWriteLogControl();
    CWriteLogControl(const CWriteLogControl &) = delete;
    CWriteLogControl &operator=(const CWriteLogControl &) = delete;

    void StartRecord(const GUID &channel, uint32_t type, uint32_t preRecordSeconds);
    bool StopRecord(const GUID &channel, uint32_t type);
    void StreamStart(const GUID &channel, uint32_t streamType, uint32_t time);
    void StreamStop(const GUID &channel, uint32_t streamType, uint32_t time);
    // The spans still running continue in the section after the closed one.
    void OnSectionClosed(const GUID &disk, const section_summary &section);

    // The disk that holds the channel's recordings: all zero for none.
    void SetDiskOfChannel(const GUID &channel, const GUID &disk);
    GUID GetDiskOfChannel(const GUID &channel);
    bool GetChannelsOfDisk(const GUID &disk, std::set<GUID, GuidLess> &out);
    void ForgetDiskStreams(const GUID &disk);
    // The disk's queued entries, taken out of the queue.
    std::list<write_log_entry> TakeDiskEntries(const GUID &disk);
    void Clear();

    // Inspection.
    bool IsRecording(const GUID &channel, uint32_t type);
    uint32_t RecordStart(const GUID &channel, uint32_t type);
    std::list<write_log_span> DetailSpans();
    std::list<write_log_span> StreamSpans();
    // Seconds of the open span's start; 0 when none is open.
    uint32_t StreamStartTime(const GUID &channel, uint32_t streamType);
    // Sees every entry as it is queued for a disk (tests).
    void SetEntryTap(std::function<void(const GUID &disk, const write_log_entry &)> tap) { m_tap = std::move(tap); }
    // Seconds since 1970 now; tests set their own clock.
    void SetClock(std::function<uint32_t()> now) { m_now = std::move(now); }

private:
    typedef std::pair<GUID, int32_t> SpanKey;
    struct SpanKeyLess {
        bool operator()(const SpanKey &a, const SpanKey &b) const;
    };
    typedef std::map<SpanKey, uint32_t, SpanKeyLess> SpanMap;

    // Queues the entry for the channel's disk; false when it has none.
    bool Queue(const write_log_entry &entry) REQUIRES(m_lock);
    void Start(SpanMap &spans, std::list<write_log_span> &untaken, uint32_t kind, const GUID &channel,
               uint32_t type, uint32_t start, int line) REQUIRES(m_lock);
    bool Stop(SpanMap &spans, std::list<write_log_span> &untaken, uint32_t kind, const GUID &channel, uint32_t type,
              uint32_t time, int line) REQUIRES(m_lock);

    std::function<uint32_t()> m_now;
    std::function<void(const GUID &, const write_log_entry &)> m_tap;
    CCriticalSection m_lock; // guards every member below
    SpanMap m_records GUARDED_BY(m_lock);
    SpanMap m_streams GUARDED_BY(m_lock);
    std::list<write_log_span> m_detail GUARDED_BY(m_lock);
    std::list<write_log_span> m_streamList GUARDED_BY(m_lock);
    std::map<GUID, GUID, GuidLess> m_diskOf GUARDED_BY(m_lock);
    std::map<GUID, std::set<GUID, GuidLess>, GuidLess> m_channelsOf GUARDED_BY(m_lock);
    std::map<GUID, std::list<write_log_entry>, GuidLess> m_entries GUARDED_BY(m_lock);
};
