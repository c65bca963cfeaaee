// Picture buttons: the hover and disabled pictures made from a PNG, what
// each state draws, and the button with its own window under synthetic
// mouse input on the manual rest clock. The PNGs are written here.
#include "interface/ui_test_support.h"

#include "interface/shell/err_log_stream.h"
#include "interface/controls/image_button.h"
#include "interface/shell/window_classes.h"
#include "common/helper.h"
#include "platform/paths.h"
#include "platform/win/hover_clock.h"
#include "support/test_support.h"

#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace image_button_test {

using wintest::Logged;
using wintest::PixelAt;
using wintest::PumpUntil;
using wintest::TestWindow;

namespace {

constexpr COLORREF kStrip = 0x323232;
constexpr COLORREF kUnder = 0xFF00FF; // where nothing is drawn

// Reaches the fields a real failure would leave empty.
class ProbeButton : public ImageButton {
public:
    void DropHover() { Drop(&m_hover); }
    void DropDisabled() { Drop(&m_disabled); }
    void SetHoverFlag(bool on) { m_hoverFlag = on; }

private:
    static void Drop(HBITMAP *bitmap)
    {
        DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
};

std::string WritePng(const kivotest::TempDir &dir, const std::string &name, const QImage &image)
{
    const std::string path = dir.Path() + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
    return path;
}

QImage Solid(int width, int height, QRgb argb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

// What Draw leaves on an image of w x h filled with kUnder.
QImage Drawn(ImageButton &button, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(GetRValue(kUnder), GetGValue(kUnder), GetBValue(kUnder)));
    HDC dc = plat::win::CreateImageDC(&image);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.hwndItem = button.GetHwnd();
    item.hDC = dc;
    item.rcItem = RECT{0, 0, width, height};
    button.Draw(&item);
    DeleteDC(dc);
    return image;
}

// The one colour every pixel of the image has, or CLR_INVALID.
COLORREF Uniform(const QImage &image)
{
    const COLORREF first = PixelAt(image, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelAt(image, x, y) != first)
                return CLR_INVALID;
    return first;
}

int Count(const QImage &image, COLORREF colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += PixelAt(image, x, y) == colour;
    return n;
}

class UIImageButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        wintest::RegisterTestClasses();
        m_top = wintest::Make(m_window, WS_POPUP | WS_VISIBLE, 0, 0, 300, 150);
    }
    void TearDown() override { DestroyWindow(m_top); }

    kivotest::TempDir m_dir;
    TestWindow m_window;
    HWND m_top = nullptr;
};

} // namespace

TEST_F(UIImageButton, HoverKeepsTheBackground_DisabledBlendsTowardIt)
{
    struct Case {
        COLORREF background;
        QRgb pixel; // in the PNG, with its alpha
        COLORREF normal, hover, disabled;
    };
    const Case cases[] = {
        {0x323232, qRgb(0x32, 0x32, 0x32), 0x323232, 0x323232, 0x323232},
        {0x323232, qRgb(0x33, 0x32, 0x32), 0x323233, 0xD2BA40, 0x323233},
        {0x323232, qRgb(0x31, 0x32, 0x32), 0x323231, 0xD2BA40, 0x323232},
        {0x323232, qRgb(0, 0, 0), 0x000000, 0xD2BA40, 0x1E1E1E},
        {0xFFFFFF, qRgb(0xFF, 0xFF, 0xFF), 0xFFFFFF, 0xFFFFFF, 0x696969},
        {0xFFFFFF, qRgb(0, 0, 0), 0x000000, 0xD2BA40, 0x000000},
        // Each channel on its own: F = (0x31, 0x21, 0x11).
        {0x102030, qRgb(0x00, 0x80, 0xFF), 0xFF8000, 0xD2BA40, 0x73481C},
        // Only green wraps round: F = (1, 0, 1).
        {0x00FF00, qRgb(0x00, 0xFF, 0x00), 0x00FF00, 0x00FF00, 0x006900},
        // White at alpha 51 over 0x32 is 91 exactly: blended first.
        {0x323232, qRgba(0xFF, 0xFF, 0xFF, 51), 0x5B5B5B, 0xD2BA40, 0x434343},
        {0x323232, qRgba(0xFF, 0x00, 0x00, 0), 0x323232, 0x323232, 0x323232},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "background " << c.background << " pixel " << c.pixel);
        ImageButton button;
        button.Create(m_top, nullptr, 2002, 0, 0, 4, 3, 22, 0);
        const std::string png = WritePng(m_dir, "p" + std::to_string(n++) + ".png", Solid(4, 3, c.pixel));
        ASSERT_TRUE(button.LoadPicture(png.c_str(), c.background));
        EXPECT_EQ(Uniform(Drawn(button, 4, 3)), c.normal);
        button.SetHighlight(true);
        EXPECT_EQ(Uniform(Drawn(button, 4, 3)), c.hover);
        button.SetEnabled(false);
        EXPECT_EQ(Uniform(Drawn(button, 4, 3)), c.disabled);
    }
}

