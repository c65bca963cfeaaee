// Readers that queue only the blocks of indexed frames, earliest first: key
// frames forward, and one indexed frame per time step.
#pragma once

#include "avpstore/read/av_read_base.h"

#include <list>
#include <utility>

class CAVReadKeyFrame : public CAVReadBase {
public:
    using CAVReadBase::CAVReadBase;

    bool Start(uint32_t start, uint32_t end, uint32_t *specialTime);
    bool Reload();
    bool LocateStart(uint32_t t, const keyframe_index &index, uint32_t *entry, uint32_t *specialTime) override;

private:
    // Start 0 also reads the record's blocks before its first indexed frame
    // (every block when it has none), whole.
    void QueueKeyFrames(const keyframe_index &index, uint32_t from, bool withLeadingBlocks,
                        const block_owner_table &owners);

    uint32_t m_end = 0;
};

// (time, flag): flag 1 marks a key frame taken for the special frame after it.
typedef std::list<std::pair<uint32_t, uint8_t>> time_point_list;

class CAVReadTimePointKeyFrame : public CAVReadBase {
public:
    using CAVReadBase::CAVReadBase;

    // step must be at least 1 second; 0 is refused.
    bool Start(uint32_t start, uint32_t end, uint32_t step, time_point_list &points);
};
