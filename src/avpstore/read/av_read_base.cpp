/*
 * Turns one section's header, key-frame index and owner table into a queue of block references for
 * one record, then reads those blocks one at a time. OpenSection has to succeed first, since it
 * fills m_header, on which the bounds checks here rest. Derived readers load the tables, choose
 * entries and fill m_queue through Group or QueueRun. ReadNextBlock drains that queue, holds each
 * block's trailer against section and record, and notes gaps and damage. A frame cut at the
 * section's end goes on through a second reader, m_next, opened on first need and reached by
 * references with next set.
 */
#include "avpstore/read/av_read_base.h"

#include "avpstore/base/damage_report.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

#include <algorithm>
#include <climits>

namespace {

// Source name for the reports of QueueRun.
const char kAllFrameSource[] = "AVPReadWrite\\AVReadAllFrame";

} // namespace

CAVReadBase::CAVReadBase(const GUID &record) : m_record(record) {}

CAVReadBase::~CAVReadBase()
{
    if (m_rw.IsOpen())
        m_rw.Close();
}

bool CAVReadBase::OpenSection(const GUID &source, uint32_t sectionIndex)
{
    if (m_rw.IsOpen())
        CloseSection();
    m_source = source;
    m_sectionIndex = sectionIndex;
    m_damaged = false;
    // -1 means no block yet; ReadToEnd stays false until LoadOwnerTable has set the first of the
    // two and ReadRef has moved the second up to it.
    m_lastOwned = m_lastRead = -1;
    if (!m_rw.Open(source, sectionIndex, AVP_ACCESS_READ))
        return false;
    if (!m_rw.ReadFileHeader(m_header) || !IsValidRecFileHeader(m_header)) {
        CloseSection();
        return false;
    }
    // Repaired in memory, the section's tables on the disk are those it was
    // opened with: the repair's stand in for them, for this layout only.
    source_path_record path{};
    // False only when a path record is found and its sector size is 0; a failed lookup counts as
    // true.
    m_headsNameRecord = !GetSourcePathRecord(source, path) || path.sectorSize != 0;
    m_held = HeldSectionTables(source, sectionIndex);
    // Held tables count only while the section on the disk still carries their GUID. The header is
    // then taken from them too, so that its counts fit the held index and owner table.
    if (m_held && m_held->header.sectionGuid == m_header.sectionGuid)
        m_header = m_held->header;
    else
        m_held.reset();
    return true;
}

void CAVReadBase::CloseSection()
{
    if (m_rw.IsOpen())
        m_rw.Close();
    m_header = rec_file_header{};
    m_held.reset();
    // Kept, closed: the control thread may still be reading a queued block.
    if (m_next)
        m_next->CloseSection();
}

// Only notes where the next section is; OpenNextSection opens it when a cut frame or the section's
// head is first asked for.
void CAVReadBase::SetNextSection(const GUID &source, uint32_t sectionIndex)
{
    m_haveNext = true;
    m_nextSource = source;
    m_nextIndex = sectionIndex;
}

bool CAVReadBase::OpenNextSection()
{
    // m_next is created once, whether or not the opening works: a failed attempt leaves a closed
    // reader behind, so later calls answer false without trying again.
    if (m_next)
        return m_next->IsSectionOpen();
    if (!m_haveNext)
        return false;
    m_next = std::make_unique<CAVReadBase>(m_record);
    // The block sizes have to agree because blocks of both sections are read into the same
    // CReadBlock of the caller.
    if (m_next->OpenSection(m_nextSource, m_nextIndex) && m_next->m_header.blockSize == m_header.blockSize &&
        m_next->LoadOwnerTable(m_nextOwners))
        return true;
    m_next->CloseSection();
    return false;
}

