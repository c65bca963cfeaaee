// Finding where the first access unit of an H.264 byte stream ends. Packets
// of two separately coded fields carry two access units back to back, and
// libavcodec takes a packet whole without saying how much of it one picture
// used, so the packet is split here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h264core {

// Offset of the start code that opens the second access unit (a zero byte
// in front of 00 00 01 counts as part of it), or len when there is none.
size_t FirstAccessUnitLength(const uint8_t *data, size_t len);

} // namespace h264core
