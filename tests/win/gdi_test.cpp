// Device contexts: the same drawing gives the same pixels on a window, a
// memory bitmap and a caller's image; windows of CS_PARENTDC classes draw
// over their siblings, other windows never do; objects and their rules.
#include "win/win_test_support.h"

#include "platform/last_error.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace gdi_test {

using namespace wintest;

namespace {

// The colours all differ, so a pixel that equals one of them tells which step of a scene reached
// it last, or that none did.
constexpr COLORREF kBack = RGB(0x5A, 0x5A, 0x5A); // the test class's background
constexpr COLORREF kRed = RGB(0xE0, 0x10, 0x10);
constexpr COLORREF kBlue = RGB(0x10, 0x20, 0xF0);
constexpr COLORREF kGreen = RGB(0x10, 0xC0, 0x20);
constexpr COLORREF kYellow = RGB(0xF0, 0xE0, 0x10);
constexpr COLORREF kTextBack = RGB(0x30, 0x30, 0x80);
constexpr COLORREF kInk = RGB(0xD2, 0xBA, 0x40);



// One scene of every primitive, drawn through any context.
void DrawScene(HDC dc)
{
    // A fill leaves out the right and bottom edges: {10, 10, 30, 20} covers x 10 to 29 and y 10 to
    // 19. kPoints therefore wants red at (29, 19) and background at (30, 19) and (29, 20).
    HBRUSH red = CreateSolidBrush(kRed);
    RECT fill{10, 10, 30, 20};
    FillRect(dc, &fill, red);

    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ oldPen = SelectObject(dc, blue);
    // LineTo leaves out its end point. The level line ends at x 59, and the diagonal runs from
    // (40, 10) to (49, 19), with (50, 20) still background.
    MoveToEx(dc, 40, 5, nullptr);
    LineTo(dc, 60, 5);
    MoveToEx(dc, 40, 10, nullptr);
    LineTo(dc, 50, 20);

    HPEN green = CreatePen(PS_SOLID, 1, kGreen);
    HBRUSH yellow = CreateSolidBrush(kYellow);
    // The pen this replaces is the blue one, so the answer is dropped; oldPen keeps the context's
    // own pen for the end of the scene.
    SelectObject(dc, green);
    HGDIOBJ oldBrush = SelectObject(dc, yellow);
    // The selected pen draws the border and the selected brush fills the inside. The border lies
    // on x 70 and 89 and y 10 and 29, which leaves yellow from (71, 11) to (88, 28).
    Rectangle(dc, 70, 10, 90, 30);

    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Microsoft YaHei");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, kInk);
    SetBkColor(dc, kTextBack);
    // The same text is drawn twice, 30 pixels apart, first with its cell filled and then without.
    // The ink counts of the first test rely on that distance.
    SetBkMode(dc, OPAQUE);
    TextOutA(dc, 5, 40, "Ag 失败", -1);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 5, 70, "Ag 失败", -1);
    SetPixel(dc, 95, 95, kRed);

    // The context's own objects go back in first, because DeleteObject refuses an object that is
    // still selected and the loop below expects each deletion to succeed.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // The handles have different types, so each is converted to HGDIOBJ to give the braced list a
    // single element type.
    for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(blue), HGDIOBJ(green), HGDIOBJ(yellow), HGDIOBJ(font)})
        EXPECT_TRUE(DeleteObject(o));
}

// A pixel of the scene and the colour that it must have on all three targets.
struct Point {
    int x, y;
    COLORREF want;
};

// Many entries come in pairs, the last pixel inside a shape and the first one outside, so a shape
// one pixel too large or too small fails. Of the text only cell corners are listed: (5, 40) has
// the opaque background, (5, 70) the untouched one, and (4, 40) lies left of the cell.
const Point kPoints[] = {
    {10, 10, kRed}, {29, 19, kRed}, {30, 19, kBack}, {29, 20, kBack}, {9, 10, kBack}, {10, 9, kBack},
    {40, 5, kBlue}, {59, 5, kBlue}, {60, 5, kBack},  {40, 10, kBlue}, {49, 19, kBlue}, {50, 20, kBack},
    {45, 15, kBlue}, {70, 10, kGreen}, {89, 10, kGreen}, {70, 29, kGreen}, {89, 29, kGreen}, {90, 30, kBack},
    {90, 10, kBack}, {71, 11, kYellow}, {88, 28, kYellow}, {5, 40, kTextBack}, {5, 70, kBack}, {4, 40, kBack},
    {95, 95, kRed},
};

} // namespace

