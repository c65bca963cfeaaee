// Parsing of one CTU: its SAO parameters, coding quadtree and end flags.
#include "hevcdec/hevc_ctu.h"
#include "hevcdec/hevc_decoder.h"

HEVCD_ERROR HevcParseCtu(HevcDecoder *dec, HevcCtuState *)
{
    HevcLog(dec, kHevcLogError, "HEVCD_Decode : slice data is not decoded yet!\n");
    return kHevcSliceDataError;
}
