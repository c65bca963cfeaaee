/*
 * Accepts a list's WM_NOTIFY and does nothing with it.
 */
#include "interface/custom_list_view.h"

void CustomListView::OnNotify(NMHDR *)
{
}
