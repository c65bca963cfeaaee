// The host of the device tree: the application object that tells the pack
// manager its kind, its user and how channel GUIDs are chosen.
#pragma once

#include "kivo_types.h"

class CCfgPackInfoHelp {
public:
    virtual ~CCfgPackInfoHelp() = default;

    // The host kind; it selects the policies below and the kind of the program's server.
    virtual int GetConfigType() = 0;
    virtual bool IsAdminUser() = 0;
    virtual GUID *GetUserGUID(GUID *out) = 0;
    // The path of a file that maps channel addresses to GUIDs; false: no such file.
    virtual bool GetChannelMapFile(char *path, int len);
    // The first GUID sequential channel GUIDs count up from.
    virtual GUID *GetBaseChannelGuid(GUID *out) = 0;
};

// The host pointer and the policies its kind selects. Kinds other than 4609,
// 4865 and 5121 take a fixed answer, reported unless the kind is 0.
namespace CfgPackManager {

// Null is reported: a start-up without a host is a fault.
void SetCfgPackInfoHelp(CCfgPackInfoHelp *host);
// The shutdown's end: the host goes away, and nothing is reported.
void ForgetCfgPackInfoHelp();
// Null before the start-up has set a host.
CCfgPackInfoHelp *CfgPackInfoHelp();
// The host's kind; 0 without a host.
int HostKind();

// New nodes join the root area.
bool HostUsesAreas();
bool HostChecksUserRights();
// A user who is not an administrator needs a GUID.
bool HostRequiresUserGUID();
// Channel GUIDs count up from the host's base channel GUID.
bool HostUsesSequentialGUIDs();

} // namespace CfgPackManager
