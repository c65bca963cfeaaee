/*
 * Opens a record database at a base offset inside a file or device and does bounded reads and
 * sector-wise writes there. Open validates the header, then compares the places it names with the
 * file's end; a cut marks the database damaged and read-only but does not fail the open. Slot and
 * bitmap writes pass through PatchSectors, which reads, patches and writes back whole sectors by
 * way of ReadAt and WriteAt. Seeks and the sector buffer are used under one process-wide lock.
 */
#include "avpstore/io/info_block_rw.h"

#include "avpstore/base/damage_report.h"
#include "avpstore/format/item_area_format.h"
#include "avpstore/format/record_log_items.h"
#include "common/share_manager.h"
#include "platform/file.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char kInfoBlockRwSource[] = "EventManager\\InfoBlockRW";

const unsigned kOpenReadWrite = FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_SHARE_READ | FILE_OPEN_SHARE_WRITE |
                                FILE_OPEN_OPEN_EXISTING | FILE_OPEN_NO_BUFFERING; // 0x88F
const unsigned kOpenReadOnly = kOpenReadWrite & ~unsigned(FILE_OPEN_WRITE);     // 0x88D

} // namespace

CCriticalSection &ItemAreaLock()
{
    // Allocated once and not deleted, so the lock stays usable while static objects are being
    // destroyed.
    static auto *lock = new CCriticalSection;
    return *lock;
}

bool LastWriteRefused()
{
    // The access-denied code alone does not prove a refusal by the medium: WriteAt sets the same
    // code itself for a database already read-only. The errno of the file call must agree.
    int err = plat::LastFileErrno();
    return plat::GetLastError() == plat::kErrorAccessDenied && (err == EPERM || err == EROFS || err == EACCES);
}

CInfoBlockRW::~CInfoBlockRW()
{
    // Owners are expected to call Close first; a file still open here is reported, then closed all
    // the same.
    if (m_file.IsOpen())
        CShareManager::ReportAssert(kInfoBlockRwSource, "ASSERT", ReportId(15));
    Close();
}

bool CInfoBlockRW::Open(const char *path, uint64_t base)
{
    // A second Open is refused before any member changes, so the database already open stays
    // usable.
    if (m_file.IsOpen() || !path) {
        CShareManager::ReportAssert(kInfoBlockRwSource, "ASSERT", ReportId(21));
        return false;
    }
    // A disk or folder we may not write to is still read, never repaired.
    m_readOnly = false;
    m_damaged = false;
    // A device set read-only opens for writing all the same and refuses
    // each write later: it is asked first.
    if (m_file.Open(kOpenReadWrite, path) && m_file.File().IsReadOnlyMedium())
        m_file.Close();
    // Reached with a closed file in two cases: the read-write open failed, or it succeeded on a
    // read-only medium and was undone above.
    if (!m_file.IsOpen()) {
        if (!m_file.Open(kOpenReadOnly, path)) {
            CShareManager::ReportAssert(kInfoBlockRwSource, "ASSERT", ReportId(26));
            return false;
        }
        m_readOnly = true;
    }
    m_path = path;
    m_base = base;
    // The file is opened unbuffered, so the header is read as a whole region into aligned pages
    // and then copied out; the stamp follows directly after the header.
    void *region = plat::AllocPages(INFO_HEADER_REGION);
    bool ok = region && ReadAt(0, region, INFO_HEADER_REGION);
    if (ok) {
        std::memcpy(&m_header, region, sizeof(m_header));
        std::memcpy(&m_stamp, static_cast<uint8_t *>(region) + sizeof(m_header), sizeof(m_stamp));
        ok = IsValidInfoBlockHeader(m_header) && CheckPlaces();
    }
    // The partition is checked only when no area was cut, so one short file is not traced twice.
    // Both checks need the path, base and header set above, and neither changes the result of
    // Open.
    if (ok && !NoteCutAreas())
        NoteCutPartition();
    plat::FreePages(region);
    if (ok) {
        m_sectors = static_cast<uint8_t *>(plat::AllocPages(2 * INFO_SECTOR_SIZE));
        ok = m_sectors != nullptr;
    }
    // A failed Open ends fully closed, which also clears the flag set by SetHoldsRecordings.
    if (!ok)
        Close();
    return ok;
}

