/*
 * Turns a section's data blocks back into an owner table, a key-frame index and a header. Scan
 * checks the header and passes the blocks to WalkBlock, which finds a channel's first frame head;
 * WalkFrames then follows the frames from block to block, and CompleteFrame collects times and
 * index entries. Progress is kept per channel in m_channels, because blocks of several channels
 * may alternate while a frame runs on. Finish must follow Scan, as it works from the scan's result
 * and the section still open, and either writes the tables or keeps them in memory. ReadLastTimes
 * uses the same scan for the times alone.
 */
#include "avpstore/record/av_repair_task.h"

#include "avpstore/base/avp_parameter.h"
#include "avpstore/base/damage_report.h"
#include "common/share_manager.h"
#include "common/shfl_frame.h"
#include "common/time_value.h"

#include <algorithm>
#include <cstring>

namespace {

const char kAvRepairTaskSource[] = "TaskManager\\AVRepairTask";
const char kPathSource[] = "StoreManager\\AVPStoreKIVO\\BackupPath";

bool HasMagic(const uint8_t *p)
{
    uint32_t magic;
    std::memcpy(&magic, p, sizeof magic);
    return magic == SHFL_MAGIC;
}

// GUIDs inside packed records may lie at any address: compared as bytes.
bool SameGuid(const void *a, const void *b)
{
    return std::memcmp(a, b, sizeof(GUID)) == 0;
}

// The first head of the channel's frames in the bytes, or -1.
int64_t FindFirstFrame(const GUID &channel, const uint8_t *data, uint32_t count)
{
    // The sum stands on the left so that a count smaller than a head ends the loop at once;
    // subtracting the head size from the count would wrap. The channel GUID lies 8 bytes into the
    // head.
    for (uint32_t i = 0; i + SHFL_HEAD_SIZE < count; ++i)
        if (HasMagic(data + i) && std::memcmp(data + i + 8, &channel, sizeof channel) == 0)
            return i;
    return -1;
}

} // namespace

// What the scan knows of one channel's frame stream.
struct CAVRepairTask::ChannelScan {
    // Blocks before the channel's first frame head was found.
    bool pending = false;
    uint32_t pendingBlock = 0;
    std::vector<uint8_t> pendingBytes;
    // The frame in progress: head and media information, whole length once
    // known, bytes walked, and where it started.
    uint8_t head[SHFL_MIN_FRAME] = {};
    uint32_t headLen = 0;
    uint64_t length = 0;
    uint64_t got = 0;
    bool started = false;
    uint32_t startBlock = 0;
    uint32_t startOffset = 0;
    uint32_t startCount = 0;
    bool broken = false;

    void Reset()
    {
        headLen = 0;
        length = 0;
        got = 0;
        started = false;
    }
};

CAVRepairTask::CAVRepairTask() = default;

CAVRepairTask::~CAVRepairTask()
{
    if (m_rw.IsOpen())
        m_rw.Close();
}

void CAVRepairTask::Scan(const GUID &source, const section_summary &section, bool readOnly)
{
    m_section = section;
    const std::string where = DescribeSection(source, section.index);
    uint32_t access = readOnly ? AVP_ACCESS_READ : AVP_ACCESS_READ | AVP_ACCESS_WRITE;
    if (!m_rw.Open(source, section.index, access) || !m_rw.ReadFileHeader(m_header)) {
        m_end = ScanEnd::Unreadable;
        m_damage = "left open by a power loss, it cannot be read (past the end of the disk image, or a read error)";
    } else if (!IsValidRecFileHeader(m_header) || !CheckGeometry(m_rw.GetLength())) {
        // Zeros (what imaging tools write for sectors they could not read)
        // or a header whose tables do not fit: its blocks cannot be placed.
        m_end = ScanEnd::Empty;
        m_damage = "left open by a power loss, its header is not valid (zeroed, or its tables do not fit the "
                   "section)";
    } else {
        m_end = ScanBlocks(UINT32_MAX);
    }
    if (!m_damage.empty())
        ReportDamage(where, m_damage + "; its recordings end at their last frame that can be read, and nothing is "
                                       "written to the disk");
}

bool CAVRepairTask::Finish(CRecordInfoManagerHD &db, bool memoryOnly)
{
    bool ok = m_end == ScanEnd::Rebuilt ? FinishRebuilt(db, memoryOnly) : FinishEmpty(db, memoryOnly);
    if (m_rw.IsOpen())
        m_rw.Close();
    return ok;
}

