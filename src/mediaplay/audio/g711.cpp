/*
 * Converts between 16-bit linear samples and the two G.711 byte codes without keeping state: the
 * encoders reduce a sample to a sign, a segment found by Segment and four bits within it, and the
 * decoders shift those bits back up.
 */
#include "mediaplay/audio/g711.h"

namespace {

constexpr BYTE kSignBit = 0x80;
constexpr BYTE kQuantMask = 0x0F;
constexpr int kSegShift = 4;
constexpr BYTE kSegMask = 0x70;
constexpr int kUlawBias = 0x84; // 132
constexpr int kUlawClip = 8159;

// The segment of a magnitude: the first end it does not exceed (8 = beyond all).
int Segment(int value, const int (&ends)[8])
{
    for (int seg = 0; seg < 8; ++seg)
        if (value <= ends[seg])
            return seg;
    return 8;
}

} // namespace

short AlawToLinear(BYTE coded)
{
    coded ^= 0x55; // A-law inverts the even bits
    int t = (coded & kQuantMask) << 4;
    int seg = (coded & kSegMask) >> kSegShift;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return short((coded & kSignBit) ? t : -t);
}

short UlawToLinear(BYTE coded)
{
    coded = BYTE(~coded);
    int t = (((coded & kQuantMask) << 3) + kUlawBias) << ((coded & kSegMask) >> kSegShift);
    return short((coded & kSignBit) ? kUlawBias - t : t - kUlawBias);
}

BYTE AlawFromLinear(short sample)
{
    static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int value = sample >> 3;
    BYTE mask = 0xD5; // sign bit set for positive values, even bits inverted
    if (value < 0) {
        mask = 0x55;
        // This folding maps -4096..-1 to 4095..0, so the most negative sample still fits segment
        // 7.
        value = -value - 1;
    }
    int seg = Segment(value, ends);
    if (seg >= 8)
        return BYTE(0x7F ^ mask);
    BYTE coded = BYTE(seg << kSegShift);
    // Segments 0 and 1 share a step of 2, so both shift by 1.
    coded |= ((seg < 2) ? (value >> 1) : (value >> seg)) & kQuantMask;
    return BYTE(coded ^ mask);
}

BYTE UlawFromLinear(short sample)
{
    static const int ends[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int value = sample >> 2;
    BYTE mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > kUlawClip)
        value = kUlawClip;
    // The bias is 33 at this scale. A clipped 8159 becomes 8192, one past the last end, and takes
    // the top code 0x7F ^ mask below.
    value += kUlawBias >> 2;
    int seg = Segment(value, ends);
    if (seg >= 8)
        return BYTE(0x7F ^ mask);
    BYTE coded = BYTE((seg << kSegShift) | ((value >> (seg + 1)) & kQuantMask));
    return BYTE(coded ^ mask);
}
