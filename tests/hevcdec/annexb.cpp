/*
 * Converts between Annex B byte streams and NAL units, in both directions. On the way out,
 * AppendNal puts a start code and a two-byte header in front of a payload that has gone through
 * Escape; on the way back, SplitAnnexB cuts at the start codes and drops the escape bytes.
 * SyntheticStream builds on AppendNal and also hands its units over unescaped, so a parser's
 * result can be compared with them.
 */
#include "annexb.h"

namespace hevctest {

std::vector<SeenNal> SplitAnnexB(const Bytes &s)
{
    std::vector<size_t> starts; // first byte of each unit
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<SeenNal> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        // This zero is the first byte of a four-byte start code. The last unit runs to the end of
        // the stream and keeps its zeros.
        if (k + 1 < starts.size() && end > starts[k] && s[end - 1] == 0)
            --end;
        // Too short for the two-byte header read below.
        if (end - starts[k] < 2)
            continue;
        SeenNal n;
        n.type = (s[starts[k]] >> 1) & 63;
        // The six layer bits straddle both bytes: 42 01 gives type 33, layer 0 and tid 0.
        n.layer = (s[starts[k]] & 1) << 5 | s[starts[k] + 1] >> 3;
        n.tid = (s[starts[k] + 1] & 7) - 1;
        int zeros = 0;
        for (size_t i = starts[k] + 2; i < end; ++i) {
            if (zeros >= 2 && s[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = s[i] == 0 ? zeros + 1 : 0;
            n.payload.push_back(s[i]);
        }
        units.push_back(std::move(n));
    }
    return units;
}

Bytes Escape(const Bytes &rbsp)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // The inserted 3 ends the run of zeros, so 00 00 00 00 becomes 00 00 03 00 00.
        if (zeros == 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

void AppendNal(Bytes &stream, const SeenNal &nal, bool longStartCode)
{
    if (longStartCode)
        stream.push_back(0);
    stream.insert(stream.end(), {0, 0, 1});
    stream.push_back(uint8_t(nal.type << 1 | nal.layer >> 5));
    stream.push_back(uint8_t((nal.layer & 31) << 3 | (nal.tid + 1)));
    Bytes escaped = Escape(nal.payload);
    stream.insert(stream.end(), escaped.begin(), escaped.end());
}

Bytes SyntheticStream(std::mt19937 &rng, int count, size_t maxPayload, std::vector<SeenNal> *units)
{
    // SEI, access unit delimiters, filler data and slices of several kinds;
    // no parameter sets, whose random payloads would not parse.
    static const int kTypes[] = {39, 38, 39, 35, 19, 1, 1, 0, 21, 40, 9, 8, 2};
    Bytes stream;
    for (int i = 0; i < count; ++i) {
        SeenNal n;
        n.type = kTypes[rng() % std::size(kTypes)];
        n.layer = 0;
        n.tid = 0;
        size_t len = 1 + rng() % maxPayload;
        // Many zero bytes, so escapes are frequent.
        for (size_t k = 0; k < len; ++k)
            n.payload.push_back(rng() % 3 == 0 ? 0 : uint8_t(rng()));
        // A final zero would be taken by SplitAnnexB for part of the next start code.
        n.payload.back() = uint8_t(0x80 | (rng() & 0x7F));
        AppendNal(stream, n, rng() % 2 == 0);
        units->push_back(std::move(n));
    }
    return stream;
}

} // namespace hevctest
