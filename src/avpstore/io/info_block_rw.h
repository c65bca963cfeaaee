// The file side of a record database: its header, and reads and sector-wise
// writes at offsets from its base. A database that can only be opened for
// reading is kept read-only: every write is refused. So is one cut short (an
// image or file that ends inside one of its areas: each area then gives what
// lies before the cut), and one whose disk image ends before the end of its
// partition: a copy of evidence cut short is read, never mended.
#pragma once

#include "avpstore/format/info_block_format.h"
#include "common/critical_section.h"
#include "common/file_handle.h"

#include <cstdint>
#include <string>

// Guards the shared sector buffers and file positions of every database's
// slot and bitmap writes.
CCriticalSection &ItemAreaLock();

// Whether the write that just failed was refused by the medium (write
// protected, read-only device or mount) rather than failed by it. Callers
// clear the last error before the write.
bool LastWriteRefused();

class CInfoBlockRW {
public:
    CInfoBlockRW() = default;
    ~CInfoBlockRW();
    CInfoBlockRW(const CInfoBlockRW &) = delete;
    CInfoBlockRW &operator=(const CInfoBlockRW &) = delete;

    // Opens the file, reads and checks the header and the places it names;
    // traces each area the end of the file cuts, and a partition that
    // reaches past it.
    bool Open(const char *path, uint64_t base);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    bool IsReadOnly() const { return m_readOnly; }
    // The medium refused a write though it opened for writing (a write
    // blocker): from now on nothing more is written.
    void MarkReadOnly() { m_readOnly = true; }
    // Damage was found in the database or its partition: a copy of evidence
    // that is damaged is read, never mended, so nothing more is written.
    void MarkDamaged() { m_damaged = m_readOnly = true; }
    bool IsDamaged() const { return m_damaged; }
    // The database belongs to recordings (sections in use, or a folder's
    // section files): its areas were laid out long ago, so one that does not
    // read as such is damage, never formatted.
    void SetHoldsRecordings(bool holds) { m_holdsRecordings = holds; }
    bool HoldsRecordings() const { return m_holdsRecordings; }
    uint64_t Base() const { return m_base; }
    // How traces name the database: "record database PATH at BASE".
    std::string Where() const;
    const info_block_header &Header() const { return m_header; }
    const info_creation_stamp &Stamp() const { return m_stamp; }
    uint32_t SectorSize() const { return m_header.sectorSize; }

    // Whether [offset, offset + len) from the base can be placed at all: its
    // end neither wraps nor passes the largest file offset.
    static bool Placed(uint64_t base, uint64_t offset, uint64_t len);
    // The bytes of [offset, offset + len) from the base that lie within the
    // file or device from offset on: len unless the file ends inside or
    // before the range (or the range cannot be placed).
    uint64_t IntactBytes(uint64_t offset, uint64_t len);
    // Whether [offset, offset + len) from the base lies within the file or
    // device (always true when its size cannot be learnt).
    bool Contains(uint64_t offset, uint64_t len);
    // Reads exactly len bytes at offset from the base.
    bool ReadAt(uint64_t offset, void *buf, uint32_t len);
    // Writes len bytes at offset from the base.
    bool WriteAt(uint64_t offset, const void *buf, uint32_t len);
    // Places len bytes (at most one sector) at offset from the base by
    // reading the sectors that hold them, patching and writing them back.
    bool PatchSectors(uint64_t offset, const void *bytes, uint32_t len);

    // The slot and bitmap writes of the item areas and the section table:
    // index * size bytes past areaOffset + innerOffset.
    bool WriteSlot32(const void *record, uint32_t slot, uint64_t areaOffset, uint64_t innerOffset);
    bool WriteSlot256(const void *record, uint32_t slot, uint64_t areaOffset, uint64_t innerOffset);
    bool WriteBitmapWord(uint64_t word, uint32_t index, uint64_t areaOffset, uint64_t bitmapOffset);

private:
    bool CheckPlaces();
    // Traces every area (and second copy of the section table) the end of
    // the file cuts, and keeps such a database read-only; true when any.
    bool NoteCutAreas();
    // The bytes of the area that are read: its records or its slots.
    uint64_t UsedAreaSize(uint32_t area) const;
    // The same for a partition whose sections reach past the end.
    void NoteCutPartition();

    CFileHandle m_file;
    std::string m_path;
    uint64_t m_base = 0;
    info_block_header m_header = {};
    info_creation_stamp m_stamp = {};
    bool m_readOnly = false;
    bool m_damaged = false;
    bool m_holdsRecordings = false;
    uint8_t *m_sectors = nullptr; // two sectors: a patch may straddle
};
