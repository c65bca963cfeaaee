// The colours of the static controls (and of the volume strip), by control id, and the brushes
// their backgrounds are painted with. The brushes are the main frame's: it
// hands its table over once it has made them and clears it before it
// deletes them. UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <map>

// The volume pop-up's strip (a button without a picture) and its level bar
// have colours of their own: the strip colour, and the light level over it.
constexpr int kVolumeStripId = 1041;
constexpr int kVolumeLevelId = 10007;

void SetCtlColorBrushes(const std::map<COLORREF, HBRUSH> &brushes);
// The handed-over brush of that colour, or 0.
HBRUSH CtlColorBrush(COLORREF colour);

// WM_CTLCOLORSTATIC: sets the background and text colours of the control's
// id into dc and answers the brush of its background, or 0 (for an id
// with no colours, or a colour the table lacks).
HBRUSH OnCtlColorStatic(HDC dc, HWND control);
// WM_CTLCOLORBTN of the main window's class: the volume strip (id 1041)
// is painted in the strip colour; others 0 (the platform's default).
HBRUSH OnCtlColorButton(HDC dc, HWND control);
// WM_CTLCOLOREDIT of the dialogs: the edit of id 10005 is dark; others 0.
HBRUSH OnCtlColorEdit(HDC dc, HWND control);
