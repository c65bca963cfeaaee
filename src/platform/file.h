// Files, disk images and raw block devices, read and written at explicit
// positions. Unbuffered (direct) access is used where the file system and
// the request's alignment allow it, and buffered access otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

enum class Creation { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };

struct FileOpenOptions {
    bool read = false;
    bool write = false;
    Creation creation = Creation::OpenExisting;
    bool deleteOnClose = false;
    bool unbuffered = false;
};

// A test seam: when set, every read, write and open asks it first; a non-zero
// errno it returns makes that operation fail with that errno. For an open,
// len is 1 when the file is asked for writing, else 0.
enum class FileOp { Open, Read, Write };
typedef std::function<int(FileOp op, const std::string &path, uint64_t offset, uint32_t len)> FileFaultHook;
void SetFileFaultHook(FileFaultHook hook);

// The errno of the calling thread's last failed File operation, for callers
// that tell more reasons apart than the last-error codes do.
int LastFileErrno();

class File {
public:
    File() = default;
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Fails (last error set) on a directory, a missing file with
    // OpenExisting, or an existing one with CreateNew.
    bool Open(const std::string &path, const FileOpenOptions &options);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Returns the byte count, or -1 with the last error set. 0 at the end.
    int64_t ReadAt(void *buf, uint32_t len, uint64_t offset);
    int64_t WriteAt(const void *buf, uint32_t len, uint64_t offset);
    // Cuts a file to length bytes (frees what lay beyond); false with the
    // last error set.
    bool Truncate(uint64_t length);
    // Size of a file, or of a block device; -1 on failure.
    int64_t Size() const;
    bool IsBlockDevice() const { return m_blockDevice; }
    // The medium refuses writes whatever the open asked for: a block device
    // set read-only (BLKROGET), or a file on a read-only mount.
    bool IsReadOnlyMedium() const;
    uint32_t LogicalBlockSize() const { return m_blockSize; }
    const std::string &Path() const { return m_path; }

private:
    bool Aligned(const void *buf, uint32_t len, uint64_t offset) const;
    bool SetDirect(bool on);
    template <class Io> int64_t Transfer(FileOp op, const void *buf, uint32_t len, uint64_t offset, Io io);

    int m_fd = -1;
    bool m_direct = false; // the descriptor currently has O_DIRECT
    bool m_blockDevice = false;
    bool m_deleteOnClose = false;
    uint32_t m_blockSize = 512;
    std::string m_path;
};

bool PathExists(const std::string &path);
bool IsDirectory(const std::string &path);
// Names in the folder (without "." and ".."), sorted by byte order; false when
// the folder cannot be listed.
bool ListFolder(const std::string &dir, std::vector<std::string> &names);
bool CreateFolder(const std::string &path);
// Removes a file (not a folder); false with the last error set.
bool RemoveFile(const std::string &path);

// Page-aligned memory for block buffers, zeroed unless the caller overwrites
// it whole anyway (a buffer that a read fills).
void *AllocPages(size_t bytes, bool zeroed = true);
void FreePages(void *p);

} // namespace plat
