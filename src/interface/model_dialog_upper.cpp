/*
 * Gives dialogs opened over another dialog the same neutral defaults, with GetHwnd reading the
 * m_hwnd that a derived class sets.
 */
#include "interface/model_dialog_upper.h"

void ModelDialogUpper::InitFrame()
{
}

HWND ModelDialogUpper::GetHwnd()
{
    return m_hwnd;
}

void ModelDialogUpper::AddButton(ImageButton *)
{
}

void ModelDialogUpper::RemoveButton(ImageButton *)
{
}

void ModelDialogUpper::OnDrawItem(const DRAWITEMSTRUCT *)
{
}

void ModelDialogUpper::PushInt(int32_t)
{
}

int32_t ModelDialogUpper::PopInt()
{
    // The answer does not depend on earlier PushInt calls.
    return 0;
}

void ModelDialogUpper::ClearButtons()
{
}

void ModelDialogUpper::DoModal()
{
}

void ModelDialogUpper::OnContextMenu(HWND, int, int)
{
}
