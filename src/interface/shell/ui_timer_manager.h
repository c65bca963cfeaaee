// The timers of the user interface: each is a window timer of the main
// window whose WM_TIMER calls a callback with its user data. Ids count up
// from 8000 and are never given out twice. UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <functional>
#include <map>

class UITimerManager {
public:
    // Takes the user data; a result is ignored.
    typedef std::function<void(void *user)> Callback;

    static constexpr UINT_PTR kFirstId = 8000;

    struct Record {
        UINT_PTR id; // what SetTimer answered
        UINT intervalMs;
        void *user;
        Callback callback;
    };

    // The one manager of the process, made on first use and never destroyed.
    static UITimerManager &Instance();
    // A manager of its own (tests); its ids start at kFirstId too.
    UITimerManager() = default;

    // Takes the next id (the count grows on every call), sets the timer on
    // the main window and records it under what SetTimer answered: the id,
    // or 0 when it failed (a record that never fires). A key already
    // present keeps its record. Answers that key.
    UINT_PTR AddTimer(UINT intervalMs, Callback callback, void *user);
    // Kills and forgets the timer; an unknown id does nothing.
    void RemoveTimer(UINT_PTR id);
    // Kills and forgets every timer, in id order.
    void RemoveAll();
    // WM_TIMER of the main window: the record of that id calls back.
    void OnTimer(UINT_PTR id);

    bool Has(UINT_PTR id) const { return m_timers.count(id) != 0; }
    // The interval a timer was set with; 0 for an unknown id.
    UINT IntervalOf(UINT_PTR id) const
    {
        auto it = m_timers.find(id);
        return it == m_timers.end() ? 0 : it->second.intervalMs;
    }
    size_t Count() const { return m_timers.size(); }

private:
    std::map<UINT_PTR, Record> m_timers;
    UINT_PTR m_nextId = kFirstId;
};
