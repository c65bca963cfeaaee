// The base of every panel and widget that owns a window: its windows and
// geometry, the four border lines, the owner-drawn buttons it owns and
// draws, and showing or hiding it. UI thread only; the button list has its own lock
// because drawing walks it while buttons come and go.
#pragma once

#include "common/critical_section.h"
#include "platform/win/win32.h"

#include <list>
#include <memory>
#include <vector>

class ImageButton;

// x, y in the parent's client coordinates.
struct ItemRect {
    int x;
    int y;
    int width;
    int height;
};

class BaseItem {
public:
    // The control id of the border lines: OnCtlColorStatic paints them 0x323232.
    static constexpr int kBorderId = 10001;

    BaseItem();
    // Deletes the buttons left. An item whose buttons must go before its
    // window calls DeleteButtons in its own destructor.
    virtual ~BaseItem();
    BaseItem(const BaseItem &) = delete;
    BaseItem &operator=(const BaseItem &) = delete;

    virtual HWND GetHwnd();
    virtual HWND GetParent();
    virtual HINSTANCE GetInstance();
    virtual SIZE GetSize();
    virtual ItemRect GetRect();
    // The setters store only: no window moves.
    virtual void SetRect(int x, int y, int width, int height);
    virtual void SetHwnd(HWND hwnd);
    virtual void SetParent(HWND parent);
    virtual void SetInstance(HINSTANCE instance);
    virtual void SetUserValue(uint32_t value);
    virtual void SetSize(int width, int height);
    virtual void SetPos(int x, int y);
    // Four "static" lines of one pixel inside the own window: left, right,
    // top and bottom, placed from the current width and height.
    virtual void CreateBorder();
    virtual void MoveBorder();
    // The item owns the button from here; answers it.
    template <class Button> Button *AddButton(std::unique_ptr<Button> button)
    {
        Button *added = button.get();
        AdoptButton(std::move(button));
        return added;
    }
    // Deletes the button if listed.
    virtual void RemoveButton(ImageButton *button);
    virtual void DeleteButtons();
    // The listed buttons, in order.
    std::vector<ImageButton *> GetButtons();
    // Draws every listed button whose window is the item's window, in list order.
    virtual void OnDrawItem(const DRAWITEMSTRUCT *item);
    virtual void Hide();
    virtual void Show();

    uint32_t GetUserValue() const { return m_userValue; }
    bool IsVisible() const { return m_visible; }

protected:
    HWND m_hwnd = nullptr;
    HWND m_parent = nullptr;
    HINSTANCE m_instance = nullptr;
    uint32_t m_userValue = 0;
    HWND m_borderLeft = nullptr;
    HWND m_borderRight = nullptr;
    HWND m_borderTop = nullptr;
    HWND m_borderBottom = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_x = 0;
    int m_y = 0;
    bool m_visible = false;
    CCriticalSection m_buttonLock;
    std::list<std::unique_ptr<ImageButton>> m_buttons GUARDED_BY(m_buttonLock);

private:
    void AdoptButton(std::unique_ptr<ImageButton> button);
    // The border rectangles (x, y, width, height) of the current size.
    void BorderRects(ItemRect out[4]) const;
};
