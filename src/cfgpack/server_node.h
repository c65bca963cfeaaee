// A server: the program's own device record is one (kind 5121).
#pragma once

#include "cfgpack/addition_alarm_node.h"
#include "cfgpack/cfg_records.h"

class CServerNode : public CAdditionAlarmNodeBase {
public:
    CServerNode(const cfg_server_info *record, int nodeID);

    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    // The address, or the IP address when the address is empty.
    bool GetAddress(char *buf, int len) override;
    bool GetAddress2(char *buf, int len) override;
    bool GetPort(uint16_t *port) override;
    bool GetText1(char *buf, int len) override;
    bool GetText2(char *buf, int len) override;
    bool GetName(char *buf, int len) override;

    // The node keeps its kind whatever the record says.
    void ApplyModify(const cfg_server_info *in);

    const cfg_server_info &Record() const { return m_record; }

private:
    cfg_server_info m_record;
};
