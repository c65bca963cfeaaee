#include "cfgpack/device_node.h"

#include "cfgpack/cfg_text.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/record_modify.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

#include <cstring>

namespace {

void ReportDeviceNode(const char *file, int line)
{
    CShareManager::ReportAssert(file, "ASSERT", line);
}

void CopyDeviceGroups(cfg_pu_info &to, const cfg_pu_info &from, uint8_t bits)
{
    if (bits & 0x10)
        CopyTextField(to.appendInfo, sizeof to.appendInfo, from.appendInfo);
    if (bits & 0x20)
        to.deviceType = from.deviceType;
    if (bits & 0x40)
        std::memcpy(to.options, from.options, sizeof to.options);
    if (bits & 0x02) {
        CopyTextField(to.address, sizeof to.address, from.address);
        to.port = from.port;
    }
    if (bits & 0x04) {
        CopyTextField(to.text1, sizeof to.text1, from.text1);
        CopyTextField(to.text2, sizeof to.text2, from.text2);
    }
    if (bits & 0x01)
        CopyTextField(to.name, sizeof to.name, from.name);
}

void CopyChannelGroups(cfg_channel_info &to, const cfg_channel_info &from, uint8_t bits)
{
    if (bits & 0x01)
        CopyTextField(to.name, sizeof to.name, from.name);
    if (bits & 0x10)
        CopyTextField(to.appendInfo, sizeof to.appendInfo, from.appendInfo);
}

} // namespace

CDeviceNode::CDeviceNode(const cfg_pu_info *record, int nodeID)
    : CAdditionAlarmNodeBase(nodeID, uint32_t(record->deviceType)), m_record(*record)
{
    if (!IsDevice())
        ReportDeviceNode("DeviceNode", 14);
}

CDeviceNode::~CDeviceNode()
{
    if (!m_channels.empty())
        ReportDeviceNode("DeviceNode", 20);
}

bool CDeviceNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddDeviceBlock(pack, &m_record, op);
    return true;
}

bool CDeviceNode::GetAddress(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.address, sizeof m_record.address, 64, "DeviceNode", 36);
}

bool CDeviceNode::GetPort(uint16_t *port)
{
    *port = m_record.port;
    return true;
}

bool CDeviceNode::GetText1(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.text1, sizeof m_record.text1, 64, "DeviceNode", 50);
}

bool CDeviceNode::GetText2(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.text2, sizeof m_record.text2, 64, "DeviceNode", 58);
}

bool CDeviceNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "DeviceNode", 66);
}

int CDeviceNode::GetChannelNo()
{
    CAutoLock guard(&m_lock);
    return int(m_channels.size());
}

bool CDeviceNode::GetAppendInfo(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.appendInfo, sizeof m_record.appendInfo, 1536, "DeviceNode", 91);
}

void CDeviceNode::ApplyModify(const cfg_pu_info *in)
{
    if (in->guid != m_record.guid)
        ReportDeviceNode("DeviceNode", 119);
    if (in->updateFlags == CFG_UPDATE_WHOLE) {
        m_record = *in;
    } else if (ApplyGroupedModify(m_record, *in, 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x40, CopyDeviceGroups)) {
        ReportDeviceNode("DeviceNode", 141);
    }
    SetNodeType(uint32_t(m_record.deviceType));
}

void CDeviceNode::AddChannel(CLocalNodeBase *channel)
{
    CAutoLock guard(&m_lock);
    m_channels.push_back(channel);
}

void CDeviceNode::RemoveChannel(CLocalNodeBase *channel)
{
    CAutoLock guard(&m_lock);
    m_channels.remove(channel);
}

CChannelNode::CChannelNode(CDeviceNode *parent, const cfg_channel_info *record, int nodeID)
    : CChannelLinks<CChildNodeBase>(parent, nodeID, NODE_CHANNEL), m_record(*record)
{
    if (!parent)
        ReportDeviceNode("ChannelNode", 15);
    // The record a channel writes is always a whole one.
    m_record.updateFlags = CFG_UPDATE_WHOLE;
}

bool CChannelNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddChannelBlock(pack, &m_record, op);
    return true;
}

bool CChannelNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "ChannelNode", 69);
}

bool CChannelNode::GetDisplayName(char *buf, int len)
{
    return FormatDisplayName(m_parent, m_record.name, sizeof m_record.name, buf, len, "ChannelNode", 85);
}

bool CChannelNode::GetAppendInfo(char *buf, int len)
{
    // Callers have passed shorter buffers; never copy past the one given.
    return CopyFieldOut(buf, len, m_record.appendInfo, sizeof m_record.appendInfo, 0, "ChannelNode", 0);
}

int CChannelNode::GetDeviceOption()
{
    return m_parent ? m_parent->GetDeviceOption() : 0;
}

bool CChannelNode::AttachToParent()
{
    if (!Device())
        return false;
    Device()->AddChannel(this);
    return true;
}

bool CChannelNode::DetachFromParent()
{
    if (!Device())
        return false;
    Device()->RemoveChannel(this);
    return true;
}

void CChannelNode::ApplyModify(const cfg_channel_info *in)
{
    if (in->guid != m_record.guid)
        ReportDeviceNode("ChannelNode", 201);
    if (in->updateFlags == CFG_UPDATE_WHOLE)
        m_record = *in;
    else if (ApplyGroupedModify(m_record, *in, 0x01 | 0x10, CopyChannelGroups))
        ReportDeviceNode("ChannelNode", 222);
}
