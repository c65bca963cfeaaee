/*
 * Opens one section, on a raw partition or in a backup file, and reads and writes its header,
 * tables and data blocks. The base class holds the file and adds m_base to the positions it seeks
 * to, so the code above it works with offsets inside the section. Opening looks up the source's
 * path record. For a partition, PlaceSection then turns the info block header into m_base and the
 * section length. The table and block methods take the file header from the caller, who must have
 * read or built it first, and they check its counts before using them.
 */
#include "avpstore/io/av_read_write.h"

#include "avpstore/base/avp_parameter.h"
#include "avpstore/format/info_block_format.h"
#include "avpstore/io/source_path.h"
#include "common/share_manager.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cstring>

namespace {

const char kSectionSource[] = "AVPReadWrite\\AVReadWrite";

// Sector sizes a device can have; anything else in a record is damage.
bool IsSaneSectorSize(uint32_t s)
{
    // A power of two has a single bit set: 4096 & 4095 is 0, while 520 & 519 is 512 and is
    // refused.
    return s >= 512 && s <= 65536 && (s & (s - 1)) == 0;
}

} // namespace

// The owner must call Close first; a file still open here is reported.
CAVPReadWrite::~CAVPReadWrite()
{
    if (m_file.IsOpen())
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
}

// Refuses to replace an open file, so Close must come first. The file is opened unbuffered, which
// is why the section code reads and writes in rounded lengths through CBlockBuffer.
bool CAVPReadWrite::OpenFile(const char *path, unsigned access, unsigned creation)
{
    if (!path || m_file.IsOpen()) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return false;
    }
    unsigned flags = FILE_OPEN_NO_BUFFERING | FILE_OPEN_SHARE_READ | FILE_OPEN_SHARE_WRITE | creation;
    if (access & AVP_ACCESS_READ)
        flags |= FILE_OPEN_READ;
    if (access & AVP_ACCESS_WRITE)
        flags |= FILE_OPEN_WRITE;
    return m_file.Open(flags, path);
}

void CAVPReadWrite::Close()
{
    if (!m_file.IsOpen()) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return;
    }
    m_file.Close();
}

// Returns 0 on failure too, so a caller can't tell that from the start of the section.
uint64_t CAVPReadWrite::Tell()
{
    int64_t pos = m_file.Seek(0, 1);
    if (pos < 0 || uint64_t(pos) < m_base) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return 0;
    }
    return uint64_t(pos) - m_base;
}

bool CAVPReadWrite::SeekTo(uint64_t offset)
{
    // Subtracting instead of adding keeps the sum from wrapping while m_base is at most INT64_MAX.
    // The offset is not compared with the section's length.
    if (offset > uint64_t(INT64_MAX) - m_base)
        return false;
    return m_file.Seek(static_cast<int64_t>(m_base + offset), 0) >= 0;
}

bool CAVPReadWrite::ReadBytes(void *buf, uint32_t len)
{
    unsigned got = 0;
    if (!m_file.Read(buf, len, &got))
        return false;
    // The read itself succeeded but the medium ended early; the end-of-file code lets callers tell
    // this from a device error.
    if (got != len) {
        plat::SetLastError(plat::kErrorHandleEof);
        return false;
    }
    return true;
}

bool CAVPReadWrite::ReadBuffer(CBlockBuffer &buf)
{
    return buf.IsValid() && ReadBytes(buf.Data(), static_cast<uint32_t>(buf.Size()));
}

bool CAVPReadWrite::WriteBytes(const void *buf, uint32_t len)
{
    return m_file.Write(buf, len);
}

// A sector size of 0 in the record marks a section file; sectionIndex is then unused, as the file
// holds one section at base 0.
bool CAVReadWrite::Open(const GUID &source, unsigned sectionIndex, unsigned access)
{
    source_path_record rec;
    if (!GetSourcePathRecord(source, rec) || rec.path[0] == 0)
        return false;
    m_path = rec.path;
    if (rec.sectorSize == 0) {
        // A section file of a backup folder. Only a writer may create one:
        // a reader must never leave files behind in evidence folders.
        unsigned creation = (access & AVP_ACCESS_WRITE) ? FILE_OPEN_OPEN_ALWAYS : FILE_OPEN_OPEN_EXISTING;
        if (!OpenFile(rec.path, access, creation))
            return false;
        m_base = 0;
        m_partition = false;
        m_sectionLength = CAVPParameter::BackupSectionLen;
        return true;
    }
    return OpenPartition(rec.path, rec.infoOffset, rec.sectorSize, sectionIndex, access);
}