// Walks the next section from block 0 and takes the record's blocks in order; `last` itself is
// included. Numbered sequences count up from `sequence`, while READ_SEQUENCE_WHOLE is given to
// every block unchanged.
std::vector<read_block_ref> CAVReadBase::NextSectionBlocks(uint32_t count, uint32_t last, uint16_t sequence)
{
    std::vector<read_block_ref> out;
    if (!OpenNextSection())
        return out;
    uint32_t used = std::min<uint32_t>(m_next->m_header.usedBlocks, static_cast<uint32_t>(m_nextOwners.size()));
    for (uint32_t b = 0; b < used && b <= last && out.size() < count; ++b) {
        if (m_nextOwners[b] != m_record)
            continue;
        out.push_back({static_cast<uint16_t>(b), sequence, 0, true});
        if (sequence != READ_SEQUENCE_WHOLE)
            ++sequence;
    }
    return out;
}

// All or nothing: on false the group keeps just the blocks it had. With blockCount 4 and two
// blocks here (sequences 0 and 1), two more are asked for and get 2 and 3. An empty group returns
// true, so callers that care test for it themselves.
bool CAVReadBase::CompleteGroup(const keyframe_index_entry &e, std::vector<read_block_ref> &group)
{
    // A group falls short of its count only where the section's blocks end.
    if (group.empty() || group.size() >= e.blockCount)
        return true;
    uint32_t missing = e.blockCount - static_cast<uint32_t>(group.size());
    std::vector<read_block_ref> rest =
        NextSectionBlocks(missing, UINT32_MAX, static_cast<uint16_t>(group.size()));
    if (rest.size() != missing)
        return false;
    group.insert(group.end(), rest.begin(), rest.end());
    return true;
}

bool CAVReadBase::QueueNextSectionHead()
{
    if (!OpenNextSection())
        return false;
    // The first indexed frame of the next section starts a new frame: the
    // rest of a cut one lies before it. Without one, its first block.
    uint32_t count = 1, last = UINT32_MAX;
    keyframe_index index;
    if (m_next->LoadIndexTable(index))
        for (const keyframe_index_entry &e : index)
            if (m_next->IsRecordEntry(e)) {
                count = UINT32_MAX;
                // This block is queued as well, since the rest of the cut frame may end in it, in
                // front of the indexed frame's head.
                last = e.block;
                break;
            }
    std::vector<read_block_ref> blocks = NextSectionBlocks(count, last, READ_SEQUENCE_WHOLE);
    m_queue.insert(m_queue.end(), blocks.begin(), blocks.end());
    return !blocks.empty();
}

bool CAVReadBase::LoadIndexTable(keyframe_index &out)
{
    out.clear();
    if (m_header.indexEntries == 0)
        return false;
    // The count comes from the disk; the index blocks bound it.
    uint64_t capacity = uint64_t(m_header.blockSize) * m_header.indexBlocks / INDEX_ENTRY_SIZE;
    // The product above is taken in 64 bits so that it cannot wrap. If the header claims 150
    // entries and the blocks hold 100, the mismatch is reported and 100 are read.
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(m_header.indexEntries, capacity));
    if (count != m_header.indexEntries)
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
    if (m_held) {
        // The held index may be shorter than the header's count, hence the second bound.
        out.assign(m_held->index.begin(), m_held->index.begin() + std::min<size_t>(count, m_held->index.size()));
        return !out.empty();
    }
    return count != 0 && m_rw.ReadKeyframeIndex(m_header, count, out);
}

bool CAVReadBase::LoadOwnerTable(block_owner_table &out)
{
    bool ok;
    if (m_held) {
        out = m_held->owners;
        ok = !out.empty();
    } else {
        ok = m_rw.ReadOwnerTable(m_header, out);
    }
    m_lastOwned = -1;
    // Searches downwards from the last block in use. The test sees b before it is decremented and
    // the body after, so block 0 is still visited and an empty table ends the loop at once.
    for (size_t b = std::min<size_t>(out.size(), m_header.usedBlocks); ok && b-- > 0;)
        if (out[b] == m_record) {
            m_lastOwned = int64_t(b);
            break;
        }
    return ok;
}

// Blocks of the next section do not disturb the comparison: they are read through m_next and move
// its m_lastRead, not this one.
bool CAVReadBase::ReadToEnd() const
{
    return !m_damaged && m_queue.empty() && m_lastOwned >= 0 && m_lastRead == m_lastOwned;
}

