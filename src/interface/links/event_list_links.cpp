/*
 * Answers the event list's questions from the playback hub, the pane controller and the system
 * clock, reading the current state on each call and caching nothing.
 */
#include "interface/links/event_list_links.h"

#include "common/pdate.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/panes/pane_grid.h"
#include "streamctrl/panes/playback_op_ctrl.h"

void EventListLinks::AddObserver(HubObserver *observer)
{
    CAppPlaybackStreamCtrl::Instance()->AddObserver(observer);
}

bool EventListLinks::IsSinglePaneView()
{
    CPaneGrid *grid = CPlaybackOPCtrl::Instance()->Grid();
    // The controller may have no grid; that counts as not being in single-pane view.
    return grid && grid->IsSinglePaneView();
}

int EventListLinks::SinglePane()
{
    return CPlaybackOPCtrl::Instance()->singlePane;
}

int EventListLinks::SplitCount()
{
    return CPlaybackOPCtrl::Instance()->SplitCount();
}

std::vector<unsigned> EventListLinks::PlayingChannels()
{
    std::vector<unsigned> out;
    // The controller's signed ids become the unsigned node ids that the PlaybackLinks calls take,
    // with their order kept.
    for (int32_t id : CPlaybackOPCtrl::Instance()->GetPlayingChannels())
        out.push_back(unsigned(id));
    return out;
}

uint32_t EventListLinks::Now()
{
    return uint32_t(PDateTime::CurrentDateTime().ToUtcSeconds());
}

EventListLinks &ProgramEventListLinks()
{
    static EventListLinks *links = new EventListLinks;
    return *links;
}