bool CAVReadWrite::Open(const GUID &source, unsigned sectionIndex, unsigned access, const info_block_header &info)
{
    source_path_record rec;
    // Without a usable partition record the other Open takes over: it looks the source up again
    // and either opens the section file or fails.
    if (!GetSourcePathRecord(source, rec) || rec.path[0] == 0 || rec.sectorSize == 0)
        return Open(source, sectionIndex, access);
    if (!IsSaneSectorSize(rec.sectorSize) || !OpenFile(rec.path, access, FILE_OPEN_OPEN_EXISTING))
        return false;
    // OpenOrMove compares this path to decide whether the descriptor can be reused.
    m_path = rec.path;
    m_partition = true;
    return PlaceSection(info, rec.infoOffset, sectionIndex, access);
}

bool CAVReadWrite::OpenOrMove(const GUID &source, unsigned sectionIndex, const info_block_header &info)
{
    source_path_record rec;
    // Only the device path has to match, so the move also works between partitions of one device:
    // the new record's infoOffset goes into the placement. Section files are reopened each time.
    if (!IsOpen() || !m_partition || !GetSourcePathRecord(source, rec) || rec.sectorSize == 0 || m_path != rec.path) {
        if (IsOpen())
            Close();
        return Open(source, sectionIndex, AVP_ACCESS_READ, info);
    }
    // Moving only changes m_base, the length and the file position. If the placement fails the
    // file is closed, and the section that was open before is gone as well.
    return PlaceSection(info, rec.infoOffset, sectionIndex);
}

bool CAVReadWrite::OpenPartition(const char *path, uint64_t infoOffset, uint32_t sectorSize, unsigned sectionIndex,
                                 unsigned access)
{
    if (!IsSaneSectorSize(sectorSize) || !OpenFile(path, access, FILE_OPEN_OPEN_EXISTING))
        return false;
    // The base points at the info block for now, so that SeekTo(0) reaches it; PlaceSection later
    // moves it to the section.
    m_base = infoOffset;
    m_partition = true;
    // Unbuffered reads need whole sectors, so the header region is rounded up to the device's
    // sector size.
    uint32_t len = static_cast<uint32_t>(RoundToSectors(INFO_HEADER_REGION, sectorSize));
    CBlockBuffer buf(static_cast<int>(len));
    info_block_header h{};
    if (!buf.IsValid() || !SeekTo(0) || !ReadBuffer(buf)) {
        m_file.Close();
        m_base = 0;
        return false;
    }
    std::memcpy(&h, buf.Data(), sizeof(h));
    return PlaceSection(h, infoOffset, sectionIndex, access);
}

bool CAVReadWrite::PlaceSection(const info_block_header &h, uint64_t infoOffset, unsigned sectionIndex,
                                unsigned access)
{
    bool ok = h.headerSize == INFO_BLOCK_HEADER_SIZE && h.magic == INFO_BLOCK_GUID && h.version == INFO_BLOCK_VERSION;
    if (ok && h.sectionCount == 0) {
        CShareManager::ReportAssert(kSectionSource, "ASSERT", ReportId(61));
        ok = false;
    }
    // Every place and length comes from the disk: the partition's sections
    // must be placed without the sums wrapping. Each section stands on its
    // own: one wholly on the device opens; one cut by the end of an image
    // opens for reading only (its blocks up to the cut are read, nothing is
    // written to it); one past the end does not open.
    uint64_t length = 0, start = 0, end = 0;
    if (ok) {
        // The last section has a length of its own. The 1ull makes the sum 64-bit, so the largest
        // index can't wrap to 0 and match.
        length = sectionIndex + 1ull == h.sectionCount ? h.lastSectionLength : h.sectionLength;
        uint64_t before = 0, first = 0;
        // Checks the end of the whole partition, not just of this section. With infoOffset 10,
        // first offset 20, three sections of 100 and a last one of 40, first is 30, before is 200
        // and end is 270. Since that end fits, the plain sums below can't wrap for a valid index.
        ok = sectionIndex < h.sectionCount && length != 0 && h.sectionLength != 0 && h.lastSectionLength != 0 &&
             !__builtin_add_overflow(infoOffset, h.firstSectionOffset, &first) &&
             !__builtin_mul_overflow(uint64_t(h.sectionCount - 1), h.sectionLength, &before) &&
             !__builtin_add_overflow(first, before, &end) && !__builtin_add_overflow(end, h.lastSectionLength, &end) &&
             end <= uint64_t(INT64_MAX);
        if (ok) {
            start = first + uint64_t(sectionIndex) * h.sectionLength;
            int64_t size = m_file.GetSize();
            // Continuing the example, section 2 spans 230 to 270. On a 250-byte image it opens for
            // reading but not for writing; on a 200-byte one it doesn't open. A size of 0 or less
            // skips the test.
            ok = size <= 0 || start + length <= uint64_t(size) ||
                 (start < uint64_t(size) && !(access & AVP_ACCESS_WRITE));
        }
    }
    // Closing here means a failed placement leaves IsOpen() false, so the caller has nothing to
    // clean up.
    if (!ok) {
        m_file.Close();
        m_base = 0;
        return false;
    }
    m_base = start;
    m_sectionLength = length;
    return SeekTo(0);
}

