// Fixed-size, zero-terminated text fields of the records.
#pragma once

#include <cstddef>
#include <cstring>

// Zeroes the field and copies at most min(size - 1, limit) characters.
inline void CopyTextField(char *field, size_t size, const char *text, size_t limit = static_cast<size_t>(-1))
{
    std::memset(field, 0, size);
    if (!text || size == 0)
        return;
    size_t n = strnlen(text, size - 1);
    if (n > limit)
        n = limit;
    std::memcpy(field, text, n);
}

// The text of a field that may fill its whole array without a terminator.
inline size_t FieldLength(const char *field, size_t size)
{
    return strnlen(field, size);
}
