// Reads the unescaped payload of one NAL unit bit by bit. Past the end every
// bit reads as 0 and the count of cached bits turns negative.
#pragma once

#include <cstdint>

struct HevcBitReader {
    const uint8_t *pData; // first payload byte, behind the two header bytes
    int32_t iSize; // payload bytes
    int32_t iPos; // next byte to load
    uint32_t uiCache; // next bits, left-aligned
    int32_t iCacheBits; // valid bits in uiCache; negative once reads pass the end
    int32_t iBitsRead;
    int32_t iNalLen; // escaped NAL unit length plus 4
};

// Returned by HevcReadUe / HevcReadSe when the reader runs out in the prefix.
constexpr uint32_t kHevcUeOutOfBits = 0xFFFFFFFF;
constexpr int32_t kHevcSeOutOfBits = 0x7FFFFFFF;

void HevcInitBitReader(HevcBitReader *reader, const uint8_t *payload, int32_t size, int32_t nalLenPlus4);
uint32_t HevcReadBit(HevcBitReader *reader);
uint32_t HevcReadBits(HevcBitReader *reader, int n); // n 1..32
void HevcSkipBits(HevcBitReader *reader, int n);
uint32_t HevcReadUe(HevcBitReader *reader);
int32_t HevcReadSe(HevcBitReader *reader);
// Bits not yet read (negative past the end).
int32_t HevcBitsLeft(const HevcBitReader *reader);
// False only when what is left is exactly the stop bit and its zero bits.
bool HevcMoreRbspData(const HevcBitReader *reader);
// Ceil(Log2(n)); 0 for n = 1.
int HevcCeilLog2(uint32_t n);
