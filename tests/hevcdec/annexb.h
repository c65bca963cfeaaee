// Annex B streams for tests: a plain splitter, an escaper and a builder of
// synthetic NAL units, written apart from the decoder's own code.
#pragma once

#include "hevc_harness.h"

#include <cstdint>
#include <random>
#include <vector>

namespace hevctest {

using Bytes = std::vector<uint8_t>;

// The NAL units of an Annex B stream (header and unescaped payload), split at
// every 00 00 01; one zero in front of it belongs to the start code.
std::vector<SeenNal> SplitAnnexB(const Bytes &stream);

// Adds emulation-prevention bytes to an RBSP.
Bytes Escape(const Bytes &rbsp);

// Appends a NAL unit with a start code of 3 or 4 bytes.
void AppendNal(Bytes &stream, const SeenNal &nal, bool longStartCode);

// A stream of count NAL units of assorted types with random payloads
// (last byte non-zero, as an RBSP's stop bit gives) of up to maxPayload bytes.
Bytes SyntheticStream(std::mt19937 &rng, int count, size_t maxPayload, std::vector<SeenNal> *units);

} // namespace hevctest
