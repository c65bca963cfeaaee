#include "interface/controls/image_button.h"

#include "common/helper.h"
#include "interface/shell/err_log_stream.h"
#include "platform/paths.h"
#include "platform/win/gdiplus.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <list>
#include <set>
#include <memory>
#include <vector>

namespace {

struct ButtonList {
    CCriticalSection lock;
    std::list<ImageButtonEx *> buttons GUARDED_BY(lock);
};

// Never destroyed: buttons of static objects may leave it at exit.
ButtonList &Buttons()
{
    static ButtonList *list = new ButtonList;
    return *list;
}

// The pictures that could not be read (each is logged once), the first
// of them, and whether the user was told (UI thread only).
struct MissingPictures {
    std::set<std::string> logged;
    std::string first;
    bool told = false;
};

MissingPictures &Missing()
{
    static MissingPictures *missing = new MissingPictures;
    return *missing;
}

// A bitmap's pixels, top row first, as COLORREF values.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;
};

// The screen's device context, which the derived bitmaps are made on.
class ScreenDC {
public:
    ScreenDC() : m_dc(GetDC(nullptr)) {}
    ~ScreenDC()
    {
        // GetDC can fail, so users of this class test Get() before they draw or read with it.
        if (m_dc)
            ReleaseDC(nullptr, m_dc);
    }
    ScreenDC(const ScreenDC &) = delete;
    ScreenDC &operator=(const ScreenDC &) = delete;
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
};

BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO info{};
    // The negative height asks for the top row first. At 32 bits a pixel the rows need no padding,
    // so pixel (x, y) is simply entry y * width + x.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    return info;
}

// DIB rows hold blue, green, red and a spare byte per pixel.
COLORREF FromDib(uint32_t v)
{
    // The spare byte is dropped, so the result compares equal to a plain COLORREF. 0x00FF8000 (red
    // FF, green 80, blue 00) becomes 0x000080FF.
    return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
}

uint32_t ToDib(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// Asks GetDIBits twice: without a buffer it only fills in the header, which gives the size for the
// buffer of the second call. *out is written only after both succeed, so a failure leaves it as it
// was.
bool ReadPixels(HDC screen, HBITMAP bitmap, Pixels *out)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    if (!bitmap || !GetDIBits(screen, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS))
        return false;
    const int width = info.bmiHeader.biWidth;
    // A top-down bitmap may report a negative height.
    const int height = std::abs(info.bmiHeader.biHeight);
    if (width <= 0 || height <= 0)
        return false;
    std::vector<uint32_t> rows(size_t(width) * size_t(height));
    info = TopDown32(width, height);
    // The return value is the number of rows copied; fewer than asked for counts as a failure.
    if (GetDIBits(screen, bitmap, 0, UINT(height), rows.data(), &info, DIB_RGB_COLORS) != height)
        return false;
    out->width = width;
    out->height = height;
    out->colours.resize(rows.size());
    std::transform(rows.begin(), rows.end(), out->colours.begin(), FromDib);
    return true;
}

// The reverse of ReadPixels. The new bitmap belongs to the caller, who has to free it with
// DeleteObject.
HBITMAP MakeBitmap(HDC screen, const Pixels &p)
{
    std::vector<uint32_t> rows(p.colours.size());
    std::transform(p.colours.begin(), p.colours.end(), rows.begin(), ToDib);
    const BITMAPINFO info = TopDown32(p.width, p.height);
    return CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, rows.data(), &info, DIB_RGB_COLORS);
}

// The picture's shape in the highlight colour: only pixels of the
// background colour stay.
Pixels HoverOf(const Pixels &normal, COLORREF background)
{
    Pixels hover = normal;
    for (COLORREF &c : hover.colours)
        c = c == background ? background : ImageButton::kHighlightColour;
    return hover;
}

// Weighted mean of one colour channel; a larger background weight brings the result nearer to the
// fill.
BYTE Dim(BYTE fill, BYTE picture)
{
    return BYTE((fill * ImageButton::kDimBackgroundWeight + picture * ImageButton::kDimPictureWeight) /
                ImageButton::kDimDivisor);
}

// A colour dimmed toward one step off the background in every channel, so
// that every pixel is blended, the background's too.
COLORREF Dimmed(COLORREF c, COLORREF background)
{
    // For a background of 0x323232 the fill is 0x333333.
    const COLORREF fill = RGB(BYTE(GetRValue(background) + 1), BYTE(GetGValue(background) + 1),
                              BYTE(GetBValue(background) + 1));
    return RGB(Dim(GetRValue(fill), GetRValue(c)), Dim(GetGValue(fill), GetGValue(c)),
               Dim(GetBValue(fill), GetBValue(c)));
}

