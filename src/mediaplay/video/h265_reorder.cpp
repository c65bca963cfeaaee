#include "mediaplay/video/h265_reorder.h"

#include <vector>

namespace videodec {
namespace {

constexpr int kSpsNalType = 33;
constexpr uint32_t kMaxSubLayers = 7;

// Reads a NAL unit's payload bit by bit; every read past the end fails the
// reader, so a damaged set is refused rather than misread.
class PayloadBits {
public:
    explicit PayloadBits(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    uint32_t Bits(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_pos >= m_bytes.size() * 8) {
                m_ok = false;
                return 0;
            }
            value = value << 1 | ((m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
            ++m_pos;
        }
        return value;
    }

    void Skip(int count)
    {
        for (int i = 0; i < count; ++i)
            Bits(1);
    }

    // Exp-Golomb code; more than 31 leading zeros cannot be a 32-bit value.
    uint32_t Ue()
    {
        int zeros = 0;
        while (m_ok && Bits(1) == 0) {
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        return m_ok ? (uint32_t(1) << zeros) - 1 + Bits(zeros) : 0;
    }

    bool Ok() const { return m_ok; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

// The payload without its emulation-prevention bytes (0 0 3 -> 0 0).
std::vector<uint8_t> Unescape(const uint8_t *nal, size_t len)
{
    std::vector<uint8_t> out;
    out.reserve(len);
    int zeros = 0;
    for (size_t i = 0; i < len; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

// Profile, tier and level with its sub-layer entries: nothing in it matters here.
void SkipProfileTierLevel(PayloadBits &r, uint32_t maxSubLayersMinus1)
{
    r.Skip(88 + 8); // general profile and level
    bool profile[kMaxSubLayers] = {}, level[kMaxSubLayers] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profile[i] = r.Bits(1);
        level[i] = r.Bits(1);
    }
    if (maxSubLayersMinus1 > 0)
        r.Skip(2 * int(8 - maxSubLayersMinus1));
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i)
        r.Skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
}

bool ReadSpsNeeds(const uint8_t *nal, size_t len, h265_sequence_needs *needs)
{
    PayloadBits r(Unescape(nal, len));
    r.Skip(16 + 4); // NAL unit header, video parameter set id
    const uint32_t maxSubLayersMinus1 = r.Bits(3);
    if (maxSubLayersMinus1 >= kMaxSubLayers)
        return false;
    r.Skip(1);
    SkipProfileTierLevel(r, maxSubLayersMinus1);
    r.Ue(); // set id
    if (r.Ue() == 3) // chroma format 4:4:4 carries a separate-planes flag
        r.Skip(1);
    r.Ue(); // width
    r.Ue(); // height
    if (r.Bits(1)) { // conformance window
        for (int i = 0; i < 4; ++i)
            r.Ue();
    }
    r.Ue(); // luma bit depth
    r.Ue(); // chroma bit depth
    r.Ue(); // picture order count bits
    // Without per-layer values only the highest layer's are coded.
    const uint32_t first = r.Bits(1) ? 0 : maxSubLayersMinus1;
    h265_sequence_needs read{};
    for (uint32_t i = first; i <= maxSubLayersMinus1; ++i) {
        read.bufferedPictures = r.Ue() + 1; // at most 2^32 - 2 before the 1
        read.reorderDepth = r.Ue();
        r.Ue(); // latency increase
    }
    if (!r.Ok())
        return false;
    *needs = read;
    return true;
}

// Position just behind the next start code (0 0 1) at or after from, or len.
size_t NextNalStart(const uint8_t *data, size_t len, size_t from)
{
    for (size_t i = from; i + 3 <= len; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i + 3;
    }
    return len;
}

} // namespace

bool H265ReorderDepth(const uint8_t *data, size_t len, uint32_t *depth)
{
    h265_sequence_needs needs{};
    if (!H265SequenceNeeds(data, len, &needs))
        return false;
    *depth = needs.reorderDepth;
    return true;
}

bool H265SequenceNeeds(const uint8_t *data, size_t len, h265_sequence_needs *needs)
{
    bool found = false;
    if (!data)
        return false;
    for (size_t start = NextNalStart(data, len, 0); start < len;) {
        const size_t next = NextNalStart(data, len, start);
        // The unit ends before the next start code and its leading zeros.
        size_t end = next < len ? next - 3 : len;
        while (end > start && data[end - 1] == 0)
            --end;
        if (end - start >= 2 && ((data[start] >> 1) & 0x3F) == kSpsNalType)
            found = ReadSpsNeeds(data + start, end - start, needs) || found;
        start = next;
    }
    return found;
}

} // namespace videodec
