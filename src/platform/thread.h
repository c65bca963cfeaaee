// Named threads. The full name stays with the thread; the kernel only keeps
// a 15-byte prefix, cut at a character boundary so UTF-8 names stay valid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

struct ThreadRecord;
typedef ThreadRecord *ThreadHandle;

// Starts fn on a new thread at once. Returns null when the thread could not
// be created. The handle stays valid until CloseThread.
ThreadHandle StartThread(std::function<void()> fn, const std::string &name);
// Waits without limit for the thread to end.
void JoinThread(ThreadHandle h);
// Releases the handle; the thread must have been joined.
void CloseThread(ThreadHandle h);
uint32_t ThreadId(ThreadHandle h);

uint32_t CurrentThreadId();
void SetCurrentThreadName(const std::string &name);
std::string CurrentThreadName();
// The prefix of name that fits into 15 bytes without splitting a character.
std::string KernelThreadName(const std::string &name);

} // namespace plat
