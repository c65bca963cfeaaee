/*
 * Keeps one local day on a horizontal pixel scale and draws it: ruler, recorded spans, play cursor
 * and clip band. Everything rests on m_leftOffset, the seconds since the day start at pixel 0, and
 * m_secondsPerPixel, which PixelToTime and TimeToPixel use in opposite directions. Zooming,
 * scrolling, changing the day or setting the cursor alters only this state; Refresh then turns it
 * into pictures, called by the timer at a limited rate or directly after a click. A derived bar
 * has to create the ruler, cursor line and rows, and the scale needs a width above 0 before Zoom
 * or ResetZoom divides by it.
 */
#include "interface/windows/scaled_time_base.h"

#include "interface/dialogs/dialog_opening.h"
#include "interface/controls/image_button.h"
#include "interface/windows/play_window.h"
#include "interface/dialogs/select_playing_time.h"
#include "interface/windows/shell_routes.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_tool_bar.h"
#include "common/helper.h"
#include "platform/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// In rising order, as Zoom searches it from the front. Each value needs a row in kTickTable too,
// or the ruler at that zoom has no ticks.
constexpr int kZoomSteps[] = {1, 2, 4, 8, 24, 40};
constexpr int kLabelledTickLength = 6;
constexpr int kShortTickLength = 3;
// A label "hh:mm" starts this far left of its tick and must end by this
// far right of it inside the ruler.
constexpr int kLabelLeft = 10;
constexpr int kLabelRight = 15;
constexpr COLORREF kTimeBaseButtonBackground = 0x5A5A5A;

// Seconds between labelled and short ticks by zoom.
struct TickSpacing {
    int zoom;
    int labelled;
    int shortTick;
};
// The labelled spacing is twice the short one, so labels fall on every second tick. It also equals
// kMoveSeconds / zoom (7200 / 8 = 900), so one scroll step shifts the ruler by exactly one
// labelled tick.
constexpr TickSpacing kTickTable[] = {{1, 7200, 3600}, {2, 3600, 1800}, {4, 1800, 900},
                                      {8, 900, 450},   {24, 300, 150},  {40, 180, 90}};

