/*
 * Holds the table of window classes and registers it row by row until one fails.
 * RegisterWindowClasses makes a brush for each row and passes it to RegisterWindowClass, which
 * fills the WNDCLASSA and answers the atom.
 */
#include "interface/shell/window_classes.h"

#include "common/helper.h"

// The colours are COLORREF values, 0x00BBGGRR: 0xD2BA40 is red 0x40, green 0xBA and blue 0xD2.
const WindowClassRow kWindowClasses[kWindowClassCount] = {
    {"KIVO", MainWndProc, 0x5A5A5A, "KIVO Regist Failed"},
    {"Dialog", DialogWndProc, 0x787878, "Dialog Regist Failed"},
    {"Video", VideoWndProc, 0x5A5A5A, "VideoDisplayer Regist Failed"},
    {"VideoSlider", VideoSliderWndProc, 0x787878, "VideoSlider Regist Failed"},
    {"DialogUpper", DialogUpperWndProc, 0x787878, "DialogUpper Regist Failed"},
    {"CustButton", CustButtonWndProc, 0x787878, "CustButton Regist Failed"},
    {"ClipWnd", ClipWndProc, 0xD2BA40, "ClipWnd Regist Failed"},
    {"TimeWnd", TimeWndProc, 0x5A5A5A, "TimeWnd Regist Failed"},
};

ATOM RegisterWindowClass(HINSTANCE instance, const char *name, WNDPROC proc, HBRUSH background, UINT extraStyle)
{
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | extraStyle;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassA(&wc);
}

int RegisterWindowClasses(HINSTANCE instance)
{
    for (int i = 0; i < kWindowClassCount; ++i) {
        const WindowClassRow &row = kWindowClasses[i];
        // No class asks for more than the fixed style ("Video"'s
        // CS_VREDRAW is in it already).
        HBRUSH brush = CreateSolidBrush(row.background);
        if (!RegisterWindowClass(instance, row.name, row.proc, brush, 0)) {
            // A registered class owns its brush and the system frees it with the class; after a
            // failure the brush is still ours and would leak.
            DeleteObject(brush);
            Helper::CenterMessageBox(0, row.failureText, "error", MB_ICONINFORMATION);
            // Counted from 1, so a failure of the very first row differs from the 0 of success.
            return i + 1;
        }
    }
    return 0;
}
