// The messages of the parameter-set parsers, through the caller's callback.
#pragma once

#include "hevcd.h"

struct HevcParseLog {
    void *user;
    HEVCD_LOG_FXN log;

    // Logs an error and gives the nested parsers' failure result.
    template <typename... Args>
    int Fail(const char *format, Args... args) const
    {
        log(user, 0, format, args...);
        return -1;
    }
    template <typename... Args>
    void Warn(const char *format, Args... args) const
    {
        log(user, 1, format, args...);
    }
};
