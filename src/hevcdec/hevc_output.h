// Hands a decoded picture to the caller.
#pragma once

#include "hevcd.h"

struct HevcDecoder;

// Writes the picture chosen for output into out and returns 0, or returns -1
// when none is ready; force takes the next picture whatever its order.
int HevcOutputPicture(HevcDecoder *dec, int force, HEVCD_OUTARGS *out);
