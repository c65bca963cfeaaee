/*
 * Finds and reads the table of partitions on a raw disk. Probe calls Read at falling offsets until
 * one holds a valid header, and Read then checks the entry count and loads the table that lies
 * 4096 bytes after that header. Results go both to the caller's list and to the object's own.
 */
#include "avpstore/format/section_identifier.h"

#include "common/file_handle.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

#include <cstring>
#include <vector>

const GUID SECTION_IDENTIFIER_GUID = {0xE043B11C, 0x21C5, 0x4F5D, {0xB5, 0x41, 0xAB, 0x4E, 0xF2, 0x17, 0x30, 0xCA}};

namespace {

const char kSectionIdentifierSource[] = "StoreManager\\AVPStoreKIVO\\SectionIdentifierManage";
const unsigned kOpenFlags = FILE_OPEN_READ | FILE_OPEN_SHARE_READ | FILE_OPEN_SHARE_WRITE | FILE_OPEN_OPEN_EXISTING;
const uint32_t kSector = 512;

// A short read counts as failure, so callers don't parse a partly filled buffer.
bool ReadExactly(CFileHandle &file, uint64_t offset, void *buf, uint32_t len)
{
    unsigned got = 0;
    return file.Seek(static_cast<int64_t>(offset), 0) >= 0 && file.Read(buf, len, &got) && got == len;
}

bool IsValidHeader(const section_identifier_header &h)
{
    return h.magic == SECTION_IDENTIFIER_GUID && h.version == SECTION_IDENTIFIER_VERSION &&
           h.headerSize == SECTION_IDENTIFIER_HEADER_SIZE && h.entrySize == SECTION_IDENTIFIER_ENTRY_SIZE &&
           h.value == SECTION_IDENTIFIER_VALUE && h.entryOffset == SECTION_IDENTIFIER_ENTRY_OFFSET;
}

} // namespace

bool CSectionIdentifierManage::Read(const char *devicePath, uint64_t offset, std::list<section_identifier_entry> &out)
{
    if (!devicePath) {
        CShareManager::ReportAssert(kSectionIdentifierSource, "ASSERT", ReportId(57));
        return false;
    }
    CFileHandle device;
    if (!device.Open(kOpenFlags, devicePath))
        return false;
    uint8_t sector[kSector];
    section_identifier_header h;
    if (!ReadExactly(device, offset, sector, kSector))
        return false;
    std::memcpy(&h, sector, sizeof h);
    if (!IsValidHeader(h))
        return false;
    // A count of 0 is reported but still succeeds with no entries, which also ends a Probe.
    if (h.count == 0)
        CShareManager::ReportAssert(kSectionIdentifierSource, "ASSERT", ReportId(72));
    // The count comes from the disk: the table must be of a plausible size
    // and lie on the device before anything is allocated for it.
    uint64_t bytes = (uint64_t(h.count) * SECTION_IDENTIFIER_ENTRY_SIZE + kSector - 1) / kSector * kSector;
    // The table is read in whole sectors: 13 entries take 520 bytes, so 1024 are read. A size of 0
    // or less skips the test against the device's end.
    int64_t size = device.GetSize();
    uint64_t tableAt = offset + SECTION_IDENTIFIER_ENTRY_OFFSET;
    if (h.count > SECTION_IDENTIFIER_MAX_ENTRIES || (size > 0 && tableAt + bytes > uint64_t(size)))
        return false;
    std::vector<uint8_t> table(bytes);
    if (bytes != 0 && !ReadExactly(device, tableAt, table.data(), static_cast<uint32_t>(bytes))) {
        CShareManager::ReportAssert(kSectionIdentifierSource, "ASSERT", ReportId(80));
        return false;
    }
    // Nothing is stored until the table has been read, so a failed probe leaves the header and
    // both lists as they were. Entries are appended: a second successful Read on this object adds
    // to the first.
    m_header = h;
    for (uint32_t i = 0; i < h.count; ++i) {
        section_identifier_entry e;
        std::memcpy(&e, table.data() + size_t(i) * SECTION_IDENTIFIER_ENTRY_SIZE, sizeof e);
        out.push_back(e);
        m_entries.push_back(e);
    }
    return true;
}

bool CSectionIdentifierManage::Probe(const char *devicePath, std::list<section_identifier_entry> &out)
{
    // Halving 1 gives 0 and ends the loop after 32 offsets, so ProbeOffset() is 0 when nothing was
    // found. Each try opens the device anew.
    for (m_probeOffset = SECTION_IDENTIFIER_FIRST_PROBE; m_probeOffset != 0; m_probeOffset /= 2)
        if (Read(devicePath, m_probeOffset, out))
            return true;
    return false;
}