TEST(WinGdi, EveryPrimitiveGivesTheSamePixelsOnWindowMemoryAndImageContexts)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // The window has to have had its first paint before the scene is drawn, since a later one
    // could put the background over it.
    ASSERT_TRUE(PumpUntil([&] { return tw.Count(WM_PAINT) > 0; }));
    HDC windowDc = GetDC(h);
    DrawScene(windowDc);
    ReleaseDC(h, windowDc);
    const QImage onWindow = GrabWindow(h);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 100);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // A new bitmap has no window class to erase it, so it gets the same background by hand;
    // otherwise the comparison of whole images could not hold.
    HBRUSH back = CreateSolidBrush(kBack);
    RECT all{0, 0, 100, 100};
    FillRect(memory, &all, back);
    DrawScene(memory);
    QImage onMemory(100, 100, QImage::Format_RGB32);
    // The bitmap is read back through GetPixel, so this checks that function too. COLORREF keeps
    // red in its lowest byte and QRgb keeps blue there, hence the split into channels.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            onMemory.setPixel(x, y, qRgb(GetRValue(GetPixel(memory, x, y)), GetGValue(GetPixel(memory, x, y)),
                                         GetBValue(GetPixel(memory, x, y))));

    QImage onImage(100, 100, QImage::Format_RGB32);
    onImage.fill(QColor(0x5A, 0x5A, 0x5A));
    HDC imageDc = plat::win::CreateImageDC(&onImage);
    DrawScene(imageDc);
    // The context draws into the caller's own image, which outlives it and is read after the
    // deletion.
    EXPECT_TRUE(DeleteDC(imageDc));

    // The listed points compare each target with known colours, which would catch a mistake shared
    // by all three. The image comparisons after the loop cover the pixels in between, glyphs
    // included.
    for (const Point &p : kPoints) {
        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
        EXPECT_EQ(PixelAt(onWindow, p.x, p.y), p.want);
        EXPECT_EQ(PixelAt(onMemory, p.x, p.y), p.want);
        EXPECT_EQ(PixelAt(onImage, p.x, p.y), p.want);
    }
    EXPECT_EQ(onWindow, onMemory);
    EXPECT_EQ(onWindow, onImage);
    // Opaque text fills its cell behind the glyphs; transparent text leaves
    // the background between them; both leave ink.
    int inkOpaque = 0, inkClear = 0;
    // Rows 40 to 59 belong to the opaque text, and the same rows plus 30 to the transparent one.
    // Only pixels of exactly the text colour count, so blended glyph edges add nothing.
    for (int y = 40; y < 60; ++y)
        for (int x = 5; x < 70; ++x) {
            inkOpaque += PixelAt(onImage, x, y) == kInk;
            inkClear += PixelAt(onImage, x, y + 30) == kInk;
        }
    EXPECT_GT(inkOpaque, 20);
    EXPECT_GT(inkClear, 20);
    // The bitmap's columns end at 99, so x 100 is the first one outside.
    EXPECT_EQ(GetPixel(memory, 100, 0), CLR_INVALID);

    // The order matters: the bitmap can only be deleted once the old one has taken its place in
    // the context.
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteObject(back);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DestroyWindow(h);
}

