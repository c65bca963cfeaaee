// The searches over an in-memory set of logs: list operations, the XML
// answers, buffer-sized record answers, handles and last errors.
#include "avpstore.h"
#include "avpstore/search/keyframe_search_task.h"
#include "avpstore/search/search_tasks.h"
#include "avpstore/engine/task_manager.h"
#include "common/time_value.h"
#include "platform/last_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>

namespace search_tasks_test {

namespace {

// Logs of channels on no disk: enough for every search but the lengths.
class CMemorySources : public CTaskSources {
public:
    std::list<record_log_hd_item> records;
    std::list<detail_log_hd_item> details;

    // A null node matches every channel. The range is inclusive at both ends, and a record with
    // end 0 is still open, so it matches any range that ends at or after its start. Matches are
    // appended; out is not cleared.
    bool SearchRecordLogs(const GUID *node, uint32_t start, uint32_t end, std::list<record_log_hd_item> &out) override
    {
        for (const record_log_hd_item &r : records)
            if ((IsNullGuid(*node) || r.channel == *node) && (r.end == 0 || r.end >= start) && r.start <= end)
                out.push_back(r);
        return true;
    }
    // The range works as for the records. One shared bit is enough for the mask, so an event of
    // type 0x2002 is found by mask 2 as well as by 0x2000.
    bool SearchDetailLogs(const GUID *node, uint32_t mask, uint32_t start, uint32_t end,
                          std::list<detail_log_hd_item> &out) override
    {
        for (const detail_log_hd_item &d : details)
            if ((IsNullGuid(*node) || d.channel == *node) && (d.type & mask) && (d.end == 0 || d.end >= start) &&
                d.start <= end)
                out.push_back(d);
        return true;
    }
    bool GetSectionSpans(const GUID *, uint32_t, uint32_t, uint32_t, std::list<section_span> &) override
    {
        return true;
    }
};

// The bytes are set in place, not through the GUID's number fields, so the order of two channels
// in memory is known on any machine.
GUID Channel(uint8_t first, uint8_t last = 0)
{
    GUID g{};
    reinterpret_cast<uint8_t *>(&g)[0] = first;
    reinterpret_cast<uint8_t *>(&g)[15] = last;
    return g;
}

// Channels and records with a detail log of the same span each.
void Record(CMemorySources &s, const GUID &channel, uint32_t start, uint32_t end, uint32_t type = 2)
{
    s.records.push_back({channel, start, end});
    s.details.push_back({channel, type, start, end});
}

// Channel and type are the same for all items, so the list operations under test can tell them
// apart by their spans alone.
period_list Periods(std::initializer_list<std::pair<uint32_t, uint32_t>> spans)
{
    period_list out;
    for (auto [s, e] : spans)
        out.push_back({GUID_NULL, 0, s, e, 0});
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> Spans(const period_list &l)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const log_period &p : l)
        out.emplace_back(p.start, p.end);
    return out;
}

uint32_t Utc(int y, int mo, int d, int h, int mi, int s)
{
    kivotest::ScopedTimeZone utc("UTC");
    return static_cast<uint32_t>(CTimeValue(y, mo, d, h, mi, s).Seconds());
}

class SearchTasks : public ::testing::Test {
protected:
    // The context only points at the fixture's sources. They are declared before the registry and
    // so outlive it and the tasks registered there.
    task_context Context() { return task_context{&sources, nullptr, &registry.Pool()}; }
    // Each call uses up one answer of the task, so a test that looks at the text twice must keep
    // the string. A failed or finished search gives an empty string.
    std::string Answer(uint32_t handle)
    {
        void *out = nullptr;
        int n = registry.GetNext(handle, &out);
        return n > 0 ? std::string(static_cast<const char *>(out), size_t(n)) : std::string();
    }
    // The text of an item starts 6 characters after its tag, the length of "<item>", and runs to
    // the next '<'. Only tags without attributes are found.
    std::vector<std::string> Items(const std::string &xml)
    {
        std::vector<std::string> out;
        for (size_t at = xml.find("<item>"); at != std::string::npos; at = xml.find("<item>", at + 1))
            out.push_back(xml.substr(at + 6, xml.find('<', at + 6) - at - 6));
        return out;
    }

    CMemorySources sources;
    CTaskManager registry;
};

} // namespace

