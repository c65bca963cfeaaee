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

struct HevcDecoder;

// What the first slice segment of a picture does to the records: every CTB
// back to type 0 without marker, so that a CTB this picture never parses
// (a slice lost) is not filtered, nor read as filtered, with the last
// picture's parameters.
void HevcSaoResetPicture(HevcDecoder *dec);

// Filters the three components of the CTB at luma (x, y), each against its
// ring of deblocked samples, and marks them filtered.
void HevcSaoCtb(HevcDecoder *dec, const HevcCtuState *ctu, int32_t x, int32_t y);

// The CTB at (ctbX, ctbY) and its eight neighbours: closed[1 + dy][1 + dx]
// is 1 where the neighbour lies in the picture and the boundary to it is
// closed to in-loop filtering (another slice whose later CTB does not filter
// across, or another tile without filtering across tiles).
void HevcSaoBoundaryFlags(const HevcDecoder *dec, int32_t ctbX, int32_t ctbY, uint8_t closed[3][3]);

// One component of a CTB area after edge offset: puts back the deblocked
// value of every sample whose class reads a neighbour across a closed
// boundary.
struct HevcSaoArea {
    uint8_t *pic; // the area's first sample in the picture
    const uint8_t *deblocked; // and in the deblocked plane
    int32_t stride, width, height;
};
void HevcSaoSideRepair(const HevcSaoArea &area, int32_t eoClass, const uint8_t closed[3][3]);

// Puts back the deblocked samples of the PCM blocks kept out of the loop
// filters and of the transquant-bypass blocks of the CTB at (x, y), in each
// component its step filtered (filtered[cIdx]).
void HevcSaoBypassRepair(HevcDecoder *dec, int32_t x, int32_t y, const bool filtered[3]);
