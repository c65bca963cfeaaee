/*
 * Answers questions about the machine from /dev/urandom, the locale variables, /proc and sysconf,
 * and ends the process. Two settings are shared by the whole process: an atomic language id that
 * overrides the locale, and an end hook that is read and replaced under its lock.
 */
#include "platform/system.h"

#include "kivo_types.h"
#include "platform/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace plat {

namespace {

std::atomic<uint16_t> g_languageOverride{0};

// Never destroyed: EndProcess may run while statics are torn down.
plat::Mutex &EndHookLock()
{
    static auto *lock = new plat::Mutex;
    return *lock;
}

std::function<void(int)> &EndHook()
{
    static auto *hook = new std::function<void(int)>;
    return *hook;
}

} // namespace

bool NewGuid(GUID &out)
{
    unsigned char b[16];
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::read(fd, b + got, sizeof b - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != sizeof b)
        return false;
    // In little-endian order b[7] is the high byte of Data3: 0xAB becomes 0x4B.
    b[7] = (b[7] & 0x0F) | 0x40; // version 4 in the high nibble of Data3
    b[8] = (b[8] & 0x3F) | 0x80; // RFC 4122 variant
    std::memcpy(&out, b, sizeof out);
    return true;
}

uint16_t SystemLanguageId()
{
    if (uint16_t id = g_languageOverride.load())
        return id;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        // The first variable that is not empty decides alone: LC_ALL=en_US.UTF-8 gives 1033 even
        // when LANG is zh_CN.UTF-8.
        if (v && *v)
            return std::strncmp(v, "zh_CN", 5) == 0 ? 2052 : 1033;
    }
    return 1033;
}

void OverrideSystemLanguageId(uint16_t id)
{
    g_languageOverride = id;
}

std::string ExecutableFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    // readlink adds no terminator, so the length has to come from n.
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void EndProcess(int code)
{
    std::function<void(int)> hook;
    {
        plat::MutexLock guard(EndHookLock());
        hook = EndHook();
    }
    if (!hook)
        ::_exit(code);
    hook(code); // outside the lock: the hook may set another hook
}

void SetEndProcessHook(std::function<void(int)> hook)
{
    plat::MutexLock guard(EndHookLock());
    EndHook() = std::move(hook);
}

int ProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf returns -1 and so gives 0; the upper bound keeps the conversion to int in
    // range.
    return n > 0 && n < 1 << 20 ? int(n) : 0;
}

} // namespace plat
