/*
 * Builds a frame record by passing its arguments to the base class.
 */
#include "streamctrl/players/decode_frame_data.h"

CDecodeFrameData::CDecodeFrameData(const char *data, unsigned len, bool own) : CFrameDataEx(data, len, own) {}
