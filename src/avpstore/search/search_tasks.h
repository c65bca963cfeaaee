// The searches over record and detail logs: days, channels, record lists
// with and without data lengths, and tags. Each does its work in Start; the
// XML searches answer once, the record searches as many records per call as
// their buffer holds.
#pragma once

#include "avpstore/search/search_lists.h"
#include "avpstore/base/task_base.h"
#include "avpstore/read/task_sources.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Bytes of a record search's result buffer, and the records it holds.
constexpr uint32_t SEARCH_RESULT_BUFFER = 262144;

class CSearchRecordDateBaseTask : public CTaskBase {
public:
    CSearchRecordDateBaseTask(const GUID *channels, uint32_t count, const task_context &context);
    bool Start() override;
    int GetNext(void **out) override;

    const std::set<uint32_t> &Days() const { return m_days; }

private:
    std::vector<GUID> m_channels;
    std::set<uint32_t> m_days;
    std::string m_answer;
};

class CSearchRecordDateTask : public CSearchRecordDateBaseTask {
public:
    using CSearchRecordDateBaseTask::CSearchRecordDateBaseTask;
};

class CSearchRecordChannelTask : public CTaskBase {
public:
    // time 0: all time; otherwise the local day of time.
    CSearchRecordChannelTask(uint32_t time, const task_context &context);
    bool Start() override;
    int GetNext(void **out) override;

private:
    std::set<GUID, GuidLess> m_found;
    std::string m_answer;
    bool m_answered = false;
};

// Formats results into record_log_item records, a buffer at a time.
class CRecordResultTask : public CTaskBase {
public:
    using CTaskBase::CTaskBase;
    int GetNext(void **out) override;

    // The results not yet handed out.
    const period_list &Results() const { return m_results; }

protected:
    period_list m_results;

private:
    std::vector<uint8_t> m_buffer;
};

class CSearchRECLogTask : public CRecordResultTask {
public:
    CSearchRECLogTask(const GUID *channels, uint32_t count, uint32_t typeMask, uint32_t start, uint32_t end,
                      bool withDataLength, const task_context &context);
    bool Start() override;

private:
    // Bytes per second of the result's recording, counted over its frames;
    // 0 when none was counted.
    double RateOf(const log_period &result);

    uint32_t m_typeMask;
    std::vector<GUID> m_channels;
    bool m_withDataLength;
};

class CSearchLogTask : public CRecordResultTask {
public:
    CSearchLogTask(const GUID &channel, uint32_t start, uint32_t end, bool withDataLength,
                   const task_context &context);
    bool Start() override;

private:
    bool m_withDataLength;
};

class CSearchTagTask : public CTaskBase {
public:
    CSearchTagTask(uint32_t start, uint32_t end, const task_context &context);
    bool Start() override;
    int GetNext(void **out) override;

private:
    std::list<record_tag_item> m_tags;
    std::string m_answer;
};

// Record and detail logs of one node GUID, coalesced, clipped to each other
// with the recorded periods kept; the common first step of the length
// queries.
period_list RecordedEventPeriods(CTaskSources &sources, const GUID &channel, uint32_t typeMask, uint32_t start,
                                 uint32_t end);
// Bytes of the channel's recording within the periods, measured over its
// main-stream spans.
uint64_t MeasurePeriods(const task_context &context, const GUID &channel, uint32_t start, uint32_t end,
                        const period_list &periods);
