/*
 * Creates a two-state check box that toggles itself when clicked, and asks the window for its
 * state on each query.
 */
#include "interface/controls/check_box.h"

void CheckBox::Create(HWND parent, HINSTANCE instance, int x, int y)
{
    hwnd = CreateWindowExA(0, "button", nullptr, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, x, y, 100, 20, parent,
                           reinterpret_cast<HMENU>(intptr_t(kId)), instance, nullptr);
}

bool CheckBox::IsChecked()
{
    return SendMessageA(hwnd, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
}
