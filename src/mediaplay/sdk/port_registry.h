// The registry of live port numbers. Ports and sync groups are numbered
// from one counter, so a number is a port or a group, never both, and no
// number comes back while the process lives.
//
// Its lock is the player's outermost: the calls that create, open, close or
// destroy a port hold it for their whole length (Lock()).
#pragma once

#include "common/critical_section.h"

#include <cstddef>
#include <cstdint>
#include <set>

class CPortRegistry {
public:
    // A new port is refused while this many are registered.
    static constexpr size_t kMaxPorts = 501;

    // The process's one registry; never destroyed.
    static CPortRegistry &Instance();

    CCriticalSection &Lock() RETURN_CAPABILITY(m_lock) { return m_lock; }

    // Registers the next number; false (nothing changed) when full.
    bool CreatePort(int *pPort);
    // The next number for a sync group.
    int NextSyncId();
    bool IsRegistered(int nPort);
    // False when the port is not registered.
    bool Remove(int nPort);
    // Forgets every port; the counter keeps its value.
    void Clear();
    size_t Count();
    int32_t Counter();

private:
    CCriticalSection m_lock;
    std::set<int> m_ports GUARDED_BY(m_lock);
    int32_t m_counter GUARDED_BY(m_lock) = 0;
};
