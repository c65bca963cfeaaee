// The base of every dialog opened over the main window, on window class
// "Dialog": a borderless window with its own modal loop. Here are the
// fields and virtual operations the "Dialog" procedure acts on; the
// dialog work (frame, loop, buttons, value stack) fills them in. The
// procedure reaches the dialog that SetCurrentDialog (ui_shell.h) names.
#pragma once

#include "interface/text_label.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <list>
#include <stack>

class ImageButton;
class ImageButtonEx;

class ModelDialog {
public:
    virtual ~ModelDialog() = default;
    ModelDialog(const ModelDialog &) = delete;
    ModelDialog &operator=(const ModelDialog &) = delete;

    // Centres the window on its owner and draws the title strip and close button.
    virtual void InitFrame();
    // Each dialog's own controls, beginning with InitFrame.
    virtual void InitControls() = 0;
    virtual HWND GetHwnd();
    virtual void AddButton(ImageButton *button);
    virtual void RemoveButton(ImageButton *button);
    // WM_DRAWITEM of controls 2001-2049 while the dialog is not closed.
    virtual void OnDrawItem(const DRAWITEMSTRUCT *item);
    virtual void PushInt(int32_t value);
    virtual int32_t PopInt();
    virtual void ClearButtons();
    // Shows the dialog and runs its loop until its window is destroyed.
    virtual void DoModal();
    // WM_COMMAND of its window: the control, its id and notification code.
    virtual void OnCommand(HWND control, int id, int code) = 0;
    // WM_CONTEXTMENU of its window, and a right click on a time-line row
    // while the time-line hook is set. Nothing in the base.
    virtual void OnContextMenu(HWND window, int x, int y);
    // A hook that does nothing in the base (the export dialog shows its
    // time line again).
    virtual void ReshowTimeLine();
    // While the export dialog is open and this dialog has the time-line
    // hook: a left click on a time-line row or clip band, and every
    // command of the main window and of this dialog. Nothing in the base.
    virtual void OnTimeLineClick(HWND window, int x, int y);
    virtual void OnTimeLineCommand(WPARAM wParam);

    bool IsClosed() const { return m_closed; }
    void SetClosed(bool closed) { m_closed = closed; }
    bool HasTimeLineHook() const { return m_timeLineHook; }

protected:
    // Builds nothing: the real constructors make the hidden window.
    ModelDialog() = default;

    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HINSTANCE m_instance = nullptr;
    TextLabel m_titleStrip{};
    TextLabel m_titleLabel{};
    ImageButtonEx *m_closeButton = nullptr;
    std::list<ImageButton *> m_buttons;
    int m_width = 0;
    int m_height = 0;
    bool m_closed = false;
    bool m_timeLineHook = false;
    std::stack<int32_t> m_values;
};
