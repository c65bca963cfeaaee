// The node collections and relation tables of the tree, and how nodes enter
// and leave them.
#include "cfgpack/device_manager.h"

#include "cfgpack/local_node.h"
#include "common/share_manager.h"

#include <atomic>

namespace {

void ReportDeviceTables(int line)
{
    CShareManager::ReportAssert("DeviceManager", "ASSERT", line);
}

} // namespace

void CDeviceManager::SetIDCounter(int32_t *counter)
{
    CAutoLock guard(&m_lock);
    m_counter = counter;
}

int CDeviceManager::NextID()
{
    CAutoLock guard(&m_lock);
    if (!m_counter)
        return 0;
    return std::atomic_ref<int32_t>(*m_counter).fetch_add(1) + 1;
}

void CDeviceManager::AddObserver(CDeviceChangeObserver *observer)
{
    CAutoLock guard(&m_lock);
    m_observers.push_back(observer);
}

void CDeviceManager::RemoveObserver(CDeviceChangeObserver *observer)
{
    CAutoLock guard(&m_lock);
    m_observers.remove(observer);
}

CLocalNodeBase *CDeviceManager::FindIn(std::initializer_list<Kind> kinds, const GUID &guid) const
{
    for (Kind kind : kinds) {
        auto it = m_nodes[kind].byGuid.find(guid);
        if (it != m_nodes[kind].byGuid.end())
            return it->second;
    }
    return nullptr;
}

CLocalNodeBase *CDeviceManager::FindAny(const GUID &guid) const
{
    return FindIn({DEVICES, CHANNELS, IPCHANNELS, SENSORS, ALARMOUTS, SERVERS, AREAS}, guid);
}

CLocalNodeBase *CDeviceManager::FindAny(int nodeID) const
{
    for (Kind kind : {DEVICES, CHANNELS, IPCHANNELS, SENSORS, ALARMOUTS, SERVERS, AREAS}) {
        auto it = m_nodes[kind].byId.find(nodeID);
        if (it != m_nodes[kind].byId.end())
            return it->second;
    }
    return nullptr;
}

void CDeviceManager::Insert(Kind kind, CLocalNodeBase *node)
{
    CAutoLock guard(&m_lock);
    m_nodes[kind].byId[node->GetID()] = node;
    m_nodes[kind].byGuid.emplace(*node->GetGUID(), node);
}

void CDeviceManager::Erase(Kind kind, CLocalNodeBase *node)
{
    CAutoLock guard(&m_lock);
    NodeMaps &maps = m_nodes[kind];
    auto byId = maps.byId.find(node->GetID());
    if (byId != maps.byId.end() && byId->second == node)
        maps.byId.erase(byId);
    auto byGuid = maps.byGuid.find(*node->GetGUID());
    if (byGuid != maps.byGuid.end() && byGuid->second == node)
        maps.byGuid.erase(byGuid);
    ForgetRelations(node);
}

// The relation tables keep plain pointers: a node that leaves the tree
// must leave all of them, or they would point at freed memory.
void CDeviceManager::ForgetRelations(CLocalNodeBase *node)
{
    const GUID guid = *node->GetGUID();
    m_children.RemoveEverywhere(node->GetID(), node);
    m_members.RemoveEverywhere(node->GetID(), node);

    m_parents.erase(guid);
    for (auto it = m_parents.begin(); it != m_parents.end();) {
        it->second.remove(node);
        it = it->second.empty() ? m_parents.erase(it) : std::next(it);
    }

    m_membership.erase(guid);
    // Members of a deleted area belong nowhere until a pack places them again.
    for (auto it = m_membership.begin(); it != m_membership.end();)
        it = it->second == node ? m_membership.erase(it) : std::next(it);
}

void CDeviceManager::RemoveAll()
{
    CAutoLock guard(&m_lock);
    m_children.Clear();
    m_parents.clear();
    m_members.Clear();
    m_membership.clear();
    // Children first: they leave their parents' lists before the parents go.
    for (Kind kind : {CHANNELS, SENSORS, ALARMOUTS, DEVICES, SERVERS, AREAS, IPCHANNELS}) {
        NodeMaps &maps = m_nodes[kind];
        for (auto &[id, node] : maps.byId) {
            node->DetachFromParent();
            node->Release();
        }
        maps.byId.clear();
        maps.byGuid.clear();
    }
}

void CDeviceManager::ReportLeftovers()
{
    CAutoLock guard(&m_lock);
    if (m_counter)
        ReportDeviceTables(25);
    static const struct {
        Kind kind;
        int line;
    } kCollections[] = {{CHANNELS, 26}, {SENSORS, 27},    {DEVICES, 28},  {SERVERS, 29},
                        {AREAS, 30},    {IPCHANNELS, 31}, {ALARMOUTS, 32}};
    for (const auto &c : kCollections) {
        if (!m_nodes[c.kind].byId.empty() || !m_nodes[c.kind].byGuid.empty())
            ReportDeviceTables(c.line);
    }
    if (!m_children.Empty())
        ReportDeviceTables(34);
    if (!m_parents.empty())
        ReportDeviceTables(35);
    if (!m_members.Empty())
        ReportDeviceTables(37);
    if (!m_membership.empty())
        ReportDeviceTables(38);
}