TEST(SearchLists, SortAndCoalesceMergesUpToTheFirstOpenItem)
{
    struct Case {
        period_list in;
        std::vector<std::pair<uint32_t, uint32_t>> out;
    } cases[] = {
        {Periods({{30, 40}, {10, 20}, {20, 25}}), {{10, 25}, {30, 40}}},
        {Periods({{10, 20}, {15, 0}, {30, 40}}), {{10, 0}, {30, 40}}},
        {Periods({{10, 50}, {12, 20}, {21, 60}}), {{10, 60}}},
        {Periods({{10, 0}, {5, 8}, {20, 30}, {25, 35}}), {{5, 8}, {10, 0}, {20, 30}, {25, 35}}},
    };
    // Touching spans merge: 10-20 and 20-25 give 10-25. A span inside another must not shorten it:
    // after 12-20 the end stays 50, so 21-60 still joins and gives 10-60. Merging stops at the
    // first open item, which is why 20-30 and 25-35 stay apart behind 10-0 in the last row.
    for (Case &c : cases) {
        SortAndCoalesce(c.in);
        EXPECT_EQ(Spans(c.in), c.out);
    }
}

TEST(SearchLists, ClipKeepsTheOverlapsAndOpenEnds)
{
    struct Case {
        period_list x, y;
        std::vector<std::pair<uint32_t, uint32_t>> out;
    } cases[] = {
        {Periods({{10, 100}}), Periods({{0, 20}, {30, 40}, {90, 200}}), {{10, 20}, {30, 40}, {90, 100}}},
        {Periods({{10, 0}}), Periods({{20, 30}, {40, 0}}), {{20, 30}, {40, 0}}},
        {Periods({{10, 20}}), Periods({{20, 30}}), {}},
        {Periods({{10, 20}, {50, 60}}), Periods({{15, 0}}), {{15, 20}, {50, 60}}},
    };
    // The result replaces the first list, and one item may become several. An end is exclusive, so
    // 10-20 and 20-30 share nothing, while an open end stays open only where both sides are open.
    for (Case &c : cases) {
        ClipPeriods(c.x, c.y);
        EXPECT_EQ(Spans(c.x), c.out);
    }
}

// The clip as its rule reads, item by item over the whole second list: the
// one-pass clip must give the same on sorted lists of any shape.
TEST(SearchLists, ClipEqualsItsRuleOnRandomLists)
{
    // The second list must be sorted by start, as the first break relies on it. Take 10-100
    // against 0-20, 30-40 and 90-200: the pieces are 10-20, 30-40 and 90-100, and the last one
    // uses the item up.
    auto rule = [](const period_list &x, const period_list &y) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (log_period a : x)
            for (const log_period &b : y) {
                if (a.end != 0 && b.start >= a.end)
                    break;
                if (b.end != 0 && a.start >= b.end)
                    continue;
                // Zero means no end, so a plain minimum would be wrong: the other end counts if
                // one is zero, and the piece is open if both are.
                uint32_t end = a.end == 0 ? b.end : b.end == 0 ? a.end : std::min(a.end, b.end);
                out.emplace_back(std::max(a.start, b.start), end);
                if (end == 0 || end == a.end)
                    break;
                // The rest of the item starts where the piece ended, so overlapping items of the
                // second list do not yield the same time twice. The item is a copy, which leaves
                // the caller's list as it was.
                a.start = end;
            }
        return out;
    };
    // The seed is fixed, so a failing round number leads to the same two lists on the next run.
    std::mt19937 random(16);
    auto list = [&](int n) {
        period_list l;
        for (int i = 0; i < n; ++i) {
            uint32_t start = random() % 200, length = random() % 30;
            l.push_back({GUID_NULL, 0, start, random() % 12 == 0 ? 0 : start + length, 0});
        }
        SortAndCoalesce(l);
        if (random() % 2)
            l.sort([](const log_period &a, const log_period &b) { return a.start < b.start; });
        return l;
    };
    for (int round = 0; round < 500; ++round) {
        period_list x = list(int(random() % 12)), y = list(int(random() % 12));
        // The expected spans are taken first because ClipPeriods changes x in place.
        auto expected = rule(x, y);
        ClipPeriods(x, y);
        ASSERT_EQ(Spans(x), expected) << "round " << round;
    }
}

