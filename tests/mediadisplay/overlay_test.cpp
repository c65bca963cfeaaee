// The overlays of a port: where state pictures, the centred picture, the
// texts, the motion grid and the region rectangles land, and which of their
// pixels let the video through.
#include "mediadisplay/display_fixture.h"

#include "support/test_support.h"

#include <QPainter>

namespace overlay_test {

using namespace displaytest;

namespace {

constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlack = 0xFF000000;

class OverlayTest : public DisplayFixture {
protected:
    // A picture file of one colour.
    std::string Solid(const char *name, int width, int height, QRgb colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        return Save(name, image);
    }
    std::string Save(const char *name, const QImage &image)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    CPortTextureUnit &Overlays() { return *m_unit.texture; }

    kivotest::TempDir m_dir;
};

// The first and last pixel of the colour along row y, or along column x
// for ColumnSpan.
std::pair<int, int> Along(const QImage &image, int line, QRgb colour, bool column)
{
    int first = -1, last = -1;
    for (int i = 0; i < (column ? image.height() : image.width()); ++i) {
        if (image.pixel(column ? line : i, column ? i : line) == colour) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}
std::pair<int, int> Span(const QImage &image, int y, QRgb colour)
{
    return Along(image, y, colour, false);
}
std::pair<int, int> ColumnSpan(const QImage &image, int x, QRgb colour)
{
    return Along(image, x, colour, true);
}

// Whether the rectangle of a is the same as in b.
bool Same(const QImage &a, const QImage &b, const QRect &rect)
{
    return a.copy(rect) == b.copy(rect);
}

} // namespace

TEST_F(OverlayTest, StatePicturesRunFromTheRightAndAreCutAtTheLeftEdge)
{
    const QRgb red = qRgb(250, 0, 0), blue = qRgb(0, 0, 250), cyan = qRgb(0, 250, 250), olive = qRgb(120, 120, 0);
    // The second picture's first 14 columns differ from the rest, to see
    // which part of it a cut keeps.
    QImage second(32, 32, QImage::Format_ARGB32);
    second.fill(blue);
    QPainter(&second).fillRect(0, 0, 14, 32, olive);
    Open(352, 120);
    ASSERT_TRUE(Overlays().SetStatePicture(1, Solid("a.png", 32, 32, red).c_str()));
    ASSERT_TRUE(Overlays().SetStatePicture(2, Save("b.png", second).c_str()));
    ASSERT_TRUE(Overlays().SetStatePicture(3, Solid("c.png", 32, 32, cyan).c_str()));

    QImage drawn = Draw();
    EXPECT_EQ(Span(drawn, 40, red), std::make_pair(295, 326));
    EXPECT_EQ(Span(drawn, 40, blue), std::make_pair(238 + 14, 269));
    EXPECT_EQ(Span(drawn, 40, cyan), std::make_pair(181, 212));
    EXPECT_EQ(ColumnSpan(drawn, 300, red), std::make_pair(30, 61));

    // 100 wide: the first at 43, the second cut at the left edge (its
    // olive columns are the part cut off), the third not at all.
    m_display->SetUnitRect(&m_unit, 0, 0, 100, 120);
    drawn = Draw();
    EXPECT_EQ(Span(drawn, 40, red), std::make_pair(43, 74));
    EXPECT_EQ(Span(drawn, 40, blue), std::make_pair(0, 17));
    EXPECT_FALSE(AnyOf(drawn, drawn.rect(), olive));
    EXPECT_FALSE(AnyOf(drawn, drawn.rect(), cyan));

    // A unit placed further right keeps the same offsets from its place.
    m_display->SetUnitRect(&m_unit, 200, 10, 100, 110);
    drawn = Draw();
    EXPECT_EQ(Span(drawn, 50, red), std::make_pair(243, 274));
    EXPECT_EQ(Span(drawn, 50, blue), std::make_pair(200, 217));
    EXPECT_FALSE(AnyOf(drawn, QRect(0, 0, 200, 120), blue));

    Overlays().RemoveStatePicture(1);
    EXPECT_FALSE(Overlays().SetStatePicture(2, m_dir.File("missing.png").c_str()));
    EXPECT_FALSE(Overlays().SetStatePicture(4, nullptr));
    drawn = Draw();
    EXPECT_FALSE(AnyOf(drawn, drawn.rect(), red));
    EXPECT_FALSE(AnyOf(drawn, drawn.rect(), blue)) << "a failed load empties the slot";
    EXPECT_EQ(Span(drawn, 50, cyan), std::make_pair(243, 274));
}

TEST_F(OverlayTest, TheCentredPictureShrinksWhenItLeavesFourPixelsOrLess)
{
    const QRgb orange = qRgb(250, 150, 0);
    Open(400, 300);
    ASSERT_TRUE(Overlays().SetPicture(Solid("p.png", 200, 100, orange).c_str()));
    struct Case {
        int width, height;
        int left, right, top, bottom; // drawn spans, inclusive
    };
    for (const Case &c : {Case{400, 300, 100, 299, 100, 199}, Case{180, 300, 18, 18 + 143, 100, 199},
                          // 9 pixels to spare leave 4 on a side: shrunk to
                          // 167.2 at 20.9, both truncated; 10 leave 5.
                          Case{209, 300, 20, 20 + 166, 100, 199}, Case{210, 300, 5, 204, 100, 199},
                          Case{400, 108, 100, 299, 10, 10 + 85}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        m_display->SetUnitRect(&m_unit, 0, 0, c.width, c.height);
        const QImage drawn = Draw();
        EXPECT_EQ(Span(drawn, (c.top + c.bottom) / 2, orange), std::make_pair(c.left, c.right));
        EXPECT_EQ(ColumnSpan(drawn, (c.left + c.right) / 2, orange), std::make_pair(c.top, c.bottom));
    }
    // The other picture formats load as well; a file that is no picture
    // leaves the overlay absent.
    QImage other(200, 100, QImage::Format_RGB32);
    other.fill(orange);
    for (const char *name : {"p.bmp", "p.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Overlays().SetPicture(Save(name, other).c_str()));
        m_display->SetUnitRect(&m_unit, 0, 0, 400, 300);
        const QImage drawn = Draw();
        EXPECT_EQ(drawn.pixel(99, 150), kBackgroundPixel);
        EXPECT_NE(drawn.pixel(100, 150), kBackgroundPixel);
        EXPECT_NE(drawn.pixel(299, 150), kBackgroundPixel);
        EXPECT_EQ(drawn.pixel(300, 150), kBackgroundPixel);
    }
    const std::string notPicture = m_dir.File("text.png");
    FILE *f = fopen(notPicture.c_str(), "w");
    fputs("not a picture", f);
    fclose(f);
    EXPECT_FALSE(Overlays().SetPicture(notPicture.c_str()));
    EXPECT_TRUE(AllOf(Draw(), QRect(0, 0, 400, 300), kBackgroundPixel));
    ASSERT_TRUE(Overlays().SetPicture(m_dir.File("p.png").c_str()));
    EXPECT_FALSE(Overlays().SetPicture(nullptr));
    const QImage drawn = Draw();
    EXPECT_FALSE(AnyOf(drawn, drawn.rect(), orange)) << "a null path removes it";
}

TEST_F(OverlayTest, KeyAndFullyTransparentPixelsShowTheVideoOthersAreOpaque)
{
    // Columns: alpha 0 (red underneath), the key grey, alpha 1 (blue), and
    // a grey one step off the key.
    QImage picture(40, 32, QImage::Format_ARGB32);
    const QRgb nearKey = 0xFF808081;
    for (int x = 0; x < 40; ++x) {
        const QRgb colour = x < 10 ? qRgba(255, 0, 0, 0) : x < 20 ? 0xFF808080 : x < 30 ? qRgba(0, 0, 255, 1) : nearKey;
        for (int y = 0; y < 32; ++y)
            picture.setPixel(x, y, colour);
    }
    Open(200, 100);
    Give(FlatYuy2(200, 100, 150, 90, 200));
    const QImage video = Draw(); // before the picture is set
    ASSERT_TRUE(Overlays().SetStatePicture(0, Save("keyed.png", picture).c_str()));
    const QImage drawn = Draw();
    // The picture spans 135..174 from the right edge, top 30.
    EXPECT_TRUE(Same(drawn, video, QRect(135, 30, 20, 32)));
    EXPECT_TRUE(AllOf(drawn, QRect(155, 30, 10, 32), qRgb(0, 0, 255)));
    EXPECT_TRUE(AllOf(drawn, QRect(165, 30, 10, 32), nearKey));
    EXPECT_TRUE(Same(drawn, video, QRect(135, 62, 40, 1)));
}

TEST_F(OverlayTest, TextsAreCutAtTheRightEdgeAndLeftOutOfNarrowUnits)
{
    Open(300, 120);
    const char *longText = "\u2588MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
    ASSERT_TRUE(Overlays().SetTopLeftText(longText, false));
    ASSERT_TRUE(Overlays().SetBottomLeftText(u"WWWWWWWWWWWWWWWWWWWWWWWWWW", true));
    const QRgb white = 0xFFFFFFFF;
    struct Case {
        int width;
        bool drawn;
    };
    for (const Case &c : {Case{100, true}, Case{6, true}, Case{5, false}}) {
        SCOPED_TRACE(c.width);
        m_display->SetUnitRect(&m_unit, 0, 0, c.width, 120);
        const QImage drawn = Draw();
        EXPECT_TRUE(AllOf(drawn, QRect(c.width, 0, 300 - c.width, 120), kBackgroundPixel)) << "cut at the edge";
        // Top-left from (5, 5); bottom-left ends 10 above the bottom.
        EXPECT_EQ(AnyOf(drawn, QRect(5, 5, c.width - 5 > 0 ? c.width - 5 : 1, 30), white), c.drawn);
        EXPECT_EQ(AnyOf(drawn, QRect(5, 60, c.width - 5 > 0 ? c.width - 5 : 1, 50), white), c.drawn);
        EXPECT_TRUE(AllOf(drawn, QRect(0, 0, c.width, 5), kBackgroundPixel));
        EXPECT_TRUE(AllOf(drawn, QRect(0, 110, c.width, 10), kBackgroundPixel));
        if (c.width == 100) {
            EXPECT_TRUE(AnyOf(drawn, QRect(99, 5, 1, 30), white)) << "drawn up to the edge";
            EXPECT_TRUE(AnyOf(drawn, QRect(5, 5, 95, 30), kBlack)) << "black letters";
        }
    }
    EXPECT_FALSE(Overlays().SetTopLeftText("", false));
    EXPECT_FALSE(Overlays().SetBottomLeftText(u"", true));
    m_display->SetUnitRect(&m_unit, 0, 0, 100, 120);
    const QImage drawn = Draw();
    EXPECT_TRUE(AllOf(drawn, drawn.rect(), kBackgroundPixel)) << "empty texts remove them";
}

TEST_F(OverlayTest, TextsSitFivePixelsInAtTheTopAndTenAboveTheBottom)
{
    Open(300, 100);
    ASSERT_TRUE(Overlays().SetTopLeftText("Cam 01", false));
    ASSERT_TRUE(Overlays().SetBottomLeftText(u"\u901a\u90531", true));
    ASSERT_TRUE(Overlays().SetBottomRightText("12:34:56"));
    EXPECT_FALSE(Overlays().SetTopLeftText(nullptr, false)) << "a null text removes it";
    ASSERT_TRUE(Overlays().SetTopLeftText("Cam 01", false));
    const QImage drawn = Draw();

    // Each text as it looks alone, on the background.
    auto alone = [](const void *text, bool wide) {
        CTextSurface surface;
        EXPECT_TRUE(surface.SetText(text, 24, wide));
        QImage image(surface.Width(), surface.Height(), QImage::Format_RGB32);
        image.fill(kBackgroundPixel);
        surface.Blt(0, surface.Width(), image, 0);
        return image;
    };
    const QImage topLeft = alone("Cam 01", false), bottomLeft = alone(u"\u901a\u90531", true),
                 bottomRight = alone("12:34:56", false);
    const QPoint places[] = {QPoint(5, 5), QPoint(5, 100 - bottomLeft.height() - 10),
                             QPoint(300 - bottomRight.width() - 10, 100 - bottomRight.height() - 10)};
    QImage rest = drawn;
    int index = 0;
    for (const QImage *text : {&topLeft, &bottomLeft, &bottomRight}) {
        SCOPED_TRACE(index);
        const QRect place(places[index++], text->size());
        EXPECT_EQ(drawn.copy(place), *text);
        EXPECT_TRUE(AnyOf(*text, text->rect(), kBlack)) << "letters in black";
        QPainter(&rest).fillRect(place, QColor::fromRgb(kBackgroundPixel));
    }
    EXPECT_TRUE(AllOf(rest, rest.rect(), kBackgroundPixel)) << "nothing else";

    // Black letters wear a white halo: nothing else touches them.
    for (int y = 1; y < drawn.height() - 1; ++y) {
        for (int x = 1; x < drawn.width() - 1; ++x) {
            if (drawn.pixel(x, y) != kBlack)
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    ASSERT_TRUE(drawn.pixel(x + dx, y + dy) == kBlack || drawn.pixel(x + dx, y + dy) == 0xFFFFFFFF)
                        << x + dx << "," << y + dy;
        }
    }

    // In a unit narrower than the bottom-right text it starts at the
    // unit's left edge and is cut at the right one.
    Overlays().SetTopLeftText(nullptr, false);
    Overlays().SetBottomLeftText(nullptr, false);
    m_display->SetUnitRect(&m_unit, 100, 0, 20, 100);
    const QImage narrow = Draw();
    const QRect cut(100, 100 - bottomRight.height() - 10, 20, bottomRight.height());
    EXPECT_EQ(narrow.copy(cut), bottomRight.copy(0, 0, 20, bottomRight.height()));
    rest = narrow;
    QPainter(&rest).fillRect(cut, QColor::fromRgb(kBackgroundPixel));
    EXPECT_TRUE(AllOf(rest, rest.rect(), kBackgroundPixel));
}

TEST_F(OverlayTest, MotionGridFramesItsSetCellsInTheUnitsCoordinates)
{
    Open(350, 288);
    // 22 columns take one word per row; bit 3 of the first word is the
    // fourth cell of the top row.
    uint32_t bits[18] = {1u << 3};
    bits[5] = 1u;        // the first cell of the sixth row
    bits[17] = 1u << 21; // the last cell of the last row
    Overlays().SetMotionGrid(22, 18, bits);
    const QImage drawn = Draw();
    auto cell = [](int c, int r) {
        const int l = int(c * 350.0 / 22), t = int(r * 288.0 / 18), rr = int((c + 1) * 350.0 / 22),
                  b = int((r + 1) * 288.0 / 18);
        return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
    };
    for (const QRect &r : {cell(3, 0), cell(0, 5), cell(21, 17)}) {
        SCOPED_TRACE(testing::Message() << r.x() << "," << r.y());
        EXPECT_TRUE(AllOf(drawn, QRect(r.left(), r.top(), r.width(), 1), kGreen));
        EXPECT_TRUE(AllOf(drawn, QRect(r.left(), r.bottom(), r.width(), 1), kGreen));
        EXPECT_TRUE(AllOf(drawn, QRect(r.left(), r.top(), 1, r.height()), kGreen));
        EXPECT_TRUE(AllOf(drawn, QRect(r.right(), r.top(), 1, r.height()), kGreen));
        EXPECT_TRUE(AllOf(drawn, r.adjusted(1, 1, -1, -1), kBackgroundPixel));
    }
    QImage rest = drawn;
    QPainter(&rest).fillRect(cell(3, 0), QColor::fromRgb(kBackgroundPixel));
    QPainter(&rest).fillRect(cell(0, 5), QColor::fromRgb(kBackgroundPixel));
    QPainter(&rest).fillRect(cell(21, 17), QColor::fromRgb(kBackgroundPixel));
    EXPECT_TRUE(AllOf(rest, rest.rect(), kBackgroundPixel)) << "no other cell";

    // A lower unit: the cells follow its height.
    m_display->SetUnitRect(&m_unit, 0, 0, 350, 144);
    const QImage lower = Draw();
    EXPECT_TRUE(AllOf(lower, QRect(47, 7, 16, 1), kGreen)) << "the fourth cell ends at row 8";
    EXPECT_EQ(lower.pixel(50, 15), kBackgroundPixel);
    m_display->SetUnitRect(&m_unit, 0, 0, 176, 144);
    const QImage narrower = Draw();
    EXPECT_TRUE(AllOf(narrower, QRect(24, 0, 8, 1), kGreen)) << "and its width";
    EXPECT_EQ(narrower.pixel(47, 0), kBackgroundPixel);

    // 32 columns still take one word per row: bit 0 of the second word is
    // the first cell of the second row.
    const uint32_t wide[2] = {0, 1};
    Overlays().SetMotionGrid(32, 2, wide);
    const QImage second = Draw();
    EXPECT_TRUE(AllOf(second, QRect(0, 72, 5, 1), kGreen));
    EXPECT_EQ(second.pixel(5, 0), kBackgroundPixel);

    // 40 take two: bit 0 of the second word is column 32.
    Overlays().SetMotionGrid(40, 1, wide);
    const QImage beyond = Draw();
    EXPECT_TRUE(AllOf(beyond, QRect(140, 0, 4, 1), kGreen));
    EXPECT_EQ(beyond.pixel(2, 0), kBackgroundPixel);

    // Counts arrive signed: negative ones remove the grid as zero ones do.
    for (auto [columns, rows] : {std::pair{-22, 18}, std::pair{22, -18}, std::pair{0, 18}}) {
        SCOPED_TRACE(testing::Message() << columns << "x" << rows);
        Overlays().SetMotionGrid(22, 18, bits);
        Overlays().SetMotionGrid(columns, rows, bits);
        const QImage none = Draw();
        EXPECT_FALSE(AnyOf(none, none.rect(), kGreen));
    }
}

TEST_F(OverlayTest, RegionRectanglesAreFramedAndFilledBlackWithTheSwitchOn)
{
    Open(120, 90);
    Give(FlatYuy2(120, 90, 150, 90, 200));
    const QImage video = Draw();
    roi_rect_record record{};
    record.rects[0] = {10, 10, 30, 30};
    record.rects[1] = {50, 40, 80, 60};
    for (int fill : {1, 0}) {
        SCOPED_TRACE(fill);
        record.fillSwitch = fill;
        Overlays().SetRegionRects(&record);
        const QImage drawn = Draw();
        for (const auto &r : {record.rects[0], record.rects[1]}) {
            // With the switch the frame goes round the rectangle, without
            // it on the rectangle's own edge.
            const QRect frame = fill ? QRect(QPoint(r.left - 1, r.top - 1), QPoint(r.right, r.bottom))
                                     : QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
            EXPECT_TRUE(AllOf(drawn, QRect(frame.left(), frame.top(), frame.width(), 1), kGreen));
            EXPECT_TRUE(AllOf(drawn, QRect(frame.right(), frame.top(), 1, frame.height()), kGreen));
            EXPECT_TRUE(AllOf(drawn, QRect(frame.left(), frame.bottom(), frame.width(), 1), kGreen));
            if (fill)
                EXPECT_TRUE(AllOf(drawn, frame.adjusted(1, 1, -1, -1), kBlack));
            else
                EXPECT_TRUE(Same(drawn, video, frame.adjusted(1, 1, -1, -1)));
            EXPECT_TRUE(Same(drawn, video, QRect(frame.right() + 1, frame.top(), 1, frame.height())));
        }
        EXPECT_TRUE(Same(drawn, video, QRect(0, 0, 2, 2))) << "the six unused rectangles draw nothing";
    }
}

} // namespace overlay_test