bool CInfoBlockRW::CheckPlaces()
{
    // The section table is read whole: its count must fit its area, and the
    // areas must lie past the header region without their ends wrapping.
    // Where the file ends is no matter here: a cut area keeps what lies
    // before the cut, and the other areas are whole.
    const info_area_desc &table = m_header.areas[INFO_AREA_SECTIONS];
    // Multiplied in 64 bits, since a damaged count could wrap a 32-bit product and pass the check.
    if (uint64_t(m_header.sectionCount) * SECTION_RECORD_SIZE > table.size)
        return false;
    for (uint32_t i = INFO_AREA_SECTIONS; i <= INFO_AREA_TAGS; ++i) {
        const info_area_desc &a = m_header.areas[i];
        if (a.offset < INFO_HEADER_REGION || !Placed(m_base, a.offset, a.size))
            return false;
    }
    // A second offset of 0 means there is no second copy; otherwise the copy has the size of the
    // first and obeys the same bounds.
    return table.secondOffset == 0 ||
           (table.secondOffset >= INFO_HEADER_REGION && Placed(m_base, table.secondOffset, table.size));
}

std::string CInfoBlockRW::Where() const
{
    return "record database " + m_path + " at " + std::to_string(m_base);
}

bool CInfoBlockRW::NoteCutAreas()
{
    static const char *const kNames[] = {"section table", "detail logs", "record logs", "tags"};
    bool cut = false;
    auto note = [&](const std::string &what) {
        ReportDamage(Where(), what);
        MarkDamaged();
        cut = true;
    };
    // Judged by the bytes in use, not the declared size: an area whose unused tail passes the end
    // of the file does not count as cut.
    for (uint32_t i = INFO_AREA_SECTIONS; i <= INFO_AREA_TAGS; ++i) {
        const info_area_desc &a = m_header.areas[i];
        if (!Contains(a.offset, UsedAreaSize(i)))
            note("cut short: area " + std::to_string(i) + " (" + kNames[i] +
                 ") ends past the end of the file; only its entries before the cut are read and nothing is written");
    }
    const info_area_desc &table = m_header.areas[INFO_AREA_SECTIONS];
    if (table.secondOffset != 0 && !Contains(table.secondOffset, UsedAreaSize(INFO_AREA_SECTIONS)))
        note("cut short: the second copy of area 0 (section table) ends past the end of the file; nothing is written");
    return cut;
}

uint64_t CInfoBlockRW::UsedAreaSize(uint32_t area) const
{
    // A size that lies (more than the area can use) is the item area's own
    // damage, traced where it is opened; the cut is judged by what is read.
    const uint32_t size = m_header.areas[area].size;
    if (area == INFO_AREA_SECTIONS)
        return std::min<uint64_t>(size, RoundToSectors(uint64_t(m_header.sectionCount) * SECTION_RECORD_SIZE,
                                                       m_header.sectorSize));
    // The tag area has its own slot size; both log areas share the other.
    const uint32_t slot = area == INFO_AREA_TAGS ? TAG_SLOT_SIZE : LOG_SLOT_SIZE;
    return std::min(size, LargestItemArea(slot, m_header.sectorSize));
}

void CInfoBlockRW::NoteCutPartition()
{
    const info_block_header &h = m_header;
    uint64_t before = 0, length = 0;
    // The sections span all but the last at full length, plus the last: 3 sections of length 1000
    // with a last one of 400 give 2400. A count of 0 is tested first because count - 1 would wrap,
    // and a sum that overflows is not reported.
    if (h.sectionCount == 0 || __builtin_mul_overflow(uint64_t(h.sectionCount - 1), h.sectionLength, &before) ||
        __builtin_add_overflow(before, h.lastSectionLength, &length) || Contains(h.firstSectionOffset, length))
        return;
    int64_t size = m_file.GetSize();
    ReportDamage(Where(), "the disk image ends at byte " + std::to_string(size) +
                              ", before the end of its partition's sections at byte " +
                              std::to_string(m_base + h.firstSectionOffset + length) +
                              " (cut short): it is read as it is and nothing is written or repaired on it; the "
                              "sections past the end cannot be read");
    MarkDamaged();
}

// Path and base are kept, so Where still names the database last opened.
void CInfoBlockRW::Close()
{
    m_file.Close();
    plat::FreePages(m_sectors);
    m_sectors = nullptr;
    m_header = {};
    m_readOnly = false;
    m_damaged = false;
    m_holdsRecordings = false;
}

