// Checked access to one 'SHFL' frame; the records themselves are public
// (kivo_frame.h) so programs outside can read the frames the engine hands out.
#pragma once

#include "kivo_frame.h"

#include <cstddef>
#include <cstdint>

// Checked view of one contiguous frame. Valid only when Parse returned true:
// then the head, the media information, the extension (if any) and the
// payload all lie inside the given bytes.
struct ShflFrameView {
    const _shfl_frame_head *head = nullptr;
    const _shfl_media_info *media = nullptr;
    const _shfl_frame_ext *ext = nullptr;
    const uint8_t *payload = nullptr;
    uint32_t payloadLength = 0;
    uint64_t frameLength = 0; // 44 + length after head

    // Applies the consistency rules every reader of frames applies.
    bool Parse(const void *data, uint64_t len);

    // What is wrong with a frame as a recorder stores it, judged from its
    // first 68 bytes alone (the rest need not be there yet): the rules of
    // Parse, a length after the head of exactly the extension and the
    // payload, and a media kind a recorder stores (video or sound; the other
    // kinds are made by the stream layer and would end or upset a
    // playback). Null when nothing is.
    static const char *StoredHeadFault(const uint8_t *head);
};
