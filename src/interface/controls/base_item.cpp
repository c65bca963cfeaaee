/*
 * Holds an item's window handles and geometry, and manages its border lines and buttons. The
 * setters feed the later calls: window, instance and size have to be set before CreateBorder, and
 * MoveBorder has to follow a size change for the lines to keep up. Buttons enter through
 * AdoptButton and leave through RemoveButton or DeleteButtons.
 */
#include "interface/controls/base_item.h"

#include "interface/controls/image_button.h"

#include <algorithm>

BaseItem::BaseItem() = default;

BaseItem::~BaseItem()
{
    // The derived part is already gone here, so this virtual call runs BaseItem's own version
    // whatever a subclass overrides.
    DeleteButtons();
}

HWND BaseItem::GetHwnd()
{
    return m_hwnd;
}

HWND BaseItem::GetParent()
{
    return m_parent;
}

HINSTANCE BaseItem::GetInstance()
{
    return m_instance;
}

SIZE BaseItem::GetSize()
{
    return SIZE{m_width, m_height};
}

ItemRect BaseItem::GetRect()
{
    return ItemRect{m_x, m_y, m_width, m_height};
}

void BaseItem::SetRect(int x, int y, int width, int height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void BaseItem::SetHwnd(HWND hwnd)
{
    m_hwnd = hwnd;
}

void BaseItem::SetParent(HWND parent)
{
    m_parent = parent;
}

void BaseItem::SetInstance(HINSTANCE instance)
{
    m_instance = instance;
}

void BaseItem::SetUserValue(uint32_t value)
{
    m_userValue = value;
}

void BaseItem::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void BaseItem::SetPos(int x, int y)
{
    m_x = x;
    m_y = y;
}

// In the order left, top, right, bottom.
void BaseItem::BorderRects(ItemRect out[4]) const
{
    // Coordinates are relative to the item's own window. For 100 x 50 the left line is {0, 1, 1,
    // 49} and the top line {1, 1, 99, 1}.
    const int w = m_width, h = m_height;
    out[0] = ItemRect{0, 1, 1, h - 1};
    out[1] = ItemRect{1, 1, w - 1, 1};
    out[2] = ItemRect{w - 1, 1, 1, h};
    out[3] = ItemRect{1, h - 1, w, 1};
}

void BaseItem::CreateBorder()
{
    ItemRect r[4];
    BorderRects(r);
    // Must match the order of BorderRects, which differs from the order of the fields in the
    // class. MoveBorder lists the handles the same way.
    HWND *lines[4] = {&m_borderLeft, &m_borderTop, &m_borderRight, &m_borderBottom};
    for (int i = 0; i < 4; ++i) {
        *lines[i] = CreateWindowExA(0, "static", " ", WS_CHILD | WS_VISIBLE, r[i].x, r[i].y, r[i].width,
                                    r[i].height, m_hwnd, reinterpret_cast<HMENU>(intptr_t(kBorderId)), m_instance,
                                    nullptr);
        UpdateWindow(*lines[i]);
    }
}

void BaseItem::MoveBorder()
{
    ItemRect r[4];
    BorderRects(r);
    HWND lines[4] = {m_borderLeft, m_borderTop, m_borderRight, m_borderBottom};
    for (int i = 0; i < 4; ++i)
        MoveWindow(lines[i], r[i].x, r[i].y, r[i].width, r[i].height, TRUE);
}

void BaseItem::AdoptButton(std::unique_ptr<ImageButton> button)
{
    // Keeps null out of the list, whose entries OnDrawItem uses untested. AddButton then answers
    // null.
    if (!button)
        return;
    CAutoLock lock(&m_buttonLock);
    m_buttons.push_back(std::move(button));
}

// Each button is taken out under the lock and deleted after it: a
// button's destructor may look at the list.
void BaseItem::RemoveButton(ImageButton *button)
{
    // Declared outside the locked block on purpose: inside it, the button would be deleted with
    // the lock still held.
    std::unique_ptr<ImageButton> removed;
    {
        CAutoLock lock(&m_buttonLock);
        auto it = std::find_if(m_buttons.begin(), m_buttons.end(),
                               [button](const std::unique_ptr<ImageButton> &b) { return b.get() == button; });
        if (it == m_buttons.end())
            return;
        removed = std::move(*it);
        m_buttons.erase(it);
    }
}

void BaseItem::DeleteButtons()
{
    std::list<std::unique_ptr<ImageButton>> buttons;
    {
        CAutoLock lock(&m_buttonLock);
        // The list is empty from here on, so a button destructor that calls RemoveButton finds
        // nothing and returns.
        buttons.swap(m_buttons);
    }
}

// The pointers are borrowed: each is good only until its button is removed.
std::vector<ImageButton *> BaseItem::GetButtons()
{
    CAutoLock lock(&m_buttonLock);
    std::vector<ImageButton *> out;
    for (const std::unique_ptr<ImageButton> &button : m_buttons)
        out.push_back(button.get());
    return out;
}

void BaseItem::OnDrawItem(const DRAWITEMSTRUCT *item)
{
    if (!item)
        return;
    // Drawn with the list's lock released; buttons live on the UI thread,
    // so none goes away before it is drawn but by its own draw.
    std::vector<ImageButton *> drawn;
    {
        CAutoLock lock(&m_buttonLock);
        for (const std::unique_ptr<ImageButton> &button : m_buttons)
            if (button->GetHwnd() == item->hwndItem)
                drawn.push_back(button.get());
    }
    for (ImageButton *button : drawn)
        button->Draw(item);
}

void BaseItem::Hide()
{
    ShowWindow(m_hwnd, SW_HIDE);
    m_visible = false;
}

void BaseItem::Show()
{
    ShowWindow(m_hwnd, SW_SHOW);
    m_visible = true;
}
