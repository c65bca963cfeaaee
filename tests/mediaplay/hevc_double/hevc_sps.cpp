/*
 * Splits an Annex B stream into NAL units, reads the picture size and ordering fields of an SPS,
 * and writes an SPS back with other ordering values. Reading and rewriting both strip the
 * emulation-prevention bytes first and walk the payload with the same parser, which notes the bit
 * positions between which the ordering fields lie. A rewrite copies the bits around that range and
 * encodes new values in between; these may differ in length, so it works bit by bit and escapes
 * the result again. The units point into the caller's stream, which must outlive them.
 */
#include "hevc_sps.h"

namespace hevcdouble {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// The payload without emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> ToRbsp(const uint8_t *p, size_t n)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        // The count restarts after a dropped 3, so 00 00 03 00 00 03 becomes 00 00 00 00.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(p[i]);
        zeros = p[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

void AppendEscaped(const std::vector<uint8_t> &rbsp, std::vector<uint8_t> &out)
{
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // After two zeros a byte of 0 to 3 would read as a start code or an escape, so 00 00 01
        // becomes 00 00 03 01.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

// Reads bits from the highest of each byte down. A read past the end returns 0 and clears ok() for
// good, so a caller can read on and check once at the end. The bytes are held by reference and
// must outlive the reader.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t> &bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    unsigned u(int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | bit();
        return v;
    }
    void skip(int n)
    {
        for (int i = 0; i < n; ++i)
            bit();
    }
    unsigned ue()
    {
        int zeros = 0;
        // Counts the zeros before the first 1: 00101 has two, giving 4 - 1 + 1 = 4. More than 31
        // zeros fail, which keeps the shift below within 32 bits.
        while (m_ok && bit() == 0)
            if (++zeros > 31)
                m_ok = false;
        return m_ok ? (1u << zeros) - 1 + u(zeros) : 0;
    }

private:
    unsigned bit()
    {
        if (m_pos >= m_bytes.size() * 8) {
            m_ok = false;
            return 0;
        }
        unsigned b = (m_bytes[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
        ++m_pos;
        return b;
    }
    const std::vector<uint8_t> &m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

class BitWriter {
public:
    void bit(unsigned b)
    {
        // Each eighth bit begins a zeroed byte, so an unfinished last byte is already padded with
        // zeros.
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if (b)
            m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    void u(unsigned v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((v >> i) & 1);
    }
    void ue(unsigned v)
    {
        int n = 0;
        // Finds the position of the highest 1 of v + 1. For v = 4, v + 1 is 101, n is 2, and 00101
        // is written.
        while ((v + 1) >> (n + 1))
            ++n;
        u(0, n);
        u(v + 1, n + 1);
    }
    std::vector<uint8_t> &bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

// Where the ordering fields lie in the SPS payload (after the NAL header).
struct sps_layout {
    sps_info info;
    size_t orderingStart = 0, orderingEnd = 0; // bit positions
    unsigned firstLayer = 0, layers = 0;      // sub-layers written
    bool subLayerOrderingInfo = false;
};

bool Parse(const std::vector<uint8_t> &rbsp, sps_layout &out)
{
    BitReader r(rbsp);
    r.skip(4); // sps_video_parameter_set_id
    const unsigned maxSubLayersMinus1 = r.u(3);
    r.skip(1);
    r.skip(88 + 8); // general profile, tier and level
    unsigned profilePresent[8] = {}, levelPresent[8] = {};
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.u(1);
        levelPresent[i] = r.u(1);
    }
    // The flag pairs are filled up to eight whenever there are any: with two sub-layers below the
    // highest, 4 flag bits are followed by 12 to skip.
    if (maxSubLayersMinus1 > 0)
        r.skip(2 * int(8 - maxSubLayersMinus1));
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i])
            r.skip(88);
        if (levelPresent[i])
            r.skip(8);
    }
    r.ue(); // sps_seq_parameter_set_id
    if (r.ue() == 3)
        r.skip(1); // separate_colour_plane_flag
    out.info.width = r.ue();
    out.info.height = r.ue();
    if (r.u(1)) { // conformance window
        for (int i = 0; i < 4; ++i)
            r.ue();
    }
    r.ue(); // bit depths and POC length
    r.ue();
    r.ue();
    out.subLayerOrderingInfo = r.u(1);
    out.orderingStart = r.pos();
    // Without the flag only the highest sub-layer is written: for maxSubLayersMinus1 = 2 the loop
    // below runs once, otherwise three times. Each pass overwrites info, so the highest
    // sub-layer's values remain.
    out.firstLayer = out.subLayerOrderingInfo ? 0 : maxSubLayersMinus1;
    out.layers = maxSubLayersMinus1 + 1 - out.firstLayer;
    for (unsigned i = 0; i < out.layers; ++i) {
        out.info.maxDecPicBufferingMinus1 = r.ue();
        out.info.maxNumReorderPics = r.ue();
        out.info.maxLatencyIncreasePlus1 = r.ue();
    }
    out.orderingEnd = r.pos();
    return r.ok();
}

} // namespace

std::vector<nal_unit> SplitNalUnits(const uint8_t *stream, size_t length)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= length; ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<nal_unit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // The end is first set before the next 00 00 01, then moved back over zeros, but not past
        // the start, so an empty unit gets length 0.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : length;
        while (end > starts[k] && stream[end - 1] == 0)
            --end; // the zero byte of a four-byte start code
        units.push_back({stream + starts[k], end - starts[k]});
    }
    return units;
}

