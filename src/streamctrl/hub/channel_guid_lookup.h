// The two lookups between a channel node's id and its GUID that the pane
// grid, the backup manager and the user interface use. Both take the node
// from the device tree and give it back before they answer; any thread.
#pragma once

#include "kivo_types.h"

#include <cstdint>

// The GUID of the channel node with that id into *out (GUID_NULL when there
// is none); answers out.
GUID *GetChannelGuidById(GUID *out, int32_t nodeId);
// The id of the channel node with that GUID, 0 when there is none.
int32_t GetChannelIdByGuid(const GUID *channel);
