// One record database over a file or a partition's info area. Changes are
// written at once; a change whose write fails returns false and leaves the
// memory as the disk is. A database that can only be read takes no change.
#pragma once

#include "avpstore/io/info_block_rw.h"
#include "avpstore/db/record_info_manager.h"
#include "avpstore/db/record_log_hd.h"

#include <map>
#include <set>
#include <vector>

class CRecordInfoManagerHD : public CRecordInfoManager {
public:
    CRecordInfoManagerHD();
    ~CRecordInfoManagerHD() override;

    // Opens the database at base in path and its three item areas. A
    // database whose section table lists sections in use holds recordings;
    // the caller may know so otherwise (a folder with section files).
    bool Open(const char *path, uint64_t base, bool holdsRecordings = false);
    void Close();
    bool IsReadOnly() const { return m_info.IsReadOnly(); }
    void MarkReadOnly() { m_info.MarkReadOnly(); }
    // Damage was found in it or its partition: nothing more is written.
    bool IsDamaged() const { return m_info.IsDamaged(); }
    void MarkDamaged() { m_info.MarkDamaged(); }
    // How traces name the database.
    std::string Where() const { return m_info.Where(); }
    // While set, log changes and section records are kept in memory only
    // (a source that may only be read, repaired in memory); the section
    // records kept so go on answering the section lists.
    void SetMemoryOnly(bool on);
    const info_block_header &Header() const { return m_info.Header(); }

    bool GetSectionList(std::list<section_summary> &out) override;
    bool GetSectionListByState(uint8_t state, std::list<section_summary> &out) override;
    bool UpdateSectionRecord(const section_summary &s) override;
    bool SearchDetailLogs(const GUID &channel, uint32_t typeMask, uint32_t start, uint32_t end,
                          std::list<detail_log_hd_item> &out) override;
    bool CloseDetailLog(const detail_log_hd_item &item) override;
    bool AddDetailLog(const detail_log_hd_item &item) override;
    bool SearchRecordLogs(const GUID &channel, uint32_t start, uint32_t end,
                          std::list<record_log_hd_item> &out) override;
    bool CloseRecordLog(const record_log_hd_item &item) override;
    bool AddRecordLog(const record_log_hd_item &item) override;
    bool CloseOpenLogs(const ChannelTimes &times) override;
    // Closes every open log of the listed channels at the channel's time,
    // one that starts at or after it at its own start: none is freed.
    bool CloseOpenLogsKeepingAll(const ChannelTimes &times);
    // A record or detail log still open.
    struct OpenLog {
        bool detail;   // a detail log (of type), else a record log
        uint32_t type;
        GUID channel;
        uint32_t start;
    };
    std::vector<OpenLog> OpenLogs();
    bool DropOpenLogs() override;
    bool DeleteLogsBefore(uint32_t time) override;
    bool DeleteLogsAfter(uint32_t time) override;
    bool AddTag(const record_tag_item &tag) override;
    bool DeleteTag(const record_tag_item &tag) override;
    bool SearchTags(uint32_t start, uint32_t end, std::list<record_tag_item> &out) override;

    // The areas, for inspection.
    CRecordDetailLogHD &DetailLogs() { return m_detail; }
    CRecordLogHD &RecordLogs() { return m_records; }
    CRecordTagHD &Tags() { return m_tags; }

private:
    bool ReadSectionTable(std::vector<section_record> &out);
    // Runs op on the record log and every type log, detail logs first.
    template <class Op> bool ForEachLog(Op op);

    CInfoBlockRW m_info;
    CRecordDetailLogHD m_detail;
    CRecordLogHD m_records;
    CRecordTagHD m_tags;
    bool m_memoryOnly = false;
    std::map<uint32_t, section_record> m_heldSections; // by index, kept in memory only
};
