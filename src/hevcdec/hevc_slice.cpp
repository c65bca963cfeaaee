#include "hevcdec/hevc_slice.h"

#include "hevcdec/hevc_decoder.h"

HEVCD_ERROR HevcDecodeSlice(HevcDecoder *)
{
    return HEVCD_OK; // slice decoding is not written yet
}
