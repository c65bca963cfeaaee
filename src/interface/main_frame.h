// The controller of the borderless main window: its strips and buttons,
// the five panels between them, the layout, the hit test that moves and
// sizes the window, full screen, the brushes of the static controls and
// the slots that tie the panels together. Here are the parts the shell
// routes to and WinMain calls; the main-window work fills them in and adds
// the rest (its other bases, fields and slots).
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"

class PlayCtrlBar;
class PlayListDialog;
class PlayTimeCtrlDialog;
class PlayWindow;
class PlayZoomBar;

class MainFrame : public UIObserver, public BaseItem {
public:
    // Builds nothing: no panel, no window.
    MainFrame();
    ~MainFrame() override;

    // Places its strips, then lays out every registered panel.
    void OnLayout() override;
    // Builds the strips, buttons, status timer and panels over the window
    // WinMain gave it (SetHwnd, SetInstance).
    virtual void Create();
    // WM_NCHITTEST of the main window outside full screen.
    virtual LRESULT HitTest(HWND hwnd);
    // WM_COMMAND of the main window: a title-strip button (its window).
    virtual void OnTitleCommand(HWND control);
    // Stops all panes (WinMain calls it with false once the frame exists).
    virtual void slot_stopPlay(bool showWelcome);

    // Each null until made, and again once destroyed.
    PlayListDialog *GetPlayList() const { return m_playList; }
    PlayWindow *GetPlayWindow() const { return m_playWindow; }
    PlayCtrlBar *GetCtrlBar() const { return m_ctrlBar; }
    PlayTimeCtrlDialog *GetTimeBar() const { return m_timeBar; }
    PlayZoomBar *GetZoomBar() const { return m_zoomBar; }
    bool IsFullScreen() const { return m_fullScreen; }

protected:
    PlayListDialog *m_playList = nullptr;
    PlayWindow *m_playWindow = nullptr;
    PlayCtrlBar *m_ctrlBar = nullptr;
    PlayTimeCtrlDialog *m_timeBar = nullptr;
    PlayZoomBar *m_zoomBar = nullptr;
    bool m_fullScreen = false;
};
