// What the user is told of recorded time that gives no picture: a play with
// none at all, a first picture of another day, and at normal speed a late
// first picture, a jump over recorded time and an end before the
// recordings' end; once per play and channel, never for time that was not
// recorded, and within the slack never.
#include "interface/windows/unreadable_recordings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <utility>

namespace unreadable_recordings_test {

namespace {

// The day: 2024-06-04 00:00:00 UTC and the next midnight.
constexpr uint32_t kDay = 1717459200, kNextDay = kDay + 86400;
constexpr uint32_t k10h = kDay + 10 * 3600, k11h = kDay + 11 * 3600;
constexpr unsigned kChannel = 7;
constexpr uint32_t kSlack = UnreadableRecordings::kSlackSeconds;

record_list Records(std::initializer_list<std::pair<uint32_t, uint32_t>> spans)
{
    record_list out;
    for (const auto &[start, end] : spans) {
        record_list_item r{};
        r.start = start;
        r.end = end;
        out.push_back(r);
    }
    return out;
}

// The day played from its midnight with records 10:00-10:10 and 11:00-11:10
// (the second also listed twice, overlapping, as two record types are).
UnreadableRecordings Playing()
{
    UnreadableRecordings w;
    w.Start(kDay, kDay, kNextDay);
    EXPECT_FALSE(w.SetRecords(kChannel, Records({{k10h, k10h + 600}, {k11h, k11h + 300}, {k11h + 200, k11h + 600}})));
    return w;
}

void ExpectNotice(const std::optional<UnreadableRecordings::Notice> &n, uint32_t from, uint32_t to,
                  std::optional<uint32_t> instead)
{
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->channel, kChannel);
    EXPECT_EQ(n->from, from);
    EXPECT_EQ(n->to, to);
    EXPECT_EQ(n->instead, instead);
}

TEST(UnreadableRecordings, NoPictureAtAllNamesEveryRecordedSecondFromTheChoice)
{
    for (bool exact : {true, false}) {
        UnreadableRecordings w = Playing();
        ExpectNotice(w.OnEnd(kChannel, exact), k10h, k11h + 600, std::nullopt);
        EXPECT_FALSE(w.OnEnd(kChannel, exact)) << "once per play";
    }
    // Chosen after the first record: only what is recorded from there.
    UnreadableRecordings w = Playing();
    w.Start(k10h + 900, kDay, kNextDay);
    ExpectNotice(w.OnEnd(kChannel, false), k11h, k11h + 600, std::nullopt);
}

TEST(UnreadableRecordings, AFirstPictureOfAnotherDayNamesTheChosenDayAtAnySpeed)
{
    for (bool exact : {true, false}) {
        UnreadableRecordings w = Playing();
        ExpectNotice(w.OnPicture(kChannel, kNextDay + 17 * 3600, exact), k10h, k11h + 600, kNextDay + 17 * 3600);
        EXPECT_FALSE(w.OnEnd(kChannel, exact));
    }
}

// A picture every second over [from, to]; whether any was told.
bool Pictures(UnreadableRecordings &w, uint32_t from, uint32_t to, bool exact = true)
{
    bool told = false;
    for (uint32_t t = from; t <= to; ++t)
        told = w.OnPicture(kChannel, t, exact).has_value() || told;
    return told;
}

TEST(UnreadableRecordings, SkippedRecordedTimeAtNormalSpeedIsNamedBeyondTheSlack)
{
    struct Case {
        const char *name;
        uint32_t first, last, next; // pictures every second from first to last, then one at next
        bool told;
    } cases[] = {
        {"the first picture at the record's start", k10h, k10h + 5, k10h + 6, false},
        {"the first picture within the slack", k10h + kSlack, k10h + 5, k10h + 6, false},
        {"the first picture past the slack", k10h + kSlack + 1, k10h + 5, k10h + 6, true},
        {"a jump within the slack", k10h, k10h + 5, k10h + 6 + kSlack, false},
        {"a jump past the slack", k10h, k10h + 5, k10h + 7 + kSlack, true},
        {"a jump over time not recorded", k10h, k10h + 599, k11h, false},
        {"a jump over the end of one record into the next", k10h, k10h + 598, k11h + 1, false},
        {"a jump over both", k10h, k10h + 590, k11h + 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UnreadableRecordings w = Playing();
        bool told = Pictures(w, c.first, c.last);
        told = w.OnPicture(kChannel, c.next, true).has_value() || told;
        EXPECT_EQ(told, c.told);
        // Not every picture comes at another speed: no jump is told.
        UnreadableRecordings fast = Playing();
        EXPECT_FALSE(Pictures(fast, c.first, c.last, false));
        EXPECT_FALSE(fast.OnPicture(kChannel, c.next, false));
    }
    UnreadableRecordings w = Playing();
    EXPECT_FALSE(Pictures(w, k10h, k10h + 10));
    ExpectNotice(w.OnPicture(kChannel, k10h + 300, true), k10h + 11, k10h + 300, k10h + 300);
    EXPECT_FALSE(w.OnPicture(kChannel, k11h + 300, true)) << "once per play";
}

TEST(UnreadableRecordings, AnEndBeforeTheRecordingsEndNamesTheRest)
{
    UnreadableRecordings w = Playing();
    EXPECT_FALSE(Pictures(w, k10h, k10h + 200));
    ExpectNotice(w.OnEnd(kChannel, true), k10h + 201, k11h + 600, std::nullopt);

    // Played to the last record's end: nothing to tell; nor at x4.
    UnreadableRecordings whole = Playing();
    EXPECT_FALSE(Pictures(whole, k10h, k10h + 599));
    EXPECT_FALSE(Pictures(whole, k11h, k11h + 599));
    EXPECT_FALSE(whole.OnEnd(kChannel, true));
    UnreadableRecordings fast = Playing();
    EXPECT_FALSE(Pictures(fast, k10h, k10h + 200, false));
    EXPECT_FALSE(fast.OnEnd(kChannel, false));
}

TEST(UnreadableRecordings, RecordsThatComeLateAreJudgedThen)
{
    UnreadableRecordings w;
    w.Start(kDay, kDay, kNextDay);
    EXPECT_FALSE(w.OnPicture(kChannel, kNextDay + 60, true));
    ExpectNotice(w.SetRecords(kChannel, Records({{k10h, k10h + 600}})), k10h, k10h + 600, kNextDay + 60);

    UnreadableRecordings ended;
    ended.Start(kDay, kDay, kNextDay);
    EXPECT_FALSE(ended.OnEnd(kChannel, true));
    ExpectNotice(ended.SetRecords(kChannel, Records({{k10h, 0}})), k10h, kNextDay, std::nullopt);
}

TEST(UnreadableRecordings, EachPlayTellsAgainAndAJumpIsNoSkip)
{
    UnreadableRecordings w = Playing();
    EXPECT_TRUE(w.OnEnd(kChannel, true));
    // A new play of the same day, its records kept: told again.
    w.Start(kDay, kDay, kNextDay);
    EXPECT_TRUE(w.OnEnd(kChannel, true));
    // A jump goes on from its time: the pictures after it skip nothing.
    UnreadableRecordings jumped = Playing();
    EXPECT_FALSE(Pictures(jumped, k10h, k10h + 3));
    jumped.MoveTo(k10h + 400);
    EXPECT_FALSE(jumped.OnPicture(kChannel, k10h + 400, true));
    // Nothing plays: nothing known, nothing told.
    jumped.Clear();
    EXPECT_FALSE(jumped.OnEnd(kChannel, true));
}

} // namespace

} // namespace unreadable_recordings_test
