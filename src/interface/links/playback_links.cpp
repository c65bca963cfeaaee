/*
 * Forwards record searches to the playback hub, node lookups to the device tree and pane questions
 * to the pane controller. It keeps no state, so the caller has to hold on to the id from
 * OpenRecordSearch to start and close that search.
 */
#include "interface/links/playback_links.h"

#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/panes/pane_grid.h"
#include "streamctrl/panes/playback_op_ctrl.h"

uint32_t PlaybackLinks::OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask,
                                         uint32_t kind, uint8_t option)
{
    return CAppPlaybackStreamCtrl::Instance()->OpenRecordSearch(&channel, start, end, typeMask, kind, option);
}

bool PlaybackLinks::StartStream(uint32_t id)
{
    return CAppPlaybackStreamCtrl::Instance()->StartStream(id);
}

void PlaybackLinks::CloseStream(uint32_t id)
{
    CAppPlaybackStreamCtrl::Instance()->CloseStream(id);
}

bool PlaybackLinks::NodeGuid(unsigned node, GUID *out)
{
    CLocalNodeBase *found = nullptr;
    // A found node is held until ReleaseNodePtr, so its GUID is copied out before the release.
    // When no node is found there is nothing to release and *out stays untouched.
    GetNodeByID(int(node), &found);
    if (!found)
        return false;
    *out = *found->GetGUID();
    ReleaseNodePtr(&found);
    return true;
}

GUID PlaybackLinks::ChannelGuidById(unsigned node)
{
    // Zeroed first, so a lookup that writes nothing still yields the all-zero GUID.
    GUID out{};
    GetChannelGuidById(&out, int32_t(node));
    return out;
}

unsigned PlaybackLinks::ChannelIdByGuid(const GUID &channel)
{
    return unsigned(GetChannelIdByGuid(&channel));
}

bool PlaybackLinks::AreAllPanesStopped()
{
    return CPlaybackOPCtrl::Instance()->AreAllPanesStopped();
}

int PlaybackLinks::SelectedPane()
{
    CPaneGrid *grid = CPlaybackOPCtrl::Instance()->Grid();
    // A missing grid gives the same -1 as a grid without a selection.
    return grid ? grid->GetSelectedPane() : -1;
}

int PlaybackLinks::FindPaneByChannel(const GUID &channel)
{
    return CPlaybackOPCtrl::Instance()->FindPaneByChannel(channel);
}

void PlaybackLinks::ReopenPane(unsigned node, int pane)
{
    CPlaybackOPCtrl::Instance()->ReopenPane(int32_t(node), pane);
}

PlaybackLinks &ProgramPlaybackLinks()
{
    static PlaybackLinks *links = new PlaybackLinks;
    return *links;
}
