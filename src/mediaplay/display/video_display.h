// The display engine: every picture the player shows reaches its window
// here. Drawing into a window is one transaction under the engine's lock:
// BeginDraw clears the window's back buffer (a 32-bit image of the client
// size) to the background, DrawUnit scales a port's picture into it and
// draws the port's overlays and the caller's DrawFun on top, and Present
// hands the buffer to the window layer, which shows it without the drawing
// thread ever waiting for the UI thread.
//
// Threads: any thread draws (the clock thread, render threads, callers that
// redraw). Lock order: the video play manager's lock, then the engine's
// lock; the window layer's share lock is taken inside it.
#pragma once

#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/media_info.h"
#include "platform/win/win32.h"

#include <QImage>

#include <cstdint>
#include <map>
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

    // True: the engine's lock stays held until Present. False for a gone
    // window, an empty size, or a window on a screen not in the table (which
    // is then enumerated again, so that the next draw can succeed).
    bool BeginDraw(const window_record &window);
    // After a new picture: a new size or FOURCC remakes the surface, drops
    // the zoom, calls ResolutionChangeCBFun and lays the unit out again.
    bool UpdateUnitSurface(port_unit *unit, int nPort);
    // The picture, the overlays, then DrawFun.
    bool DrawUnit(port_unit *unit, int nPort);
    bool Present(const window_record &window);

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

private:
    LayoutRule m_layout;
    std::map<int32_t, std::string> m_statePictures;
    std::map<HMONITOR, RECT> m_monitors; // the screens' rectangles
    uint32_t m_background;
    std::map<HWND, QImage> m_backBuffers; // one per window drawn into
    HWND m_window = nullptr;              // of the draw in progress
    QImage *m_back = nullptr;             // of the draw in progress
    std::recursive_mutex m_lock;          // the engine's lock; guards all above
};
