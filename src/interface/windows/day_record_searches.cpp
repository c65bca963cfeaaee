/*
 * Decides whether a channel's day needs a new record search or is covered by one under way or
 * already answered. A caller asks first, starts a search over Around(day) when told to and reports
 * its id through Started. The id leaves the pending ones through Answer, Forget or TakePending,
 * and of these only Answer holds records.
 */
#include "interface/windows/day_record_searches.h"

#include "common/guid_text.h"
#include "interface/shell/local_day.h"

#include <algorithm>

bool DayRecordSearches::Span::Covers(PDate day) const
{
    const LocalDay local(day);
    // The whole local day must fit: a span around the 10th covers the 9th, 10th and 11th, but not
    // the 12th.
    return start <= local.Start() && local.Last() <= end;
}

DayRecordSearches::Span DayRecordSearches::Around(PDate day)
{
    // Julian day numbers run on across month and year ends. A start before 1970 is negative and
    // would wrap to a huge uint32_t without the max below.
    const LocalDay before(PDate(day.GetJulianDay() - 1)), after(PDate(day.GetJulianDay() + 1));
    // The records' times start at 1970-01-01 00:00:00 UTC.
    return Span{uint32_t(std::max<int64_t>(before.Start(), 0)), uint32_t(after.Last())};
}

DayRecordSearches::Need DayRecordSearches::Ask(const GUID &channel, PDate day, record_list *held) const
{
    // Held answers are looked at first, so a search still running never hides records that are
    // already here.
    for (const auto &[asked, records] : m_held) {
        if (asked.channel == channel && asked.span.Covers(day)) {
            if (held)
                *held = records;
            return Need::Held;
        }
    }
    const bool pending = std::any_of(m_pending.begin(), m_pending.end(), [&](const auto &entry) {
        return entry.second.channel == channel && entry.second.span.Covers(day);
    });
    return pending ? Need::Pending : Need::Search;
}

void DayRecordSearches::Started(uint32_t id, const GUID &channel, Span span)
{
    // An id reported again replaces its earlier entry.
    m_pending[id] = Asked{channel, span};
}

bool DayRecordSearches::IsPending(uint32_t id) const
{
    return m_pending.count(id) != 0;
}

bool DayRecordSearches::Answer(uint32_t id, const record_list &records)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return false;
    // A copy, because the erase below destroys the entry.
    const Asked asked = it->second;
    m_pending.erase(it);
    // Only an identical span is replaced; overlapping ones stay side by side, and Ask takes the
    // first that covers the day.
    std::erase_if(m_held, [&](const auto &entry) {
        return entry.first.channel == asked.channel && entry.first.span == asked.span;
    });
    m_held.emplace_back(asked, records);
    return true;
}

bool DayRecordSearches::Forget(uint32_t id)
{
    return m_pending.erase(id) != 0;
}

void DayRecordSearches::DropHeld()
{
    m_held.clear();
}

std::set<uint32_t> DayRecordSearches::Pending() const
{
    std::set<uint32_t> ids;
    for (const auto &[id, asked] : m_pending)
        ids.insert(id);
    return ids;
}

std::set<uint32_t> DayRecordSearches::TakePending()
{
    std::set<uint32_t> ids = Pending();
    m_pending.clear();
    return ids;
}
