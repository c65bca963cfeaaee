/*
 * Turns one byte stream into a damaged copy. Mutate splits it into NAL units, then harms one unit,
 * the list of units or the plain bytes; the kinds that work on units put the list together again
 * through Join. Each choice is drawn from the caller's generator, so the same seed and inputs
 * repeat the damage only while the number and order of draws in this code stay as they are.
 */
#include "stream_mutator.h"

#include "slice_trace.h"

#include <algorithm>

namespace hevctest {

namespace {

// An index from 0 to n - 1. For n = 0 it returns 0 and draws nothing, so a caller that indexes
// with the result needs a non-empty list.
size_t Pick(std::mt19937 &rng, size_t n)
{
    return n ? rng() % n : 0;
}

// Each unit gets a four-byte start code whatever its source had, so the result can differ from the
// source even where no unit was touched.
Bytes Join(const std::vector<Bytes> &units)
{
    Bytes s;
    for (const Bytes &u : units) {
        s.insert(s.end(), {0, 0, 0, 1});
        s.insert(s.end(), u.begin(), u.end());
    }
    return s;
}

std::vector<Bytes> RawUnits(const std::vector<SeenNal> &units)
{
    std::vector<Bytes> raw;
    for (const SeenNal &u : units)
        raw.push_back(NalBytes(u));
    return raw;
}

// A unit to damage: a slice when asked and there is one, else any.
size_t PickUnit(std::mt19937 &rng, const std::vector<SeenNal> &units, bool slice)
{
    // Slices of 16 payload bytes or fewer do not count as fit; if that leaves none, the pick is
    // made from all units.
    std::vector<size_t> fit;
    for (size_t i = 0; i < units.size(); ++i)
        if (!slice || (IsSlice(units[i]) && units[i].payload.size() > 16))
            fit.push_back(i);
    return fit.empty() ? Pick(rng, units.size()) : fit[Pick(rng, fit.size())];
}

void FlipBit(Bytes &b, size_t from, size_t to, std::mt19937 &rng)
{
    // The range is clipped to the buffer: 0 to 12 on a 5-byte payload becomes 0 to 5. An empty
    // range changes nothing.
    if (to > b.size())
        to = b.size();
    if (from >= to)
        return;
    b[from + Pick(rng, to - from)] ^= uint8_t(1u << (rng() % 8));
}

// Flips a bit of the two-byte header or, mostly, of the first bytes of the
// payload, where parameter sets and slice headers lie.
Bytes FlipHeader(std::vector<SeenNal> units, std::mt19937 &rng)
{
    const size_t k = PickUnit(rng, units, false);
    std::vector<Bytes> raw = RawUnits(units);
    // One draw in four hits the header, the first two bytes of the raw unit.
    if (rng() % 4 == 0) {
        FlipBit(raw[k], 0, 2, rng);
    } else {
        // raw was built before this flip, so the unit has to be turned into bytes again or the
        // damage would be lost.
        FlipBit(units[k].payload, 0, 12, rng);
        raw[k] = NalBytes(units[k]);
    }
    return Join(raw);
}

Bytes FlipData(std::vector<SeenNal> units, std::mt19937 &rng)
{
    const size_t k = PickUnit(rng, units, true);
    Bytes &p = units[k].payload;
    // One to three flips, kept out of the first quarter: in a 100-byte payload they fall on bytes
    // 25 to 99.
    for (int n = 1 + int(rng() % 3); n > 0; --n)
        FlipBit(p, p.size() / 4, p.size(), rng);
    return Join(RawUnits(units));
}

Bytes Oversized(std::vector<SeenNal> units, std::mt19937 &rng)
{
    std::vector<Bytes> raw = RawUnits(units);
    // The extra position lets the big unit also land behind the last one.
    const size_t at = Pick(rng, raw.size() + 1);
    Bytes big;
    if (rng() % 2) {
        // Larger than the decoder's stream buffer, without a start code.
        big = {uint8_t(rng() % 2 ? 0x02 : 0x42), 0x01};
        // At least 3,200,000 bytes against a stream buffer of 3,133,440. The header bytes above
        // give NAL unit type 1 (0x02 >> 1) or 33 (0x42 >> 1), and the fill starts behind them.
        big.resize(3'200'000 + Pick(rng, 4096));
        for (size_t i = 2; i < big.size(); ++i)
            big[i] = uint8_t(1 + rng() % 255);
    } else {
        // A slice followed by far more data than its picture can hold.
        big = raw[PickUnit(rng, units, true)];
        // The padding has no zero byte either, so it stays part of the slice instead of opening a
        // new unit.
        const size_t n = 100'000 + Pick(rng, 100'000);
        for (size_t i = 0; i < n; ++i)
            big.push_back(uint8_t(1 + rng() % 255));
    }
    raw.insert(raw.begin() + ptrdiff_t(at), std::move(big));
    return Join(raw);
}

Bytes RandomBytes(Bytes s, std::mt19937 &rng)
{
    const size_t at = Pick(rng, s.size() + 1);
    const size_t n = 1 + Pick(rng, 64);
    Bytes run(n);
    // Zero bytes often, so that start codes appear and vanish.
    for (uint8_t &b : run)
        b = rng() % 4 == 0 ? 0 : uint8_t(rng() % 4 == 0 ? 1 : rng());
    // A run that would pass the end is inserted instead of overwriting: at 90 with 20 bytes in a
    // stream of 100, the result has 120.
    if (rng() % 2 || at + n > s.size())
        s.insert(s.begin() + ptrdiff_t(at), run.begin(), run.end());
    else
        std::copy(run.begin(), run.end(), s.begin() + ptrdiff_t(at));
    return s;
}

} // namespace

