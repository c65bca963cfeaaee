// The report list ("SysListView32") and the tree ("SysTreeView32"), with the
// names and numbers their callers use. Included by win32.h. UI thread only.
//
// Both tell their parent what the mouse did with WM_NOTIFY (wParam: the
// control id; lParam: an NMHDR naming the control), sent after the control
// has moved its focus and selection.
#pragma once

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

enum : UINT {
    NM_CLICK = UINT(-2),
    NM_DBLCLK = UINT(-3),
    NM_RCLICK = UINT(-5),
};

// --- Report list ("SysListView32") ------------------------------------------------

// Rows may be selected together (ctrl and shift clicks); a whole row is
// always selected, whatever LVS_EX_FULLROWSELECT says.
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

enum : UINT {
    LVM_SETBKCOLOR = 0x1001,     // lParam: colour of the area without rows
    LVM_GETITEMCOUNT = 0x1004,
    LVM_GETITEMA = 0x1005,       // lParam: LVITEMA * (iItem, iSubItem, mask)
    LVM_SETITEMA = 0x1006,       // lParam: LVITEMA *; FALSE for a row that does not exist
    LVM_INSERTITEMA = 0x1007,    // lParam: LVITEMA *; answers the new row, -1 when refused
    LVM_DELETEALLITEMS = 0x1009,
    LVM_GETNEXTITEM = 0x100C,    // wParam: start row (-1: from the first); lParam: LVNI_*
    LVM_INSERTCOLUMNA = 0x101B,  // wParam: index; lParam: LVCOLUMNA *; answers the index
    LVM_SETCOLUMNWIDTH = 0x101E, // wParam: column; lParam: width
    LVM_SETTEXTCOLOR = 0x1024,
    LVM_SETTEXTBKCOLOR = 0x1026, // colour behind the rows' texts
    LVM_GETITEMSTATE = 0x102C,   // wParam: row; lParam: the bits asked for
    LVM_GETITEMTEXTA = 0x102D,   // wParam: row; lParam: LVITEMA * (iSubItem, pszText, cchTextMax)
    LVM_SETITEMCOUNT = 0x102F,   // a hint of the rows to come; changes nothing shown
    LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036, // wParam: mask; lParam: styles; answers the old ones
};

enum : UINT { LVIF_TEXT = 0x0001, LVIF_IMAGE = 0x0002, LVIF_PARAM = 0x0004, LVIF_STATE = 0x0008 };
enum : UINT { LVIS_FOCUSED = 0x0001, LVIS_SELECTED = 0x0002 };
enum : LPARAM { LVNI_ALL = 0x0000, LVNI_FOCUSED = 0x0001, LVNI_SELECTED = 0x0002 };
enum : UINT { LVCF_FMT = 0x0001, LVCF_WIDTH = 0x0002, LVCF_TEXT = 0x0004, LVCF_SUBITEM = 0x0008 };
// Column 0 is always left-aligned.
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};

struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};

// --- Tree ("SysTreeView32") ----------------------------------------------------------

// Item handles are never reused; every call given a deleted one fails.
struct HTREEITEM__;
typedef HTREEITEM__ *HTREEITEM;
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(-intptr_t(0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(-intptr_t(0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(-intptr_t(0x0FFFE)))

constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;

enum : UINT {
    TVM_INSERTITEMA = 0x1100,   // lParam: TVINSERTSTRUCTA *; answers the item, null when refused
    TVM_DELETEITEM = 0x1101,    // lParam: the item, with everything under it (TVI_ROOT: all)
    TVM_EXPAND = 0x1102,        // wParam: TVE_*; lParam: the item
    TVM_GETCOUNT = 0x1105,
    TVM_GETNEXTITEM = 0x110A,   // wParam: TVGN_*; lParam: the item to start from
    TVM_SELECTITEM = 0x110B,    // wParam: TVGN_CARET; lParam: the item, null for none
    TVM_GETITEMA = 0x110C,      // lParam: TVITEMA * (hItem, mask)
    TVM_SETITEMHEIGHT = 0x111B, // wParam: pixels; answers the old height
    TVM_SETBKCOLOR = 0x111D,    // lParam: colour; answers the old one, -1 at first
    TVM_SETTEXTCOLOR = 0x111E,
};

enum : WPARAM {
    TVGN_ROOT = 0x0000,
    TVGN_NEXT = 0x0001,
    TVGN_PREVIOUS = 0x0002,
    TVGN_PARENT = 0x0003,
    TVGN_CHILD = 0x0004,
    // The item a right click is on, while its NM_RCLICK is being sent; the
    // selection stays where it was.
    TVGN_DROPHILITE = 0x0008,
    TVGN_CARET = 0x0009,
};
enum : WPARAM { TVE_COLLAPSE = 0x0001, TVE_EXPAND = 0x0002 };
// Images are accepted and not shown.
enum : UINT {
    TVIF_TEXT = 0x0001,
    TVIF_IMAGE = 0x0002,
    TVIF_PARAM = 0x0004,
    TVIF_STATE = 0x0008,
    TVIF_HANDLE = 0x0010,
    TVIF_SELECTEDIMAGE = 0x0020,
};
enum : UINT { TVIS_SELECTED = 0x0002, TVIS_DROPHILITED = 0x0008, TVIS_EXPANDED = 0x0020 };

struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};

struct TVINSERTSTRUCTA {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter; // TVI_FIRST, TVI_LAST or a sibling
    TVITEMA item;
};