namespace {

// Handles nothing itself, so what these windows show is their class background and whatever a test
// draws on them from outside.
LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

void RegisterPlain(const char *name, UINT style, COLORREF background)
{
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = &PlainProc;
    // The brush goes with the class, which needs it for each erase, so it is not deleted here.
    wc.hbrBackground = CreateSolidBrush(background);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// Ink of that colour inside a rectangle of an image.
int InkIn(const QImage &img, const QRect &r, COLORREF colour)
{
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside, hence <=. QRect(44, 29,
    // 110, 11) spans rows 29 to 39 and columns 44 to 153.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += PixelAt(img, x, y) == colour;
    return n;
}

} // namespace

TEST(WinGdi, AParentDcWindowDrawsOverItsSiblingsAnOrdinaryChildOnlyIntoItself)
{
    constexpr COLORREF kRuler = RGB(255, 255, 255);
    RegisterPlain("KivoRuler", 0, kRuler);
    // The two line classes differ only in CS_PARENTDC, so any difference in where their text lands
    // comes from that style.
    RegisterPlain("KivoCursorLine", CS_PARENTDC, kBlue);
    RegisterPlain("KivoPlainLine", 0, kBlue);
    TestWindow tw;
    HWND top = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    HWND ruler = CreateWindowExA(0, "KivoRuler", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 40, top, nullptr, nullptr,
                                 nullptr);
    // Cursor lines 2 px wide under the ruler, as the time bar has them.
    HWND cursor = CreateWindowExA(0, "KivoCursorLine", "", WS_CHILD | WS_VISIBLE, 100, 45, 2, 50, top, nullptr,
                                  nullptr, nullptr);
    // This line's text would start at x 250 - 56 = 194, far enough right for the two texts to be
    // looked for in separate halves of the window.
    HWND plain = CreateWindowExA(0, "KivoPlainLine", "", WS_CHILD | WS_VISIBLE, 250, 45, 2, 50, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tw.Count(WM_PAINT) > 0; }));
    // The condition never holds, so this pumps messages until its limit is up. Text drawn before a
    // child's first paint could be covered by it.
    PumpUntil([] { return false; }, 50); // the children paint too

    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Microsoft YaHei");
    for (HWND line : {cursor, plain}) {
        HDC dc = GetDC(line);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kInk);
        // The date 16 px above the line's top, starting 56 px to its left.
        TextOutA(dc, -56, -16, "2017-05-23 08:09:10", -1);
        ReleaseDC(line, dc);
    }
    const QImage img = GrabWindow(top);
    // The text starts at x 100 - 56 = 44 and y 45 - 16 = 29. The ruler ends at row 39, so rows 29
    // to 39 of the text lie on it and the next five on the parent.
    EXPECT_GT(InkIn(img, QRect(44, 29, 110, 11), kInk), 10) << "over the ruler";
    EXPECT_GT(InkIn(img, QRect(44, 40, 110, 5), kInk), 0) << "on the parent between ruler and line";
    // The text lies wholly above the ordinary child's top, so clipping leaves none of it and the
    // whole right half must be free of ink.
    EXPECT_EQ(InkIn(img, QRect(150, 0, 150, 100), kInk), 0) << "the ordinary child drew outside itself";
    // The ruler's own surface carries the text until it paints again.
    EXPECT_GT(InkIn(GrabWindow(ruler), QRect(44, 29, 110, 11), kInk), 10);
    DeleteObject(font);
    DestroyWindow(top);
}

