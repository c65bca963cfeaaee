/*
 * Holds the program's one host pointer and turns the host's kind into yes or no policies. Each
 * policy function passes its row of answers to Answer, which picks one by HostKind; without a host
 * the kind is 0 and the row's other applies.
 */
#include "cfgpack/cfg_pack_info_help.h"

#include "cfgpack/cfg_records.h"
#include "common/share_manager.h"

namespace {

// Returns a reference so the setters can assign through it; the local static is ready at first
// use.
CCfgPackInfoHelp *&Host()
{
    static CCfgPackInfoHelp *host = nullptr;
    return host;
}

// The row {true, true, false, true, 85} says yes except for the local host; line identifies the
// policy when an unexpected kind is reported.
struct Policy {
    bool host4609, host4865, host5121, other;
    int line;
};

bool Answer(const Policy &policy)
{
    switch (CfgPackManager::HostKind()) {
    case NODE_HOST_4609: return policy.host4609;
    case NODE_HOST_4865: return policy.host4865;
    case NODE_HOST_LOCAL: return policy.host5121;
    case 0: return policy.other;
    default:
        CShareManager::ReportAssert("ConfigProperty", "ASSERT", policy.line);
        return policy.other;
    }
}

} // namespace

bool CCfgPackInfoHelp::GetChannelMapFile(char *, int)
{
    return false;
}

namespace CfgPackManager {

void SetCfgPackInfoHelp(CCfgPackInfoHelp *host)
{
    if (!host)
        CShareManager::ReportAssert("ConfigProperty", "ASSERT", ReportId(22));
    Host() = host;
}

void ForgetCfgPackInfoHelp()
{
    Host() = nullptr;
}

CCfgPackInfoHelp *CfgPackInfoHelp()
{
    return Host();
}

int HostKind()
{
    return Host() ? Host()->GetConfigType() : 0;
}

bool HostUsesAreas()
{
    return Answer({true, false, false, false, 134});
}

bool HostChecksUserRights()
{
    return Answer({true, true, false, true, 85});
}

bool HostRequiresUserGUID()
{
    return Answer({true, false, true, false, 62});
}

bool HostUsesSequentialGUIDs()
{
    return Answer({false, false, true, false, 309});
}

} // namespace CfgPackManager
