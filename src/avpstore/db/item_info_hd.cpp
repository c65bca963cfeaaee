#include "avpstore/db/item_info_hd.h"

#include "avpstore/base/damage_report.h"
#include "common/share_manager.h"
#include "platform/file.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const char kItemInfoHdSource[] = "EventManager\\ItemInfoHD";

struct PageDeleter {
    void operator()(void *p) const { plat::FreePages(p); }
};
typedef std::unique_ptr<uint8_t, PageDeleter> PageBuffer;

PageBuffer AllocBuffer(size_t bytes)
{
    return PageBuffer(static_cast<uint8_t *>(plat::AllocPages(bytes)));
}

} // namespace

CItemInfoHD::CItemInfoHD(CInfoBlockRW &info, uint32_t area, uint32_t itemSize, uint32_t slotSize)
    : m_info(info), m_area(area), m_itemSize(itemSize), m_slotSize(slotSize)
{
}

bool CItemInfoHD::OpenArea()
{
    return PrepareArea() && FinishOpen();
}

bool CItemInfoHD::PrepareArea()
{
    if (m_area >= INFO_AREA_COUNT)
        return false;
    const info_area_desc &d = m_info.Header().areas[m_area];
    m_areaOffset = d.offset;
    return Prepare(d.size, m_slotSize);
}

bool CItemInfoHD::Open(uint32_t areaSize, uint32_t slotSize)
{
    return Prepare(areaSize, slotSize) && FinishOpen();
}

bool CItemInfoHD::Prepare(uint32_t areaSize, uint32_t slotSize)
{
    CAutoLock guard(&m_lock);
    Close();
    const uint32_t sector = m_info.SectorSize();
    if (slotSize != m_slotSize || !CInfoBlockRW::Placed(m_info.Base(), m_areaOffset, areaSize)) {
        CShareManager::ReportAssert(kItemInfoHdSource, "ASSERT", ReportId(116));
        return false;
    }
    // A size no item area has is damage, not a reason to refuse the disk:
    // the area is read as the largest its bitmap can map.
    const uint32_t largest = LargestItemArea(slotSize, sector);
    if (areaSize > largest) {
        NoteDamage("the size in its descriptor (" + std::to_string(areaSize) + " bytes) is more than an item area "
                   "can hold: it is read as " + std::to_string(largest) + " bytes");
        areaSize = largest;
    }
    item_area_header fresh;
    if (!BuildItemAreaHeader(areaSize, m_itemSize, slotSize, sector, fresh)) {
        NoteDamage("the size in its descriptor (" + std::to_string(areaSize) +
                   " bytes) cannot hold its header and bitmap: the area is skipped, its items cannot be read");
        m_open = true;
        return true;
    }
    // The file may end inside the area (a database cut short, read-only
    // then): what lies before the cut is read, and an area whose header is
    // past it is empty.
    auto region = AllocBuffer(sector);
    const bool headerThere = m_info.Contains(m_areaOffset, sector);
    if (!region || (headerThere && !m_info.ReadAt(m_areaOffset, region.get(), sector))) {
        CShareManager::ReportAssert(kItemInfoHdSource, "ASSERT", ReportId(59));
        return false;
    }
    if (headerThere)
        std::memcpy(&m_header, region.get(), sizeof(m_header));
    if (IsItemAreaHeaderOf(m_header, m_itemSize, slotSize)) {
        // A recognised header whose places do not fit its area is damage, not
        // a fresh disk: formatting it would wipe the logs. Its slots are read
        // where an area of its size keeps them.
        const item_area_misfit misfit = ItemAreaHeaderMisfit(m_header, areaSize, sector);
        if (misfit.field) {
            NoteDamage("its header's " + std::string(misfit.field) + " (" + std::to_string(misfit.value) +
                       ") does not fit the area of " + std::to_string(areaSize) +
                       " bytes: it is read with the places an area of that size has");
            return Salvage(fresh);
        }
        if (!ReadBitmap() || !LoadItems()) {
            Close();
            return false;
        }
        m_open = true;
        return true;
    }
    if (headerThere && m_info.HoldsRecordings()) {
        // Formatting it would cut off the items its slots still hold.
        NoteDamage("its header is not valid (zeroed or overwritten) though the disk holds recordings: it is not "
                   "formatted; the area's items are read where its bitmap marks them");
        return Salvage(fresh);
    }
    // Never written: an empty area. Only a writable database formats it.
    m_header = fresh;
    m_bitmap.assign(m_header.bitmapWords, 0);
    m_needsFormat = !m_info.IsReadOnly();
    m_open = !m_needsFormat;
    return true;
}

void CItemInfoHD::NoteDamage(const std::string &what)
{
    static const char *const kNames[] = {"section table", "detail logs", "record logs", "tags", "", ""};
    m_info.MarkDamaged();
    ReportDamage(m_info.Where(), "area " + std::to_string(m_area) + " (" + kNames[m_area] + "): " + what +
                                     "; the database is read as it is and nothing is written");
}

bool CItemInfoHD::Salvage(const item_area_header &fresh)
{
    m_header = fresh;
    m_salvaging = true;
    bool read = ReadBitmap() && LoadItems();
    m_salvaging = false;
    if (!read) {
        Close();
        return false;
    }
    m_open = true;
    return true;
}

bool CItemInfoHD::FinishOpen()
{
    CAutoLock guard(&m_lock);
    if (m_open)
        return true;
    // A medium that refuses the format's first write is read-only after
    // all: the area is read as the empty one it is, never as a failed read.
    if (!m_needsFormat || (!m_info.IsReadOnly() && !Format() && !m_info.IsReadOnly())) {
        Close();
        return false;
    }
    m_needsFormat = false;
    m_open = true;
    return true;
}

