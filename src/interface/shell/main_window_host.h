// The main window as its panels, tool windows and dialogs know it: its
// window and instance, the sizes their layouts follow, full screen, the
// status text and stopping every pane. The main frame answers it; nothing
// below the main window's own files knows the frame itself. UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <string>
#include <vector>

class MainWindowHost {
public:
    virtual HWND GetHwnd() = 0;
    virtual HINSTANCE GetInstance() = 0;

    // Sizes of the main window's parts for the panels' own layouts; a
    // missing panel answers its usual size.
    virtual SIZE GetTitleSize() = 0;
    virtual SIZE GetWorkAreaSize() = 0;
    virtual SIZE GetPlayListSize() = 0;
    virtual SIZE GetPlayWindowSize() = 0;
    virtual SIZE GetCtrlBarSize() = 0;
    virtual SIZE GetTimeBarSize() = 0;
    virtual SIZE GetZoomBarSize() = 0;
    virtual bool IsFullScreen() const = 0;
    // Lays out the strips and every panel again.
    virtual void OnLayout() = 0;

    virtual void SetFullScreen(bool on) = 0;
    virtual void SetStatusText(const char *text) = 0;
    // The notices of the current play to the user in the status strip (what
    // of the chosen recordings cannot be read or shown), oldest first; the
    // strip shows the latest and keeps every one reachable. Empty clears it.
    virtual void SetNotices(const std::vector<std::string> &notices) = 0;
    // What opening a disk repaired, once per disk: kept in the status
    // strip beside the play's notices until the program ends.
    virtual void TellRepair(const std::string &text) = 0;
    // Stops all panes; showWelcome shows the play window's welcome again.
    virtual void slot_stopPlay(bool showWelcome) = 0;

protected:
    ~MainWindowHost() = default;
};