void CAVReadBase::NoteDamage(uint32_t block, const std::string &what, uint32_t kind)
{
    m_damaged = true;
    ReportDamageOnce(m_source, DescribeSection(m_source, m_sectionIndex),
                     "data block " + std::to_string(block) + " " + what, kind);
}

// Returns one block per call. With 5, 6 and 7 queued and the trailers of 5 and 6 naming something
// else, the call returns block 7 with the gap 5 to 6 set on it. If the queue runs out before a
// good block comes, the loss is reported here instead, as no later block can carry it.
int CAVReadBase::ReadNextBlock(CReadBlock &block)
{
    // Blocks that are not the record's are passed over; the reading goes on
    // with the next one, which is told that what lies before it is lost.
    int64_t firstLost = -1, lastLost = -1;
    for (;;) {
        if (m_queue.empty()) {
            if (firstLost >= 0) {
                NoteLost(uint32_t(firstLost), uint32_t(lastLost), "the section is read up to them");
                m_damaged = true; // the record's last frames are among them
            }
            return READ_NEXT_BLOCK_EMPTY;
        }
        // Copied, because pop_front destroys the queued element.
        read_block_ref ref = m_queue.front();
        m_queue.pop_front();
        if (ref.next) {
            if (m_next && m_next->ReadRef(ref, block) == READ_NEXT_BLOCK_OK)
                return READ_NEXT_BLOCK_OK;
            // The cut frame stays incomplete; this section's own blocks still come.
            while (!m_queue.empty() && m_queue.front().next)
                m_queue.pop_front();
            continue;
        }
        int r = ReadRef(ref, block);
        if (r != READ_NEXT_BLOCK_OTHER_LAYOUT) {
            // Traced by the read task once the frames before them are out.
            if (r == READ_NEXT_BLOCK_OK && firstLost >= 0)
                block.SetGap(uint32_t(firstLost), uint32_t(lastLost));
            return r;
        }
        if (firstLost < 0)
            firstLost = ref.block;
        lastLost = ref.block;
    }
}

void CAVReadBase::NoteLost(uint32_t first, uint32_t last, const char *then)
{
    ReportDamageOnce(m_source, DescribeSection(m_source, m_sectionIndex), LostText(first, last, then));
}

std::string CAVReadBase::LostText(uint32_t first, uint32_t last, const char *then)
{
    std::string blocks = first == last ? "data block " + std::to_string(first)
                                       : "data blocks " + std::to_string(first) + " to " + std::to_string(last);
    return blocks + " of the channel " + (first == last ? "holds" : "hold") +
           " none of its frames (zeroed or overwritten: the trailer names another section or channel); their "
           "frames are lost, " + then;
}

// Reads one block and prepares it for the caller: the trailer is checked first, then the used
// count is bounded, and only then are offset, sequence and place applied.
int CAVReadBase::ReadRef(const read_block_ref &ref, CReadBlock &block)
{
    uint32_t got = 0;
    if (!block.Trailer() || !m_rw.ReadDataBlock(m_header, ref.block, block, &got) || got == 0) {
        NoteDamage(ref.block, "cannot be read (past the end of the disk image or file, or a read error); the "
                              "section is read up to it",
                   AVPSTORE_DAMAGE_UNREADABLE);
        return READ_NEXT_BLOCK_FAILED;
    }
    block_trailer *t = block.Trailer();
    // A short read ends before the trailer is complete, so there is nothing to compare;
    // TakeCutBlock fills the trailer in instead.
    if (got < uint64_t(block.Size())) {
        TakeCutBlock(block, ref.block, got);
    } else if (t->sectionGuid != m_header.sectionGuid || t->channel != m_record) {
        // Left over from an earlier layout, zeroed, or another channel's
        // block under an owner entry that names this one: its frames are
        // not the record's.
        return READ_NEXT_BLOCK_OTHER_LAYOUT;
    }
    // Set only for accepted blocks: if the record's last owned block is unreadable or passed over,
    // ReadToEnd stays false.
    m_lastRead = ref.block;
    // The used count comes from the disk: it never reaches into the trailer.
    uint32_t payload = m_header.blockSize - BLOCK_TRAILER_SIZE;
    t->used = std::min(t->used, payload);
    // A repair may have shortened the valid bytes of single blocks; the smaller of the two counts
    // holds.
    if (m_held) {
        auto trimmed = m_held->trimmed.find(ref.block);
        if (trimmed != m_held->trimmed.end())
            t->used = std::min(t->used, trimmed->second);
    }
    if (ref.offset != 0)
        block.Consume(std::min(ref.offset, payload));
    block.SetSequence(ref.sequence);
    block.SetPlace(ref.block);
    return READ_NEXT_BLOCK_OK;
}