TEST_F(UIImageButton, EachStateDrawsItsPictureStretchedToTheButton)
{
    const std::string png = WritePng(m_dir, "black.png", Solid(20, 20, qRgb(0, 0, 0)));
    ProbeButton button;
    button.Create(m_top, nullptr, 2002, 0, 0, 60, 20, 22, 0);
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), kUnder) << "no picture: nothing";
    button.SetCaption("OK");
    EXPECT_GT(Count(Drawn(button, 60, 20), 0xC8C8C8), 0) << "no picture: the caption alone";
    button.SetCaption("");
    ASSERT_TRUE(button.LoadPicture(png.c_str(), kStrip));

    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), 0x000000u) << "the 20x20 picture fills 60x20";
    button.SetHoverFlag(true);
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), 0xD2BA40u) << "under the mouse";
    button.SetHoverFlag(false);
    button.SetHighlight(true);
    EXPECT_TRUE(button.IsHighlighted());
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), 0xD2BA40u) << "highlighted";
    button.SetHoverFlag(true);
    button.SetEnabled(false);
    EXPECT_FALSE(button.IsHighlighted()) << "a disabled button loses its highlight";
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), 0x1E1E1Eu) << "disabled under the mouse";
    button.SetHighlight(true);
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), 0x1E1E1Eu) << "disabled and highlighted";
    button.DropDisabled();
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), 0x000000u) << "no disabled picture: the normal one";
    button.SetEnabled(true);
    button.DropHover();
    EXPECT_EQ(Uniform(Drawn(button, 60, 20)), kUnder) << "no hover picture: none";
}

TEST_F(UIImageButton, TheCaptionIsDrawnInItsColourOverThePicture)
{
    // A picture of the background colour hovers as itself, so the caption's
    // colour is all that changes.
    const std::string png = WritePng(m_dir, "strip.png", Solid(20, 20, qRgb(0x32, 0x32, 0x32)));
    ImageButton button;
    button.Create(m_top, nullptr, 2002, 0, 0, 120, 40, 30, 0);
    ASSERT_TRUE(button.LoadPicture(png.c_str(), kStrip));
    button.SetCaption("MWM");
    EXPECT_EQ(button.GetCaption(), "MWM");
    const QImage plain = Drawn(button, 120, 40);
    EXPECT_GT(Count(plain, 0xC8C8C8), 10);
    EXPECT_EQ(Count(plain, 0xD2BA40), 0);
    // Centred: ink on both halves, none at the edges.
    int left = 0, right = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (PixelAt(plain, x, y) != kStrip) {
                (x < 60 ? left : right)++;
                EXPECT_TRUE(x > 10 && x < 110 && y > 2 && y < 38) << x << "," << y;
            }
        }
    }
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
    button.SetHighlight(true);
    const QImage lit = Drawn(button, 120, 40);
    EXPECT_GT(Count(lit, 0xD2BA40), 10);
    EXPECT_EQ(Count(lit, 0xC8C8C8), 0);
    // Disabled, the caption dims as the picture does: (0x33 x 150 + 0xC8 x
    // 105) / 255 = 0x70.
    button.SetEnabled(false);
    const QImage locked = Drawn(button, 120, 40);
    EXPECT_GT(Count(locked, 0x707070), 10);
    EXPECT_EQ(Count(locked, 0xC8C8C8) + Count(locked, 0xD2BA40), 0);
}

