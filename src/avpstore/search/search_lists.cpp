#include "avpstore/search/search_lists.h"

#include "common/time_value.h"
#include "common/xml_document.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

// The earlier of two ends, 0 counting as open.
uint32_t EarlierEnd(uint32_t a, uint32_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return std::min(a, b);
}

tinyxml2::XMLElement *AnswerContent(CXmlDocument &doc)
{
    tinyxml2::XMLElement *root = doc.AddElement("response", "");
    doc.SetAttribute(root, "version", "1.0");
    doc.AddChildElement(root, "status", "success");
    tinyxml2::XMLElement *content = doc.AddChildElement(root, "content", "");
    doc.SetAttribute(content, "type", "list");
    return content;
}

uint32_t LocalMidnight(int year, int month, int day)
{
    return static_cast<uint32_t>(CTimeValue(year, month, day, 0, 0, 0).Seconds());
}

// The local midnight that begins the day of t. Found from the local time of
// t alone where that midnight exists (converting to local time reads the
// zone once; converting back looks it up again on every call when TZ is
// unset); otherwise the calendar normalises the day's start.
uint32_t MidnightOf(uint32_t t)
{
    std::tm tm{};
    if (!plat::EpochToLocal(t, tm))
        return t;
    int64_t guess = int64_t(t) - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    std::tm at{};
    if (guess >= 0 && plat::EpochToLocal(guess, at) && at.tm_hour == 0 && at.tm_min == 0 && at.tm_sec == 0 &&
        at.tm_mday == tm.tm_mday && at.tm_mon == tm.tm_mon && at.tm_year == tm.tm_year)
        return static_cast<uint32_t>(guess);
    return LocalMidnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The midnight of the next local day: a day lasts 23 to 25 hours, so 27
// hours on lies within the next day.
uint32_t NextMidnight(uint32_t midnight)
{
    uint64_t inNextDay = uint64_t(midnight) + 27 * 3600;
    return inNextDay > 0xFFFFFFFFull ? midnight : MidnightOf(static_cast<uint32_t>(inNextDay));
}

} // namespace

void AppendPeriods(const std::list<record_log_hd_item> &items, period_list &out)
{
    for (const record_log_hd_item &i : items)
        out.push_back(log_period{i.channel, 0, i.start, i.end, 0});
}

void AppendPeriods(const std::list<detail_log_hd_item> &items, period_list &out)
{
    for (const detail_log_hd_item &i : items)
        out.push_back(log_period{i.channel, i.type, i.start, i.end, 0});
}

void SortAndCoalesce(period_list &items)
{
    items.sort([](const log_period &a, const log_period &b) { return a.start < b.start; });
    auto current = items.begin();
    if (current == items.end())
        return;
    auto it = std::next(current);
    while (current->end != 0 && it != items.end()) {
        if (it->start > current->end) {
            current = it++;
            continue;
        }
        if (it->end == 0)
            current->end = 0;
        else if (it->end > current->end)
            current->end = it->end;
        it = items.erase(it);
    }
}

void ClipPeriods(period_list &x, const period_list &y)
{
    // One pass over both: y is sorted by start, so an item of y that ends
    // before one of x starts ends before every later one of x (sorted too)
    // starts, and is never looked at again.
    period_list out;
    auto from = y.begin();
    uint32_t lastStart = 0;
    for (log_period a : x) {
        if (a.start < lastStart)
            from = y.begin(); // x out of order: start over rather than miss
        lastStart = a.start;
        while (from != y.end() && from->end != 0 && from->end <= a.start)
            ++from;
        for (auto b = from; b != y.end(); ++b) {
            if (a.end != 0 && b->start >= a.end)
                break;
            if (b->end != 0 && a.start >= b->end)
                continue;
            log_period piece = a;
            piece.start = std::max(a.start, b->start);
            piece.end = EarlierEnd(a.end, b->end);
            out.push_back(piece);
            if (piece.end == 0 || piece.end == a.end)
                break;
            a.start = piece.end;
        }
    }
    x.swap(out);
}

void CoalesceByType(period_list &items)
{
    std::map<uint32_t, period_list> groups;
    for (const log_period &p : items)
        groups[p.type].push_back(p);
    items.clear();
    for (auto &group : groups) {
        SortAndCoalesce(group.second);
        items.merge(group.second, [](const log_period &a, const log_period &b) { return a.start < b.start; });
    }
}

uint32_t EndOrNow(uint32_t end, uint32_t now)
{
    return end != 0 ? end : now;
}

std::string DateAnswer(const std::set<uint32_t> &localMidnights)
{
    CXmlDocument doc;
    tinyxml2::XMLElement *content = AnswerContent(doc);
    for (uint32_t day : localMidnights) {
        CTimeValue t(day, 0);
        char text[32];
        std::snprintf(text, sizeof(text), "%u-%02u-%02u", unsigned(t.GetYear()), unsigned(t.GetMonth()),
                      unsigned(t.GetDay()));
        doc.AddChildElement(content, "item", text);
    }
    return doc.ToString();
}

std::string ChannelAnswer(const std::set<GUID, GuidLess> &channels)
{
    CXmlDocument doc;
    tinyxml2::XMLElement *content = AnswerContent(doc);
    doc.AddChildElement(content, "itemType", "");
    for (const GUID &channel : channels)
        doc.SetAttributeGuid(doc.AddChildElement(content, "item", ""), "id", channel);
    return doc.ToString();
}

void AddLocalDays(uint32_t first, uint32_t last, std::set<uint32_t> &days)
{
    uint32_t lastMidnight = MidnightOf(last);
    for (uint32_t midnight = MidnightOf(first); midnight <= lastMidnight;) {
        days.insert(midnight);
        uint32_t following = NextMidnight(midnight);
        if (following <= midnight)
            break;
        midnight = following;
    }
}
