// What the user is told of recordings that cannot be read or shown. The
// engine's damage events are told at once as damage, the first of each
// channel in a play. Recorded time that gives no picture is told as not
// shown: a play with none at all, a first picture of another day, and at
// normal speed a late first picture, a jump over recorded time and an end
// before the recordings' end; once per play and channel, never for time
// that was not recorded, within the slack never, and as damage where the
// engine said the time is damaged.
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
    EXPECT_EQ(n->why, UnreadableRecordings::Why::NotShown);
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

// Engine damage events and pictures in, notices out, step by step. Every
// play is of the day of kDay from its midnight, its records listed first
// (10:00-10:10, 11:00-11:10) unless a case says they come later.
TEST(UnreadableRecordings, EngineDamageIsToldAtOnceAndApartFromWhatWasNotShown)
{
    using Why = UnreadableRecordings::Why;
    enum Kind { GivenRecords, Damage, Picture, PicturesTo, End };
    struct Told {
        Why why;
        uint32_t from, to;
        std::optional<uint32_t> instead;
    };
    struct Step {
        Kind kind;
        unsigned channel;
        uint32_t a, b;         // damage [a, b); a picture at a; pictures every second a..b
        bool exact;            // pictures at normal speed
        std::optional<Told> told;
    };
    constexpr unsigned kOther = 9;
    const uint32_t kEnd = k11h + 600;
    struct Case {
        const char *name;
        bool recordsFirst;
        std::vector<Step> steps;
    } cases[] = {
        {"damage before any picture is told at once, its span to the recording's end",
         true,
         {{Damage, kChannel, k10h + 100, kNextDay + 500, true, Told{Why::Damaged, k10h + 100, kEnd, std::nullopt}},
          {End, kChannel, 0, 0, true, std::nullopt}}},
        {"a cut recording is told where its pictures stop, while another channel plays",
         true,
         {{PicturesTo, kOther, k10h, k10h + 300, true, std::nullopt},
          {PicturesTo, kChannel, k10h, k10h + 200, true, std::nullopt},
          {Damage, kChannel, k10h + 200, k10h + 600, true, Told{Why::Damaged, k10h + 200, k10h + 600, std::nullopt}},
          {PicturesTo, kOther, k10h + 301, k10h + 400, true, std::nullopt},
          {End, kChannel, 0, 0, true, std::nullopt}}},
        {"each channel's first damage is told, the second of a channel is not",
         true,
         {{Damage, kChannel, k10h, k10h + 600, true, Told{Why::Damaged, k10h, k10h + 600, std::nullopt}},
          {Damage, kOther, k11h, k11h + 60, true, Told{Why::Damaged, k11h, k11h + 60, std::nullopt}},
          {Damage, kChannel, k11h, k11h + 600, true, std::nullopt}}},
        {"no picture and no damage said: not shown, never damaged",
         true,
         {{End, kChannel, 0, 0, true, Told{Why::NotShown, k10h, kEnd, std::nullopt}}}},
        {"time without pictures apart from the damage said is told as not shown too",
         true,
         {{Damage, kChannel, k11h + 500, k11h + 600, true, Told{Why::Damaged, k11h + 500, k11h + 600, std::nullopt}},
          {PicturesTo, kChannel, k10h, k10h + 100, true, std::nullopt},
          {Picture, kChannel, k11h, 0, true, Told{Why::NotShown, k10h + 101, k10h + 600, k11h}}}},
        {"time without pictures where damage was said is damage, told once",
         true,
         {{PicturesTo, kChannel, k10h, k10h + 100, true, std::nullopt},
          {Damage, kChannel, k10h + 100, k10h + 600, true, Told{Why::Damaged, k10h + 100, k10h + 600, std::nullopt}},
          {PicturesTo, kChannel, k11h, k11h + 599, true, std::nullopt},
          {End, kChannel, 0, 0, true, std::nullopt}}},
        {"at x16 a jump is no loss, but the engine's damage is told",
         true,
         {{PicturesTo, kChannel, k10h, k10h + 10, false, std::nullopt},
          {Picture, kChannel, k10h + 400, 0, false, std::nullopt},
          {Damage, kChannel, k10h + 400, k10h + 600, false, Told{Why::Damaged, k10h + 400, k10h + 600, std::nullopt}},
          {End, kChannel, 0, 0, false, std::nullopt}}},
        {"at x16 a first picture at exactly the next day's first second: the day gave none",
         true,
         {{Picture, kChannel, kNextDay, 0, false, Told{Why::NotShown, k10h, kEnd, kNextDay}}}},
        {"at x16 a first picture in the day's last second: nothing to tell",
         true,
         {{Picture, kChannel, kNextDay - 1, 0, false, std::nullopt}, {End, kChannel, 0, 0, false, std::nullopt}}},
        {"a first picture of the next day, said damaged before: the day that plays instead is named",
         true,
         {{Damage, kChannel, k10h, k11h + 600, false, Told{Why::Damaged, k10h, kEnd, std::nullopt}},
          {Picture, kChannel, kNextDay, 0, false, Told{Why::Damaged, k10h, kEnd, kNextDay}},
          {End, kChannel, 0, 0, false, std::nullopt}}},
        {"records that come after the first picture are judged then",
         false,
         {{Picture, kChannel, kNextDay + 60, 0, true, std::nullopt},
          {GivenRecords, kChannel, 0, 0, true, Told{Why::NotShown, k10h, kEnd, kNextDay + 60}}}},
        {"damage said before the records: its span as said, the records judge nothing again",
         false,
         {{Damage, kChannel, k10h, k10h + 700, true, Told{Why::Damaged, k10h, k10h + 700, std::nullopt}},
          {End, kChannel, 0, 0, true, std::nullopt},
          {GivenRecords, kChannel, 0, 0, true, std::nullopt}}},
        {"a clean play tells nothing",
         true,
         {{PicturesTo, kChannel, k10h, k10h + 599, true, std::nullopt},
          {PicturesTo, kChannel, k11h, k11h + 599, true, std::nullopt},
          {End, kChannel, 0, 0, true, std::nullopt}}},
    };
    const record_list records = Records({{k10h, k10h + 600}, {k11h, k11h + 600}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UnreadableRecordings w;
        w.Start(kDay, kDay, kNextDay);
        if (c.recordsFirst) {
            for (unsigned channel : {kChannel, kOther})
                EXPECT_FALSE(w.SetRecords(channel, records));
        }
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            std::optional<UnreadableRecordings::Notice> n;
            switch (s.kind) {
            case GivenRecords: n = w.SetRecords(s.channel, records); break;
            case Damage: n = w.OnDamage(s.channel, s.a, s.b); break;
            case Picture: n = w.OnPicture(s.channel, s.a, s.exact); break;
            case PicturesTo:
                for (uint32_t t = s.a; t <= s.b; ++t)
                    if (auto told = w.OnPicture(s.channel, t, s.exact))
                        n = told;
                break;
            case End: n = w.OnEnd(s.channel, s.exact); break;
            }
            ASSERT_EQ(n.has_value(), s.told.has_value());
            if (!n)
                continue;
            EXPECT_EQ(n->channel, s.channel);
            EXPECT_EQ(n->why, s.told->why);
            EXPECT_EQ(n->from, s.told->from);
            EXPECT_EQ(n->to, s.told->to);
            EXPECT_EQ(n->instead, s.told->instead);
        }
    }
    // A new play tells the damage again.
    UnreadableRecordings w;
    w.Start(kDay, kDay, kNextDay);
    EXPECT_TRUE(w.OnDamage(kChannel, k10h, k10h + 5));
    EXPECT_FALSE(w.OnDamage(kChannel, k10h, k10h + 5));
    w.Start(kDay, kDay, kNextDay);
    EXPECT_TRUE(w.OnDamage(kChannel, k10h, k10h + 5));
}

} // namespace

} // namespace unreadable_recordings_test
