/*
 * Keeps the records of a log in memory, by channel and ordered by start, and carries changes to
 * the slot writer. An end of 0 marks a record still open; closed records that overlap or touch are
 * joined by Merge. Changes to disk go through Write and Remove, which act before memory is
 * altered, so a refused write leaves the record as it was. In memory-only mode both skip the
 * writer and report success. Records may share a start, so a particular one is found by its slot
 * number.
 */
#include "avpstore/db/record_log_hd_mem.h"

#include <algorithm>
#include <vector>

void CRecordLogHDMem::Insert(const GUID &channel, uint32_t start, uint32_t end, uint32_t slot)
{
    m_channels[channel].emplace(start, log_record{end, slot});
}

void CRecordLogHDMem::Search(const GUID &channel, uint32_t start, uint32_t end, uint32_t now,
                             const Visitor &visit) const
{
    auto searchOne = [&](const GUID &ch, const channel_log &log) {
        // lower_bound skips a record that began earlier but reaches into the range, hence the step
        // back. With 100-200 and 300-400, a search from 150 to 350 lands on 300, steps back to 100
        // and visits both. A record that ends exactly at start or begins at end is left out; an
        // open one counts when start lies before now.
        auto it = log.lower_bound(start);
        if (it != log.begin())
            --it;
        for (; it != log.end() && it->first < end; ++it) {
            uint32_t stop = it->second.end;
            if (start < stop || (stop == 0 && start < now))
                visit(ch, it->first, stop);
        }
    };
    if (IsNullGuid(channel)) {
        for (const auto &[ch, log] : m_channels)
            searchOne(ch, log);
    } else if (auto it = m_channels.find(channel); it != m_channels.end()) {
        searchOne(it->first, it->second);
    }
}

void CRecordLogHDMem::Load(const GUID &channel, uint32_t start, uint32_t end, uint32_t slot)
{
    Insert(channel, start, end, slot);
    if (end == 0)
        return;
    // Loading must not change the disk, so merging and dropping run in memory-only mode and the
    // former mode is restored afterwards. Loading 100-200 and then 200-300 gives a single record
    // 100-300 in memory.
    bool was = m_memoryOnly;
    m_memoryOnly = true;
    if (start < end)
        MergeNew(channel, start, slot);
    else
        Drop(channel, start, slot);
    m_memoryOnly = was;
}

bool CRecordLogHDMem::Write(const GUID &channel, uint32_t slot, uint32_t start, uint32_t end)
{
    return m_memoryOnly || m_writer.WriteLogSlot(m_type, slot, channel, start, end);
}

// Frees the slot before erasing the record. On success the iterator moves to the next record, so
// loops must not advance it again; on failure it still points at the kept record.
bool CRecordLogHDMem::Remove(channel_log &log, channel_log::iterator &it)
{
    if (!m_memoryOnly && !m_writer.FreeLogSlot(it->second.slot))
        return false;
    it = log.erase(it);
    return true;
}

bool CRecordLogHDMem::Drop(const GUID &channel, uint32_t start, uint32_t slot)
{
    auto ch = m_channels.find(channel);
    if (ch == m_channels.end())
        return false;
    auto [first, last] = ch->second.equal_range(start);
    auto it = std::find_if(first, last, [slot](const auto &r) { return r.second.slot == slot; });
    if (it == last || !Remove(ch->second, it))
        return false;
    DropIfEmpty(channel);
    return true;
}

void CRecordLogHDMem::DropIfEmpty(const GUID &channel)
{
    auto it = m_channels.find(channel);
    if (it != m_channels.end() && it->second.empty())
        m_channels.erase(it);
}

// Expects a closed record. Touching is enough to join: 100-200 followed by 200-300 becomes 100-300
// in the earlier record's slot.
bool CRecordLogHDMem::Merge(const GUID &channel, channel_log &log, channel_log::iterator it)
{
    // Into the predecessor when it reaches the record's start.
    if (it != log.begin()) {
        auto prev = std::prev(it);
        if (prev->second.end >= it->first) {
            uint32_t grown = std::max(prev->second.end, it->second.end);
            if (grown != prev->second.end) {
                // The survivor is written at its full length before the absorbed slot is freed, so
                // a failure between the two leaves an overlap on disk and not a gap.
                if (!Write(channel, prev->second.slot, prev->first, grown))
                    return false;
                prev->second.end = grown;
            }
            if (!Remove(log, it))
                return false;
            it = prev;
        }
    }
    // Then every closed follower that starts within the survivor.
    auto next = std::next(it);
    // The survivor's end grows as the loop runs, which can bring further records into reach:
    // 100-250 takes in 200-300, then 290-400, and ends as 100-400. Open records are stepped over,
    // as they are still recording.
    while (next != log.end() && next->first <= it->second.end) {
        if (next->second.end == 0) {
            ++next;
            continue;
        }
        uint32_t grown = std::max(it->second.end, next->second.end);
        if (grown != it->second.end) {
            if (!Write(channel, it->second.slot, it->first, grown))
                return false;
            it->second.end = grown;
        }
        if (!Remove(log, next))
            return false;
    }
    return true;
}

bool CRecordLogHDMem::Close(const GUID &channel, uint32_t start, uint32_t end)
{
    auto ch = m_channels.find(channel);
    if (ch == m_channels.end())
        return false;
    channel_log &log = ch->second;
    auto [first, last] = log.equal_range(start);
    // An open record with this start is preferred. Without one, the first record at that start is
    // taken and its end set anew.
    auto it = std::find_if(first, last, [](const auto &r) { return r.second.end == 0; });
    if (it == last)
        it = first;
    if (it == last)
        return false;
    if (start < end) {
        if (!Write(channel, it->second.slot, start, end))
            return false;
        it->second.end = end;
        return Merge(channel, log, it);
    }
    if (!Remove(log, it))
        return false;
    DropIfEmpty(channel);
    return true;
}

