/*
 * Starts, names and joins threads through a heap record that holds the std::thread and its kernel
 * id. StartThread returns the record as the handle once the new thread has stored its id, and
 * CloseThread deletes it.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace plat {

struct ThreadRecord {
    std::thread thread;
    std::atomic<uint32_t> id{0};
};

namespace {
thread_local std::string t_name;
}

std::string KernelThreadName(const std::string &name)
{
    // With 14 letters and a three-byte character, the cut at 15 falls inside the character and
    // steps back to 14, its first byte. A name of at most 15 bytes is kept whole.
    size_t cut = name.size() < 15 ? name.size() : 15;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

void SetCurrentThreadName(const std::string &name)
{
    t_name = name;
    pthread_setname_np(pthread_self(), KernelThreadName(name).c_str());
}

std::string CurrentThreadName()
{
    return t_name;
}

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

ThreadHandle StartThread(std::function<void()> fn, const std::string &name)
{
    auto *rec = new ThreadRecord;
    try {
        rec->thread = std::thread([rec, fn = std::move(fn), name] {
            SetCurrentThreadName(name);
            rec->id = CurrentThreadId();
            rec->id.notify_all();
            fn();
        });
    } catch (...) {
        delete rec;
        return nullptr;
    }
    // The creator expects the id at once, as the system's thread creation gives it.
    rec->id.wait(0);
    return rec;
}

void JoinThread(ThreadHandle h)
{
    if (h && h->thread.joinable())
        h->thread.join();
}

void CloseThread(ThreadHandle h)
{
    if (!h)
        return;
    // Destroying a joinable std::thread would terminate the program, so it is detached first.
    if (h->thread.joinable())
        h->thread.detach();
    delete h;
}

uint32_t ThreadId(ThreadHandle h)
{
    return h ? h->id.load() : 0;
}

} // namespace plat
