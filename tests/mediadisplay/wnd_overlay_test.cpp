// The overlays of a shared window: the text centred near the bottom and
// the row of state pictures centred at the top, cut at the window's width.
#include "mediadisplay/display_fixture.h"

#include "mediaplay/display/wnd_texture_unit.h"
#include "support/test_support.h"

namespace wnd_overlay_test {

using namespace displaytest;

namespace {

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

class WndOverlayTest : public DisplayFixture {
protected:
    std::string Solid(const char *name, int width, QRgb colour)
    {
        QImage image(width, 10, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    QImage DrawOverlays(CWndTextureUnit &overlays)
    {
        if (!m_display->BeginDraw(m_window)) {
            ADD_FAILURE() << "the draw did not begin";
            return QImage();
        }
        overlays.Draw(m_window.width, m_window.height);
        QImage drawn = m_display->GetBackBuffer()->copy();
        m_display->Present(m_window);
        return drawn;
    }
    // The columns of row y that have the colour: first and last, -1 none.
    static std::pair<int, int> Span(const QImage &image, int y, QRgb colour)
    {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return {first, last};
    }

    kivotest::TempDir m_dir;
};

} // namespace

TEST_F(WndOverlayTest, StatePicturesCentredAtTheTopAndCutAtTheRightEdge)
{
    struct Case {
        int width;
        std::pair<int, int> red, green, blue;
    };
    // n = 3 pictures of 50, 30 and 20 (S = 100): the first starts at
    // max(5, (W - 40n - S + 40) / 2), each next 40 after the one before.
    for (const Case &c : {Case{400, {110, 159}, {200, 229}, {270, 289}}, Case{120, {5, 54}, {95, 119}, {-1, -1}}}) {
        SCOPED_TRACE(c.width);
        Open(c.width, 60);
        CWndTextureUnit overlays(m_display.get());
        EXPECT_TRUE(overlays.SetStatePicture(3, Solid("blue.png", 20, kBlue).c_str()));
        EXPECT_TRUE(overlays.SetStatePicture(1, Solid("red.png", 50, kRed).c_str()));
        EXPECT_TRUE(overlays.SetStatePicture(2, Solid("green.png", 30, kGreen).c_str()));
        const QImage drawn = DrawOverlays(overlays);
        EXPECT_EQ(Span(drawn, 10, kRed), c.red);
        EXPECT_EQ(Span(drawn, 19, kGreen), c.green);
        EXPECT_EQ(Span(drawn, 15, kBlue), c.blue);
        EXPECT_TRUE(AllOf(drawn, QRect(0, 9, c.width, 1), kBackgroundPixel));
        EXPECT_TRUE(AllOf(drawn, QRect(0, 20, c.width, 1), kBackgroundPixel));
        overlays.RemoveStatePicture(1);
        EXPECT_EQ(Span(DrawOverlays(overlays), 10, kRed), std::make_pair(-1, -1));
        TearDown();
        m_hwnd = nullptr;
        m_display.reset();
    }
}

TEST_F(WndOverlayTest, BottomMiddleTextCentredAndCut)
{
    CTextSurface measure; // the text's own size at the window text's height
    ASSERT_TRUE(measure.SetText("Window", 32, false));
    const int tw = measure.Width(), th = measure.Height();
    struct Case {
        int width, height;
    };
    for (const Case &c : {Case{300, 200}, Case{tw + 11, 120}, Case{tw / 2, 120}}) {
        SCOPED_TRACE(c.width);
        Open(c.width, c.height);
        CWndTextureUnit overlays(m_display.get());
        EXPECT_TRUE(overlays.SetBottomMiddleText("Window"));
        const QImage drawn = DrawOverlays(overlays);
        const int left = std::max(5, (c.width - tw) / 2), top = c.height - th - 45;
        // Everything drawn lies in the text's place, cut at the window's width.
        QRect box;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != kBackgroundPixel)
                    box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(QRect(left, top, tw, th).contains(box)) << box.x() << "," << box.y() << " " << box.width()
                                                              << "x" << box.height();
        EXPECT_LE(box.left(), left + 2);
        EXPECT_GE(box.bottom(), top + th / 2);
        EXPECT_FALSE(overlays.SetBottomMiddleText(""));
        EXPECT_TRUE(AllOf(DrawOverlays(overlays), drawn.rect(), kBackgroundPixel));
        TearDown();
        m_hwnd = nullptr;
        m_display.reset();
    }
}

} // namespace wnd_overlay_test
