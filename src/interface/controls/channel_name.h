// The name a channel node shows in the lists and the tree. Recorders name
// their channels in UTF-8 or in GBK; a name that is not UTF-8 is read as
// GBK.
#pragma once

#include <cstdint>
#include <string>

// The IP-channel node's name (at most 255 bytes as stored) in UTF-8; false
// when there is no IP-channel node with that id.
bool ReadChannelName(uint32_t nodeId, std::string *name);

// A recorder's text in UTF-8.
std::string RecorderText(const std::string &raw);
