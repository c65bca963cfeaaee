// Section readers plan which data blocks of one section deliver one record's
// frames, from the header, the key-frame index and the owner table alone;
// they never parse frames. The plan is a queue of block references that the
// read tasks pull block by block.
#pragma once

#include "avpstore/io/av_read_write.h"
#include "avpstore/io/block_buffer.h"
#include "avpstore/io/source_path.h"
#include "avpstore/format/section_format.h"
#include "kivo_types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Sequence of a block belonging to a run that is read whole.
constexpr uint16_t READ_SEQUENCE_WHOLE = 0xFFFF;

struct read_block_ref {
    uint16_t block;    // data block number
    uint16_t sequence; // 0 where a frame starts, k for its k-th further block, READ_SEQUENCE_WHOLE
    uint32_t offset;   // payload offset at which reading starts
    bool next = false; // a block of the next section of the same kind
};

// Results of CAVReadBase::ReadNextBlock.
enum READ_NEXT_BLOCK : int {
    READ_NEXT_BLOCK_OK = 1,
    READ_NEXT_BLOCK_EMPTY = 2,
    READ_NEXT_BLOCK_FAILED = 3,
    READ_NEXT_BLOCK_OTHER_LAYOUT = 4,
};

typedef std::vector<keyframe_index_entry> keyframe_index;
typedef std::vector<GUID> block_owner_table;

class CAVReadBase {
public:
    explicit CAVReadBase(const GUID &record);
    virtual ~CAVReadBase();
    CAVReadBase(const CAVReadBase &) = delete;
    CAVReadBase &operator=(const CAVReadBase &) = delete;

    bool OpenSection(const GUID &source, uint32_t sectionIndex);
    void CloseSection();
    // The section that follows this one with the same kind: a frame the
    // recorder cut at this section's end continues in its first data blocks.
    // Set before the reader starts.
    void SetNextSection(const GUID &source, uint32_t sectionIndex);
    // Queues the record's blocks of the next section up to the one where its
    // first indexed frame starts: the frames before it continue the last
    // frames of this section.
    bool QueueNextSectionHead();
    bool IsSectionOpen() const { return m_rw.IsOpen(); }

    // The entries in use, never more than the index blocks can hold.
    bool LoadIndexTable(keyframe_index &out);
    bool LoadOwnerTable(block_owner_table &out);
    int ReadNextBlock(CReadBlock &block);
    // The entry a reading of time t starts from; false when there is none.
    virtual bool LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime);

    const GUID &Record() const { return m_record; }
    // Whether the frame heads of the open section name its channel: those
    // of a disk do; a backup folder's section file keeps the heads of the
    // disk its frames were read from, which name that disk's channel.
    bool HeadsNameRecord() const { return m_headsNameRecord; }
    const rec_file_header &Header() const { return m_header; }
    const std::deque<read_block_ref> &Queue() const { return m_queue; }
    // A block of the section could not be read whole (traced): the reading
    // ended before the section's end.
    bool Damaged() const { return m_damaged; }
    // Every block queued was read, the record's last block in the section
    // among them: what is cut at the end goes on in the next section.
    bool ReadToEnd() const;
    // What is traced of the record's blocks first to last passed over as not
    // its own.
    static std::string LostText(uint32_t first, uint32_t last, const char *then);
    // The largest frame the section's blocks in use can hold: frame lengths
    // read from the disk are held to it.
    uint64_t MaxFrameLength() const;

protected:
    // An index entry of this record that points into the blocks in use.
    // Entries come from the disk: one that points elsewhere is ignored.
    bool IsRecordEntry(const keyframe_index_entry &e) const;
    // The blocks of one indexed frame; empty when its first block is not the
    // record's (reported at `line` of `source`).
    std::vector<read_block_ref> Group(const keyframe_index_entry &e, const block_owner_table &owners,
                                      const char *source, int line) const;
    // Every block of the record from first to last, first from offset.
    void QueueRun(uint32_t first, uint32_t offset, uint32_t last, const block_owner_table &owners);
    // The end block of an all-frames reading: the block of the first record
    // entry from pos on that is after endTime, else the last block in use.
    uint32_t FindEndBlock(uint32_t pos, uint32_t endTime, const keyframe_index &index, bool *reached) const;
    // The last key entry before t, else the first at or after it.
    bool FindKeyBefore(uint32_t t, const keyframe_index &index, uint32_t *entry) const;
    // Completes the blocks of an indexed frame cut at this section's end
    // with the record's first blocks of the next section; false when the
    // frame is cut and cannot be completed.
    bool CompleteGroup(const keyframe_index_entry &e, std::vector<read_block_ref> &group);
    // Reads the header again for a section that is still being written: true
    // with the old counts when it still carries the same layout and grew.
    bool RereadGrownHeader(uint16_t *oldUsed, uint32_t *oldEntries);

    GUID m_record;
    CAVReadWrite m_rw;
    rec_file_header m_header{};
    // The section was repaired in memory: its tables (the header's too).
    std::shared_ptr<const held_section_tables> m_held;
    bool m_headsNameRecord = true;
    std::deque<read_block_ref> m_queue;

private:
    // Opens the next section once; false when there is none or it does not
    // share this section's block size.
    bool OpenNextSection();
    // The record's first blocks of the next section, at most count of them
    // and none after block last.
    std::vector<read_block_ref> NextSectionBlocks(uint32_t count, uint32_t last, uint16_t sequence);
    int ReadRef(const read_block_ref &ref, CReadBlock &block);
    // A block the medium ends inside: its bytes before the end, without a
    // trailer to check them by, stand for the record's.
    void TakeCutBlock(CReadBlock &block, uint32_t number, uint32_t got);
    void NoteDamage(uint32_t block, const std::string &what, uint32_t kind);
    // Traces a run of the record's blocks passed over as not its own.
    void NoteLost(uint32_t first, uint32_t last, const char *then);

    GUID m_source{};
    uint32_t m_sectionIndex = 0;
    bool m_damaged = false;
    int64_t m_lastOwned = -1; // the record's last block in use
    int64_t m_lastRead = -1;  // the last block of this section read

    bool m_haveNext = false;
    GUID m_nextSource{};
    uint32_t m_nextIndex = 0;
    std::unique_ptr<CAVReadBase> m_next;
    block_owner_table m_nextOwners;
};

// Appends groups at the back and skips a single-block frame whose block was
// the last one appended (several indexed frames in one block are read from
// the first one's offset).
class CGroupAppender {
public:
    CGroupAppender(std::deque<read_block_ref> &queue) : m_queue(queue) {}
    bool Append(const keyframe_index_entry &e, const std::vector<read_block_ref> &group);

private:
    std::deque<read_block_ref> &m_queue;
    int32_t m_lastBlock = -1;
};

// Inserts a group as a whole at the front, its blocks in their own order.
void InsertGroupFront(std::deque<read_block_ref> &queue, const std::vector<read_block_ref> &group);
