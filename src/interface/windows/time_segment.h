// One record drawn on the export time line, as the backup dialogs weigh it
// to estimate an export's size: data length over duration, per record.
#pragma once

#include <cstdint>
#include <list>

struct time_segment {
    uint32_t channel;    // the first 32 bits of the record's channel GUID
    int32_t duration;    // seconds of the record inside the shown day, never negative
    uint32_t dataLength; // megabytes, as the record list gives it
};
static_assert(sizeof(time_segment) == 12);

typedef std::list<time_segment> time_segment_list;
