#include "avpstore/read/av_read_all_frame.h"

#include "common/share_manager.h"
#include "common/shfl_frame.h"
#include "common/time_value.h"

#include <algorithm>
#include <cstring>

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
        // An index time is a whole second: frames of second t may come before
        // a key frame stamped in it, and decode from the key frame before.
        if (e.flag == 0 && !haveKey) {
            *entry = static_cast<uint32_t>(i);
            *specialTime = 0;
        } else {
            // A special entry is only met after a key entry before t. One of
            // second t may come after the wanted time, and the frames before
            // it are then all needed: only a special frame of an earlier
            // second spares them.
            *entry = key;
            *specialTime = special;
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
        CShareManager::ReportAssert("AVPReadWrite\\AVReadAllFrame", "ASSERT", ReportId(53));
    *specialTime = 0;
    keyframe_index index;
    // A start of 0 continues the record from the section before: its frames
    // are read from the record's first block, in block order, whether or not
    // the section indexes a key frame of it (a group of pictures may run
    // over the whole section). So are a section's frames when it indexes
    // none of them (below).
    LoadIndexTable(index);
    m_end = end;
    uint32_t t = start;
    for (const keyframe_index_entry &e : index)
        if (IsRecordEntry(e) && start != 0) {
            if (e.time < resume)
                t = resume;
            break;
        }
    uint32_t first = 0, offset = 0, pos = 0;
    block_owner_table owners;
    m_startsLate = false;
    if (t != 0) {
        // Frames after the record's last index entry still reach t when the
        // section goes on past it (a section changed inside a group of
        // pictures), or when the section before the window's is read for
        // the key frame of the window's group: they are read from that
        // group's key frame.
        bool located = LocateStart(t, index, &pos, specialTime) ||
                       ((m_header.lastTime >= t || m_fromLastKey) && Locate(t, index, &pos, specialTime, true));
        // The record's frames before its first indexed frame in the section
        // go on with a group of pictures begun in an earlier section: when
        // the window may start among them, they are read from the record's
        // first block.
        bool reaches = located || m_header.lastTime >= t || m_fromLastKey;
        if (reaches && (!located || index[pos].time >= t) && LoadOwnerTable(owners) &&
            OwnsBefore(located ? &index[pos] : nullptr, owners)) {
            m_startsLate = true;
            *specialTime = 0;
            pos = 0;
        } else if (!located) {
            return false;
        } else {
            first = index[pos].block;
            offset = index[pos].offset;
        }
    }
    uint32_t last = FindEndBlock(pos, m_end, index, &m_endReached);
    if (owners.empty() && !LoadOwnerTable(owners))
        return false;
    QueueRun(first, offset, last, owners);
    // Reading from an entry is a fresh start: nothing carried joins it.
    if (t != 0 && !m_queue.empty())
        m_queue.front().sequence = 0;
    return !m_queue.empty();
}

bool CAVReadAllFrame::OwnsBefore(const keyframe_index_entry *e, const block_owner_table &owners) const
{
    uint32_t used = std::min<uint32_t>(m_header.usedBlocks, static_cast<uint32_t>(owners.size()));
    uint32_t end = e ? std::min<uint32_t>(e->block, used) : used;
    for (uint32_t b = 0; b < end; ++b)
        if (owners[b] == m_record)
            return true;
    return e && e->offset > 0 && e->block < used && owners[e->block] == m_record;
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
    // A section may index none of its frames (a group of pictures running
    // over all of it): its frames are counted from its first block.
    LoadIndexTable(m_index);
    if (!LoadOwnerTable(m_owners)) {
        m_index.clear();
        m_owners.clear();
        CloseSection();
        return false;
    }
    return true;
}

bool CAVReadDataLen::Start(uint32_t from, uint32_t to)
{
    if (to < from)
        CShareManager::ReportAssert("AVPReadWrite\\AVReadDataLen", "ASSERT", ReportId(60));
    m_queue.clear();
    if (to <= from)
        return false;
    m_from = CTimeValue(from, 0).ToFileTime();
    m_to = CTimeValue(to, 0).ToFileTime();
    // A frame head lies at every indexed frame: the last one before the
    // window starts the walk.
    bool found = false;
    uint32_t pos = 0;
    for (size_t i = 0; i < m_index.size(); ++i)
        if (IsRecordEntry(m_index[i]) && m_index[i].time < from) {
            pos = static_cast<uint32_t>(i);
            found = true;
        }
    m_end = to - 1;
    m_endReached = false;
    uint32_t last = FindEndBlock(pos, m_end, m_index, &m_endReached);
    QueueRun(found ? m_index[pos].block : 0, found ? m_index[pos].offset : 0, last, m_owners);
    return !m_queue.empty();
}

namespace {

// A frame head whose length fits the section's blocks in use.
bool IsCountableHead(const uint8_t *p, uint64_t maxFrame, _shfl_frame_head *head)
{
    std::memcpy(head, p, sizeof(*head));
    uint64_t length = uint64_t(SHFL_HEAD_SIZE) + head->lengthAfterHead;
    return head->magic == SHFL_MAGIC && length >= SHFL_MIN_FRAME && length <= maxFrame;
}

} // namespace

uint64_t CAVReadDataLen::GetDataLength(uint32_t maxBlocks, uint64_t *until)
{
    *until = m_to;
    CReadBlock block;
    if (!block.IsValid())
        return 0;
    const uint64_t maxFrame = MaxFrameLength();
    uint8_t head[SHFL_MIN_FRAME];
    uint32_t have = 0; // bytes of a head gathered, over a block end too
    uint64_t skip = 0; // bytes of the body of the frame just counted
    uint64_t sum = 0, last = m_from;
    for (uint32_t blocks = 0; !m_queue.empty(); ++blocks) {
        if (blocks == maxBlocks) {
            *until = last;
            return sum;
        }
        // A block that cannot be read ends the count with what was read.
        block.Reset();
        if (ReadNextBlock(block) != READ_NEXT_BLOCK_OK)
            break;
        // Blocks passed over before it: its bytes go on with none counted.
        if (block.AfterGap()) {
            have = 0;
            skip = 0;
        }
        const uint8_t *p = block.Data() + block.ConsumeOffset();
        uint64_t n = block.Trailer()->used;
        while (n > 0) {
            uint64_t k = std::min(skip, n);
            p += k;
            n -= k;
            skip -= k;
            if (n == 0)
                break;
            k = std::min<uint64_t>(SHFL_MIN_FRAME - have, n);
            std::memcpy(head + have, p, k);
            have += static_cast<uint32_t>(k);
            p += k;
            n -= k;
            if (have < SHFL_MIN_FRAME)
                break;
            _shfl_frame_head h;
            if (!IsCountableHead(head, maxFrame, &h)) {
                // Not a head (the rest of a frame begun before, or damage):
                // look on from the next possible magic.
                const void *next = std::memchr(head + 1, 'S', SHFL_MIN_FRAME - 1);
                uint32_t at = next ? static_cast<uint32_t>(static_cast<const uint8_t *>(next) - head) : have;
                std::memmove(head, head + at, have - at);
                have -= at;
                continue;
            }
            have = 0;
            skip = uint64_t(SHFL_HEAD_SIZE) + h.lengthAfterHead - SHFL_MIN_FRAME;
            uint64_t time = h.frameTime;
            if (time >= m_to)
                return sum; // the window's end: the frames go on in time order
            if (time >= m_from) {
                sum += SHFL_HEAD_SIZE + uint64_t(h.lengthAfterHead);
                last = time;
            }
        }
    }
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
