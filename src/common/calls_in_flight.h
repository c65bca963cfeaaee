// The calls under way to callees (observers, sinks, callbacks, players), by
// callee and thread, so that whoever unlinks a callee can wait until the
// calls to it have returned and then destroy it.
//
// The owner keeps its callees under a lock of its own and calls them with
// that lock released. Enter is made with the owner's lock held, after the
// callee was found still linked; the removal unlinks it under the same lock,
// releases it and calls WaitFor. So a call either was entered before the
// unlinking (and is waited for) or finds the callee gone. A call on the
// waiting thread itself is not waited for: a callee may unlink itself from
// inside its own call.
//
// The lock inside is a leaf: taken under any lock, never held while a callee
// runs.
#pragma once

#include "platform/sync.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CCallsInFlight {
public:
    void Enter(const void *callee)
    {
        plat::MutexLock guard(m_lock);
        m_calls.emplace_back(callee, std::this_thread::get_id());
    }

    void Leave(const void *callee)
    {
        {
            plat::MutexLock guard(m_lock);
            auto it = std::find(m_calls.begin(), m_calls.end(), Call(callee, std::this_thread::get_id()));
            if (it != m_calls.end())
                m_calls.erase(it);
        }
        m_left.notify_all();
    }

    // Waits until no call to callee runs on another thread; null waits for
    // the calls to every callee.
    void WaitFor(const void *callee)
    {
        const std::thread::id self = std::this_thread::get_id();
        plat::MutexLock guard(m_lock);
        m_left.wait(guard, [&] {
            return std::none_of(m_calls.begin(), m_calls.end(), [&](const Call &c) {
                return (!callee || c.first == callee) && c.second != self;
            });
        });
    }

    // Whether a call to callee runs on any thread.
    bool Busy(const void *callee)
    {
        plat::MutexLock guard(m_lock);
        return std::any_of(m_calls.begin(), m_calls.end(), [&](const Call &c) { return c.first == callee; });
    }

    // Whether a call to callee runs on a thread other than this one: an
    // owner whose callees stay linked while it waits checks this under its
    // own lock, so that no call can begin between the check and its work.
    bool BusyElsewhere(const void *callee)
    {
        const std::thread::id self = std::this_thread::get_id();
        plat::MutexLock guard(m_lock);
        return std::any_of(m_calls.begin(), m_calls.end(),
                           [&](const Call &c) { return c.first == callee && c.second != self; });
    }

    // Leaves the call when it goes out of scope.
    class Scope {
    public:
        Scope(CCallsInFlight *calls, const void *callee) : m_calls(calls), m_callee(callee) {}
        ~Scope() { m_calls->Leave(m_callee); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        CCallsInFlight *m_calls;
        const void *m_callee;
    };

private:
    typedef std::pair<const void *, std::thread::id> Call;

    plat::Mutex m_lock; // a leaf; guards m_calls
    std::condition_variable m_left;
    std::vector<Call> m_calls;
};
