/*
 * Builds flat-colour pictures, draws them through a window and a display engine, and checks the
 * resulting pixels. Open must run first, since Draw uses the display, window record and unit it
 * sets up. Give then hands over a picture, Draw returns the image, and AllOf or AnyOf compares it
 * with a colour such as Bt601 computes.
 */
#include "mediadisplay/display_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace displaytest {

_decoded_picture *MakePicture(int width, int height, uint32_t fourcc, const std::string &bytes)
{
    _decoded_picture *p = NewPicture(PICTURE_VIDEO_FRAME, int32_t(bytes.size()));
    memcpy(p->data, bytes.data(), bytes.size());
    p->format.video = picture_video_format{uint16_t(width), uint16_t(height), fourcc, uint32_t(bytes.size())};
    return p;
}

_decoded_picture *FlatYuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v)
{
    std::string bytes;
    // Four bytes hold two pixels, so 64x48 takes 1536 groups, 6144 bytes; an odd pixel count loses
    // its last pixel.
    for (int i = 0; i < width * height / 2; ++i)
        bytes += {char(y), char(u), char(y), char(v)};
    return MakePicture(width, height, kYuy2, bytes);
}

QRgb Bt601(uint8_t y, uint8_t u, uint8_t v)
{
    const double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
    auto clip = [](double x) { return int(std::clamp(std::lround(x), 0L, 255L)); };
    // Y 200 with U and V at 128 gives 1.164 * 184 = 214.18, so 214 in all three channels.
    return qRgb(clip(c + 1.596 * e), clip(c - 0.392 * d - 0.813 * e), clip(c + 2.017 * d));
}

void DisplayFixture::Open(int width, int height, CVideoDisplay::LayoutRule layout)
{
    m_display = std::make_unique<CVideoDisplay>(layout, kBackground);
    m_hwnd = wintest::Make(m_tw, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
    // A failed ASSERT leaves only Open; the calling test runs on.
    ASSERT_TRUE(m_hwnd);
    ASSERT_TRUE(wintest::PumpUntil([&] { return m_tw.Count(WM_PAINT) > 0; }));
    ASSERT_TRUE(m_display->EnumMonitors());
    m_window.hWnd = m_hwnd;
    ASSERT_TRUE(m_display->GetWindowSize(&m_window));
    m_display->InitUnit(&m_unit);
    m_display->SetUnitRect(&m_unit, 0, 0, width, height);
}

void DisplayFixture::TearDown()
{
    // Null checks let this run after an Open that stopped early.
    if (m_unit.picture)
        ReleasePicture(m_unit.picture);
    if (m_display) {
        m_display->FreeUnit(&m_unit);
        m_display->ReleaseMonitors();
    }
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

QImage DisplayFixture::Draw()
{
    if (!m_display->BeginDraw(m_window)) {
        ADD_FAILURE() << "the draw did not begin";
        return QImage();
    }
    m_display->UpdateUnitSurface(&m_unit, 7);
    m_display->DrawUnit(&m_unit, 7);
    // A deep copy, so later drawing cannot change the returned image.
    QImage drawn = m_display->GetBackBuffer()->copy();
    m_display->Present(m_window);
    return drawn;
}

void DisplayFixture::Give(_decoded_picture *picture)
{
    if (m_unit.picture)
        ReleasePicture(m_unit.picture);
    // The unit takes over the caller's reference.
    m_unit.picture = picture;
}

bool AllOf(const QImage &image, const QRect &rect, QRgb colour)
{
    // QRect's bottom and right are inclusive, hence <=; an empty rectangle yields true.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) != colour)
                return false;
    return true;
}

bool AnyOf(const QImage &image, const QRect &rect, QRgb colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

} // namespace displaytest