Pixels DisabledOf(const Pixels &normal, COLORREF background)
{
    Pixels disabled = normal;
    for (COLORREF &c : disabled.colours)
        c = Dimmed(c, background);
    return disabled;
}

// A file's name without its folder and extension.
std::string Stem(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // "./image/bg.png" gives "bg". A name whose only dot is its first character is kept whole.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The first n characters of a UTF-8 text, never half of one.
std::string FirstCharacters(const std::string &text, size_t n)
{
    // The inner loop takes one byte and then each continuation byte (binary 10xxxxxx) after it.
    // For a two-byte letter and n = 1, end stops at 2; a text shorter than n comes back whole.
    size_t end = 0;
    for (size_t count = 0; end < text.size() && count < n; ++count)
        do
            ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    return text.substr(0, end);
}

} // namespace

ImageButton::ImageButton() = default;

ImageButton::~ImageButton()
{
    DeletePictures();
    for (HFONT font : {m_font, m_standInFont})
        if (font)
            DeleteObject(font);
    // A tooltip window still owned by this window is destroyed with it by the system.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// Common part of both Create methods, which differ in window class and style. It keeps the
// geometry for Draw and makes the caption font, which the destructor frees.
HWND ImageButton::CreateButtonWindow(const char *className, HWND parent, HINSTANCE instance, int id, int x, int y,
                                     int width, int height, int fontHeight, DWORD style)
{
    m_parent = parent;
    // Clicks that ImageButtonEx posts go to m_notify, which starts out as the parent.
    m_notify = parent;
    m_instance = instance;
    m_id = id;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_fontHeight = fontHeight;
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND
    // and WM_DRAWITEM.
    m_hwnd = CreateWindowExA(0, className, "", style, x, y, width, height, parent,
                             reinterpret_cast<HMENU>(intptr_t(id)), instance, nullptr);
    m_font = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
    return m_hwnd;
}

HWND ImageButton::Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height, int fontHeight,
                         DWORD extraStyle)
{
    // BS_OWNERDRAW makes the system send WM_DRAWITEM to the parent, which has to pass the
    // structure on to Draw.
    return CreateButtonWindow("Button", parent, instance, id, x, y, width, height, fontHeight,
                              extraStyle | WS_CHILD | WS_VISIBLE | BS_OWNERDRAW);
}

LRESULT ImageButton::WndProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Clearing the handles matters as much as freeing them: a load that fails afterwards must leave
// Draw with no picture, not with a freed one. m_filled goes too, as it describes the picture just
// removed.
void ImageButton::DeletePictures()
{
    m_filled = false;
    for (HBITMAP *bitmap : {&m_normal, &m_hover, &m_disabled}) {
        if (*bitmap)
            DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
}

// Needs m_normal to be set. When its pixels cannot be read, m_hover and m_disabled stay null and
// m_background keeps its former value.
void ImageButton::DerivePictures(COLORREF background)
{
    ScreenDC screen;
    Pixels normal;
    if (!screen.Get() || !ReadPixels(screen.Get(), m_normal, &normal))
        return;
    m_hover = MakeBitmap(screen.Get(), HoverOf(normal, background));
    m_disabled = MakeBitmap(screen.Get(), DisabledOf(normal, background));
    m_background = background;
    // The caption is drawn centred: it sits on the shape when the
    // picture's middle is not the strip.
    const size_t middle = size_t(normal.height / 2) * size_t(normal.width) + size_t(normal.width / 2);
    // The middle pixel decides. In an 80 x 35 picture it is row 17, column 40, so entry 17 * 80 +
    // 40 = 1400; a picture whose middle shows the background counts as not filled.
    m_filled = middle < normal.colours.size() && normal.colours[middle] != background;
}

COLORREF ImageButton::CaptionColour() const
{
    // A disabled button's caption dims with its picture (a disabled
    // button is never highlighted).
    if (!m_enabled)
        return Dimmed(m_filled ? kFilledCaptionColour : kCaptionColour, m_background);
    if (!m_filled)
        return m_highlighted ? kHighlightColour : kCaptionColour;
    // On a filled shape the caption stands on the shape itself: white on
    // the plate and under the mouse, and the strip colour on the block of
    // the highlight colour a highlighted shape turns into (a caption of
    // that colour would vanish in it).
    return m_highlighted ? m_background : kFilledCaptionColour;
}

// Replaces the pictures with those of a file. On failure the button has none, and m_missingPicture
// lets Draw show a name in their place; a null path is treated as an empty one.
bool ImageButton::LoadPicture(const char *path, COLORREF background)
{
    DeletePictures();
    const std::string file = plat::ResolveDataPath(path ? path : "");
    std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromFile(Helper::AnsiToWide(file).c_str()));
    Gdiplus::Color colour;
    // GetHBITMAP puts this colour behind transparent parts. Fully transparent pixels thus equal
    // the background exactly, which HoverOf relies on to tell the shape from its surroundings.
    colour.SetFromCOLORREF(background);
    const Gdiplus::Status status =
        picture->GetLastStatus() == Gdiplus::Ok ? picture->GetHBITMAP(colour, &m_normal) : picture->GetLastStatus();
    if (status != Gdiplus::Ok) {
        m_normal = nullptr;
        // The caption keeps the strip's colours.
        m_background = background;
        m_missingPicture = Stem(file);
        // insert reports false in second for a file already in the set, so further buttons with
        // the same picture add no log line.
        if (Missing().logged.insert(file).second)
            ErrLog() << "ImageButton::LoadPicture: cannot read the picture " << file << " (status " << int(status)
                     << ")";
        // Only the first missing file is kept for the message box; later ones appear just in the
        // log.
        if (Missing().first.empty())
            Missing().first = file;
        return false;
    }
    m_missingPicture.clear();
    DerivePictures(background);
    return true;
}

