/*
 * Implements a server node around its own copy of a server record, which the getters and the pack
 * writer read. A modify either replaces that record whole or merges it by update-flag groups, with
 * CopyServerGroups naming the fields of each group. The node's type is fixed from the record at
 * construction and written back after each modify.
 */
#include "cfgpack/server_node.h"

#include "cfgpack/cfg_text.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/record_modify.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

#include <cstring>

namespace {

void ReportServerNode(int line)
{
    CShareManager::ReportAssert("ServerNode", "ASSERT", line);
}

// Runs in both directions during a grouped modify: first from the incoming record for the set
// bits, then from the saved old record to restore the groups. A field added to a group belongs
// here, or bit 0x80 would overwrite it.
void CopyServerGroups(cfg_server_info &to, const cfg_server_info &from, uint8_t bits)
{
    if (bits & 0x01)
        CopyTextField(to.name, sizeof to.name, from.name);
    if (bits & 0x02) {
        // The address arrays are copied at full size, whatever bytes follow a terminator.
        std::memcpy(to.address, from.address, sizeof to.address);
        std::memcpy(to.address2, from.address2, sizeof to.address2);
        std::memcpy(to.ip, from.ip, sizeof to.ip);
        to.addressOption = from.addressOption;
        to.port = from.port;
    }
    if (bits & 0x04) {
        CopyTextField(to.text1, sizeof to.text1, from.text1);
        CopyTextField(to.text2, sizeof to.text2, from.text2);
    }
}

} // namespace

CServerNode::CServerNode(const cfg_server_info *record, int nodeID)
    : CAdditionAlarmNodeBase(nodeID, uint32_t(record->serverKind)), m_record(*record)
{
}

bool CServerNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddServerBlock(pack, &m_record, op);
    return true;
}

bool CServerNode::GetAddress(char *buf, int len)
{
    // Only an empty first character selects the IP address; both cases share the same limit and
    // report number.
    if (m_record.address[0] == '\0')
        return CopyFieldOut(buf, len, m_record.ip, sizeof m_record.ip, 100, "ServerNode", 32);
    return CopyFieldOut(buf, len, m_record.address, sizeof m_record.address, 100, "ServerNode", 32);
}

bool CServerNode::GetAddress2(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.address2, sizeof m_record.address2, 100, "ServerNode", 45);
}

bool CServerNode::GetPort(uint16_t *port)
{
    *port = m_record.port;
    return true;
}

bool CServerNode::GetText1(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.text1, sizeof m_record.text1, 64, "ServerNode", 59);
}

bool CServerNode::GetText2(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.text2, sizeof m_record.text2, 64, "ServerNode", 67);
}

bool CServerNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "ServerNode", 75);
}

void CServerNode::ApplyModify(const cfg_server_info *in)
{
    if (in->guid != m_record.guid)
        ReportServerNode(88);
    if (uint32_t(in->serverKind) != uint32_t(NodeType()))
        ReportServerNode(89);
    // In the grouped case, flags 0x81 take the name and all ungrouped fields but keep the old
    // addresses and texts, leaving 0. Flags 0x09 take the name and leave 0x08, which no group
    // covers, so 111 is reported.
    if (in->updateFlags == CFG_UPDATE_WHOLE)
        m_record = *in;
    else if (ApplyGroupedModify(m_record, *in, 0x01 | 0x02 | 0x04, CopyServerGroups))
        ReportServerNode(111);
    // The kind is the node's type: a record copied whole keeps it, so the
    // server writes and copies itself as the kind it is.
    m_record.serverKind = NodeType();
}