const char *MutationName(Mutation m)
{
    static const char *const kNames[] = {"header bit flip", "data bit flip", "cut at a NAL unit",
                                         "cut inside a NAL unit", "NAL unit dropped", "NAL unit duplicated",
                                         "NAL units reordered", "random bytes", "oversized NAL unit",
                                         "join of unrelated streams"};
    // This checks the number of names only; their order must follow the enum by hand.
    static_assert(std::size(kNames) == size_t(Mutation::Count));
    return kNames[size_t(m)];
}

Bytes Mutate(const Bytes &stream, const Bytes &other, Mutation m, std::mt19937 &rng)
{
    const std::vector<SeenNal> units = SplitAnnexB(stream);
    std::vector<Bytes> raw = RawUnits(units);
    switch (m) {
    case Mutation::HeaderBitFlip:
        return FlipHeader(units, rng);
    case Mutation::DataBitFlip:
        return FlipData(units, rng);
    case Mutation::CutAtNal:
        // Pick stays below the size, so at least the last unit goes.
        raw.resize(Pick(rng, raw.size()));
        return Join(raw);
    case Mutation::CutInsideNal:
        // Works on the plain bytes, so the cut can also fall inside a start code.
        return Bytes(stream.begin(), stream.begin() + ptrdiff_t(Pick(rng, stream.size())));
    case Mutation::DropNal:
        if (!raw.empty())
            raw.erase(raw.begin() + ptrdiff_t(Pick(rng, raw.size())));
        return Join(raw);
    case Mutation::DuplicateNal:
        if (!raw.empty()) {
            // The copy lands between k + 1 and the end: with 5 units and k = 3, at 4 or 5.
            const size_t k = Pick(rng, raw.size());
            // Right behind itself (a repeated slice segment) or anywhere later.
            const size_t at = rng() % 2 ? k + 1 : k + 1 + Pick(rng, raw.size() - k);
            raw.insert(raw.begin() + ptrdiff_t(at), Bytes(raw[k]));
        }
        return Join(raw);
    case Mutation::ReorderNals:
        if (raw.size() > 1) {
            // a is never the last unit, which leaves room for b behind it: with 5 units and a = 2,
            // b is 3 or 4.
            const size_t a = Pick(rng, raw.size() - 1);
            const size_t b = rng() % 2 ? a + 1 : a + 1 + Pick(rng, raw.size() - a - 1);
            std::swap(raw[a], raw[b]);
        }
        return Join(raw);
    case Mutation::RandomBytes:
        return RandomBytes(stream, rng);
    case Mutation::OversizedNal:
        return Oversized(units, rng);
    case Mutation::JoinStreams: {
        // The head may be empty or the whole stream, while the tail below keeps at least the last
        // unit of the other stream.
        raw.resize(Pick(rng, raw.size() + 1));
        const std::vector<Bytes> tail = RawUnits(SplitAnnexB(other));
        raw.insert(raw.end(), tail.begin() + ptrdiff_t(Pick(rng, tail.size())), tail.end());
        return Join(raw);
    }
    case Mutation::Count:
        break;
    }
    return stream;
}

} // namespace hevctest
