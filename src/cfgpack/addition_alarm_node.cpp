/*
 * Keeps a node's sensors and alarm outputs in two lists under one lock. Adding a child takes no
 * reference, but the lookups add one to each child they hand out, which the caller has to release.
 * Children have to be removed before the node is destroyed.
 */
#include "cfgpack/addition_alarm_node.h"

#include "common/share_manager.h"

namespace {

// The first child whose index (as its own getter tells it) matches, with a reference added.
CLocalNodeBase *FindByIndex(const std::list<CLocalNodeBase *> &list, int index, bool sensor)
{
    for (CLocalNodeBase *node : list) {
        // On a child these getters give its own index, while on this class they give a count. With
        // duplicate indexes the child added first wins.
        if ((sensor ? node->GetSensorNo() : node->GetAlarmOutNo()) == index) {
            node->AddRef();
            return node;
        }
    }
    return nullptr;
}

void CopyWithRefs(const std::list<CLocalNodeBase *> &list, std::list<CLocalNodeBase *> &out)
{
    // The children are appended; whatever out already holds stays.
    for (CLocalNodeBase *node : list) {
        node->AddRef();
        out.push_back(node);
    }
}

} // namespace

CAdditionAlarmNodeBase::~CAdditionAlarmNodeBase()
{
    // Children hold references to this node, so all should have left by now; leftovers are
    // reported.
    if (!m_sensors.empty())
        CShareManager::ReportAssert("LocalNodeBase", "ASSERT", ReportId(323));
    if (!m_alarmOuts.empty())
        CShareManager::ReportAssert("LocalNodeBase", "ASSERT", ReportId(324));
}

int CAdditionAlarmNodeBase::GetSensorNo()
{
    CAutoLock guard(&m_lock);
    return int(m_sensors.size());
}

int CAdditionAlarmNodeBase::GetAlarmOutNo()
{
    CAutoLock guard(&m_lock);
    return int(m_alarmOuts.size());
}

bool CAdditionAlarmNodeBase::AddSensor(CLocalNodeBase *sensor)
{
    CAutoLock guard(&m_lock);
    m_sensors.push_back(sensor);
    return true;
}

bool CAdditionAlarmNodeBase::RemoveSensor(CLocalNodeBase *sensor)
{
    CAutoLock guard(&m_lock);
    // Drops each entry equal to the pointer; an unknown sensor changes nothing and still gives
    // true.
    m_sensors.remove(sensor);
    return true;
}

CLocalNodeBase *CAdditionAlarmNodeBase::GetSensor(int index)
{
    CAutoLock guard(&m_lock);
    // The reference is added under the lock, before another thread can take the child off the
    // list.
    return FindByIndex(m_sensors, index, true);
}

void CAdditionAlarmNodeBase::GetSensors(std::list<CLocalNodeBase *> &out)
{
    CAutoLock guard(&m_lock);
    CopyWithRefs(m_sensors, out);
}

bool CAdditionAlarmNodeBase::AddAlarmOut(CLocalNodeBase *alarmOut)
{
    CAutoLock guard(&m_lock);
    m_alarmOuts.push_back(alarmOut);
    return true;
}

bool CAdditionAlarmNodeBase::RemoveAlarmOut(CLocalNodeBase *alarmOut)
{
    CAutoLock guard(&m_lock);
    m_alarmOuts.remove(alarmOut);
    return true;
}

CLocalNodeBase *CAdditionAlarmNodeBase::GetAlarmOut(int index)
{
    CAutoLock guard(&m_lock);
    return FindByIndex(m_alarmOuts, index, false);
}

void CAdditionAlarmNodeBase::GetAlarmOuts(std::list<CLocalNodeBase *> &out)
{
    CAutoLock guard(&m_lock);
    CopyWithRefs(m_alarmOuts, out);
}