bool ImageButton::SetPicture(HBITMAP picture, COLORREF background)
{
    DeletePictures();
    m_missingPicture.clear();
    ScreenDC screen;
    Pixels pixels;
    if (!screen.Get() || !ReadPixels(screen.Get(), picture, &pixels))
        return false;
    m_normal = MakeBitmap(screen.Get(), pixels);
    if (!m_normal)
        return false;
    DerivePictures(background);
    return true;
}

void ImageButton::TellMissingPictures()
{
    MissingPictures &missing = Missing();
    if (missing.told || missing.first.empty())
        return;
    // Set before the box opens, so a call that comes in while it is showing returns at once.
    missing.told = true;
    std::string text = Helper::Instance().GetText("IDCS_PICTURES_MISSING") + "\n" + missing.first;
    // Where every one of them is named, when the log is written.
    if (const std::string log = ErrLogStream::Path(); !log.empty())
        text += "\n" + Helper::Instance().GetText("IDCS_PICTURES_MISSING_LOG") + "\n" + log;
    Helper::CenterMessageBox(0, text.c_str(), "", MB_OK);
}

void ImageButton::ForgetMissingPictures()
{
    // Files already logged will be logged again, and the user may be told once more.
    Missing() = MissingPictures{};
}

void ImageButton::Draw(const DRAWITEMSTRUCT *item)
{
    if (!item)
        return;
    HBITMAP source = m_normal;
    // Being disabled outranks hover and highlight. Without a derived disabled picture the normal
    // one is shown.
    if (!m_enabled)
        source = m_disabled ? m_disabled : m_normal;
    else if (m_hoverFlag || m_highlighted)
        source = m_hover;
    if (source) {
        BITMAP info{};
        // The picture's own size is needed because it is stretched to the size of the button.
        GetObjectA(source, sizeof info, &info);
        HDC memory = CreateCompatibleDC(item->hDC);
        HGDIOBJ old = SelectObject(memory, source);
        SetStretchBltMode(item->hDC, HALFTONE);
        StretchBlt(item->hDC, item->rcItem.left, item->rcItem.top, m_width, m_height, memory, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
        // The bitmap has to leave the memory context first, since GDI will not delete a bitmap
        // that is still selected into one.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    if (!m_caption.empty()) {
        DrawCentred(item->hDC, m_caption, m_font);
        return;
    }
    if (source || m_missingPicture.empty())
        return;
    // A name that fits the button: the stand-in is at most three letters.
    if (!m_standInFont)
        m_standInFont = CreateFontA(std::max(8, m_height * 3 / 5), 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
    // The font is made on first need and kept until the destructor. Its height is three fifths of
    // the button's but at least 8: a height of 35 gives 21, a height of 12 gives 7 and so 8.
    DrawCentred(item->hDC, StandInName(), m_standInFont);
}

// Centres within the client area of the button's window, not within the rectangle of the draw
// item. DT_VCENTER works only together with DT_SINGLELINE.
void ImageButton::DrawCentred(HDC dc, const std::string &text, HFONT font) const
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, CaptionColour());
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    DrawTextA(dc, text.c_str(), int(text.size()), &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // The caller's context gets its own font back, so that ours can be deleted later.
    SelectObject(dc, oldFont);
}

// Tries a fixed symbol for the picture first, then letters from the tooltip, then the file name.
// The tooltip "Print" gives "Pr" and "Zoom in" gives "Zi"; with no tooltip, the picture "bg" gives
// "B".
std::string ImageButton::StandInName() const
{
    if (m_missingPicture.empty())
        return {};
    static const std::pair<const char *, const char *> kSymbols[] = {{"min", "-"}, {"add", "+"}, {"close", "X"}};
    for (const auto &[picture, symbol] : kSymbols)
        if (m_missingPicture == picture)
            return symbol;
    std::vector<std::string> words;
    for (size_t at = 0; (at = m_toolTipText.find_first_not_of(' ', at)) != std::string::npos;) {
        // After the last word find returns npos, which min turns into the end of the text. Runs of
        // spaces yield no empty words.
        const size_t end = std::min(m_toolTipText.find(' ', at), m_toolTipText.size());
        words.push_back(m_toolTipText.substr(at, end - at));
        at = end;
    }
    if (words.size() == 1)
        return FirstCharacters(words[0], 2);
    std::string initials;
    // One letter from each of the first three words; further words are ignored.
    for (size_t i = 0; i < words.size() && i < 3; ++i)
        initials += FirstCharacters(words[i], 1);
    if (!initials.empty())
        return initials;
    return std::string(1, char(std::toupper(static_cast<unsigned char>(m_missingPicture[0]))));
}

void ImageButton::SetCaption(const std::string &caption)
{
    m_caption = caption;
}

void ImageButton::SetToolTip(const std::string &text)
{
    m_toolTipText = text;
    if (text.empty())
        return;
    // CreateToolTip registers the text only along with a new window, so the old window has to go
    // for the new text to show.
    RemoveToolTip();
    CreateToolTip();
}

// Runs when a text is set and each time the pointer rests on the button. An existing window is
// reused, and the tip is activated only while the pointer is over the button and there is a text.
void ImageButton::CreateToolTip()
{
    m_tool = TOOLINFOA{};
    m_tool.cbSize = sizeof(TOOLINFOA);
    // TTF_IDISHWND says that uId is a window handle; TTF_SUBCLASS lets the tooltip watch that
    // window's mouse messages itself.
    m_tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    m_tool.hwnd = m_hwnd;
    m_tool.uId = reinterpret_cast<UINT_PTR>(m_hwnd);
    m_tool.hinst = m_instance;
    // Points into m_toolTipText, so the structure is filled in afresh on each call in case the
    // string has moved.
    m_tool.lpszText = m_toolTipText.data();
    if (!m_toolTip) {
        m_toolTip = CreateWindowExA(0, "tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                    m_instance, nullptr);
        if (m_toolTip)
            SendMessageA(m_toolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&m_tool));
    }
    if (m_toolTip && !m_toolTipText.empty() && m_hoverFlag)
        SendMessageA(m_toolTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&m_tool));
}