// A bitmap the size of a window's area, drawn in memory and copied onto the
// window in one step.
class Canvas {
public:
    Canvas(HWND target, int width, int height) : m_target(target), m_width(width), m_height(height)
    {
        // A paint still owed to the window would cover the picture at once.
        UpdateWindow(target);
        m_window = GetDC(target);
        // With no device context or an empty area m_dc and m_bitmap stay null: Dc() then gives
        // null and the destructor releases only what was obtained.
        if (!m_window || width <= 0 || height <= 0)
            return;
        m_dc = CreateCompatibleDC(m_window);
        m_bitmap = CreateCompatibleBitmap(m_window, width, height);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas()
    {
        if (m_dc) {
            // GDI does not delete a bitmap that is still selected into a device context, so the
            // old one goes back first.
            SelectObject(m_dc, m_old);
            DeleteObject(m_bitmap);
            DeleteDC(m_dc);
        }
        if (m_window)
            ReleaseDC(m_target, m_window);
    }
    // A copy would free the same GDI handles a second time.
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // Null when there is nothing to draw on; callers test this before they use Fill or CopyOut.
    HDC Dc() const { return m_bitmap ? m_dc : nullptr; }
    // The right and bottom edges of r are not painted, as usual for FillRect.
    void Fill(const RECT &r, COLORREF colour)
    {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(m_dc, &r, brush);
        DeleteObject(brush);
    }
    void CopyOut() { BitBlt(m_window, 0, 0, m_width, m_height, m_dc, 0, 0, SRCCOPY); }

private:
    HWND m_target;
    int m_width, m_height;
    HDC m_window = nullptr;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// The caller owns the font and must delete it once it is no longer selected anywhere.
HFONT UiFont(int height, int weight)
{
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
}

// Converting a double outside the range of int is undefined, so it is limited first. The cast
// drops the fraction towards zero: -0.5 becomes 0, which is why TimeToPixel floors before calling.
int ClampToInt(double v)
{
    // Far beyond any window, still far from the ends of int.
    constexpr double kFar = 1 << 28;
    return int(std::clamp(v, -kFar, kFar));
}

bool ContainsPoint(const RECT &r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

ScaledTimeBase::ScaledTimeBase(HWND parent, HINSTANCE instance, int x, int y, int width, int height)
{
    SetParent(parent);
    SetInstance(instance);
    SetRect(x, y, width, height);
    // The rows, ruler and cursor line become children of this window, so their places count from
    // the bar's top left corner.
    m_hwnd = CreateWindowExA(0, "TimeWnd", "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr, instance,
                             nullptr);
    m_visible = m_hwnd != nullptr;
    // A layered tool window from the start: made a plain pop-up first, it
    // would get a native window of its own before turning into the band
    // over the bar, and take every window beside the bar's panel with it
    // (each then a native window found among the program's top windows).
    m_clip = CreateWindowExA(WS_EX_LAYERED | WS_EX_TOOLWINDOW, "ClipWnd", "",
                             WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, m_hwnd, nullptr, instance,
                             nullptr);
    if (m_clip) {
        // A layered window shows nothing until its attributes are set, so this comes before any
        // later ShowWindow.
        SetLayeredWindowAttributes(m_clip, kClipKey, kClipAlpha, LWA_ALPHA);
        ShowWindow(m_clip, SW_HIDE);
    }
    // Kept for the bar's lifetime because DrawCursor uses it twice in each Refresh; the ruler's
    // font is made anew for each drawing.
    m_cursorFont = UiFont(16, FW_DONTCARE);
}

ScaledTimeBase::~ScaledTimeBase()
{
    if (m_clip)
        DestroyWindow(m_clip);
    // Before the windows they sit in (the viewer's page buttons too).
    DeleteButtons();
    for (TextLabel &label : m_labels)
        label.Destroy();
    for (const Row &row : m_rows)
        DestroyWindow(row.hwnd);
    m_cursorLine.Destroy();
    m_ruler.Destroy();
    if (m_cursorFont)
        DeleteObject(m_cursorFont);
    // Last, because destroying it also destroys its remaining children, whose handles the lines
    // above still use.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// --- Zoom and scrolling ---------------------------------------------------------

void ScaledTimeBase::Zoom(bool in)
{
    const int steps = int(std::size(kZoomSteps));
    int at = 0;
    // Finds the first step not below the present zoom, stopping at the last one. Zoom 8 gives
    // index 3, so zooming in leads to 24 and out to 4.
    while (at < steps - 1 && kZoomSteps[at] < m_zoom)
        ++at;
    const int next = std::clamp(at + (in ? 1 : -1), 0, steps - 1);
    // Already at the end of the table: the offset stays too, so a further press does not shift a
    // scrolled view.
    if (float(kZoomSteps[next]) == m_zoom)
        return;
    m_zoom = float(kZoomSteps[next]);
    UpdateScaleWidth();
    const int64_t length = m_day.Length();
    m_visibleSpan = double(length) / double(m_zoom);
    m_secondsPerPixel = m_visibleSpan / double(m_scaleWidth);
    // The cursor keeps the pixel it has at zoom 1. A cursor off the day is
    // taken at the day's nearer end, so that the view stays inside the day.
    const double d = double(std::clamp<int64_t>(m_cursor - m_dayStart, 0, length));
    // Example with a day of 86400 seconds, 960 pixels and the cursor at 43200: zoom 1 has 90
    // seconds per pixel and the cursor at pixel 480. Zoom 2 has 45, so the offset is 43200 - 43200
    // * 45 / 90 = 21600, and (43200 - 21600) / 45 is 480 again.
    m_leftOffset = d - std::trunc(d * m_secondsPerPixel / (double(length) / m_scaleWidth));
}

void ScaledTimeBase::ResetZoom()
{
    if (m_zoom == 1)
        return;
    m_zoom = 1;
    UpdateScaleWidth();
    m_visibleSpan = double(m_day.Length());
    m_secondsPerPixel = m_visibleSpan / m_scaleWidth;
    // At zoom 1 the visible span is the whole day, so no other offset keeps the view inside it.
    m_leftOffset = 0;
}

bool ScaledTimeBase::CanMoveLeft() const
{
    // Only whole steps count: at zoom 4 a step is 1800 seconds, so an offset of 1000 cannot move
    // left.
    return m_leftOffset - kMoveSeconds / m_zoom >= 0;
}

bool ScaledTimeBase::CanMoveRight() const
{
    // The visible span rather than width x seconds per pixel, whose rounding
    // could forbid the last step to the day's end.
    return m_visibleSpan + m_leftOffset + kMoveSeconds / m_zoom <= double(m_day.Length());
}

void ScaledTimeBase::Move(bool right)
{
    if (right ? !CanMoveRight() : !CanMoveLeft())
        return;
    m_leftOffset += (right ? 1 : -1) * kMoveSeconds / m_zoom;
}

// --- Conversions ------------------------------------------------------------------

double ScaledTimeBase::PixelToTime(int x) const
{
    return x * m_secondsPerPixel + m_leftOffset + double(m_dayStart);
}

// The inverse of PixelToTime, to the pixel. At 90 seconds per pixel and offset 0, a moment 45
// seconds before the day start gives floor(-0.5) = -1, which DrawCursor hides.
int ScaledTimeBase::TimeToPixel(int64_t utcSeconds) const
{
    // Rounded down, so that a moment left of the scale lies left of pixel 0.
    return ClampToInt(std::floor((double(utcSeconds - m_dayStart) - m_leftOffset) / m_secondsPerPixel));
}

// --- The day, the cursor and the clip band ----------------------------------------

void ScaledTimeBase::SetDay(PDate day)
{
    m_day = LocalDay(day);
    m_dayStart = m_day.Start();
    // The zoom shows the same share of a longer or shorter day; the view
    // stays inside it.
    m_visibleSpan = double(m_day.Length()) / double(m_zoom);
    // Before the first layout the width is 0 and the division has to wait; DrawRuler works the
    // value out again anyway.
    if (m_scaleWidth > 0)
        m_secondsPerPixel = m_visibleSpan / m_scaleWidth;
    // The span must be updated first, as it sets the upper limit. At zoom 2 an offset of 43200 on
    // a 24-hour day becomes 41400 on a 23-hour one (82800 - 41400).
    m_leftOffset = std::clamp(m_leftOffset, 0.0, double(m_day.Length()) - m_visibleSpan);
}

void ScaledTimeBase::SetCursor(int64_t utcSeconds)
{
    // Neither repaints nor seeks; the line moves at the next Refresh.
    m_cursor = utcSeconds;
}

void ScaledTimeBase::SetClipMode(bool on)
{
    // Switching on puts both ends at the cursor; switching off moves only the end, so the clip
    // runs from the cursor's place then to its place now.
    m_clipEnd = m_cursor;
    if (on) {
        m_clipStart = m_cursor;
        m_clipping = true;
        ShowWindow(m_clip, SW_SHOWNOACTIVATE);
    } else {
        m_clipping = false;
        MoveWindow(m_clip, 0, 0, 0, 0, TRUE);
        ShowWindow(m_clip, SW_HIDE);
    }
    // The cursor may have gone back while marking: a start of 5000 and an end of 3000 become 3000
    // to 5000. After switching on both are equal and nothing changes.
    if (m_clipEnd < m_clipStart)
        std::swap(m_clipStart, m_clipEnd);
}

void ScaledTimeBase::CancelClip()
{
    // Unlike SetClipMode(false), this leaves the start and end marks as they were.
    m_clipping = false;
    MoveWindow(m_clip, 0, 0, 0, 0, FALSE);
    ShowWindow(m_clip, SW_HIDE);
}

// --- Painting ---------------------------------------------------------------------------

std::vector<ScaledTimeBase::Tick> ScaledTimeBase::RulerTicks(const LocalDay &day, float zoom, double leftOffset,
                                                             double visibleSpan, int scaleWidth)
{
    std::vector<Tick> ticks;
    const TickSpacing *spacing = nullptr;
    for (const TickSpacing &s : kTickTable) {
        // Exact comparison works because small whole numbers have exact float values and m_zoom is
        // set only from such numbers.
        if (float(s.zoom) == zoom)
            spacing = &s;
    }
    if (!spacing || scaleWidth <= 0)
        return ticks;
    const double secondsPerPixel = visibleSpan / scaleWidth;
    // From the whole second of the left offset on, where the clock reads a
    // multiple of the short spacing.
    for (const LocalDay::Mark &mark : day.ClockMarks(leftOffset, leftOffset + visibleSpan, spacing->shortTick)) {
        // With offset 0 and 90 seconds per pixel, the mark 7200 seconds into the day lands on
        // pixel 80.
        const int x = ClampToInt((double(mark.elapsed) - leftOffset) / secondsPerPixel);
        // Tested on the clock reading, not the elapsed seconds: after a clock change the two
        // differ, and labels must stay on round local times.
        const bool labelled = mark.clock % spacing->labelled == 0;
        // A tick at pixel 0 is still drawn long but gets no text, since the text would start at
        // -10 and be cut off.
        const bool fits = x - kLabelLeft >= 0 && x + kLabelRight <= scaleWidth;
        ticks.push_back(Tick{x, mark.elapsed, mark.clock, labelled, labelled && fits});
    }
    return ticks;
}

void ScaledTimeBase::DrawRuler()
{
    // The bar's width may have changed since the last drawing. Scale width and seconds per pixel
    // are renewed here, before Refresh draws the bars and the final cursor with them.
    UpdateScaleWidth();
    m_secondsPerPixel = m_visibleSpan / m_scaleWidth;
    const int width = m_ruler.width, height = m_ruler.height;
    Canvas canvas(m_ruler.hwnd, width, height);
    HDC dc = canvas.Dc();
    if (!dc)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HFONT font = UiFont(13, FW_NORMAL);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldFont = SelectObject(dc, font);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // One pixel larger on each side, so the black outline falls outside the bitmap and only the
    // white fill shows.
    Rectangle(dc, -1, -1, width + 1, height + 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    for (const Tick &tick : RulerTicks(m_day, m_zoom, m_leftOffset, m_visibleSpan, m_scaleWidth)) {
        MoveToEx(dc, tick.x, height - kShortTickLength, nullptr);
        // LineTo leaves out its end point, so the last pixel drawn is in row height - 1.
        LineTo(dc, tick.x, height);
        if (!tick.labelled)
            continue;
        MoveToEx(dc, tick.x, height - kLabelledTickLength, nullptr);
        LineTo(dc, tick.x, height);
        if (tick.label) {
            char text[16];
            // A clock of 27000 gives 27000 / 3600 = 7 and 1800 / 60 = 30, written "07:30".
            std::snprintf(text, sizeof text, "%02d:%02d", int(tick.clock / 3600), int(tick.clock % 3600 / 60));
            TextOutA(dc, tick.x - kLabelLeft, height - kLabelledTickLength - 10, text, int(std::strlen(text)));
        }
    }
    // The pen and font must be out of the device context before they can be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(font);
    DeleteObject(pen);
    canvas.CopyOut();
}

// Centres the text on the line but keeps it on the scale, taking it as 112 pixels wide. On 960
// pixels, cursor 480 gives 56; cursor 20 gives 20, so the text starts at 0; cursor 950 gives 950 -
// 960 + 112 = 102, so it runs from 848 to 960.
int ScaledTimeBase::CursorTextOffset(int cursorPixel, int scaleWidth)
{
    if (cursorPixel < kCursorTextHalf)
        return cursorPixel;
    if (scaleWidth < cursorPixel + kCursorTextHalf)
        return cursorPixel - scaleWidth + 2 * kCursorTextHalf;
    return kCursorTextHalf;
}

void ScaledTimeBase::DrawCursor(int64_t utcSeconds)
{
    const int c = TimeToPixel(utcSeconds);
    const bool shown = c >= 0 && c <= m_scaleWidth;
    ShowWindow(m_cursorLine.hwnd, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
    MoveWindow(m_cursorLine.hwnd, c + kRulerX, m_cursorLine.y, 2, GetCursorHeight(), TRUE);
    // A hidden line writes nothing: its text would stay behind on the ruler.
    if (!shown)
        return;
    const std::string text = LocalDateTimeText(utcSeconds);
    // Does the paint owed after the move now; done later, it could wipe out the text written
    // below.
    UpdateWindow(m_cursorLine.hwnd);
    HDC dc = GetDC(m_cursorLine.hwnd);
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, m_cursorFont);
    SetTextColor(dc, kCursorTextColour);
    SetBkMode(dc, TRANSPARENT);
    // Coordinates count from the line's own window, so the negative values put the text above the
    // line and to its left, over the ruler.
    TextOutA(dc, -CursorTextOffset(c, m_scaleWidth), -kCursorTextRise, text.c_str(), int(text.size()));
    SelectObject(dc, old);
    ReleaseDC(m_cursorLine.hwnd, dc);
}

void ScaledTimeBase::DrawSegments()
{
    const int64_t dayEnd = m_dayStart + m_day.Length();
    for (const auto &[channel, bars] : m_bars) {
        if (bars.empty())
            continue;
        // Every bar of a channel lies on the same row.
        Canvas canvas(bars.front().row, m_scaleWidth + 1, m_rowHeight);
        if (!canvas.Dc())
            continue;
        // Clears the whole row first, so bars from an earlier zoom, offset or day do not remain.
        canvas.Fill(RECT{0, 0, m_scaleWidth + 1, m_rowHeight}, kRowColour);
        // Layer 1 is painted last and so lies on top where records overlap. A bar with a layer
        // outside 1 to 5 is not drawn.
        for (int layer = 5; layer >= 1; --layer) {
            for (const record_bar &bar : bars) {
                const int64_t end = bar.start + bar.duration;
                // Only what lies in the shown day; a record of no length
                // shows where it stands.
                if (bar.layer != layer || bar.start >= dayEnd || end < m_dayStart ||
                    (end == m_dayStart && bar.duration > 0))
                    continue;
                // Both ends are cut to the day and counted from its start, so a record running
                // over midnight shows only this day's part.
                const int64_t from = std::max(bar.start, m_dayStart) - m_dayStart;
                const int64_t to = std::min(end, dayEnd) - m_dayStart;
                const double x = (double(from) - m_leftOffset) / m_secondsPerPixel;
                const double w = double(to - from) / m_secondsPerPixel;
                const int left = ClampToInt(x);
                // The extra 1 keeps short records visible: 45 seconds at 90 per pixel is a width
                // of 0.5, cut to 0, yet one pixel is filled. Parts scrolled out of view fall
                // outside the bitmap and are clipped by GDI.
                canvas.Fill(RECT{left, bar.top, left + ClampToInt(w) + 1, bar.top + bar.height - 1}, bar.colour);
            }
        }
        canvas.CopyOut();
    }
}

void ScaledTimeBase::PlaceClipWindow()
{
    int a = std::max(0, TimeToPixel(m_clipStart));
    int v = TimeToPixel(m_cursor) - a;
    // The cursor lies before the start: start 300 and cursor 200 give v = -100, turned into a band
    // from 200 with width 100.
    if (v < 0) {
        v = -v;
        a -= v;
    }
    // What of [a, a + v] lies on the scale; the band ends at its mark.
    if (a < 0) {
        v += a;
        a = 0;
    }
    v = std::min(v, m_scaleWidth - a);
    if (v <= 0) {
        // Only the window is hidden; m_clipping stays set, so a later Refresh shows the band again
        // once part of it is on the scale.
        ShowWindow(m_clip, SW_HIDE);
        return;
    }
    POINT at{a + kRulerX, kRulerHeight};
    // The band is a pop-up window, not a child, so it is placed in screen coordinates and does not
    // move with the bar until the next call.
    ClientToScreen(m_hwnd, &at);
    ShowWindow(m_clip, SW_SHOWNOACTIVATE);
    MoveWindow(m_clip, at.x, at.y, v, GetCursorHeight() - 15, FALSE);
}

void ScaledTimeBase::UpdateMoveButtons()
{
    for (ImageButtonEx *button : {m_moveLeft, m_moveRight}) {
        // The pointers stay null until CreateMoveButton has run for that side.
        if (!button)
            continue;
        button->SetEnabled(button == m_moveLeft ? CanMoveLeft() : CanMoveRight());
        button->Redraw();
    }
}

void ScaledTimeBase::Refresh()
{
    // Moves the line to its new place before the rest is painted. The ruler's CopyOut then covers
    // the text, which is why the cursor is drawn again after the bars.
    DrawCursor(m_cursor);
    DrawRuler();
    DrawSegments();
    DrawCursor(m_cursor);
    UpdateMoveButtons();
    if (m_clipping)
        PlaceClipWindow();
    // Taken after the painting, so the timer's waiting time counts from the end of a repaint,
    // however long it took.
    m_lastRefresh = m_ticks ? m_ticks() : plat::TickCount();
    m_refreshed = true;
}

void ScaledTimeBase::OnTimer()
{
    const uint32_t now = m_ticks ? m_ticks() : plat::TickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms. The flag makes the first call repaint whatever the count is.
    if (!m_refreshed || now - m_lastRefresh >= kRefreshMs)
        Refresh();
}

// An empty function brings back the platform's tick count.
void ScaledTimeBase::SetTickSource(std::function<uint32_t()> ticks)
{
    m_ticks = std::move(ticks);
}

// --- Input --------------------------------------------------------------------------------

namespace {

// UTC seconds as the seek message carries them (32 bits, held to its range).
unsigned SeekSeconds(int64_t utcSeconds)
{
    return unsigned(std::clamp<int64_t>(utcSeconds, 0, UINT32_MAX));
}

} // namespace

void ScaledTimeBase::SeekTo(const PDateTime &when)
{
    // Only the state changes here; unlike OnClick, the line is not redrawn at once.
    m_cursor = when.ToUtcSeconds();
    PostUIMessage(GetMainWindow(), UIMSG_SEEK_TIME, SeekSeconds(m_cursor));
}

bool ScaledTimeBase::IsOwnWindow(HWND window, bool withClip) const
{
    // A row or band that could not be created has a null handle, which a null argument would
    // otherwise match.
    if (!window)
        return false;
    if (withClip && window == m_clip)
        return true;
    return std::any_of(m_rows.begin(), m_rows.end(), [window](const Row &r) { return r.hwnd == window; });
}

bool ScaledTimeBase::PointerPixel(HWND window, int *x) const
{
    POINT pointer{};
    RECT r{};
    if (!GetCursorPos(&pointer) || !GetWindowRect(window, &r) || !ContainsPoint(r, pointer))
        return false;
    // Measured from the bar, not from the clicked window, so rows and clip band give the same
    // scale pixel. On failure *x is left untouched.
    ScreenToClient(m_hwnd, &pointer);
    *x = pointer.x - kRulerX;
    return true;
}

void ScaledTimeBase::OnClick(HWND window)
{
    int x = 0;
    if (!IsOwnWindow(window, true) || !PointerPixel(window, &x))
        return;
    const int64_t t = int64_t(std::floor(PixelToTime(x)));
    PostUIMessage(GetMainWindow(), UIMSG_SEEK_TIME, SeekSeconds(t));
    // Set and redrawn at once, because the posted message is handled only later.
    m_cursor = t;
    Refresh();
}

void ScaledTimeBase::OnRightClick(HWND window)
{
    PlayWindow *play = RoutePlayWindow();
    int x = 0;
    // The clip band is left out, so a right release on it opens nothing. All conditions come
    // before the tool bar is hidden, so a refused click changes nothing on screen.
    if (!IsOwnWindow(window, false) || !play || !play->HasOpenChannels() || !PointerPixel(window, &x))
        return;
    const int64_t t = int64_t(std::floor(PixelToTime(x)));
    if (VideoToolBar *tools = GetVideoToolBar())
        tools->Hide();
    HWND main = GetMainWindow();
    OpenDialog<SelectPlayingTime>(
        [&](SelectPlayingTime &dialog) {
            dialog.SetTime(PDateTime::FromUtcSeconds(t));
            RECT r{};
            GetWindowRect(main, &r);
            // Centres the dialog on the main window: a left edge of 100 and a width of 1000 put
            // its middle at x 600.
            MoveWindow(dialog.GetHwnd(), r.left + (r.right - r.left) / 2 - SelectPlayingTime::kWidth / 2,
                       r.top + (r.bottom - r.top) / 2 - SelectPlayingTime::kHeight / 2, SelectPlayingTime::kWidth,
                       SelectPlayingTime::kHeight, TRUE);
        },
        this, main, m_instance);
}

// --- Windows for the derived bars ------------------------------------------------------

void ScaledTimeBase::UpdateScaleWidth()
{
    // The scale starts at kRulerX (40), so taking off 60 leaves 20 pixels free on the right: a bar
    // 1020 wide has a scale of 960.
    m_scaleWidth = m_width - 60;
}

int ScaledTimeBase::GetCursorHeight()
{
    return m_height - kCursorY;
}

void ScaledTimeBase::CreateRuler(int width, int fontHeight)
{
    m_ruler.Init();
    m_ruler.Create(kRulerHeight, m_hwnd, m_instance, kRulerX, 0, width, kRulerId, " ", fontHeight, 0);
}

void ScaledTimeBase::CreateCursorLine(int height, int fontHeight)
{
    m_cursorLine.Init();
    m_cursorLine.Create(height, m_hwnd, m_instance, kRulerX + 5, kCursorY, 2, kCursorId, "", fontHeight, 0);
}

ImageButtonEx *ScaledTimeBase::CreateMoveButton(bool right, int x, int y, HWND notify)
{
    // The button list owns the button and DeleteButtons ends its life; the pointer returned and
    // the one kept in the member must not be deleted.
    ImageButtonEx *button = AddButton(std::make_unique<ImageButtonEx>());
    button->Create(m_hwnd, m_instance, right ? kMoveRightId : kMoveLeftId, x, y, 16, 16, 22, 0);
    button->LoadPicture(right ? "./image/moreRight.png" : "./image/moreLeft.png", kTimeBaseButtonBackground);
    button->SetToolTip(Helper::Instance().GetText(right ? "IDCS_MOVE_RIGHT" : "IDCS_MOVE_LEFT"));
    if (notify)
        button->SetNotifyWindow(notify);
    (right ? m_moveRight : m_moveLeft) = button;
    return button;
}

HWND ScaledTimeBase::CreateRow(int x, int y, int width, int height)
{
    HWND row = CreateWindowExA(0, "VideoSlider", "VideoSlider", WS_CHILD | WS_VISIBLE, x, y, width, height, m_hwnd,
                               nullptr, m_instance, nullptr);
    // Recording the row lets IsOwnWindow accept clicks on it and the destructor destroy it.
    m_rows.push_back(Row{row, x, y, width, height});
    return row;
}

void ScaledTimeBase::CreateChannelLabel(int number, int x, int y, int width, int height)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    TextLabel label{};
    label.Init();
    label.Create(height, m_hwnd, m_instance, x, y, width, kRulerId, text, 16, SS_CENTER);
    m_labels.push_back(label);
}

// Every bar gets the same row handle; DrawSegments relies on this when it takes the row from the
// first bar.
void ScaledTimeBase::SetBars(unsigned channel, HWND row, const record_list &records, int height)
{
    std::vector<record_bar> &bars = m_bars[channel];
    bars.clear();
    for (const record_list_item &record : records)
        bars.push_back(record_bar::Of(record, row, height));
}

void ScaledTimeBase::RemoveAllBars()
{
    // Removes only the records; the row windows and channel labels stay.
    m_bars.clear();
}

std::vector<HWND> ScaledTimeBase::GetRowWindows() const
{
    std::vector<HWND> rows;
    for (const Row &row : m_rows)
        rows.push_back(row.hwnd);
    return rows;
}

std::vector<HWND> ScaledTimeBase::GetChannelLabels() const
{
    std::vector<HWND> labels;
    for (const TextLabel &label : m_labels)
        labels.push_back(label.hwnd);
    return labels;
}

std::vector<record_bar> ScaledTimeBase::GetBars(unsigned channel) const
{
    // Uses find because operator[] would add an entry for an unknown channel; such a channel gives
    // an empty list.
    auto it = m_bars.find(channel);
    return it == m_bars.end() ? std::vector<record_bar>{} : it->second;
}
