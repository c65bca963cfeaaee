// The 'SHFL' frame: the one byte layout of every audio and video frame, on a
// recorder's disk, in backup folders, in read tasks and at the player input.
//
//   0  _shfl_frame_head  44 bytes
//  44  _shfl_media_info  24 bytes
//  68  _shfl_frame_ext   12 bytes, only when extLength is 12 (key frames, audio)
//  68 + extLength        payload, payloadLength bytes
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
