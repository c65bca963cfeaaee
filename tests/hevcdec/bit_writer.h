// Writes RBSP bits for tests: fixed-width fields, Exp-Golomb codes and the
// trailing bits, independent of the decoder's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hevctest {

class BitWriter {
public:
    void U(int n, uint64_t value)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit(int((value >> i) & 1));
    }
    void Ue(uint64_t value)
    {
        uint64_t code = value + 1;
        int len = 0;
        while ((code >> len) > 1)
            ++len;
        U(len, 0);
        U(len + 1, code);
    }
    void Se(int64_t value) { Ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value)); }
    void Bit(int b)
    {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if (b)
            m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    // rbsp_trailing_bits: a one, then zeros to the byte boundary.
    void Trailing()
    {
        Bit(1);
        while (m_bits % 8)
            Bit(0);
    }
    size_t Bits() const { return m_bits; }
    const std::vector<uint8_t> &Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

// The general profile_tier_level of the tests' sets: Main, level 3.1,
// progressive frames only (the source flags: progressive, interlaced,
// non-packed, frame only).
inline void WriteMainPtl(BitWriter &w, int level = 93, int sourceFlags = 0x9)
{
    w.U(2, 0); // profile space
    w.U(1, 0); // tier
    w.U(5, 1); // Main
    w.U(32, 0x60000000); // compatible with Main and Main 10
    w.U(4, uint64_t(sourceFlags));
    w.U(44, 0);
    w.U(8, uint64_t(level));
}

} // namespace hevctest
