// What the row jobs of one slice segment tell each other: whose turn it is
// to parse (jobs parse one after another, in the order they were given out),
// the stop flag (a job failed, or the segment ended before the runs given
// out), and how far the filter step has come in each CTB row.
#pragma once

#include "hevcdec/hevc_mt.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class HevcRowSync {
public:
    // Before a segment's first job: turn 0, no stop.
    void Reset();
    // Waits until it is job's turn or the stop flag is set; true on the turn.
    bool WaitTurn(int32_t job);
    // Gives the turn to the next job; with stop, stops every later one.
    void PassTurn(bool stop);
    bool Stopped();

    // piRowProgress[row]: the CTB columns from 0 whose filter step is done.
    void SetProgress(int32_t row, int32_t columns);
    // Waits until row has at least columns done.
    void WaitProgress(int32_t row, int32_t columns);

private:
    std::mutex m_turnLock; // guards m_turn, m_stop
    std::condition_variable m_turnChanged;
    int32_t m_turn = 0;
    bool m_stop = false;
    std::mutex m_progressLock; // guards piRowProgress
    std::condition_variable m_progressChanged;
    int32_t piRowProgress[kHevcMtMaxRows + 1] = {};
};
