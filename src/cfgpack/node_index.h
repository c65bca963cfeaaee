// An index of node lists reached by a node id and by the GUID of the same
// node: the children of parents and the members of areas. The lists hold
// plain pointers; the tree takes a node out before it lets it go.
#pragma once

#include "common/guid_text.h"

#include <list>
#include <map>

class CLocalNodeBase;

class CNodeIndex {
public:
    using NodeList = std::list<CLocalNodeBase *>;

    void Add(int id, const GUID &guid, CLocalNodeBase *node);
    // Every entry of node leaves the list under id; an emptied list goes with
    // its id and GUID keys. False when there is no list under id.
    bool Remove(int id, CLocalNodeBase *node);
    // The list under id and the node itself wherever it is listed.
    void RemoveEverywhere(int id, CLocalNodeBase *node);

    const NodeList *Find(int id) const;
    const NodeList *Find(const GUID &guid) const;
    bool Empty() const { return m_byId.empty() && m_idOfGuid.empty(); }
    void Clear();

private:
    void EraseList(std::map<int, NodeList>::iterator it);

    std::map<int, NodeList> m_byId;
    std::map<GUID, int, GuidLess> m_idOfGuid;
};
