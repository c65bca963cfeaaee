// An IP channel: a device and its single channel in one node. Every channel
// of an opened disk or backup folder is one.
#pragma once

#include "cfgpack/addition_alarm_node.h"
#include "cfgpack/cfg_records.h"
#include "cfgpack/channel_links.h"

// Serves device and channel questions from one stored record, so the device ID equals the node ID
// and the device GUID equals the channel GUID. The constructor fills the record and derives the
// flags, and ApplyModify later swaps the record in place. Sensor and alarm output counts come from
// the record, not from linked nodes.
class CIPChannelNode : public CChannelLinks<CAdditionAlarmNodeBase> {
public:
    CIPChannelNode(const cfg_ipchannel_info *record, int nodeID);

    // Points into the node, so it is valid only while the caller holds a reference.
    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    bool GetAddress(char *buf, int len) override;
    bool GetPort(uint16_t *port) override;
    bool GetText1(char *buf, int len) override;
    bool GetText2(char *buf, int len) override;
    bool GetName(char *buf, int len) override;
    int GetChannelNo() override { return m_record.channelNo; }
    int GetSensorNo() override { return m_record.sensorCount; }
    int GetAlarmOutNo() override { return m_record.alarmOutCount; }
    uint8_t GetChannelOption() override { return m_record.channelOption; }
    bool GetAppendInfo(char *buf, int len) override;
    int GetDeviceID() override { return GetID(); }
    const GUID *GetDeviceGUID() override { return &m_record.guid; }
    int GetDeviceOption() override { return m_record.deviceOption; }
    int GetDeviceType() override { return m_record.deviceType; }
    int GetDeviceValue() override { return m_record.deviceValue; }
    bool IsEnabled() override { return m_enabled; }
    bool IsPNP() override { return m_pnp; }
    int GetPNPIndex() override;
    bool SetEnabled(bool enabled) override;

    // The record is always replaced whole.
    void ApplyModify(const cfg_ipchannel_info *in);

    // A reference, not a snapshot: a later ApplyModify changes what it shows.
    const cfg_ipchannel_info &Record() const { return m_record; }

protected:
    const char *AppendInfoField() override { return m_record.appendInfo; }

private:
    cfg_ipchannel_info m_record;
    // The constructor replaces this default once it has read the append text.
    bool m_enabled = true;
    bool m_pnp = false;
    // Fixed at construction; GetPNPIndex depends on it even after ApplyModify.
    bool m_hasPnpModel = false;
};