// A strip under a button and a label, as the program's strips and bars
// are: the strip's repaint leaves the windows stacked above it; what the
// label drew onto the strip goes when the label moves or hides, and when
// the strip itself moves.
TEST(WinGdi, ParentDcPaintLeavesTheWindowsAbove_WhatAChildUncoversIsPaintedAgain)
{
    RegisterPlain("KivoStripBelow", CS_PARENTDC, kBlue);
    RegisterPlain("KivoButtonAbove", 0, kRed);
    RegisterPlain("KivoLabelAbove", CS_PARENTDC, kGreen);
    TestWindow tw;
    HWND top = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
    const auto child = [&](const char *cls, int x, int y, int w, int h) {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, x, y, w, h, top, nullptr, nullptr, nullptr);
    };
    // The order of creation is the stacking order: the strip comes first and lies lowest, with the
    // button and the label over it.
    HWND strip = child("KivoStripBelow", 0, 0, 300, 40);
    HWND button = child("KivoButtonAbove", 20, 10, 20, 20);
    HWND label = child("KivoLabelAbove", 100, 10, 40, 20);
    ASSERT_TRUE(strip && button && label);
    const auto shows = [&](int x, int y, COLORREF colour) {
        // Repaints arrive through the message loop, so the colour is polled for rather than read
        // once; a colour that does not appear in time gives false.
        return PumpUntil([&] { return PixelAt(GrabWindow(top), x, y) == colour; }, 5000);
    };
    // All three windows must have painted before the steps below mean anything; (60, 20) is a spot
    // where the strip lies bare.
    ASSERT_TRUE(shows(30, 20, kRed) && shows(120, 20, kGreen) && shows(60, 20, kBlue));

    // The strip paints again, over where the button and the label lie.
    InvalidateRect(strip, nullptr, TRUE);
    // Paints at once instead of when the queue gets to it. The colours checked next are already
    // there before the repaint, so without this call they could be found too early and prove
    // nothing.
    UpdateWindow(strip);
    EXPECT_TRUE(shows(30, 20, kRed)) << "the strip wiped the button above it";
    EXPECT_TRUE(shows(120, 20, kGreen)) << "the strip wiped the label above it";

    // The label's ink lands on the strip beneath it too, as on a screen.
    const auto ink = [&] {
        // Fills exactly the label's own area, but through a CS_PARENTDC context, so the colour
        // also reaches the window underneath.
        HDC dc = GetDC(label);
        HBRUSH brush = CreateSolidBrush(kInk);
        RECT all{0, 0, 40, 20};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(label, dc);
    };
    ink();
    // Grabs the strip alone, since in the whole window the label would hide this spot. The strip
    // starts at the parent's origin, so the coordinates are the same.
    EXPECT_EQ(PixelAt(GrabWindow(strip), 120, 20), kInk);
    MoveWindow(label, 200, 10, 40, 20, TRUE);
    EXPECT_TRUE(shows(120, 20, kBlue)) << "the label's old place kept its ink";
    // Green and not the ink colour: the move must bring a fresh paint of the label, not a copy of
    // its old pixels.
    EXPECT_TRUE(shows(220, 20, kGreen)) << "the moved label paints again whole";
    ink();
    ShowWindow(label, SW_HIDE);
    EXPECT_TRUE(shows(220, 20, kBlue)) << "the hidden label's place kept its ink";
    ShowWindow(label, SW_SHOW);
    ink();
    // Makes sure that the ink is on the strip before the move; without it the next check would
    // pass for nothing.
    ASSERT_EQ(PixelAt(GrabWindow(strip), 220, 20), kInk);
    // The strip moves down, past the label: none of the ink goes with it.
    MoveWindow(strip, 0, 50, 300, 40, TRUE);
    // Row 20 of the strip, where the ink was, is now at 50 + 20 = 70.
    EXPECT_TRUE(shows(220, 70, kBlue)) << "the moved strip carried the label's ink";
    EXPECT_TRUE(shows(30, 20, kRed));
    // The label, now over the parent alone, inks it and goes.
    const COLORREF parent = PixelAt(GrabWindow(top), 290, 45);
    ink();
    DestroyWindow(label);
    // The parent's colour was read at (290, 45), which lies below the strip's old place, above its
    // new one and right of the label, so it is bare background.
    EXPECT_TRUE(shows(220, 20, parent)) << "the destroyed label's place kept its ink";
    DestroyWindow(top);
}

