// Backward read tasks: one indexed frame per queued group, latest group
// first, and the key frame before a time.
#pragma once

#include "avpstore/read/av_read_back_frame.h"
#include "avpstore/read/read_task.h"

#include <set>

class CReadBackFrame : public CReadTask {
public:
    CReadBackFrame(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                   CReadBlockManager *pool);
    ~CReadBackFrame() override;

    bool Start(uint32_t start, uint32_t end);
    int NextFrame(CMemBlock **out) override;
    // The earliest frame time queued; 0 before any.
    uint64_t CurrentTime() override { return m_earliest; }
    bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) override;
    void PushFrame(CMemBlock *frame, bool *stop) override;

    const CAVReadBackFrame &Reader() const { return m_readerObj; }
    const std::set<uint32_t> &KeyTimes() const { return m_keyTimes; }

private:
    CAVReadBackFrame m_readerObj;
    std::list<CMemBlock *> m_batch;
    uint64_t m_earliest = 0;
    std::set<uint32_t> m_keyTimes;
};

class CReadPreviousKeyFrame : public CReadTask {
public:
    CReadPreviousKeyFrame(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                          CReadBlockManager *pool);

    // The target is a FILETIME; the reader works on its second.
    bool Start(uint64_t target);
    int NextFrame(CMemBlock **out) override;
    bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) override;
    void PushFrame(CMemBlock *frame, bool *stop) override;
    void ReadAheadLevel() override {}

private:
    CAVReadPreviousKeyFrame m_readerObj;
    uint64_t m_target = 0;
    std::set<uint32_t> m_keyTimes;
    bool m_delivered = false;
};
