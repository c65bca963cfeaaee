// Port displays: what puts a port's pictures into a window. The video play
// manager maps each port to one. A single-window display shows one port in
// its own window: the thread that hands it a picture (the clock thread)
// only queues it, and a drawing thread of the pool draws the pictures in
// their order; a shared-window display (share_wnd_port_display.h) shows
// several ports in the cells of one window from a render thread of its own.
//
// Every operation names the port it is for. An operation a display does not
// support answers false.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/display/draw_pool.h"
#include "mediaplay/display/port_texture_unit.h"
#include "mediaplay/display/video_display.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

#include <cstdint>
#include <deque>
#include <mutex>

class CPortDisplay {
public:
    CPortDisplay(CVideoDisplay *display, HWND wnd) : m_display(display), m_window{wnd, 0, 0} {}
    virtual ~CPortDisplay() = default;
    CPortDisplay(const CPortDisplay &) = delete;
    CPortDisplay &operator=(const CPortDisplay &) = delete;

    virtual bool Stop(int) { return false; }
    // Keeps the picture with a reference of its own and shows it.
    virtual bool InputPicture(int, _decoded_picture *) { return false; }
    virtual bool RefreshPlay(int) { return false; }
    // The current picture, no reference added; null before the first.
    virtual _decoded_picture *GetPicture(int) { return nullptr; }
    virtual bool SetDrawFun(int, DrawFun, void *) { return false; }
    // Zoom: with enable and rect, only that part of the picture is shown.
    virtual bool SetDisplayRegion(int, unsigned, const RECT *, HWND, BOOL) { return false; }
    virtual bool SetResolutionChangeCBFun(int, ResolutionChangeCBFun, void *) { return false; }
    virtual bool SetAspectRatio(int, int, int) { return false; }
    virtual bool SetDisplayRect(int, int, int, int, int) { return false; }
    virtual bool Resize(int, int, int) { return false; }
    virtual bool GetPictureSize(int, int *, int *) { return false; }
    // The registry of the engine, the same for every display.
    bool SetStatePicture(int id, const char *path) { return m_display->SetStatePicture(id, path); }
    virtual bool ShowStatePicture(int, int) { return false; }
    virtual bool HideStatePicture(int, int) { return false; }
    virtual bool ShowPicture(int, const char *) { return false; }
    // wide: text is UTF-16, else UTF-8.
    virtual bool ShowTopLeftText(int, const void *, bool) { return false; }
    virtual bool ShowBottomLeftText(int, const void *, bool) { return false; }
    virtual bool ShowBottomRightText(int, const char *) { return false; }
    virtual bool ShowMotionRect(int, int, int, const uint32_t *) { return false; }
    virtual bool ShowROIRect(int, const roi_rect_record *) { return false; }
    // Two operations of three arguments that no caller uses.
    virtual bool Reserved21(int, int, int) { return false; }
    virtual bool Reserved22(int, int, int) { return false; }
    // The reported time of the current picture, 100 ns units.
    virtual bool GetPlayFrameTime(int, int64_t *) { return false; }
    virtual bool ShowOSDInfoByCoord(int, int, int, int, int) { return false; }
    virtual bool ShowMiddleText(int, const char *) { return false; }
    virtual bool AddRenderWndToPort(int, HWND) { return false; }
    virtual bool RemoveRenderWndToPort(int, HWND) { return false; }

    HWND Window() const { return m_window.hWnd; }

protected:
    CVideoDisplay *const m_display;
    window_record m_window; // the client size: 0 until measured
};

// One port in its own window. Its operations come under the video play
// manager's lock and take the display's lock; pictures are queued under the
// queue lock alone, so the delivering thread never waits for a draw.
class CSingleWndPortDisplay : public CPortDisplay, public CDrawClient {
public:
    // pool: where pictures are drawn; null draws each on the thread that
    // hands it over.
    CSingleWndPortDisplay(CVideoDisplay *display, HWND wnd, CDrawPool *pool = nullptr)
        : CPortDisplay(display, wnd), m_pool(pool)
    {
    }
    ~CSingleWndPortDisplay() override;

    // Pictures queued at most; a window that cannot keep up loses its
    // oldest undrawn ones, never the order. Pictures come when they fall
    // due, so a deeper queue would only show late pictures later, and on a
    // loaded machine sixteen deep queues held the decoders' buffers longer
    // and longer: the resident memory still grew after a minute of play.
    static constexpr size_t kMaxQueued = 3;

    // Measures the window, places the unit over it and draws the
    // background. A window that cannot be measured stays of size 0.
    void Create(int nPort);

    bool Stop(int nPort) override;
    bool InputPicture(int nPort, _decoded_picture *picture) override;
    bool RefreshPlay(int nPort) override;
    _decoded_picture *GetPicture(int nPort) override;
    bool SetDrawFun(int nPort, DrawFun fn, void *user) override;
    bool SetDisplayRegion(int nPort, unsigned index, const RECT *rect, HWND renderWnd, BOOL enable) override;
    bool SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user) override;
    bool SetAspectRatio(int nPort, int w, int h) override;
    bool SetDisplayRect(int nPort, int x, int y, int width, int height) override;
    bool Resize(int nPort, int width, int height) override;
    bool GetPictureSize(int nPort, int *width, int *height) override;
    bool ShowStatePicture(int nPort, int id) override;
    bool HideStatePicture(int nPort, int id) override;
    bool ShowPicture(int nPort, const char *path) override;
    bool ShowTopLeftText(int nPort, const void *text, bool wide) override;
    bool ShowBottomLeftText(int nPort, const void *text, bool wide) override;
    bool ShowBottomRightText(int nPort, const char *text) override;
    bool ShowMotionRect(int nPort, int columns, int rows, const uint32_t *bits) override;
    bool ShowROIRect(int nPort, const roi_rect_record *record) override;
    bool GetPlayFrameTime(int nPort, int64_t *time) override;
    bool ShowOSDInfoByCoord(int nPort, int, int, int, int) override;
    bool ShowMiddleText(int nPort, const char *text) override;

    // Draws the oldest queued picture (a drawing thread).
    bool DrawNext() override;
    // Pictures waiting to be drawn, and those the window lost because it
    // could not keep up, for tests.
    size_t QueuedForTest();
    size_t DroppedForTest();

private:
    // One draw with change made inside it, after the begin; false (and no
    // change) for a window of no size or a begin that failed, else the
    // change's answer.
    template <class Change>
    bool Draw(Change change) REQUIRES(m_lock);
    bool Redraw() REQUIRES(m_lock);
    // An overlay that changes at once on a window of no size (answering
    // false), else only inside a draw.
    template <class Change>
    bool ChangeOverlay(Change change) REQUIRES(m_lock);
    void CheckPort(int nPort) REQUIRES(m_lock);
    // Drops the queued pictures and the last one handed over.
    void DropQueued();

    CDrawPool *const m_pool;
    CCriticalSection m_lock; // the display's lock; held while a draw runs
    int m_port GUARDED_BY(m_lock) = -1;
    port_unit m_unit GUARDED_BY(m_lock){}; // its picture: the last one drawn
    plat::Mutex m_queueLock; // a leaf; guards the three below
    std::deque<_decoded_picture *> m_queued; // one reference each, oldest first
    _decoded_picture *m_latest = nullptr;    // the last one handed over (reference)
    size_t m_dropped = 0;                    // queued pictures given up undrawn
};
