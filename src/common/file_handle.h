// Plain files and raw disks for the storage engine, opened with one flag word.
#pragma once

#include "platform/file.h"

#include <cstdint>
#include <list>
#include <string>

// Bits of the flag word given to CFileHandle::Open.
enum FILE_OPEN_FLAG : unsigned {
    FILE_OPEN_READ = 0x1,
    FILE_OPEN_WRITE = 0x2,
    FILE_OPEN_SHARE_READ = 0x4,
    FILE_OPEN_SHARE_WRITE = 0x8,
    FILE_OPEN_SHARE_DELETE = 0x10,
    FILE_OPEN_CREATE_NEW = 0x20,
    FILE_OPEN_CREATE_ALWAYS = 0x40,
    FILE_OPEN_OPEN_EXISTING = 0x80,
    FILE_OPEN_OPEN_ALWAYS = 0x100,
    FILE_OPEN_TRUNCATE_EXISTING = 0x200,
    FILE_OPEN_DELETE_ON_CLOSE = 0x400,
    FILE_OPEN_NO_BUFFERING = 0x800,
};

bool FileExists(const char *path);

class CFileHandle {
public:
    static constexpr int64_t kInvalid = -1;

    CFileHandle() = default;
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle &) = delete;
    CFileHandle &operator=(const CFileHandle &) = delete;

    // A word without any creation bit fails; of several, the highest decides.
    bool Open(unsigned flags, const char *path);
    // A short read, down to 0 at the end of the file, is a success.
    bool Read(void *buf, unsigned len, unsigned *got);
    bool Write(const void *buf, unsigned len);
    // origin 0 start, 1 current, 2 end; -1 for any other origin or a failure.
    int64_t Seek(int64_t offset, int origin);
    int64_t GetSize();
    bool Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const plat::File &File() const { return m_file; }

private:
    plat::File m_file;
    int64_t m_position = 0;
};

// Names of the entries of dir, files and folders alike, without those that
// begin with '.'; false (and an empty list) when dir cannot be listed.
bool ListDirectory(const char *dir, std::list<std::string> &names);