// On a partition this is the length from the info block, which can reach past the end of a cut
// image.
uint64_t CAVReadWrite::GetLength()
{
    if (m_partition)
        return m_sectionLength;
    return static_cast<uint64_t>(m_file.GetSize());
}

bool CAVReadWrite::ReadFileHeader(rec_file_header &out)
{
    // The rest of block 0 is zero: the first page holds the header.
    return ReadSpan(0, sizeof(out), &out, CAVPParameter::BlockSize);
}

bool CAVReadWrite::WriteFileHeader(const rec_file_header &h)
{
    // The block size sets how much is written at offset 0; a size other than the current one would
    // miss part of block 0 or run over into the tables.
    if (h.blockSize != CAVPParameter::BlockSize) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return false;
    }
    CBlockBuffer block(static_cast<int>(h.blockSize));
    if (!block.IsValid())
        return false;
    std::memcpy(block.Data(), &h, sizeof(h));
    return SeekTo(0) && WriteBytes(block.Data(), static_cast<uint32_t>(block.Size()));
}

// n counts from the first data block: with firstDataBlock 3, n = 5 reads section block 8. The sum
// is 64-bit, so a large n can't wrap past the limit. A block that is cut short fails here.
bool CAVReadWrite::ReadDataBlock(const rec_file_header &h, unsigned n, CBlockBuffer &buf)
{
    if (h.blockSize == 0 || uint64_t(buf.Size()) != h.blockSize || n + uint64_t(h.firstDataBlock) >= MAX_SECTION_BLOCKS)
        return false;
    return SeekTo((uint64_t(n) + h.firstDataBlock) * h.blockSize) && ReadBuffer(buf);
}

// A short read is a success here, and the caller must look at *got before using the buffer. It is
// cleared first, so it is also 0 on failure.
bool CAVReadWrite::ReadDataBlock(const rec_file_header &h, unsigned n, CBlockBuffer &buf, uint32_t *got)
{
    *got = 0;
    if (h.blockSize == 0 || uint64_t(buf.Size()) != h.blockSize || n + uint64_t(h.firstDataBlock) >= MAX_SECTION_BLOCKS)
        return false;
    unsigned read = 0;
    if (!SeekTo((uint64_t(n) + h.firstDataBlock) * h.blockSize) ||
        !m_file.Read(buf.Data(), static_cast<unsigned>(buf.Size()), &read))
        return false;
    *got = read;
    return true;
}

// Block 0 is refused as a table position because it holds the header. Zero bytes succeed without a
// read.
bool CAVReadWrite::ReadTable(const rec_file_header &h, uint32_t firstBlock, uint32_t blocks, uint64_t bytes,
                             void *out)
{
    // The header's own counts decide how much is read, so they are held to
    // the table's size before anything is allocated or read.
    if (h.blockSize != CAVPParameter::BlockSize || firstBlock == 0 || bytes > uint64_t(blocks) * h.blockSize)
        return false;
    // The entries in use, in one read: the rest of the table is not needed.
    return bytes == 0 || ReadSpan(uint64_t(firstBlock) * h.blockSize, bytes, out, uint64_t(blocks) * h.blockSize);
}

// Writes whole blocks and pads the last with zeros. 40,000 index entries are 1,120,000 bytes: with
// 1 MiB blocks, one full block and then 71,424 bytes plus zeros. Table blocks beyond those are
// left as they were, so readers must go by the header's counts.
bool CAVReadWrite::WriteTable(const rec_file_header &h, uint32_t firstBlock, uint32_t blocks, uint64_t bytes,
                              const void *in)
{
    if (h.blockSize != CAVPParameter::BlockSize || firstBlock == 0 || bytes > uint64_t(blocks) * h.blockSize)
        return false;
    CBlockBuffer block(static_cast<int>(h.blockSize));
    if (!block.IsValid() || !SeekTo(uint64_t(firstBlock) * h.blockSize))
        return false;
    const uint8_t *src = static_cast<const uint8_t *>(in);
    // One seek is enough, as each write leaves the position at the next block.
    for (uint64_t done = 0; done < bytes;) {
        uint64_t n = std::min<uint64_t>(bytes - done, h.blockSize);
        std::memset(block.Data(), 0, block.Size());
        std::memcpy(block.Data(), src + done, n);
        if (!WriteBytes(block.Data(), static_cast<uint32_t>(block.Size())))
            return false;
        done += n;
    }
    return true;
}

