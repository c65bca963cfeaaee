#include "hevcdec/hevc_param_sets.h"

// The parameter-set parsers are not written yet: every set is taken as it comes.
HEVCD_ERROR HevcParseVps(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN)
{
    return HEVCD_OK;
}

HEVCD_ERROR HevcParseSps(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN)
{
    return HEVCD_OK;
}

HEVCD_ERROR HevcParsePps(HevcDecoder *, HevcBitReader *, void *, HEVCD_LOG_FXN)
{
    return HEVCD_OK;
}
