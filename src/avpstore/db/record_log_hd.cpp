/*
 * Keeps the slots of the log and tag areas in step with their mirrors in memory. A new item takes
 * the lowest free slot or, when none is left, the slot of the area's oldest item; memory changes
 * only after the slot write has succeeded. Log records then pass to CRecordLogHDMem, which merges
 * them and calls back through WriteLogSlot and FreeLogSlot to change the disk. Tags are held here
 * by channel and slot and are never merged.
 */
#include "avpstore/db/record_log_hd.h"

#include <cstring>

bool CLogAreaHD::AddLog(CRecordLogHDMem &log, const std::vector<CRecordLogHDMem *> &all, const GUID &channel,
                        uint32_t start, uint32_t end)
{
    int free = FindFreeSlot();
    if (free >= 0) {
        uint32_t slot = static_cast<uint32_t>(free);
        // The record is written before its bit is set. Until then the slot counts as free, so a
        // failure between the two steps leaves nothing that a later load would pick up.
        if (!WriteLogSlot(log.Type(), slot, channel, start, end) || !SetSlotUsed(slot, true))
            return false;
        log.Insert(channel, start, end, slot);
        // Closed, it goes through the close rule as the record itself:
        // another open record with the same start is still recording and
        // must stay open. One that does not end after its start is dropped.
        if (end == 0)
            return true;
        return start < end ? log.MergeNew(channel, start, slot) : log.Drop(channel, start, slot);
    }
    CRecordLogHDMem *victim = nullptr;
    GUID victimChannel{};
    uint32_t victimStart = 0, victimSlot = 0;
    // Channels and types do not matter here: if the logs begin at 500 and 300, the record at 300
    // gives up its slot. On a tie the first one found is taken.
    for (CRecordLogHDMem *l : all) {
        GUID ch{};
        uint32_t s = 0, slot = 0;
        if (l->Earliest(ch, s, slot) && (!victim || s < victimStart)) {
            victim = l;
            victimChannel = ch;
            victimStart = s;
            victimSlot = slot;
        }
    }
    if (!victim || !WriteLogSlot(log.Type(), victimSlot, channel, start, end))
        return false;
    // Forget finds the victim by slot number, so it must run before Insert files the new record
    // under the same number, perhaps in the same channel. The slot's bit is already set and stays
    // so.
    victim->Forget(victimChannel, victimSlot);
    log.Insert(channel, start, end, victimSlot);
    return true;
}

// Record items carry no type, so the log is given 0 and WriteLogSlot ignores that argument.
CRecordLogHD::CRecordLogHD(CInfoBlockRW &info)
    : CLogAreaHD(info, INFO_AREA_RECORD_LOGS, sizeof(record_log_hd_item), LOG_SLOT_SIZE), m_log(*this, 0)
{
}

bool CRecordLogHD::Add(const record_log_hd_item &item)
{
    return AddLog(m_log, {&m_log}, item.channel, item.start, item.end);
}

bool CRecordLogHD::WriteLogSlot(uint32_t, uint32_t slot, const GUID &channel, uint32_t start, uint32_t end)
{
    record_log_hd_item item{channel, start, end};
    return WriteSlot(slot, &item, sizeof(item));
}

void CRecordLogHD::LoadItem(uint32_t slot, const uint8_t *bytes)
{
    record_log_hd_item item;
    std::memcpy(&item, bytes, sizeof(item));
    m_log.Load(item.channel, item.start, item.end, slot);
}

CRecordDetailLogHD::CRecordDetailLogHD(CInfoBlockRW &info)
    : CLogAreaHD(info, INFO_AREA_DETAIL_LOGS, sizeof(detail_log_hd_item), LOG_SLOT_SIZE)
{
}

// May leave an empty log in the map, which the caller has to fill or remove. A log made late takes
// over the current memory-only mode.
CRecordLogHDMem &CRecordDetailLogHD::Get(uint32_t type)
{
    auto &slot = m_types[type];
    if (!slot) {
        slot = std::make_unique<CRecordLogHDMem>(*this, type);
        slot->SetMemoryOnly(m_memoryOnly);
    }
    return *slot;
}

void CRecordDetailLogHD::SetMemoryOnly(bool on)
{
    m_memoryOnly = on;
    for (auto &[type, log] : m_types)
        log->SetMemoryOnly(on);
}

CRecordLogHDMem *CRecordDetailLogHD::Find(uint32_t type)
{
    auto it = m_types.find(type);
    return it == m_types.end() ? nullptr : it->second.get();
}

std::vector<CRecordLogHDMem *> CRecordDetailLogHD::All()
{
    std::vector<CRecordLogHDMem *> all;
    for (auto &[type, log] : m_types)
        all.push_back(log.get());
    return all;
}

void CRecordDetailLogHD::Prune()
{
    for (auto it = m_types.begin(); it != m_types.end();)
        it = it->second->Empty() ? m_types.erase(it) : std::next(it);
}

