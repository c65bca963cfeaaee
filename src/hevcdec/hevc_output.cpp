#include "hevcdec/hevc_output.h"

#include "hevcdec/hevc_decoder.h"

int HevcOutputPicture(HevcDecoder *, int, HEVCD_OUTARGS *)
{
    return -1; // no picture store yet: nothing is ever ready
}
