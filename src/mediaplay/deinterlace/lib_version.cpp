/*
 * Packs the build date into a version number whose hexadecimal digits read as decimal ones.
 */
#include "mediaplay/deinterlace/lib_version.h"

#include "deinterlace.h"

#include <cstdio>
#include <cstring>

namespace {

unsigned MonthBcd(const char *name)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned m = 0; m < 12; ++m)
        if (std::strcmp(name, months[m]) == 0)
            return ((m + 1) / 10) << 4 | (m + 1) % 10;
    return 0;
}

// Decimal digits read as hexadecimal ones, so 29 gives 0x29.
unsigned DigitsAsHex(const char *text)
{
    unsigned v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v << 4 | unsigned(*text - '0');
    return v;
}

} // namespace

unsigned VistrelVersionFromDate(const char *date)
{
    char month[4] = {}, day[8] = {}, year[8] = {};
    if (!date || std::sscanf(date, "%3s %7s %7s", month, day, year) != 3)
        return 0x10000001;
    unsigned m = MonthBcd(month), d = DigitsAsHex(day), y = DigitsAsHex(year);
    // With m = 0x10, d = 0x29 and y = 0x2024 the steps give 0x2410, 0x241029, 0x2410290 and, with
    // the fixed bits, 0x12410291.
    return ((m | (y & 0xFF) << 8) << 8 | (d & 0xFF)) << 4 | 0x10000001;
}

const char *VistrelBuildDate()
{
    // The compiler fills this in when it compiles this file, so the version changes only when this
    // file is rebuilt.
    return __DATE__;
}

extern "C" unsigned GetVistrelLibVersion()
{
    return VistrelVersionFromDate(VistrelBuildDate());
}
