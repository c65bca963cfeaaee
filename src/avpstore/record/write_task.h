// Packs the live frames of one stream type on a disk into write blocks:
// each channel fills a block of its own, full blocks wait in arrival order
// for the disk's control thread, which writes them into the task's current
// section.
#pragma once

#include "avpstore/record/av_write_frame.h"
#include "avpstore/record/write_block.h"
#include "common/critical_section.h"
#include "common/frame_data.h"
#include "common/guid_text.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

// Where write tasks find the next section to write, and learn of the
// sections they closed.
class CWriteSectionSource {
public:
    virtual ~CWriteSectionSource() = default;
    // A formatted section of that kind open for writing, or null.
    virtual std::unique_ptr<CAVWriteFrame> OpenWriteSection(uint32_t kind) = 0;
    virtual void SectionClosed(const section_summary &section) = 0;
};

class CWriteTask {
public:
    // fullCount is the pool's count of full blocks, shared by the tasks of
    // one disk.
    CWriteTask(uint32_t streamType, CWriteBlockManager *pool, std::atomic<uint32_t> *fullCount);
    ~CWriteTask();
    CWriteTask(const CWriteTask &) = delete;
    CWriteTask &operator=(const CWriteTask &) = delete;

    // False, with nothing taken, when the pool has too few free blocks for
    // the frame.
    bool AddFrame(const GUID &record, const CFrameDataEx &frame);
    void QueueFull(CWriteBlock *block);
    CWriteBlock *PopFull();
    // Puts a block that could not be written back in front of the others.
    void PushFront(CWriteBlock *block);
    CWriteBlock *TakeFull(const GUID &record);
    void FlushRecord(const GUID &record);
    void FlushAllRecords();
    // Gives every block, full or being filled, back to the pool.
    void Abort();
    // Gives a written block back to the pool.
    void Recycle(CWriteBlock *block);

    uint32_t StreamType() const { return m_streamType; }
    uint32_t FullCount();
    CAVWriteFrame *Writer() { return m_writer.get(); }
    void SetWriter(std::unique_ptr<CAVWriteFrame> writer) { m_writer = std::move(writer); }
    // Closes and forgets the current section writer; false without one.
    bool CloseWriter(section_summary &out);

private:
    uint32_t m_streamType;
    CWriteBlockManager *m_pool;
    std::atomic<uint32_t> *m_poolFull;
    std::unique_ptr<CAVWriteFrame> m_writer; // touched under the disk's write lock
    CCriticalSection m_lock; // guards the members below; taken before the pool's lock
    std::list<CWriteBlock *> m_full GUARDED_BY(m_lock);
    std::map<GUID, CWriteBlock *, GuidLess> m_filling GUARDED_BY(m_lock);
};
