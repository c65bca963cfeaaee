// Where a data record's write reports go: the port's WriteFileCBFun and its
// user value.
//
// A report copies the callback under the slot's lock and calls it with no
// lock held, so a callback may feed the player or steer its source (a
// backup stream acknowledges frames to the stream hub, whose readers feed
// the player). Replacing the callback does not wait; WaitForReports then
// waits, with no lock of the player held, until a report that took the old
// callback has returned, so that once a setter returns no report reaches
// the callback it replaced. A report that replaces its own callback does not
// wait for itself.
//
// Threads: one decode thread reports at a time (the engine's busy flag);
// any thread replaces and waits. The lock is a leaf.
#pragma once

#include "mediaplay/media_info.h"
#include "platform/sync.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CWriteReportSlot {
public:
    // Replaces the callback (a null function switches reports off) and
    // returns the ticket to hand to WaitForReports.
    uint64_t Set(WriteFileCBFun fn, void *user);
    // Waits until no report that began before the Set of the ticket is
    // running on another thread.
    void WaitForReports(uint64_t ticket);

    // Calls the callback, when one is set, through call(fn, user) outside
    // the lock. False without a callback.
    template <class Call> bool Report(Call call)
    {
        WriteFileCBFun fn = nullptr;
        void *user = nullptr;
        if (!Begin(&fn, &user))
            return false;
        call(fn, user);
        End();
        return true;
    }

private:
    bool Begin(WriteFileCBFun *fn, void **user);
    void End();

    plat::Mutex m_lock;
    std::condition_variable m_ended;
    // Guarded by m_lock.
    WriteFileCBFun m_fn = nullptr;
    void *m_user = nullptr;
    uint64_t m_generation = 0;       // counts the Sets
    bool m_reporting = false;        // a report runs a callback
    uint64_t m_reportGeneration = 0; // the generation its callback came from
    std::thread::id m_reporter;
};
