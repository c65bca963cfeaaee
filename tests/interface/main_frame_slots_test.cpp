// The main frame's coordination, with stand-in panels and services: the
// hub's answers copied and posted, own answers applied once and closed,
// the shown day kept in step, the searches of a day and of the play
// window's channels, and the event list's channels.
#include "interface/frame_fixture.h"

#include "interface/shell/err_log_stream.h"
#include "interface/windows/main_frame.h"
#include "streamctrl/hub/event_notify_code.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <fstream>

namespace main_frame_slots_test {

using namespace uitest;

namespace {

typedef std::vector<std::string> Lines;

// UTC seconds of 2024-03-05 in UTC: its midnight and its last second.
constexpr uint32_t kMar5 = 1709596800;
constexpr uint32_t kMar5End = kMar5 + 86399;

PDate Day(int year, int month, int day)
{
    PDate d;
    d.SetDate(day, month, year);
    return d;
}

record_list_item Record(uint32_t start, uint32_t end, uint32_t type)
{
    record_list_item r{};
    r.start = start;
    r.end = end;
    r.type = type;
    return r;
}

// What reached the stand-ins, without the layouts.
Lines Calls()
{
    Lines out;
    for (const std::string &line : TakeRoutes()) {
        if (line.find("OnLayout") == std::string::npos)
            out.push_back(line);
    }
    return out;
}

class FrameSlots : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        links.nodes = {{11, 0}, {12, 3}, {13, 5}};
        links.selectedPane = 2;
        Start();
        Settle();
        m_payloads = LiveUIPayloadCount();
    }
    void TearDown() override
    {
        DrainPosted();
        EXPECT_EQ(LiveUIPayloadCount(), m_payloads) << "every posted copy freed once";
        FrameTest::TearDown();
    }

    // The hub's answer for a stream, through the frame's notification.
    void Answer(uint32_t code, uint32_t id, const GUID *channel = nullptr, const record_list *records = nullptr)
    {
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = code;
        e.dwId = id;
        e.dwParam = reinterpret_cast<uintptr_t>(channel);
        e.dwValue = reinterpret_cast<uintptr_t>(records);
        frame->OnNotify(e, nullptr);
    }

    // A started search of the day's records for node, answered with id.
    void SearchDayOf(unsigned node, uint32_t id)
    {
        links.searchIds = {id};
        frame->slot_playChannels({node});
        TakeRoutes();
    }

private:
    long m_payloads = 0;
};

} // namespace

TEST_F(FrameSlots, ARecordListIsCopiedPostedAndAppliedOnceItsEndOfNowFilled)
{
    SearchDayOf(12, 500);
    const GUID channel = ChannelGuid(12);
    record_list records{Record(100, 200, 1), Record(300, 0, 4)};
    const uint32_t before = uint32_t(PDateTime::CurrentDateTime().ToUtcSeconds());
    Answer(NOTIFY_RECORD_LIST, 500, &channel, &records);
    const uint32_t after = uint32_t(PDateTime::CurrentDateTime().ToUtcSeconds());
    // What the hub pointed to may go at once: the copy is the frame's own.
    records.clear();
    EXPECT_TRUE(Calls().empty()) << "nothing happens on the hub's thread";
    DrainPosted();
    const Lines calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    const std::string prefix = "viewer.SetRecordList 12 100-200:1,300-";
    ASSERT_EQ(calls[0].rfind(prefix, 0), 0u) << calls[0];
    const uint32_t now = uint32_t(std::stoul(calls[0].substr(prefix.size())));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(calls[1], "play.SetRecordList 12 100-200:1,300-" + std::to_string(now) + ":4");
    EXPECT_EQ(calls[2], "links.CloseStream 500");
    EXPECT_TRUE(frame->GetSearches().empty());

    // Another event of the hub is not even posted.
    const long live = LiveUIPayloadCount();
    Answer(NOTIFY_FRAME_ACK, 500);
    EXPECT_EQ(LiveUIPayloadCount(), live);
}

