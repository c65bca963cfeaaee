/*
 * Wraps a platform file with a position of its own: reads and writes pass that position explicitly
 * and advance it by the bytes moved, while Seek only changes the number. Open turns the flag word
 * into platform options and resets the position on success. Directory listing and the existence
 * test stand apart from the handle.
 */
#include "common/file_handle.h"

#include "platform/last_error.h"

#include <vector>

bool FileExists(const char *path)
{
    return path && plat::PathExists(path);
}

bool CFileHandle::Open(unsigned flags, const char *path)
{
    plat::FileOpenOptions o;
    o.read = flags & FILE_OPEN_READ;
    o.write = flags & FILE_OPEN_WRITE;
    o.deleteOnClose = flags & FILE_OPEN_DELETE_ON_CLOSE;
    o.unbuffered = flags & FILE_OPEN_NO_BUFFERING;
    // Tested from the highest creation bit down, so the first match wins: 0x120 holds OPEN_ALWAYS
    // and CREATE_NEW and opens as OpenAlways.
    if (flags & FILE_OPEN_TRUNCATE_EXISTING)
        o.creation = plat::Creation::TruncateExisting;
    else if (flags & FILE_OPEN_OPEN_ALWAYS)
        o.creation = plat::Creation::OpenAlways;
    else if (flags & FILE_OPEN_OPEN_EXISTING)
        o.creation = plat::Creation::OpenExisting;
    else if (flags & FILE_OPEN_CREATE_ALWAYS)
        o.creation = plat::Creation::CreateAlways;
    else if (flags & FILE_OPEN_CREATE_NEW)
        o.creation = plat::Creation::CreateNew;
    else {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return false;
    }
    // Returns before m_file is touched, so a file already open keeps its position.
    if (!path)
        return false;
    // An open handle is not closed first: a second open replaces it only on
    // success, so the old file stays usable when the new one fails.
    if (!m_file.Open(path, o))
        return false;
    m_position = 0;
    return true;
}

bool CFileHandle::Read(void *buf, unsigned len, unsigned *got)
{
    if (!m_file.IsOpen())
        return false;
    int64_t n = m_file.ReadAt(buf, len, static_cast<uint64_t>(m_position));
    // On failure neither the position nor *got changes.
    if (n < 0)
        return false;
    m_position += n;
    if (got)
        *got = static_cast<unsigned>(n);
    return true;
}

bool CFileHandle::Write(const void *buf, unsigned len)
{
    if (!m_file.IsOpen())
        return false;
    int64_t n = m_file.WriteAt(buf, len, static_cast<uint64_t>(m_position));
    if (n < 0)
        return false;
    m_position += n;
    return true;
}

int64_t CFileHandle::Seek(int64_t offset, int origin)
{
    if (!m_file.IsOpen())
        return -1;
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = m_position;
        break;
    case 2:
        // The size is asked anew on each call, so the end follows a file that has grown.
        base = m_file.Size();
        if (base < 0)
            return -1;
        break;
    default:
        return -1;
    }
    // For a size of 100, offset -10 from the end gives 90; offset -101 gives -1, which fails and
    // leaves the position unchanged.
    int64_t pos = base + offset;
    if (pos < 0) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return -1;
    }
    // There is no upper check: a position beyond the end is accepted.
    m_position = pos;
    return pos;
}

int64_t CFileHandle::GetSize()
{
    // A closed file and a failed size query both give 0, the same as an empty file.
    int64_t size = m_file.IsOpen() ? m_file.Size() : 0;
    return size < 0 ? 0 : size;
}

bool CFileHandle::Close()
{
    m_file.Close();
    m_position = 0;
    return true;
}

bool ListDirectory(const char *dir, std::list<std::string> &names)
{
    // Cleared first, so that a failure leaves no old names behind.
    names.clear();
    std::vector<std::string> all;
    if (!dir || !plat::ListFolder(dir, all))
        return false;
    for (auto &name : all)
        if (name[0] != '.')
            names.push_back(std::move(name));
    return true;
}
