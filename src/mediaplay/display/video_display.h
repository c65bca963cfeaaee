// The display engine: every picture the player shows reaches its window
// here. Drawing into a window is one transaction under that window's draw
// lock: BeginDraw takes the window's back buffer (a 32-bit image of the
// client size) and clears it to the background, DrawUnit scales a port's
// picture into it, fills the unit's place around the picture, and draws
// the port's overlays and the caller's DrawFun on top, and Present hands
// the buffer to the window layer, which shows it without the drawing
// thread ever waiting for the UI thread.
//
// Threads: any thread draws (the drawing threads of single-window displays,
// render threads, callers that redraw); a thread has one draw in progress
// at a time, and draws into different windows run in parallel. The
// engine's lock guards the tables below and is never held while drawing.
// Lock order: the video play manager's lock, then a port display's lock,
// then a window's draw lock, then the engine's lock (a leaf but for the
// window layer's locks); the window layer's share lock is taken inside the
// window's draw lock.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/media_info.h"
#include "platform/sync.h"
#include "platform/win/win32.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CVideoSurface;
class CPortTextureUnit;


// A window a port display draws into: its handle and client size.
struct window_record {
    HWND hWnd;
    int32_t width;
    int32_t height;
};

// What a port display draws for one port in one window. All zero until
// CVideoDisplay::InitUnit.
struct port_unit {
    int32_t aspectWidth, aspectHeight; // (0, 0): fill the place
    int32_t x, y, width, height;       // the place, client coordinates
    RECT rect;                         // the picture inside the place
    ResolutionChangeCBFun resolutionChange;
    void *resolutionUser;
    DrawFun drawFun;
    void *drawUser;
    _decoded_picture *picture; // one reference held
    CVideoSurface *surface;
    CPortTextureUnit *texture;
    int32_t cell;
};

class CVideoDisplay {
public:
    // Fits a unit's picture rectangle, (0, 0, width, height) of its place
    // when called, to the picture's proportions.
    typedef void (*LayoutRule)(port_unit *unit);

    explicit CVideoDisplay(LayoutRule layout = nullptr, uint32_t background = 0);
    ~CVideoDisplay();
    CVideoDisplay(const CVideoDisplay &) = delete;
    CVideoDisplay &operator=(const CVideoDisplay &) = delete;

    // 0x00RRGGBB.
    void SetBackground(uint32_t colour);

    // Adds every screen not in the table yet.
    bool EnumMonitors();
    // device: unused (one display device serves every screen).
    bool AddMonitor(const GUID *device, HMONITOR monitor);
    void ReleaseMonitors();
    size_t MonitorCount();

    // Whether pictures in the FOURCC can be shown as they come; every other
    // picture is asked for as 24-bit BGR.
    static bool CanCreateSurface(uint32_t fourcc);

    // The window's client size into the record.
    bool GetWindowSize(window_record *window);

    // True: the window's draw lock stays held until Present, on this
    // thread. False for a gone window, an empty size, or a window on a
    // screen not in the table (which is then enumerated again, so that the
    // next draw can succeed). clear: false leaves the buffer as it was, for
    // a caller whose units cover the window (each unit fills its own place
    // around its picture).
    // The draw lock is held across the two calls, which the lock analysis
    // cannot follow.
    bool BeginDraw(const window_record &window, bool clear = true) NO_THREAD_SAFETY_ANALYSIS;
    // After a new picture: a new size or FOURCC remakes the surface, drops
    // the zoom, calls ResolutionChangeCBFun and lays the unit out again.
    bool UpdateUnitSurface(port_unit *unit, int nPort);
    // The picture, the background in the unit's place around it (all of the
    // place without a picture), the overlays, then DrawFun.
    bool DrawUnit(port_unit *unit, int nPort);
    bool Present(const window_record &window) NO_THREAD_SAFETY_ANALYSIS;

    void InitUnit(port_unit *unit);
    void FreeUnit(port_unit *unit);
    void SetUnitRect(port_unit *unit, int x, int y, int width, int height);
    void LayoutUnit(port_unit *unit);
    // Null: the whole picture. Always true; a rectangle that is not a
    // non-empty part of the picture is reported and changes nothing.
    bool SetUnitSourceRect(const RECT *rect, port_unit *unit);

    // The state-picture registry: an id keeps the first path it was given.
    bool SetStatePicture(int32_t id, const char *path);
    bool HasStatePicture(int32_t id);
    bool GetStatePicturePath(int32_t id, std::string *path);

    // The back buffer of the draw in progress (reported and null outside
    // one); valid until Present.
    QImage *GetBackBuffer();

    // Back buffers leave this much room after each row: the scaler writes
    // whole groups of pixels, up to 7 past a row's end.
    static constexpr int kRowSlackBytes = 64;

private:
    // A window's drawing: its lock, held from BeginDraw to Present, and its
    // back buffer (guarded by that lock).
    struct window_draw {
        plat::Mutex lock;
        QImage back;
    };
    // The draw in progress on this thread.
    struct current_draw {
        const CVideoDisplay *display = nullptr;
        HWND window = nullptr;
        std::shared_ptr<window_draw> record;
        uint32_t background = 0;
    };
    static thread_local current_draw t_draw;

    // The draw in progress on this thread in this engine, else null.
    current_draw *Current();
    void FillBackground(QImage &back, const QRect &rect) const;

    const LayoutRule m_layout; // set once
    CCriticalSection m_lock;   // the engine's lock; guards all below
    std::map<int32_t, std::string> m_statePictures GUARDED_BY(m_lock);
    std::map<HMONITOR, RECT> m_monitors GUARDED_BY(m_lock); // the screens' rectangles
    uint32_t m_background GUARDED_BY(m_lock);
    std::map<HWND, std::shared_ptr<window_draw>> m_windows GUARDED_BY(m_lock); // each window drawn into
};
