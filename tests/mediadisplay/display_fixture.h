// A window, a display engine with the player's background and one port
// unit placed in the window: what every display test starts from.
#pragma once

#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/display/port_texture_unit.h"
#include "mediaplay/display/video_display.h"
#include "mediaplay/display/video_surface.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

namespace displaytest {

constexpr uint32_t kBackground = 0x1E1914;
constexpr QRgb kBackgroundPixel = 0xFF1E1914;
constexpr uint32_t kYuy2 = 0x32595559; // 'YUY2'

// A picture record over a copy of bytes.
_decoded_picture *MakePicture(int width, int height, uint32_t fourcc, const std::string &bytes);
// 'YUY2' of one colour (Y, U, V).
_decoded_picture *FlatYuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v);
// RGB32 of a colour as limited-range BT.601 turns flat Y, U, V into it.
QRgb Bt601(uint8_t y, uint8_t u, uint8_t v);

class DisplayFixture : public ::testing::Test {
protected:
    // A window of the size, the unit filling it.
    void Open(int width, int height, CVideoDisplay::LayoutRule layout = nullptr);
    void TearDown() override;

    // One whole transaction; the back buffer as it was before the present.
    QImage Draw();
    // Gives the unit a new picture (the unit's reference is released).
    void Give(_decoded_picture *picture);

    wintest::TestWindow m_tw;
    HWND m_hwnd = nullptr;
    window_record m_window{};
    std::unique_ptr<CVideoDisplay> m_display;
    port_unit m_unit{};
};

// Whether every pixel of the rectangle has the colour.
bool AllOf(const QImage &image, const QRect &rect, QRgb colour);
// Whether some pixel of the rectangle has the colour.
bool AnyOf(const QImage &image, const QRect &rect, QRgb colour);

} // namespace displaytest
