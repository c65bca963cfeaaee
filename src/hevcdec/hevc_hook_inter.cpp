// Inter reconstruction and the motion field: empty until inter prediction
// exists; it replaces this file.
#include "hevcdec/hevc_ctu.h"

void HevcInterReconstructCu(HevcDecoder *, HevcCtuState *, const HevcCuRecord *) {}
void HevcStoreColMotion(HevcDecoder *, HevcCtuState *) {}
void HevcInterPictureEnd(HevcDecoder *) {}
