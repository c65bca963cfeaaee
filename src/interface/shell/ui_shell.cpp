#include "interface/shell/ui_shell.h"

#include "common/ui_registry.h"
#include "interface/windows/audio_volume_popup.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/windows/video_tool_bar.h"

namespace {

struct ShellState {
    MainFrame *frame = nullptr;
    ModelDialog *dialog = nullptr;
    ModelDialogUpper *upper = nullptr;
    bool exportOpen = false;
    VideoToolBar *toolBar = nullptr;
    AudioVolumePopup *popup = nullptr;
};

ShellState &State()
{
    static ShellState *state = new ShellState;
    return *state;
}

UiWindowId IdOf(HWND hwnd)
{
    return reinterpret_cast<UiWindowId>(hwnd);
}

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
    CUiRegistry::Instance().SetMainWindow(IdOf(hwnd), [hwnd](plat::ScreenRect &out) { return RectOf(hwnd, out); });
}

HWND GetMainWindow()
{
    return reinterpret_cast<HWND>(CUiRegistry::Instance().MainWindow());
}

MainFrame *GetMainFrame()
{
    return State().frame;
}

void SetMainFrame(MainFrame *frame)
{
    State().frame = frame;
}

ModelDialog *GetCurrentDialog()
{
    return State().dialog;
}

void SetCurrentDialog(ModelDialog *dialog)
{
    State().dialog = dialog;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kModelDialog, IdOf(dialog ? dialog->GetHwnd() : nullptr));
}

ModelDialogUpper *GetCurrentUpperDialog()
{
    return State().upper;
}

void SetCurrentUpperDialog(ModelDialogUpper *dialog)
{
    State().upper = dialog;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kModelDialogUpper, IdOf(dialog ? dialog->GetHwnd() : nullptr));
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

void SetVideoToolBar(VideoToolBar *bar)
{
    State().toolBar = bar;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kVideoToolBar, IdOf(bar ? bar->GetHwnd() : nullptr));
}

AudioVolumePopup *GetAudioVolumePopup()
{
    return State().popup;
}

void SetAudioVolumePopup(AudioVolumePopup *popup)
{
    State().popup = popup;
    CUiRegistry::Instance().SetWindow(CUiRegistry::kAudioVolumePopup, IdOf(popup ? popup->GetHwnd() : nullptr));
}
