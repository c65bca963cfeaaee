/*
 * Keeps the current shell objects in one ShellState and passes their window handles to CUiRegistry
 * as plain numbers. Each Record function updates both places, so it needs an object and its own
 * window together, or null for both when the object goes.
 */
#include "interface/shell/ui_shell.h"

#include "common/ui_registry.h"
#include "interface/shell/main_window_host.h"

namespace {

struct ShellState {
    MainWindowHost *host = nullptr;
    ModelDialog *dialog = nullptr;
    ModelDialogUpper *upper = nullptr;
    bool exportOpen = false;
    VideoToolBar *toolBar = nullptr;
    AudioVolumePopup *popup = nullptr;
};

ShellState &State()
{
    // Never deleted, so it can still be read while static objects are destroyed at exit.
    static ShellState *state = new ShellState;
    return *state;
}

UiWindowId IdOf(HWND hwnd)
{
    return reinterpret_cast<UiWindowId>(hwnd);
}

// On failure out keeps its former value, so callers must check the result.
bool RectOf(HWND hwnd, plat::ScreenRect &out)
{
    RECT r{};
    if (!GetWindowRect(hwnd, &r))
        return false;
    out = plat::ScreenRect{r.left, r.top, r.right, r.bottom};
    return true;
}

} // namespace

void SetMainWindow(HWND hwnd)
{
    if (!hwnd) {
        CUiRegistry::Instance().SetMainWindow(0, nullptr);
        return;
    }
    // Registers a function rather than a rectangle: each call asks for the window's position at
    // that moment, so a moved window needs no new registration.
    CUiRegistry::Instance().SetMainWindow(IdOf(hwnd), [hwnd](plat::ScreenRect &out) { return RectOf(hwnd, out); });
}

HWND GetMainWindow()
{
    return reinterpret_cast<HWND>(CUiRegistry::Instance().MainWindow());
}

MainWindowHost *GetMainWindowHost()
{
    return State().host;
}

void SetMainWindowHost(MainWindowHost *host)
{
    State().host = host;
}

// Null until a host is set, so code that creates windows through it must run after
// SetMainWindowHost.
HINSTANCE GetMainInstance()
{
    MainWindowHost *host = State().host;
    return host ? host->GetInstance() : nullptr;
}

ModelDialog *GetCurrentDialog()
{
    return State().dialog;
}

void RecordCurrentDialog(ModelDialog *dialog, HWND hwnd)
{
    State().dialog = dialog;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kModelDialog, IdOf(hwnd));
}

ModelDialogUpper *GetCurrentUpperDialog()
{
    return State().upper;
}

void RecordCurrentUpperDialog(ModelDialogUpper *dialog, HWND hwnd)
{
    State().upper = dialog;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kModelDialogUpper, IdOf(hwnd));
}

bool IsExportDialogOpen()
{
    return State().exportOpen;
}

void SetExportDialogOpen(bool open)
{
    State().exportOpen = open;
}

VideoToolBar *GetVideoToolBar()
{
    return State().toolBar;
}

void RecordVideoToolBar(VideoToolBar *bar, HWND hwnd)
{
    State().toolBar = bar;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kVideoToolBar, IdOf(hwnd));
}

AudioVolumePopup *GetAudioVolumePopup()
{
    return State().popup;
}

void RecordAudioVolumePopup(AudioVolumePopup *popup, HWND hwnd)
{
    State().popup = popup;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kAudioVolumePopup, IdOf(hwnd));
}
