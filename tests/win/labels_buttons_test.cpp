// Labels, buttons, check boxes and the progress bar: what they draw in the
// colours their parent answers, and what they tell it.
#include "win/win_test_support.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace labels_buttons_test {

using namespace wintest;

namespace {

// The three bytes are equal, so the order of red and blue in a COLORREF makes no difference here.
constexpr COLORREF kFace = 0xF0F0F0;
// The colour expected of a progress bar that was never given one of its own.
constexpr COLORREF kBar = RGB(0, 120, 215);



// The smallest rectangle holding every pixel of the colour; empty if none.
QRect BoxOf(const QImage &img, COLORREF colour)
{
    // Uniting with a null rectangle yields the other one, so the first match starts the box. Its
    // right() and bottom() are the last matching pixels, not one past them.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (PixelAt(img, x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Mouse input as the window system delivers it: through the top-level
// window, at a point of the given window.
void Mouse(QTest::MouseAction action, HWND h, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget *w = plat::win::WidgetOf(h);
    QTest::mouseEvent(action, w->window()->windowHandle(), button, Qt::NoModifier, w->mapTo(w->window(), at));
}

// Pumps messages until the widget is visible and returns false if that does not happen in time.
// Tests assert it before they grab pixels or send mouse input.
bool Shown(HWND h)
{
    return PumpUntil([&] { return plat::win::WidgetOf(h)->isVisible(); });
}

// A parent that answers WM_CTLCOLOR* with given colours and brush.
struct ColourParent {
    TestWindow tw;
    HWND hwnd = nullptr;
    HBRUSH brush = nullptr;
    COLORREF ink = 0, back = 0;
    // While false, the device context keeps its colours and only the brush is answered.
    bool setColours = false;

    explicit ColourParent(int width = 300, int height = 120)
    {
        // The handler is in place before the window is made, so messages sent during creation
        // reach it too. It holds this object's address, so a ColourParent must not be copied or
        // moved while its window lives.
        tw.onMessage = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            // For both of these messages wParam carries the device context to set colours on. For
            // other messages the handler gives no answer of its own.
            if (m != WM_CTLCOLORSTATIC && m != WM_CTLCOLORBTN)
                return std::nullopt;
            if (setColours) {
                SetTextColor(reinterpret_cast<HDC>(w), ink);
                SetBkColor(reinterpret_cast<HDC>(w), back);
            }
            // A null brush goes back as 0, which stands for a parent that gives no answer; the
            // label test expects the default face colour then.
            return reinterpret_cast<LRESULT>(brush);
        };
        hwnd = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
    }
    ~ColourParent()
    {
        // Tests often destroy the window themselves, so the handle is checked first. This covers
        // the ways out that do not, such as a failed ASSERT or a continue in a loop.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
};

// The height of a text line in the font, measured on a memory context.
int LineHeight(HFONT font)
{
    HDC mem = CreateCompatibleDC(nullptr);
    // Without a font the context keeps its default one, which is what a label that was never sent
    // WM_SETFONT is measured against.
    if (font)
        SelectObject(mem, font);
    SIZE size{};
    GetTextExtentPoint32A(mem, "Label", -1, &size);
    DeleteDC(mem);
    return size.cy;
}

} // namespace

TEST(WinLabels, BackgroundAndTextBoxFollowStyleFontAndTheParentsAnswer)
{
    RegisterTestClasses();
    HFONT big = CreateFontA(30, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Microsoft YaHei");
    HBRUSH green = CreateSolidBrush(RGB(0, 0x80, 0));
    struct Case {
        DWORD style;
        const char *text;
        HFONT font;
        bool answer; // colours and the green brush, else 0
        int width;
    };
    const Case cases[] = {
        {SS_LEFT, "Label", nullptr, true, 200},
        {SS_CENTER | SS_CENTERIMAGE, "Label", big, true, 200},
        {SS_RIGHT | SS_CENTERIMAGE, "Label", nullptr, true, 200},
        {SS_CENTERIMAGE, "Label", big, false, 200},
        // Too wide for one line: two lines from the top.
        {SS_LEFT, "Label Label", nullptr, true, 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " width " << c.width);
        // Each case gets its own parent, so no label, brush or colour carries over from the one
        // before.
        ColourParent parent;
        parent.brush = c.answer ? green : nullptr;
        parent.setColours = c.answer;
        // Yellow ink on red over a green brush: three distinct colours let single pixels tell the
        // letters, the text's cell and the rest of the label apart.
        parent.ink = RGB(0xFF, 0xFF, 0);
        parent.back = RGB(0xC0, 0, 0);
        const int height = 60;
        HWND label = CreateWindowExA(0, "static", c.text, WS_CHILD | WS_VISIBLE | c.style, 20, 30, c.width, height,
                                     parent.hwnd, reinterpret_cast<HMENU>(10001), nullptr, nullptr);
        ASSERT_NE(label, nullptr);
        if (c.font)
            SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), TRUE);
        ASSERT_TRUE(Shown(label));
        // Cropping the parent's picture to the label's place makes the coordinates below the
        // label's own.
        const QImage img = GrabWindow(parent.hwnd).copy(20, 30, c.width, height);

        const COLORREF brush = c.answer ? RGB(0, 0x80, 0) : kFace;
        const COLORREF back = c.answer ? parent.back : kFace;
        const COLORREF ink = c.answer ? parent.ink : RGB(0, 0, 0);
        // Both bottom corners lie outside the text, which starts at the top or is centred in the
        // 60 pixels, so they show the brush and not the text's background.
        EXPECT_EQ(PixelAt(img, c.width - 1, height - 1), brush);
        EXPECT_EQ(PixelAt(img, 0, height - 1), brush);
        EXPECT_GT(BoxOf(img, ink).width(), 4) << "the text left no ink";
        if (!c.answer)
            continue; // the text's cell has the brush's colour
        // Letters may reach the edge of their cell, so the background alone could give too small a
        // box; ink and background together give the whole cell.
        const QRect cell = BoxOf(img, back) | BoxOf(img, ink);
        const int line = LineHeight(c.font);
        // Only the case that is 45 wide falls below 100, and its text must take two lines.
        const bool wraps = c.width < 100;
        EXPECT_EQ(cell.height(), wraps ? 2 * line : line);
        const int top = (c.style & SS_CENTERIMAGE) ? (height - line) / 2 : 0;
        EXPECT_EQ(cell.top(), top);
        // SS_LEFT is zero and cannot be tested as a bit, so it is what remains after right and
        // centre.
        if (c.style & SS_RIGHT) {
            // QRect::right() is the last column inside, so text flush right in 200 pixels ends at
            // 199.
            EXPECT_EQ(cell.right(), c.width - 1);
        } else if (c.style & SS_CENTER) {
            // One pixel of slack allows for the rounding when the text's width is odd.
            EXPECT_LE(std::abs(cell.center().x() - c.width / 2), 1);
        } else {
            EXPECT_EQ(cell.left(), 0);
        }
        DestroyWindow(parent.hwnd);
    }
    DeleteObject(big);
    DeleteObject(green);
}

