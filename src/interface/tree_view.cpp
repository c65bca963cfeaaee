/*
 * The base tree ignores WM_NOTIFY; a derived tree overrides OnNotify to act on it.
 */
#include "interface/tree_view.h"

void TreeView::OnNotify(HWND, NMHDR *)
{
}
