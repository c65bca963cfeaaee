// Cursors and icons: the system's shapes and the program's own icon, named
// by handles that live as long as the process. Included by win32.h.
#pragma once

// Resource names are small numbers passed as pointers.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(uintptr_t(WORD(i))))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// WM_SETICON: wParam ICON_SMALL or ICON_BIG, lParam the icon; answers the
// icon it replaces.
enum : WPARAM { ICON_SMALL = 0, ICON_BIG = 1 };

enum : DWORD { ERROR_RESOURCE_NAME_NOT_FOUND = 1814 };

// The system's cursors (instance null); null with the last error set for
// a name there is none of.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// IDI_APPLICATION with a null instance; with the program's instance, an
// icon the program registered under that number (see layer.h).
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// Shows the cursor over the window the pointer is on until the next move
// there, which sets the class cursor again. Answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
