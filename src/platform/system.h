// Facts about the machine and the user's environment.
#pragma once

#include <cstdint>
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

} // namespace plat
