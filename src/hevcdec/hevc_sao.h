// Sample adaptive offset: the parameter record of each CTB and the filter
// step that applies it behind the deblocking filter.
#pragma once

#include "hevcdec/hevc_ctu.h"

#include <cstdint>

// SaoTypeIdx values; a component filtered in this picture is marked so that
// its neighbours' steps know its picture samples are no longer deblocked.
enum HevcSaoType : int8_t {
    kHevcSaoNone = 0,
    kHevcSaoBand = 1,
    kHevcSaoEdge = 2,
    kHevcSaoBandDone = 3,
    kHevcSaoEdgeDone = 4,
};
