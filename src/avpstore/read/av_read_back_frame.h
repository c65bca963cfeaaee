// Readers that queue indexed frames latest first: backward reading by
// groups of pictures, and the key frame before a time.
#pragma once

#include "avpstore/read/av_read_base.h"

#include <set>

class CAVReadBackFrame : public CAVReadBase {
public:
    using CAVReadBase::CAVReadBase;

    // keyTimes receives the times of key frames queued a second time, in
    // front of the special frames that need them for decoding.
    bool Start(uint32_t start, uint32_t end, std::set<uint32_t> &keyTimes);
};

class CAVReadPreviousKeyFrame : public CAVReadBase {
public:
    using CAVReadBase::CAVReadBase;

    // Queues the last key frame of a second before `end` (with the special
    // frame after it that decodes from it, whose key time joins keyTimes),
    // then ahead of it the key frames of the second `end` itself.
    bool Start(uint32_t start, uint32_t end, std::set<uint32_t> &keyTimes);

private:
    void QueueKeysOfTheSecond(const keyframe_index &index, const block_owner_table &owners, uint32_t second);
};
