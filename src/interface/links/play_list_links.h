// What the play list asks of the services: the storage engine's sources
// (a backup folder or a recorder disk, by path) and the stream hub's date
// and channel searches, whose answers come to the hub's observers. The
// program's links go to the real services; tests hand the panel a
// stand-in that answers from a table. UI thread, except what the hub's
// observers hear.
#pragma once

#include "avpstore.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "kivo_types.h"

#include <cstdint>
#include <string>
#include <vector>

class PlayListLinks {
public:
    typedef CSyncObserver<MV_INTERACTION_DEF::event_notify_param> HubObserver;

    virtual ~PlayListLinks() = default;

    // A source by path: its handle (0 when it cannot be opened) and, for a
    // folder, its channel list (owned by the storage engine).
    virtual avp_dir_handle AddPlayBackDir(const char *path, char **channelText);
    virtual bool RemovePlayBackDir(avp_dir_handle dir);
    virtual bool ConnectDirAndNode(avp_dir_handle dir, const GUID &node, const GUID &recorderChannel);
    // What openings repaired and nobody took yet ("Repair: ..." lines, a
    // disk left open by a power loss), oldest first.
    virtual std::vector<std::string> TakeRepairs();

    // Searches: an id, 0 when it could not be opened.
    virtual uint32_t OpenDateSearch(const GUID &channel);
    virtual uint32_t OpenChannelSearch();
    virtual bool StartStream(uint32_t id);
    virtual void CloseStream(uint32_t id);
    // The observer leaves again through its own DetachAll.
    virtual void AddObserver(HubObserver *observer);
};

// The links to the program's services.
PlayListLinks &ProgramPlayListLinks();
