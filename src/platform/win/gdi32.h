// Drawing: device contexts, GDI objects, text, blits and device-independent
// bitmaps, with the names and numbers the user interface uses. Included by
// win32.h.
//
// Device contexts:
//   - window: BeginPaint (clipped to what was invalid) and GetDC draw into
//     the window's surface and show at once; UI thread only. A window of a
//     CS_PARENTDC class draws on its parent instead: origin at the window,
//     clipped to the parent's client area, onto the parent's surface and
//     those of the visible windows there stacked beneath it (with what lies
//     on them), as on a screen; siblings stacked above keep their pixels.
//     Other windows never draw into their siblings, nor into their
//     children. What a child uncovers when it moves, shrinks, hides or goes
//     is painted again by the windows beneath it.
//   - memory: CreateCompatibleDC, drawing into the bitmap selected into it
//     (nothing until one is selected).
//   - image: plat::win::CreateImageDC, over a caller's QImage (layer.h).
//   - screen: GetDC(NULL), CreateDCA("DISPLAY"): answers GetDeviceCaps and
//     serves CreateCompatibleBitmap and GetDIBits, but draws nothing.
// Memory, image and screen contexts and all GDI objects work on any thread;
// a device context is used by one thread at a time.
#pragma once

// --- Handles ----------------------------------------------------------------

struct HPEN__;
struct HFONT__;
struct HBITMAP__;
struct HPALETTE__;
typedef HPEN__ *HPEN;
typedef HFONT__ *HFONT;
typedef HBITMAP__ *HBITMAP;
typedef HPALETTE__ *HPALETTE;

// --- Records ----------------------------------------------------------------

// BITMAPINFOHEADER comes with the shared types (kivo_types.h).

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "the file header of BMP files");

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void *bmBits;
};

// --- Constants --------------------------------------------------------------

enum : int { WHITE_BRUSH = 0, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, BLACK_PEN = 7, NULL_PEN = 8, DEFAULT_PALETTE = 15 };
enum : int { PS_SOLID = 0, PS_NULL = 5 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : DWORD { SRCCOPY = 0x00CC0020 };
enum : int { BITSPIXEL = 12, PLANES = 14 };
enum : DWORD { BI_RGB = 0 };
enum : DWORD { CBM_INIT = 4 };
enum : UINT { DIB_RGB_COLORS = 0 };
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// CreateFontA
enum : int { FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700 };
enum : DWORD { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1 };
enum : DWORD { OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0 };
enum : DWORD { DEFAULT_PITCH = 0, FF_SWISS = 0x20 };

// DrawTextA
enum : UINT {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
};

// --- Device contexts ----------------------------------------------------------

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
HDC GetDC(HWND hwnd); // null: the screen
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void *initData);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
int SetBkMode(HDC hdc, int mode);
int SetStretchBltMode(HDC hdc, int mode);

// --- Objects ----------------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits, const BITMAPINFO *info,
                       UINT usage);
HGDIOBJ GetStockObject(int index);
// Refused (FALSE) while the object is selected into a device context;
// stock objects are never deleted.
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, void *out);

// --- Drawing ------------------------------------------------------------------------

int FillRect(HDC hdc, const RECT *rect, HBRUSH brush);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT *previous);
BOOL LineTo(HDC hdc, int x, int y); // the end point is not drawn
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
int DrawTextA(HDC hdc, LPCSTR text, int length, RECT *rect, UINT format);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE *size);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info, UINT usage);
