#include "avpstore/read/av_read_back_frame.h"

#include "common/share_manager.h"

namespace {

const char kBackSource[] = "AVPReadWrite\\AVReadBackFrame";
const char kPreviousKeySource[] = "AVPReadWrite\\AVReadPreviousKeyFrame";

} // namespace

bool CAVReadBackFrame::Start(uint32_t start, uint32_t end, std::set<uint32_t> &keyTimes)
{
    if (end < start)
        CShareManager::ReportAssert(kBackSource, "ASSERT", ReportId(18));
    keyframe_index index;
    if (!LoadIndexTable(index)) {
        CShareManager::ReportAssert(kBackSource, "ASSERT", ReportId(43));
        return false;
    }
    uint32_t from = 0;
    if (start != 0 && !FindKeyBefore(start, index, &from))
        return false;
    block_owner_table owners;
    if (!LoadOwnerTable(owners)) {
        CShareManager::ReportAssert(kBackSource, "ASSERT", ReportId(71));
        return false;
    }
    std::vector<read_block_ref> held;
    uint32_t heldTime = 0;
    bool specialSeen = false;
    for (size_t i = from; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        if (!IsRecordEntry(e))
            continue;
        if (e.time > end)
            break;
        std::vector<read_block_ref> group = Group(e, owners, kBackSource, 115);
        // A frame cut at the section end is read on from the next section;
        // one that cannot be completed is read as far as it goes.
        CompleteGroup(e, group);
        if (e.flag != 0) {
            specialSeen = true;
        } else {
            if (specialSeen) {
                // The special frames just queued decode from this key frame:
                // it is read once more in front of them.
                keyTimes.insert(heldTime);
                InsertGroupFront(m_queue, held);
                specialSeen = false;
            }
            held = group;
            heldTime = e.time;
        }
        InsertGroupFront(m_queue, group);
    }
    if (specialSeen) {
        keyTimes.insert(heldTime);
        InsertGroupFront(m_queue, held);
    }
    return !m_queue.empty();
}

bool CAVReadPreviousKeyFrame::Start(uint32_t start, uint32_t end, std::set<uint32_t> &keyTimes)
{
    if (end < start)
        CShareManager::ReportAssert(kPreviousKeySource, "ASSERT", ReportId(18));
    keyframe_index index;
    if (!LoadIndexTable(index)) {
        CShareManager::ReportAssert(kPreviousKeySource, "ASSERT", ReportId(43));
        return false;
    }
    uint32_t from = 0;
    if (!FindKeyBefore(start, index, &from))
        return false;
    block_owner_table owners;
    if (!LoadOwnerTable(owners)) {
        CShareManager::ReportAssert(kPreviousKeySource, "ASSERT", ReportId(71));
        return false;
    }
    // A key frame cut at the section end that cannot be completed gives way
    // to the key frame before it, never to an earlier section's.
    size_t stop = index.size();
    const keyframe_index_entry *key = nullptr, *special = nullptr;
    std::vector<read_block_ref> keyGroup, specialGroup;
    for (;;) {
        key = special = nullptr;
        for (size_t i = from; i < stop; ++i) {
            const keyframe_index_entry &e = index[i];
            if (!IsRecordEntry(e) || e.time >= end)
                continue;
            if (e.flag == 0) {
                key = &e;
                special = nullptr;
            } else {
                special = &e;
            }
        }
        if (!key) {
            if (stop != index.size())
                special = nullptr; // no whole key frame before the cut one
            break;
        }
        keyGroup = Group(*key, owners, kPreviousKeySource, 130);
        if (CompleteGroup(*key, keyGroup))
            break;
        stop = static_cast<size_t>(key - index.data());
        from = 0;
    }
    if (special) {
        specialGroup = Group(*special, owners, kPreviousKeySource, 130);
        if (!CompleteGroup(*special, specialGroup))
            special = nullptr; // its key frame is shown instead
    }
    if (special) {
        if (!key)
            CShareManager::ReportAssert(kPreviousKeySource, "ASSERT", ReportId(98));
        else
            keyTimes.insert(key->time);
        InsertGroupFront(m_queue, specialGroup);
    }
    if (key)
        InsertGroupFront(m_queue, keyGroup);
    QueueKeysOfTheSecond(index, owners, end);
    return !m_queue.empty();
}

// The index knows the second of a frame only: the key frames of the
// target's own second may lie before the target (the key frame of the
// group shown) or after it. They are queued ahead, latest first, and the
// task keeps the first whose full time lies before the target; when none
// does, the key frame of an earlier second chosen above follows.
void CAVReadPreviousKeyFrame::QueueKeysOfTheSecond(const keyframe_index &index, const block_owner_table &owners,
                                                   uint32_t second)
{
    for (const keyframe_index_entry &e : index) {
        if (!IsRecordEntry(e) || e.flag != 0 || e.time != second)
            continue;
        std::vector<read_block_ref> group = Group(e, owners, kPreviousKeySource, 130);
        if (!group.empty() && CompleteGroup(e, group))
            InsertGroupFront(m_queue, group);
    }
}
