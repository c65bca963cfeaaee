/*
 * Finds the Qt item view inside a list or tree window and turns rows, cells and tree items into
 * points that a test can click. The lookups answer in coordinates of the view's viewport, and the
 * mouse helpers take points in those same coordinates, so the result of one can go straight into
 * the other. Each call looks the view up afresh and holds no state. The window must contain such a
 * view, since the pointer found is used unchecked.
 */
#include "win/item_view_support.h"

#include "platform/win/layer.h"

#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace wintest {

QTreeWidget *ItemViewOf(HWND hwnd)
{
    return plat::win::WidgetOf(hwnd)->findChild<QTreeWidget *>();
}

QPoint ListCellCentre(HWND list, int row, int column)
{
    QTreeWidget *view = ItemViewOf(list);
    return view->visualRect(view->model()->index(row, column)).center();
}

QRect TreeItemRect(HWND tree, HTREEITEM item)
{
    QTreeWidget *view = ItemViewOf(tree);
    // The iterator visits children as well as top-level items. An item is recognised by the handle
    // value kept as user data in its first column.
    for (QTreeWidgetItemIterator it(view); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toULongLong() == reinterpret_cast<uintptr_t>(item))
            return view->visualItemRect(*it);
    }
    // This marks the test as failed without stopping it, so the caller goes on with a null
    // rectangle.
    ADD_FAILURE() << "item not shown";
    return {};
}

QPoint TreeItemCentre(HWND tree, HTREEITEM item)
{
    return TreeItemRect(tree, item).center();
}

void ViewMouse(QTest::MouseAction action, HWND view, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers keys)
{
    QWidget *viewport = ItemViewOf(view)->viewport();
    QTest::mouseEvent(action, viewport->window()->windowHandle(), button, keys, viewport->mapTo(viewport->window(), at));
}

void ViewClick(HWND view, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers keys)
{
    ViewMouse(QTest::MouseClick, view, at, button, keys);
}

} // namespace wintest
