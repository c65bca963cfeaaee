// The bit reader against an independent writer: fields, Exp-Golomb codes,
// the end of the payload and the stop bit.
#include "bit_writer.h"

#include "hevcdec/hevc_bit_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace bit_reader_test {

using hevctest::BitWriter;

namespace {

HevcBitReader Reader(const std::vector<uint8_t> &bytes)
{
    HevcBitReader r;
    HevcInitBitReader(&r, bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()) + 6);
    return r;
}

TEST(BitReader, RandomFieldsAndCodesReadBackAsWritten)
{
    std::mt19937_64 rng(5);
    enum Kind { kBits, kUe, kSe, kSkip };
    struct Item {
        Kind kind;
        int n;
        int64_t value;
    };
    std::vector<Item> items;
    BitWriter w;
    for (int i = 0; i < 4000; ++i) {
        Item it{Kind(rng() % 4), int(1 + rng() % 32), 0};
        switch (it.kind) {
        case kBits:
        case kSkip:
            it.value = int64_t(rng() & ((uint64_t(1) << it.n) - 1));
            w.U(it.n, uint64_t(it.value));
            break;
        case kUe: // every prefix length up to 31 zeros
            it.value = int64_t((uint64_t(1) << (rng() % 32)) - 1 + (rng() & 0xFFFF));
            it.value = std::min<int64_t>(it.value, 0xFFFFFFFEll);
            w.Ue(uint64_t(it.value));
            break;
        case kSe:
            it.value = int64_t(rng() % 0x7FFFFFFF) - 0x3FFFFFFF;
            w.Se(it.value);
            break;
        }
        items.push_back(it);
    }
    w.Trailing();
    HevcBitReader r = Reader(w.Bytes());
    for (size_t i = 0; i < items.size(); ++i) {
        const Item &it = items[i];
        SCOPED_TRACE(i);
        switch (it.kind) {
        case kBits:
            ASSERT_EQ(HevcReadBits(&r, it.n), uint64_t(it.value));
            break;
        case kSkip:
            HevcSkipBits(&r, it.n);
            break;
        case kUe:
            ASSERT_EQ(HevcReadUe(&r), uint64_t(it.value));
            break;
        case kSe:
            ASSERT_EQ(HevcReadSe(&r), it.value);
            break;
        }
    }
    EXPECT_FALSE(HevcMoreRbspData(&r));
    EXPECT_EQ(size_t(r.iBitsRead) + HevcBitsLeft(&r), w.Bytes().size() * 8);
    EXPECT_EQ(r.iNalLen, int32_t(w.Bytes().size()) + 6);
}

TEST(BitReader, PastTheEndBitsAreZeroAndTheCountTurnsNegative)
{
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF};
    HevcBitReader r = Reader(bytes);
    EXPECT_EQ(HevcReadBits(&r, 0), 0u) << "no bits: nothing read";
    EXPECT_EQ(r.iBitsRead, 0);
    EXPECT_EQ(HevcReadBits(&r, 20), 0xFFFFFu);
    EXPECT_EQ(HevcReadBits(&r, 8), 0xF0u) << "four real bits, then zeros";
    EXPECT_LT(r.iCacheBits, 0);
    EXPECT_EQ(HevcReadBits(&r, 32), 0u);
    EXPECT_EQ(HevcReadBit(&r), 0u);
    EXPECT_EQ(HevcReadUe(&r), kHevcUeOutOfBits);
    EXPECT_EQ(HevcReadSe(&r), kHevcSeOutOfBits);
    std::vector<uint8_t> none;
    HevcBitReader empty = Reader(none);
    EXPECT_EQ(HevcReadUe(&empty), kHevcUeOutOfBits);
}

TEST(BitReader, ExpGolombRunningOutInThePrefix)
{
    // Only zeros: the prefix never ends.
    std::vector<uint8_t> zeros(3, 0);
    HevcBitReader r = Reader(zeros);
    EXPECT_EQ(HevcReadUe(&r), kHevcUeOutOfBits);
    r = Reader(zeros);
    EXPECT_EQ(HevcReadSe(&r), kHevcSeOutOfBits);
    // 32 zeros and a one: longer than any 32-bit code.
    std::vector<uint8_t> longPrefix = {0, 0, 0, 0, 0x80};
    r = Reader(longPrefix);
    EXPECT_EQ(HevcReadUe(&r), kHevcUeOutOfBits);
    // 31 zeros, a one and 31 ones: the largest code, 2^32 - 2.
    BitWriter w;
    w.Ue(0xFFFFFFFEull);
    r = Reader(w.Bytes());
    EXPECT_EQ(HevcReadUe(&r), 0xFFFFFFFEu);
    // The prefix ends at the last bit; the suffix past the end reads as zeros.
    std::vector<uint8_t> cut = {0x01};
    r = Reader(cut);
    EXPECT_EQ(HevcReadUe(&r), 127u);
}

TEST(BitReader, SignedCodes)
{
    BitWriter w;
    for (uint64_t k = 0; k < 9; ++k)
        w.Ue(k);
    HevcBitReader r = Reader(w.Bytes());
    const int32_t expected[] = {0, 1, -1, 2, -2, 3, -3, 4, -4};
    for (int32_t e : expected)
        EXPECT_EQ(HevcReadSe(&r), e);
}

TEST(BitReader, MoreRbspDataLooksForTheStopBit)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int skip;
        bool more;
    };
    const Case cases[] = {
        {{0x80}, 0, false}, // only the stop bit
        {{0xC0}, 0, true},
        {{0xC0}, 1, false},
        {{0x01}, 7, false},
        {{0x01}, 6, true}, // a zero, then the stop bit
        {{0x03}, 6, true},
        {{0x00}, 0, true}, // no stop bit at all: not exactly one and zeros
        {{0x12, 0x80}, 8, false},
        {{0x12, 0x80}, 7, true}, // nine bits left
        {{0x12, 0x80, 0x00}, 8, true}, // two unread bytes
        {{0x01, 0x00}, 7, true}, // nine bits left, though they look like a stop bit
        {{0x80}, 8, false},
        {{0x80}, 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bytes[0]) << " skip " << c.skip);
        HevcBitReader r = Reader(c.bytes);
        HevcSkipBits(&r, c.skip);
        EXPECT_EQ(HevcMoreRbspData(&r), c.more);
    }
}

TEST(BitReader, CeilLog2)
{
    for (uint32_t n = 1; n < 5000; ++n) {
        int expected = 0;
        while ((uint64_t(1) << expected) < n)
            ++expected;
        ASSERT_EQ(HevcCeilLog2(n), expected) << n;
    }
    EXPECT_EQ(HevcCeilLog2(0), 0);
    EXPECT_EQ(HevcCeilLog2(0x80000000u), 31);
    EXPECT_EQ(HevcCeilLog2(0x80000001u), 32);
}

} // namespace

} // namespace bit_reader_test
