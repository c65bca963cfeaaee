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
};
