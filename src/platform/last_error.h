// The calling thread's last-error value and the error codes callers test.
#pragma once

#include <cstdint>

namespace plat {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotReady = 21,
    kErrorCrc = 23,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorHandleEof = 38,
    kErrorDevNotExist = 55,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorAlreadyExists = 183,
};

void SetLastError(uint32_t code);
uint32_t GetLastError();

// Maps an errno value of a failed file operation to the codes above:
// a full disk, a device that went away, a missing file, or a bad track.
uint32_t ErrorFromErrno(int err);

} // namespace plat
