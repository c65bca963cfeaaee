/*
 * Does for a dialog over another dialog what ModelDialog does over the main window, through the
 * same dialog_frame functions but with its own window class and current pointer. Construction,
 * InitFrame, DoModal and destruction follow in that order, and m_ownerDisabled carries along
 * whether the owner still has to be enabled.
 */
#include "interface/dialogs/model_dialog_upper.h"

#include "interface/dialogs/dialog_frame.h"
#include "interface/controls/image_button.h"
#include "interface/shell/ui_shell.h"

ModelDialogUpper::ModelDialogUpper(HWND owner, HINSTANCE instance, int width, int height)
    : m_owner(owner), m_instance(instance), m_width(width), m_height(height)
{
    m_hwnd = dialog_frame::CreateDialogWindow("DialogUpper", "DialogUpper", owner, instance, width, height);
    m_ownerDisabled = m_hwnd != nullptr;
}

ModelDialogUpper::~ModelDialogUpper()
{
    // Only its own pointer is cleared, and before End destroys the window, so late messages do not
    // reach this dialog.
    if (GetCurrentUpperDialog() == this)
        SetCurrentUpperDialog(nullptr);
    m_values = {};
    // The list names the close button, which is handed to End next.
    m_buttons.clear();
    dialog_frame::End(m_hwnd, m_owner, m_ownerDisabled, std::move(m_closeButton), &m_titleStrip,
                      &m_titleLabel);
}

void ModelDialogUpper::InitFrame()
{
    const int w = dialog_frame::Frame(m_hwnd, m_owner, m_instance, m_width, m_height, &m_titleStrip, &m_titleLabel);
    m_closeButton = std::make_unique<ImageButton>();
    dialog_frame::MakeCloseButton(m_closeButton.get(), m_hwnd, m_instance, w, &m_buttons);
}

HWND ModelDialogUpper::GetHwnd()
{
    return m_hwnd;
}

void ModelDialogUpper::AddButton(ImageButton *button)
{
    m_buttons.push_back(button);
}

void ModelDialogUpper::RemoveButton(ImageButton *button)
{
    dialog_frame::RemoveFirst(&m_buttons, button);
}

void ModelDialogUpper::OnDrawItem(const DRAWITEMSTRUCT *item)
{
    dialog_frame::DrawListed(m_buttons, item);
}

void ModelDialogUpper::PushInt(int32_t value)
{
    m_values.push(value);
}

int32_t ModelDialogUpper::PopInt()
{
    return dialog_frame::Pop(&m_values);
}

void ModelDialogUpper::ClearButtons()
{
    m_buttons.clear();
}

void ModelDialogUpper::DoModal()
{
    dialog_frame::RunModal(m_hwnd, m_owner);
    // Tells the destructor that RunModal already enabled the owner.
    m_ownerDisabled = false;
}

void ModelDialogUpper::OnContextMenu(HWND, int, int)
{
}