bool CRecordLogHDMem::MergeNew(const GUID &channel, uint32_t start, uint32_t slot)
{
    auto ch = m_channels.find(channel);
    if (ch == m_channels.end())
        return false;
    auto [first, last] = ch->second.equal_range(start);
    auto it = std::find_if(first, last, [slot](const auto &r) { return r.second.slot == slot; });
    return it != last && Merge(channel, ch->second, it);
}

bool CRecordLogHDMem::CloseOpen(const ChannelTimes &times, bool keepEmpty)
{
    for (const auto &[channel, t] : times) {
        auto ch = m_channels.find(channel);
        if (ch == m_channels.end())
            continue;
        channel_log &log = ch->second;
        // Merge may erase records, the one just closed included, so the open ones are noted by
        // slot first and looked up again one by one.
        std::vector<uint32_t> open;
        for (const auto &r : log)
            if (r.second.end == 0)
                open.push_back(r.second.slot);
        for (uint32_t slot : open) {
            auto it = std::find_if(log.begin(), log.end(), [slot](const auto &r) { return r.second.slot == slot; });
            if (it == log.end())
                continue;
            bool ok;
            // With t at 500, a record opened at 400 becomes 400-500 and is merged. One opened at
            // 500 is freed, or with keepEmpty stays as 500-500 without merging. The first failure
            // ends the whole call, with earlier changes kept.
            if (it->first < t) {
                ok = Write(channel, slot, it->first, t);
                if (ok) {
                    it->second.end = t;
                    ok = Merge(channel, log, it);
                }
            } else if (keepEmpty) {
                ok = Write(channel, slot, it->first, it->first);
                if (ok)
                    it->second.end = it->first;
            } else {
                ok = Remove(log, it);
            }
            if (!ok) {
                DropIfEmpty(channel);
                return false;
            }
        }
        DropIfEmpty(channel);
    }
    return true;
}

bool CRecordLogHDMem::DropOpen()
{
    bool ok = true;
    for (auto ch = m_channels.begin(); ch != m_channels.end() && ok;) {
        channel_log &log = ch->second;
        for (auto it = log.begin(); it != log.end() && ok;) {
            if (it->second.end == 0)
                ok = Remove(log, it);
            else
                ++it;
        }
        ch = log.empty() ? m_channels.erase(ch) : std::next(ch);
    }
    return ok;
}

// With t at 300, 100-200 and 200-300 are removed, 250-400 is cut to 300-400, and a closed record
// 350-400 ends the walk through its channel. Open records are passed over whatever their start.
bool CRecordLogHDMem::DeleteBefore(uint32_t t)
{
    bool ok = true;
    for (auto ch = m_channels.begin(); ch != m_channels.end() && ok;) {
        channel_log &log = ch->second;
        for (auto it = log.begin(); it != log.end() && ok;) {
            uint32_t start = it->first, end = it->second.end;
            if (end == 0) {
                ++it; // an open record stays
            } else if (end > t && start >= t) {
                break;
            } else if (end > t) {
                // Cut to start at t; it moves later in the order.
                ok = Write(ch->first, it->second.slot, t, end);
                if (ok) {
                    // A key cannot be changed in place, so the node is taken out and put back,
                    // keeping its end and slot. The iterator steps on first, as extraction would
                    // detach it. If the walk meets the record again, its start at t stops the
                    // loop.
                    auto node = log.extract(it++);
                    node.key() = t;
                    log.insert(std::move(node));
                }
            } else {
                ok = Remove(log, it);
            }
        }
        ch = log.empty() ? m_channels.erase(ch) : std::next(ch);
    }
    return ok;
}

bool CRecordLogHDMem::DeleteAfter(uint32_t t)
{
    // Every record that runs past t ends at t, not only the last one before
    // t: an open record and a closed one may both reach over it.
    bool ok = true;
    for (auto ch = m_channels.begin(); ch != m_channels.end() && ok;) {
        channel_log &log = ch->second;
        // With t at 300, records from 300 on are removed, open ones included. Before the bound,
        // 200-500 becomes 200-300 and an open record from 100 is closed as 100-300. Only ends
        // change there, so the order and the bound stay valid.
        auto bound = log.lower_bound(t);
        for (auto it = log.begin(); it != bound && ok; ++it) {
            if (it->second.end == 0 || it->second.end > t) {
                ok = Write(ch->first, it->second.slot, it->first, t);
                if (ok)
                    it->second.end = t;
            }
        }
        for (auto it = bound; it != log.end() && ok;)
            ok = Remove(log, it);
        ch = log.empty() ? m_channels.erase(ch) : std::next(ch);
    }
    return ok;
}

// Each channel's first record is its earliest, so only those are compared. Open records count too.
// While nothing is found the outputs are left untouched and the result is false.
bool CRecordLogHDMem::Earliest(GUID &channel, uint32_t &start, uint32_t &slot) const
{
    bool found = false;
    for (const auto &[ch, log] : m_channels) {
        if (log.empty() || (found && log.begin()->first >= start))
            continue;
        channel = ch;
        start = log.begin()->first;
        slot = log.begin()->second.slot;
        found = true;
    }
    return found;
}

// Erases from memory only and does not free the slot, because AddLog has just written another
// record into it.
void CRecordLogHDMem::Forget(const GUID &channel, uint32_t slot)
{
    auto ch = m_channels.find(channel);
    if (ch == m_channels.end())
        return;
    channel_log &log = ch->second;
    auto it = std::find_if(log.begin(), log.end(), [slot](const auto &r) { return r.second.slot == slot; });
    if (it != log.end())
        log.erase(it);
    DropIfEmpty(channel);
}
