// Picture buttons. `ImageButton` is an owner-drawn "Button" whose parent
// routes WM_DRAWITEM to `Draw`; `ImageButtonEx` has the window class
// "CustButton" of its own, whose procedure finds the button in the
// process-wide list below and lets `WndProc` answer. Pictures, hover,
// tooltips and the button's own painting are added by the picture-button
// work; here are the window, the routing seams and the list.
#pragma once

#include "common/critical_section.h"
#include "platform/win/win32.h"

#include <string>

class ImageButton {
public:
    ImageButton();
    // Deletes its bitmaps and font and destroys its window.
    virtual ~ImageButton();
    ImageButton(const ImageButton &) = delete;
    ImageButton &operator=(const ImageButton &) = delete;

    // An owner-drawn "Button" child with the control id; the caption font
    // is made at fontHeight. Answers the new window (null on failure).
    virtual HWND Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height,
                        int fontHeight, DWORD extraStyle);
    // The procedure of an `ImageButtonEx`'s window; a plain button answers 0.
    virtual LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Draws the button into the item's device context at its rectangle.
    // Without a picture it draws nothing.
    virtual void Draw(const DRAWITEMSTRUCT *item);

    HWND GetHwnd() const { return m_hwnd; }
    int GetId() const { return m_id; }

protected:
    // Shared by both Create operations.
    HWND CreateButtonWindow(const char *className, HWND parent, HINSTANCE instance, int id, int x, int y,
                            int width, int height, int fontHeight, DWORD style);

    HWND m_parent = nullptr;
    HINSTANCE m_instance = nullptr;
    HWND m_hwnd = nullptr;
    HBITMAP m_normal = nullptr;
    int m_fontHeight = 0;
    HFONT m_font = nullptr;
    std::string m_caption;
    bool m_visible = true;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_id = 0;
    bool m_tracking = false;
    HWND m_toolTip = nullptr;
    TOOLINFOA m_tool{};
    HBITMAP m_hover = nullptr;
    HBITMAP m_disabled = nullptr;
    bool m_hoverFlag = false;
    std::string m_toolTipText;
    bool m_enabled = true;
    bool m_highlighted = false;
    HWND m_notify = nullptr;
};

class ImageButtonEx : public ImageButton {
public:
    ImageButtonEx() = default;
    // Leaves the process-wide list, then destroys its tooltip window.
    ~ImageButtonEx() override;

    // As ImageButton::Create on class "CustButton"; then joins the list.
    HWND Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height, int fontHeight,
                DWORD extraStyle) override;
    LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Every `ImageButtonEx` with a window, under one lock.
class ImageButtonExList {
public:
    static void Add(ImageButtonEx *button);
    static void Remove(ImageButtonEx *button);
    // The first listed button whose window is hwnd, or null.
    static ImageButtonEx *Find(HWND hwnd);
};
