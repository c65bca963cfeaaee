// The counted start and end of the player. Only the first start does the
// work and only the last end undoes it. A first start that fails gives its
// count back, so the next start tries again instead of answering true while
// the player is down; an end without a start leaves the count at 0, so a
// later start still works.
#pragma once

#include <atomic>

class CStartCount {
public:
    typedef bool (*StartFun)();
    typedef void (*StopFun)();

    CStartCount(StartFun start, StopFun stop) : m_start(start), m_stop(stop) {}

    // True at once when already started; else the start's result.
    bool Start();
    // Always true; the end that brings the count to 0 runs the stop.
    bool Stop();
    int Count() const { return m_count.load(); }

private:
    StartFun m_start;
    StopFun m_stop;
    std::atomic<int> m_count{0};
};