bool CAVRepairTask::FinishEmpty(CRecordInfoManagerHD &db, bool memoryOnly)
{
    section_summary s = m_section;
    s.state = SECTION_STATE_EMPTY;
    s.firstTime = 0;
    s.lastTime = 0;
    // A counter already at 0 is reported and left there, not taken below zero. The section's own
    // header is not touched on this path; only the record changes.
    if (s.closeCounter == 0)
        CShareManager::ReportAssert(kPathSource, "ASSERT", ReportId(474));
    else
        --s.closeCounter;
    if (!db.UpdateSectionRecord(s))
        return false;
    m_step = m_end == ScanEnd::Unreadable ? "cannot be read: taken as empty"
                                          : "holds no whole frame of its own layout: taken as empty";
    m_step += memoryOnly ? " in memory only" : ", its section record written as empty";
    return true;
}

bool CAVRepairTask::CheckGeometry(uint64_t length) const
{
    // Every array below is sized from the header: its tables must be the
    // ones a section of this length has, one after the other.
    const rec_file_header &h = m_header;
    // A remainder smaller than a block is ignored: 1,000,000 bytes in blocks of 65,536 give 15
    // blocks. The test against firstDataBlock leaves at least one data block and keeps the
    // subtraction below from wrapping.
    uint64_t blocks = length / h.blockSize;
    if (blocks > MAX_SECTION_BLOCKS || h.firstDataBlock >= blocks)
        return false;
    uint64_t dataBlocks = blocks - h.firstDataBlock;
    return h.ownerFirst == FIRST_OWNER_BLOCK && h.indexFirst == h.ownerFirst + h.ownerBlocks &&
           h.firstDataBlock == h.indexFirst + h.indexBlocks && h.indexBlocks > 0 &&
           uint64_t(h.ownerBlocks) * h.blockSize >= dataBlocks * OWNER_ENTRY_SIZE;
}

void CAVRepairTask::MarkOldBadBlocks()
{
    if (m_header.badBlocks == 0)
        return;
    // The copy claims every data block in use, so that the owner table is read for the whole data
    // area and not just for the count in the header. Only the bad-block marks are taken over; the
    // other owners come from the blocks themselves.
    rec_file_header all = m_header;
    all.usedBlocks = static_cast<uint16_t>(m_dataBlocks);
    std::vector<GUID> old;
    if (!m_rw.ReadOwnerTable(all, old))
        return;
    for (uint32_t i = 0; i < old.size(); ++i)
        if (old[i] == BAD_BLOCK_GUID)
            m_owners[i] = BAD_BLOCK_GUID;
}

CAVRepairTask::ScanEnd CAVRepairTask::ScanBlocks(uint32_t limit)
{
    uint64_t length = m_rw.GetLength();
    m_dataBlocks = static_cast<uint32_t>(length / m_header.blockSize - m_header.firstDataBlock);
    m_indexCapacity = static_cast<uint32_t>(uint64_t(m_header.blockSize) * m_header.indexBlocks / INDEX_ENTRY_SIZE);
    m_owners.assign(m_dataBlocks, GUID_NULL);
    MarkOldBadBlocks();
    m_firstTime = NO_FRAME_TIME;
    m_lastTime = 0;

    CReadBlock block;
    if (!block.IsValid())
        return ScanEnd::Unreadable;
    const uint32_t payload = m_header.blockSize - BLOCK_TRAILER_SIZE;
    const uint32_t blocks = std::min(m_dataBlocks, limit);
    uint32_t n = 0;
    for (; n < blocks; ++n) {
        // A bad block keeps its mark and counts among the used blocks, so the numbers of the
        // blocks after it do not shift.
        if (m_owners[n] == BAD_BLOCK_GUID)
            continue;
        // What lies beyond a block that cannot be read is unknown: the
        // section is rebuilt up to it, in memory only, so that a later
        // opening of a healthy copy still finds everything.
        if (!m_rw.ReadDataBlock(m_header, n, block)) {
            m_damage = "left open by a power loss, its data block " + std::to_string(n) +
                       " cannot be read (cut short by the end of the disk image, or a read error); it is repaired "
                       "up to that block";
            break;
        }
        const block_trailer &t = *block.Trailer();
        // A block of an earlier layout ends the data written since.
        if (!SameGuid(&t.sectionGuid, &m_header.sectionGuid) || t.used > payload)
            break;
        // Stopping here comes before the owner is set and leaves this block out of the count: a
        // failure in block 7 keeps blocks 0 to 6, seven in use.
        if (!WalkBlock(t.channel, n, block.Data(), t.used))
            break;
        m_owners[n] = t.channel;
    }
    m_usedBlocks = n;
    // The end is Rebuilt even after an unreadable block, provided a frame with a time was
    // completed; m_damage alone tells that case apart. A last time of 0 stands for no such frame.
    return m_lastTime == 0 ? ScanEnd::Empty : ScanEnd::Rebuilt;
}

