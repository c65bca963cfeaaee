// An environment variable set for a scope (tests that compare the kernel
// paths switch KIVO_FORCE_PORTABLE).
#pragma once

#include <cstdlib>
#include <string>

namespace hevctest {

// Sets an environment variable for the scope.
struct ScopedEnv {
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        if (const char *old = getenv(name))
            m_old = old, m_had = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    const char *m_name;
    std::string m_old;
    bool m_had = false;
};

} // namespace hevctest
