// One item area of a record database: its header, the bitmap of used slots
// in memory, and the slot writes. Derived classes keep the items.
#pragma once

#include "avpstore/io/info_block_rw.h"
#include "avpstore/format/item_area_format.h"
#include "common/critical_section.h"

#include <cstdint>
#include <string>
#include <vector>

class CItemInfoHD {
public:
    CItemInfoHD(CInfoBlockRW &info, uint32_t area, uint32_t itemSize, uint32_t slotSize);
    virtual ~CItemInfoHD() = default;
    CItemInfoHD(const CItemInfoHD &) = delete;
    CItemInfoHD &operator=(const CItemInfoHD &) = delete;

    // Opens the area the database header names for this class.
    bool OpenArea();
    // A header that was read and names no such area is formatted (never on
    // a read-only database, where the area stays empty). On a database that
    // holds recordings it is damage instead: the database becomes read-only
    // (traced) and the slots are read as the bitmap at its usual place marks
    // them. So is a recognised header whose places do not fit the area, and
    // a size no item area has (read as the largest one; one too small for
    // the header and bitmap is skipped). A failed read or a failed format
    // write fails the open.
    virtual bool Open(uint32_t areaSize, uint32_t slotSize);
    virtual void Close();
    // Open in two steps, so that a database reads all its areas before it
    // writes any: the reads (and the decision to format), then the format.
    bool PrepareArea();
    bool FinishOpen();

    // Sets or clears the slot's bit and writes its bitmap word; on a failed
    // write the bit is restored and the result is false.
    bool SetSlotUsed(uint32_t slot, bool used);
    bool IsSlotUsed(uint32_t slot) const;
    // The lowest free slot, or -1 when every slot is used.
    int FindFreeSlot() const;
    uint32_t SlotCount() const { return static_cast<uint32_t>(m_bitmap.size() * 64); }
    const item_area_header &Header() const { return m_header; }
    uint64_t AreaOffset() const { return m_areaOffset; }
    bool IsOpen() const { return m_open; }
    // The area takes no change: a read-only database.
    bool IsReadOnly() const { return m_info.IsReadOnly(); }

    CCriticalSection m_lock; // guards the area's items and bitmap

protected:
    // Reads every used slot and hands it to LoadItem.
    bool LoadItems();
    virtual void LoadItem(uint32_t slot, const uint8_t *bytes) = 0;
    // Drops the items kept in memory.
    virtual void ClearItems() = 0;
    // Writes the record into its slot, the rest of the slot zero.
    bool WriteSlot(uint32_t slot, const void *record, uint32_t len);

    CInfoBlockRW &m_info;

private:
    bool Prepare(uint32_t areaSize, uint32_t slotSize);
    // Traces damage of the area and keeps the database from being written.
    void NoteDamage(const std::string &what);
    // Reads a damaged area with the places of a fresh header: the slots its
    // bitmap marks, items of all zeros left out.
    bool Salvage(const item_area_header &fresh) REQUIRES(m_lock);
    bool ReadBitmap() REQUIRES(m_lock);
    bool Format() REQUIRES(m_lock);

    uint32_t m_area;
    uint32_t m_itemSize;
    uint32_t m_slotSize;
    uint64_t m_areaOffset = 0; // from the database base
    item_area_header m_header = {};
    std::vector<uint64_t> m_bitmap;
    bool m_needsFormat = false;
    bool m_open = false;
    bool m_salvaging = false; // items of all zeros are no items
};
