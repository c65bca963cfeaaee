/*
 * Keeps a private copy of one channel record and answers text, port and plug-and-play questions
 * from it. The constructor and ApplyModify both pass the append text through ReadPnp, but only the
 * constructor derives the enabled state and the has-model flag from it. Later SetEnabled alone
 * changes the enabled state.
 */
#include "cfgpack/ipchannel_node.h"

#include "cfgpack/channel_append_info.h"
#include "cfgpack/config_pack.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

#include <cstring>
#include <string>

namespace {

// Whether the append information names a plug-and-play model, and its flag.
bool ReadPnp(const char *field, bool *pnp)
{
    // The copy stops at a NUL or after CFG_APPEND_LEN characters, so a field filled to its end
    // still reaches the parser terminated.
    ChannelAppendInfoHelp info(std::string(field, strnlen(field, CFG_APPEND_LEN)).c_str());
    *pnp = false;
    return info.GetPNP(pnp);
}

} // namespace

CIPChannelNode::CIPChannelNode(const cfg_ipchannel_info *record, int nodeID)
    : CChannelLinks<CAdditionAlarmNodeBase>(nodeID, NODE_IPCHANNEL), m_record(*record)
{
    m_record.updateFlags = CFG_UPDATE_WHOLE;
    // No model, or a model with the flag false, starts enabled; a model with the flag true starts
    // disabled.
    m_hasPnpModel = ReadPnp(m_record.appendInfo, &m_pnp);
    // A plug-and-play channel waits to be enabled.
    m_enabled = !(m_hasPnpModel && m_pnp);
}

bool CIPChannelNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddIPChannelBlock(pack, &m_record, op);
    return true;
}

bool CIPChannelNode::GetAddress(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.ip, sizeof m_record.ip, 64, "IPChannelNode", 47);
}

bool CIPChannelNode::GetPort(uint16_t *port)
{
    *port = m_record.port;
    return true;
}

bool CIPChannelNode::GetText1(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.text1, sizeof m_record.text1, 64, "IPChannelNode", 61);
}

bool CIPChannelNode::GetText2(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.text2, sizeof m_record.text2, 64, "IPChannelNode", 69);
}

bool CIPChannelNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "IPChannelNode", 77);
}

bool CIPChannelNode::GetAppendInfo(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.appendInfo, sizeof m_record.appendInfo, 1536, "IPChannelNode", 175);
}

int CIPChannelNode::GetPNPIndex()
{
    // A model whose flag is off still yields its number; -1 means the constructor found no model.
    return m_hasPnpModel ? int(m_record.guid.Data1) : -1;
}

bool CIPChannelNode::SetEnabled(bool enabled)
{
    // Setting the state it already has is reported, yet still returns true.
    if (enabled == m_enabled)
        CShareManager::ReportAssert("IPChannelNode", "ASSERT", ReportId(364));
    m_enabled = enabled;
    return true;
}

void CIPChannelNode::ApplyModify(const cfg_ipchannel_info *in)
{
    if (in->guid != m_record.guid)
        CShareManager::ReportAssert("IPChannelNode", "ASSERT", ReportId(233));
    m_record = *in;
    // Must follow the assignment, which overwrites updateFlags with the incoming value.
    m_record.updateFlags = CFG_UPDATE_WHOLE;
    // Enabled and has-PnP-model stay; only the flag follows the new text.
    bool pnp = false;
    ReadPnp(m_record.appendInfo, &pnp);
    m_pnp = pnp;
}
