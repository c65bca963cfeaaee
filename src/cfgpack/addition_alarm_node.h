// A node that owns sensors and alarm outputs (devices, IP channels, servers).
#pragma once

#include "cfgpack/local_node.h"
#include "common/critical_section.h"

#include <list>

class CAdditionAlarmNodeBase : public CLocalNodeBase {
public:
    CAdditionAlarmNodeBase(int nodeID, uint32_t type) : CLocalNodeBase(nodeID, type) {}
    ~CAdditionAlarmNodeBase() override;

    int GetSensorNo() override;
    int GetAlarmOutNo() override;
    bool AddSensor(CLocalNodeBase *sensor) override;
    bool RemoveSensor(CLocalNodeBase *sensor) override;
    CLocalNodeBase *GetSensor(int index) override;
    void GetSensors(std::list<CLocalNodeBase *> &out) override;
    bool AddAlarmOut(CLocalNodeBase *alarmOut) override;
    bool RemoveAlarmOut(CLocalNodeBase *alarmOut) override;
    CLocalNodeBase *GetAlarmOut(int index) override;
    void GetAlarmOuts(std::list<CLocalNodeBase *> &out) override;

protected:
    // Guards the lists of this node and of its subclasses.
    CCriticalSection m_lock;

private:
    // Plain pointers: a child holds a reference to its parent, not the reverse.
    std::list<CLocalNodeBase *> m_sensors GUARDED_BY(m_lock);
    std::list<CLocalNodeBase *> m_alarmOuts GUARDED_BY(m_lock);
};
