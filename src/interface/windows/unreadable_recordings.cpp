#include "interface/windows/unreadable_recordings.h"

#include <algorithm>

void UnreadableRecordings::Start(uint32_t chosen, uint32_t dayStart, uint32_t dayEnd)
{
    m_dayStart = dayStart;
    m_dayEnd = dayEnd;
    for (auto &[id, c] : m_channels) {
        c.ended = c.toldDamage = c.toldNotShown = c.toldInstead = false;
        c.first.reset();
        c.damaged.clear();
    }
    MoveTo(chosen);
}

void UnreadableRecordings::MoveTo(uint32_t second)
{
    m_from = second;
    for (auto &[id, c] : m_channels) {
        c.last.reset();
        c.ended = false;
    }
}

void UnreadableRecordings::Clear()
{
    m_channels.clear();
    m_from = m_dayStart = m_dayEnd = 0;
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::SetRecords(unsigned channel,
                                                                             const record_list &records)
{
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const record_list_item &r : records) {
        // Still recording: up to the end of the day.
        uint32_t end = r.end != 0 ? r.end : m_dayEnd;
        uint32_t from = std::max(r.start, m_dayStart), to = std::min(end, m_dayEnd);
        if (from < to)
            spans.emplace_back(from, to);
    }
    std::sort(spans.begin(), spans.end());
    Channel &c = m_channels[channel];
    c.recorded.clear();
    for (const auto &s : spans) {
        if (!c.recorded.empty() && s.first <= c.recorded.back().second)
            c.recorded.back().second = std::max(c.recorded.back().second, s.second);
        else
            c.recorded.push_back(s);
    }
    // Judged at normal speed only when the pictures came so.
    if (c.ended)
        return JudgeEnd(channel, c, false);
    return c.first ? JudgeFirst(channel, c, false) : std::nullopt;
}

uint32_t UnreadableRecordings::RecordedIn(const Channel &c, uint32_t from, uint32_t to) const
{
    uint32_t seconds = 0;
    for (const auto &[start, end] : c.recorded)
        if (std::max(start, from) < std::min(end, to))
            seconds += std::min(end, to) - std::max(start, from);
    return seconds;
}

std::optional<std::pair<uint32_t, uint32_t>> UnreadableRecordings::RecordedBounds(const Channel &c, uint32_t from,
                                                                                  uint32_t to) const
{
    std::optional<std::pair<uint32_t, uint32_t>> bounds;
    for (const auto &[start, end] : c.recorded) {
        uint32_t a = std::max(start, from), b = std::min(end, to);
        if (a >= b)
            continue;
        if (!bounds)
            bounds = std::make_pair(a, b);
        bounds->second = b;
    }
    return bounds;
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::Tell(unsigned channel, Channel &c, uint32_t from,
                                                                       uint32_t to, std::optional<uint32_t> instead)
{
    auto bounds = RecordedBounds(c, from, to);
    if (!bounds || RecordedIn(c, from, to) <= kSlackSeconds)
        return std::nullopt;
    const Why why = SaidDamaged(c, bounds->first, bounds->second) ? Why::Damaged : Why::NotShown;
    const bool otherDay = instead && *instead >= m_dayEnd;
    bool &told = why == Why::NotShown ? c.toldNotShown : otherDay ? c.toldInstead : c.toldDamage;
    if (told)
        return std::nullopt;
    told = true;
    if (why == Why::Damaged)
        c.toldDamage = true;
    return Notice{channel, bounds->first, bounds->second, instead, why};
}

bool UnreadableRecordings::SaidDamaged(const Channel &c, uint32_t from, uint32_t to)
{
    for (const auto &[a, b] : c.damaged)
        if (a < to && from <= b)
            return true;
    return false;
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::OnDamage(unsigned channel, uint32_t from,
                                                                            uint32_t to)
{
    Channel &c = m_channels[channel];
    to = std::max(from, to);
    c.damaged.emplace_back(from, to);
    if (c.toldDamage)
        return std::nullopt;
    c.toldDamage = true;
    // Its pictures stop at from; the recorded time after it that it may
    // cost ends with the recording, where the records are known.
    if (auto bounds = RecordedBounds(c, from, to))
        to = bounds->second;
    return Notice{channel, from, to, std::nullopt, Why::Damaged};
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::JudgeFirst(unsigned channel, Channel &c,
                                                                             bool exact)
{
    // A first picture of another day says that the chosen day gave none,
    // whatever the speed.
    if (*c.first >= m_dayEnd)
        return Tell(channel, c, m_from, m_dayEnd, *c.first);
    return exact ? Tell(channel, c, m_from, *c.first, *c.first) : std::nullopt;
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::JudgeEnd(unsigned channel, Channel &c, bool exact)
{
    // Nothing came at all: everything recorded from the chosen second on.
    if (!c.last)
        return Tell(channel, c, m_from, m_dayEnd, std::nullopt);
    return exact ? Tell(channel, c, *c.last + 1, m_dayEnd, std::nullopt) : std::nullopt;
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::OnPicture(unsigned channel, uint32_t second,
                                                                            bool exact)
{
    Channel &c = m_channels[channel];
    std::optional<uint32_t> last = c.last;
    c.last = second;
    if (!last && !c.first) {
        c.first = second;
        return JudgeFirst(channel, c, exact);
    }
    if (!last || !exact || second <= *last)
        return std::nullopt;
    return Tell(channel, c, *last + 1, std::min(second, m_dayEnd), second);
}

std::optional<UnreadableRecordings::Notice> UnreadableRecordings::OnEnd(unsigned channel, bool exact)
{
    Channel &c = m_channels[channel];
    c.ended = true;
    return JudgeEnd(channel, c, exact);
}