bool CAVReadWrite::ReadOwnerTable(const rec_file_header &h, std::vector<GUID> &out)
{
    out.clear();
    if (h.usedBlocks == 0)
        return false;
    uint64_t bytes = uint64_t(h.usedBlocks) * OWNER_ENTRY_SIZE;
    if (bytes > uint64_t(h.ownerBlocks) * h.blockSize)
        return false;
    // Sized only after the count was found to fit the table. On failure the vector is emptied, so
    // zeroed entries aren't taken for owners.
    out.resize(h.usedBlocks);
    if (!ReadTable(h, h.ownerFirst, h.ownerBlocks, bytes, out.data())) {
        out.clear();
        return false;
    }
    return true;
}

// A null pointer is accepted only when no blocks are in use; nothing is written then.
bool CAVReadWrite::WriteOwnerTable(const rec_file_header &h, const GUID *owners)
{
    uint64_t bytes = uint64_t(h.usedBlocks) * OWNER_ENTRY_SIZE;
    return (bytes == 0 || owners) && WriteTable(h, h.ownerFirst, h.ownerBlocks, bytes, owners);
}

bool CAVReadWrite::ReadKeyframeIndex(const rec_file_header &h, uint32_t count, std::vector<keyframe_index_entry> &out)
{
    out.clear();
    if (count == 0)
        return false;
    uint64_t bytes = uint64_t(count) * INDEX_ENTRY_SIZE;
    // The count is the caller's, not h.indexEntries, and has 32 bits. Testing it against the table
    // before resizing stops a damaged count from asking for gigabytes.
    if (bytes > uint64_t(h.indexBlocks) * h.blockSize)
        return false;
    out.resize(count);
    if (!ReadTable(h, h.indexFirst, h.indexBlocks, bytes, out.data())) {
        out.clear();
        return false;
    }
    return true;
}

// Here the count does come from the header, so h.indexEntries must already match the array passed
// in.
bool CAVReadWrite::WriteKeyframeIndex(const rec_file_header &h, const keyframe_index_entry *entries)
{
    uint64_t bytes = uint64_t(h.indexEntries) * INDEX_ENTRY_SIZE;
    return (bytes == 0 || entries) && WriteTable(h, h.indexFirst, h.indexBlocks, bytes, entries);
}

bool CAVReadWrite::ReadSpan(uint64_t offset, uint64_t bytes, void *out, uint64_t room)
{
    // Whole pages, as unbuffered reads want them, within the room given.
    const uint64_t page = 4096;
    // 56 bytes become one page of 4096, and 5000 become 8192, unless room is smaller. Taking at
    // least bytes keeps the copy below inside the buffer.
    uint64_t rounded = std::min((bytes + page - 1) / page * page, std::max(room, bytes));
    // CBlockBuffer takes its size as an int, so larger spans are refused before the cast.
    if (rounded == 0 || rounded > uint64_t(INT32_MAX))
        return false;
    CBlockBuffer buf(static_cast<int>(rounded), CBlockBuffer::FilledByRead);
    // The whole rounded length must arrive: a medium that ends within the last page fails the read
    // even if the wanted bytes lie before the end.
    if (!buf.IsValid() || !SeekTo(offset) || !ReadBuffer(buf))
        return false;
    std::memcpy(out, buf.Data(), bytes);
    return true;
}

// Adds to the set without clearing it, so one set can gather the channels of several sections. On
// failure nothing has been added. The reasons are string literals, so *why stays valid after the
// call.
bool CAVReadWrite::CollectOwners(std::set<GUID, GuidLess> &owners, const char **why)
{
    // Every section is listed at opening: only its header and the used part
    // of its owner table are read.
    auto fail = [why](const char *text) {
        if (why)
            *why = text;
        return false;
    };
    rec_file_header h;
    if (!ReadSpan(0, sizeof(h), &h, CAVPParameter::BlockSize))
        return fail("its header cannot be read");
    if (!IsValidRecFileHeader(h))
        return fail("its header is not valid (zeroed or overwritten)");
    // An empty section is a success with no owners, unlike in ReadOwnerTable, which returns false
    // for it.
    if (h.usedBlocks == 0)
        return true;
    uint64_t bytes = uint64_t(h.usedBlocks) * OWNER_ENTRY_SIZE;
    if (h.blockSize != CAVPParameter::BlockSize || h.ownerFirst == 0 || bytes > uint64_t(h.ownerBlocks) * h.blockSize)
        return fail("its header places its owner table outside the section");
    std::vector<GUID> table(h.usedBlocks);
    if (!ReadSpan(uint64_t(h.ownerFirst) * h.blockSize, bytes, table.data(), uint64_t(h.ownerBlocks) * h.blockSize))
        return fail("its owner table cannot be read");
    // A bad-block mark stands in the table in place of a channel, so it must not be listed as one.
    // The set drops repeats, as a channel can own many blocks.
    for (const GUID &g : table)
        if (g != BAD_BLOCK_GUID)
            owners.insert(g);
    return true;
}
