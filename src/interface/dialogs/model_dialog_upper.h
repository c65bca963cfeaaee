// The base of the dialogs opened over another dialog, on window class
// "DialogUpper": as ModelDialog (model_dialog.h), with a plain ImageButton
// for its close button, drawn through the dialog's button list, and
// without the closed flag and the time-line hook. While it runs it
// disables the dialog beneath and gives it back when it closes; the
// current modal dialog keeps naming the dialog beneath meanwhile. The
// "DialogUpper" procedure acts on the current upper dialog (ui_shell.h).
// UI thread only.
#pragma once

#include "interface/controls/text_label.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <list>
#include <memory>
#include <stack>

class ImageButton;

class ModelDialogUpper {
public:
    // Disables the owner and makes the hidden window (title "DialogUpper");
    // when the window cannot be made the owner is enabled again and GetHwnd
    // answers null.
    ModelDialogUpper(HWND owner, HINSTANCE instance, int width, int height);
    // Clears the current-upper-dialog pointer when it names this dialog,
    // destroys the window when no WM_CLOSE did (without ending any other
    // loop), enables the owner when DoModal did not, then frees the close
    // button and the labels.
    virtual ~ModelDialogUpper();
    ModelDialogUpper(const ModelDialogUpper &) = delete;
    ModelDialogUpper &operator=(const ModelDialogUpper &) = delete;

    virtual void InitFrame();
    virtual void InitControls() = 0;
    virtual HWND GetHwnd();
    virtual void AddButton(ImageButton *button);
    virtual void RemoveButton(ImageButton *button);
    // WM_DRAWITEM of controls 2001-2049.
    virtual void OnDrawItem(const DRAWITEMSTRUCT *item);
    virtual void PushInt(int32_t value);
    virtual int32_t PopInt();
    virtual void ClearButtons();
    virtual void DoModal();
    virtual void OnCommand(HWND control, int id, int code) = 0;
    virtual void OnContextMenu(HWND window, int x, int y);

    HWND GetOwner() const { return m_owner; }
    const std::list<ImageButton *> &GetButtons() const { return m_buttons; }
    ImageButton *GetCloseButton() const { return m_closeButton.get(); }

protected:
    // No window and no owner: a stand-in for tests of the procedures.
    ModelDialogUpper() = default;

    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HINSTANCE m_instance = nullptr;
    TextLabel m_titleStrip{};
    TextLabel m_titleLabel{};
    std::unique_ptr<ImageButton> m_closeButton;
    std::list<ImageButton *> m_buttons;
    int m_width = 0;
    int m_height = 0;
    std::stack<int32_t> m_values;

private:
    bool m_ownerDisabled = false;
};
