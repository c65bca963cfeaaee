/*
 * Keeps pending one-shot callbacks in a map by id, all in one shared RestClock. Both the Qt
 * timeout and AdvanceRestClock end in Fire, which looks the id up again and ignores one that is
 * gone.
 */
#include "platform/win/hover_clock.h"

#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>

namespace plat::win {

namespace {

struct RestTimer {
    uint64_t due = 0; // manual clock only
    std::function<void()> fire;
    std::unique_ptr<QTimer> timer; // Qt clock only
};

struct RestClock {
    bool manual = false;
    uint64_t now = 0;
    // Starts at 1, so that 0 can mean no timer.
    int nextId = 1;
    std::map<int, RestTimer> timers;
};

// The clock is never destroyed, so no QTimer is deleted during static destruction.
RestClock &Clock()
{
    static RestClock *clock = new RestClock;
    return *clock;
}

void Fire(int id)
{
    auto it = Clock().timers.find(id);
    if (it == Clock().timers.end())
        return;
    // Moved out and erased before the call, so the callback may start timers or stop its own id.
    std::function<void()> fire = std::move(it->second.fire);
    // The Qt timer may be the one calling: delete it later.
    if (it->second.timer)
        it->second.timer.release()->deleteLater();
    Clock().timers.erase(it);
    fire();
}

} // namespace

int StartRestTimer(unsigned ms, std::function<void()> fire)
{
    RestClock &c = Clock();
    const int id = c.nextId++;
    RestTimer &t = c.timers[id];
    t.fire = std::move(fire);
    if (c.manual) {
        t.due = c.now + ms;
        return id;
    }
    t.timer = std::make_unique<QTimer>();
    t.timer->setSingleShot(true);
    QObject::connect(t.timer.get(), &QTimer::timeout, [id] { Fire(id); });
    t.timer->start(int(ms));
    return id;
}

void StopRestTimer(int id)
{
    Clock().timers.erase(id);
}

void SetManualRestClock(bool manual)
{
    Clock().manual = manual;
    Clock().timers.clear();
}

void AdvanceRestClock(unsigned ms)
{
    RestClock &c = Clock();
    const uint64_t until = c.now + ms;
    // Searches afresh each round, as a callback may change the map. Advancing by 100, a timer due
    // at 30 that starts one of 50 sees it fire at 80. Equal due times go lowest id first.
    for (;;) {
        int next = 0;
        uint64_t due = until + 1;
        for (const auto &[id, t] : c.timers) {
            if (!t.timer && t.due < due) {
                next = id;
                due = t.due;
            }
        }
        if (!next)
            break;
        c.now = due;
        Fire(next);
    }
    c.now = until;
}

} // namespace plat::win