void CAVReadBase::TakeCutBlock(CReadBlock &block, uint32_t number, uint32_t got)
{
    block_trailer *t = block.Trailer();
    t->channel = m_record; // the owner table's word for it
    t->sectionGuid = m_header.sectionGuid;
    // Bytes that were read but belong to the trailer do not count as payload.
    t->used = std::min(got, m_header.blockSize - BLOCK_TRAILER_SIZE);
    NoteDamage(number, "is cut short by the end of the disk image or file " + std::to_string(got) +
                           " bytes into it; its frames after the cut are lost",
               AVPSTORE_DAMAGE_CUT);
    // Nothing after the cut can be read.
    m_queue.clear();
}

// The base reader has no start rule of its own; readers that start from a time override this.
bool CAVReadBase::LocateStart(uint32_t, const keyframe_index &, uint32_t *, uint32_t *)
{
    return false;
}

uint64_t CAVReadBase::MaxFrameLength() const
{
    // The comparison keeps a block size smaller than the trailer from wrapping the unsigned
    // subtraction to a huge payload.
    uint64_t payload = m_header.blockSize > BLOCK_TRAILER_SIZE ? m_header.blockSize - BLOCK_TRAILER_SIZE : 0;
    return std::min<uint64_t>(uint64_t(m_header.usedBlocks) * payload, INT_MAX);
}

// The offset must leave at least one payload byte: with a payload of 1000, offset 999 passes and
// 1000 does not. The sum is taken in 64 bits so that a huge offset cannot wrap past the test.
bool CAVReadBase::IsRecordEntry(const keyframe_index_entry &e) const
{
    return e.channel == m_record && e.block < m_header.usedBlocks &&
           uint64_t(e.offset) + BLOCK_TRAILER_SIZE < m_header.blockSize;
}

// The further blocks are the record's next ones by owner entry, not simply the adjacent ones. An
// entry at block 10 with blockCount 3, where the record owns 10, 12, 13 and 15, gives 10, 12 and
// 13 with sequences 0, 1 and 2. The group comes out shorter when the blocks in use end first,
// which CompleteGroup looks for.
std::vector<read_block_ref> CAVReadBase::Group(const keyframe_index_entry &e, const block_owner_table &owners,
                                               const char *source, int line) const
{
    std::vector<read_block_ref> group;
    if (e.block >= owners.size() || owners[e.block] != m_record) {
        // Another channel's block: its frames must not come out as this
        // record's.
        CShareManager::ReportAssert(source, "ASSERT", line);
        ReportDamageOnce(m_source, DescribeSection(m_source, m_sectionIndex),
                         "its key-frame index puts a frame of the channel in data block " + std::to_string(e.block) +
                             ", which its owner entry does not give to the channel; the entry is passed over");
        return group;
    }
    group.push_back({e.block, 0, e.offset});
    uint32_t used = std::min<uint32_t>(m_header.usedBlocks, static_cast<uint32_t>(owners.size()));
    uint16_t seq = 1;
    for (uint32_t b = e.block + 1u; seq < e.blockCount && b < used; ++b)
        if (owners[b] == m_record)
            group.push_back({static_cast<uint16_t>(b), seq++, 0});
    return group;
}