TEST(WinLabels, ClicksPassThroughToTheWindowBeneath)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND label = CreateWindowExA(0, "static", "x", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, parent, nullptr, nullptr,
                                 nullptr);
    ASSERT_TRUE(Shown(label));
    EXPECT_EQ(SendMessageA(label, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    // Through the top-level window, which finds the widget under the point.
    QTest::mouseClick(plat::win::WidgetOf(parent)->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(15, 16));
    // The click at (15, 16) lies on the label, which begins at (10, 10). Had the label's
    // coordinates been used, the message would carry (5, 6); the full values show it was delivered
    // as the parent's own.
    const std::vector<Logged> downs = tw.Only({WM_LBUTTONDOWN});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 15);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 16);

    // A label that frames windows of its own lets them have their clicks,
    // and lets clicks through again once they are gone.
    TestWindow insideLog;
    // In the parent's coordinates this window covers x 50 to 89 and y 10 to 39, so the click at
    // (55, 20) lands on it and the one at (16, 17) on the bare label.
    HWND inside = Make(insideLog, WS_CHILD | WS_VISIBLE, 40, 0, 40, 30, label, 5);
    ASSERT_TRUE(Shown(inside));
    QTest::mouseClick(plat::win::WidgetOf(parent)->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 20));
    EXPECT_EQ(insideLog.Count(WM_LBUTTONDOWN), 1);
    DestroyWindow(inside);
    QTest::mouseClick(plat::win::WidgetOf(parent)->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(16, 17));
    // The first click and the last one make two; the click on the inner window added none here.
    EXPECT_EQ(tw.Count(WM_LBUTTONDOWN), 2);
    DestroyWindow(parent);
}

