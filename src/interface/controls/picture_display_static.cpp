/*
 * Makes, places and destroys the child window of one pane; the constructor only stores its
 * arguments, so Create must succeed before Reposition has a window to move.
 */
#include "interface/controls/picture_display_static.h"

#include <algorithm>

CPictureDisplayStatic::CPictureDisplayStatic(int pane, BaseItem *owner) : m_pane(pane), m_owner(owner)
{
}

CPictureDisplayStatic::~CPictureDisplayStatic()
{
    // The video area may have taken its children with it already.
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
}

bool CPictureDisplayStatic::Create()
{
    HWND parent = m_owner ? m_owner->GetHwnd() : nullptr;
    HINSTANCE instance = m_owner ? m_owner->GetInstance() : nullptr;
    // Without an owner the parent is null, and a WS_CHILD window cannot be made without one, so
    // Create answers false.
    m_hwnd = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE, 0, 0, kFirstSize, kFirstSize, parent,
                             reinterpret_cast<HMENU>(intptr_t(kControlId)), instance, nullptr);
    m_parent = parent;
    m_instance = instance;
    return m_hwnd != nullptr;
}

void CPictureDisplayStatic::Reposition()
{
    const ItemRect r = GetRect();
    // The clamp keeps a stored width of 0 from becoming -1.
    SetWindowPos(m_hwnd, nullptr, r.x, r.y, std::max(r.width - 1, 0), r.height, SWP_SHOWWINDOW);
}
