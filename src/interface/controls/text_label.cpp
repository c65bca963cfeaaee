/*
 * Wraps one static control together with the font made for it. Init comes first, then Create;
 * Destroy frees both and clears the handles, so a second call does nothing.
 */
#include "interface/controls/text_label.h"

// Frees nothing, so a label that has a window goes through Destroy first.
void TextLabel::Init()
{
    hwnd = nullptr;
    font = nullptr;
}

void TextLabel::Create(int h, HWND parent, HINSTANCE instance, int left, int top, int w, int id, const char *text,
                       int fontHeight, DWORD extraStyle)
{
    hwnd = CreateWindowExA(0, "static", text, extraStyle | WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, left, top, w, h,
                           parent, reinterpret_cast<HMENU>(intptr_t(id)), instance, nullptr);
    font = CreateFontA(fontHeight, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
    // The control uses this font without taking a copy, so the handle is kept until Destroy.
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    x = left;
    y = top;
    width = w;
    height = h;
}

void TextLabel::Destroy()
{
    // The window first, so that it never paints with a deleted font.
    if (hwnd) {
        DestroyWindow(hwnd);
        hwnd = nullptr;
    }
    if (font) {
        DeleteObject(font);
        font = nullptr;
    }
}

void TextLabel::SetText(const char *text)
{
    SetWindowTextA(hwnd, text);
}

void TextLabel::GetText(char *buffer)
{
    GetWindowTextA(hwnd, buffer, kTextSize);
}
