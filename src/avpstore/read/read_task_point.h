// Read tasks that are built but not started by the program: the frames
// needed to show the last frame before a time, and one frame per time point
// of a key-frame search.
#pragma once

#include "avpstore/read/av_read_all_frame.h"
#include "avpstore/read/av_read_key_frame.h"
#include "avpstore/read/read_task.h"

#include <map>

class CReadPreviousFrame : public CReadTask {
public:
    CReadPreviousFrame(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                       CReadBlockManager *pool);
    ~CReadPreviousFrame() override;

    bool Start(uint64_t target);
    int NextFrame(CMemBlock **out) override;
    bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) override;
    void PushFrame(CMemBlock *frame, bool *stop) override;
    void ReadAheadLevel() override {}

private:
    // A key frame restarts decoding: what was queued before is not needed.
    void QueueWithKind(CMemBlock *frame, uint8_t kind);

    CAVReadPreviousFrame m_readerObj;
    uint64_t m_target = 0;
    CMemBlock *m_pending = nullptr;
    bool m_delivered = false;
};

class CReadTimePointKeyframes : public CReadTask {
public:
    CReadTimePointKeyframes(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                            CReadBlockManager *pool);

    bool Start(uint32_t start, uint32_t end, uint32_t step);
    int NextFrame(CMemBlock **out) override;
    bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) override;
    void PushFrame(CMemBlock *frame, bool *stop) override;
    void ReadAheadLevel() override {}

private:
    CAVReadTimePointKeyFrame m_readerObj;
    std::map<uint32_t, uint8_t> m_points;
};
