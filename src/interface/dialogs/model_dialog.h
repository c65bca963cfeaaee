// The base of every dialog opened over the main window, on window class
// "Dialog": a borderless pop-up with a dark title strip, the program's name
// and a close button, centred on its owner, dragged by its title strip, and
// modal through a message loop of its own (DoModal) that keeps every other
// window's messages flowing while the owner is disabled. The "Dialog"
// procedure forwards commands, drawing requests and context menus to the
// current dialog (ui_shell.h).
//
// Dialogs are opened one way (OpenDialog, dialog_opening.h): construct,
// make it the current dialog, InitControls (which begins with InitFrame),
// the opener's set-up, DoModal, destroy. A dialog closes itself by sending
// WM_CLOSE to its window from OnCommand (2002 confirms, 2003 closes, 2004
// is the title strip's close button). UI thread only.
#pragma once

#include "interface/controls/text_label.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <list>
#include <memory>
#include <stack>

class ImageButton;
class ImageButtonEx;

class ModelDialog {
public:
    // Over the main window, with the main frame's instance; window title
    // "Dialog".
    ModelDialog(int width, int height);
    // Disables the owner and makes the hidden window (title " "). When the
    // window cannot be made, GetHwnd answers null and the owner is enabled
    // again: the open is abandoned.
    ModelDialog(HWND owner, HINSTANCE instance, int width, int height);
    // Sets the closed flag, clears the current-dialog pointer when it names
    // this dialog, destroys the window when it still exists (without ending
    // any other loop), enables the owner when DoModal did not, then frees
    // the close button and the labels.
    virtual ~ModelDialog();
    ModelDialog(const ModelDialog &) = delete;
    ModelDialog &operator=(const ModelDialog &) = delete;

    // Centres the window on its owner and makes the title strip, the
    // program's name and the close button (an ImageButtonEx with the tip
    // IDCS_CLOSE), which joins the button list.
    virtual void InitFrame();
    // Each dialog's own controls, beginning with InitFrame.
    virtual void InitControls() = 0;
    virtual HWND GetHwnd();
    // The buttons OnDrawItem draws (not owned): append, remove the first equal.
    virtual void AddButton(ImageButton *button);
    virtual void RemoveButton(ImageButton *button);
    // WM_DRAWITEM of controls 2001-2049 while the dialog is not closed:
    // draws every listed button whose window is the item's.
    virtual void OnDrawItem(const DRAWITEMSTRUCT *item);
    // A stack of values, last in first out. Popping an empty stack is a
    // fault of the caller: it is reported and answers 0.
    virtual void PushInt(int32_t value);
    virtual int32_t PopInt();
    // Empties the button list; the buttons are not deleted.
    virtual void ClearButtons();
    // Shows the dialog and runs its loop until its window is destroyed,
    // then enables the owner and brings it forward. Without a window it
    // only gives the owner back.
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
    // The time line's clip button ended a mark while this dialog has the
    // time-line hook: the export dialog exports the marked range. Nothing
    // in the base.
    virtual void Export();

    bool IsClosed() const { return m_closed; }
    void SetClosed(bool closed) { m_closed = closed; }
    bool HasTimeLineHook() const { return m_timeLineHook; }
    HWND GetOwner() const { return m_owner; }
    const std::list<ImageButton *> &GetButtons() const { return m_buttons; }
    ImageButtonEx *GetCloseButton() const { return m_closeButton.get(); }

protected:
    // No window and no owner: a stand-in for tests of the procedures.
    ModelDialog() = default;

    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HINSTANCE m_instance = nullptr;
    TextLabel m_titleStrip{};
    TextLabel m_titleLabel{};
    std::unique_ptr<ImageButtonEx> m_closeButton;
    std::list<ImageButton *> m_buttons;
    int m_width = 0;
    int m_height = 0;
    bool m_closed = false;
    bool m_timeLineHook = false;
    std::stack<int32_t> m_values;

private:
    ModelDialog(HWND owner, HINSTANCE instance, int width, int height, const char *title);

    // Set while the owner is disabled on this dialog's account.
    bool m_ownerDisabled = false;
};
