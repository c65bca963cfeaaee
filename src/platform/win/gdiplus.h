// The picture library the user interface loads its PNG buttons with: files
// become bitmaps in memory, flattened over a background colour when handed
// to GDI. Any thread.
#pragma once

#include "platform/win/win32.h"

#include <memory>

class QImage;

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    Win32Error = 7,
    FileNotFound = 10,
    UnknownImageFormat = 13,
};

typedef DWORD ARGB;

class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    explicit Color(ARGB argb) : m_argb(argb) {}

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }
    void SetFromCOLORREF(COLORREF c) { m_argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    ARGB GetValue() const { return m_argb; }
    BYTE GetA() const { return BYTE(m_argb >> 24); }
    BYTE GetR() const { return BYTE(m_argb >> 16); }
    BYTE GetG() const { return BYTE(m_argb >> 8); }
    BYTE GetB() const { return BYTE(m_argb); }

private:
    ARGB m_argb = 0xFF000000;
};

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void *DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
    void *NotificationHook = nullptr;
    void *NotificationUnhook = nullptr;
};

Status GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input, GdiplusStartupOutput *output);
void GdiplusShutdown(ULONG_PTR token);

// The largest picture loaded, in pixels; larger ones are refused before
// their pixels are decoded.
constexpr long long kMaxPicturePixels = 16LL * 1024 * 1024;

class Bitmap {
public:
    // Never null: a file that cannot be read or decoded gives a bitmap whose
    // GetLastStatus is not Ok and that has no pixels.
    static Bitmap *FromFile(const wchar_t *fileName, BOOL useEmbeddedColorManagement = FALSE);
    ~Bitmap();
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;

    Status GetLastStatus() const { return m_status; }
    UINT GetWidth() const;
    UINT GetHeight() const;
    // A GDI bitmap of the picture composited over the opaque background.
    Status GetHBITMAP(const Color &background, HBITMAP *out);

private:
    Bitmap() = default;
    Status m_status = GenericError;
    std::unique_ptr<QImage> m_image;
};

} // namespace Gdiplus