bool CAVRepairTask::ReadLastTimes(const GUID &source, uint32_t section, ChannelTimes &out)
{
    CAVRepairTask task;
    if (!task.m_rw.Open(source, section, AVP_ACCESS_READ) || !task.m_rw.ReadFileHeader(task.m_header) ||
        !IsValidRecFileHeader(task.m_header) || !task.CheckGeometry(task.m_rw.GetLength()))
        return false;
    // The scan goes no further than the header's used count, and the owners and index it builds
    // are dropped with the task. The times found so far are handed out even when an unreadable
    // block makes the result false.
    task.ScanBlocks(task.m_header.usedBlocks);
    out = task.m_channelTimes;
    return task.m_damage.empty();
}

bool CAVRepairTask::WalkBlock(const GUID &channel, uint32_t block, const uint8_t *data, uint32_t count)
{
    auto &slot = m_channels[channel];
    if (!slot) {
        slot = std::make_unique<ChannelScan>();
        // A payload that opens with the magic is walked from its first byte. Otherwise the walk
        // skips to the first head that names this channel; without one, the payload is kept for a
        // second look, and the block still counts as the channel's.
        if (count >= 4 && HasMagic(data))
            return WalkFrames(*slot, block, data, count, 0, true);
        int64_t i = FindFirstFrame(channel, data, count);
        if (i >= 0)
            return WalkFrames(*slot, block, data, count, static_cast<uint32_t>(i), true);
        slot->pending = true;
        slot->pendingBlock = block;
        slot->pendingBytes.assign(data, data + count);
        return true;
    }
    ChannelScan &st = *slot;
    if (st.pending) {
        // A head may straddle the two payloads: look over both joined.
        std::vector<uint8_t> joined = st.pendingBytes;
        joined.insert(joined.end(), data, data + count);
        int64_t i = FindFirstFrame(channel, joined.data(), static_cast<uint32_t>(joined.size()));
        if (i < 0) {
            st.pendingBlock = block;
            st.pendingBytes.assign(data, data + count);
            return true;
        }
        st.pending = false;
        uint32_t before = static_cast<uint32_t>(st.pendingBytes.size());
        std::vector<uint8_t> pendingBytes;
        pendingBytes.swap(st.pendingBytes);
        // The two payloads are walked separately, so that frame starts refer to real blocks. With
        // 100 pending bytes, a head found at 90 starts the walk at 90 in the pending block and
        // continues at 0 in this one; a head found at 130 starts it at 30 in this block.
        if (uint64_t(i) < before)
            return WalkFrames(st, st.pendingBlock, pendingBytes.data(), before, static_cast<uint32_t>(i), true) &&
                   WalkFrames(st, block, data, count, 0, false);
        return WalkFrames(st, block, data, count, static_cast<uint32_t>(i - before), true);
    }
    if (st.broken)
        return false;
    return WalkFrames(st, block, data, count, 0, false);
}