TEST(WinButtons, CheckBoxToggles_ThenTellsItsParent)
{
    ColourParent parent;
    parent.brush = CreateSolidBrush(RGB(0x5A, 0x5A, 0x5A));
    parent.setColours = true;
    parent.ink = RGB(0xC8, 0xC8, 0xC8);
    parent.back = RGB(0x5A, 0x5A, 0x5A);
    HWND box = CreateWindowExA(0, "button", "Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 100, 20,
                               parent.hwnd, reinterpret_cast<HMENU>(2059), nullptr, nullptr);
    ASSERT_TRUE(Shown(box));
    std::vector<LRESULT> checkAtClick;
    // The colour handler is copied before it is replaced, and the new one hands each message on to
    // it. Without that the box would no longer get the parent's colours, which are checked further
    // down.
    auto answer = parent.tw.onMessage;
    parent.tw.onMessage = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        // WM_COMMAND carries the notification in the high word of wParam, the control's id in the
        // low word and its window in lParam. Asking for the check from inside the message shows
        // that the box toggles before it tells its parent.
        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED && reinterpret_cast<HWND>(l) == box)
            checkAtClick.push_back(SendMessageA(box, BM_GETCHECK, 0, 0));
        return answer(h, m, w, l);
    };
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    Mouse(QTest::MouseClick, box, QPoint(5, 10), Qt::LeftButton);
    // The first click is on the square and this one on the caption; both toggle.
    Mouse(QTest::MouseClick, box, QPoint(50, 10), Qt::LeftButton);
    EXPECT_EQ(checkAtClick, (std::vector<LRESULT>{BST_CHECKED, BST_UNCHECKED}));
    const auto commands = parent.tw.Only({WM_COMMAND});
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 2059);

    // Setting the check by message is not a click: the number of commands below is still two.
    SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    // A press dragged off the box before release is no click.
    Mouse(QTest::MousePress, box, QPoint(5, 10));
    // The box is 100 wide, so x = 150 is outside it when the button comes up.
    Mouse(QTest::MouseMove, box, QPoint(150, 10), Qt::NoButton);
    Mouse(QTest::MouseRelease, box, QPoint(150, 10));
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    EXPECT_EQ(parent.tw.Count(WM_COMMAND), 2);

    // Background from the parent's brush beside the text; the caption in
    // its text colour.
    ASSERT_TRUE(PumpUntil([&] { return true; }));
    const QImage img = GrabWindow(parent.hwnd).copy(10, 10, 100, 20);
    // The top right corner is clear of the caption, so it shows the bare background.
    EXPECT_EQ(PixelAt(img, 99, 0), RGB(0x5A, 0x5A, 0x5A));
    EXPECT_GT(BoxOf(img, parent.ink).width(), 4);
    EXPECT_GE(BoxOf(img, parent.ink).left(), 13) << "the caption begins right of the box";

    // A disabled box neither toggles nor tells its parent, so the check and the two commands stay
    // as they were.
    EnableWindow(box, FALSE);
    Mouse(QTest::MouseClick, box, QPoint(5, 10), Qt::LeftButton);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    EXPECT_EQ(parent.tw.Count(WM_COMMAND), 2);
    // The window goes first, so that nothing can be painted with the brush once it is deleted.
    DestroyWindow(parent.hwnd);
    DeleteObject(parent.brush);
}

