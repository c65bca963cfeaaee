// The live device and channel tree. This holds the tables the nodes read
// (area membership and parents) under the manager lock.
#pragma once

#include "common/critical_section.h"
#include "common/guid_text.h"

#include <list>
#include <map>

class CLocalNodeBase;

class CDeviceManager {
public:
    // Created on first use, on the user-interface thread during start-up.
    static CDeviceManager *Instance();
    static void DestroyInstance();

    CCriticalSection *Lock() { return &m_lock; }

    // Membership of areas (area null: the root). Index lists hold no reference.
    void SetAreaMembership(const GUID &member, CLocalNodeBase *area);
    void EraseAreaMembership(const GUID &member);
    // Whether the member has an entry; *area is null for the root. Call under Lock().
    bool FindAreaMembership(const GUID &member, CLocalNodeBase **area);

    // Parents of a child, in the order the relations arrived.
    void AddParent(const GUID &child, CLocalNodeBase *parent);
    // Removes the first parent with that GUID; the entry goes with its last parent.
    void RemoveParent(const GUID &child, const GUID &parent);
    // Null when the child has no entry. Call under Lock().
    const std::list<CLocalNodeBase *> *FindParents(const GUID &child);

private:
    CDeviceManager() = default;
    ~CDeviceManager();

    CCriticalSection m_lock;
    std::map<GUID, std::list<CLocalNodeBase *>, GuidLess> m_parents;
    std::map<GUID, CLocalNodeBase *, GuidLess> m_membership;
};
