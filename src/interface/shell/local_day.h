// Days of the local calendar against the UTC seconds the records carry:
// what the main frame and the play window search and show by day.
#pragma once

#include "common/pdate.h"

#include <cstdint>
#include <string>
#include <vector>

// The local date of UTC seconds (0 reads as 1970-01-01).
PDate LocalDate(int64_t utcSeconds);
// UTC seconds of a local time of day on a day.
uint32_t UtcSecondsOf(PDate day, int hour, int minute, int second);
// On the day the clocks go back one hour reads twice: at a moment of it,
// " " and the zone's abbreviation there (" BST", " GMT"; its offset such as
// " +0100" where the zone has no abbreviation), which tells the first
// reading from the repeated one; "" at every other moment.
std::string RepeatedHourMark(int64_t utcSeconds);
// The local date and time of UTC seconds, "YYYY-MM-DD hh:mm:ss", with the
// repeated hour's mark.
std::string LocalDateTimeText(int64_t utcSeconds);
// The local time of day alone, "hh:mm:ss", with the repeated hour's mark.
std::string LocalTimeText(int64_t utcSeconds);
// UTC seconds of a local date and time read back from such a text: the
// reading its mark (the text after "hh:mm:ss") names; without a mark, or
// with one that names neither reading, the calendar's own choice.
int64_t UtcSecondsOfReading(PDate day, PTime time, const std::string &mark);

// One local day on the UTC time line, as the time bars show it: from its
// first moment (local midnight) to the next day's, 23, 24 or 25 hours
// where the clocks change. A moment of the day is placed by its seconds
// since the start ("elapsed"); the local clock names it. The zone is the
// C library's at construction.
class LocalDay {
public:
    // 1970-01-01.
    LocalDay() : LocalDay(PDate()) {}
    explicit LocalDay(PDate day);

    PDate Date() const { return m_date; }
    // UTC seconds of its first moment.
    int64_t Start() const { return m_start; }
    // Seconds until the next day starts.
    int64_t Length() const { return m_length; }
    // UTC seconds of its last second, the end of a search of the day.
    int64_t Last() const { return m_start + m_length - 1; }

    // The local clock's seconds since the day's midnight at a moment of
    // the day; the next day's midnight reads 86400 (24:00).
    int64_t ClockAt(int64_t elapsed) const;

    // A moment of the day at which the local clock reads `clock`.
    struct Mark {
        int64_t elapsed;
        int64_t clock;
    };
    // The moments in [from, to] (elapsed) at which the local clock reads a
    // whole multiple of `every` seconds (a divisor of a day), in time
    // order: the hour the clocks go back is marked twice, the hour they
    // skip not at all.
    std::vector<Mark> ClockMarks(double from, double to, int every) const;

private:
    // A stretch of the day under one UTC offset: [from, to) elapsed, and
    // the clock's reading less the elapsed seconds there.
    struct Span {
        int64_t from, to, clockLessElapsed;
    };
    const Span &SpanAt(int64_t elapsed) const;

    PDate m_date;
    int64_t m_start = 0;
    int64_t m_length = 0;
    std::vector<Span> m_spans;
};
