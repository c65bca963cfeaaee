// GUIDs: creation, the braced upper-case text form, and byte-order compare.
#pragma once

#include "kivo_types.h"

#include <cstring>
#include <string>

extern const GUID GUID_NULL;

bool CreateGuid(GUID *out);
// out holds at least 39 bytes: 38 characters and the terminating zero.
bool GuidToString(const GUID &guid, char *out);
std::string GuidToString(const GUID &guid);
// A text that does not give all eleven fields yields GUID_NULL.
GUID StringToGuid(const char *text);

// By value: GUIDs sit unaligned in packed on-disk records, and a reference
// to such a member is undefined behaviour.
inline bool operator==(GUID a, GUID b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(GUID a, GUID b)
{
    return !(a == b);
}
inline bool IsNullGuid(const GUID &g)
{
    return g == GUID_NULL;
}

// Maps and sets keyed by GUID order by the 16 stored bytes, unsigned, from
// the first; answers that list channels rely on that order.
struct GuidLess {
    bool operator()(const GUID &a, const GUID &b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
