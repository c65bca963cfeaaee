// The time-bar panel of the main window: a "KIVO" window 120 high under the
// control bar that holds the main time bar (ScaledTimeViewer) and routes
// its buttons' commands. The main frame makes it, calls Create, and lays
// it out with the other panels. UI thread only.
#pragma once

#include "interface/controls/base_item.h"
#include "interface/shell/ui_observer.h"

#include <memory>

class ScaledTimeViewer;
class MainWindowHost;

class PlayTimeCtrlDialog : public UIObserver, public BaseItem {
public:
    static constexpr int kHeight = 120;

    // Its window (class "KIVO", title "TimeBar") at (x, y, width, kHeight).
    PlayTimeCtrlDialog(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width);
    // Leaves the layout, deletes the time bar and its window.
    ~PlayTimeCtrlDialog() override;

    // The time bar over the whole panel, the border, and the layout.
    virtual void Create();
    // Under the control bar, right of the play list.
    void OnLayout() override;
    void OnDrawItem(const DRAWITEMSTRUCT *item) override;
    // WM_COMMAND of the time bar's window: page up and down (6051, 6052),
    // a click (6053, lParam the window), move left and right (6054, 6055).
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);
    // The time bar, null until made.
    virtual ScaledTimeViewer *GetTimeViewer();

protected:
    // Builds nothing: a stand-in for tests of the procedures.
    PlayTimeCtrlDialog() = default;

private:
    // The main window it lays itself out in and asks of; null in the
    // stand-ins for tests.
    MainWindowHost *m_host = nullptr;
    std::unique_ptr<ScaledTimeViewer> m_viewer;
    bool m_registered = false;
};
