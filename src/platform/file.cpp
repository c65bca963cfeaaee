/*
 * Gives positioned file access, folder helpers and page-aligned memory over Linux system calls. A
 * File owns one descriptor; ReadAt and WriteAt both run through Transfer, which turns direct I/O
 * off for requests that cannot use it and back on afterwards. Failures in opening and transfers
 * are recorded twice, as a per-thread errno and as the last error. A process-wide hook can make
 * those operations fail on purpose.
 */
#include "platform/file.h"

#include "platform/last_error.h"
#include "platform/sync.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>

namespace plat {

namespace {

plat::Mutex g_hookLock;
FileFaultHook g_hook;
// A success does not reset it, so it means something only right after a failure on the same
// thread.
thread_local int t_lastErrno = 0;

// The hook runs under the lock, so once SetFileFaultHook returns, no other thread is still inside
// the old hook. Zero lets the operation go on; another value is taken as its errno.
int InjectedFault(FileOp op, const std::string &path, uint64_t offset, uint32_t len)
{
    plat::MutexLock guard(g_hookLock);
    return g_hook ? g_hook(op, path, offset, len) : 0;
}

// Returns false in every case, so callers can end with return Fail(errno) or append it to a test
// with ||.
bool Fail(int err)
{
    t_lastErrno = err;
    SetLastError(ErrorFromErrno(err));
    return false;
}

int CreationFlags(Creation c)
{
    switch (c) {
    case Creation::CreateNew:
        return O_CREAT | O_EXCL;
    case Creation::CreateAlways:
        return O_CREAT | O_TRUNC;
    case Creation::OpenExisting:
        return 0;
    case Creation::OpenAlways:
        return O_CREAT;
    case Creation::TruncateExisting:
        return O_TRUNC;
    }
    return 0;
}

} // namespace

int LastFileErrno()
{
    return t_lastErrno;
}

void SetFileFaultHook(FileFaultHook hook)
{
    plat::MutexLock guard(g_hookLock);
    g_hook = std::move(hook);
}

File::~File()
{
    Close();
}

bool File::Open(const std::string &path, const FileOpenOptions &o)
{
    // For an open, the hook's length argument tells the access: 1 when writing is asked for, 0
    // otherwise.
    if (int err = InjectedFault(FileOp::Open, path, 0, o.write ? 1 : 0))
        return Fail(err);
    int flags = O_CLOEXEC | CreationFlags(o.creation);
    flags |= (o.read && o.write) ? O_RDWR : o.write ? O_WRONLY : O_RDONLY;

    // A directory can be opened read-only without an error, so it has to be refused here.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(EISDIR);

    int fd = -1;
    bool direct = false;
    if (o.unbuffered) {
        fd = ::open(path.c_str(), flags | O_DIRECT, 0644);
        direct = fd >= 0;
    }
    // File systems without direct I/O (tmpfs) refuse O_DIRECT with EINVAL.
    if (fd < 0)
        fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return Fail(errno);

    // The previous file is given up only now, so a failed Open leaves it in use. Close has to come
    // before the assignments, because it unlinks by the old m_path and m_deleteOnClose.
    Close();
    m_fd = fd;
    m_direct = direct;
    m_path = path;
    m_deleteOnClose = o.deleteOnClose;
    m_blockDevice = false;
    // The unit that direct requests must be aligned to: a device's logical sector size, or a
    // file's preferred block size held between 512 and 4096. A file system that reports 65536
    // gives 4096.
    m_blockSize = 512;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        m_blockDevice = true;
        int ssz = 0;
        if (::ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0)
            m_blockSize = static_cast<uint32_t>(ssz);
    } else if (::fstat(fd, &st) == 0 && st.st_blksize > 0) {
        m_blockSize = std::max<uint32_t>(512, std::min<uint32_t>(4096, st.st_blksize));
    }
    return true;
}

void File::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    if (m_deleteOnClose)
        ::unlink(m_path.c_str());
    m_fd = -1;
    m_direct = false;
}

// A length beyond the end extends the file, and the added part reads as zeros.
bool File::Truncate(uint64_t length)
{
    if (m_fd < 0)
        return Fail(EBADF);
    return ::ftruncate(m_fd, off_t(length)) == 0 || Fail(errno);
}

// Address, length and offset must all be multiples of the block size: with 512, a length of 1000
// fails even at offset 1024.
bool File::Aligned(const void *buf, uint32_t len, uint64_t offset) const
{
    uint64_t a = m_blockSize;
    return reinterpret_cast<uintptr_t>(buf) % a == 0 && len % a == 0 && offset % a == 0;
}

bool File::SetDirect(bool on)
{
    if (m_direct == on)
        return true;
    int fl = ::fcntl(m_fd, F_GETFL);
    if (fl < 0 || ::fcntl(m_fd, F_SETFL, on ? (fl | O_DIRECT) : (fl & ~O_DIRECT)) < 0)
        return false;
    // Changed only after fcntl succeeded, so m_direct keeps matching the descriptor's flag.
    m_direct = on;
    return true;
}