void ImageButton::RemoveToolTip()
{
    if (!m_toolTip)
        return;
    SendMessageA(m_toolTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&m_tool));
    DestroyWindow(m_toolTip);
    // The null handle makes the next CreateToolTip build and register a new window.
    m_toolTip = nullptr;
}

void ImageButton::Invalidate()
{
    InvalidateRect(m_hwnd, nullptr, TRUE);
}

void ImageButton::SetEnabled(bool enabled)
{
    // Disabling drops the highlight for good: enabling the button again does not bring it back.
    if (!enabled)
        m_highlighted = false;
    m_enabled = enabled;
    Invalidate();
}

void ImageButton::SetHighlight(bool highlighted)
{
    // An unchanged state causes no repaint, so callers may repeat the call freely.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    Invalidate();
}

void ImageButton::Redraw()
{
    Invalidate();
    // Paints before returning, whereas Invalidate alone leaves it to a later WM_PAINT.
    UpdateWindow(m_hwnd);
}

void ImageButton::Show()
{
    ShowWindow(m_hwnd, SW_SHOW);
    m_visible = true;
}

void ImageButton::Hide()
{
    ShowWindow(m_hwnd, SW_HIDE);
    m_visible = false;
}

ImageButtonEx::~ImageButtonEx()
{
    // Leaves the list before the base destructor destroys the window, so that Find cannot return
    // this half-destroyed object for messages sent in the meantime.
    ImageButtonExList::Remove(this);
    if (m_toolTip) {
        DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
    }
}

