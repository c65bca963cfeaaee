// Basic fixed-width types shared by the exported interfaces and the code
// behind them. The names follow the recorder's own format descriptions.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// 16 bytes in memory order: Data1, Data2, Data3 little-endian, then Data4.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

// A count of 100 ns units since 1601-01-01, kept as two 32-bit halves.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8, "FILETIME is 8 bytes");

inline uint64_t FileTimeToU64(const FILETIME &ft)
{
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME U64ToFileTime(uint64_t v)
{
    return FILETIME{uint32_t(v), uint32_t(v >> 32)};
}

// The picture description of the video codec and bitmap interfaces (40 bytes).
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // positive: bottom-up rows for RGB
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; // FOURCC, or 0 (BI_RGB) / 3 (BI_BITFIELDS)
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// Window-system handles and records the player's interface takes: a window,
// a drawing context (opaque to callers) and a rectangle.
struct HWND__;
struct HDC__;
typedef HWND__ *HWND;
typedef HDC__ *HDC;
typedef DWORD COLORREF; // 0x00BBGGRR

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(RECT) == 16, "RECT is 16 bytes");