bool CAVRepairTask::WalkFrames(ChannelScan &st, uint32_t block, const uint8_t *data, uint32_t count, uint32_t pos,
                               bool fresh)
{
    const uint64_t payload = m_header.blockSize - BLOCK_TRAILER_SIZE;
    // A fresh walk forgets any frame in progress; a continued one picks it up at position 0.
    // Returning false ends the whole scan, not just this channel's part.
    if (fresh)
        st.Reset();
    else if (st.length == 0 && st.headLen > 0 && count < SHFL_HEAD_SIZE - st.headLen)
        return false; // the cut head is not completed here
    for (;;) {
        if (!st.started) {
            if (pos >= count)
                return true;
            st.started = true;
            st.startBlock = block;
            st.startOffset = pos;
            st.startCount = count;
        }
        // A length of 0 means that the head is not complete yet; once known, the length includes
        // the head and cannot be 0. The head may arrive in two parts, so it is gathered in st.head
        // before its fields are read.
        if (st.length == 0) {
            uint32_t take = std::min(SHFL_HEAD_SIZE - st.headLen, count - pos);
            std::memcpy(st.head + st.headLen, data + pos, take);
            st.headLen += take;
            pos += take;
            st.got += take;
            if (st.headLen < SHFL_HEAD_SIZE)
                return true;
            if (!HasMagic(st.head))
                return false;
            _shfl_frame_head head;
            std::memcpy(&head, st.head, sizeof head);
            // The addition is done in 64 bits, so a damaged length near the 32-bit limit cannot
            // wrap to a small one and pass the check below.
            st.length = SHFL_HEAD_SIZE + uint64_t(head.lengthAfterHead);
            // A length beyond what the section can hold is damage, not a
            // frame to follow through every later block.
            if (st.length > uint64_t(m_dataBlocks) * payload)
                return false;
        }
        // If a frame of 1,000 bytes has 300 in this block, got stops at 300 and the walk returns
        // true; the channel's next block goes on with the other 700 from its first byte.
        uint64_t take = std::min<uint64_t>(st.length - st.got, count - pos);
        // The buffer fills on past the head up to SHFL_MIN_FRAME, because CompleteFrame needs the
        // media information, which a block end may cut as well.
        if (st.headLen < SHFL_MIN_FRAME) {
            uint32_t more = static_cast<uint32_t>(std::min<uint64_t>(SHFL_MIN_FRAME - st.headLen, take));
            std::memcpy(st.head + st.headLen, data + pos, more);
            st.headLen += more;
        }
        pos += static_cast<uint32_t>(take);
        st.got += take;
        if (st.got < st.length)
            return true;
        CompleteFrame(st, block);
        st.Reset();
        if (pos >= count)
            return true;
        // Fewer than 4 bytes cannot show a whole magic; they start the next head, which is checked
        // once it is complete.
        if (count - pos >= 4 && !HasMagic(data + pos)) {
            st.broken = true;
            return false;
        }
    }
}

void CAVRepairTask::CompleteFrame(ChannelScan &st, uint32_t block)
{
    _shfl_frame_head head;
    std::memcpy(&head, st.head, sizeof head);
    if (head.frameType == SHFL_FRAME_NOT_INDEXED)
        return;
    // Frames of the type turned away above count for no time at all. The times are kept by minimum
    // and maximum, so they do not depend on the order of the frames.
    uint32_t t = static_cast<uint32_t>(CTimeValue::FromFileTime(head.frameTime).Seconds());
    uint32_t &channelTime = m_channelTimes[head.channel];
    channelTime = std::max(channelTime, t);
    m_firstTime = std::min(m_firstTime, t);
    m_lastTime = std::max(m_lastTime, t);
    // Only video frames are indexed, as the writer does it: sound frames
    // carry the key flag as well. A full index takes no more entries.
    if (st.headLen < SHFL_MIN_FRAME)
        return;
    _shfl_media_info media;
    std::memcpy(&media, st.head + SHFL_HEAD_SIZE, sizeof media);
    bool special = media.special == SHFL_SPECIAL_INDEXED;
    if (media.mediaKind != SHFL_MEDIA_VIDEO || (!head.keyFrame && !special) || m_index.size() >= m_indexCapacity)
        return;
    keyframe_index_entry e{};
    e.channel = head.channel;
    e.block = static_cast<uint16_t>(st.startBlock);
    e.offset = st.startOffset;
    e.flag = special ? 1 : 0;
    e.time = t;
    if (st.startBlock == block) {
        e.blockCount = 1;
    } else {
        uint64_t payload = m_header.blockSize - BLOCK_TRAILER_SIZE;
        // What the first block does not hold is rounded up to whole payloads. With a payload of
        // 1,000, a frame of 2,500 bytes at offset 800 of a full block has 200 bytes there and
        // 2,300 after it, which makes 1 + 3 = 4 blocks. The count is stored in one byte, hence the
        // cap at 255.
        uint64_t after = st.length - (st.startCount - st.startOffset);
        e.blockCount = static_cast<uint8_t>(std::min<uint64_t>(1 + (after + payload - 1) / payload, 255));
    }
    m_index.push_back(e);
}

