// Intra reconstruction of a parsed coding unit: empty until the intra
// prediction and inverse transforms exist; they replace this file.
#include "hevcdec/hevc_ctu.h"

void HevcIntraReconstructCu(HevcDecoder *, HevcCtuState *, const HevcCuRecord *) {}
