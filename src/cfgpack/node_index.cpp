/*
 * Keeps two maps in step: one from id to a list of nodes, one from GUID to id, so a lookup by GUID
 * takes two steps. A list that runs empty is dropped through EraseList together with its GUID
 * keys, so a stored GUID leads to an id that still has a list.
 */
#include "cfgpack/node_index.h"

void CNodeIndex::Add(int id, const GUID &guid, CLocalNodeBase *node)
{
    m_byId[id].push_back(node);
    // A GUID added again under another id leads to the newer id from then on.
    m_idOfGuid[guid] = id;
}

void CNodeIndex::EraseList(std::map<int, NodeList>::iterator it)
{
    // Must run before the list is erased, because it->first is read from that entry.
    for (auto g = m_idOfGuid.begin(); g != m_idOfGuid.end();) {
        if (g->second == it->first)
            g = m_idOfGuid.erase(g);
        else
            ++g;
    }
    m_byId.erase(it);
}

bool CNodeIndex::Remove(int id, CLocalNodeBase *node)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return false;
    it->second.remove(node);
    if (it->second.empty())
        EraseList(it);
    return true;
}

void CNodeIndex::RemoveEverywhere(int id, CLocalNodeBase *node)
{
    auto own = m_byId.find(id);
    if (own != m_byId.end())
        EraseList(own);
    for (auto it = m_byId.begin(); it != m_byId.end();) {
        // Taken first, since EraseList invalidates it but no other iterator of the map.
        auto next = std::next(it);
        it->second.remove(node);
        if (it->second.empty())
            EraseList(it);
        it = next;
    }
}

const CNodeIndex::NodeList *CNodeIndex::Find(int id) const
{
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &it->second;
}

const CNodeIndex::NodeList *CNodeIndex::Find(const GUID &guid) const
{
    auto it = m_idOfGuid.find(guid);
    return it == m_idOfGuid.end() ? nullptr : Find(it->second);
}

void CNodeIndex::Clear()
{
    m_byId.clear();
    m_idOfGuid.clear();
}
