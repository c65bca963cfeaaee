// Facts about the machine and the user's environment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct GUID;

namespace plat {

// A new random (version 4) GUID; false when no randomness could be read.
bool NewGuid(GUID &out);

// 2052 for a Chinese (PRC) locale, else 1033; read from LC_ALL, LC_MESSAGES
// and LANG in that order. A test may override it.
uint16_t SystemLanguageId();
void OverrideSystemLanguageId(uint16_t id); // 0 removes the override

// Processors online; 0 when the system cannot tell.
int ProcessorCount();

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// Ends the process at once with the code: no static destructors, no atexit
// handlers, no stdio flush (what terminating one's own process does). When
// a hook is set, the hook gets the code instead and EndProcess returns, so
// a test sees the end without losing its process.
void EndProcess(int code);
// An empty function removes the hook.
void SetEndProcessHook(std::function<void(int)> hook);

} // namespace plat
