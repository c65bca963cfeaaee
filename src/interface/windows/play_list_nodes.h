// The device tree's channel nodes behind the play list's sources: one
// IP-channel node for each recorder channel a source lists, bound to the
// source in the storage engine, and deleted again when the source goes or
// a disk turns out not to record a channel it took from another source.
#pragma once

#include "avpstore.h"
#include "interface/windows/play_list_model.h"
#include "kivo_types.h"

#include <cstdint>
#include <vector>

class PlayListLinks;

struct BoundChannels {
    // The new nodes in the device tree's order: their ids and GUIDs.
    std::vector<uint32_t> nodes;
    std::vector<GUID> guids;
    // The ids of those made for records marked elsewhere.
    std::vector<uint32_t> elsewhere;
};

// Makes a node for each record (in one change of the device tree) and
// binds it to the source and its recorder channel.
BoundChannels BindChannelNodes(PlayListLinks &links, avp_dir_handle dir,
                               const std::vector<PlayListModel::ChannelRecord> &records);
// Deletes the IP-channel nodes with these ids (in one change).
void DeleteChannelNodes(const std::vector<uint32_t> &nodes);
