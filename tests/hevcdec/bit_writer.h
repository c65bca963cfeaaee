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

} // namespace hevctest
