/*
 * Gives dialogs their window, title strip, button list and modal loop, with the window work left
 * to dialog_frame. The constructor makes the window and notes whether the owner must be given
 * back, InitFrame adds the frame, DoModal runs the loop, and the destructor ends whatever is left.
 * m_buttons holds plain pointers that drawing goes through, so a button must leave the list before
 * it is freed.
 */
#include "interface/dialogs/model_dialog.h"

#include "common/helper.h"
#include "interface/dialogs/dialog_frame.h"
#include "interface/controls/image_button.h"
#include "interface/shell/ui_shell.h"

ModelDialog::ModelDialog(int width, int height)
    : ModelDialog(GetMainWindow(), GetMainInstance(), width, height, "Dialog")
{
}

ModelDialog::ModelDialog(HWND owner, HINSTANCE instance, int width, int height)
    : ModelDialog(owner, instance, width, height, " ")
{
}

ModelDialog::ModelDialog(HWND owner, HINSTANCE instance, int width, int height, const char *title)
    : m_owner(owner), m_instance(instance), m_width(width), m_height(height)
{
    m_hwnd = dialog_frame::CreateDialogWindow("Dialog", title, owner, instance, width, height);
    m_ownerDisabled = m_hwnd != nullptr;
}

ModelDialog::~ModelDialog()
{
    m_closed = true;
    // Another dialog may be current by now, and its pointer must stay. Cleared before End, so
    // messages sent while the window is destroyed find no dialog.
    if (GetCurrentDialog() == this)
        SetCurrentDialog(nullptr);
    m_values = {};
    m_buttons.clear();
    dialog_frame::End(m_hwnd, m_owner, m_ownerDisabled, std::move(m_closeButton), &m_titleStrip,
                      &m_titleLabel);
}

void ModelDialog::InitFrame()
{
    const int w = dialog_frame::Frame(m_hwnd, m_owner, m_instance, m_width, m_height, &m_titleStrip, &m_titleLabel);
    m_closeButton = std::make_unique<ImageButtonEx>();
    dialog_frame::MakeCloseButton(m_closeButton.get(), m_hwnd, m_instance, w, &m_buttons);
    m_closeButton->SetToolTip(Helper::Instance().GetText("IDCS_CLOSE"));
}

HWND ModelDialog::GetHwnd()
{
    return m_hwnd;
}

void ModelDialog::AddButton(ImageButton *button)
{
    m_buttons.push_back(button);
}

void ModelDialog::RemoveButton(ImageButton *button)
{
    dialog_frame::RemoveFirst(&m_buttons, button);
}

void ModelDialog::OnDrawItem(const DRAWITEMSTRUCT *item)
{
    dialog_frame::DrawListed(m_buttons, item);
}

void ModelDialog::PushInt(int32_t value)
{
    m_values.push(value);
}

int32_t ModelDialog::PopInt()
{
    return dialog_frame::Pop(&m_values);
}

void ModelDialog::ClearButtons()
{
    m_buttons.clear();
}

void ModelDialog::DoModal()
{
    dialog_frame::RunModal(m_hwnd, m_owner);
    // RunModal has given the owner back, so the destructor must not do it again.
    m_ownerDisabled = false;
}

void ModelDialog::OnContextMenu(HWND, int, int)
{
}

void ModelDialog::ReshowTimeLine()
{
}

void ModelDialog::OnTimeLineClick(HWND, int, int)
{
}

void ModelDialog::OnTimeLineCommand(WPARAM)
{
}

void ModelDialog::Export()
{
}