// The export dialog's tabs as the dialogs make their text buttons (the
// program's plate picture on the title strip, a language caption, 78 x 35,
// font 22): in every state some point of the caption's middle stands off
// the plate's fill by 96 or more in a colour component. Highlighted, the
// plate turns into one block of the highlight colour, which the caption
// must not share.
TEST_F(UIImageButton, ACaptionOnAPlateStaysReadableNormalHoveredAndHighlighted)
{
    const auto readable = [](const QImage &drawn, std::string *why) {
        // The fill: the most common colour of the middle.
        std::map<COLORREF, int> counts;
        const QRect middle(drawn.width() / 4, drawn.height() / 4, drawn.width() / 2, drawn.height() / 2);
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                ++counts[PixelAt(drawn, x, y)];
        const COLORREF fill =
            std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
        int best = 0;
        for (const auto &[c, n] : counts)
            for (int shift : {0, 8, 16})
                best = std::max(best, std::abs(int((c >> shift) & 0xFF) - int((fill >> shift) & 0xFF)));
        *why = "fill " + std::to_string(fill) + ", the caption's largest step " + std::to_string(best);
        return best >= 96;
    };
    for (const char *key : {"IDCS_BY_EVENT", "IDCS_BY_TIME"}) {
        ProbeButton tab;
        tab.Create(m_top, nullptr, 2002, 0, 0, 78, 35, 22, 0);
        ASSERT_TRUE(tab.LoadPicture("./image/bg.png", kStrip)) << "the program's pictures";
        tab.SetCaption(Helper::Instance().GetText(key));
        std::string why;
        EXPECT_TRUE(readable(Drawn(tab, 78, 35), &why)) << key << " normal: " << why;
        tab.SetHoverFlag(true);
        EXPECT_TRUE(readable(Drawn(tab, 78, 35), &why)) << key << " hovered: " << why;
        tab.SetHoverFlag(false);
        tab.SetHighlight(true);
        EXPECT_TRUE(readable(Drawn(tab, 78, 35), &why)) << key << " highlighted: " << why;
        tab.SetHoverFlag(true);
        EXPECT_TRUE(readable(Drawn(tab, 78, 35), &why)) << key << " highlighted and hovered: " << why;
        // Locked, the white caption dims with the plate: (0x33 x 150 +
        // 0xFF x 105) / 255 = 0x87, and nothing of it stays white.
        tab.SetEnabled(false);
        const QImage locked = Drawn(tab, 78, 35);
        EXPECT_GT(Count(locked, 0x878787), 10) << key;
        EXPECT_EQ(Count(locked, 0xFFFFFF), 0) << key;
    }
}