int NalType(const nal_unit &nal)
{
    // A unit shorter than its header gives -1, so callers that compare with NAL_SPS first can
    // subtract 2 from the length without wrapping.
    return nal.length >= 2 ? (nal.data[0] >> 1) & 0x3F : -1;
}

bool ReadSps(const nal_unit &nal, sps_info &out)
{
    sps_layout layout;
    if (NalType(nal) != NAL_SPS || !Parse(ToRbsp(nal.data + 2, nal.length - 2), layout))
        return false;
    out = layout.info;
    return true;
}

bool RewriteSpsOrdering(const nal_unit &nal, const sps_info &ordering, std::vector<uint8_t> &out)
{
    if (NalType(nal) != NAL_SPS)
        return false;
    const std::vector<uint8_t> rbsp = ToRbsp(nal.data + 2, nal.length - 2);
    sps_layout layout;
    if (!Parse(rbsp, layout))
        return false;
    // The stop bit: the last 1 of the payload.
    size_t last = rbsp.size() * 8;
    // Zero bits behind the stop bit are left out, since the new fields may change the alignment
    // and the writer pads the last byte anew.
    while (last > layout.orderingEnd && !((rbsp[(last - 1) >> 3] >> (7 - ((last - 1) & 7))) & 1))
        --last;
    BitWriter w;
    auto copy = [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
            w.bit((rbsp[p >> 3] >> (7 - (p & 7))) & 1);
    };
    copy(0, layout.orderingStart);
    for (unsigned i = 0; i < layout.layers; ++i) {
        w.ue(ordering.maxDecPicBufferingMinus1);
        w.ue(ordering.maxNumReorderPics);
        w.ue(ordering.maxLatencyIncreasePlus1);
    }
    copy(layout.orderingEnd, last); // the rest up to and with the stop bit
    // The two header bytes are copied unescaped and replace what out held; on failure out is left
    // as it was.
    out.assign(nal.data, nal.data + 2);
    AppendEscaped(w.bytes(), out);
    return true;
}

std::vector<uint8_t> RewriteStreamOrdering(const uint8_t *stream, size_t length, const sps_info &ordering)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> sps;
    for (const nal_unit &nal : SplitNalUnits(stream, length)) {
        out.insert(out.end(), kStartCode, kStartCode + sizeof kStartCode);
        // Units that are no SPS, or one that cannot be parsed, are copied unchanged behind a
        // four-byte start code.
        if (RewriteSpsOrdering(nal, ordering, sps))
            out.insert(out.end(), sps.begin(), sps.end());
        else
            out.insert(out.end(), nal.data, nal.data + nal.length);
    }
    return out;
}

} // namespace hevcdouble