namespace {

// What one WM_DRAWITEM asked for. The fields are copied because the structure the message points
// to is only good while the message is handled.
struct DrawRecord {
    UINT action, state, ctlType, ctlId;
    HWND item;
    RECT rc;
};

} // namespace

TEST(WinButtons, OwnerDrawnButtonsAreDrawnByTheParentAndReportClicks)
{
    RegisterTestClasses();
    TestWindow tw;
    std::vector<DrawRecord> draws;
    std::vector<UINT> order; // WM_CTLCOLORBTN and WM_DRAWITEM as they come
    std::vector<WORD> codes;
    HBRUSH strip = CreateSolidBrush(RGB(0x32, 0x32, 0x32));
    HBRUSH picture = CreateSolidBrush(RGB(0xD2, 0xBA, 0x40));
    tw.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        switch (m) {
        case WM_CTLCOLORBTN:
            order.push_back(m);
            // The brush answered here fills the button's background before WM_DRAWITEM paints on
            // top, which is why the order of the two is checked.
            return reinterpret_cast<LRESULT>(strip);
        case WM_DRAWITEM: {
            order.push_back(m);
            const auto *d = reinterpret_cast<const DRAWITEMSTRUCT *>(l);
            draws.push_back(DrawRecord{d->itemAction, d->itemState, d->CtlType, d->CtlID, d->hwndItem, d->rcItem});
            EXPECT_EQ(w, WPARAM(d->CtlID));
            // The right and bottom edges of a RECT are not filled, so this covers 5 to 14 each
            // way. With the button at (40, 30) that is x 45 to 54 and y 35 to 44 of the parent.
            RECT r{5, 5, 15, 15};
            FillRect(d->hDC, &r, picture);
            return TRUE;
        }
        case WM_COMMAND:
            codes.push_back(HIWORD(w));
            return 0;
        default:
            return std::nullopt;
        }
    };
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND button = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 40, 30, 20, 20, parent,
                                  reinterpret_cast<HMENU>(2004), nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !draws.empty(); }));
    // Two entries mean a single drawing so far: one question for the brush and one request to
    // draw.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], UINT(WM_CTLCOLORBTN));
    EXPECT_EQ(order[1], UINT(WM_DRAWITEM));
    EXPECT_EQ(draws[0].ctlType, UINT(ODT_BUTTON));
    EXPECT_EQ(draws[0].ctlId, 2004u);
    EXPECT_EQ(draws[0].item, button);
    EXPECT_EQ(draws[0].action, UINT(ODA_DRAWENTIRE));
    EXPECT_EQ(draws[0].state, 0u);
    // The rectangle is in the button's own coordinates, so it ends at 20 and not at 60 or 50.
    EXPECT_EQ(draws[0].rc.right, 20);
    EXPECT_EQ(draws[0].rc.bottom, 20);
    const QImage img = GrabWindow(parent);
    // These four points take the background near the button's corner, the first and last filled
    // pixels on the diagonal, and the pixel just past them.
    EXPECT_EQ(PixelAt(img, 41, 31), RGB(0x32, 0x32, 0x32));
    EXPECT_EQ(PixelAt(img, 45, 35), RGB(0xD2, 0xBA, 0x40));
    EXPECT_EQ(PixelAt(img, 54, 44), RGB(0xD2, 0xBA, 0x40));
    EXPECT_EQ(PixelAt(img, 55, 45), RGB(0x32, 0x32, 0x32));

    // Emptying the records lets the next checks count only what the press and release cause.
    draws.clear();
    order.clear();
    Mouse(QTest::MousePress, button, QPoint(10, 10));
    // Nothing is pumped after the press, so the redraw has to happen while the press is handled.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(order.front(), UINT(WM_CTLCOLORBTN));
    EXPECT_EQ(draws[0].action, UINT(ODA_SELECT));
    EXPECT_EQ(draws[0].state, UINT(ODS_SELECTED));
    Mouse(QTest::MouseRelease, button, QPoint(10, 10));
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].state, 0u);
    EXPECT_EQ(codes, (std::vector<WORD>{BN_CLICKED}));

    codes.clear();
    Mouse(QTest::MouseDClick, button, QPoint(10, 10));
    // The first half of a double click counts as a click of its own; the second half reports
    // BN_DOUBLECLICKED in place of another BN_CLICKED.
    EXPECT_EQ(codes, (std::vector<WORD>{BN_CLICKED, BN_DOUBLECLICKED}));

    draws.clear();
    codes.clear();
    EnableWindow(button, FALSE);
    // Disabling redraws at once as well. The last record is the one checked, since the number of
    // redraws is left open.
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().state, UINT(ODS_DISABLED));
    Mouse(QTest::MouseClick, button, QPoint(10, 10));
    Mouse(QTest::MouseDClick, button, QPoint(10, 10));
    EXPECT_TRUE(codes.empty());
    DestroyWindow(parent);
    DeleteObject(strip);
    DeleteObject(picture);
}

