// The zoomable one-day scale of both time bars: the bar's own window
// ("TimeWnd") with a ruler of hours and minutes, a row per channel with its
// recorded spans, a cursor line at the play position with its date and
// time, move buttons to scroll, and a translucent band ("ClipWnd") over the
// rows while a clip is marked. Pixel 0 of the scale is the ruler's left
// end, kRulerX pixels right of the bar's left edge.
//
// Times are UTC seconds (signed 64-bit). The shown day (LocalDay) runs
// from the UTC second of its local midnight to the next day's, 23, 24 or 25
// hours: bars, cursor and clicks are all placed by their seconds since that
// start, and the ruler's hours are the local clock's at each place, so on a
// day the clocks change the cursor's time, the hour under it and a click
// there name the same moment. Bars outside the day are clipped away.
//
// The main bar (ScaledTimeViewer) and the export time line (TimeView)
// derive from it and lay out its windows. UI thread only.
#pragma once

#include "common/pdate.h"
#include "interface/controls/base_item.h"
#include "interface/controls/record_type.h"
#include "interface/controls/text_label.h"
#include "interface/shell/local_day.h"
#include "interface/windows/time_bar_control.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ImageButtonEx;

class ScaledTimeBase : public BaseItem, public TimeBarControl {
public:
    static constexpr int kRulerX = 40;
    static constexpr int kRulerHeight = 30;
    // The cursor line's top; its date and time stand kCursorTextRise above it.
    static constexpr int kCursorY = 15;
    static constexpr int kCursorTextRise = 16;
    static constexpr int kCursorTextHalf = 56;
    static constexpr COLORREF kCursorTextColour = 0xD2BA40;
    static constexpr COLORREF kRowColour = 0x787878;
    static constexpr COLORREF kClipKey = 0xD2BA40;
    static constexpr BYTE kClipAlpha = 150;
    // Scrolling moves by kMoveSeconds / zoom (2 hours at zoom 1).
    static constexpr double kMoveSeconds = 7200;
    // The least time between two repaints of the timer.
    static constexpr uint32_t kRefreshMs = 300;
    static constexpr int kMoveLeftId = 6054, kMoveRightId = 6055;
    static constexpr int kRulerId = 6000, kCursorId = 10001;

    // Its "TimeWnd" window at the place in the parent, and the hidden clip
    // band (a layered tool window owned by it, alpha kClipAlpha).
    ScaledTimeBase(HWND parent, HINSTANCE instance, int x, int y, int width, int height);
    // Destroys every window it made.
    ~ScaledTimeBase() override;

    // --- Zoom and scrolling ---------------------------------------------------

    // The cursor's place on the day (clamped to it) keeps its pixel.
    void Zoom(bool in) override;
    void ResetZoom() override;
    float GetZoom() const override { return m_zoom; }
    bool CanMoveLeft() const;
    bool CanMoveRight() const;
    // Scrolls by one step when that direction can move.
    void Move(bool right);

    // --- Conversions -------------------------------------------------------------

    // UTC seconds of a scale pixel.
    double PixelToTime(int x) const;
    // The scale pixel of UTC seconds, rounded down (far times are
    // held to a pixel far off the scale, never wrapped).
    int TimeToPixel(int64_t utcSeconds) const;

    // --- The day, the cursor and the clip band --------------------------------

    // Shows that day (from its local midnight), at the zoom it has.
    virtual void SetDay(PDate day);
    int64_t GetDayStart() const { return m_dayStart; }
    // Seconds from the day's start to the next day's.
    int64_t GetDayLength() const { return m_day.Length(); }
    virtual void SetCursor(int64_t utcSeconds);
    int64_t GetCursor() const { return m_cursor; }
    void SetClipMode(bool on) override;
    void CancelClip() override;
    int64_t GetClipStart() const { return m_clipStart; }
    int64_t GetClipEnd() const { return m_clipEnd; }
    bool IsClipping() const { return m_clipping; }

    // --- Painting ------------------------------------------------------------------

    // Cursor, ruler, bars, the cursor again (its text over the new ruler),
    // the move buttons and the clip band.
    void Refresh();
    // The timers' callback: Refresh once kRefreshMs have passed since the last.
    void OnTimer();
    // Where the tick count comes from (tests step it by hand).
    void SetTickSource(std::function<uint32_t()> ticks);

    // --- Input ------------------------------------------------------------------------

