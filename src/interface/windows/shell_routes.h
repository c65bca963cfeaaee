// What the window procedures share: the owners they route to, each null
// when it does not exist, and the style every borderless window gets.
#pragma once

#include "platform/win/win32.h"

class MainFrame;
class ModelDialog;
class PlayTimeCtrlDialog;
class PlayWindow;
class ScaledTimeBase;

// The window of the main frame.
bool IsMainFrameWindow(HWND hwnd);
PlayWindow *RoutePlayWindow();
PlayTimeCtrlDialog *RouteTimeBar();
// The time-bar panel's time viewer.
ScaledTimeBase *RouteTimeViewer();
// The current dialog while the export dialog is open and that dialog has
// the time-line hook.
ModelDialog *RouteExportHook();

// WM_CREATE of "KIVO", "Dialog" and "ClipWnd": no caption, children and
// siblings clipped.
void DropCaption(HWND hwnd);