TEST(WinProgress, TheBarIsPositionTimesWidthOverRange)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 420, 40);
    struct Case {
        DWORD style;
        WORD minimum, maximum;
        int position;
        int barWidth; // pixels; -1: none
    };
    // Widths are for a bar 400 pixels wide, in whole numbers: 100 of 0..300 gives 100 * 400 / 300
    // = 133. The minimum is taken off first, so 60 in 10..110 is 50 of 100, which gives 200.
    const Case cases[] = {
        {0x50000000, 0, 100, 25, 25 * 400 / 100},
        {0x50000008, 0, 100, 25, 25 * 400 / 100}, // the marquee style draws alike
        {0x50000000, 0, 300, 100, 100 * 400 / 300},
        {0x50000000, 0, 100, 150, 400},           // clamped to the maximum
        {0x50000000, 10, 100, -3, -1},            // clamped to the minimum
        {0x50000000, 10, 110, 60, 50 * 400 / 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.position);
        HWND bar = CreateWindowExA(0, "msctls_progress32", "", c.style, 0, 0, 400, 20, parent, nullptr, nullptr,
                                   nullptr);
        ASSERT_NE(bar, nullptr);
        // The answer is the range before the call. Each case makes a new bar, so it is the default
        // 0 to 100 every time.
        EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(c.minimum, c.maximum)), MAKELPARAM(0, 100));
        EXPECT_EQ(SendMessageA(bar, PBM_SETBKCOLOR, 0, RGB(0x20, 0x20, 0x20)), LRESULT(CLR_DEFAULT));
        // This also returns the earlier value. The new bar was never given a position, so with a
        // range of 10..100 it must have been brought up to 10 when the range was set.
        EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, WPARAM(c.position), 0), c.minimum);
        const int clamped = std::clamp(c.position, int(c.minimum), int(c.maximum));
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), clamped);
        ASSERT_TRUE(Shown(bar));
        const QImage img = GrabWindow(bar);
        if (c.barWidth > 0) {
            // Checking the last pixel of the bar and the first one after it fixes the width
            // exactly: for 100 these are x = 99 and x = 100.
            EXPECT_EQ(PixelAt(img, c.barWidth - 1, 10), kBar);
        }
        // A full bar has no pixel after it to check. For a width of -1 the maximum picks column 0,
        // which must already show the background.
        if (c.barWidth < 400) {
            EXPECT_EQ(PixelAt(img, std::max(c.barWidth, 0), 10), RGB(0x20, 0x20, 0x20));
        }
        DestroyWindow(bar);
    }
    DestroyWindow(parent);
}

