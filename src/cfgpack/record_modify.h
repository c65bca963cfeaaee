// The modify rule of records with update-flag groups: a set bit copies its
// group from the incoming record; bit 0x80 takes every field outside the
// groups (the flag byte included) from the incoming record too.
#pragma once

#include "cfgpack/cfg_records.h"

#include <cstdint>

// copyGroups(to, from, bits) copies the groups named by bits. Returns the
// bits that no group covers.
template <class Record, class CopyGroups>
uint8_t ApplyGroupedModify(Record &record, const Record &in, uint8_t groupMask, CopyGroups copyGroups)
{
    uint8_t flags = in.updateFlags;
    copyGroups(record, in, uint8_t(flags & groupMask));
    flags &= uint8_t(~groupMask);
    if (flags & CFG_UPDATE_OTHERS) {
        Record kept = record;
        record = in;
        copyGroups(record, kept, groupMask);
        flags &= uint8_t(~CFG_UPDATE_OTHERS);
    }
    return flags;
}
