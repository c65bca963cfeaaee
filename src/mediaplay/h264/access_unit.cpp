#include "mediaplay/h264/access_unit.h"

namespace h264core {

namespace {

// Start of the next 00 00 01 at or after pos, or len.
size_t NextStartCode(const uint8_t *data, size_t len, size_t pos)
{
    for (; pos + 3 <= len; ++pos)
        if (data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1)
            return pos;
    return len;
}

bool IsSlice(unsigned type)
{
    return type == 1 || type == 5;
}

// NAL units that may only open an access unit once its pictures have begun:
// SEI, sequence and picture parameter sets, delimiter, and 14..18.
bool OpensAccessUnit(unsigned type)
{
    return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

} // namespace

size_t FirstAccessUnitLength(const uint8_t *data, size_t len)
{
    bool sawSlice = false;
    size_t code = NextStartCode(data, len, 0);
    while (code < len) {
        size_t nal = code + 3;
        size_t next = NextStartCode(data, len, nal);
        if (nal < len) {
            unsigned type = data[nal] & 0x1F;
            // first_mb_in_slice is ue(v) right after the header: a leading 1 bit is 0.
            bool firstSlice = IsSlice(type) && nal + 1 < len && (data[nal + 1] & 0x80);
            if (sawSlice && (firstSlice || OpensAccessUnit(type)))
                return code > 0 && data[code - 1] == 0 ? code - 1 : code;
            sawSlice = sawSlice || IsSlice(type);
        }
        code = next;
    }
    return len;
}

} // namespace h264core
