// Driving the report lists and trees of the window layer in tests: where
// their rows and items are shown, and mouse input on them as the window
// system delivers it. For the test programs that link Qt's test library.
#pragma once

#include "platform/win/win32.h"

#include <QPoint>
#include <QRect>
#include <QTest>

class QTreeWidget;

namespace wintest {

// The report lists and trees are drawn by an item view inside their window.
QTreeWidget *ItemViewOf(HWND hwnd);
// The middle of a list's cell in the view's viewport.
QPoint ListCellCentre(HWND list, int row, int column = 0);
// Where a tree's item is shown in the view's viewport (fails the test when
// it is not shown).
QRect TreeItemRect(HWND tree, HTREEITEM item);
QPoint TreeItemCentre(HWND tree, HTREEITEM item);
// Mouse input through the top-level window, at a point of the view's
// viewport.
void ViewMouse(QTest::MouseAction action, HWND view, QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers keys = Qt::NoModifier);
void ViewClick(HWND view, QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers keys = Qt::NoModifier);

} // namespace wintest
