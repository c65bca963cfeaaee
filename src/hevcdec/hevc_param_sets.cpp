#include "hevcdec/hevc_param_sets.h"

// The picture parameter-set parser is not written yet: every PPS is taken as
// it comes.
HEVCD_ERROR HevcParsePps(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN)
{
    return HEVCD_OK;
}