// One positioned transfer, repeated until done: direct when the request is
// aligned, buffered otherwise or when the file system refuses direct I/O.
template <class Io> int64_t File::Transfer(FileOp op, const void *buf, uint32_t len, uint64_t offset, Io io)
{
    if (m_fd < 0) {
        t_lastErrno = EBADF;
        SetLastError(kErrorInvalidHandle);
        return -1;
    }
    // Asked once per request, with its full length and before a byte moves, not once per partial
    // transfer.
    if (int err = InjectedFault(op, m_path, offset, len)) {
        Fail(err);
        return -1;
    }
    bool restoreDirect = m_direct;
    if (m_direct && !Aligned(buf, len, offset))
        SetDirect(false);
    uint32_t done = 0;
    int err = 0;
    // A short transfer goes on where it stopped: after 4096 of 8192 bytes, io(4096) asks for the
    // second half.
    while (done < len) {
        ssize_t n = io(done);
        if (n < 0 && errno == EINTR)
            continue;
        // The file system took O_DIRECT at the open but refuses the transfer. Clearing
        // restoreDirect keeps the file buffered until it is opened again, instead of running into
        // the refusal each time.
        if (n < 0 && errno == EINVAL && m_direct) {
            SetDirect(false);
            restoreDirect = false;
            continue;
        }
        // A write that moves nothing sets no errno, so it is given ENOSPC; otherwise the caller
        // would see a short count without an error.
        if (n < 0)
            err = errno;
        else if (n == 0 && op == FileOp::Write)
            err = ENOSPC;
        if (n <= 0)
            break; // a read of 0 is the end of the file
        done += static_cast<uint32_t>(n);
    }
    // Restoring the mode makes system calls that may change errno, which is why err was saved in
    // the loop.
    if (restoreDirect)
        SetDirect(true);
    // A failure part way gives -1, though the bytes before it have already been transferred.
    if (err) {
        Fail(err);
        return -1;
    }
    // Less than len only when a read met the end of the file: 512 bytes asked at the start of a
    // 100-byte file give 100.
    return done;
}

int64_t File::ReadAt(void *buf, uint32_t len, uint64_t offset)
{
    char *p = static_cast<char *>(buf);
    return Transfer(FileOp::Read, buf, len, offset, [&](uint32_t done) {
        return ::pread(m_fd, p + done, len - done, static_cast<off_t>(offset + done));
    });
}

int64_t File::WriteAt(const void *buf, uint32_t len, uint64_t offset)
{
    const char *p = static_cast<const char *>(buf);
    return Transfer(FileOp::Write, buf, len, offset, [&](uint32_t done) {
        return ::pwrite(m_fd, p + done, len - done, static_cast<off_t>(offset + done));
    });
}

int64_t File::Size() const
{
    if (m_fd < 0)
        return -1;
    // fstat reports no useful size for a block device, so the device itself is asked.
    if (m_blockDevice) {
        uint64_t bytes = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0)
            return -1;
        return static_cast<int64_t>(bytes);
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool File::IsReadOnlyMedium() const
{
    if (m_fd < 0)
        return false;
    if (m_blockDevice) {
        // The mount a device node lies on says nothing of the device.
        int ro = 0;
        return ::ioctl(m_fd, BLKROGET, &ro) == 0 && ro != 0;
    }
    struct statvfs vfs;
    // A query that fails counts as writable, as it does for a device above.
    return ::fstatvfs(m_fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

bool PathExists(const std::string &path)
{
    // Links are followed, so a link whose target is gone counts as absent.
    return ::access(path.c_str(), F_OK) == 0;
}

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ListFolder(const std::string &dir, std::vector<std::string> &names)
{
    // Cleared before the folder is opened, so a failure leaves no old names behind.
    names.clear();
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return Fail(errno);
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(d);
    // readdir gives no set order; sorting by bytes makes it repeatable, with "10" before "9".
    std::sort(names.begin(), names.end());
    return true;
}

bool CreateFolder(const std::string &path)
{
    // Makes the last path component only, and an existing folder is a failure (EEXIST).
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    return Fail(errno);
}

bool RemoveFile(const std::string &path)
{
    return ::unlink(path.c_str()) == 0 || Fail(errno);
}

void *AllocPages(size_t bytes, bool zeroed)
{
    const size_t page = 4096;
    // The upper bound keeps the rounding below from wrapping around.
    if (bytes == 0 || bytes > SIZE_MAX - page)
        return nullptr;
    // aligned_alloc wants a multiple of the alignment: 5000 bytes become 8192. The start then
    // suits direct I/O for block sizes up to 4096 that divide the page.
    size_t rounded = (bytes + page - 1) / page * page;
    void *p = std::aligned_alloc(page, rounded);
    if (!p) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    if (zeroed)
        std::memset(p, 0, rounded);
    return p;
}

void FreePages(void *p)
{
    std::free(p);
}

} // namespace plat