    // The cursor goes to that moment and every pane is sought there
    // (UIMSG_SEEK_TIME to the main window).
    void SeekTo(const PDateTime &when);
    // A left release on one of its rows or its clip band, with the pointer
    // inside it: seeks to the time under the pointer. Other windows: nothing.
    virtual void OnClick(HWND window);
    // A right release on one of its rows, with the pointer inside and a
    // channel playing: the play-time dialog, its picker at the time under
    // the pointer.
    virtual void OnRightClick(HWND window);

    // --- What tests and owners look at --------------------------------------------

    double GetLeftOffset() const { return m_leftOffset; }
    double GetSecondsPerPixel() const { return m_secondsPerPixel; }
    int GetScaleWidth() const { return m_scaleWidth; }
    HWND GetClipWindow() const { return m_clip; }
    HWND GetRulerWindow() const { return m_ruler.hwnd; }
    HWND GetCursorWindow() const { return m_cursorLine.hwnd; }
    ImageButtonEx *GetMoveButton(bool right) const { return right ? m_moveRight : m_moveLeft; }
    std::vector<HWND> GetRowWindows() const;
    std::vector<HWND> GetChannelLabels() const;
    // The bars of a channel, as they were given.
    std::vector<record_bar> GetBars(unsigned channel) const;

    // The ticks of the ruler of that day over a scale of that width: where
    // the local clock reads a whole multiple of the zoom's short spacing, a
    // labelled tick at a multiple of its labelled spacing, and whether the
    // label fits the ruler. Nothing for zooms off the table.
    struct Tick {
        int x;
        int64_t seconds; // since the day start
        int64_t clock;   // the local clock's seconds since midnight there
        bool labelled;
        bool label;
    };
    static std::vector<Tick> RulerTicks(const LocalDay &day, float zoom, double leftOffset, double visibleSpan,
                                        int scaleWidth);
    // Where the cursor's date and time start, left of its line.
    static int CursorTextOffset(int cursorPixel, int scaleWidth);

protected:
    // A stand-in for tests of the procedures: no window.
    ScaledTimeBase() = default;

    struct Row {
        HWND hwnd;
        int x, y, width, height;
    };

    // The scale's width from the bar's width.
    virtual void UpdateScaleWidth();
    // The cursor line's height; the clip band is 15 less.
    virtual int GetCursorHeight();

    void DrawRuler();
    void DrawCursor(int64_t utcSeconds);
    void DrawSegments();
    void PlaceClipWindow();
    void UpdateMoveButtons();

    // The windows derived bars lay out.
    void CreateRuler(int width, int fontHeight);
    void CreateCursorLine(int height, int fontHeight);
    ImageButtonEx *CreateMoveButton(bool right, int x, int y, HWND notify);
    HWND CreateRow(int x, int y, int width, int height);
    void CreateChannelLabel(int number, int x, int y, int width, int height);
    // Replaces a channel's bars by one per record, on that row.
    void SetBars(unsigned channel, HWND row, const record_list &records, int height);
    void RemoveAllBars();
    // The row or clip window that is the bar's own; false for any other.
    bool IsOwnWindow(HWND window, bool withClip) const;
    // The scale pixel under the pointer, when it lies inside the window.
    bool PointerPixel(HWND window, int *x) const;
    // Tells the timer to repaint at its next tick.
    void ForgetLastRefresh() { m_lastRefresh = 0; m_refreshed = false; }

    // The scale.
    int m_scaleWidth = 0;
    double m_secondsPerPixel = 1;
    double m_visibleSpan = 86400;
    double m_leftOffset = 0; // seconds since the day start at pixel 0
    float m_zoom = 1;

    LocalDay m_day;
    int64_t m_dayStart = m_day.Start();
    int64_t m_cursor = 0;
    int64_t m_clipStart = 0;
    int64_t m_clipEnd = 0;
    bool m_clipping = false;

    TextLabel m_ruler{};
    TextLabel m_cursorLine{};
    HFONT m_cursorFont = nullptr;
    int m_rowHeight = 0;
    std::vector<Row> m_rows;
    std::vector<TextLabel> m_labels;
    std::map<unsigned, std::vector<record_bar>> m_bars;
    // Owned by the button list.
    ImageButtonEx *m_moveLeft = nullptr;
    ImageButtonEx *m_moveRight = nullptr;
    HWND m_clip = nullptr;

private:
    std::function<uint32_t()> m_ticks;
    uint32_t m_lastRefresh = 0;
    bool m_refreshed = false;
};