TEST_F(SearchTasks, DatesOfARecordOverMidnightUnderTwoZones)
{
    // 23:00 to 01:00 local time, once in a zone without and once in a zone
    // with daylight saving on the night its clocks go forward.
    struct Case {
        const char *zone;
        int y, mo, d;
        std::vector<std::string> days;
    } cases[] = {
        {"UTC", 2024, 3, 5, {"2024-03-05", "2024-03-06"}},
        {"Europe/Berlin", 2024, 3, 30, {"2024-03-30", "2024-03-31"}},
        {"America/New_York", 2024, 12, 31, {"2024-12-31", "2025-01-01"}},
        // Clocks go from 00:00 straight to 01:00: the day has no midnight.
        {"America/Havana", 2024, 3, 9, {"2024-03-09", "2024-03-10"}},
    };
    for (const Case &c : cases) {
        // The zone must be in force both when the start is computed and when the task turns it
        // into dates, so it is held for the whole round.
        kivotest::ScopedTimeZone zone(c.zone);
        CMemorySources s;
        uint32_t start = static_cast<uint32_t>(CTimeValue(c.y, c.mo, c.d, 23, 0, 0).Seconds());
        // The length is added in elapsed seconds. In Havana the hour after 23:59 is skipped, so
        // this record ends at 02:00 local time on the next day.
        Record(s, Channel(1), start, start + 7200);
        task_context context{&s, nullptr, &registry.Pool()};
        GUID channel = Channel(1);
        uint32_t h = registry.Register(new CSearchRecordDateTask(&channel, 1, context));
        ASSERT_NE(h, 0u) << c.zone;
        std::string xml = Answer(h);
        EXPECT_EQ(Items(xml), c.days) << c.zone;
        EXPECT_NE(xml.find("<response version=\"1.0\">"), std::string::npos);
        EXPECT_NE(xml.find("<status>success</status>"), std::string::npos);
        EXPECT_NE(xml.find("<content type=\"list\">"), std::string::npos);
        void *out = nullptr;
        // The error is cleared first, so the code checked below can only come from this GetNext.
        // The dates came as one answer, and the second call finds nothing left.
        plat::SetLastError(0);
        EXPECT_EQ(registry.GetNext(h, &out), -1);
        EXPECT_EQ(plat::GetLastError(), AVPSTORE_ERR_NO_MORE_DATA);
        EXPECT_TRUE(registry.Destroy(h));
    }
}

TEST_F(SearchTasks, DaysCountOnlyWhereARecordingMeetsAnEvent)
{
    GUID a = Channel(1), b = Channel(2);
    uint32_t day = Utc(2024, 3, 5, 0, 0, 0);
    sources.records.push_back({a, day + 100, day + 200});
    sources.details.push_back({b, 2, day + 150, day + 160}); // any channel's event counts
    sources.records.push_back({a, day + 86400 * 3, day + 86400 * 3 + 10}); // no event: not listed
    GUID both[] = {a, b};
    // The recording of a at 100-200 and the event of b at 150-160 overlap, which is enough to list
    // March 5. The ten seconds recorded on March 8 meet no event.
    uint32_t h = registry.Register(new CSearchRecordDateTask(both, 2, Context()));
    EXPECT_EQ(Items(Answer(h)), std::vector<std::string>{"2024-03-05"});
    registry.Destroy(h);
}

TEST_F(SearchTasks, OpenRecordCountsUpToNow)
{
    // The days from three days ago to today, as the C library prints them.
    kivotest::ScopedTimeZone utc("UTC");
    uint32_t now = static_cast<uint32_t>(CTimeValue::Now().Seconds());
    std::vector<std::string> days;
    for (int back = 3; back >= 0; --back) {
        // Steps of 86400 seconds hit each date once because UTC has no clock changes. The oldest
        // day comes first, as in the answer.
        time_t t = time_t(now) - back * 86400;
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
        days.push_back(text);
    }
    Record(sources, Channel(1), now - 3 * 86400, 0);
    // A null list with a count of 0 searches all channels.
    uint32_t h = registry.Register(new CSearchRecordDateTask(nullptr, 0, Context()));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Items(Answer(h)), days);
    registry.Destroy(h);
}

