/*
 * Gives dialogs neutral defaults: frame, button, drawing, modal and time-line calls do nothing, so
 * a derived dialog overrides the ones it needs.
 */
#include "interface/model_dialog.h"

void ModelDialog::InitFrame()
{
}

HWND ModelDialog::GetHwnd()
{
    // Null until a derived class stores its window in m_hwnd.
    return m_hwnd;
}

void ModelDialog::AddButton(ImageButton *)
{
}

void ModelDialog::RemoveButton(ImageButton *)
{
}

void ModelDialog::OnDrawItem(const DRAWITEMSTRUCT *)
{
}

void ModelDialog::PushInt(int32_t)
{
}

int32_t ModelDialog::PopInt()
{
    // m_values is not touched, so the call is defined on an empty stack too.
    return 0;
}

void ModelDialog::ClearButtons()
{
}

void ModelDialog::DoModal()
{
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
