// A list of callees (frame sinks, observers) that are called with no lock
// held: a round copies the list under the lock, releases it, and calls each
// callee that is still listed when its turn comes. So a callee may take any
// lock, add or remove callees (itself too) from inside its own call, and
// nothing it does can close a cycle through this list's lock.
//
// Removing a callee waits until the calls to it that are in flight on other
// threads have returned, so once Remove returns the callee is never called
// again and may be destroyed; a callee removing itself inside its own call
// does not wait for itself. Rounds may run on several threads at once.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "platform/thread_annotations.h"

#include <algorithm>
#include <list>
#include <vector>

template <class Callee> class CCallbackList {
public:
    // Appends; a callee added twice is called twice per round.
    void Add(Callee *callee)
    {
        CAutoLock guard(&m_lock);
        m_callees.push_back(callee);
    }

    // Appends the callee unless it is listed; whether it was appended.
    bool AddOnce(Callee *callee)
    {
        CAutoLock guard(&m_lock);
        if (std::find(m_callees.begin(), m_callees.end(), callee) != m_callees.end())
            return false;
        m_callees.push_back(callee);
        return true;
    }

    // Moves the callee to the end, or appends it: it stands in the list once.
    void MoveToEnd(Callee *callee)
    {
        CAutoLock guard(&m_lock);
        m_callees.remove(callee);
        m_callees.push_back(callee);
    }

    // Removes the first entry of the callee, then waits for its calls in
    // flight on other threads; whether it was listed.
    bool Remove(Callee *callee)
    {
        bool listed = false;
        {
            CAutoLock guard(&m_lock);
            auto it = std::find(m_callees.begin(), m_callees.end(), callee);
            listed = it != m_callees.end();
            if (listed)
                m_callees.erase(it);
        }
        m_calls.WaitFor(callee);
        return listed;
    }

    // Calls call(callee) for each callee in list order, with the list's lock
    // released.
    template <class Fn> void ForEach(Fn call)
    {
        std::vector<Callee *> round;
        {
            CAutoLock guard(&m_lock);
            round.assign(m_callees.begin(), m_callees.end());
        }
        for (Callee *callee : round) {
            {
                CAutoLock guard(&m_lock);
                if (std::find(m_callees.begin(), m_callees.end(), callee) == m_callees.end())
                    continue;
                m_calls.Enter(callee);
            }
            CCallsInFlight::Scope inFlight(&m_calls, callee);
            call(callee);
        }
    }

    size_t Size()
    {
        CAutoLock guard(&m_lock);
        return m_callees.size();
    }

    // Empties the list without waiting: only for an owner being destroyed,
    // which nobody may call through any more.
    std::vector<Callee *> TakeAll()
    {
        CAutoLock guard(&m_lock);
        std::vector<Callee *> all(m_callees.begin(), m_callees.end());
        m_callees.clear();
        return all;
    }

private:
    CCriticalSection m_lock; // a leaf but for the calls' lock; no callee runs under it
    std::list<Callee *> m_callees GUARDED_BY(m_lock);
    CCallsInFlight m_calls;
};
