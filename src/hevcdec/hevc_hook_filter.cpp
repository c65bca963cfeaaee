// In-loop filters of a reconstructed CTU: empty until deblocking and sample
// adaptive offset exist; they replace this file.
#include "hevcdec/hevc_ctu.h"

void HevcFilterCtu(HevcDecoder *, HevcCtuState *) {}
void HevcFilterPictureEnd(HevcDecoder *) {}
