#include "cfgpack/device_manager.h"

#include "cfgpack/local_node.h"
#include "common/share_manager.h"

namespace {
CDeviceManager *g_instance = nullptr;
}

CDeviceManager *CDeviceManager::Instance()
{
    if (!g_instance) {
        g_instance = new CDeviceManager;
        CShareManager::RegisterSingleton(g_instance, "CDeviceManager");
    }
    return g_instance;
}

void CDeviceManager::DestroyInstance()
{
    if (!g_instance)
        return;
    CShareManager::UnregisterSingleton(g_instance);
    delete g_instance;
    g_instance = nullptr;
}

CDeviceManager::~CDeviceManager()
{
    ReportLeftovers();
    // Whatever is left is freed all the same, so nothing outlives the tables unaccounted.
    RemoveAll();
}

void CDeviceManager::SetAreaMembership(const GUID &member, CLocalNodeBase *area)
{
    CAutoLock guard(&m_lock);
    m_membership[member] = area;
}

void CDeviceManager::EraseAreaMembership(const GUID &member)
{
    CAutoLock guard(&m_lock);
    m_membership.erase(member);
}

bool CDeviceManager::FindAreaMembership(const GUID &member, CLocalNodeBase **area)
{
    CAutoLock guard(&m_lock);
    auto it = m_membership.find(member);
    if (it == m_membership.end())
        return false;
    *area = it->second;
    return true;
}

void CDeviceManager::AddParent(const GUID &child, CLocalNodeBase *parent)
{
    CAutoLock guard(&m_lock);
    m_parents[child].push_back(parent);
}

void CDeviceManager::RemoveParent(const GUID &child, const GUID &parent)
{
    CAutoLock guard(&m_lock);
    auto it = m_parents.find(child);
    if (it == m_parents.end())
        return;
    std::list<CLocalNodeBase *> &parents = it->second;
    for (auto p = parents.begin(); p != parents.end(); ++p) {
        if (*(*p)->GetGUID() == parent) {
            parents.erase(p);
            break;
        }
    }
    if (parents.empty())
        m_parents.erase(it);
}

const std::list<CLocalNodeBase *> *CDeviceManager::FindParents(const GUID &child)
{
    CAutoLock guard(&m_lock);
    auto it = m_parents.find(child);
    return it == m_parents.end() ? nullptr : &it->second;
}
