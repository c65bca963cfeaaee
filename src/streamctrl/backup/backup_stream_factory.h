// The factories of backup streams: which channels can be exported, in which
// formats. A stream made here is a frame sink of the stream hub until the
// factory destroys it.
#pragma once

#include "kivo_types.h"
#include "streamctrl/backup/backup_stream.h"

class CAppPlaybackStreamCtrl;

class CBackupStreamFactoryBase {
public:
    virtual ~CBackupStreamFactoryBase() = default;
    virtual CBackupStreamBase *CreateBackupStream(const GUID *channel, uint32_t format) = 0;
    virtual void DestroyBackupStream(CBackupStreamBase *stream) = 0;
};

class CBackupStreamFactory_NVexa : public CBackupStreamFactoryBase {
public:
    // hub: where streams register as frame sinks (null: the process's hub).
    explicit CBackupStreamFactory_NVexa(CAppPlaybackStreamCtrl *hub = nullptr) : m_hub(hub) {}
    CBackupStreamBase *CreateBackupStream(const GUID *channel, uint32_t format) override;
    void DestroyBackupStream(CBackupStreamBase *stream) override;

    // The node type that decides the export: a channel answers its device's
    // type, an IP channel its own; -1 without a node.
    static int NodeType(const GUID &channel);

private:
    CAppPlaybackStreamCtrl *Hub() const;

    CAppPlaybackStreamCtrl *m_hub;
};
