#include "cfgpack/device_iterators.h"

#include "cfgpack/cfg_records.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/share_manager.h"

#include <set>

namespace {

using Kind = CDeviceManager::Kind;

bool IsServerKind(int type)
{
    return (type >= NODE_SERVER_FIRST && type <= NODE_SERVER_LAST) || type == NODE_HOST_4609 ||
           type == NODE_HOST_4865 || type == NODE_HOST_LOCAL;
}

} // namespace

CLocalNodeBase **GetNodeByID(int nodeID, CLocalNodeBase **out)
{
    *out = CDeviceManager::Instance()->RefNodeByID(nodeID);
    return out;
}

CLocalNodeBase **GetNodeByGUID(const GUID *guid, CLocalNodeBase **out)
{
    *out = guid ? CDeviceManager::Instance()->RefNodeByGUID(*guid) : nullptr;
    return out;
}

void ReleaseNodePtr(CLocalNodeBase **node)
{
    if (node && *node)
        (*node)->Release();
}

CLocalNodeBase *CDeviceManager::RefNodeByID(int nodeID)
{
    CAutoLock guard(&m_lock);
    CLocalNodeBase *node = FindAny(nodeID);
    if (node)
        node->AddRef();
    return node;
}

CLocalNodeBase *CDeviceManager::RefNodeByGUID(const GUID &guid)
{
    CAutoLock guard(&m_lock);
    CLocalNodeBase *node = FindAny(guid);
    if (node)
        node->AddRef();
    return node;
}

CIteratorBase::~CIteratorBase()
{
    for (CLocalNodeBase *node : m_nodes)
        node->Release();
}

CLocalNodeBase *CIteratorBase::Next()
{
    if (IsEnd()) {
        CShareManager::ReportAssert("Iterator", "ASSERT", ReportId(73));
        return nullptr;
    }
    return *m_cursor++;
}

void CIteratorBase::Hold(CLocalNodeBase *node)
{
    if (!node)
        return;
    node->AddRef();
    m_nodes.push_back(node);
    Rewind();
}

void CIteratorBase::Adopt(std::list<CLocalNodeBase *> &nodes)
{
    m_nodes.splice(m_nodes.end(), nodes);
    Rewind();
}

namespace {

// Every node of the collection in id order that passes the filter.
template <class Filter> void HoldAll(CDeviceManager *tree, Kind kind, Filter filter, std::list<CLocalNodeBase *> &out)
{
    for (const auto &[id, node] : tree->Nodes(kind).byId) {
        if (filter(node)) {
            node->AddRef();
            out.push_back(node);
        }
    }
}

// Areas are walked from the root through the member index, depth first. An
// area met again (a membership cycle) is not walked twice.
void HoldAreas(CDeviceManager *tree, const GUID &area, std::set<CLocalNodeBase *> &seen,
               std::list<CLocalNodeBase *> &out)
{
    const CNodeIndex::NodeList *members = tree->Members().Find(area);
    if (!members)
        return;
    for (CLocalNodeBase *member : *members) {
        if (member->NodeType() != NODE_AREA || !seen.insert(member).second)
            continue;
        member->AddRef();
        out.push_back(member);
        HoldAreas(tree, *member->GetGUID(), seen, out);
    }
}

} // namespace

COneTypeIterator::COneTypeIterator(int type)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    std::list<CLocalNodeBase *> nodes;
    auto any = [](CLocalNodeBase *) { return true; };
    auto sameType = [type](CLocalNodeBase *node) { return node->NodeType() == type; };
    if (type == NODE_DEVICE) {
        HoldAll(tree, CDeviceManager::DEVICES, any, nodes);
    } else if (CTypeCheck::IsDevice(uint32_t(type))) {
        HoldAll(tree, CDeviceManager::DEVICES, sameType, nodes);
    } else if (IsServerKind(type)) {
        HoldAll(tree, CDeviceManager::SERVERS, sameType, nodes);
    } else if (type == NODE_CHANNEL) {
        HoldAll(tree, CDeviceManager::CHANNELS, any, nodes);
    } else if (type == NODE_IPCHANNEL) {
        HoldAll(tree, CDeviceManager::IPCHANNELS, any, nodes);
    } else if (CTypeCheck::IsSensor(uint32_t(type))) {
        HoldAll(tree, CDeviceManager::SENSORS, any, nodes);
    } else if (type == NODE_AREA) {
        std::set<CLocalNodeBase *> seen;
        HoldAreas(tree, GUID_NULL, seen, nodes);
    } else {
        CShareManager::ReportAssert("Iterator", "ASSERT", ReportId(173));
    }
    Adopt(nodes);
}

CPUIterator::CPUIterator(const GUID *guid)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    Hold(tree->FindIn({CDeviceManager::DEVICES}, *guid));
}

CChannelIterator::CChannelIterator(const GUID *guid)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    Hold(tree->FindIn({CDeviceManager::CHANNELS}, *guid));
}

CIPChannelIterator::CIPChannelIterator()
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    std::list<CLocalNodeBase *> nodes;
    HoldAll(tree, CDeviceManager::IPCHANNELS, [](CLocalNodeBase *) { return true; }, nodes);
    Adopt(nodes);
}

CIPChannelIterator::CIPChannelIterator(int nodeID)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    const auto &byId = tree->Nodes(CDeviceManager::IPCHANNELS).byId;
    auto it = byId.find(nodeID);
    if (it != byId.end())
        Hold(it->second);
}

CIPChannelIterator::CIPChannelIterator(const GUID *guid)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    Hold(tree->FindIn({CDeviceManager::IPCHANNELS}, *guid));
}

namespace {

// The device, IP channel or server with that GUID, under the tree lock.
CLocalNodeBase *FindOwner(CDeviceManager *tree, const GUID *guid)
{
    return tree->FindIn({CDeviceManager::DEVICES, CDeviceManager::IPCHANNELS, CDeviceManager::SERVERS}, *guid);
}

} // namespace

CDevSensorIterator::CDevSensorIterator(const GUID *guid)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    std::list<CLocalNodeBase *> nodes;
    if (CLocalNodeBase *owner = FindOwner(tree, guid))
        owner->GetSensors(nodes);
    Adopt(nodes);
}

CDevAlarmOutIterator::CDevAlarmOutIterator(const GUID *guid)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    std::list<CLocalNodeBase *> nodes;
    if (CLocalNodeBase *owner = FindOwner(tree, guid))
        owner->GetAlarmOuts(nodes);
    Adopt(nodes);
}

CParentServerIterator::CParentServerIterator(const GUID *guid)
{
    CDeviceManager *tree = CDeviceManager::Instance();
    CAutoLock guard(tree->Lock());
    if (const std::list<CLocalNodeBase *> *parents = tree->FindParents(*guid)) {
        for (CLocalNodeBase *parent : *parents)
            Hold(parent);
    }
}
