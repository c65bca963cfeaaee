// Where the main frame's five panels come from. Each maker answers a new
// panel of the host at its first place in the parent (the host's window), its windows
// made by the panel's own constructor. The program's makers always build
// their panel (a constructor that no longer takes the maker's arguments,
// in the maker's order, fails the build). Tests hand the frame makers of
// stand-ins, which may answer null: the main frame then goes without that
// panel (its size queries answer defaults and every call to it is skipped).
// UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <memory>

class MainWindowHost;
class PlayCtrlBar;
class PlayListDialog;
class PlayTimeCtrlDialog;
class PlayWindow;
class PlayZoomBar;

class PanelFactory {
public:
    virtual ~PanelFactory() = default;

    // Left of everything, under the title strip: at (0, y), height high.
    virtual std::unique_ptr<PlayListDialog> NewPlayList(MainWindowHost &host, HWND parent, HINSTANCE instance, int y,
                                                        int height);
    virtual std::unique_ptr<PlayWindow> NewPlayWindow(MainWindowHost &host, HWND parent, HINSTANCE instance, int x,
                                                      int y, int width, int height);
    // The control bar and the time-bar panel take their own heights.
    virtual std::unique_ptr<PlayCtrlBar> NewCtrlBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                                    int width);
    virtual std::unique_ptr<PlayTimeCtrlDialog> NewTimeBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x,
                                                           int y, int width);
    virtual std::unique_ptr<PlayZoomBar> NewZoomBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                                    int width, int height);
};

// The program's panels.
PanelFactory &ProgramPanels();
