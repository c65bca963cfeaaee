#include "hevcdec/hevc_bit_reader.h"

#include <cstring>

void HevcInitBitReader(HevcBitReader *reader, const uint8_t *payload, int32_t size, int32_t nalLenPlus4)
{
    memset(reader, 0, sizeof(*reader));
    reader->pData = payload;
    reader->iSize = size;
    reader->iNalLen = nalLenPlus4;
}
