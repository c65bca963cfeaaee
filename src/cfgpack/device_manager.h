// The live device and channel tree: it owns every node, finds nodes by id and
// GUID, keeps the relations between them, and changes only through Update.
// Lookups, iterator snapshots, Update and RemoveAll run under the manager lock.
#pragma once

#include "cfgpack/node_index.h"
#include "common/critical_section.h"
#include "common/guid_text.h"

#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>

class CConfigPack;
class CDeviceChangeObserver;
class CLocalNodeBase;

class CDeviceManager {
public:
    // Created on first use, on the user-interface thread during start-up.
    static CDeviceManager *Instance();
    static void DestroyInstance();

    CCriticalSection *Lock() RETURN_CAPABILITY(m_lock) { return &m_lock; }

    // Membership of areas (area null: the root). Index lists hold no reference.
    void SetAreaMembership(const GUID &member, CLocalNodeBase *area);
    void EraseAreaMembership(const GUID &member);
    // Whether the member has an entry; *area is null for the root. Call under Lock().
    bool FindAreaMembership(const GUID &member, CLocalNodeBase **area) NO_THREAD_SAFETY_ANALYSIS;

    // Parents of a child, in the order the relations arrived.
    void AddParent(const GUID &child, CLocalNodeBase *parent);
    // Removes the first parent with that GUID; the entry goes with its last parent.
    void RemoveParent(const GUID &child, const GUID &parent);
    // Null when the child has no entry. Call under Lock().
    const std::list<CLocalNodeBase *> *FindParents(const GUID &child) NO_THREAD_SAFETY_ANALYSIS;

    // The counter new node ids are drawn from; the host owns it and hands in
    // null before the manager goes.
    void SetIDCounter(int32_t *counter);
    // Applies every block of the pack in order (device_update.cpp).
    void Update(CConfigPack *pack);
    // Detaches and releases every node; the tables are left empty.
    void RemoveAll();

    // Observers are called in list order under the manager lock.
    void AddObserver(CDeviceChangeObserver *observer);
    void RemoveObserver(CDeviceChangeObserver *observer);

    // With a reference added; null when no node has that id or GUID.
    CLocalNodeBase *RefNodeByID(int nodeID);
    CLocalNodeBase *RefNodeByGUID(const GUID &guid);

    // The node collections, in the order of the tables.
    enum Kind { CHANNELS, SENSORS, DEVICES, SERVERS, AREAS, IPCHANNELS, ALARMOUTS, KIND_COUNT };
    struct NodeMaps {
        std::map<int, CLocalNodeBase *> byId; // holds the node's first reference
        std::map<GUID, CLocalNodeBase *, GuidLess> byGuid;
    };

    // The table internals below serve the iterators and Update; call them
    // under Lock(). The analysis cannot follow that hold from the tree's
    // users, so these accessors are not checked (NO_THREAD_SAFETY_ANALYSIS).
    const NodeMaps &Nodes(Kind kind) const NO_THREAD_SAFETY_ANALYSIS { return m_nodes[kind]; }
    // The first node with that GUID among the kinds given, in their order; no reference added.
    CLocalNodeBase *FindIn(std::initializer_list<Kind> kinds, const GUID &guid) const NO_THREAD_SAFETY_ANALYSIS;
    // In the lookup order: devices, channels, IP channels, sensors, alarm outputs, servers, areas.
    CLocalNodeBase *FindAny(const GUID &guid) const NO_THREAD_SAFETY_ANALYSIS;
    CLocalNodeBase *FindAny(int nodeID) const NO_THREAD_SAFETY_ANALYSIS;
    // A GUID already present keeps its earlier node; the id map takes the new one all the same.
    void Insert(Kind kind, CLocalNodeBase *node);
    // Takes the node out of its collection and of every relation table. The
    // caller gives back the collection's reference.
    void Erase(Kind kind, CLocalNodeBase *node);
    // Draws the next node id (0 without a counter).
    int NextID();

    CNodeIndex &Children() NO_THREAD_SAFETY_ANALYSIS { return m_children; }
    CNodeIndex &Members() NO_THREAD_SAFETY_ANALYSIS { return m_members; }
    std::list<CDeviceChangeObserver *> &Observers() NO_THREAD_SAFETY_ANALYSIS { return m_observers; }

private:
    CDeviceManager() = default;
    ~CDeviceManager();
    // Every relation table entry of the node: as a key and as a listed node.
    void ForgetRelations(CLocalNodeBase *node) REQUIRES(m_lock);
    // What the exit sequence should have emptied; the tables go with the manager.
    void ReportLeftovers();

    CCriticalSection m_lock;
    std::list<CDeviceChangeObserver *> m_observers GUARDED_BY(m_lock);
    int32_t *m_counter = nullptr;
    NodeMaps m_nodes[KIND_COUNT] GUARDED_BY(m_lock);
    CNodeIndex m_children GUARDED_BY(m_lock); // parent id / GUID -> children
    std::map<GUID, std::list<CLocalNodeBase *>, GuidLess> m_parents GUARDED_BY(m_lock);
    CNodeIndex m_members GUARDED_BY(m_lock); // area id / GUID -> members; the root is 0 and the null GUID
    std::map<GUID, CLocalNodeBase *, GuidLess> m_membership GUARDED_BY(m_lock);
};

// The lookups of the tree: *out gets the node with a reference added, or null.
CLocalNodeBase **GetNodeByID(int nodeID, CLocalNodeBase **out);
CLocalNodeBase **GetNodeByGUID(const GUID *guid, CLocalNodeBase **out);
// Gives back what a lookup handed out; a null node is left alone.
void ReleaseNodePtr(CLocalNodeBase **node);