TEST(WinGdi, ObjectsFollowTheirSelectionAndDeletionRules)
{
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    plat::win::SetScreenBitsPerPixel(24);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
    // The setting takes no context, so it is put back before the checks below, which expect 32
    // bits per pixel.
    plat::win::SetScreenBitsPerPixel(32);

    HDC a = CreateCompatibleDC(screen);
    HDC b = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 7, 5);
    BITMAP info{};
    // The answer is the number of bytes written, here the whole structure.
    ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 5);
    EXPECT_EQ(info.bmBitsPixel, 32);
    // A row is 7 pixels of 4 bytes, 28 in all.
    EXPECT_EQ(info.bmWidthBytes, 28);

    // Modes and colours answer what they replace; unknown modes change nothing.
    EXPECT_EQ(SetBkMode(a, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(a, 7), 0);
    // The answer is still TRANSPARENT, which shows that the refused mode 7 left the setting alone.
    // The stretch modes are checked the same way.
    EXPECT_EQ(SetBkMode(a, OPAQUE), TRANSPARENT);
    EXPECT_EQ(SetStretchBltMode(a, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(a, 5), 0);
    EXPECT_EQ(SetStretchBltMode(a, COLORONCOLOR), HALFTONE);
    EXPECT_EQ(SetTextColor(a, kRed), RGB(0, 0, 0));
    EXPECT_EQ(SetTextColor(a, 0xFF000000 | kBlue), kRed);
    EXPECT_EQ(SetBkColor(a, kGreen), RGB(255, 255, 255));
    // A handle that names no context gives each function's own failure value: CLR_INVALID for a
    // colour, 0 for a mode.
    EXPECT_EQ(SetBkColor(reinterpret_cast<HDC>(12345), kGreen), CLR_INVALID);
    EXPECT_EQ(SetStretchBltMode(reinterpret_cast<HDC>(12345), HALFTONE), 0);
    // A fresh memory context holds a 1 x 1 stand-in that takes no drawing.
    EXPECT_TRUE(SetPixel(a, 0, 0, kRed) == kRed && SetPixel(b, 0, 0, kGreen) == kGreen);
    // SetPixel answered with the colour asked for although nothing was stored, so only reading the
    // pixel back tells. At (1, 0) the read is already outside.
    EXPECT_EQ(GetPixel(a, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(a, 1, 0), CLR_INVALID);
    // This is the context's initial bitmap; it is kept because bm can only be deleted after
    // something else is selected in its place.
    HGDIOBJ first = SelectObject(a, bm);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SelectObject(b, bm), nullptr) << "a bitmap lives in one context";
    EXPECT_FALSE(DeleteObject(bm)) << "selected";
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ stockBrush = SelectObject(a, brush);
    EXPECT_EQ(stockBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(brush));
    // SelectObject answers with the object that it replaces, here the test's brush, which is free
    // to be deleted from then on.
    EXPECT_EQ(SelectObject(a, stockBrush), brush);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(SelectObject(a, first), bm);
    EXPECT_TRUE(DeleteObject(bm));
    // The first deletion ended the handle, so a second one fails.
    EXPECT_FALSE(DeleteObject(bm));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
    // Deleting the stock brush reported success, yet it can still be selected.
    EXPECT_NE(SelectObject(a, GetStockObject(WHITE_BRUSH)), nullptr);

    HPALETTE pal = SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    EXPECT_NE(pal, nullptr);
    EXPECT_EQ(RealizePalette(screen), 0u);

    // The screen context draws nothing and gives no pixels.
    RECT r{0, 0, 5, 5};
    // Filling reports success although no pixel changes, so a caller can't tell from the result
    // that the screen context ignores drawing.
    EXPECT_TRUE(FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
    EXPECT_EQ(GetPixel(screen, 1, 1), CLR_INVALID);
    EXPECT_EQ(CreatePen(3, 1, 0), nullptr) << "only solid pens";
    EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 5), nullptr);
    // At 4 bytes a pixel this would take 40,000,000,000 bytes; the call answers null, as it does
    // for a width of zero.
    EXPECT_EQ(CreateCompatibleBitmap(screen, 100000, 100000), nullptr);

    EXPECT_TRUE(DeleteDC(a));
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_FALSE(DeleteDC(a));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
    // A context from CreateDCA ends with DeleteDC, whereas one from GetDC goes back through
    // ReleaseDC.
    EXPECT_TRUE(DeleteDC(screen));
}

