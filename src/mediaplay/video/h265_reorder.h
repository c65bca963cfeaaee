// How many pictures an H.265 stream may hold back for reordering and how
// many its decoder must keep, read from the sequence parameter sets in a
// frame's bytes (Annex B). The adapter hands each frame's picture out at
// once only when the stream never reorders (otherwise the decoder's own
// display-order bumping decides), and makes its decoder for the pictures
// the stream keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace videodec {

// The reorder depth of the highest sub-layer of the last readable sequence
// parameter set in data; false when data holds none.
bool H265ReorderDepth(const uint8_t *data, size_t len, uint32_t *depth);

// What the last readable sequence parameter set in data asks of a decoder
// for its highest sub-layer: the pictures it may hold back for reordering
// and the pictures its decoded picture buffer holds (references and
// pictures waiting to be shown, the one being decoded included:
// sps_max_dec_pic_buffering_minus1 + 1). False when data holds none.
struct h265_sequence_needs {
    uint32_t reorderDepth;
    uint32_t bufferedPictures;
};
bool H265SequenceNeeds(const uint8_t *data, size_t len, h265_sequence_needs *needs);

} // namespace videodec