// A picture that cannot be read leaves the button without one: it shows
// its caption alone, each failure writes a trace line, and the user is
// told once, naming the first picture missing.
TEST_F(UIImageButton, APictureThatCannotBeReadLeavesTheCaptionAndIsToldOnce)
{
    const std::string good = WritePng(m_dir, "good.png", Solid(8, 8, qRgb(0, 0, 0)));
    std::string truncated;
    {
        std::ifstream in(good, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        truncated = m_dir.Path() + "/truncated.png";
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const std::string text = m_dir.Path() + "/text.png";
    std::ofstream(text) << "not a picture at all\n";
    const std::string missing = m_dir.Path() + "/missing.png";

    ImageButton::ForgetMissingPictures();
    uitest::TakeShownBoxes();
    ImageButton::TellMissingPictures();
    EXPECT_TRUE(uitest::TakeShownBoxes().empty()) << "nothing missing, nothing told";
    const std::string trace = m_dir.File("errLog.txt");
    ASSERT_TRUE(ErrLogStream::Open(trace));
    ImageButton button;
    button.Create(m_top, nullptr, 2002, 0, 0, 60, 30, 22, 0);
    button.SetCaption("OK");
    for (const std::string &bad : {missing, truncated, text}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(button.LoadPicture(good.c_str(), kStrip));
        const std::string before = kivotest::ReadFile(trace);
        EXPECT_FALSE(button.LoadPicture(bad.c_str(), kStrip)) << "the old picture goes too";
        EXPECT_FALSE(button.HasPicture());
        const QImage drawn = Drawn(button, 60, 30);
        EXPECT_GT(Count(drawn, 0xC8C8C8), 10) << "the caption stays";
        EXPECT_EQ(Count(drawn, 0), 0) << "nothing of the picture before";
        const std::string added = kivotest::ReadFile(trace).substr(before.size());
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
        EXPECT_NE(added.find(bad), std::string::npos) << added;
    }
    const std::string all = kivotest::ReadFile(trace);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << "a good picture writes nothing";
    EXPECT_FALSE(button.LoadPicture(missing.c_str(), kStrip));
    EXPECT_EQ(kivotest::ReadFile(trace), all) << "each missing picture is named once";
    ImageButton::TellMissingPictures();
    ErrLogStream::Open("");
    ImageButton::TellMissingPictures();
    const std::vector<uitest::ShownBox> boxes = uitest::TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "told once";
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_PICTURES_MISSING") + "\n" + missing + "\n" +
                                 Helper::Instance().GetText("IDCS_PICTURES_MISSING_LOG") + "\n" +
                                 trace);
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
    ImageButton::ForgetMissingPictures();
}

// A button without its picture and without a caption (the title strip's
// and the control bar's) shows a stand-in name in the caption's colour,
// centred, in the button's 20 x 20; with its picture it shows the picture
// alone, as before.
TEST_F(UIImageButton, AButtonWithoutItsPictureOrCaptionShowsItsName)
{
    const struct {
        const char *picture, *tip, *name;
    } cases[] = {
        {"prevOneFrame.png", "Previous Frame", "PF"},
        {"event_list.png", "Event List", "EL"},
        {"next.png", "Play", "Pl"},
        {"speed.png", "Split Screen Now Please", "SSN"},
        {"stop.png", "  Stop  ", "St"},
        {"max.png", "最大化", "最大"},
        {"min.png", "Minimize", "-"},
        {"add.png", "", "+"},
        {"close.png", "Close", "X"},
        {"waterMark.png", "", "W"},
    };
    ImageButton::ForgetMissingPictures();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        ImageButton button;
        button.Create(m_top, nullptr, 5001, 0, 0, 20, 20, 22, 0);
        button.SetToolTip(c.tip);
        EXPECT_EQ(button.StandInName(), "") << "nothing missing yet";
        EXPECT_FALSE(button.LoadPicture((m_dir.Path() + "/" + c.picture).c_str(), kStrip));
        EXPECT_EQ(button.StandInName(), c.name);
        // Nothing but the name is drawn (no strip, no picture): its pixels
        // are all that is not left as it was.
        const QImage drawn = Drawn(button, 20, 20);
        EXPECT_GT(20 * 20 - Count(drawn, kUnder), 3) << "the name is drawn";
    }
    ImageButton shown;
    shown.Create(m_top, nullptr, 5001, 0, 0, 20, 20, 22, 0);
    shown.SetToolTip("Play");
    ASSERT_TRUE(shown.LoadPicture(WritePng(m_dir, "play.png", Solid(20, 20, qRgb(0x32, 0x32, 0x32))).c_str(), kStrip));
    EXPECT_EQ(shown.StandInName(), "");
    EXPECT_EQ(Uniform(Drawn(shown, 20, 20)), kStrip) << "a picture, and no name over it";
    ImageButton::ForgetMissingPictures();
}

TEST_F(UIImageButton, APictureFromABitmapIsCopied)
{
    // Two columns: the background and black.
    const uint32_t rows[2] = {0x00323232, 0x00000000};
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    HBITMAP mine = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, rows, &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(mine, nullptr);
    {
        ImageButton button;
        button.Create(m_top, nullptr, 2020, 0, 0, 2, 1, 22, 0);
        ASSERT_TRUE(button.SetPicture(mine, kStrip));
        QImage drawn = Drawn(button, 2, 1);
        EXPECT_EQ(PixelAt(drawn, 0, 0), kStrip);
        EXPECT_EQ(PixelAt(drawn, 1, 0), 0u);
        button.SetHighlight(true);
        drawn = Drawn(button, 2, 1);
        EXPECT_EQ(PixelAt(drawn, 0, 0), kStrip);
        EXPECT_EQ(PixelAt(drawn, 1, 0), 0xD2BA40u);
        button.SetEnabled(false);
        drawn = Drawn(button, 2, 1);
        EXPECT_EQ(PixelAt(drawn, 0, 0), 0x323232u);
        EXPECT_EQ(PixelAt(drawn, 1, 0), 0x1E1E1Eu);
        EXPECT_FALSE(button.SetPicture(nullptr, kStrip));
        EXPECT_FALSE(button.HasPicture());
    }
    BITMAP kept{};
    EXPECT_EQ(GetObjectA(mine, sizeof kept, &kept), int(sizeof kept)) << "the caller's bitmap outlives the button";
    EXPECT_EQ(kept.bmWidth, 2);
    EXPECT_TRUE(DeleteObject(mine));
}

