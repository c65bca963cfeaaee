// The drawing threads: single-window displays hand their pictures here
// instead of drawing on the thread that delivers them (the clock thread),
// and a few threads draw the windows in parallel. A client is drawn by one
// thread at a time, so the order of its pictures is kept; clients take
// turns, one picture each, so a window with a backlog holds back no other.
//
// Threads: "Display Draw" (up to four, started with the first picture).
// Locks: the pool's lock is a leaf, held only to queue and unqueue clients;
// a client is drawn with it released.
#pragma once

#include "platform/sync.h"
#include "platform/thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CDrawClient {
public:
    virtual ~CDrawClient() = default;
    // Draws the next thing the client queued; true when more is queued.
    // Called on a drawing thread, never on two at once for one client.
    virtual bool DrawNext() = 0;
};

class CDrawPool {
public:
    // threads: how many draw at most (at least 1).
    explicit CDrawPool(int threads);
    ~CDrawPool();
    CDrawPool(const CDrawPool &) = delete;
    CDrawPool &operator=(const CDrawPool &) = delete;

    // The client has something to draw: it is drawn soon, after the
    // clients queued before it. Any thread, with any lock held but the
    // client's own drawing locks.
    void Schedule(CDrawClient *client);
    // Takes the client out and waits until no thread draws it (unless this
    // thread does): nothing draws it once this returns. Never call it with
    // a lock held that the client's drawing takes.
    void Cancel(CDrawClient *client);
    // Cancels every client and joins the threads; Schedule starts them again.
    void Stop();

    // For tests: threads running, and clients queued or being drawn.
    size_t ThreadCount();
    bool Idle();

    // The pool size for processors: one per processor, at most four.
    static int ThreadsFor(int processors);

private:
    void Run(uint64_t epoch);

    const int m_maxThreads;
    plat::Mutex m_lock; // guards everything below
    std::condition_variable m_changed;
    std::deque<CDrawClient *> m_queue;
    std::set<CDrawClient *> m_queued;         // in m_queue
    std::map<CDrawClient *, uint32_t> m_drawing; // client -> the thread drawing it
    std::set<CDrawClient *> m_again;          // scheduled again while drawn
    std::set<CDrawClient *> m_cancelling;     // Cancel waits for their draw
    std::vector<plat::ThreadHandle> m_threads;
    uint64_t m_epoch = 0; // counts the stops: a thread ends when it moves
};
