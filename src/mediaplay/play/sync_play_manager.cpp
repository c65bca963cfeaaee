/*
 * Maps ids to sync groups and turns each clock tick into picture deliveries in two phases. Collect
 * ticks the groups under m_lock and enters each due picture's control in m_delivering; Deliver
 * then hands the pictures out unlocked and leaves once per picture. Removing a control, steering a
 * group and clearing the map change state under m_lock and wait on m_delivering after releasing
 * it.
 */
#include "mediaplay/play/sync_play_manager.h"

CSyncPlayManager::~CSyncPlayManager()
{
    PLAY_CHECK(m_groups.empty());
    Clear();
}

bool CSyncPlayManager::CreateSyncPlay(int nSyncId, int kind)
{
    CAutoLock lock(&m_lock);
    // Refused here because the assignment below would replace the existing group, deleting it
    // without detaching its members.
    if (m_groups.count(nSyncId)) {
        PLAY_CHECK(false);
        return false;
    }
    std::unique_ptr<CSyncPlayBase> group;
    if (kind == SYNC_PLAY_ALWAYS)
        group = std::make_unique<CAlwaysSyncPlay>();
    else if (kind == SYNC_PLAY_BEGIN)
        group = std::make_unique<CBeginSyncPlay>();
    else {
        PLAY_CHECK(false);
        return false;
    }
    m_groups[nSyncId] = std::move(group);
    return true;
}

bool CSyncPlayManager::DestroySyncPlay(int nSyncId)
{
    CAutoLock lock(&m_lock);
    auto it = m_groups.find(nSyncId);
    if (it == m_groups.end()) {
        PLAY_CHECK(false);
        return false;
    }
    PLAY_CHECK(!it->second->HasMembers());
    // Has to precede the erase: a member holds callbacks and a raw pointer to its group, which
    // would dangle once the group is deleted.
    it->second->DetachAll();
    m_groups.erase(it);
    return true;
}

bool CSyncPlayManager::JoinSyncPlay(int nSyncId, CPlayCtrlBase *control)
{
    CAutoLock lock(&m_lock);
    auto it = m_groups.find(nSyncId);
    // The cast gives null for a null control as well as for one of another kind, so both are
    // refused below.
    auto *member = dynamic_cast<CSyncPlayCtrl *>(control);
    PLAY_CHECK(it != m_groups.end() && member);
    if (it == m_groups.end() || !member)
        return false;
    return it->second->AddPort(member);
}

bool CSyncPlayManager::RemovePlayCtrl(CPlayCtrlBase *control)
{
    auto *member = dynamic_cast<CSyncPlayCtrl *>(control);
    if (!member)
        return false;
    bool removed = false;
    {
        CAutoLock lock(&m_lock);
        for (auto &entry : m_groups)
            if (entry.second->RemovePort(member)) {
                removed = true;
                break;
            }
    }
    // Runs even when no group held the control, since pictures collected earlier may still be on
    // their way. Waiting inside the block above could deadlock with a delivery callback that needs
    // m_lock.
    m_delivering.WaitFor(control);
    return removed;
}

// Runs op on the group under the map's lock. A tick collects under it
// too, so once the change is made only the pictures collected before can
// still be on their way: the members' deliveries are waited for after the
// lock is released.
template <class Op>
bool CSyncPlayManager::SteerGroup(int nSyncId, Op op)
{
    std::vector<CSyncPlayCtrl *> members;
    bool done = false;
    {
        CAutoLock lock(&m_lock);
        auto it = m_groups.find(nSyncId);
        if (it == m_groups.end())
            return false;
        // Copied while the lock is held, because the group may be destroyed once it is released.
        members = it->second->Members();
        done = op(*it->second);
    }
    for (CSyncPlayCtrl *member : members)
        m_delivering.WaitFor(member);
    return done;
}

bool CSyncPlayManager::Pause(int nSyncId)
{
    return SteerGroup(nSyncId, [](CSyncPlayBase &g) { return g.Pause(); });
}

bool CSyncPlayManager::Fast(int nSyncId)
{
    return SteerGroup(nSyncId, [](CSyncPlayBase &g) { return g.Fast(); });
}

bool CSyncPlayManager::Slow(int nSyncId)
{
    return SteerGroup(nSyncId, [](CSyncPlayBase &g) { return g.Slow(); });
}

bool CSyncPlayManager::ReversePlay(int nSyncId)
{
    return SteerGroup(nSyncId, [](CSyncPlayBase &g) { return g.ToggleReverse(); });
}

bool CSyncPlayManager::OneByOneForward(int nSyncId)
{
    PLAY_CHECK(!HasGroup(nSyncId));
    return false;
}

bool CSyncPlayManager::HasGroup(int nSyncId)
{
    CAutoLock lock(&m_lock);
    return m_groups.count(nSyncId) != 0;
}

CSyncPlayBase *CSyncPlayManager::Group(int nSyncId)
{
    CAutoLock lock(&m_lock);
    auto it = m_groups.find(nSyncId);
    return it == m_groups.end() ? nullptr : it->second.get();
}

bool CSyncPlayManager::Tick(uint32_t tick)
{
    due_pictures due;
    const bool wanted = Collect(tick, due);
    Deliver(due);
    return wanted;
}

bool CSyncPlayManager::Collect(uint32_t tick, due_pictures &due)
{
    CAutoLock lock(&m_lock);
    bool wanted = false;
    // Tick stands left of the || so that it runs for every group: were the operands swapped, a
    // first group answering true would keep the second from being ticked.
    for (auto &entry : m_groups)
        wanted = entry.second->Tick(tick, due) || wanted;
    // A control removed from here on waits for its pictures' delivery.
    for (const due_picture &d : due)
        m_delivering.Enter(d.control);
    return wanted;
}

void CSyncPlayManager::Deliver(due_pictures &due)
{
    for (const due_picture &d : due) {
        d.control->DeliverPicture(d.picture);
        // Left only after DeliverPicture returns, matching one Enter per picture: a control with
        // three due pictures is entered and left three times.
        m_delivering.Leave(d.control);
    }
}

void CSyncPlayManager::Clear()
{
    {
        CAutoLock lock(&m_lock);
        for (auto &entry : m_groups)
            entry.second->DetachAll();
        m_groups.clear();
    }
    m_delivering.WaitFor(nullptr);
}
