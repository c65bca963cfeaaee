// The factory through which the stream hub makes and ends stream sources and
// synchronisation groups, chosen by source kind.
#pragma once

#include "kivo_types.h"
#include "streamctrl/sources/playback_stream_base.h"
#include "streamctrl/sources/playback_stream_sync.h"

#include <cstdint>

class CLocalDiskStreamInManager;

// Source kinds of CreateStream.
enum pb_stream_source_kind : uint32_t {
    PB_SOURCE_FILE = 257,
    PB_SOURCE_EXDISK = 258,
    PB_SOURCE_RECBY_LOCAL = 259,
    PB_SOURCE_MULTI = 515,
};

class CPlaybackStreamFactoryBase {
public:
    virtual ~CPlaybackStreamFactoryBase() = default;
    // None for a kind the factory does not make.
    virtual CPlaybackStreamBase *CreateStream(uint32_t kind, const GUID *channel)
    {
        (void)kind;
        (void)channel;
        return nullptr;
    }
    virtual CPlaybackStreamSyncBase *CreateBindSync() = 0;
    virtual CPlaybackStreamSyncBase *CreateSingleSync() = 0;
    virtual void DestroyStream(CPlaybackStreamBase *stream) = 0;
    virtual void DestroySync(CPlaybackStreamSyncBase *sync) = 0;
};

// The program's factory: sources over the local-disk reader.
class CPlaybackStreamFactory_MORLVexa : public CPlaybackStreamFactoryBase {
public:
    // reader: the process's reader when null (tests give their own).
    explicit CPlaybackStreamFactory_MORLVexa(CLocalDiskStreamInManager *reader = nullptr) : m_reader(reader) {}

    // The channel is not used: a source serves any channel.
    CPlaybackStreamBase *CreateStream(uint32_t kind, const GUID *channel) override;
    CPlaybackStreamSyncBase *CreateBindSync() override;
    CPlaybackStreamSyncBase *CreateSingleSync() override;
    // A multi-source stream's inner sources go first.
    void DestroyStream(CPlaybackStreamBase *stream) override;
    void DestroySync(CPlaybackStreamSyncBase *sync) override;

private:
    CLocalDiskStreamInManager *m_reader;
};