HWND ImageButtonEx::Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height,
                           int fontHeight, DWORD extraStyle)
{
    // The "CustButton" class must be registered beforehand, or no window is made.
    HWND hwnd = CreateButtonWindow("CustButton", parent, instance, id, x, y, width, height, fontHeight,
                                   extraStyle | WS_CHILD | WS_VISIBLE);
    // Messages sent during the window's creation arrive before this point, when Find still returns
    // null for it.
    ImageButtonExList::Add(this);
    return hwnd;
}

// Fills in a draw item by hand so that both kinds of button share Draw. BeginPaint also marks the
// area as painted; without it WM_PAINT would keep coming.
void ImageButtonEx::Paint(HWND hwnd)
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = UINT(m_id);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = hwnd;
        item.hDC = dc;
        item.rcItem = RECT{0, 0, m_width, m_height};
        Draw(&item);
    }
    EndPaint(hwnd, &ps);
}

// The system reports hover and leave only on request. m_tracking keeps WM_MOUSEMOVE from asking
// again at each move, which would restart the hover time.
void ImageButtonEx::TrackMouse(HWND hwnd)
{
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = hwnd;
    // An existing tooltip supplies its own initial delay; otherwise kHoverTimeMs applies.
    track.dwHoverTime = m_toolTip ? DWORD(SendMessageA(m_toolTip, TTM_GETDELAYTIME, TTDT_INITIAL, 0)) : kHoverTimeMs;
    TrackMouseEvent(&track);
    m_tracking = true;
    m_hoverFlag = true;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void ImageButtonEx::Released(HWND hwnd, LPARAM lParam)
{
    if (!m_enabled)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    // The macros keep the sign, so a point left of or above the button is negative and fails the
    // test below. The right and bottom edges are outside: a button 80 wide takes x from 0 to 79.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    // Where the pointer left the button, the release belongs to the window
    // under it: nothing is clicked.
    if (x < client.left || x >= client.right || y < client.top || y >= client.bottom)
        return;
    ReleaseCapture();
    RemoveToolTip();
    // The next mouse move asks for hover and leave again, so the tooltip can return after a click.
    m_tracking = false;
    // Posted, not sent: the owner handles the click after this method has returned, and may then
    // destroy the button. The zero high word is the code of a plain click.
    PostMessageA(m_notify, WM_COMMAND, MAKEWPARAM(WORD(m_id), 0), reinterpret_cast<LPARAM>(m_hwnd));
}

LRESULT ImageButtonEx::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (!m_tracking)
            TrackMouse(hwnd);
        return 0;
    case WM_MOUSEHOVER:
        // The hover request is used up by this message while the leave request stays, so a resting
        // pointer brings the tip once.
        CreateToolTip();
        return 0;
    case WM_MOUSELEAVE:
        RemoveToolTip();
        // The leave message ends the system's tracking, so the next move has to start it anew.
        m_tracking = false;
        m_hoverFlag = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP:
        Released(hwnd, lParam);
        return 0;
    // Swallowed here, because the default handling would turn it into WM_CONTEXTMENU.
    case WM_RBUTTONUP:
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void ImageButtonExList::Add(ImageButtonEx *button)
{
    ButtonList &list = Buttons();
    CAutoLock lock(&list.lock);
    list.buttons.push_back(button);
}

void ImageButtonExList::Remove(ImageButtonEx *button)
{
    ButtonList &list = Buttons();
    CAutoLock lock(&list.lock);
    // Removes each entry equal to the pointer and does nothing when there is none, as for a button
    // that was never created.
    list.buttons.remove(button);
}

// Null for a window that is not in the list. The lock covers only the search; the button still
// belongs to whoever made it.
ImageButtonEx *ImageButtonExList::Find(HWND hwnd)
{
    ButtonList &list = Buttons();
    CAutoLock lock(&list.lock);
    auto it = std::find_if(list.buttons.begin(), list.buttons.end(),
                           [hwnd](ImageButtonEx *b) { return b->GetHwnd() == hwnd; });
    return it == list.buttons.end() ? nullptr : *it;
}
