// The writing side of the device tree. Changes are never made on nodes: they
// are written into one pending pack, packed, unpacked and applied with
// CDeviceManager::Update. All on the user-interface thread:
//   BeginConfigPack; AddLocalServer / AddIPChannel / SetAppendInfo /
//   DeleteIPChannel ...; data = GetConfigPackData(&length); when length > 0
//   unpack and apply it; EndConfigPack(data).
#pragma once

#include "cfgpack/cfg_pack_info_help.h"
#include "common/guid_text.h"

#include <set>

class CConfigPack;

namespace CfgPackManager {

using GuidSet = std::set<GUID, GuidLess>;

// A pack still pending is reported and replaced.
bool BeginConfigPack();
// The packed pending pack, new[]; null with *length 0 when it holds no block.
char *GetConfigPackData(int *length);
// Frees data (null allowed) and the pending pack.
bool EndConfigPack(char *data);

// The program's own server, named "NVexa".
GUID *AddLocalServer(int hostKind, GUID *out);
// A new IP channel with its parent relation to the program's server.
GUID *AddIPChannel(const char *ip, GUID *out, const char *name, unsigned short port, int deviceType);
// Merges into a channel's append information, or replaces a device's.
bool SetAppendInfo(const GUID *guid, const char *xml);
// Deletes an IP channel and what hangs on it, or disables a plug-and-play one.
bool DeleteIPChannel(const GUID *guid);

// Internals of the operations above.
void AddPendingGUID(const GUID *guid);
// Neither given out in the pending pack nor held by a live node.
bool IsGUIDFree(const GUID *guid, const GuidSet &pending);
GUID ChooseChannelGUID(const char *ip, unsigned short port, const GuidSet &pending);
void BindNode(const GUID *node, int type, const GUID *user);

} // namespace CfgPackManager

// An enable-flag block (528, op 2) that disables the node.
void AddDisableBlock(CConfigPack *pack, const GUID *guid);