TEST_F(UIImageButton, APlainButtonIsAnOwnerDrawnChildItsParentDraws)
{
    const std::string png = WritePng(m_dir, "black.png", Solid(20, 20, qRgb(0, 0, 0)));
    ImageButton button;
    HWND hwnd = button.Create(m_top, nullptr, 2003, 30, 20, 60, 20, 22, WS_DISABLED);
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(uitest::PlaceInParent(hwnd), "30,20,60,20");
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_ID), 2003);
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_TYPEMASK),
              WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW);
    EXPECT_EQ(button.GetNotifyWindow(), m_top);
    ASSERT_TRUE(button.LoadPicture(png.c_str(), kStrip));
    m_window.onMessage = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_DRAWITEM)
            return std::nullopt;
        button.Draw(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    };
    button.Redraw();
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(wintest::GrabWindow(hwnd), 59, 19) == 0; }));
    EXPECT_EQ(Uniform(wintest::GrabWindow(hwnd)), 0u);

    button.Hide();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(button.IsVisible());
    button.Show();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(button.IsVisible());
    m_window.onMessage = nullptr;
}

namespace {

// Synthetic input on the manual rest clock, on a "CustButton" class whose
// procedure logs each message and hands it to the listed button.
TestWindow g_custLog;

LRESULT LoggingCustButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_custLog.log.push_back(Logged{hwnd, message, wParam, lParam});
    return CustButtonWndProc(hwnd, message, wParam, lParam);
}

// The class as the program registers it, with the logging procedure.
void RegisterCustButton(WNDPROC proc)
{
    const WindowClassRow &row = kWindowClasses[5];
    ASSERT_STREQ(row.name, "CustButton");
    UnregisterClassA(row.name, nullptr);
    ASSERT_NE(RegisterWindowClass(nullptr, row.name, proc, CreateSolidBrush(row.background), 0), 0);
}

class UIImageButtonEx : public UIImageButton {
protected:
    void SetUp() override
    {
        UIImageButton::SetUp();
        RegisterCustButton(LoggingCustButtonProc);
        g_custLog.log.clear();
        plat::win::SetManualRestClock(true);
        m_png = WritePng(m_dir, "black.png", Solid(20, 20, qRgb(0, 0, 0)));
        // Qt drops a move to where the pointer already is: start away from
        // the buttons, wherever an earlier test left it.
        MoveTo(m_top, QPoint(290, 140));
    }
    void TearDown() override
    {
        plat::win::SetManualRestClock(false);
        UIImageButton::TearDown();
        RegisterCustButton(kWindowClasses[5].proc);
    }

    // Moves the pointer to a point of a window's client area.
    void MoveTo(HWND hwnd, QPoint at)
    {
        // Qt tracks the pointer's entering only once the window is exposed.
        EXPECT_TRUE(PumpUntil([&] { return TopWindow()->isExposed(); }));
        QTest::mouseMove(TopWindow(), plat::win::WidgetOf(hwnd)->mapTo(plat::win::WidgetOf(m_top), at));
        uitest::DrainPosted();
    }
    void Advance(unsigned ms)
    {
        plat::win::AdvanceRestClock(ms);
        uitest::DrainPosted();
    }
    QWindow *TopWindow() { return plat::win::WidgetOf(m_top)->windowHandle(); }
    std::vector<Logged> Commands() { return m_window.Only({WM_COMMAND}); }
    // Waits until the button shows that colour in its middle.
    bool Shows(HWND hwnd, COLORREF colour)
    {
        return PumpUntil([&] { return PixelAt(wintest::GrabWindow(hwnd), 10, 10) == colour; });
    }

    std::string m_png;
};

} // namespace

