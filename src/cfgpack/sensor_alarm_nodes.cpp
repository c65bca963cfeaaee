/*
 * Implements two parallel leaf nodes, one for sensors and one for alarm outputs, each answering
 * from its own copy of a configuration record. Packing, naming and modifying work on that record,
 * while attaching, detaching and display names go through the parent. The link GUID is held beside
 * the record and starts as null.
 */
#include "cfgpack/sensor_alarm_nodes.h"

#include "cfgpack/config_pack.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

namespace {

bool GetLink(const GUID &link, GUID *out)
{
    *out = link;
    // The output is written either way; false tells the caller that it received the null GUID.
    return !IsNullGuid(link);
}

// A modify never moves a sensor or alarm output: the same GUID, parent and index.
template <class Record> void CheckSameIdentity(const Record &now, const Record &in, const char *file, int firstLine)
{
    // Each field has its own report number: with firstLine 130, a changed GUID reports 130, a
    // changed parent 131 and a changed index 132. No result goes back to the caller.
    if (in.guid != now.guid)
        CShareManager::ReportAssert(file, "ASSERT", firstLine);
    if (in.parentGuid != now.parentGuid)
        CShareManager::ReportAssert(file, "ASSERT", firstLine + 1);
    if (in.index != now.index)
        CShareManager::ReportAssert(file, "ASSERT", firstLine + 2);
}

} // namespace

CSensorNode::CSensorNode(CLocalNodeBase *parent, const cfg_sensor_info *record, int nodeID)
    : CChildNodeBase(parent, nodeID, NODE_SENSOR_KIND), m_record(*record), m_link(GUID_NULL)
{
}

bool CSensorNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddSensorBlock(pack, &m_record, op);
    return true;
}

bool CSensorNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "SensorNode", 58);
}

bool CSensorNode::GetDisplayName(char *buf, int len)
{
    return FormatDisplayName(m_parent, m_record.name, sizeof m_record.name, buf, len, "SensorNode", 74);
}

bool CSensorNode::GetSensorLinkGUID(GUID *out)
{
    return GetLink(m_link, out);
}

bool CSensorNode::AttachToParent()
{
    // A node without a parent yields false here, and nothing is registered.
    return m_parent && m_parent->AddSensor(this);
}

bool CSensorNode::DetachFromParent()
{
    return m_parent && m_parent->RemoveSensor(this);
}

void CSensorNode::ApplyModify(const cfg_sensor_info *in)
{
    CheckSameIdentity(m_record, *in, "SensorNode", 130);
    // The whole record is replaced whatever the check reported. m_link lies outside the record, so
    // a modify leaves the link as it was.
    m_record = *in;
}

CAlarmOutNode::CAlarmOutNode(CLocalNodeBase *parent, const cfg_alarmout_info *record, int nodeID)
    : CChildNodeBase(parent, nodeID, NODE_ALARMOUT_KIND), m_record(*record), m_link(GUID_NULL)
{
}

bool CAlarmOutNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddAlarmOutBlock(pack, &m_record, op);
    return true;
}

bool CAlarmOutNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "AlarmOutNode", 58);
}

bool CAlarmOutNode::GetDisplayName(char *buf, int len)
{
    return FormatDisplayName(m_parent, m_record.name, sizeof m_record.name, buf, len, "AlarmOutNode", 74);
}

bool CAlarmOutNode::GetAlarmOutLinkGUID(GUID *out)
{
    return GetLink(m_link, out);
}

bool CAlarmOutNode::AttachToParent()
{
    // As with sensors, the parent does the listing; this node's own m_parent is not changed here.
    return m_parent && m_parent->AddAlarmOut(this);
}

bool CAlarmOutNode::DetachFromParent()
{
    return m_parent && m_parent->RemoveAlarmOut(this);
}

void CAlarmOutNode::ApplyModify(const cfg_alarmout_info *in)
{
    CheckSameIdentity(m_record, *in, "AlarmOutNode", 123);
    m_record = *in;
}
