// The three item areas of a record database with their in-memory mirrors:
// detail logs (area 1), record logs (area 2) and tags (area 3). Callers hold
// the area's m_lock around every operation.
#pragma once

#include "avpstore/db/item_info_hd.h"
#include "avpstore/db/record_log_hd_mem.h"
#include "avpstore/format/record_log_items.h"

#include <map>
#include <memory>
#include <vector>

// An area of logs: slot writes and the add rule shared by both kinds.
class CLogAreaHD : public CItemInfoHD, public CLogSlotWriter {
public:
    using CItemInfoHD::CItemInfoHD;

    bool FreeLogSlot(uint32_t slot) override { return SetSlotUsed(slot, false); }

protected:
    // Files a new record in log: in the lowest free slot (merged with its
    // neighbours when closed), or, when the area is full, in the slot of the
    // record that starts earliest in any of the area's logs.
    bool AddLog(CRecordLogHDMem &log, const std::vector<CRecordLogHDMem *> &all, const GUID &channel,
                uint32_t start, uint32_t end);
};

class CRecordLogHD : public CLogAreaHD {
public:
    explicit CRecordLogHD(CInfoBlockRW &info);
    ~CRecordLogHD() override { Close(); }

    bool Add(const record_log_hd_item &item);
    bool WriteLogSlot(uint32_t type, uint32_t slot, const GUID &channel, uint32_t start, uint32_t end) override;
    CRecordLogHDMem &Log() { return m_log; }

protected:
    void LoadItem(uint32_t slot, const uint8_t *bytes) override;
    void ClearItems() override { m_log.Clear(); }

private:
    CRecordLogHDMem m_log;
};

class CRecordDetailLogHD : public CLogAreaHD {
public:
    explicit CRecordDetailLogHD(CInfoBlockRW &info);
    ~CRecordDetailLogHD() override { Close(); }

    bool Add(const detail_log_hd_item &item);
    bool WriteLogSlot(uint32_t type, uint32_t slot, const GUID &channel, uint32_t start, uint32_t end) override;
    // The log of one record-type value; null when it holds nothing.
    CRecordLogHDMem *Find(uint32_t type);
    const std::map<uint32_t, std::unique_ptr<CRecordLogHDMem>> &Types() const { return m_types; }
    // Drops type logs left empty.
    void Prune();
    // Every type log, those made later too, changes in memory only.
    void SetMemoryOnly(bool on);

protected:
    void LoadItem(uint32_t slot, const uint8_t *bytes) override;
    void ClearItems() override { m_types.clear(); }

private:
    CRecordLogHDMem &Get(uint32_t type);
    std::vector<CRecordLogHDMem *> All();

    std::map<uint32_t, std::unique_ptr<CRecordLogHDMem>> m_types;
    bool m_memoryOnly = false;
};

class CRecordTagHD : public CItemInfoHD {
public:
    typedef std::map<uint32_t, record_tag_item> slot_tags;

    explicit CRecordTagHD(CInfoBlockRW &info);
    ~CRecordTagHD() override { Close(); }

    bool Add(const record_tag_item &tag);
    bool Delete(const record_tag_item &tag);
    void Search(uint32_t start, uint32_t end, std::vector<record_tag_item> &out) const;
    bool DeleteBefore(uint32_t t);
    bool DeleteAfter(uint32_t t);
    const std::map<GUID, slot_tags, GuidLess> &Channels() const { return m_channels; }

protected:
    void LoadItem(uint32_t slot, const uint8_t *bytes) override;
    void ClearItems() override { m_channels.clear(); }

private:
    template <class Pred> bool DeleteIf(Pred pred);

    std::map<GUID, slot_tags, GuidLess> m_channels;
};
