// The process-wide state the window procedures act on: the main window
// (as its panels and dialogs know it, MainWindowHost), the current dialogs, the export-dialog-open flag and the two
// floating tool windows. Whoever opens or creates one of them sets it here
// and clears it when it goes; a procedure whose owner is not set skips its
// route. UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <cstddef>

class AudioVolumePopup;
class MainWindowHost;
class ModelDialog;
class ModelDialogUpper;
class VideoToolBar;

// The window WinMain created: the main frame's window. Also recorded in
// CUiRegistry, where message boxes find it. Null forgets it.
void SetMainWindow(HWND hwnd);
HWND GetMainWindow();

// The main frame behind the main window (the main frame records itself:
// SetMainFrame), and the instance of its windows; null without one.
MainWindowHost *GetMainWindowHost();
void SetMainWindowHost(MainWindowHost *host);
HINSTANCE GetMainInstance();

// The dialogs the "Dialog" and "DialogUpper" procedures act on (also
// recorded in CUiRegistry with their windows).
ModelDialog *GetCurrentDialog();
ModelDialogUpper *GetCurrentUpperDialog();

// Set while the export dialog is open: its time line takes the clicks and
// commands the procedures route to a dialog with the time-line hook.
bool IsExportDialogOpen();
void SetExportDialogOpen(bool open);

// The floating tool windows, set once their windows exist (also recorded
// in CUiRegistry).
VideoToolBar *GetVideoToolBar();
AudioVolumePopup *GetAudioVolumePopup();

// The setters take each window from the object at the caller, which knows
// its class: the shell lies below the dialogs and windows it records and
// includes none of them.
void RecordCurrentDialog(ModelDialog *dialog, HWND hwnd);
void RecordCurrentUpperDialog(ModelDialogUpper *dialog, HWND hwnd);
void RecordVideoToolBar(VideoToolBar *bar, HWND hwnd);
void RecordAudioVolumePopup(AudioVolumePopup *popup, HWND hwnd);

template <class Dialog>
void SetCurrentDialog(Dialog *dialog)
{
    RecordCurrentDialog(dialog, dialog ? dialog->GetHwnd() : nullptr);
}
inline void SetCurrentDialog(std::nullptr_t) { RecordCurrentDialog(nullptr, nullptr); }

template <class Dialog>
void SetCurrentUpperDialog(Dialog *dialog)
{
    RecordCurrentUpperDialog(dialog, dialog ? dialog->GetHwnd() : nullptr);
}
inline void SetCurrentUpperDialog(std::nullptr_t) { RecordCurrentUpperDialog(nullptr, nullptr); }

template <class Bar>
void SetVideoToolBar(Bar *bar)
{
    RecordVideoToolBar(bar, bar ? bar->GetHwnd() : nullptr);
}
inline void SetVideoToolBar(std::nullptr_t) { RecordVideoToolBar(nullptr, nullptr); }

template <class Popup>
void SetAudioVolumePopup(Popup *popup)
{
    RecordAudioVolumePopup(popup, popup ? popup->GetHwnd() : nullptr);
}
inline void SetAudioVolumePopup(std::nullptr_t) { RecordAudioVolumePopup(nullptr, nullptr); }
