// Damage for HEVC byte streams: each kind of harm a recorder disk, a lost
// packet or a careless edit can do, drawn from a seeded generator so that a
// failure names the seed that repeats it.
#pragma once

#include "annexb.h"

#include <cstdint>
#include <random>
#include <string>

namespace hevctest {

enum class Mutation {
    HeaderBitFlip, // a bit of a NAL unit header, parameter set or slice header
    DataBitFlip, // bits deep in slice data
    CutAtNal, // the stream ends before a NAL unit
    CutInsideNal, // the stream ends inside one
    DropNal,
    DuplicateNal,
    ReorderNals,
    RandomBytes, // a run of bytes overwritten or inserted
    OversizedNal, // a unit larger than the stream buffer, or a slice padded far beyond its picture
    JoinStreams, // the head of this stream, the tail of an unrelated one
    Count
};

const char *MutationName(Mutation m);

// A damaged copy of stream; other is an unrelated stream for joins.
Bytes Mutate(const Bytes &stream, const Bytes &other, Mutation m, std::mt19937 &rng);

} // namespace hevctest
