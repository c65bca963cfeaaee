// The eight window classes of the user interface and their procedures.
// They are registered in the order of kWindowClasses; the first that
// cannot be registered stops the program with the text of its row.
#pragma once

#include "platform/win/win32.h"

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT VideoWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT VideoSliderWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogUpperWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CustButtonWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ClipWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TimeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

struct WindowClassRow {
    const char *name;
    WNDPROC proc;
    COLORREF background;
    const char *failureText;
};

constexpr int kWindowClassCount = 8;
extern const WindowClassRow kWindowClasses[kWindowClassCount];

// Registers one class: CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS and extraStyle,
// the application icon, the arrow cursor, no extra bytes. The class atom,
// 0 on failure.
ATOM RegisterWindowClass(HINSTANCE instance, const char *name, WNDPROC proc, HBRUSH background, UINT extraStyle);

// Registers the eight classes in order, each with a new solid brush of its
// colour. 0 when all are registered, else the row number (1-8) of the first
// that failed, whose message box has been shown.
int RegisterWindowClasses(HINSTANCE instance);
