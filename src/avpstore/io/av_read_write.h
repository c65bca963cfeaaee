// Access to one section, on a partition of a raw disk or in a section file
// of a backup folder, in whole blocks. Not locked: each object belongs to one
// reader, writer or repair at a time.
#pragma once

#include "avpstore/io/block_buffer.h"
#include "avpstore/format/info_block_format.h"
#include "avpstore/format/section_format.h"
#include "common/file_handle.h"

#include "common/guid_text.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Access bits of CAVPReadWrite::OpenFile and CAVReadWrite::Open.
enum AVP_ACCESS : unsigned {
    AVP_ACCESS_READ = 0x1,
    AVP_ACCESS_WRITE = 0x2,
};

// One open file or device with the base offset positions count from.
class CAVPReadWrite {
public:
    CAVPReadWrite() = default;
    virtual ~CAVPReadWrite();
    CAVPReadWrite(const CAVPReadWrite &) = delete;
    CAVPReadWrite &operator=(const CAVPReadWrite &) = delete;

    // creation: FILE_OPEN_OPEN_EXISTING for raw devices, FILE_OPEN_OPEN_ALWAYS
    // for files a writer may create.
    bool OpenFile(const char *path, unsigned access, unsigned creation);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    uint64_t Tell();
    bool SeekTo(uint64_t offset);
    // True only when every byte of the buffer came or went.
    bool ReadBuffer(CBlockBuffer &buf);
    bool ReadBytes(void *buf, uint32_t len);
    bool WriteBytes(const void *buf, uint32_t len);

protected:
    CFileHandle m_file;
    uint64_t m_base = 0;
};

class CAVReadWrite : public CAVPReadWrite {
public:
    // The section sectionIndex of a registered source (source_path.h).
    bool Open(const GUID &source, unsigned sectionIndex, unsigned access);
    // The same, on a partition whose info block header the caller has read
    // already (a section file of a folder opens as above).
    bool Open(const GUID &source, unsigned sectionIndex, unsigned access, const info_block_header &info);
    // Opens the section for reading like the above, or, when a section of the
    // same partition is open already, moves to it on the same descriptor.
    bool OpenOrMove(const GUID &source, unsigned sectionIndex, const info_block_header &info);
    // The section's length on a partition; a section file's current size.
    uint64_t GetLength();
    uint64_t Base() const { return m_base; }
    const std::string &Path() const { return m_path; }

    bool ReadFileHeader(rec_file_header &out);
    bool WriteFileHeader(const rec_file_header &h);
    bool ReadDataBlock(const rec_file_header &h, unsigned n, CBlockBuffer &buf);
    // The same where the medium may end inside the block: true with *got the
    // bytes before its end (0 for a block wholly past it).
    bool ReadDataBlock(const rec_file_header &h, unsigned n, CBlockBuffer &buf, uint32_t *got);
    // False, and nothing read, when no data block is in use or the count
    // does not fit the table.
    bool ReadOwnerTable(const rec_file_header &h, std::vector<GUID> &out);
    bool WriteOwnerTable(const rec_file_header &h, const GUID *owners);
    bool ReadKeyframeIndex(const rec_file_header &h, uint32_t count, std::vector<keyframe_index_entry> &out);
    bool WriteKeyframeIndex(const rec_file_header &h, const keyframe_index_entry *entries);
    // The channels owning the section's blocks; false when the header is not
    // valid or the table cannot be read (*why, when given, says which).
    bool CollectOwners(std::set<GUID, GuidLess> &owners, const char **why = nullptr);

private:
    bool OpenPartition(const char *path, uint64_t infoOffset, uint32_t sectorSize, unsigned sectionIndex,
                       unsigned access);
    // Places section sectionIndex of the partition; a section cut by the
    // end of an image opens for reading only.
    bool PlaceSection(const info_block_header &h, uint64_t infoOffset, unsigned sectionIndex,
                      unsigned access = AVP_ACCESS_READ);
    bool ReadTable(const rec_file_header &h, uint32_t firstBlock, uint32_t blocks, uint64_t bytes, void *out);
    // Reads bytes at offset through a buffer of whole pages (as far as room,
    // the bytes there are to read from offset on): only the pages asked for
    // are read, not whole blocks.
    bool ReadSpan(uint64_t offset, uint64_t bytes, void *out, uint64_t room);
    bool WriteTable(const rec_file_header &h, uint32_t firstBlock, uint32_t blocks, uint64_t bytes, const void *in);

    std::string m_path;
    uint64_t m_sectionLength = 0;
    bool m_partition = false;
};
