// Fonts: the user interface's face, cell heights, and centred text.
#include "win/win_test_support.h"

#include "platform/win/gdi_objects.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

namespace fonts_test {

using namespace wintest;

namespace {

HFONT UiFont(int height, int weight = FW_NORMAL)
{
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
}

int NotoLine(int pixelSize)
{
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(pixelSize);
    const QFontMetrics m(f);
    return m.ascent() + m.descent();
}

} // namespace

TEST(WinFonts, ACellHeightTakesTheLargestNotoSizeWhoseLineFitsIt)
{
    for (int cell : {13, 16, 18, 20, 22, 24}) {
        SCOPED_TRACE(cell);
        HFONT font = UiFont(cell);
        plat::win::GdiPtr o = plat::win::FindObject(font, plat::win::GdiKind::Font);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(QFontInfo(o->font).family(), "Noto Sans CJK SC");
        const int px = o->font.pixelSize();
        EXPECT_LE(NotoLine(px), cell);
        EXPECT_GT(NotoLine(px + 1), cell);

        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, font);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc, "失败", -1, &size));
        EXPECT_LE(size.cy, cell);
        EXPECT_GT(size.cx, 0);
        DeleteDC(dc);
        DeleteObject(font);
    }
    // A negative height is the em itself.
    HFONT em = CreateFontA(-15, 0, 0, 0, FW_BOLD, 1, 1, 0, 0, 0, 0, 0, 0, "Microsoft YaHei");
    plat::win::GdiPtr o = plat::win::FindObject(em, plat::win::GdiKind::Font);
    EXPECT_EQ(o->font.pixelSize(), 15);
    EXPECT_TRUE(o->font.bold());
    EXPECT_TRUE(o->font.italic());
    EXPECT_TRUE(o->font.underline());
    DeleteObject(em);
}

TEST(WinFonts, CentredChineseTextLeavesInkCentredInItsRectangle)
{
    QImage img(120, 40, QImage::Format_RGB32);
    img.fill(Qt::black);
    HDC dc = plat::win::CreateImageDC(&img);
    HFONT font = UiFont(22);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT r{0, 0, 120, 40};
    EXPECT_GT(DrawTextA(dc, "失败", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER), 0);
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 60)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << "no ink";
    EXPECT_GT(ink.width(), 15);
    EXPECT_NEAR(ink.left() + ink.width() / 2.0, 60.0, 2.0);
    EXPECT_NEAR(ink.top() + ink.height() / 2.0, 20.0, 2.0);

    // Right alignment ends the ink at the right edge; bytes that are not
    // UTF-8 still draw (as replacement characters).
    img.fill(Qt::black);
    EXPECT_GT(DrawTextA(dc, "ab\xFF", -1, &r, DT_SINGLELINE | DT_RIGHT), 0);
    int rightmost = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 60)
                rightmost = std::max(rightmost, x);
    EXPECT_GE(rightmost, 110);
    // ... exactly where text of its extent written from the right edge ends.
    const QImage right = img.copy();
    img.fill(Qt::black);
    SIZE extent{};
    GetTextExtentPoint32A(dc, "ab\xFF", -1, &extent);
    TextOutA(dc, 120 - extent.cx, 0, "ab\xFF", -1);
    EXPECT_EQ(img, right);
    // Bottom alignment likewise ends the cell at the bottom edge.
    img.fill(Qt::black);
    DrawTextA(dc, "ab", -1, &r, DT_SINGLELINE | DT_BOTTOM);
    const QImage bottom = img.copy();
    img.fill(Qt::black);
    TextOutA(dc, 0, 40 - extent.cy, "ab", -1);
    EXPECT_EQ(img, bottom);

    // Word breaking puts a long text on several lines of the cell height.
    RECT narrow{0, 0, 40, 200};
    const int h = DrawTextA(dc, "失败失败失败 失败失败", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
    SIZE line{};
    GetTextExtentPoint32A(dc, "失", -1, &line);
    EXPECT_GE(h, 3 * line.cy);
    EXPECT_EQ(h % line.cy, 0);
    RECT crlf{0, 0, 400, 200}, lf{0, 0, 400, 200};
    EXPECT_EQ(DrawTextA(dc, "ab\r\ncd", -1, &crlf, DT_WORDBREAK | DT_CALCRECT), 2 * line.cy);
    DrawTextA(dc, "ab\ncd", -1, &lf, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(crlf.right, lf.right) << "a line ends with its CR";

    // Mnemonic marks are not drawn: "&&" is one '&', a last '&' nothing.
    const auto width = [&](const char *text, UINT extra) {
        RECT calc{0, 0, 400, 40};
        DrawTextA(dc, text, -1, &calc, DT_SINGLELINE | DT_CALCRECT | extra);
        return calc.right;
    };
    EXPECT_EQ(width("&Save", 0), width("Save", DT_NOPREFIX));
    EXPECT_EQ(width("A&&B", 0), width("A&B", DT_NOPREFIX));
    EXPECT_EQ(width("ab&", 0), width("ab", DT_NOPREFIX));
    EXPECT_GT(width("&Save", DT_NOPREFIX), width("Save", DT_NOPREFIX));
    // Bytes that are not UTF-8 show as the replacement character.
    EXPECT_EQ(width("ab\xFF", 0), width("ab\xEF\xBF\xBD", 0));
    EXPECT_GT(width("ab\xFF", 0), width("ab", 0));
    DeleteDC(dc);
    DeleteObject(font);
}

} // namespace fonts_test
