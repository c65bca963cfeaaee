/*
 * Makes stream sources by kind and synchronisation groups, and deletes them again. The caller owns
 * what it gets and hands it back to the matching destroy method, which also knows about the inner
 * sources of a multi-source stream.
 */
#include "streamctrl/sources/playback_stream_factory.h"

#include "streamctrl/sources/pb_stream_from_exdisk.h"
#include "streamctrl/sources/pb_stream_from_multisource.h"

CPlaybackStreamBase *CPlaybackStreamFactory_MORLVexa::CreateStream(uint32_t kind, const GUID *)
{
    switch (kind) {
    case PB_SOURCE_FILE:
        return new CPbStream_From_File("", m_reader);
    case PB_SOURCE_EXDISK:
        return new CPbStream_From_ExDisk("", m_reader);
    case PB_SOURCE_RECBY_LOCAL:
        return new CPbStream_From_RecbyLocal("", m_reader);
    case PB_SOURCE_MULTI:
        // The list holds a single inner source, at index 0. The stream does not own it, so
        // DestroyStream has to delete it.
        return new CPbStream_From_MultiSource({new CPbStream_From_RecbyLocal("", m_reader)});
    default:
        return nullptr;
    }
}

CPlaybackStreamSyncBase *CPlaybackStreamFactory_MORLVexa::CreateBindSync()
{
    return new CPbStreamSyncBindCH;
}

CPlaybackStreamSyncBase *CPlaybackStreamFactory_MORLVexa::CreateSingleSync()
{
    return new CPbStreamSyncSingleCH;
}

void CPlaybackStreamFactory_MORLVexa::DestroyStream(CPlaybackStreamBase *stream)
{
    // The list lives inside the multi-source stream, so it is walked before that object is
    // deleted.
    if (auto *multi = dynamic_cast<CPbStream_From_MultiSource *>(stream))
        for (CPlaybackStreamBase *source : multi->Sources())
            delete source;
    delete stream;
}

void CPlaybackStreamFactory_MORLVexa::DestroySync(CPlaybackStreamSyncBase *sync)
{
    delete sync;
}
