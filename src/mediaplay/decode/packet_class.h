// The class of an input frame, from its media kind, key flag and whether
// its payload is empty; it decides how the frame is queued and decoded.
#pragma once

#include <cstdint>

enum PACKET_CLASS : uint32_t {
    PACKET_INVALID = 0,
    PACKET_AUDIO_EMPTY = 1,
    PACKET_VIDEO_EMPTY = 2,
    PACKET_AUDIO = 3,
    PACKET_VIDEO_P = 4,
    PACKET_VIDEO_I = 5,
    PACKET_STREAM_END = 6,
    PACKET_SHOW_P = 7, // shown at once, bypassing the play control's queue
    PACKET_SHOW_I = 8,
    PACKET_DECODE_ONLY_P = 9, // decoded, delivered at once as an empty video picture
    PACKET_DECODE_ONLY_I = 10,
};

inline bool IsKeyVideoClass(uint32_t cls)
{
    return cls == PACKET_VIDEO_I || cls == PACKET_SHOW_I || cls == PACKET_DECODE_ONLY_I;
}

inline bool IsOtherVideoClass(uint32_t cls)
{
    return cls == PACKET_VIDEO_P || cls == PACKET_SHOW_P || cls == PACKET_DECODE_ONLY_P;
}

// Classes whose copy begins with the 12-byte extension.
inline bool ClassCarriesExtension(uint32_t cls)
{
    return cls == PACKET_AUDIO || IsKeyVideoClass(cls);
}
