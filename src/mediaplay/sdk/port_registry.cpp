/*
 * Ports and sync groups draw their numbers from one counter under one lock, but only ports enter
 * the set, so IsRegistered answers false for a group's number.
 */
#include "mediaplay/sdk/port_registry.h"

CPortRegistry &CPortRegistry::Instance()
{
    static auto *registry = new CPortRegistry;
    return *registry;
}

bool CPortRegistry::CreatePort(int *pPort)
{
    CAutoLock lock(&m_lock);
    // Checked before the counter moves, so a refused call uses up no number.
    if (!pPort || m_ports.size() >= kMaxPorts)
        return false;
    *pPort = ++m_counter;
    m_ports.insert(*pPort);
    return true;
}

int CPortRegistry::NextSyncId()
{
    CAutoLock lock(&m_lock);
    return ++m_counter;
}

bool CPortRegistry::IsRegistered(int nPort)
{
    CAutoLock lock(&m_lock);
    return m_ports.count(nPort) != 0;
}

bool CPortRegistry::Remove(int nPort)
{
    CAutoLock lock(&m_lock);
    return m_ports.erase(nPort) != 0;
}

void CPortRegistry::Clear()
{
    CAutoLock lock(&m_lock);
    m_ports.clear();
}

size_t CPortRegistry::Count()
{
    CAutoLock lock(&m_lock);
    return m_ports.size();
}

int32_t CPortRegistry::Counter()
{
    CAutoLock lock(&m_lock);
    return m_counter;
}
