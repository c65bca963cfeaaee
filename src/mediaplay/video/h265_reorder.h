// How many pictures an H.265 stream may hold back for reordering, read from
// the sequence parameter sets in a frame's bytes (Annex B). The adapter
// hands each frame's picture out at once only when the stream never
// reorders; otherwise the decoder's own display-order bumping decides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace videodec {

// The reorder depth of the highest sub-layer of the last readable sequence
// parameter set in data; false when data holds none.
bool H265ReorderDepth(const uint8_t *data, size_t len, uint32_t *depth);

} // namespace videodec
