// A stretch of a channel's recording in one section, as the sources list
// it and the playback and search tasks walk it.
#pragma once

#include "kivo_types.h"

#include <cstdint>

// One stretch of a channel's recording in one section.
struct section_span {
    GUID channel;    // the disk's
    GUID controlKey; // the read/write control that serves it: GUID_NULL
    GUID source;
    uint32_t sectionIndex;
    uint32_t start; // seconds since 1970
    uint32_t end;   // 0 = still open
    uint32_t kind;
};

// By end, an open span after every closed one, equal ends by start.
bool SpanLess(const section_span &a, const section_span &b);