TEST_F(SearchTasks, ChannelSearchListsEachChannelOnceInByteOrder)
{
    uint32_t day = Utc(2024, 3, 5, 0, 0, 0);
    // By stored bytes low comes first; by its first field as a number, and
    // by its text, high would.
    GUID high = Channel(0xF0, 1), low = Channel(0x01, 0xFF), mid = Channel(0x80);
    // On a little-endian machine low is stored as 01 00 00 F0 and reads as 0xF0000001, while high
    // is stored as F0 00 00 01 and reads as 0x010000F0. The two orders therefore disagree, and the
    // asserts below make sure of it before the answer is judged.
    reinterpret_cast<uint8_t *>(&low)[3] = 0xF0;
    reinterpret_cast<uint8_t *>(&high)[3] = 0x01;
    ASSERT_LT(high.Data1, low.Data1);
    ASSERT_LT(GuidToString(high), GuidToString(low));
    Record(sources, high, day + 10, day + 20);
    Record(sources, low, day + 30, day + 40);
    Record(sources, high, day + 50, day + 60);
    Record(sources, mid, day + 86400 * 2, day + 86400 * 2 + 5); // another day
    sources.details.push_back({low, 1, day + 35, day + 36});

    // The time need not be midnight: an hour into the day still selects the whole of March 5.
    uint32_t h = registry.Register(new CSearchRecordChannelTask(day + 3600, Context()));
    ASSERT_NE(h, 0u);
    std::string xml = Answer(h);
    std::string expected = "<itemType></itemType>";
    size_t at = xml.find(expected);
    ASSERT_NE(at, std::string::npos) << xml;
    size_t first = xml.find("id=\"" + GuidToString(low) + "\"");
    size_t second = xml.find("id=\"" + GuidToString(high) + "\"");
    EXPECT_LT(at, first);
    EXPECT_LT(first, second);
    // The channel high has two recordings that day, so a second entry would turn up behind the
    // first.
    EXPECT_EQ(xml.find("id=\"" + GuidToString(high) + "\"", second + 1), std::string::npos);
    EXPECT_EQ(xml.find(GuidToString(mid)), std::string::npos);

    // Time 0 selects no single day, so the channel recorded two days later is listed too.
    uint32_t all = registry.Register(new CSearchRecordChannelTask(0, Context()));
    EXPECT_NE(Answer(all).find(GuidToString(mid)), std::string::npos);
    registry.Destroy(h);
    registry.Destroy(all);
}

TEST_F(SearchTasks, RecordLogsComeBackABufferAtATime)
{
    GUID ch = Channel(7);
    sources.records.push_back({ch, 1000, 1000 + 3121 * 10});
    // Each event lasts 5 seconds and is followed by a gap of 5, so none merge and 3121 items
    // remain. An item takes 84 bytes: the first answer holds 3120 of them, 262080 bytes, and the
    // second holds the one left over.
    for (uint32_t i = 0; i < 3121; ++i)
        sources.details.push_back({ch, 2, 1000 + i * 10, 1000 + i * 10 + 5});

    uint32_t h = registry.Register(new CSearchRECLogTask(&ch, 1, 0xFFFFFFFF, 0, 0xFFFFFFF0, false, Context()));
    ASSERT_NE(h, 0u);
    void *out = nullptr;
    ASSERT_EQ(registry.GetNext(h, &out), 262080);
    const record_log_item *items = static_cast<const record_log_item *>(out);
    EXPECT_EQ(items[0].channel, ch);
    EXPECT_EQ(items[0].type, 2u);
    EXPECT_EQ(items[0].start, 1000u);
    EXPECT_EQ(items[0].end, 1005u);
    EXPECT_EQ(items[3119].start, 1000u + 3119 * 10);
    ASSERT_EQ(registry.GetNext(h, &out), 84);
    EXPECT_EQ(static_cast<const record_log_item *>(out)->start, 1000u + 3120 * 10);
    plat::SetLastError(0);
    EXPECT_EQ(registry.GetNext(h, &out), -1);
    EXPECT_EQ(plat::GetLastError(), AVPSTORE_ERR_NO_MORE_DATA);
    registry.Destroy(h);
}