TEST(WinGdi, WildCoordinatesDrawWhatLiesInTheBitmapAndNoMore)
{
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::black);
    HDC dc = plat::win::CreateImageDC(&img);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    SelectObject(dc, pen);
    // A line from far left to far right crosses the whole row.
    MoveToEx(dc, -2000000000, 50, nullptr);
    // The two ends are 4,000,000,000 pixels apart, more than a 32-bit int can hold, so a length
    // worked out in that type would overflow.
    EXPECT_TRUE(LineTo(dc, 2000000000, 50));
    int row = 0;
    for (int x = 0; x < 100; ++x)
        row += PixelAt(img, x, 50) == kRed;
    EXPECT_EQ(row, 100);
    // From far away into the bitmap: the end point is still left out.
    MoveToEx(dc, 10, -2000000000, nullptr);
    LineTo(dc, 10, 20);
    // Row 19 is the last one drawn; row 20 is the end point and stays black.
    EXPECT_EQ(PixelAt(img, 10, 19), kRed);
    EXPECT_EQ(PixelAt(img, 10, 20), RGB(0, 0, 0));
    // A line wholly outside draws nothing.
    MoveToEx(dc, -2000000000, -2000000000, nullptr);
    EXPECT_TRUE(LineTo(dc, -2000000000, 2000000000));
    EXPECT_EQ(PixelAt(img, 0, 0), RGB(0, 0, 0));

    HBRUSH green = CreateSolidBrush(kGreen);
    // The smallest fill, a single pixel, with its neighbours to the right and below left as they
    // were.
    RECT one{3, 3, 4, 4};
    EXPECT_TRUE(FillRect(dc, &one, green));
    EXPECT_EQ(PixelAt(img, 3, 3), kGreen);
    EXPECT_EQ(PixelAt(img, 4, 3), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(img, 3, 4), RGB(0, 0, 0));
    // The width is 4,294,967,295, which also overflows a 32-bit int; both far corners of the image
    // must still turn green.
    RECT everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_TRUE(FillRect(dc, &everything, green));
    EXPECT_EQ(PixelAt(img, 0, 0), kGreen);
    EXPECT_EQ(PixelAt(img, 99, 99), kGreen);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, green);
    // The image is entirely green by now, so this checks only that the call copes with the extreme
    // coordinates and reports success.
    EXPECT_TRUE(Rectangle(dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));

    // A stretch to an enormous target is refused, not allocated.
    QImage small(4, 4, QImage::Format_RGB32);
    HDC src = plat::win::CreateImageDC(&small);
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 1000000, 1000000, src, 0, 0, 4, 4, SRCCOPY));
    // The source starts at 2147483645, and adding its width of 4 passes the largest 32-bit int.
    // The target is small, so only the source can be the reason for the refusal.
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 50, 50, src, INT32_MAX - 2, 0, 4, 4, SRCCOPY));
    DeleteDC(src);
    DeleteDC(dc);
    DeleteObject(pen);
    DeleteObject(green);
}

TEST(WinGdi, AMemoryContextWorksOnAnyThreadAWindowContextOnlyOnTheUiThread)
{
    TestWindow tw;
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    HDC windowDc = GetDC(h);
    // Collects the reports of misuse, so that the window drawing attempted from the other thread
    // can be looked up by function name below.
    ExpectReports reports;
    COLORREF seen = 0;
    // Starts as TRUE so that the FALSE expected later can only come from the call itself.
    BOOL drewOnWindow = TRUE;
    // The thread only stores its results and the checks follow join(), which makes the stored
    // values visible to this thread.
    std::thread([&] {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);
        SelectObject(dc, bm);
        SetPixel(dc, 2, 3, kGreen);
        seen = GetPixel(dc, 2, 3);
        // The context goes first because the bitmap is still selected in it.
        DeleteDC(dc);
        DeleteObject(bm);
        drewOnWindow = Rectangle(windowDc, 0, 0, 5, 5);
    }).join();
    EXPECT_EQ(seen, kGreen);
    EXPECT_FALSE(drewOnWindow);
    EXPECT_TRUE(reports.Named("Rectangle"));
    ReleaseDC(h, windowDc);
    DestroyWindow(h);
}

} // namespace gdi_test