TEST_F(FrameSlots, OnlyOwnAnswersActEachSearchIsClosedOnceAndAStopKeepsTheSearches)
{
    SearchDayOf(11, 500);
    SearchDayOf(12, 501);
    SearchDayOf(13, 502);
    frame->slot_stopPlay(false);
    TakeRoutes();
    EXPECT_EQ(frame->GetSearches(), (std::set<uint32_t>{500, 501, 502}));
    const GUID c11 = ChannelGuid(11), c12 = ChannelGuid(12);
    const record_list one{Record(10, 20, 2)};
    struct Step {
        uint32_t code, id;
        const GUID *channel;
        const record_list *records;
        Lines calls;
    };
    const Step steps[] = {
        {NOTIFY_RECORD_LIST_EMPTY, 501, &c12, nullptr, {"play.SetRecordList 12 -", "links.CloseStream 501"}},
        // Its id left the set: a second answer changes nothing.
        {NOTIFY_RECORD_LIST_EMPTY, 501, &c12, nullptr, {}},
        {NOTIFY_RECORD_LIST, 501, &c12, &one, {}},
        // Another owner's search.
        {NOTIFY_RECORD_LIST, 999, &c11, &one, {}},
        // Started before the stop, still applied.
        {NOTIFY_RECORD_LIST,
         500,
         &c11,
         &one,
         {"viewer.SetRecordList 11 10-20:2", "play.SetRecordList 11 10-20:2", "links.CloseStream 500"}},
        {NOTIFY_DATE_LIST_FAILED, 502, nullptr, nullptr, {"links.CloseStream 502"}},
        {NOTIFY_DATE_LIST_FAILED, 502, nullptr, nullptr, {}},
    };
    for (const Step &s : steps) {
        Answer(s.code, s.id, s.channel, s.records);
        DrainPosted();
        EXPECT_EQ(Calls(), s.calls) << s.code << " " << s.id;
    }
    EXPECT_TRUE(frame->GetSearches().empty());
}

TEST_F(FrameSlots, AnswersWithoutTheirChannelOrListAreReportedAndOnlyCloseTheirSearch)
{
    const GUID channel = ChannelGuid(11);
    const record_list one{Record(10, 20, 2)};
    struct Case {
        uint32_t code;
        const GUID *channel;
        const record_list *records;
    };
    const Case cases[] = {{NOTIFY_RECORD_LIST, nullptr, &one},
                          {NOTIFY_RECORD_LIST, &channel, nullptr},
                          {NOTIFY_RECORD_LIST_EMPTY, nullptr, nullptr}};
    uint32_t id = 700;
    for (const Case &c : cases) {
        SearchDayOf(11, id);
        wintest::ExpectReports reports;
        Answer(c.code, id, c.channel, c.records);
        DrainPosted();
        EXPECT_EQ(Calls(), Lines({"links.CloseStream " + std::to_string(id)})) << c.code;
        EXPECT_EQ(reports.Texts().size(), 1u) << c.code;
        ++id;
    }
    EXPECT_TRUE(frame->GetSearches().empty());
}

TEST_F(FrameSlots, TheShownDayRestartsOnlyWhenNewOrWhenEveryPaneStopped)
{
    kivotest::TempDir dir;
    ASSERT_TRUE(ErrLogStream::Open(dir.File("errLog.txt")));
    const Lines select = {"viewer.Reset",
                          "play.StopAll 0",
                          "viewer.SetDay 2024-03-05",
                          "viewer.SetCursor " + std::to_string(kMar5),
                          "play.SetDayStart " + std::to_string(kMar5),
                          "list.SetPlayingDay 2024-03-05",
                          "list.SelectDate"};
    frame->slot_selectDate(Day(2024, 3, 5));
    EXPECT_EQ(Calls(), select);
    EXPECT_EQ(frame->GetCurrentDay(), Day(2024, 3, 5));
    links.allStopped = false;
    frame->slot_selectDate(Day(2024, 3, 5));
    EXPECT_EQ(Calls(), Lines()) << "the day shown while a pane plays";
    links.allStopped = true;
    frame->slot_selectDate(Day(2024, 3, 5));
    EXPECT_EQ(Calls(), select) << "the day shown after every pane stopped";
    links.allStopped = false;
    frame->slot_selectDate(Day(2024, 3, 6));
    EXPECT_EQ(Calls().size(), select.size()) << "another day while a pane plays";

    frame->slot_stopPlay(true);
    EXPECT_EQ(Calls(), Lines({"viewer.Reset", "play.StopAll 1"}));
    EXPECT_EQ(frame->GetCurrentDay(), PDate());
    ErrLogStream::Open(dir.File("other.txt"));
    std::ifstream trace(dir.File("errLog.txt"));
    std::string line;
    int stops = 0;
    while (std::getline(trace, line))
        stops += line == "MainFrame::slot_stopPlay";
    EXPECT_EQ(stops, 4);
}