bool CItemInfoHD::ReadBitmap()
{
    m_bitmap.assign(m_header.bitmapWords, 0);
    // A bitmap the file's end cuts marks slots that lie past the cut.
    const uint64_t at = m_areaOffset + m_header.headerRegionSize;
    if (m_header.bitmapWords == 0 || !m_info.Contains(at, m_header.bitmapBytes))
        return true;
    auto buf = AllocBuffer(m_header.bitmapBytes);
    if (!buf || !m_info.ReadAt(at, buf.get(), m_header.bitmapBytes)) {
        CShareManager::ReportAssert(kItemInfoHdSource, "ASSERT", ReportId(90));
        return false;
    }
    std::memcpy(m_bitmap.data(), buf.get(), m_bitmap.size() * 8);
    return true;
}

bool CItemInfoHD::Format()
{
    auto zeros = AllocBuffer(ITEM_BITMAP_REGION);
    if (!zeros)
        return false;
    std::memcpy(zeros.get(), &m_header, sizeof(m_header));
    plat::SetLastError(plat::kErrorSuccess);
    if (!m_info.WriteAt(m_areaOffset, zeros.get(), m_header.headerRegionSize)) {
        if (LastWriteRefused())
            m_info.MarkReadOnly();
        else
            CShareManager::ReportAssert(kItemInfoHdSource, "ASSERT", ReportId(129));
        return false;
    }
    std::memset(zeros.get(), 0, sizeof(m_header));
    if (!m_info.WriteAt(m_areaOffset + m_header.headerRegionSize, zeros.get(), ITEM_BITMAP_REGION)) {
        CShareManager::ReportAssert(kItemInfoHdSource, "ASSERT", ReportId(142));
        return false;
    }
    return true;
}

void CItemInfoHD::Close()
{
    CAutoLock guard(&m_lock);
    ClearItems();
    m_bitmap.clear();
    m_header = {};
    m_needsFormat = false;
    m_open = false;
}

bool CItemInfoHD::LoadItems()
{
    const uint32_t chunkSlots = ITEM_BITMAP_REGION / m_slotSize;
    // Only the slots wholly before the end of the file are read; the bits of
    // those past a cut are dropped, so memory holds what was loaded.
    const uint64_t slots0 = m_areaOffset + m_header.slotOffset;
    const uint32_t total =
        static_cast<uint32_t>(m_info.IntactBytes(slots0, uint64_t(SlotCount()) * m_slotSize) / m_slotSize);
    for (uint32_t s = total; s < SlotCount(); ++s)
        m_bitmap[s / 64] &= ~(uint64_t(1) << (s % 64));
    auto buf = AllocBuffer(ITEM_BITMAP_REGION);
    if (!buf)
        return false;
    for (uint32_t first = 0; first < total; first += chunkSlots) {
        uint32_t count = std::min(chunkSlots, total - first);
        bool any = false;
        for (uint32_t w = first / 64; w < (first + count + 63) / 64 && !any; ++w)
            any = m_bitmap[w] != 0;
        if (!any)
            continue;
        uint64_t at = slots0 + uint64_t(first) * m_slotSize;
        if (!m_info.ReadAt(at, buf.get(), count * m_slotSize))
            return false;
        for (uint32_t s = 0; s < count; ++s) {
            const uint8_t *item = buf.get() + size_t(s) * m_slotSize;
            bool zeros = m_salvaging && std::all_of(item, item + m_itemSize, [](uint8_t b) { return b == 0; });
            if (IsSlotUsed(first + s) && !zeros)
                LoadItem(first + s, item);
        }
    }
    return true;
}

bool CItemInfoHD::IsSlotUsed(uint32_t slot) const
{
    return slot < SlotCount() && (m_bitmap[slot / 64] >> (slot % 64)) & 1;
}

bool CItemInfoHD::SetSlotUsed(uint32_t slot, bool used)
{
    CAutoLock guard(&m_lock);
    if (slot >= SlotCount()) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return false;
    }
    if (IsSlotUsed(slot) == used) {
        CShareManager::ReportAssert(kItemInfoHdSource, "ASSERT", used ? 170 : 175);
        return true;
    }
    uint64_t &word = m_bitmap[slot / 64];
    uint64_t old = word;
    word ^= uint64_t(1) << (slot % 64);
    if (!m_info.WriteBitmapWord(word, slot / 64, m_areaOffset, m_header.headerRegionSize)) {
        word = old;
        return false;
    }
    return true;
}

int CItemInfoHD::FindFreeSlot() const
{
    for (size_t w = 0; w < m_bitmap.size(); ++w)
        if (m_bitmap[w] != ~uint64_t(0))
            return static_cast<int>(w * 64 + __builtin_ctzll(~m_bitmap[w]));
    return -1;
}

bool CItemInfoHD::WriteSlot(uint32_t slot, const void *record, uint32_t len)
{
    if (len != m_itemSize || len > m_slotSize) {
        CShareManager::ReportAssert("eventmanager\\ItemInfoHD", "ASSERT", ReportId(31));
        return false;
    }
    if (slot >= SlotCount())
        return false;
    uint8_t buf[256] = {};
    std::memcpy(buf, record, len);
    if (m_slotSize == 32)
        return m_info.WriteSlot32(buf, slot, m_areaOffset, m_header.slotOffset);
    if (m_slotSize == 256)
        return m_info.WriteSlot256(buf, slot, m_areaOffset, m_header.slotOffset);
    return false;
}
