// The built-in window classes (labels, buttons, check boxes, a combo box, a
// progress bar, date and time pickers, tooltips), mouse tracking, pop-up
// menus and the folder chooser, with the names and numbers their callers
// use. Included by win32.h. Everything here belongs to the UI thread.
//
// The built-in classes exist without registration: "static", "button",
// "combobox", "msctls_progress32", "SysDateTimePick32" and
// "tooltips_class32" (names without regard to case). A control reports to
// its parent with WM_COMMAND (control id and notification code in wParam,
// the control in lParam), asks it for colours with WM_CTLCOLORSTATIC or
// WM_CTLCOLORBTN (the device context in wParam, the control in lParam; the
// answer is a brush, 0 for the default) and, when owner-drawn, for its
// drawing with WM_DRAWITEM.
#pragma once

// --- Messages -----------------------------------------------------------------

enum : UINT {
    WM_SETFONT = 0x0030,
    WM_GETFONT = 0x0031,
    WM_MOUSEHOVER = 0x02A1,
    WM_MOUSELEAVE = 0x02A3,
};

// Hit-test answer of windows that let clicks through to what lies beneath.
enum : LRESULT { HTTRANSPARENT = -1 };

// --- Labels ("static") ----------------------------------------------------------

// One line centred vertically with SS_CENTERIMAGE, else word-wrapped from the top.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_CENTERIMAGE = 0x0200;

// --- Buttons ("button") -----------------------------------------------------------

constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;
enum : UINT { BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2 };
enum : WPARAM { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_PUSHED = 4 };
enum : WORD { BN_CLICKED = 0, BN_DOUBLECLICKED = 5 };

// WM_DRAWITEM
enum : UINT { ODT_BUTTON = 4 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2 };
enum : UINT { ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004 };

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};

// --- Combo box ("combobox") ------------------------------------------------------------

// CBS_DROPDOWN: an edit field over the list; CBS_DROPDOWNLIST: a list
// only, whose text is always the selected entry's (nothing is typed).
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_TYPEMASK = 0x0003;
constexpr DWORD CBS_HASSTRINGS = 0x0200;
constexpr DWORD WS_VSCROLL = 0x00200000;
enum : UINT {
    CB_ADDSTRING = 0x0143,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_RESETCONTENT = 0x014B,
    CB_SETCURSEL = 0x014E,
};
enum : LRESULT { CB_ERR = -1 };
enum : WORD { CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5 };

// --- Progress bar ("msctls_progress32") ----------------------------------------------------

// PBS_MARQUEE draws a plain bar: nothing here starts a marquee.
constexpr DWORD PBS_MARQUEE = 0x0008;
enum : UINT {
    PBM_SETRANGE = WM_USER + 1, // lParam: MAKELPARAM(min, max); answers the old range the same way
    PBM_SETPOS = WM_USER + 2,   // answers the old position
    PBM_GETPOS = WM_USER + 8,
    PBM_SETBKCOLOR = 0x2001,    // answers the old colour, CLR_DEFAULT at first
};
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// --- Date and time pickers ("SysDateTimePick32") ------------------------------------------

constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;
enum : UINT {
    DTM_GETSYSTEMTIME = 0x1001, // lParam: SYSTEMTIME *; answers GDT_VALID
    DTM_SETSYSTEMTIME = 0x1002, // wParam: GDT_VALID; lParam: SYSTEMTIME *; 0 when refused
    DTM_SETRANGE = 0x1004,      // wParam: GDTR_MIN | GDTR_MAX; lParam: SYSTEMTIME[2]
    DTM_SETFORMATA = 0x1005,    // lParam: the format (d dd M MM yy yyyy H HH h hh m mm s ss, 'quoted')
};
enum : WPARAM { GDT_VALID = 0, GDT_NONE = 1 };
enum : WPARAM { GDTR_MIN = 0x0001, GDTR_MAX = 0x0002 };
enum : LRESULT { GDT_ERROR = -1 };

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 is Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// --- Tooltips ("tooltips_class32") ----------------------------------------------------------

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;
enum : UINT { TTF_IDISHWND = 0x0001, TTF_SUBCLASS = 0x0010 };
enum : UINT {
    TTM_ADDTOOLA = WM_USER + 4,        // lParam: TOOLINFOA *; TRUE when added
    TTM_DELTOOLA = WM_USER + 5,
    TTM_TRACKACTIVATE = WM_USER + 17,  // wParam: show; lParam: TOOLINFOA *
    TTM_GETDELAYTIME = WM_USER + 21,   // wParam: TTDT_*
};
enum : WPARAM { TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3 };

struct TOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText;
    LPARAM lParam;
    void *lpReserved;
};

// --- Mouse tracking -----------------------------------------------------------------------------

// WM_MOUSEHOVER is posted once the pointer has rested the hover time inside
// a rectangle of 4 x 4 pixels around where it was (a move further restarts
// the wait) and ends hover tracking; WM_MOUSELEAVE is posted when the
// pointer leaves the client area and ends all tracking.
enum : DWORD { TME_HOVER = 0x00000001, TME_LEAVE = 0x00000002, TME_CANCEL = 0x80000000 };
enum : DWORD { HOVER_DEFAULT = 0xFFFFFFFF }; // 400 ms

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};

enum : DWORD { ERROR_CONTROL_ID_NOT_FOUND = 1421 };

// --- Calls ----------------------------------------------------------------------------------

void InitCommonControls();
BOOL TrackMouseEvent(TRACKMOUSEEVENT *track);
BOOL ReleaseCapture();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
LRESULT SendDlgItemMessageA(HWND parent, int id, UINT message, WPARAM wParam, LPARAM lParam);