TEST_F(SearchTasks, RecordLogsOfSeveralChannelsAndTypesByStart)
{
    GUID a = Channel(1), b = Channel(2);
    sources.records.push_back({a, 100, 400});
    sources.records.push_back({b, 150, 0});
    sources.details.push_back({a, 1, 50, 120});  // clipped to the recording: 100-120
    sources.details.push_back({a, 8, 110, 130}); // another type stays apart
    sources.details.push_back({a, 1, 115, 200}); // merged with the first of its type
    sources.details.push_back({b, 0x2000, 160, 170});
    sources.details.push_back({b, 0x2002, 180, 0});
    GUID both[] = {a, b};
    uint32_t h = registry.Register(new CSearchRECLogTask(both, 2, 0xFFFFFFFF, 0, 1000, false, Context()));
    void *out = nullptr;
    // For type 1, 50-120 is cut to 100-120 and joins 115-200 as 100-200. Type 8 overlaps it but
    // keeps its own item. The event of type 0x2000 gives no item, while 0x2002 is listed with both
    // bits and its open end. The order is by start, across channels.
    ASSERT_EQ(registry.GetNext(h, &out), 3 * 84);
    const record_log_item *r = static_cast<const record_log_item *>(out);
    EXPECT_EQ(std::make_tuple(r[0].type, r[0].start, r[0].end), std::make_tuple(1u, 100u, 200u));
    EXPECT_EQ(std::make_tuple(r[1].type, r[1].start, r[1].end), std::make_tuple(8u, 110u, 130u));
    EXPECT_EQ(std::make_tuple(r[2].type, r[2].start, r[2].end), std::make_tuple(0x2002u, 180u, 0u));
    EXPECT_EQ(r[2].channel, b);
    registry.Destroy(h);

    // The bit 0x2000 alone selects nothing.
    plat::SetLastError(0);
    // Given the mask 0x2000, the source above would match both events of b, so it is the task that
    // turns this search down.
    EXPECT_EQ(registry.Register(new CSearchRECLogTask(&b, 1, 0x2000, 0, 1000, false, Context())), 0u);
    EXPECT_EQ(plat::GetLastError(), AVPSTORE_ERR_NO_RECORD);
}

TEST_F(SearchTasks, HandlesCountFromOneAndFailuresUseNone)
{
    Record(sources, Channel(1), 100, 200);
    GUID ch = Channel(1), none = Channel(9);
    // A search that finds nothing gets handle 0 and uses up no number, so the successes around the
    // failures are numbered 1 and 2.
    EXPECT_EQ(registry.Register(new CSearchRecordDateTask(&none, 1, Context())), 0u);
    EXPECT_EQ(registry.Register(new CSearchRecordDateTask(&ch, 1, Context())), 1u);
    EXPECT_EQ(registry.Register(new CSearchTagTask(0, 1000, Context())), 0u);
    EXPECT_EQ(registry.Register(new CSearchRecordDateTask(&ch, 1, Context())), 2u);

    void *out = nullptr;
    plat::SetLastError(0);
    EXPECT_EQ(registry.GetNext(0, &out), -1);
    EXPECT_EQ(plat::GetLastError(), AVPSTORE_ERR_INVALID_TASK);
    EXPECT_TRUE(registry.Destroy(1));
    plat::SetLastError(0);
    EXPECT_FALSE(registry.Destroy(1));
    EXPECT_EQ(plat::GetLastError(), AVPSTORE_ERR_INVALID_TASK);
    FILETIME t{};
    // Unlike GetNext and Destroy, Switch leaves the last error alone for an unknown handle. A
    // start value other than 0 shows that it is neither replaced nor cleared.
    plat::SetLastError(5);
    EXPECT_FALSE(registry.Switch(1, &CTaskBase::Keyframe, &t));
    EXPECT_EQ(plat::GetLastError(), 5u);
    registry.DestroyAll();
}

TEST_F(SearchTasks, KeyframeSearchStepIsAtLeastOneSecond)
{
    GUID ch = Channel(1);
    // Spreading 1000 keyframes over 100 seconds gives 100 / 1000 = 0 in whole seconds, and a step
    // of 0 would not move the search on, so it is raised to 1. Ten keyframes give 100 / 10 = 10.
    CSearchKeyframesTask few(ch, 100, 200, 1000, Context());
    EXPECT_EQ(few.Step(), 1u);
    CSearchKeyframesTask ten(ch, 100, 200, 10, Context());
    EXPECT_EQ(ten.Step(), 10u);
}

} // namespace search_tasks_test
