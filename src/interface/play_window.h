// The play window: the welcome panel or the pane grid of the playing
// channels, on the right of the main window. Here are the parts the shell
// routes to (its window's commands, the video area's mouse input, key
// presses); the play-window work fills them in.
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"

class PlayWindow : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // WM_COMMAND of its window, and a left button release on the video
    // area (window: the receiving window).
    virtual void OnCommand(HWND window, WPARAM wParam);
    // While paused, every pane draws its picture again.
    virtual void RefreshPausedPanes(bool force);
    // The video area's mouse input: a move (client point), a left press
    // (the cursor's screen point: the drag origin), a double click, a
    // right release.
    virtual void OnVideoMouseMove(int x, int y);
    virtual void OnVideoButtonDown(POINT screen);
    virtual void OnVideoDoubleClick(HWND window);
    virtual void OnPaneContextMenu(HWND window);

protected:
    // Builds nothing: the real window's constructor makes its windows.
    PlayWindow() = default;
};
