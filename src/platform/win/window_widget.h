// The Qt widget behind each window. It turns Qt's events into messages for
// the window's procedure, called at once as a sent message would be, and
// shows the window's surface.
#pragma once

#include "platform/win/window_table.h"

#include <QWidget>

namespace plat::win {

class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget *parent, Qt::WindowFlags flags);

    HWND Handle() const { return m_hwnd; }

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    WindowPtr Live() const;
    bool SendMouse(QMouseEvent *e, UINT message);

    HWND m_hwnd;
    // Buttons pressed and not yet released, as delivered to this widget.
    Qt::MouseButtons m_pressed;
};

// The widget for a new window: a child of its parent's widget, or a
// top-level window kept above its owner.
WindowWidget *CreateWidget(const WindowPtr &w, const WindowPtr &parentOrOwner);

// Deletes the widget of a destroyed window now, or later when Qt is still
// delivering an event to some widget.
void DisposeWidget(WindowWidget *widget);

// The last cursor position seen by any window, in screen coordinates.
POINT LastCursorPos();

} // namespace plat::win
