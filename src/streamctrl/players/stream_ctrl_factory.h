// The stream-control factory: decides from a channel's node in the device
// tree whether and which player the channel gets, and releases what it made
// by the kind its maker recorded.
//
// Kinds: the display control records 2 for what CreatePlaybackPlay made and
// 3 for what CreateSyncPlay made; kinds 1 and 4 belong to the two spare
// creators, which make nothing in this program.
//
// Threads: the user-interface thread makes and releases players; the kind
// map has a lock of its own (a leaf).
#pragma once

#include "kivo_types.h"
#include "platform/sync.h"

#include <map>
#include <mutex>

class CAppPlaybackStreamCtrl;
class CSinglePlay;

enum stream_ctrl_kind : int {
    STREAM_CTRL_KIND_SPARE1 = 1,
    STREAM_CTRL_KIND_PLAYBACK = 2,
    STREAM_CTRL_KIND_SYNC = 3,
    STREAM_CTRL_KIND_SPARE4 = 4,
};

class CStreamCtrlAbstractFactroy {
public:
    CStreamCtrlAbstractFactroy() = default;
    // Objects still in the kind map are not deleted.
    virtual ~CStreamCtrlAbstractFactroy();
    CStreamCtrlAbstractFactroy(const CStreamCtrlAbstractFactroy &) = delete;
    CStreamCtrlAbstractFactroy &operator=(const CStreamCtrlAbstractFactroy &) = delete;

    virtual CSinglePlay *CreateSparePlay1(const GUID *channel) = 0;
    virtual CSinglePlay *CreateSparePlay2(const GUID *channel) = 0;
    // A pane player for the channel, or null.
    virtual CSinglePlay *CreatePlaybackPlay(const GUID *channel) = 0;
    // A play group for the channel's kind of player, or null.
    virtual CSinglePlay *CreateSyncPlay(const GUID *channel) = 0;
    virtual void ReleaseKind4(CSinglePlay *object) = 0;
    virtual void ReleaseKind1(CSinglePlay *object) = 0;
    virtual void ReleaseKind2(CSinglePlay *object) = 0;
    virtual void ReleaseKind3(CSinglePlay *object) = 0;

    // Notes what kind the object is, for its release.
    void RecordKind(CSinglePlay *object, int kind);
    // Releases the object through the slot of its recorded kind and forgets
    // it; an object the map does not know is left alone (false).
    bool Release(CSinglePlay *object);
    // The recorded kind, 0 when unknown.
    int KindOf(CSinglePlay *object);
    size_t KindCount();

private:
    plat::Mutex m_kindLock; // a leaf: never held while releasing
    std::map<CSinglePlay *, int> m_kinds; // guarded by m_kindLock
};

class CStreamCtrlConcreteFactory : public CStreamCtrlAbstractFactroy {
public:
    // hub: the stream hub the players work with; null for the process's one.
    explicit CStreamCtrlConcreteFactory(CAppPlaybackStreamCtrl *hub = nullptr) : m_hub(hub) {}
    ~CStreamCtrlConcreteFactory() override;

    // Works out the node type and makes nothing.
    CSinglePlay *CreateSparePlay1(const GUID *channel) override;
    CSinglePlay *CreateSparePlay2(const GUID *channel) override;
    // A CQOZ_VexaPlaybackStreamPlay for the recorder device types.
    CSinglePlay *CreatePlaybackPlay(const GUID *channel) override;
    // A CQOZ_PlaybackSyncCtrl for the same types.
    CSinglePlay *CreateSyncPlay(const GUID *channel) override;
    void ReleaseKind4(CSinglePlay *object) override;
    void ReleaseKind1(CSinglePlay *object) override;
    void ReleaseKind2(CSinglePlay *object) override;
    void ReleaseKind3(CSinglePlay *object) override;

    // The node type that stands for the channel: a channel node answers its
    // device's type, an IP channel its device type; 0 when nothing is found.
    static int NodeTypeOf(const GUID *channel);
    // Whether a channel of that type gets a player.
    static bool IsPlayableType(int type);

private:
    CAppPlaybackStreamCtrl *m_hub;
};
