#include "interface/shell/local_day.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

PDate LocalDate(int64_t utcSeconds)
{
    return PDateTime::FromUtcSeconds(utcSeconds).GetDate();
}

uint32_t UtcSecondsOf(PDate day, int hour, int minute, int second)
{
    PTime time;
    time.SetHMS(hour, minute, second, 0);
    return uint32_t(PDateTime(day, time).ToUtcSeconds());
}

namespace {

constexpr int64_t kLocalDaySeconds = 86400;
// Zones change their offset on a quarter hour at the finest; between two
// probes this far apart the change is found to the second.
constexpr int64_t kOffsetProbe = 900;

// Local minus UTC at a UTC moment; 0 where the C library cannot tell.
int64_t OffsetAt(int64_t utcSeconds)
{
    std::tm fields{};
    return plat::EpochToLocal(utcSeconds, fields) ? int64_t(fields.tm_gmtoff) : 0;
}

// A zone changes its offset at most once within this far of a moment; the
// offsets a wall time can be read under are those found this far before
// and after it.
constexpr int64_t kOtherOffsetReach = 6 * 3600;

int64_t PositiveMod(int64_t value, int64_t divisor)
{
    const int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

} // namespace

std::string RepeatedHourMark(int64_t utcSeconds)
{
    std::tm here{};
    if (!plat::EpochToLocal(utcSeconds, here))
        return {};
    const int64_t offset = here.tm_gmtoff, wall = utcSeconds + offset;
    bool repeated = false;
    for (int64_t probe : {utcSeconds - kOtherOffsetReach, utcSeconds + kOtherOffsetReach}) {
        // Another moment whose clock reads the same under another offset.
        const int64_t other = OffsetAt(probe);
        repeated = repeated || (other != offset && OffsetAt(wall - other) == other);
    }
    if (!repeated)
        return {};
    if (here.tm_zone && here.tm_zone[0])
        return std::string(" ") + here.tm_zone;
    char text[16];
    const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(text, sizeof text, " %c%02d%02d", offset < 0 ? '-' : '+', int(minutes / 60), int(minutes % 60));
    return text;
}

std::string LocalDateTimeText(int64_t utcSeconds)
{
    return PDateTime::FromUtcSeconds(utcSeconds).ToString() + RepeatedHourMark(utcSeconds);
}

std::string LocalTimeText(int64_t utcSeconds)
{
    return PDateTime::FromUtcSeconds(utcSeconds).GetTime().ToString() + RepeatedHourMark(utcSeconds);
}

int64_t UtcSecondsOfReading(PDate day, PTime time, const std::string &mark)
{
    const int64_t chosen = PDateTime(day, time).ToUtcSeconds();
    if (mark.empty() || RepeatedHourMark(chosen) == mark)
        return chosen;
    const int64_t wall = chosen + OffsetAt(chosen);
    for (int64_t probe : {chosen - kOtherOffsetReach, chosen + kOtherOffsetReach}) {
        const int64_t other = wall - OffsetAt(probe);
        if (other + OffsetAt(other) == wall && RepeatedHourMark(other) == mark)
            return other;
    }
    return chosen;
}

LocalDay::LocalDay(PDate day) : m_date(day)
{
    const PDateTime midnight(day, PTime(0));
    m_start = midnight.ToUtcSeconds();
    m_length = PDateTime(PDate(day.GetJulianDay() + 1), PTime(0)).ToUtcSeconds() - m_start;
    // A date the calendar cannot hold still gets a day of the usual length.
    if (m_length <= 0 || m_length > 2 * kLocalDaySeconds)
        m_length = kLocalDaySeconds;
    // The clock reads the local wall time less the wall time of midnight.
    const int64_t wallMidnight = midnight.GetLocalSeconds();
    const auto clockLessElapsed = [&](int64_t elapsed) { return m_start + OffsetAt(m_start + elapsed) - wallMidnight; };
    int64_t from = 0, reading = clockLessElapsed(0), probed = 0;
    while (probed < m_length) {
        const int64_t at = std::min(probed + kOffsetProbe, m_length);
        if (clockLessElapsed(at) != reading) {
            // The first second of the new offset lies in (probed, at].
            int64_t before = probed, after = at;
            while (after - before > 1) {
                const int64_t mid = before + (after - before) / 2;
                (clockLessElapsed(mid) == reading ? before : after) = mid;
            }
            m_spans.push_back(Span{from, after, reading});
            from = after;
            reading = clockLessElapsed(after);
        }
        probed = at;
    }
    // The last span holds the day's end, the next day's first moment.
    m_spans.push_back(Span{from, m_length + 1, reading});
}

const LocalDay::Span &LocalDay::SpanAt(int64_t elapsed) const
{
    for (const Span &span : m_spans)
        if (elapsed < span.to)
            return span;
    return m_spans.back();
}

int64_t LocalDay::ClockAt(int64_t elapsed) const
{
    return elapsed + SpanAt(elapsed).clockLessElapsed;
}

std::vector<LocalDay::Mark> LocalDay::ClockMarks(double from, double to, int every) const
{
    std::vector<Mark> marks;
    if (every <= 0)
        return marks;
    // Whole seconds from that of `from` on, as far as the day goes.
    const int64_t first = std::max<int64_t>(0, int64_t(std::floor(from)));
    const double last = std::min(to, double(m_length));
    for (const Span &span : m_spans) {
        const int64_t begin = std::max(span.from, first);
        const int64_t c = span.clockLessElapsed;
        for (int64_t t = begin + PositiveMod(-(begin + c), every); t < span.to && double(t) <= last; t += every)
            marks.push_back(Mark{t, t + c});
    }
    return marks;
}
