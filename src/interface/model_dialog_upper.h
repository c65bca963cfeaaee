// The base of the dialogs opened over another dialog, on window class
// "DialogUpper": as ModelDialog without the closed flag and the time-line
// hook. Here are the fields and virtual operations the "DialogUpper"
// procedure acts on; the dialog work fills them in. The procedure reaches
// the dialog that SetCurrentUpperDialog (ui_shell.h) names.
#pragma once

#include "interface/text_label.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <list>
#include <stack>

class ImageButton;

class ModelDialogUpper {
public:
    virtual ~ModelDialogUpper() = default;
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

protected:
    ModelDialogUpper() = default;

    HWND m_hwnd = nullptr;
    HWND m_owner = nullptr;
    HINSTANCE m_instance = nullptr;
    TextLabel m_titleStrip{};
    TextLabel m_titleLabel{};
    ImageButton *m_closeButton = nullptr;
    std::list<ImageButton *> m_buttons;
    int m_width = 0;
    int m_height = 0;
    std::stack<int32_t> m_values;
};
