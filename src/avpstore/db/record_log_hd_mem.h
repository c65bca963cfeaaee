// The in-memory mirror of one log (the record log, or the detail log of one
// record type): per channel its records {start, end, slot} ordered by start,
// records with equal starts in the order they came. Every change is written
// to its slot first and made in memory only when the write succeeded, so
// memory and disk agree even when a write fails midway.
#pragma once

#include "common/guid_text.h"
#include "kivo_types.h"

#include <cstdint>
#include <functional>
#include <map>

struct log_record {
    uint32_t end; // 0 while open
    uint32_t slot;
};
typedef std::multimap<uint32_t, log_record> channel_log; // keyed by start

// Where the records of one log are stored.
class CLogSlotWriter {
public:
    virtual ~CLogSlotWriter() = default;
    virtual bool WriteLogSlot(uint32_t type, uint32_t slot, const GUID &channel, uint32_t start, uint32_t end) = 0;
    virtual bool FreeLogSlot(uint32_t slot) = 0;
};

class CRecordLogHDMem {
public:
    typedef std::function<void(const GUID &channel, uint32_t start, uint32_t end)> Visitor;
    typedef std::map<GUID, uint32_t, GuidLess> ChannelTimes;

    CRecordLogHDMem(CLogSlotWriter &writer, uint32_t type) : m_writer(writer), m_type(type) {}

    // Files a record without writing anything (after a write).
    void Insert(const GUID &channel, uint32_t start, uint32_t end, uint32_t slot);
    // Files a record read at opening through the add rule, in memory only: a
    // closed record merges with the records it touches, one whose start is
    // not before its end is left out. The slots stay as they are on disk.
    void Load(const GUID &channel, uint32_t start, uint32_t end, uint32_t slot);
    // Records of the channel (every channel for GUID_NULL) touching
    // [start, end); an open record counts as running until now.
    void Search(const GUID &channel, uint32_t start, uint32_t end, uint32_t now, const Visitor &visit) const;
    // Closes the channel's record that starts at start (an open one first):
    // to end and merged with its overlapping neighbours, or removed when end
    // is not after start.
    bool Close(const GUID &channel, uint32_t start, uint32_t end);
    // Merges a closed record, just filed at slot, with its neighbours.
    bool MergeNew(const GUID &channel, uint32_t start, uint32_t slot);
    // Removes the record filed at slot and frees the slot.
    bool Drop(const GUID &channel, uint32_t start, uint32_t slot);
    // Closes every open record of the listed channels at the channel's
    // time; one that starts at or after it is removed, or, keepEmpty, closed
    // at its own start (its slot kept: a recording is never deleted).
    bool CloseOpen(const ChannelTimes &times, bool keepEmpty = false);
    bool DropOpen();
    bool DeleteBefore(uint32_t t);
    bool DeleteAfter(uint32_t t);

    // The channel whose first record starts earliest; false when empty.
    bool Earliest(GUID &channel, uint32_t &start, uint32_t &slot) const;
    // Forgets the record at slot without writing (its slot is reused).
    void Forget(const GUID &channel, uint32_t slot);
    uint32_t Type() const { return m_type; }
    // While set, changes are made in memory only: nothing is written and no
    // slot is freed (a source that may only be read, repaired in memory).
    void SetMemoryOnly(bool on) { m_memoryOnly = on; }
    void Clear() { m_channels.clear(); }
    bool Empty() const { return m_channels.empty(); }
    const std::map<GUID, channel_log, GuidLess> &Channels() const { return m_channels; }

private:
    bool Write(const GUID &channel, uint32_t slot, uint32_t start, uint32_t end);
    bool Merge(const GUID &channel, channel_log &log, channel_log::iterator it);
    bool Remove(channel_log &log, channel_log::iterator &it);
    void DropIfEmpty(const GUID &channel);

    CLogSlotWriter &m_writer;
    uint32_t m_type;
    bool m_memoryOnly = false;
    std::map<GUID, channel_log, GuidLess> m_channels;
};
