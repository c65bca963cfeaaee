// The list operations the searches share and the answers they format.
// Times are seconds since 1970; an end of 0 means still open.
#pragma once

#include "avpstore/format/record_log_items.h"
#include "common/guid_text.h"
#include "kivo_types.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>

// One element of a search's result list.
struct log_period {
    GUID channel;
    uint32_t type;
    uint32_t start;
    uint32_t end;
    uint64_t dataLength; // bytes
};

typedef std::list<log_period> period_list;

void AppendPeriods(const std::list<record_log_hd_item> &items, period_list &out);
void AppendPeriods(const std::list<detail_log_hd_item> &items, period_list &out);

// Sorts by start and merges overlapping items up to the first open one.
void SortAndCoalesce(period_list &items);
// Keeps the parts of x that lie in periods of y (both sorted).
void ClipPeriods(period_list &x, const period_list &y);
// Sorts and coalesces each type on its own and merges the groups by start.
void CoalesceByType(period_list &items);
// An open end counts up to now.
uint32_t EndOrNow(uint32_t end, uint32_t now);

// The "response" answers of the date and channel searches.
std::string DateAnswer(const std::set<uint32_t> &localMidnights);
std::string ChannelAnswer(const std::set<GUID, GuidLess> &channels);
// Adds the local midnight of every day from first's day to last's day.
void AddLocalDays(uint32_t first, uint32_t last, std::set<uint32_t> &days);
