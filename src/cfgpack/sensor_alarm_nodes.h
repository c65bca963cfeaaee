// Sensors and alarm outputs of a device, IP channel or server.
#pragma once

#include "cfgpack/cfg_records.h"
#include "cfgpack/child_node.h"

// Holds a sensor's record by value and answers the node interface from it, so the record passed to
// the constructor need not outlive the call. The link is set apart from the record through
// SetSensorLink and survives ApplyModify.
class CSensorNode : public CChildNodeBase {
public:
    CSensorNode(CLocalNodeBase *parent, const cfg_sensor_info *record, int nodeID);

    // Points into the node's own record: it is valid while the node lives, and its content follows
    // ApplyModify.
    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    bool GetName(char *buf, int len) override;
    bool GetDisplayName(char *buf, int len) override;
    bool GetSensorLinkGUID(GUID *out) override;
    int GetSensorNo() override { return m_record.index; }
    bool IsSensorModeOne() override { return m_record.mode == 1; }
    bool IsSensorOptionSet() override { return m_record.option != 0; }
    // A sensor has no enabled state of its own: it follows its parent, and counts as enabled
    // without one.
    bool IsEnabled() override { return !m_parent || m_parent->IsEnabled(); }
    int GetBaseType() override { return NODE_SENSOR; }
    bool AttachToParent() override;
    bool DetachFromParent() override;

    void SetSensorLink(const GUID &link) { m_link = link; }
    void ApplyModify(const cfg_sensor_info *in);

    const cfg_sensor_info &Record() const { return m_record; }

private:
    cfg_sensor_info m_record;
    // Null until SetSensorLink is called; GetSensorLinkGUID returns false while it is null.
    GUID m_link;
};

// The alarm output's counterpart of CSensorNode, with the same ownership of record and link; it
// also exposes the record's value.
class CAlarmOutNode : public CChildNodeBase {
public:
    CAlarmOutNode(CLocalNodeBase *parent, const cfg_alarmout_info *record, int nodeID);

    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    bool GetName(char *buf, int len) override;
    bool GetDisplayName(char *buf, int len) override;
    int GetAlarmOutNo() override { return m_record.index; }
    int GetAlarmOutValue() override { return m_record.value; }
    bool GetAlarmOutLinkGUID(GUID *out) override;
    // Taken from the parent, as for sensors.
    bool IsEnabled() override { return !m_parent || m_parent->IsEnabled(); }
    int GetBaseType() override { return NODE_ALARMOUT; }
    bool AttachToParent() override;
    bool DetachFromParent() override;

    void SetAlarmOutLink(const GUID &link) { m_link = link; }
    void ApplyModify(const cfg_alarmout_info *in);

    const cfg_alarmout_info &Record() const { return m_record; }

private:
    cfg_alarmout_info m_record;
    GUID m_link;
};
