#include "hevcdec/hevc_param_sets.h"

// The sequence and picture parameter-set parsers are not written yet: every
// such set is taken as it comes.
HEVCD_ERROR HevcParseSps(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN)
{
    return HEVCD_OK;
}

HEVCD_ERROR HevcParsePps(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN)
{
    return HEVCD_OK;
}