TEST_F(UIImageButtonEx, ItLightsUpUnderTheMouseAndShowsItsTipAfterARest)
{
    auto owned = std::make_unique<ImageButtonEx>();
    ImageButtonEx &button = *owned;
    HWND hwnd = button.Create(m_top, nullptr, 2004, 20, 20, 40, 40, 22, 0);
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(ImageButtonExList::Find(hwnd), &button);
    EXPECT_EQ(DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(button.LoadPicture(m_png.c_str(), kStrip));
    button.SetToolTip("Close");
    HWND tip = button.GetToolTipWindow();
    ASSERT_TRUE(IsWindow(tip));
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(wintest::GrabWindow(hwnd), 39, 39) == 0; })) << "it paints itself";

    MoveTo(hwnd, QPoint(10, 10));
    EXPECT_TRUE(button.IsHover());
    EXPECT_TRUE(Shows(hwnd, 0xD2BA40u));
    Advance(499);
    EXPECT_FALSE(IsWindowVisible(tip));
    Advance(1);
    EXPECT_TRUE(IsWindowVisible(tip));
    char text[16] = {};
    GetWindowTextA(tip, text, sizeof text);
    EXPECT_STREQ(text, "Close");

    // Leaving takes the tip away; a rest on the way back makes it afresh.
    MoveTo(m_top, QPoint(250, 130));
    EXPECT_FALSE(button.IsHover());
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_EQ(button.GetToolTipWindow(), nullptr);
    EXPECT_TRUE(Shows(hwnd, 0));
    MoveTo(hwnd, QPoint(12, 12));
    Advance(499);
    EXPECT_EQ(button.GetToolTipWindow(), nullptr);
    Advance(1);
    ASSERT_NE(button.GetToolTipWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(button.GetToolTipWindow()));

    // An empty text keeps the tip there is, with its text.
    tip = button.GetToolTipWindow();
    button.SetToolTip("");
    EXPECT_EQ(button.GetToolTipWindow(), tip);
    EXPECT_TRUE(IsWindowVisible(tip));
    GetWindowTextA(tip, text, sizeof text);
    EXPECT_STREQ(text, "Close");
    // Another text makes another tip.
    button.SetToolTip("Shut");
    EXPECT_NE(button.GetToolTipWindow(), tip);
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_TRUE(IsWindowVisible(button.GetToolTipWindow())) << "shown at once under the mouse";

    const HWND last = button.GetToolTipWindow();
    owned.reset();
    EXPECT_EQ(ImageButtonExList::Find(hwnd), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindow(last));
}

TEST_F(UIImageButtonEx, AReleaseOverTheEnabledButtonPostsOneCommand)
{
    ImageButtonEx button;
    HWND hwnd = button.Create(m_top, nullptr, 2004, 20, 20, 40, 40, 22, 0);
    ASSERT_TRUE(button.LoadPicture(m_png.c_str(), kStrip));
    button.SetToolTip("Close");
    const QPoint origin = plat::win::WidgetOf(hwnd)->mapTo(plat::win::WidgetOf(m_top), QPoint(0, 0));

    MoveTo(hwnd, QPoint(10, 10));
    Advance(500);
    ASSERT_TRUE(IsWindowVisible(button.GetToolTipWindow()));
    QTest::mouseClick(TopWindow(), Qt::LeftButton, Qt::NoModifier, origin + QPoint(10, 10));
    uitest::DrainPosted();
    std::vector<Logged> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(2004, 0));
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(hwnd));
    EXPECT_EQ(button.GetToolTipWindow(), nullptr) << "the release takes the tip away";

    // The last row and column are the button's; one further is not. The
    // layer hands the release to the pressed button wherever it happens.
    struct Case {
        QPoint release;
        size_t commands;
    };
    const Case cases[] = {{{39, 39}, 1}, {{40, 10}, 0}, {{10, 40}, 0}, {{-1, 10}, 0}, {{10, -1}, 0}, {{0, 0}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << "," << c.release.y());
        m_window.log.clear();
        g_custLog.log.clear();
        QTest::mousePress(TopWindow(), Qt::LeftButton, Qt::NoModifier, origin + QPoint(10, 10));
        QTest::mouseMove(TopWindow(), origin + c.release);
        QTest::mouseRelease(TopWindow(), Qt::LeftButton, Qt::NoModifier, origin + c.release);
        uitest::DrainPosted();
        const std::vector<Logged> ups = g_custLog.Only({WM_LBUTTONUP});
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(GET_X_LPARAM(ups[0].lParam), c.release.x());
        EXPECT_EQ(GET_Y_LPARAM(ups[0].lParam), c.release.y());
        EXPECT_EQ(Commands().size(), c.commands);
    }

    m_window.log.clear();
    g_custLog.log.clear();
    button.SetEnabled(false);
    QTest::mouseClick(TopWindow(), Qt::LeftButton, Qt::NoModifier, origin + QPoint(10, 10));
    uitest::DrainPosted();
    EXPECT_EQ(Commands().size(), 0u) << "a disabled button posts nothing";
    EXPECT_EQ(g_custLog.Count(WM_LBUTTONUP), 1);
}

} // namespace image_button_test