void CAVRepairTask::TrimChannel(const ChannelScan &st)
{
    // Blocks beyond the rebuilt data are no longer the section's.
    if (!st.started || st.startBlock >= m_usedBlocks)
        return;
    CReadBlock block;
    if (!block.IsValid() || !m_rw.ReadDataBlock(m_header, st.startBlock, block))
        return;
    if (!SameGuid(&block.Trailer()->sectionGuid, &m_header.sectionGuid)) {
        CShareManager::ReportAssert(kAvRepairTaskSource, "ASSERT", ReportId(157));
        return;
    }
    if (uint64_t(st.startOffset) + BLOCK_TRAILER_SIZE > m_header.blockSize)
        return;
    // Ending the block where the unfinished frame starts drops that frame and keeps the whole ones
    // before it: a start at 5,000 leaves 5,000 bytes in use. Later blocks holding more of the
    // frame are not rewritten.
    block.Trailer()->used = st.startOffset;
    uint64_t at = (uint64_t(st.startBlock) + m_header.firstDataBlock) * m_header.blockSize;
    if (m_rw.SeekTo(at))
        m_rw.WriteBytes(block.Data(), static_cast<uint32_t>(block.Size()));
}

void CAVRepairTask::KeepTablesInMemory()
{
    // The header is copied as it stands, so its state, counts and times must be filled in before
    // this call.
    auto tables = std::make_shared<held_section_tables>();
    tables->header = m_header;
    tables->owners.assign(m_owners.begin(), m_owners.begin() + std::min<size_t>(m_usedBlocks, m_owners.size()));
    tables->index = m_index;
    // Where each channel's unfinished frame begins, its block ends, as
    // TrimChannel makes it on a disk that may be written.
    for (const auto &[channel, st] : m_channels)
        if (st->started && st->startBlock < m_usedBlocks)
            tables->trimmed[st->startBlock] = st->startOffset;
    m_memoryTables = std::move(tables);
}

std::set<GUID, GuidLess> CAVRepairTask::Owners() const
{
    std::set<GUID, GuidLess> owners;
    for (uint32_t i = 0; i < m_usedBlocks && i < m_owners.size(); ++i)
        if (!IsNullGuid(m_owners[i]) && m_owners[i] != BAD_BLOCK_GUID)
            owners.insert(m_owners[i]);
    return owners;
}

bool CAVRepairTask::WriteTables()
{
    // Tables first, the header last: a header that says closed must find
    // its tables in place. Should any write fail, the section record stays
    // open, the repair is kept in memory and a later opening repairs again.
    if (!m_rw.WriteOwnerTable(m_header, m_owners.data()) || !m_rw.WriteKeyframeIndex(m_header, m_index.data()) ||
        !m_rw.WriteFileHeader(m_header))
        return false;
    for (const auto &[channel, st] : m_channels)
        TrimChannel(*st);
    return true;
}

bool CAVRepairTask::FinishRebuilt(CRecordInfoManagerHD &db, bool memoryOnly)
{
    // These fields are set before the tables are kept or written, because both ways take the
    // header from m_header, and its counts must match the owners and index that go with it.
    m_header.closeCounter = static_cast<uint16_t>(m_header.closeCounter + 1);
    m_header.state = SECTION_STATE_CLOSED;
    m_header.usedBlocks = static_cast<uint16_t>(m_usedBlocks);
    m_header.indexEntries = static_cast<uint32_t>(m_index.size());
    m_header.firstTime = m_firstTime;
    m_header.lastTime = m_lastTime;
    if (memoryOnly)
        KeepTablesInMemory();
    else if (!WriteTables())
        return false;

    // The record is updated only after the tables are in place, and takes its close counter from
    // the rebuilt header so that the two agree. The bad-block count becomes a flag: 3 bad blocks
    // are recorded as 1.
    section_summary s = m_section;
    s.state = SECTION_STATE_CLOSED;
    s.firstTime = m_firstTime;
    s.lastTime = m_lastTime;
    s.badBlocks = m_header.badBlocks ? 1 : 0;
    s.closeCounter = m_header.closeCounter;
    if (m_header.kind != m_section.kind)
        CShareManager::ReportAssert(kAvRepairTaskSource, "ASSERT", ReportId(169));
    if (!db.UpdateSectionRecord(s))
        return false;
    m_step = "rebuilt from its data blocks (" + std::to_string(m_usedBlocks) + " in use, " +
             std::to_string(m_index.size()) + " index entries, frames from " + std::to_string(m_firstTime) + " to " +
             std::to_string(m_lastTime) + ")" +
             (memoryOnly ? " in memory only" : "; its tables, header and section record written, each channel's "
                                               "unfinished last frame cut off");
    return true;
}
