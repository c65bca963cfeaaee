// Snapshots of the tree: an iterator holds its nodes with a reference added,
// so nodes removed from the tree afterwards stay readable until the iterator
// goes. Use: while (!it.IsEnd()) node = it.Next();
#pragma once

#include "kivo_types.h"

#include <list>

class CLocalNodeBase;

class CIteratorBase {
public:
    CIteratorBase() = default;
    virtual ~CIteratorBase();
    CIteratorBase(const CIteratorBase &) = delete;
    CIteratorBase &operator=(const CIteratorBase &) = delete;

    bool IsEnd() const { return m_cursor == m_nodes.end(); }
    // The node stays the iterator's; past the end it reports and gives null.
    CLocalNodeBase *Next();

protected:
    // Takes a reference of its own to node.
    void Hold(CLocalNodeBase *node);
    // Adopts nodes whose references the caller already took.
    void Adopt(std::list<CLocalNodeBase *> &nodes);
    void Rewind() { m_cursor = m_nodes.begin(); }

private:
    std::list<CLocalNodeBase *> m_nodes;
    std::list<CLocalNodeBase *>::iterator m_cursor = m_nodes.begin();
};

// 257: every device, another device type: those of that type; a server kind:
// the servers of that kind; 129, 130: all channels, all IP channels; a sensor
// type: every sensor; 131: the areas reachable from the root, depth first.
class COneTypeIterator : public CIteratorBase {
public:
    explicit COneTypeIterator(int type);
};

// The device with that GUID, or nothing.
class CPUIterator : public CIteratorBase {
public:
    explicit CPUIterator(const GUID *guid);
};

// The channel with that GUID, or nothing.
class CChannelIterator : public CIteratorBase {
public:
    explicit CChannelIterator(const GUID *guid);
};

// Every IP channel in id order; or the one with that id or GUID.
class CIPChannelIterator : public CIteratorBase {
public:
    CIPChannelIterator();
    explicit CIPChannelIterator(int nodeID);
    explicit CIPChannelIterator(const GUID *guid);
};

// The sensors of the device, IP channel or server with that GUID.
class CDevSensorIterator : public CIteratorBase {
public:
    explicit CDevSensorIterator(const GUID *guid);
};

// The alarm outputs of the device, IP channel or server with that GUID.
class CDevAlarmOutIterator : public CIteratorBase {
public:
    explicit CDevAlarmOutIterator(const GUID *guid);
};

// The parents of the node with that GUID, in the order the relations arrived.
class CParentServerIterator : public CIteratorBase {
public:
    explicit CParentServerIterator(const GUID *guid);
};
