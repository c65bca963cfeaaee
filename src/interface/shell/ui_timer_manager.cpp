/*
 * Runs callbacks from timers set on the main window. AddTimer stores a record under the id
 * SetTimer returns, and OnTimer finds it by that id.
 */
#include "interface/shell/ui_timer_manager.h"

#include "interface/shell/ui_shell.h"

UITimerManager &UITimerManager::Instance()
{
    static UITimerManager *manager = new UITimerManager;
    return *manager;
}

UINT_PTR UITimerManager::AddTimer(UINT intervalMs, Callback callback, void *user)
{
    const UINT_PTR id = m_nextId++;
    // Without a main window SetTimer ignores id and chooses its own, so the returned value is the
    // key.
    const UINT_PTR key = SetTimer(GetMainWindow(), id, intervalMs, nullptr);
    m_timers.emplace(key, Record{key, intervalMs, user, std::move(callback)});
    return key;
}

// A WM_TIMER already queued can still arrive after KillTimer; with the record erased, OnTimer
// ignores it.
void UITimerManager::RemoveTimer(UINT_PTR id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    KillTimer(GetMainWindow(), id);
    m_timers.erase(it);
}

void UITimerManager::RemoveAll()
{
    for (const auto &entry : m_timers)
        KillTimer(GetMainWindow(), entry.first);
    m_timers.clear();
}

void UITimerManager::OnTimer(UINT_PTR id)
{
    // The record of a failed SetTimer stays silent.
    auto it = id ? m_timers.find(id) : m_timers.end();
    if (it == m_timers.end() || !it->second.callback)
        return;
    // A copy: the callback may remove its own timer.
    const Record record = it->second;
    record.callback(record.user);
}
