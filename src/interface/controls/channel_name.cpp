/*
 * Reads a channel's stored name by node id and turns it into display text, choosing the conversion
 * by whether the bytes are valid UTF-8.
 */
#include "interface/controls/channel_name.h"

#include "cfgpack/device_iterators.h"
#include "cfgpack/local_node.h"
#include "common/helper.h"

bool ReadChannelName(uint32_t nodeId, std::string *name)
{
    name->clear();
    CIPChannelIterator walk{int(nodeId)};
    CLocalNodeBase *node = walk.IsEnd() ? nullptr : walk.Next();
    if (!node)
        return false;
    char buffer[256] = {};
    node->GetName(buffer, sizeof buffer);
    // Ends the text even if GetName fills the whole buffer.
    buffer[sizeof buffer - 1] = 0;
    *name = RecorderText(buffer);
    return true;
}

std::string RecorderText(const std::string &raw)
{
    if (Helper::IsUtf8(raw.data(), int(raw.size())))
        return Helper::Utf8ToOem(raw);
    return Helper::GbkToUtf8(raw);
}
