// Pop-up menus, with the names and numbers their callers use. Included by
// win32.h. UI thread only.
//
// A menu is a list of items kept by the layer; TrackPopupMenu(Ex) shows it
// at a screen point and returns when it closes. A chosen item reaches the
// owner afterwards as a posted WM_COMMAND (the item's id, 0); closing the
// menu without a choice posts nothing, and so does an owner destroyed while
// the menu is open, which closes the menu. Posted messages are dispatched
// while a menu is open. A menu may be tracked again.
#pragma once

enum : UINT {
    MF_STRING = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_BYCOMMAND = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_BYPOSITION = 0x0400,
    MF_SEPARATOR = 0x0800,
};

enum : UINT {
    TPM_LEFTBUTTON = 0x0000,
    TPM_LEFTALIGN = 0x0000,
    TPM_TOPALIGN = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_CENTERALIGN = 0x0004,
    TPM_RIGHTALIGN = 0x0008,
    TPM_VCENTERALIGN = 0x0010,
    TPM_BOTTOMALIGN = 0x0020,
    TPM_RETURNCMD = 0x0100,
};

enum : DWORD { ERROR_INVALID_MENU_HANDLE = 1401, ERROR_POPUP_ALREADY_ACTIVE = 1446 };

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

HMENU CreatePopupMenu();
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// The item's previous state (MF_CHECKED or MF_UNCHECKED), -1 when there is none.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL DestroyMenu(HMENU menu);
// Nonzero when the menu was shown (with TPM_RETURNCMD: the chosen id, 0 for none).
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT *ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS *params);
