/*
 * Queues window and timer messages in one deque, guarded with the rest of the state by a single
 * lock. A window has to be opened before its posts are accepted; closing it refuses later ones and
 * takes out those still waiting. Accepted messages are numbered in sequence, and a quit is kept as
 * a flag plus such a number rather than as an entry, which lets Take work out when it is due.
 */
#include "platform/win/message_queue.h"

#include "platform/sync.h"

#include <algorithm>

namespace plat::win {

MessageQueue &MessageQueue::Instance()
{
    // Never destroyed: worker threads may still post while the process ends.
    static MessageQueue *queue = new MessageQueue;
    return *queue;
}

void MessageQueue::OpenWindow(HWND hwnd)
{
    plat::MutexLock guard(m_lock);
    m_open.insert(reinterpret_cast<uintptr_t>(hwnd));
}

std::vector<MSG> MessageQueue::CloseWindow(HWND hwnd)
{
    std::vector<MSG> dropped;
    plat::MutexLock guard(m_lock);
    m_open.erase(reinterpret_cast<uintptr_t>(hwnd));
    // The stable form keeps the other windows' messages in posting order; a plain partition could
    // shuffle them.
    auto keep = std::stable_partition(m_queue.begin(), m_queue.end(),
                                      [hwnd](const Entry &e) { return e.msg.hwnd != hwnd; });
    for (auto it = keep; it != m_queue.end(); ++it) {
        // Waiting timer messages are discarded without being handed back.
        if (it->kind == Kind::Posted)
            dropped.push_back(it->msg);
    }
    m_queue.erase(keep, m_queue.end());
    return dropped;
}

bool MessageQueue::Post(const MSG &msg, Kind kind)
{
    plat::MutexLock guard(m_lock);
    if (msg.hwnd && !m_open.count(reinterpret_cast<uintptr_t>(msg.hwnd)))
        return false;
    m_queue.push_back(Entry{msg, m_nextSeq++, kind});
    return true;
}

bool MessageQueue::HasTimerMessage(HWND hwnd, UINT_PTR id)
{
    plat::MutexLock guard(m_lock);
    return std::any_of(m_queue.begin(), m_queue.end(), [&](const Entry &e) {
        return e.kind == Kind::Timer && e.msg.hwnd == hwnd && e.msg.wParam == id;
    });
}

void MessageQueue::RemoveTimerMessages(HWND hwnd, UINT_PTR id)
{
    plat::MutexLock guard(m_lock);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const Entry &e) {
                                     return e.kind == Kind::Timer && e.msg.hwnd == hwnd && e.msg.wParam == id;
                                 }),
                  m_queue.end());
}

void MessageQueue::PostQuit(int exitCode)
{
    plat::MutexLock guard(m_lock);
    m_quit = true;
    m_quitCode = exitCode;
    // The number the next message will get marks the boundary. With messages 0 to 4 posted,
    // m_quitSeq is 5: those five still come out first, while a later one numbered 5 meets seq >=
    // m_quitSeq and the quit overtakes it.
    m_quitSeq = m_nextSeq;
}

bool MessageQueue::Matches(const MSG &m, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // A handle of -1 selects only thread messages, the ones with a null hwnd.
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd)
            return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return m.message >= filterMin && m.message <= filterMax;
}

bool MessageQueue::Take(MSG *out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove, bool withQuit)
{
    plat::MutexLock guard(m_lock);
    auto it = std::find_if(m_queue.begin(), m_queue.end(),
                           [&](const Entry &e) { return Matches(e.msg, hwnd, filterMin, filterMax); });
    // A quit waits only for what was posted before it, so a steady stream of
    // posts cannot keep a loop from ending.
    if (withQuit && m_quit && (it == m_queue.end() || it->seq >= m_quitSeq)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = WPARAM(intptr_t(m_quitCode));
        if (remove)
            m_quit = false;
        // Without remove the quit stays pending, and a later call can report it again.
        return true;
    }
    if (it == m_queue.end())
        return false;
    *out = it->msg;
    if (remove)
        m_queue.erase(it);
    return true;
}

size_t MessageQueue::Size()
{
    plat::MutexLock guard(m_lock);
    return m_queue.size();
}

} // namespace plat::win