TEST_F(FrameSlots, ChannelsPlaySearchTheDaysAroundTheShownDayOfEveryKnownNode)
{
    frame->slot_selectDate(Day(2024, 3, 5));
    TakeRoutes();
    links.searchIds = {0, 600};
    wintest::ExpectReports reports;
    frame->slot_playChannels({11, 99, 12});
    // 2024-03-04 00:00:00 to 2024-03-06 23:59:59: the days around.
    const std::string days = std::to_string(kMar5 - 86400) + " " + std::to_string(kMar5End + 86400);
    EXPECT_EQ(Calls(), Lines({"play.ShowVideoArea 1", "play.PlayChannels 11,99,12",
                              "links.OpenRecordSearch g4107 " + days + " 0xffffffff 259 1 -> 0",
                              "links.OpenRecordSearch g4108 " + days + " 0xffffffff 259 1 -> 600",
                              "links.StartStream 600"}));
    EXPECT_EQ(reports.Texts().size(), 1u) << "the missing node 99";
    EXPECT_EQ(frame->GetSearches(), std::set<uint32_t>{600}) << "a search that did not open is not kept";
}

TEST_F(FrameSlots, ChannelInformationAtHalfPastMidnightSearchesTheDaysAround)
{
    panels.viewer.rows = 2;
    __ChannelInfo info;
    info.channels = {11, 12, 13};
    info.dayStart = kMar5 + 1800;
    info.dayEnd = 1;
    frame->slot_playChannelInfo(info);
    // 2024-03-04 00:00:00 to 2024-03-06 23:59:59.
    const std::string window = "1709510400 1709769599";
    EXPECT_EQ(Calls(), Lines({"viewer.AssignRow 0 11",
                              "links.OpenRecordSearch g4107 " + window + " 0xffffffff 259 1 -> 500",
                              "links.StartStream 500", "viewer.AssignRow 1 12",
                              "links.OpenRecordSearch g4108 " + window + " 0xffffffff 259 1 -> 501",
                              "links.StartStream 501",
                              "links.OpenRecordSearch g4109 " + window + " 0xffffffff 259 1 -> 502",
                              "links.StartStream 502", "list.SetPlayingChannels 11,12,13", "list.SelectDate"}));
    EXPECT_EQ(frame->GetChannelList(), (std::vector<unsigned>{11, 12, 13}));
    EXPECT_EQ(frame->GetSearchStart(), 1709510400u);
    EXPECT_EQ(frame->GetSearchEnd(), 1709769599u);
    info.channels = {13};
    frame->slot_playChannelInfo(info);
    EXPECT_EQ(frame->GetChannelList(), std::vector<unsigned>{13}) << "the list starts afresh";
}

TEST_F(FrameSlots, PositionsOfAnotherDayMoveThePlayListSeeksWithinTheDayDoNot)
{
    frame->slot_selectDate(Day(2024, 3, 5));
    TakeRoutes();
    const uint32_t noon = kMar5 + 43200, nextMorning = kMar5 + 86400 + 36000;
    frame->slot_seekTime(noon);
    EXPECT_EQ(Calls(), Lines({"play.Seek " + std::to_string(noon)}));
    frame->slot_playPosition(noon);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(noon)}));
    frame->slot_playPosition(nextMorning);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(nextMorning), "viewer.SetDay 2024-03-06",
                              "list.SetPlayingDay 2024-03-06", "list.SelectDate"}));
    frame->slot_seekTime(noon);
    EXPECT_EQ(Calls(), Lines({"play.Seek " + std::to_string(noon), "list.SetPlayingDay 2024-03-05",
                              "list.SelectDate"}));
    // While a clip is marked the time bar shows the day of the earlier end.
    for (auto [clip, day] : {std::pair{noon, "2024-03-05"}, {nextMorning + 60, "2024-03-06"}}) {
        panels.play->clipStart = clip;
        frame->slot_playPosition(nextMorning);
        const Lines calls = Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[1], std::string("viewer.SetDay ") + day) << clip;
    }
}

