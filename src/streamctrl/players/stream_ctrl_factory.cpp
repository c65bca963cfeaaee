/*
 * Chooses a player for a channel by reducing its GUID to a node type, and releases players by the
 * kind noted for them. The creators do not note a kind themselves: whoever calls them must follow
 * with RecordKind, or Release answers false and the object lives on. Release takes the entry out
 * of the map under m_kindLock and then goes through the virtual slot of that kind, so the concrete
 * class decides how the object ends.
 */
#include "streamctrl/players/stream_ctrl_factory.h"

#include "cfgpack/cfg_records.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/share_manager.h"
#include "platform/sync.h"
#include "streamctrl/players/playback_sync_ctrl.h"
#include "streamctrl/players/vexa_playback_stream_play.h"

namespace {

const char kStreamCtrlFactorySource[] = "KIVO\\StreamCtrlConcreteFactory";

} // namespace

// ---- the abstract factory's kind map ----

CStreamCtrlAbstractFactroy::~CStreamCtrlAbstractFactroy() = default;

void CStreamCtrlAbstractFactroy::RecordKind(CSinglePlay *object, int kind)
{
    if (!object)
        return;
    // Recording the same object again replaces its kind.
    plat::MutexLock guard(m_kindLock);
    m_kinds[object] = kind;
}

int CStreamCtrlAbstractFactroy::KindOf(CSinglePlay *object)
{
    plat::MutexLock guard(m_kindLock);
    auto it = m_kinds.find(object);
    return it == m_kinds.end() ? 0 : it->second;
}

size_t CStreamCtrlAbstractFactroy::KindCount()
{
    plat::MutexLock guard(m_kindLock);
    return m_kinds.size();
}

bool CStreamCtrlAbstractFactroy::Release(CSinglePlay *object)
{
    // The kind is copied out and the entry erased before the slot runs. The lock is thus not held
    // during a player's destructor, and a second Release of the same pointer finds nothing instead
    // of deleting twice.
    int kind;
    {
        plat::MutexLock guard(m_kindLock);
        auto it = m_kinds.find(object);
        if (it == m_kinds.end())
            return false;
        kind = it->second;
        m_kinds.erase(it);
    }
    switch (kind) {
    case STREAM_CTRL_KIND_SPARE1:
        ReleaseKind1(object);
        break;
    case STREAM_CTRL_KIND_PLAYBACK:
        ReleaseKind2(object);
        break;
    case STREAM_CTRL_KIND_SYNC:
        ReleaseKind3(object);
        break;
    case STREAM_CTRL_KIND_SPARE4:
        ReleaseKind4(object);
        break;
    default:
        // A kind no slot releases: the object stays as it was.
        return false;
    }
    return true;
}

// ---- the concrete factory ----

CStreamCtrlConcreteFactory::~CStreamCtrlConcreteFactory() = default;

int CStreamCtrlConcreteFactory::NodeTypeOf(const GUID *channel)
{
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(channel, &node);
    if (!node)
        return 0;
    int type = node->NodeType();
    if (type == NODE_CHANNEL) {
        // A channel node stands for its device.
        CLocalNodeBase *device = nullptr;
        GetNodeByID(node->GetDeviceID(), &device);
        // A device that cannot be found gives 0, which IsPlayableType refuses.
        type = device ? device->NodeType() : 0;
        ReleaseNodePtr(&device);
    } else if (type == NODE_IPCHANNEL) {
        type = node->GetDeviceType();
    } else if (!CTypeCheck::IsDevice(uint32_t(type))) {
        // The odd type is reported but still returned; the creators then judge it by their own
        // list.
        CShareManager::ReportAssert(kStreamCtrlFactorySource, "ASSERT", ReportId(184));
    }
    ReleaseNodePtr(&node);
    return type;
}

bool CStreamCtrlConcreteFactory::IsPlayableType(int type)
{
    // 261 and 262 are left out on purpose of the switch: CreatePlaybackPlay answers null for them
    // and files a report of its own for each.
    switch (type) {
    case 258:
    case 259:
    case 260:
    case 263:
    case 264:
        return true;
    default:
        return false;
    }
}

CSinglePlay *CStreamCtrlConcreteFactory::CreateSparePlay1(const GUID *channel)
{
    // The answer is dropped, so what remains of the call is the report NodeTypeOf may file.
    NodeTypeOf(channel);
    return nullptr;
}

CSinglePlay *CStreamCtrlConcreteFactory::CreateSparePlay2(const GUID *)
{
    return nullptr;
}

CSinglePlay *CStreamCtrlConcreteFactory::CreatePlaybackPlay(const GUID *channel)
{
    // A channel node whose device has type 260 gets a player; type 261 gives report 102 and null;
    // type 0 gives null with no report.
    const int type = NodeTypeOf(channel);
    if (IsPlayableType(type))
        return new CQOZ_VexaPlaybackStreamPlay(m_hub);
    if (type == 261)
        CShareManager::ReportAssert(kStreamCtrlFactorySource, "ASSERT", ReportId(102));
    else if (type == 262)
        CShareManager::ReportAssert(kStreamCtrlFactorySource, "ASSERT", ReportId(106));
    return nullptr;
}

CSinglePlay *CStreamCtrlConcreteFactory::CreateSyncPlay(const GUID *channel)
{
    return IsPlayableType(NodeTypeOf(channel)) ? new CQOZ_PlaybackSyncCtrl(m_hub) : nullptr;
}

void CStreamCtrlConcreteFactory::ReleaseKind4(CSinglePlay *object)
{
    delete object;
}

void CStreamCtrlConcreteFactory::ReleaseKind1(CSinglePlay *object)
{
    delete object;
}

void CStreamCtrlConcreteFactory::ReleaseKind2(CSinglePlay *object)
{
    delete object;
}

void CStreamCtrlConcreteFactory::ReleaseKind3(CSinglePlay *object)
{
    delete object;
}
