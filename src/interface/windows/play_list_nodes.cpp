/*
 * Creates and deletes the device tree's IP-channel nodes for the channels of a play list source.
 * Both operations collect their changes in a config pack, and ApplyPendingPack then unpacks it
 * into the device manager and closes it. Each BeginConfigPack therefore needs its
 * ApplyPendingPack, and new nodes can be looked up in the tree only after that.
 */
#include "interface/windows/play_list_nodes.h"

#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/channel_append_info.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_iterators.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/guid_text.h"
#include "interface/links/play_list_links.h"

#include <algorithm>
#include <string>

namespace {

// The device type of a recorder's channel node.
constexpr int kRecorderChannelType = 259;

// The changes begun with BeginConfigPack, applied to the device tree.
void ApplyPendingPack()
{
    // With nothing collected the length stays 0 and the tree is left alone.
    int length = 0;
    char *data = CfgPackManager::GetConfigPackData(&length);
    if (length > 0) {
        CConfigPack pack;
        pack.UnPack(data);
        CDeviceManager::Instance()->Update(&pack);
    }
    // Called on both paths, since it closes the pack begun earlier; the data must not be used
    // after it.
    CfgPackManager::EndConfigPack(data);
}

// The IP-channel nodes that match, in the device tree's order.
template <class Match> std::vector<CLocalNodeBase *> ChannelNodes(Match match)
{
    std::vector<CLocalNodeBase *> out;
    CIPChannelIterator walk;
    while (!walk.IsEnd()) {
        CLocalNodeBase *node = walk.Next();
        // The iterator may hand out a null node, so that is tested before the match.
        if (node && match(*node))
            out.push_back(node);
    }
    return out;
}

template <class List, class Value> bool Among(const List &list, const Value &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

BoundChannels BindChannelNodes(PlayListLinks &links, avp_dir_handle dir,
                               const std::vector<PlayListModel::ChannelRecord> &records)
{
    std::vector<GUID> made, elsewhere;
    CfgPackManager::BeginConfigPack();
    for (const PlayListModel::ChannelRecord &r : records) {
        GUID node{};
        CfgPackManager::AddIPChannel(r.ip.c_str(), &node, r.name.c_str(), r.port, kRecorderChannelType);
        // Uses the GUID that AddIPChannel has just put into `node`, so it must follow that call.
        links.ConnectDirAndNode(dir, node, r.channel);
        made.push_back(node);
        if (r.elsewhere)
            elsewhere.push_back(node);
        // The node's append info carries the recorder channel's GUID as text, apart from the
        // node's own GUID.
        ChannelAppendInfoHelp append;
        append.SetChlNoFunc(GuidToString(r.channel).c_str());
        std::string xml;
        append.GetXmlString(&xml);
        CfgPackManager::SetAppendInfo(&node, xml.c_str());
    }
    ApplyPendingPack();

    BoundChannels bound;
    // Read back from the tree because the ids come from its nodes. The result follows the tree and
    // not `records`, so match by GUID and not by index; nodes[i] and guids[i] do belong together.
    for (CLocalNodeBase *node : ChannelNodes([&](CLocalNodeBase &n) { return Among(made, *n.GetGUID()); })) {
        bound.nodes.push_back(uint32_t(node->GetID()));
        bound.guids.push_back(*node->GetGUID());
        if (Among(elsewhere, *node->GetGUID()))
            bound.elsewhere.push_back(bound.nodes.back());
    }
    return bound;
}

void DeleteChannelNodes(const std::vector<uint32_t> &nodes)
{
    CfgPackManager::BeginConfigPack();
    // Nodes are matched by id but deleted by GUID, so the GUIDs are copied first. Ids no longer in
    // the tree are skipped.
    std::vector<GUID> gone;
    for (CLocalNodeBase *node :
         ChannelNodes([&](CLocalNodeBase &n) { return Among(nodes, uint32_t(n.GetID())); }))
        gone.push_back(*node->GetGUID());
    for (const GUID &node : gone)
        CfgPackManager::DeleteIPChannel(&node);
    ApplyPendingPack();
}
