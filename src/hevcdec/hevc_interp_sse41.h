// The SSE4.1 members of the motion-compensation slots. Each gives the
// portable member's samples and writes nothing but the block itself; reads
// may reach up to 16 samples beyond a row's last sample inside a reference
// plane (the margins hold them), and no further than the filters' reach
// above, below and to the left.
#pragma once

#include "hevcdec/hevc_kernels.h"

// Puts the SSE4.1 members into all 106 motion-compensation slots; call it
// only when the processor has SSE4.1.
void HevcPutInterpKernelsSse41(HevcKernelTable *table);