bool CRecordDetailLogHD::Add(const detail_log_hd_item &item)
{
    CRecordLogHDMem &log = Get(item.type);
    // All includes a log that Get has just made; while empty it offers no victim. The result is
    // kept in ok because Prune may destroy log.
    bool ok = AddLog(log, All(), item.channel, item.start, item.end);
    Prune();
    return ok;
}

bool CRecordDetailLogHD::WriteLogSlot(uint32_t type, uint32_t slot, const GUID &channel, uint32_t start,
                                      uint32_t end)
{
    detail_log_hd_item item{channel, type, start, end};
    return WriteSlot(slot, &item, sizeof(item));
}

void CRecordDetailLogHD::LoadItem(uint32_t slot, const uint8_t *bytes)
{
    detail_log_hd_item item;
    std::memcpy(&item, bytes, sizeof(item));
    CRecordLogHDMem &log = Get(item.type);
    log.Load(item.channel, item.start, item.end, slot);
    // Load drops a closed record that does not end after its start, so a log made for this item
    // may hold nothing.
    if (log.Empty())
        m_types.erase(item.type);
}

CRecordTagHD::CRecordTagHD(CInfoBlockRW &info)
    : CItemInfoHD(info, INFO_AREA_TAGS, sizeof(record_tag_item), TAG_SLOT_SIZE)
{
}

void CRecordTagHD::LoadItem(uint32_t slot, const uint8_t *bytes)
{
    record_tag_item tag;
    std::memcpy(&tag, bytes, sizeof(tag));
    // The name comes from disk and may lack its terminator.
    tag.name[TAG_NAME_SIZE - 1] = 0;
    m_channels[tag.channel][slot] = tag;
}

bool CRecordTagHD::Add(const record_tag_item &tag)
{
    record_tag_item t = tag;
    t.name[TAG_NAME_SIZE - 1] = 0;
    int free = FindFreeSlot();
    if (free >= 0) {
        uint32_t slot = static_cast<uint32_t>(free);
        if (!WriteSlot(slot, &t, sizeof(t)) || !SetSlotUsed(slot, true))
            return false;
        m_channels[t.channel][slot] = t;
        return true;
    }
    // Full: the oldest tag of any channel gives up its slot.
    const GUID *oldChannel = nullptr;
    uint32_t oldSlot = 0, oldTime = 0;
    for (const auto &[ch, tags] : m_channels)
        for (const auto &[slot, item] : tags)
            if (!oldChannel || item.time < oldTime) {
                oldChannel = &ch;
                oldSlot = slot;
                oldTime = item.time;
            }
    if (!oldChannel || !WriteSlot(oldSlot, &t, sizeof(t)))
        return false;
    GUID old = *oldChannel;
    auto ch = m_channels.find(old);
    // The old tag must leave the map before the new one is stored: both use the same slot number,
    // and within one channel a later erase would remove the new tag.
    ch->second.erase(oldSlot);
    if (ch->second.empty())
        m_channels.erase(ch);
    m_channels[t.channel][oldSlot] = t;
    return true;
}

// Clears the slot's bit first and erases the tag only if that worked. The first failure ends both
// loops: the tag concerned stays in memory, as on disk, while those deleted before it stay
// deleted.
template <class Pred> bool CRecordTagHD::DeleteIf(Pred pred)
{
    bool ok = true;
    for (auto ch = m_channels.begin(); ch != m_channels.end() && ok;) {
        slot_tags &tags = ch->second;
        for (auto it = tags.begin(); it != tags.end() && ok;) {
            if (!pred(it->second)) {
                ++it;
            } else if ((ok = SetSlotUsed(it->first, false))) {
                it = tags.erase(it);
            }
        }
        ch = tags.empty() ? m_channels.erase(ch) : std::next(ch);
    }
    return ok;
}

// A tag is matched by channel and time alone, so tags of the same channel and second go together
// whatever their names. The result is false for a channel without tags, but true when the channel
// has tags and none matches.
bool CRecordTagHD::Delete(const record_tag_item &tag)
{
    if (m_channels.find(tag.channel) == m_channels.end())
        return false;
    return DeleteIf([&](const record_tag_item &t) { return t.channel == tag.channel && t.time == tag.time; });
}

bool CRecordTagHD::DeleteBefore(uint32_t t)
{
    return DeleteIf([t](const record_tag_item &tag) { return tag.time < t; });
}

bool CRecordTagHD::DeleteAfter(uint32_t t)
{
    return DeleteIf([t](const record_tag_item &tag) { return tag.time > t; });
}

void CRecordTagHD::Search(uint32_t start, uint32_t end, std::vector<record_tag_item> &out) const
{
    for (const auto &[ch, tags] : m_channels)
        for (const auto &[slot, tag] : tags)
            if (start <= tag.time && tag.time <= end)
                out.push_back(tag);
}
