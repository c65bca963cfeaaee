// A shared window: several ports drawn into the cells of one window by a
// render thread of its own. Callers only change state under the display
// lock, or queue a command, and wake the thread; each render carries out
// the queued commands, copies the units and draws the latest picture of
// every port, so pictures that come faster than the thread renders are
// replaced, not queued. One port at a time may also be drawn into extra
// render windows.
//
// Locks: the display lock (units, extra windows, cells, the window's
// overlays) comes after the video play manager's lock and before the
// engine's lock; the command lock guards the queue and is never held with
// another lock.
#pragma once

#include "common/critical_section.h"
#include "common/event.h"
#include "common/share_manager.h"
#include "mediaplay/display/port_display.h"
#include "mediaplay/display/wnd_region_manager.h"
#include "mediaplay/display/wnd_texture_unit.h"

#include <atomic>
#include <list>
#include <map>
#include <string>

// Codes of the queued commands.
enum SHARE_WND_COMMAND : int32_t {
    SWC_SHOW_STATE_PICTURE = 1,
    SWC_HIDE_STATE_PICTURE = 2,
    SWC_SHOW_PICTURE = 3,
    SWC_TOP_LEFT_TEXT = 4,
    SWC_BOTTOM_RIGHT_TEXT = 5,
    SWC_MIDDLE_TEXT = 6,
    SWC_STOP = 7,
    SWC_WND_BOTTOM_MIDDLE_TEXT = 8,
    SWC_WND_SHOW_STATE_PICTURE = 9,
    SWC_WND_HIDE_STATE_PICTURE = 10,
    SWC_WND_COLOR_FRAME = 11,
    SWC_WND_ALL_DEFAULT_FRAME = 12,
    SWC_WND_TEXT_BY_INDEX = 13,
    SWC_WND_PICTURE_BY_INDEX = 14,
    SWC_WND_CLEAR_INDEX_TEXT = 15,
    SWC_WND_CLEAR_INDEX_PICTURE = 16,
};

struct share_wnd_command {
    int32_t nPort = -1;
    int32_t code = 0;
    int32_t id = 0;        // a state picture's id
    std::string text;      // a path or a text; UTF-16 bytes when flag is set
    int32_t flag = 0;      // the wide flag, or the default-frame flag
    int32_t cell = 0;
    uint32_t colour = 0;
};

class CShareWndPortDisplay : public CPortDisplay {
public:
    CShareWndPortDisplay(CVideoDisplay *display, HWND wnd);
    ~CShareWndPortDisplay() override;

    // Measures the window, makes its cells and starts the render thread.
    bool Start(HWND wnd);
    // Stops the thread, then renders once more on the caller's thread to
    // carry out what is still queued; frees the cells and overlays.
    void Release();

    // A new unit for the port in the cell.
    bool AddPort(int nPort, int cell);
    // Layout changes: the cells are computed again, every unit goes to
    // its cell's rectangle and the thread is woken.
    bool Resize(int width, int height);
    using CPortDisplay::Resize;
    bool SetCellCount(int count);
    bool SetCellMax(int cell);
    int GetIndexByPoint(int x, int y);
    bool GetCellRect(int cell, RECT *rect);
    // Wakes the render thread.
    void Refresh();

    // Window overlays and cell calls: queued for the render thread.
    bool WndShowBottomMiddleText(const char *text);
    bool WndShowTopMiddleStatePicture(int id);
    bool WndHideTopMiddleStatePicture(int id);
    bool WndShowColorFrame(int cell, uint32_t colour);
    bool WndShowAllDefaultFrame(bool show);
    bool WndShowTextByIndex(int cell, const char *text);
    bool WndShowPictureByIndex(int cell, const char *path);
    bool WndClearAllIndexText();
    bool WndClearAllIndexPicture();

    bool Stop(int nPort) override;
    bool InputPicture(int nPort, _decoded_picture *picture) override;
    bool RefreshPlay(int nPort) override;
    _decoded_picture *GetPicture(int nPort) override;
    bool SetDrawFun(int nPort, DrawFun fn, void *user) override;
    bool SetDisplayRegion(int nPort, unsigned index, const RECT *rect, HWND renderWnd, BOOL enable) override;
    bool SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user) override;
    bool SetAspectRatio(int nPort, int w, int h) override;
    bool SetDisplayRect(int nPort, int x, int y, int width, int height) override;
    bool GetPictureSize(int nPort, int *width, int *height) override;
    bool ShowStatePicture(int nPort, int id) override;
    bool HideStatePicture(int nPort, int id) override;
    bool ShowPicture(int nPort, const char *path) override;
    bool ShowTopLeftText(int nPort, const void *text, bool wide) override;
    bool ShowBottomRightText(int nPort, const char *text) override;
    bool ShowMotionRect(int nPort, int columns, int rows, const uint32_t *bits) override;
    bool GetPlayFrameTime(int nPort, int64_t *time) override;
    bool ShowMiddleText(int nPort, const char *text) override;
    bool AddRenderWndToPort(int nPort, HWND wnd) override;
    bool RemoveRenderWndToPort(int nPort, HWND wnd) override;

    // For tests: the renders done, the cells and the stored frame state
    // (read them under no other lock of the display).
    uint64_t RenderCount() const { return m_renders; }
    bool Running() const { return m_running; }
    CWndRegionManager Regions();
    bool HasUnit(int nPort);
    size_t ExtraWindowCount();
    // Copies of a port's unit and of an extra window's unit; all zero
    // when there is none.
    port_unit UnitCopy(int nPort);
    port_unit ExtraUnitCopy(HWND wnd);

protected:
    // Called by the render thread before each render; tests hold it here.
    virtual void BeforeRender() {}

private:
    struct ExtraWindow {
        window_record window;
        port_unit unit;
        bool pending;
    };

    static void RenderThread(void *self);
    void Render();
    void Execute(const share_wnd_command &command) REQUIRES(m_lock);
    void Queue(share_wnd_command command);
    void DrawExtraWindows();
    void PlaceUnits() REQUIRES(m_lock);
    void FreeExtraWindow(ExtraWindow &extra);
    void FreeUnit(port_unit &unit);
    // The unit the port's callbacks and zoom go to: its first extra
    // window's while it has extra windows, else its own; null: none.
    port_unit *CallbackUnit(int nPort) REQUIRES(m_lock);
    port_unit *UnitOf(int nPort) REQUIRES(m_lock);

    CCriticalSection m_lock; // the display lock; guards everything below but the queue
    std::map<int, port_unit> m_units GUARDED_BY(m_lock);
    CEvent m_renderEvent;
    HTHREAD m_thread = nullptr;
    std::atomic<bool> m_running{false};
    CWndTextureUnit m_texture;
    CWndRegionManager m_regions;
    std::map<HWND, ExtraWindow> m_extra GUARDED_BY(m_lock);
    std::map<int, port_unit> m_drawList; // the render thread's own
    CCriticalSection m_commandLock;      // guards m_commands only
    std::list<share_wnd_command> m_commands GUARDED_BY(m_commandLock);
    std::list<share_wnd_command> m_working; // the render thread's own
    int m_extraPort = -1;
    std::atomic<uint64_t> m_renders{0};
};
