/*
 * Queues blocks of a section's indexed frames for two kinds of reading. Both load the index and
 * the block owner table first, then turn chosen entries into groups of blocks and append these to
 * m_queue. The key frame reader takes the record's entries in order up to m_end and can add more
 * once the section has grown. The time point reader takes at most one entry per step, plus the key
 * frame a special one needs.
 */
#include "avpstore/read/av_read_key_frame.h"

#include "common/share_manager.h"

// Finds the first usable entry at or after t. For a special frame (flag not 0) the last key frame
// before it becomes the entry, and its own time goes to specialTime. With keys at 10 and 20 and a
// special frame at 25, t = 22 gives the key at 20 and 25; t = 15 gives the same key and 0.
bool CAVReadKeyFrame::LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime)
{
    bool seenKey = false;
    uint32_t key = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        // Special frames ahead of the first key frame are passed over, so key is set before one
        // falls back on it.
        if (!IsRecordEntry(e) || (e.flag != 0 && !seenKey))
            continue;
        seenKey = true;
        if (e.time < t) {
            if (e.flag == 0)
                key = static_cast<uint32_t>(i);
            continue;
        }
        if (e.flag == 0) {
            *entry = static_cast<uint32_t>(i);
            *specialTime = 0;
        } else {
            *entry = key;
            *specialTime = e.time;
        }
        return true;
    }
    return false;
}

bool CAVReadKeyFrame::Start(uint32_t start, uint32_t end, uint32_t *specialTime)
{
    if (end < start)
        CShareManager::ReportAssert("AVPReadWrite\\AVReadKeyFrame", "ASSERT", ReportId(20));
    *specialTime = 0;
    keyframe_index index;
    // From its start, a section without indexed frames is read all the
    // same: the rest of a frame cut at the end of the one before lies there.
    if (!LoadIndexTable(index) && start != 0)
        return false;
    uint32_t from = 0;
    if (start != 0 && !LocateStart(start, index, &from, specialTime))
        return false;
    block_owner_table owners;
    if (!LoadOwnerTable(owners))
        return false;
    // Set before queueing, which stops at it; Reload later keeps to the same end.
    m_end = end;
    QueueKeyFrames(index, from, start == 0, owners);
    return !m_queue.empty();
}

bool CAVReadKeyFrame::Reload()
{
    uint16_t oldUsed = 0;
    uint32_t oldEntries = 0;
    if (!RereadGrownHeader(&oldUsed, &oldEntries))
        return false;
    keyframe_index index;
    block_owner_table owners;
    if (!LoadIndexTable(index) || !LoadOwnerTable(owners))
        return false;
    size_t before = m_queue.size();
    // Beginning at the old entry count keeps entries indexed before the growth from being queued
    // twice.
    QueueKeyFrames(index, oldEntries, false, owners);
    return m_queue.size() > before;
}

void CAVReadKeyFrame::QueueKeyFrames(const keyframe_index &index, uint32_t from, bool withLeadingBlocks,
                                     const block_owner_table &owners)
{
    CGroupAppender appender(m_queue);
    // Frames before the first indexed frame are read whole, once, up to and
    // with that frame: the rest of a frame cut at the end of the section
    // before may lie in its block, before it.
    const uint32_t used = std::min<uint32_t>(m_header.usedBlocks, static_cast<uint32_t>(owners.size()));
    auto leadingRun = [&](uint32_t last) {
        for (uint32_t b = 0; b < last && b < used; ++b)
            if (owners[b] == m_record)
                m_queue.push_back({static_cast<uint16_t>(b), READ_SEQUENCE_WHOLE, 0});
        // Cleared so that neither a later entry nor the end of the loop queues these blocks again.
        withLeadingBlocks = false;
    };
    for (size_t i = from; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        if (!IsRecordEntry(e))
            continue;
        if (e.time > m_end) {
            if (withLeadingBlocks)
                leadingRun(e.block);
            break;
        }
        std::vector<read_block_ref> group = Group(e, owners, "AVPReadWrite\\AVReadKeyFrame", 120);
        if (withLeadingBlocks && !group.empty()) {
            leadingRun(e.block);
            for (read_block_ref &ref : group)
                ref = {ref.block, READ_SEQUENCE_WHOLE, 0};
        }
        appender.Append(e, group);
    }
    if (withLeadingBlocks)
        leadingRun(used);
}

bool CAVReadTimePointKeyFrame::Start(uint32_t start, uint32_t end, uint32_t step, time_point_list &points)
{
    keyframe_index index;
    block_owner_table owners;
    if (!LoadIndexTable(index))
        return false;
    if (!LoadOwnerTable(owners)) {
        CShareManager::ReportAssert("AVPReadWrite\\AVReadTimePointKeyFrame", "ASSERT", ReportId(24));
        return false;
    }
    if (step == 0)
        return false; // the window would never move on
    if (end == 0 || end > m_header.lastTime)
        end = m_header.lastTime;
    const char *source = "AVPReadWrite\\AVReadTimePointKeyFrame";
    CGroupAppender appender(m_queue);
    uint64_t w = start;
    const keyframe_index_entry *pendingKey = nullptr;
    for (const keyframe_index_entry &e : index) {
        if (!IsRecordEntry(e))
            continue;
        if (e.time >= end)
            break;
        // Jumps over steps without frames while w stays on the grid from start: with w = 100, step
        // = 10 and e.time = 137, w becomes 130, the frame is taken and the next window opens at
        // 140.
        if (e.time >= w + step)
            w += (e.time - w) / step * step;
        if (e.time >= w) {
            // The key frame passed over before this window goes in ahead of the special frame; one
            // already queued is no longer pending.
            if (e.flag != 0 && pendingKey) {
                appender.Append(*pendingKey, Group(*pendingKey, owners, source, 94));
                points.emplace_back(pendingKey->time, 1);
            }
            appender.Append(e, Group(e, owners, source, 94));
            points.emplace_back(e.time, 0);
            pendingKey = nullptr;
            w += step;
        } else if (e.flag == 0) {
            pendingKey = &e;
        }
    }
    return !m_queue.empty();
}
