/*
 * Takes layout, command and playing-selection calls without effect, and has no tree to offer, so
 * callers of GetTreeView must allow for null.
 */
#include "interface/play_list_dialog.h"

void PlayListDialog::OnLayout()
{
}

void PlayListDialog::OnCommand(WPARAM)
{
}

TreeView *PlayListDialog::GetTreeView()
{
    return nullptr;
}

void PlayListDialog::Create()
{
}

void PlayListDialog::SetPlayingDay(PDate)
{
}

void PlayListDialog::SetPlayingChannels(ChannelIdList)
{
}

void PlayListDialog::SelectDate()
{
}
