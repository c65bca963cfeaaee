// The video play manager: the one object of the process that maps each
// port to its display, keeps the shared windows and owns the display
// engine. The play controls hand it every due video picture.
//
// Locks: the manager's lock guards the port map and the window map and is
// held around every display operation; then a display's lock; then a
// window's draw lock and the engine's lock. Pictures of single-window
// displays are drawn by the drawing threads, which take no lock of the
// manager; single-window displays and shared windows are stopped (drawing
// threads waited for, render threads joined) outside it.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/display/port_display.h"
#include "mediaplay/display/share_wnd_port_display.h"
#include "mediaplay/display/video_display.h"
#include "mediaplay/play/play_outputs.h"

#include "mediaplay/display/draw_pool.h"
#include "platform/thread_annotations.h"

#include <map>

class CVideoPlayManager : public CVideoPlayOutput {
public:
    static constexpr uint32_t kBackground = 0x1E1914;

    CVideoPlayManager();
    ~CVideoPlayManager() override;
    CVideoPlayManager(const CVideoPlayManager &) = delete;
    CVideoPlayManager &operator=(const CVideoPlayManager &) = delete;

    // The one manager of the process; never destroyed.
    static CVideoPlayManager &Instance();

    // The aspect rule: fits the unit's picture rectangle, (0, 0, width,
    // height) of its place, to the unit's aspect. (0, 0) fills the place;
    // (1, 1) keeps the proportions of the shown part of the picture; other
    // aspects keep a : b, with bars left and right or at top and bottom.
    static void FitPicture(port_unit *unit);

    CVideoDisplay &Display() { return m_display; }

    // The port's display shows the picture; false when it has none.
    bool InputPicture(int nPort, _decoded_picture *picture) override;
    // The port's current picture with one reference for the caller (who
    // releases it); null without a display or a picture.
    _decoded_picture *GetPortPicture(int nPort);
    // Stops the port's display and forgets it; a single-window display is
    // deleted, a shared window loses a user. False without a display.
    bool RemoveDisplay(int nPort);
    bool SetDisplayRegion(int nPort, unsigned index, const RECT *rect, HWND renderWnd, BOOL enable);

    // A single-window display of the port on wnd, drawn once; false for a
    // null window or a port that has a display.
    bool Play(int nPort, HWND wnd);
    // Shared windows: registered before ports play into them, released
    // after they left.
    bool RegisterDisplayWnd(HWND wnd);
    bool ReleaseDisplayWnd(HWND wnd);
    bool PlayEx(int nPort, HWND wnd, int cell);
    // The shared display of a registered window, else null.
    CShareWndPortDisplay *SharedDisplay(HWND wnd);
    int SharedUsers(HWND wnd);

    // Runs op on the port's display under the manager's lock; false when
    // the port has none.
    template <class Op>
    bool WithDisplay(int nPort, Op op)
    {
        CAutoLock lock(&m_lock);
        auto it = m_ports.find(nPort);
        return it != m_ports.end() && op(*it->second);
    }
    bool HasDisplay(int nPort);

    // Stops every port's display, empties the port map, stops the drawing
    // threads and lets the screens go.
    void StopAll();

    CDrawPool &DrawPool() { return m_drawPool; }

protected:
    // Tests hand out shared displays of their own kind.
    virtual CShareWndPortDisplay *MakeSharedDisplay(HWND wnd);

private:
    struct SharedWindow {
        int32_t users;
        CShareWndPortDisplay *display;
    };

    // Whether the display is a registered shared window's.
    bool IsShared(CPortDisplay *display) REQUIRES(m_lock);

    CCriticalSection m_lock; // guards m_ports and m_windows
    std::map<int, CPortDisplay *> m_ports GUARDED_BY(m_lock);
    std::map<HWND, SharedWindow> m_windows GUARDED_BY(m_lock);
    CVideoDisplay m_display;
    CDrawPool m_drawPool; // after the engine: stopped before it goes
};
