/*
 * Holds one error code per thread, starting at zero, and translates errno values into such codes.
 * The translation only returns a code, so the caller has to store it.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace plat {

namespace {
thread_local uint32_t t_lastError = 0;
}

void SetLastError(uint32_t code)
{
    t_lastError = code;
}

uint32_t GetLastError()
{
    return t_lastError;
}

uint32_t ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return kErrorSuccess;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return kErrorAccessDenied;
    case EEXIST:
        return kErrorFileExists;
    case ENODEV:
    case ENXIO:
    case EBADF:
        return kErrorDevNotExist;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EINVAL:
        return kErrorInvalidParameter;
    // Catches errno values without a case above, so an unfamiliar failure still comes back as an
    // error and not as success.
    default:
        return kErrorCrc; // EIO and the rest: a bad track
    }
}

} // namespace plat
