// A record database as the engine sees it: the section table, the record
// and detail logs, and the tags.
#pragma once

#include "avpstore/format/info_block_format.h"
#include "avpstore/format/record_log_items.h"
#include "common/guid_text.h"

#include <list>
#include <map>

class CRecordInfoManager {
public:
    typedef std::map<GUID, uint32_t, GuidLess> ChannelTimes;

    virtual ~CRecordInfoManager() = default;
    virtual bool GetSectionList(std::list<section_summary> &out) = 0;
    virtual bool GetSectionListByState(uint8_t state, std::list<section_summary> &out) = 0;
    virtual bool UpdateSectionRecord(const section_summary &s) = 0;
    virtual bool SearchDetailLogs(const GUID &channel, uint32_t typeMask, uint32_t start, uint32_t end,
                                  std::list<detail_log_hd_item> &out) = 0;
    virtual bool CloseDetailLog(const detail_log_hd_item &item) = 0;
    virtual bool AddDetailLog(const detail_log_hd_item &item) = 0;
    virtual bool SearchRecordLogs(const GUID &channel, uint32_t start, uint32_t end,
                                  std::list<record_log_hd_item> &out) = 0;
    virtual bool CloseRecordLog(const record_log_hd_item &item) = 0;
    virtual bool AddRecordLog(const record_log_hd_item &item) = 0;
    // Closes the open logs of the listed channels at the given times.
    virtual bool CloseOpenLogs(const ChannelTimes &times) = 0;
    virtual bool DropOpenLogs() = 0;
    virtual bool DeleteLogsBefore(uint32_t time) = 0;
    virtual bool DeleteLogsAfter(uint32_t time) = 0;
    virtual bool AddTag(const record_tag_item &tag) = 0;
    virtual bool DeleteTag(const record_tag_item &tag) = 0;
    virtual bool SearchTags(uint32_t start, uint32_t end, std::list<record_tag_item> &out) = 0;
};
