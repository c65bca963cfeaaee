// The main frame's record searches without a window: the span of the days
// around a day and which days it covers, on a day whose clocks go forward
// too; what a channel's day needs (a search, the one under way, the
// answer held), and what an answer, a failure and a stop do.
#include "interface/windows/day_record_searches.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace day_record_searches_test {

namespace {

typedef DayRecordSearches::Need Need;

PDate Day(int year, int month, int day)
{
    PDate d;
    d.SetDate(day, month, year);
    return d;
}

GUID Channel(uint8_t n)
{
    GUID g{};
    g.Data1 = 0xDA000000u + n;
    g.Data4[7] = n;
    return g;
}

record_list Records(uint32_t start, uint32_t end)
{
    record_list records(1);
    records.front().start = start;
    records.front().end = end;
    return records;
}

std::vector<std::pair<uint32_t, uint32_t>> Spans(const record_list &records)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const record_list_item &r : records)
        out.emplace_back(r.start, r.end);
    return out;
}

} // namespace

TEST(DayRecordSearches, TheSpanIsTheDayBeforeToTheDayAfterAndCoversThoseThree)
{
    struct Case {
        const char *zone;
        PDate day;
        uint32_t start, end;
    };
    // 2024-03-10: New York's clocks go forward (a day of 23 hours); the
    // first day of the records' time starts no earlier than its start.
    const Case cases[] = {
        {"UTC", Day(2024, 3, 10), 1709942400, 1710201599},
        {"America/New_York", Day(2024, 3, 10), 1709960400, 1710215999},
        {"America/New_York", Day(2024, 3, 9), 1709874000, 1710129599},
        {"UTC", Day(1970, 1, 1), 0, 172799},
    };
    for (const Case &c : cases) {
        kivotest::ScopedTimeZone zone(c.zone);
        const DayRecordSearches::Span span = DayRecordSearches::Around(c.day);
        EXPECT_EQ(span.start, c.start) << c.zone << " " << c.day.ToString();
        EXPECT_EQ(span.end, c.end) << c.zone << " " << c.day.ToString();
        const int64_t julian = c.day.GetJulianDay();
        for (int64_t d = julian - 2; d <= julian + 2; ++d)
            EXPECT_EQ(span.Covers(PDate(d)), d >= julian - 1 && d <= julian + 1 && d >= Day(1970, 1, 1).GetJulianDay())
                << c.zone << " " << PDate(d).ToString();
    }
    // One second short at either end covers the day no more.
    kivotest::ScopedTimeZone zone("UTC");
    const DayRecordSearches::Span around = DayRecordSearches::Around(Day(2024, 3, 10));
    EXPECT_FALSE((DayRecordSearches::Span{around.start + 1, around.end}.Covers(Day(2024, 3, 9))));
    EXPECT_FALSE((DayRecordSearches::Span{around.start, around.end - 1}.Covers(Day(2024, 3, 11))));
}

TEST(DayRecordSearches, AChannelsDayNeedsASearchUntilOneCoversItThenItsAnswer)
{
    kivotest::ScopedTimeZone zone("UTC");
    DayRecordSearches searches;
    const PDate mar10 = Day(2024, 3, 10), mar11 = Day(2024, 3, 11), mar12 = Day(2024, 3, 12);
    EXPECT_EQ(searches.Ask(Channel(1), mar10), Need::Search);
    searches.Started(7, Channel(1), DayRecordSearches::Around(mar10));
    record_list held = Records(1, 2);
    const struct {
        uint8_t channel;
        PDate day;
        Need need;
    } pending[] = {
        {1, mar10, Need::Pending}, {1, mar11, Need::Pending}, {1, Day(2024, 3, 9), Need::Pending},
        {1, mar12, Need::Search},  {2, mar10, Need::Search},
    };
    for (const auto &c : pending)
        EXPECT_EQ(searches.Ask(Channel(c.channel), c.day, &held), c.need) << int(c.channel) << " " << c.day.ToString();
    EXPECT_EQ(Spans(held), Spans(Records(1, 2))) << "nothing held yet";
    EXPECT_TRUE(searches.IsPending(7));
    EXPECT_FALSE(searches.IsPending(8));

    EXPECT_FALSE(searches.Answer(8, Records(5, 6))) << "not its search";
    ASSERT_TRUE(searches.Answer(7, Records(10, 20)));
    EXPECT_FALSE(searches.Answer(7, Records(30, 40))) << "answered once";
    EXPECT_TRUE(searches.Pending().empty());
    EXPECT_EQ(searches.Ask(Channel(1), mar11, &held), Need::Held);
    EXPECT_EQ(Spans(held), Spans(Records(10, 20)));
    EXPECT_EQ(searches.Ask(Channel(1), mar12), Need::Search);

    // A later answer of the same channel and span takes the place of the
    // one held; the one of another span stays beside it.
    searches.Started(9, Channel(1), DayRecordSearches::Around(mar10));
    EXPECT_EQ(searches.Ask(Channel(1), mar10), Need::Held) << "held before pending";
    searches.Started(10, Channel(1), DayRecordSearches::Around(Day(2024, 3, 13)));
    ASSERT_TRUE(searches.Answer(9, Records(11, 21)));
    ASSERT_TRUE(searches.Answer(10, Records(50, 60)));
    searches.Ask(Channel(1), mar10, &held);
    EXPECT_EQ(Spans(held), Spans(Records(11, 21)));
    searches.Ask(Channel(1), mar12, &held);
    EXPECT_EQ(Spans(held), Spans(Records(50, 60)));
}

TEST(DayRecordSearches, AFailureHoldsNothing_AStopDropsWhatIsHeldButNotTheSearchesUnderWay)
{
    kivotest::ScopedTimeZone zone("UTC");
    DayRecordSearches searches;
    const PDate day = Day(2024, 3, 10);
    searches.Started(1, Channel(1), DayRecordSearches::Around(day));
    searches.Started(2, Channel(2), DayRecordSearches::Around(day));
    searches.Started(3, Channel(3), DayRecordSearches::Around(day));
    EXPECT_TRUE(searches.Forget(1));
    EXPECT_FALSE(searches.Forget(1));
    EXPECT_EQ(searches.Ask(Channel(1), day), Need::Search) << "a failed search holds nothing";
    ASSERT_TRUE(searches.Answer(2, record_list{}));
    EXPECT_EQ(searches.Ask(Channel(2), day), Need::Held) << "an empty answer is an answer";

    searches.DropHeld();
    EXPECT_EQ(searches.Ask(Channel(2), day), Need::Search);
    EXPECT_EQ(searches.Ask(Channel(3), day), Need::Pending);
    EXPECT_EQ(searches.Pending(), std::set<uint32_t>{3});
    EXPECT_EQ(searches.TakePending(), std::set<uint32_t>{3});
    EXPECT_TRUE(searches.Pending().empty());
    EXPECT_FALSE(searches.Answer(3, record_list{})) << "taken: its answer counts no more";
}

} // namespace day_record_searches_test
