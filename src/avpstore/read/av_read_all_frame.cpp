#include "avpstore/read/av_read_all_frame.h"

#include "common/share_manager.h"

bool CAVReadAllFrame::LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime)
{
    return Locate(t, index, entry, specialTime, false);
}

bool CAVReadAllFrame::Locate(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime,
                             bool tail)
{
    bool seenKey = false, haveKey = false;
    uint32_t key = 0, special = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        if (!IsRecordEntry(e) || (e.flag != 0 && !seenKey))
            continue;
        seenKey = true;
        if (e.time < t) {
            if (e.flag == 0) {
                key = static_cast<uint32_t>(i);
                haveKey = true;
                special = 0;
            } else {
                special = e.time;
            }
            continue;
        }
        if (e.flag == 0 && (e.time == t || !haveKey)) {
            *entry = static_cast<uint32_t>(i);
            *specialTime = 0;
        } else {
            // A special entry is only met after a key entry before t.
            *entry = key;
            *specialTime = e.time == t && e.flag != 0 ? e.time : special;
        }
        return true;
    }
    if (!tail || !haveKey)
        return false;
    *entry = key;
    *specialTime = special;
    return true;
}

bool CAVReadAllFrame::Start(uint32_t start, uint32_t end, uint32_t resume, uint32_t *specialTime)
{
    if (start > end)
        CShareManager::ReportAssert("AVPReadWrite\\AVReadAllFrame", "ASSERT", 53);
    *specialTime = 0;
    keyframe_index index;
    // A start of 0 continues the record from the section before: its frames
    // are read from the record's first block, in block order, whether or not
    // the section indexes a key frame of it (a group of pictures may run
    // over the whole section).
    if (!LoadIndexTable(index) && start != 0)
        return false;
    m_end = end;
    uint32_t t = start;
    for (const keyframe_index_entry &e : index)
        if (IsRecordEntry(e) && start != 0) {
            if (e.time < resume)
                t = resume;
            break;
        }
    uint32_t first = 0, offset = 0, pos = 0;
    if (t != 0) {
        // Frames after the record's last index entry still reach t when the
        // section goes on past it (a section changed inside a group of
        // pictures): they are read from that group's key frame.
        if (!LocateStart(t, index, &pos, specialTime) &&
            !(m_header.lastTime >= t && Locate(t, index, &pos, specialTime, true)))
            return false;
        first = index[pos].block;
        offset = index[pos].offset;
    }
    uint32_t last = FindEndBlock(pos, m_end, index, &m_endReached);
    block_owner_table owners;
    if (!LoadOwnerTable(owners))
        return false;
    QueueRun(first, offset, last, owners);
    // Reading from an entry is a fresh start: nothing carried joins it.
    if (t != 0 && !m_queue.empty())
        m_queue.front().sequence = 0;
    return !m_queue.empty();
}

bool CAVReadAllFrame::Reload()
{
    uint16_t oldUsed = 0;
    uint32_t oldEntries = 0;
    if (m_endReached || !RereadGrownHeader(&oldUsed, &oldEntries))
        return false;
    keyframe_index index;
    LoadIndexTable(index);
    block_owner_table owners;
    if (!LoadOwnerTable(owners))
        return false;
    size_t before = m_queue.size();
    QueueRun(oldUsed, 0, FindEndBlock(oldEntries, m_end, index, &m_endReached), owners);
    return m_queue.size() > before;
}

bool CAVReadDataLen::Open(const GUID &source, uint32_t sectionIndex)
{
    m_index.clear();
    m_owners.clear();
    if (!OpenSection(source, sectionIndex))
        return false;
    if (!LoadIndexTable(m_index) || !LoadOwnerTable(m_owners)) {
        m_index.clear();
        m_owners.clear();
        CloseSection();
        return false;
    }
    return true;
}

bool CAVReadDataLen::Start(uint32_t start, uint32_t end)
{
    if (end < start)
        CShareManager::ReportAssert("AVPReadWrite\\AVReadDataLen", "ASSERT", 60);
    m_queue.clear();
    uint32_t pos = 0, special = 0;
    if (!CAVReadAllFrame::LocateStart(start, m_index, &pos, &special))
        return false;
    m_end = end;
    m_endReached = false;
    uint32_t last = FindEndBlock(pos, end, m_index, &m_endReached);
    QueueRun(m_index[pos].block, m_index[pos].offset, last, m_owners);
    return !m_queue.empty();
}

uint64_t CAVReadDataLen::GetDataLength() const
{
    uint64_t sum = 0;
    for (const read_block_ref &r : m_queue)
        sum += uint64_t(m_header.blockSize) - BLOCK_TRAILER_SIZE - r.offset;
    return sum;
}

bool CAVReadPreviousFrame::LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *)
{
    bool found = false;
    for (size_t i = 0; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        if (!IsRecordEntry(e))
            continue;
        if (e.time >= t) {
            if (!found)
                *entry = static_cast<uint32_t>(i);
            return true;
        }
        *entry = static_cast<uint32_t>(i);
        found = true;
    }
    return found;
}
