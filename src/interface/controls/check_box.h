// A check box without caption (its label is a TextLabel beside it).
#pragma once

#include "platform/win/win32.h"

struct CheckBox {
    static constexpr int kId = 2059;

    HWND hwnd;

    // An auto check box of 100 x 20 at (x, y), control id kId.
    void Create(HWND parent, HINSTANCE instance, int x, int y);
    bool IsChecked();
};