// Play that runs into the next day (across midnight, or on past the day's
// last record) takes the time bar with it: its day, and its rows the new
// day's records of the channels they show; the play list's day follows as
// before. The days around the chosen one were searched with it: their
// answers serve, and only a day beyond them is searched. Positions within
// the day, and no position, move nothing.
TEST_F(FrameSlots, TheTimeBarFollowsTheDayThatPlaysWithItsRows)
{
    frame->slot_selectDate(Day(2024, 3, 5));
    __ChannelInfo info;
    info.channels = {11, 12};
    info.dayStart = kMar5;
    frame->slot_playChannelInfo(info);
    TakeRoutes();
    const uint32_t late = kMar5End - 5, early = kMar5End + 6;
    frame->slot_playPosition(late);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(late)}));
    frame->slot_playPosition(early);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(early), "viewer.SetDay 2024-03-06",
                              "list.SetPlayingDay 2024-03-06", "list.SelectDate"}))
        << "the searches under way cover the next day";
    // The answers fill the rows.
    const GUID c11 = ChannelGuid(11), c12 = ChannelGuid(12);
    const record_list records{Record(kMar5 + 86400, kMar5 + 86400 + 60, 2)};
    const std::string spans = std::to_string(kMar5 + 86400) + "-" + std::to_string(kMar5 + 86400 + 60) + ":2";
    Answer(NOTIFY_RECORD_LIST, 500, &c11, &records);
    Answer(NOTIFY_RECORD_LIST_EMPTY, 501, &c12);
    DrainPosted();
    EXPECT_EQ(Calls(), Lines({"viewer.SetRecordList 11 " + spans, "play.SetRecordList 11 " + spans,
                              "links.CloseStream 500", "play.SetRecordList 12 -", "links.CloseStream 501"}));
    frame->slot_playPosition(early + 10);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(early + 10)}));
    // Back across midnight in reverse: the day before again, from the
    // answers held.
    frame->slot_playPosition(late);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(late), "viewer.SetDay 2024-03-05",
                              "viewer.SetRecordList 11 " + spans, "play.SetRecordList 11 " + spans,
                              "viewer.SetRecordList 12 -", "play.SetRecordList 12 -",
                              "list.SetPlayingDay 2024-03-05", "list.SelectDate"}));
    // A day beyond those searched: the days around it are.
    links.searchIds = {702, 703};
    const uint32_t mar7 = kMar5 + 2 * 86400 + 10;
    frame->slot_playPosition(mar7);
    const std::string around7 = std::to_string(kMar5 + 86400) + " " + std::to_string(kMar5End + 3 * 86400);
    EXPECT_EQ(Calls(), Lines({"viewer.SetCursor " + std::to_string(mar7), "viewer.SetDay 2024-03-07",
                              "links.OpenRecordSearch g4107 " + around7 + " 0xffffffff 259 1 -> 702",
                              "links.StartStream 702",
                              "links.OpenRecordSearch g4108 " + around7 + " 0xffffffff 259 1 -> 703",
                              "links.StartStream 703", "list.SetPlayingDay 2024-03-07", "list.SelectDate"}));
    frame->slot_playPosition(0);
    const Lines none = Calls();
    const auto setsDay = [](const std::string &line) { return line.starts_with("viewer.SetDay"); };
    EXPECT_TRUE(std::none_of(none.begin(), none.end(), setsDay)) << "no time is no day";
}

