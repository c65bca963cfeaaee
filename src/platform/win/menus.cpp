// Pop-up menus over QMenu. The layer keeps each menu's items; tracking
// builds a QMenu from them, runs it as a loop of Qt's own (posted messages
// are dispatched meanwhile) and posts the choice to the owner afterwards.
#include "platform/last_error.h"
#include "platform/win/layer.h"
#include "platform/win/window_table.h"
#include "platform/win/window_widget.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::win {

namespace {

struct MenuItem {
    UINT_PTR id = 0;
    std::string text;
    UINT flags = 0;
};

struct Menu {
    std::vector<MenuItem> items;
    bool tracking = false;
};

std::map<HMENU, std::shared_ptr<Menu>> &Menus()
{
    static auto *menus = new std::map<HMENU, std::shared_ptr<Menu>>;
    return *menus;
}

std::shared_ptr<Menu> FindMenu(HMENU handle, const char *call)
{
    if (!RequireUiThread(call))
        return nullptr;
    auto it = Menus().find(handle);
    if (it == Menus().end()) {
        plat::SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return it->second;
}

MenuItem *FindItem(Menu &menu, UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return item < menu.items.size() ? &menu.items[item] : nullptr;
    for (MenuItem &i : menu.items) {
        if (!(i.flags & MF_SEPARATOR) && i.id == item)
            return &i;
    }
    return nullptr;
}

void Fill(QMenu &qmenu, const Menu &menu)
{
    for (const MenuItem &item : menu.items) {
        if (item.flags & MF_SEPARATOR) {
            qmenu.addSeparator();
            continue;
        }
        QAction *action = qmenu.addAction(QString::fromUtf8(item.text.c_str()).replace('&', "&&"));
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        action->setCheckable(item.flags & MF_CHECKED);
        action->setChecked(item.flags & MF_CHECKED);
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }
}

// Where the menu's top-left corner goes for the alignment flags.
QPoint Corner(UINT flags, int x, int y, QSize size)
{
    if (flags & TPM_RIGHTALIGN)
        x -= size.width();
    else if (flags & TPM_CENTERALIGN)
        x -= size.width() / 2;
    if (flags & TPM_BOTTOMALIGN)
        y -= size.height();
    else if (flags & TPM_VCENTERALIGN)
        y -= size.height() / 2;
    return QPoint(x, y);
}

// 0 when nothing was chosen or the owner went away; else the item's id.
UINT_PTR Run(const Menu &menu, UINT flags, int x, int y, const WindowPtr &owner)
{
    // Not a child of the owner: the owner may be destroyed while it runs.
    QMenu qmenu;
    Fill(qmenu, menu);
    // Destroying the owner closes the menu, from whichever loop does it.
    QPointer<QWidget> ownerWidget = owner->widget.data();
    QObject::connect(owner->widget, &QObject::destroyed, &qmenu, [&qmenu] { qmenu.close(); });
    QAction *chosen = nullptr;
    {
        ForeignLoopScope loop;
        chosen = qmenu.exec(Corner(flags, x, y, qmenu.sizeHint()));
    }
    if (!chosen || ownerWidget.isNull() || !LookupWindow(owner->hwnd))
        return 0;
    return UINT_PTR(chosen->data().toULongLong());
}

BOOL Track(HMENU handle, UINT flags, int x, int y, HWND ownerHandle, const char *call)
{
    std::shared_ptr<Menu> menu = FindMenu(handle, call);
    if (!menu)
        return FALSE;
    WindowPtr owner = RequireWindow(ownerHandle, call);
    if (!owner || !owner->widget)
        return FALSE;
    if (menu->tracking) {
        plat::SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    menu->tracking = true;
    const UINT_PTR id = Run(*menu, flags, x, y, owner);
    menu->tracking = false;
    if (flags & TPM_RETURNCMD)
        return BOOL(id);
    if (id)
        PostMessageA(ownerHandle, WM_COMMAND, WPARAM(id & 0xFFFF), 0);
    return TRUE;
}

} // namespace

} // namespace plat::win

using namespace plat::win;

HMENU CreatePopupMenu()
{
    if (!RequireUiThread(__func__))
        return nullptr;
    const HMENU handle = HandleFromValue<HMENU>(NewHandleValue());
    Menus()[handle] = std::make_shared<Menu>();
    return handle;
}

BOOL AppendMenuA(HMENU handle, UINT flags, UINT_PTR id, LPCSTR text)
{
    std::shared_ptr<Menu> menu = FindMenu(handle, __func__);
    if (!menu)
        return FALSE;
    menu->items.push_back(MenuItem{id, text && !(flags & MF_SEPARATOR) ? text : "", flags});
    return TRUE;
}

DWORD CheckMenuItem(HMENU handle, UINT item, UINT flags)
{
    std::shared_ptr<Menu> menu = FindMenu(handle, __func__);
    MenuItem *entry = menu ? FindItem(*menu, item, flags) : nullptr;
    if (!entry)
        return DWORD(-1);
    const DWORD previous = entry->flags & MF_CHECKED;
    entry->flags = (entry->flags & ~UINT(MF_CHECKED)) | (flags & MF_CHECKED);
    return previous;
}

BOOL DestroyMenu(HMENU handle)
{
    std::shared_ptr<Menu> menu = FindMenu(handle, __func__);
    if (!menu)
        return FALSE;
    // A menu being tracked lives on until its loop ends.
    Menus().erase(handle);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT *)
{
    return Track(menu, flags, x, y, owner, __func__);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS *)
{
    return Track(menu, flags, x, y, owner, __func__);
}
