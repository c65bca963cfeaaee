// The process-wide state the window procedures act on: the main frame and
// its window, the current dialogs, the export-dialog-open flag and the two
// floating tool windows. Whoever opens or creates one of them sets it here
// and clears it when it goes; a procedure whose owner is not set skips its
// route. UI thread only.
#pragma once

#include "platform/win/win32.h"

class AudioVolumePopup;
class MainFrame;
class ModelDialog;
class ModelDialogUpper;
class VideoToolBar;

// The window WinMain created: the main frame's window. Also recorded in
// CUiRegistry, where message boxes find it. Null forgets it.
void SetMainWindow(HWND hwnd);
HWND GetMainWindow();

MainFrame *GetMainFrame();
void SetMainFrame(MainFrame *frame);

// The dialogs the "Dialog" and "DialogUpper" procedures act on (also
// recorded in CUiRegistry with their windows).
ModelDialog *GetCurrentDialog();
void SetCurrentDialog(ModelDialog *dialog);
ModelDialogUpper *GetCurrentUpperDialog();
void SetCurrentUpperDialog(ModelDialogUpper *dialog);

// Set while the export dialog is open: its time line takes the clicks and
// commands the procedures route to a dialog with the time-line hook.
bool IsExportDialogOpen();
void SetExportDialogOpen(bool open);

// The floating tool windows, set once their windows exist (also recorded
// in CUiRegistry).
VideoToolBar *GetVideoToolBar();
void SetVideoToolBar(VideoToolBar *bar);
AudioVolumePopup *GetAudioVolumePopup();
void SetAudioVolumePopup(AudioVolumePopup *popup);
