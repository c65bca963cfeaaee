// What the main frame's coordination asks of the services: record searches
// through the stream hub, the channel nodes of the device tree, and the
// pane controller's answers about the panes. The program's links go to the
// real services; tests hand the frame a stand-in. UI thread only.
#pragma once

#include "kivo_types.h"

#include <cstdint>

class PlaybackLinks {
public:
    virtual ~PlaybackLinks() = default;

    // A record search of the channel over [start, end] (UTC seconds) with
    // the record-type mask, of the source kind and option; its id, 0 when
    // it could not be opened. Its one answer comes to the hub's observers.
    virtual uint32_t OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask,
                                      uint32_t kind, uint8_t option);
    virtual bool StartStream(uint32_t id);
    virtual void CloseStream(uint32_t id);

    // The GUID of the node with that id; false when there is none.
    virtual bool NodeGuid(unsigned node, GUID *out);
    // The GUID of the channel node with that id, all zero when none.
    virtual GUID ChannelGuidById(unsigned node);
    // The id of the channel node with that GUID, 0 when none.
    virtual unsigned ChannelIdByGuid(const GUID &channel);

    // No pane is in the playing state.
    virtual bool AreAllPanesStopped();
    // The pane grid's selected pane, -1 when none.
    virtual int SelectedPane();
    // The pane that shows the channel, -1 when none.
    virtual int FindPaneByChannel(const GUID &channel);
    // Opens the channel node again in the pane with the pane's times.
    virtual void ReopenPane(unsigned node, int pane);
};

// The links to the program's services.
PlaybackLinks &ProgramPlaybackLinks();
