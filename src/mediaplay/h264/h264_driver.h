// The H.264 decompressor as an in-process Video for Windows driver: one
// procedure answering the driver and decompression messages. Never
// registered with any system; the decoder object calls it directly.
#pragma once

#include "mediaplay/h264/vfw_codec.h"

#include <cstdint>

// driverId is the codec record returned by DRV_OPEN (0 before it); the
// driver handle is not used.
LRESULT H264DriverProc(uintptr_t driverId, void *driver, unsigned message, LPARAM lParam1, LPARAM lParam2);

namespace h264core {

// Size of the configuration block of ICM_GETSTATE / ICM_SETSTATE.
constexpr unsigned kConfigSize = 3536;

} // namespace h264core
