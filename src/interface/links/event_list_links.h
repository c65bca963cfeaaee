// What the event list asks of the services besides the record searches
// of `PlaybackLinks`: to hear the stream hub, how the pane grid shows its
// panes, the channels playing, and the clock that stands in for the end
// of a record still being written. The program's links go to the real
// services; tests hand the dialog a stand-in.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/links/playback_links.h"

#include <cstdint>
#include <vector>

class EventListLinks : public PlaybackLinks {
public:
    typedef CSyncObserver<MV_INTERACTION_DEF::event_notify_param> HubObserver;

    // The observer leaves again through its own DetachAll.
    virtual void AddObserver(HubObserver *observer);
    // The grid shows one pane of several.
    virtual bool IsSinglePaneView();
    // The pane the controller shows alone, -1 when none.
    virtual int SinglePane();
    // The controller's split count.
    virtual int SplitCount();
    // The channel node ids of the playing or paused panes, in pane order.
    virtual std::vector<unsigned> PlayingChannels();
    // UTC seconds.
    virtual uint32_t Now();
};

EventListLinks &ProgramEventListLinks();
