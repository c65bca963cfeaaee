/*
 * Serves bits from a 32-bit left-aligned cache: each read first tops it up by whole bytes, then
 * takes its bits from the top and shifts them out. HevcInitBitReader must run first, and the
 * Exp-Golomb reads and the trailing-bits test are built on the plain reads. Running out of payload
 * raises no error by itself: zeros shift in and the count of bits left falls below zero.
 */
#include "hevcdec/hevc_bit_reader.h"

#include <cstring>

namespace {

// Loads whole bytes while at least one fits behind the cached bits.
void Refill(HevcBitReader *r)
{
    while (r->iCacheBits <= 24 && r->iPos < r->iSize) {
        r->uiCache |= uint32_t(r->pData[r->iPos++]) << (24 - r->iCacheBits);
        r->iCacheBits += 8;
    }
}

uint32_t ReadShort(HevcBitReader *r, int n) // n 1..24
{
    Refill(r);
    // n = 0 would shift by 32, which is undefined, so the callers filter it out.
    uint32_t v = r->uiCache >> (32 - n);
    r->uiCache <<= n;
    r->iCacheBits -= n;
    r->iBitsRead += n;
    return v;
}

} // namespace

void HevcInitBitReader(HevcBitReader *reader, const uint8_t *payload, int32_t size, int32_t nalLenPlus4)
{
    memset(reader, 0, sizeof(*reader));
    reader->pData = payload;
    reader->iSize = size;
    reader->iNalLen = nalLenPlus4;
    Refill(reader);
}

uint32_t HevcReadBit(HevcBitReader *reader)
{
    return ReadShort(reader, 1);
}

uint32_t HevcReadBits(HevcBitReader *reader, int n)
{
    if (n <= 0)
        return 0;
    if (n <= 24)
        return ReadShort(reader, n);
    uint32_t high = ReadShort(reader, 16);
    // Refill promises only 25 bits while bytes remain, so 25 to 32 bits are read as 16 and the
    // rest.
    return high << (n - 16) | ReadShort(reader, n - 16);
}

void HevcSkipBits(HevcBitReader *reader, int n)
{
    for (; n > 24; n -= 24)
        ReadShort(reader, 24);
    if (n > 0)
        ReadShort(reader, n);
}

int32_t HevcBitsLeft(const HevcBitReader *reader)
{
    return reader->iCacheBits + 8 * (reader->iSize - reader->iPos);
}

uint32_t HevcReadUe(HevcBitReader *reader)
{
    int zeros = 0;
    for (;;) {
        if (HevcBitsLeft(reader) <= 0)
            return kHevcUeOutOfBits;
        if (HevcReadBit(reader))
            break;
        if (++zeros > 31)
            return kHevcUeOutOfBits;
    }
    // 00101 has two zeros and suffix 1, giving 3 + 1 = 4.
    return zeros ? (1u << zeros) - 1 + HevcReadBits(reader, zeros) : 0;
}

int32_t HevcReadSe(HevcBitReader *reader)
{
    uint32_t k = HevcReadUe(reader);
    if (k == kHevcUeOutOfBits)
        return kHevcSeOutOfBits;
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

bool HevcMoreRbspData(const HevcBitReader *reader)
{
    int32_t left = HevcBitsLeft(reader);
    if (left <= 0)
        return false;
    if (left >= 9)
        return true;
    HevcBitReader copy = *reader;
    // With 3 bits left, 100 equals 1 << 2: only the stop bit remains.
    return HevcReadBits(&copy, left) != (1u << (left - 1));
}

int HevcCeilLog2(uint32_t n)
{
    int bits = 0;
    for (uint32_t v = n > 0 ? n - 1 : 0; v; v >>= 1)
        ++bits;
    return bits;
}
