// The one queue of posted messages of the UI thread. Any thread may post;
// the UI thread takes messages out in posting order. Which windows may still
// receive posts is kept under the same lock, so a message is either queued
// before its window's teardown takes it out again, or refused.
#pragma once

#include "platform/sync.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace plat::win {

class MessageQueue {
public:
    enum class Kind { Posted, Timer };

    static MessageQueue &Instance();

    // Windows that may receive posts; a null hwnd (a thread message) always may.
    void OpenWindow(HWND hwnd);
    // Refuses further posts and hands back the posted messages still queued.
    std::vector<MSG> CloseWindow(HWND hwnd);

    // False when hwnd may not receive posts.
    bool Post(const MSG &msg, Kind kind);
    // A WM_TIMER of that timer is waiting.
    bool HasTimerMessage(HWND hwnd, UINT_PTR id);
    void RemoveTimerMessages(HWND hwnd, UINT_PTR id);

    // PostQuitMessage: the quit comes after the messages posted before it.
    void PostQuit(int exitCode);

    // The first message matching the filter (hwnd null: any; range 0..0:
    // any), or WM_QUIT when a quit is due and withQuit is set. False when
    // there is nothing.
    bool Take(MSG *out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove, bool withQuit = true);
    size_t Size();

private:
    struct Entry {
        MSG msg;
        uint64_t seq;
        Kind kind;
    };
    static bool Matches(const MSG &m, HWND hwnd, UINT filterMin, UINT filterMax);

    plat::Mutex m_lock;
    std::deque<Entry> m_queue;
    std::unordered_set<uintptr_t> m_open;
    uint64_t m_nextSeq = 0;
    bool m_quit = false;
    int m_quitCode = 0;
    uint64_t m_quitSeq = 0;
};

} // namespace plat::win
