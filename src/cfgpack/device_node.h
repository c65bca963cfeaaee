// Devices and the channels that hang on them.
#pragma once

#include "cfgpack/addition_alarm_node.h"
#include "cfgpack/cfg_records.h"
#include "cfgpack/channel_links.h"
#include "cfgpack/child_node.h"

#include <list>

class CDeviceNode : public CAdditionAlarmNodeBase {
public:
    CDeviceNode(const cfg_pu_info *record, int nodeID);
    ~CDeviceNode() override;

    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    bool GetAddress(char *buf, int len) override;
    bool GetPort(uint16_t *port) override;
    bool GetText1(char *buf, int len) override;
    bool GetText2(char *buf, int len) override;
    bool GetName(char *buf, int len) override;
    int GetChannelNo() override;
    bool GetAppendInfo(char *buf, int len) override;
    int GetDeviceOption() override { return m_record.deviceOption; }
    int GetDeviceType() override { return m_record.deviceType; }
    int GetDeviceValue() override { return m_record.deviceValue; }
    int GetBaseType() override { return NODE_DEVICE; }

    void ApplyModify(const cfg_pu_info *in);

    // The channel list; a channel enters and leaves it itself.
    void AddChannel(CLocalNodeBase *channel);
    void RemoveChannel(CLocalNodeBase *channel);

    const cfg_pu_info &Record() const { return m_record; }

private:
    cfg_pu_info m_record;
    std::list<CLocalNodeBase *> m_channels; // plain pointers, under m_lock
};

class CChannelNode : public CChannelLinks<CChildNodeBase> {
public:
    CChannelNode(CDeviceNode *parent, const cfg_channel_info *record, int nodeID);

    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    bool GetName(char *buf, int len) override;
    bool GetDisplayName(char *buf, int len) override;
    int GetChannelNo() override { return m_record.channelNo; }
    uint8_t GetChannelOption() override { return m_record.channelOption; }
    bool GetAppendInfo(char *buf, int len) override;
    int GetDeviceOption() override;
    bool AttachToParent() override;
    bool DetachFromParent() override;

    void ApplyModify(const cfg_channel_info *in);

    const cfg_channel_info &Record() const { return m_record; }

protected:
    const char *AppendInfoField() override { return m_record.appendInfo; }

private:
    CDeviceNode *Device() const { return static_cast<CDeviceNode *>(m_parent); }

    cfg_channel_info m_record;
};