// With first 4, offset 300 and the record owning 4 and 6, block 4 is queued at 300 and block 6 at
// 0. `last` is included, and a first beyond it queues nothing.
void CAVReadBase::QueueRun(uint32_t first, uint32_t offset, uint32_t last, const block_owner_table &owners)
{
    if (owners.empty()) {
        CShareManager::ReportAssert(kAllFrameSource, "ASSERT", ReportId(171));
        return;
    }
    uint32_t used = std::min<uint32_t>(m_header.usedBlocks, static_cast<uint32_t>(owners.size()));
    if (last >= used) {
        CShareManager::ReportAssert(kAllFrameSource, "ASSERT", ReportId(172));
        last = used - 1;
    }
    bool firstAppended = true;
    for (uint32_t b = first; b <= last; ++b) {
        if (owners[b] != m_record)
            continue;
        uint32_t at = 0;
        if (firstAppended && offset != 0) {
            // The offset belongs to block `first` only; another block is read
            // from its start rather than losing its leading frames.
            if (b == first)
                at = offset;
            else
                CShareManager::ReportAssert(kAllFrameSource, "ASSERT", ReportId(188));
        }
        m_queue.push_back({static_cast<uint16_t>(b), READ_SEQUENCE_WHOLE, at});
        firstAppended = false;
    }
}

// The block of the later entry is itself part of the range, since earlier frames may lie in it
// before that entry's head. With entry times 10, 12 and 15, an endTime of 12 gives the block of
// 15. *reached is written only when such an entry is found, so the caller sets it to false
// beforehand.
uint32_t CAVReadBase::FindEndBlock(uint32_t pos, uint32_t endTime, const keyframe_index &index, bool *reached) const
{
    for (size_t i = pos; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        if (IsRecordEntry(e) && e.time > endTime) {
            *reached = true;
            return e.block;
        }
    }
    return m_header.usedBlocks ? m_header.usedBlocks - 1u : 0u;
}

// Relies on key entries standing in time order, as it stops at the first one not before t. For key
// times 10, 20 and 30, a t of 25 gives 20, a t of 20 gives 10, and a t of 5 falls back to 10.
// False means the record has no key entry, and *entry is then untouched.
bool CAVReadBase::FindKeyBefore(uint32_t t, const keyframe_index &index, uint32_t *entry) const
{
    bool found = false;
    for (size_t i = 0; i < index.size(); ++i) {
        const keyframe_index_entry &e = index[i];
        if (!IsRecordEntry(e) || e.flag != 0)
            continue;
        if (e.time < t) {
            *entry = static_cast<uint32_t>(i);
            found = true;
        } else {
            if (!found)
                *entry = static_cast<uint32_t>(i);
            return true;
        }
    }
    return found;
}

bool CAVReadBase::RereadGrownHeader(uint16_t *oldUsed, uint32_t *oldEntries)
{
    rec_file_header h;
    if (!m_rw.IsOpen() || !m_rw.ReadFileHeader(h) || !IsValidRecFileHeader(h) ||
        h.sectionGuid != m_header.sectionGuid || h.usedBlocks <= m_header.usedBlocks)
        return false;
    *oldUsed = m_header.usedBlocks;
    *oldEntries = m_header.indexEntries;
    // Replaced last, after the old counts have been handed out. m_lastOwned still belongs to the
    // old table until LoadOwnerTable runs again.
    m_header = h;
    return true;
}

// False means nothing was queued. A frame of several blocks is appended even if it starts in the
// block appended last, because its further blocks are still needed; that block then stands in the
// queue twice.
bool CGroupAppender::Append(const keyframe_index_entry &e, const std::vector<read_block_ref> &group)
{
    if (group.empty() || (int32_t(e.block) == m_lastBlock && e.blockCount <= 1))
        return false;
    m_queue.insert(m_queue.end(), group.begin(), group.end());
    m_lastBlock = group.back().block;
    return true;
}

// One range insert keeps the group's order, where pushing its blocks to the front singly would
// reverse it: 5, 6 put before 8 gives 5, 6, 8.
void InsertGroupFront(std::deque<read_block_ref> &queue, const std::vector<read_block_ref> &group)
{
    queue.insert(queue.begin(), group.begin(), group.end());
}