bool CInfoBlockRW::Placed(uint64_t base, uint64_t offset, uint64_t len)
{
    uint64_t start, end;
    // The limit is the signed maximum because Seek takes an int64_t; a larger end would turn
    // negative in the cast.
    return !__builtin_add_overflow(base, offset, &start) && !__builtin_add_overflow(start, len, &end) &&
           end <= uint64_t(INT64_MAX);
}

uint64_t CInfoBlockRW::IntactBytes(uint64_t offset, uint64_t len)
{
    if (!Placed(m_base, offset, len))
        return 0;
    int64_t size = m_file.GetSize();
    uint64_t start = m_base + offset;
    // The sum cannot wrap, as Placed has checked it. A size of 0 or less counts as unknown and the
    // whole length is assumed. With base 1000 and a file of 5000 bytes, offset 3500 and length
    // 1000 start at 4500, so 500 bytes are intact.
    if (size <= 0 || start + len <= uint64_t(size))
        return len;
    return start < uint64_t(size) ? uint64_t(size) - start : 0;
}

bool CInfoBlockRW::Contains(uint64_t offset, uint64_t len)
{
    if (!Placed(m_base, offset, len))
        return false;
    int64_t size = m_file.GetSize();
    return size <= 0 || m_base + offset + len <= uint64_t(size);
}

bool CInfoBlockRW::ReadAt(uint64_t offset, void *buf, uint32_t len)
{
    // Seek and read share one file position, so the lock must span both or another thread could
    // move it in between.
    CAutoLock guard(&ItemAreaLock());
    unsigned got = 0;
    if (!Contains(offset, len) || m_file.Seek(static_cast<int64_t>(m_base + offset), 0) < 0 ||
        !m_file.Read(buf, len, &got))
        return false;
    // Contains lets a range through when the size is unknown, so the end may show only as a short
    // read, which is turned into an end-of-file error.
    if (got != len) {
        plat::SetLastError(plat::kErrorHandleEof);
        return false;
    }
    return true;
}

bool CInfoBlockRW::WriteAt(uint64_t offset, const void *buf, uint32_t len)
{
    CAutoLock guard(&ItemAreaLock());
    // Tested before the file is touched, so every write path here, patches included, stops at this
    // point once the database is marked read-only or damaged.
    if (m_readOnly) {
        plat::SetLastError(plat::kErrorAccessDenied);
        return false;
    }
    return Contains(offset, len) && m_file.Seek(static_cast<int64_t>(m_base + offset), 0) >= 0 &&
           m_file.Write(buf, len);
}

bool CInfoBlockRW::PatchSectors(uint64_t offset, const void *bytes, uint32_t len)
{
    const uint32_t sector = INFO_SECTOR_SIZE;
    if (!m_sectors || len == 0 || len > sector) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return false;
    }
    // Held from read to write-back: two patches in one sector would otherwise lose one change, and
    // both would use m_sectors. ReadAt and WriteAt take the same lock again, so it must be
    // re-entrant.
    CAutoLock guard(&ItemAreaLock());
    uint64_t first = offset / sector * sector;
    // With 512-byte sectors, 32 bytes at offset 1000 give first 512 and span 1024, as the end at
    // 1032 rounds up to 1536; the bytes land at 488 in the buffer. The limit of one sector on len
    // keeps the span within two.
    uint32_t span = static_cast<uint32_t>(RoundToSectors(offset + len, sector) - first);
    if (!ReadAt(first, m_sectors, span))
        return false;
    std::memcpy(m_sectors + (offset - first), bytes, len);
    return WriteAt(first, m_sectors, span);
}

bool CInfoBlockRW::WriteSlot32(const void *record, uint32_t slot, uint64_t areaOffset, uint64_t innerOffset)
{
    // The slot is widened before multiplying, so a large index cannot wrap; slot 5 lies 160 bytes
    // in.
    return PatchSectors(areaOffset + innerOffset + uint64_t(slot) * 32, record, 32);
}

bool CInfoBlockRW::WriteSlot256(const void *record, uint32_t slot, uint64_t areaOffset, uint64_t innerOffset)
{
    return PatchSectors(areaOffset + innerOffset + uint64_t(slot) * 256, record, 256);
}

bool CInfoBlockRW::WriteBitmapWord(uint64_t word, uint32_t index, uint64_t areaOffset, uint64_t bitmapOffset)
{
    // The index counts 64-bit words, not bits: index 2 lies 16 bytes in. The word is stored in the
    // machine's own byte order.
    return PatchSectors(areaOffset + bitmapOffset + uint64_t(index) * 8, &word, 8);
}
