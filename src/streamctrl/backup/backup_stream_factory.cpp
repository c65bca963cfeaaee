/*
 * Makes and destroys the backup streams of an export and ties their lifetime to the hub that feeds
 * them. A channel is first mapped to a node type, and only listed types get a stream, in one of
 * two formats. The stream is registered as a frame sink before the caller can run Init.
 */
#include "streamctrl/backup/backup_stream_factory.h"

#include "cfgpack/cfg_records.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/share_manager.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"

namespace {

const char kBackupStreamFactorySource[] = "KIVO\\BackupStreamFactory_NVexa";

bool Exportable(int type)
{
    switch (type) {
    case NODE_IPCHANNEL:
    case 258:
    case NODE_DEVICE_LOCAL:
    case 260:
    case 263:
    case 264:
        return true;
    default:
        return false;
    }
}

} // namespace

int CBackupStreamFactory_NVexa::NodeType(const GUID &channel)
{
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&channel, &node);
    // The answer -1 is not among the types Exportable lists, so an unknown channel gets no stream.
    if (!node) {
        CShareManager::ReportAssert(kBackupStreamFactorySource, "ASSERT", ReportId(97));
        return -1;
    }
    int type = node->NodeType();
    if (type == NODE_CHANNEL || type == NODE_IPCHANNEL) {
        CLocalNodeBase *device = nullptr;
        GetNodeByID(node->GetDeviceID(), &device);
        type = device ? device->NodeType() : -1;
        if (device)
            ReleaseNodePtr(&device);
    } else if (CTypeCheck::IsDevice(uint32_t(type))) {
        CShareManager::ReportAssert(kBackupStreamFactorySource, "ASSERT", ReportId(109));
    }
    // Released only now, because the device lookup above still reads the node's device id.
    ReleaseNodePtr(&node);
    return type;
}

CAppPlaybackStreamCtrl *CBackupStreamFactory_NVexa::Hub() const
{
    return m_hub ? m_hub : CAppPlaybackStreamCtrl::Instance();
}

CBackupStreamBase *CBackupStreamFactory_NVexa::CreateBackupStream(const GUID *channel, uint32_t format)
{
    if (!channel || !Exportable(NodeType(*channel)))
        return nullptr;
    CBackupStreamBase *stream = nullptr;
    if (format == BACKUP_FORMAT_AVI)
        stream = new CQOZ_AVIBackupStream;
    else if (format == BACKUP_FORMAT_PRIVATE)
        stream = new CQOZ_PrivateBackupStream;
    else
        return nullptr;
    Hub()->AddFrameSink(stream);
    return stream;
}

void CBackupStreamFactory_NVexa::DestroyBackupStream(CBackupStreamBase *stream)
{
    if (!stream)
        return;
    // The hub must forget the sink before it is deleted, or it could hand a frame to a freed
    // stream.
    Hub()->RemoveFrameSink(stream);
    delete stream;
}
