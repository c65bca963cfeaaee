// Reads the unescaped payload of one NAL unit bit by bit.
#pragma once

#include <cstdint>

struct HevcBitReader {
    const uint8_t *pData; // first payload byte, behind the two header bytes
    int32_t iSize; // payload bytes
    int32_t iPos; // next byte to load
    uint32_t uiCache; // next bits, left-aligned
    uint32_t uiNext; // the 32 bits after them
    int32_t iCacheBits; // valid bits in uiCache; negative once reads pass the end
    int32_t iNextBits;
    int32_t iBitsRead;
    int32_t iNalLen; // escaped NAL unit length plus 4
};

void HevcInitBitReader(HevcBitReader *reader, const uint8_t *payload, int32_t size, int32_t nalLenPlus4);