// A double click on a day of the play list posts a stop, the day and its
// channels; the play window then posts its channels' information. Each
// channel is searched once for the day and the days around it (two
// searches a channel once, the day's and the three days'), and play that
// reaches the next day searches nothing more (once a third). A stop drops
// what was held: the next double click searches again.
TEST_F(FrameSlots, ADoubleClickOnADaySearchesEachChannelOnce)
{
    const auto searches = [](const Lines &calls) {
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string &line) { return line.starts_with("links.OpenRecordSearch"); });
    };
    const auto doubleClick = [&](PDate day) {
        PostUIMessage(main, UIMSG_STOP_PLAY, false);
        PostUIMessage(main, UIMSG_SELECT_DATE, day);
        PostUIMessage(main, UIMSG_PLAY_CHANNELS, ChannelIdList{11, 12, 13});
        __ChannelInfo info;
        info.channels = {11, 12, 13};
        info.dayStart = UtcSecondsOf(day, 0, 0, 0);
        PostUIMessage(main, UIMSG_CHANNEL_INFO, std::move(info));
        DrainPosted();
        return Calls();
    };
    EXPECT_EQ(searches(doubleClick(Day(2024, 3, 5))), 3);
    EXPECT_EQ(frame->GetSearches(), (std::set<uint32_t>{500, 501, 502}));
    frame->slot_playPosition(kMar5End + 60);
    EXPECT_EQ(searches(Calls()), 0) << "play into the next day";
    // Each answer shows once on the time bar and the play window.
    const record_list one{Record(kMar5 + 60, kMar5 + 120, 1)};
    for (uint32_t id : {500u, 501u, 502u}) {
        const GUID channel = ChannelGuid(11 + id - 500);
        Answer(NOTIFY_RECORD_LIST, id, &channel, &one);
    }
    DrainPosted();
    const Lines shown = Calls();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string &line) { return line.starts_with("viewer.SetRecordList"); }),
              3);
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string &line) { return line.starts_with("play.SetRecordList"); }),
              3);
    EXPECT_TRUE(frame->GetSearches().empty());
    EXPECT_EQ(searches(doubleClick(Day(2024, 3, 5))), 3) << "the same day again, after a stop";
}

TEST_F(FrameSlots, EventChannelsOfOneIdShowItsPaneOfTwoReopenOthersDoNothing)
{
    struct Case {
        ChannelIdList ids;
        Lines calls;
    };
    const Case cases[] = {
        {{12}, {"play.OnPaneDoubleClick 2", "play.OnPaneDoubleClick 3"}},
        {{12, 13}, {"links.ReopenPane 12 2"}},
        {{11, 12, 13}, {}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        frame->slot_playEventChannels(c.ids);
        EXPECT_EQ(Calls(), c.calls) << Ids(c.ids);
    }
    wintest::ExpectReports reports;
    frame->slot_playEventChannels({99});
    EXPECT_EQ(Calls(), Lines());
    EXPECT_EQ(reports.Texts().size(), 1u);
}

// Away from UTC the positions, seeks and channel information of 00:30 and
// 23:30 local time belong to that local day, also on a day whose clocks
// go forward; the searches span the local days around.
TEST_F(FrameSlots, TimesBelongToTheirLocalDayInEveryZone)
{
    struct Zone {
        const char *name;
        uint32_t halfPastMidnight, halfPastEleven;
        uint32_t dayBeforeStart, dayAfterEnd;
    };
    // 2024-03-10, when New York's clocks went forward.
    const Zone zones[] = {
        {"UTC", 1710030600, 1710113400, 1709942400, 1710201599},
        {"Asia/Shanghai", 1710001800, 1710084600, 1709913600, 1710172799},
        {"America/New_York", 1710048600, 1710127800, 1709960400, 1710215999},
    };
    for (const Zone &z : zones) {
        kivotest::ScopedTimeZone zone(z.name);
        for (uint32_t t : {z.halfPastMidnight, z.halfPastEleven}) {
            frame->slot_playPosition(1);
            TakeRoutes();
            frame->slot_playPosition(t);
            EXPECT_EQ(frame->GetCurrentDay(), Day(2024, 3, 10)) << z.name << " position " << t;
            frame->slot_seekTime(1);
            frame->slot_seekTime(t);
            EXPECT_EQ(frame->GetCurrentDay(), Day(2024, 3, 10)) << z.name << " seek " << t;
            __ChannelInfo info;
            info.channels = {11};
            info.dayStart = t;
            frame->slot_playChannelInfo(info);
            EXPECT_EQ(frame->GetSearchStart(), z.dayBeforeStart) << z.name << " " << t;
            EXPECT_EQ(frame->GetSearchEnd(), z.dayAfterEnd) << z.name << " " << t;
        }
        // The searches under way end: the next one is searched anew.
        for (uint32_t id : frame->GetSearches())
            Answer(NOTIFY_DATE_LIST_FAILED, id);
        DrainPosted();
        TakeRoutes();
        links.searchIds = {800};
        frame->slot_playChannels({11});
        EXPECT_EQ(Calls()[2], "links.OpenRecordSearch g4107 " + std::to_string(z.dayBeforeStart) + " " +
                                  std::to_string(z.dayAfterEnd) + " 0xffffffff 259 1 -> 800")
            << z.name;
    }
}

} // namespace main_frame_slots_test