TEST(WinControls, DefaultColoursContextMenusAndDialogItems)
{
    RegisterTestClasses();
    TestWindow tw;
    HWND parent = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    TestWindow childLog;
    HWND child = Make(childLog, WS_CHILD | WS_VISIBLE, 10, 20, 50, 50, parent, 77);
    ASSERT_TRUE(Shown(child));

    EXPECT_EQ(GetDlgItem(parent, 77), child);
    EXPECT_EQ(GetDlgItem(parent, 78), nullptr);
    // The child does not handle this message, so the answer is 0; its log shows that it arrived
    // once.
    EXPECT_EQ(SendDlgItemMessageA(parent, 77, WM_USER + 5, 1, 2), 0);
    EXPECT_EQ(childLog.Count(WM_USER + 5), 1);

    // A right click on the child: WM_CONTEXTMENU there, passed to the
    // parent, with the screen point.
    Mouse(QTest::MouseClick, child, QPoint(3, 4), Qt::RightButton);
    const auto menus = tw.Only({WM_CONTEXTMENU});
    ASSERT_EQ(menus.size(), 1u);
    // The message still names the child as the window clicked, although the parent is the one that
    // logs it here.
    EXPECT_EQ(reinterpret_cast<HWND>(menus[0].wParam), child);
    // With the parent at the screen's origin and the child at (10, 20) in it, the expected point
    // is (13, 24).
    POINT expected{3, 4};
    ClientToScreen(child, &expected);
    EXPECT_EQ(GET_X_LPARAM(menus[0].lParam), expected.x);
    EXPECT_EQ(GET_Y_LPARAM(menus[0].lParam), expected.y);

    // DefWindowProcA's colours: black on the face colour, and its brush.
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(mem, 4, 4);
    SelectObject(mem, bm);
    // Unusual colours go in first, so the values read back below can only come from
    // DefWindowProcA.
    SetTextColor(mem, RGB(1, 2, 3));
    SetBkColor(mem, RGB(4, 5, 6));
    HBRUSH face = reinterpret_cast<HBRUSH>(DefWindowProcA(parent, WM_CTLCOLORSTATIC, WPARAM(mem), LPARAM(child)));
    // SetTextColor and SetBkColor return the colour they replace, so here they serve to read it.
    EXPECT_EQ(SetTextColor(mem, 0), RGB(0, 0, 0));
    EXPECT_EQ(SetBkColor(mem, 0), kFace);
    RECT all{0, 0, 4, 4};
    ASSERT_TRUE(FillRect(mem, &all, face));
    EXPECT_EQ(GetPixel(mem, 3, 3), kFace);
    EXPECT_EQ(DefWindowProcA(parent, WM_CTLCOLORBTN, WPARAM(mem), LPARAM(child)), LRESULT(face));
    DeleteObject(face);
    EXPECT_TRUE(FillRect(mem, &all, face)) << "the default brush is the system's: it stays";
    // The context goes before the bitmap, because a bitmap cannot be deleted while it is selected
    // into one.
    DeleteDC(mem);
    DeleteObject(bm);
    DestroyWindow(parent);
}

TEST(WinControls, ForegroundGoesToTheTopLevelWindow_CaptureIsReleased)
{
    RegisterTestClasses();
    TestWindow a, b, child;
    HWND first = Make(a, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND second = Make(b, WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    HWND inner = Make(child, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, second, 3);
    InitCommonControls();
    ASSERT_TRUE(SetForegroundWindow(first));
    // Activation comes from the window system some time after the call, so it is waited for, with
    // a longer limit than usual.
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == plat::win::WidgetOf(first); }, 5000));
    // The handle is that of a child, and the window expected to become active is the top-level one
    // that holds it.
    ASSERT_TRUE(SetForegroundWindow(inner));
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == plat::win::WidgetOf(second); }, 5000));
    // Destroying a window destroys its children too, so the inner handle is stale and the next
    // call must refuse it.
    DestroyWindow(second);
    EXPECT_FALSE(SetForegroundWindow(inner));

    // The grab is taken through Qt and not through SetCapture, so ReleaseCapture has to end one
    // that it did not see begin.
    plat::win::WidgetOf(first)->grabMouse();
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    DestroyWindow(first);
}

} // namespace labels_buttons_test
