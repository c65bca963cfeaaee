/*
 * Creates GUIDs and converts them to and from the braced text form. The string overload of
 * GuidToString formats through the buffer overload, and StringToGuid reads the same layout field
 * by field with ReadHex and Expect, which both move the caller's pointer on.
 */
#include "common/guid_text.h"

#include "platform/system.h"

#include <cctype>
#include <cstdio>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool CreateGuid(GUID *out)
{
    return out && plat::NewGuid(*out);
}

bool GuidToString(const GUID &g, char *out)
{
    // 39 is 38 characters plus the zero: two braces, four dashes and 32 digits.
    std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return true;
}

std::string GuidToString(const GUID &guid)
{
    char buf[39];
    GuidToString(guid, buf);
    return buf;
}

namespace {

// Reads up to width hex digits as a scanf "%Nx" would: at least one digit.
bool ReadHex(const char *&p, int width, uint32_t &value)
{
    value = 0;
    int n = 0;
    // A shorter field is accepted: "1F-" with width 4 gives 0x1F and leaves p at the dash.
    while (n < width && std::isxdigit(static_cast<unsigned char>(*p))) {
        char c = *p++;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        ++n;
    }
    return n > 0;
}

bool Expect(const char *&p, char c)
{
    if (*p != c)
        return false;
    ++p;
    return true;
}

} // namespace

GUID StringToGuid(const char *text)
{
    if (!text)
        return GUID_NULL;
    static const int widths[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    // The literal that must stand before each field.
    static const char before[11] = {'{', '-', '-', '-', 0, '-', 0, 0, 0, 0, 0};
    uint32_t v[11];
    const char *p = text;
    for (int i = 0; i < 11; ++i) {
        if (before[i] && !Expect(p, before[i]))
            return GUID_NULL;
        if (!ReadHex(p, widths[i], v[i]))
            return GUID_NULL;
    }
    GUID g;
    g.Data1 = v[0];
    g.Data2 = static_cast<uint16_t>(v[1]);
    g.Data3 = static_cast<uint16_t>(v[2]);
    // Fields 3 to 10 are the eight bytes of Data4; a dash stands before the first and the third of
    // them.
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(v[3 + i]);
    return g;
}
