#include "streamctrl/hub/channel_guid_lookup.h"

#include "cfgpack/device_iterators.h"
#include "cfgpack/local_node.h"
#include "common/guid_text.h"

GUID *GetChannelGuidById(GUID *out, int32_t nodeId)
{
    if (!out)
        return out;
    *out = GUID_NULL;
    // The iterator holds the node and gives it back when it goes.
    CIPChannelIterator it(nodeId);
    if (!it.IsEnd()) {
        const GUID *guid = it.Next()->GetGUID();
        if (guid)
            *out = *guid;
    }
    return out;
}

int32_t GetChannelIdByGuid(const GUID *channel)
{
    if (!channel)
        return 0;
    CIPChannelIterator it(channel);
    return it.IsEnd() ? 0 : it.Next()->GetID();
}
