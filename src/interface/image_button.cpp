/*
 * Creates button windows with a caption font and frees both with the object. Both Create variants
 * run through CreateButtonWindow and differ in window class and style. The extended one also
 * enters its object in a locked process-wide list, where Find maps a window handle back to the
 * object until the destructor takes it out.
 */
#include "interface/image_button.h"

#include <algorithm>
#include <list>

namespace {

struct ButtonList {
    CCriticalSection lock;
    std::list<ImageButtonEx *> buttons; // guarded by lock
};

// Never destroyed: buttons of static objects may leave it at exit.
ButtonList &Buttons()
{
    static ButtonList *list = new ButtonList;
    return *list;
}

} // namespace

ImageButton::ImageButton() = default;

ImageButton::~ImageButton()
{
    for (HBITMAP bitmap : {m_normal, m_hover, m_disabled}) {
        if (bitmap)
            DeleteObject(bitmap);
    }
    if (m_font)
        DeleteObject(m_font);
    // DestroyWindow works only on the thread that created the window, so a button has to be
    // deleted on that thread.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

HWND ImageButton::CreateButtonWindow(const char *className, HWND parent, HINSTANCE instance, int id, int x, int y,
                                     int width, int height, int fontHeight, DWORD style)
{
    m_parent = parent;
    m_notify = parent;
    m_instance = instance;
    m_id = id;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_fontHeight = fontHeight;
    // For a child window the menu parameter carries the control id, so the style must contain
    // WS_CHILD; both Create functions add it.
    m_hwnd = CreateWindowExA(0, className, "", style, x, y, width, height, parent,
                             reinterpret_cast<HMENU>(intptr_t(id)), instance, nullptr);
    m_font = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
    return m_hwnd;
}

HWND ImageButton::Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height, int fontHeight,
                         DWORD extraStyle)
{
    return CreateButtonWindow("Button", parent, instance, id, x, y, width, height, fontHeight,
                              extraStyle | WS_CHILD | WS_VISIBLE | BS_OWNERDRAW);
}

LRESULT ImageButton::WndProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

void ImageButton::Draw(const DRAWITEMSTRUCT *)
{
}

ImageButtonEx::~ImageButtonEx()
{
    // Leaves the list before the base destructor destroys the window, so Find no longer returns
    // this half-destroyed object for the messages that destruction sends.
    ImageButtonExList::Remove(this);
    if (m_toolTip) {
        DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
    }
}

HWND ImageButtonEx::Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height,
                           int fontHeight, DWORD extraStyle)
{
    HWND hwnd = CreateButtonWindow("CustButton", parent, instance, id, x, y, width, height, fontHeight,
                                   extraStyle | WS_CHILD | WS_VISIBLE);
    // Joins after CreateWindowExA has returned, so Find does not yet know this button during the
    // messages sent while the window is being created.
    ImageButtonExList::Add(this);
    return hwnd;
}

LRESULT ImageButtonEx::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void ImageButtonExList::Add(ImageButtonEx *button)
{
    ButtonList &list = Buttons();
    CAutoLock lock(&list.lock);
    list.buttons.push_back(button);
}

void ImageButtonExList::Remove(ImageButtonEx *button)
{
    ButtonList &list = Buttons();
    CAutoLock lock(&list.lock);
    // Removes every entry equal to the pointer and does nothing when there is none, so a button on
    // which Create was never called can be destroyed too.
    list.buttons.remove(button);
}

ImageButtonEx *ImageButtonExList::Find(HWND hwnd)
{
    ButtonList &list = Buttons();
    CAutoLock lock(&list.lock);
    auto it = std::find_if(list.buttons.begin(), list.buttons.end(),
                           [hwnd](ImageButtonEx *b) { return b->GetHwnd() == hwnd; });
    return it == list.buttons.end() ? nullptr : *it;
}
