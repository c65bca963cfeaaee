// A static text with a font of its own: titles, strips, header labels and
// frames. Its colours follow from its control id (OnCtlColorStatic).
#pragma once

#include "platform/win/win32.h"

struct TextLabel {
    HWND hwnd;
    int x, y, width, height;
    HFONT font; // owned

    // Clears the window and the font; the owner calls it before Create.
    void Init();
    // A "static" child of parent, vertically centred (extraStyle may add
    // SS_CENTER or SS_RIGHT), with a "Microsoft YaHei" font of fontHeight.
    void Create(int h, HWND parent, HINSTANCE instance, int x, int y, int w, int id, const char *text,
                int fontHeight, DWORD extraStyle);
    // Deletes the font and destroys the window, where there are any.
    void Destroy();
    void SetText(const char *text);
    // Reads the text into a buffer of kTextSize bytes.
    void GetText(char *buffer);

    static constexpr int kTextSize = 260;
};
