// The play window's transport over the playback controller of the stream
// tests: bar states, play and reverse, pane times, speed, channels to
// panes, splits, seeks, the end of the data, and its handlers' lifetime.
#include "play_window_support.h"

#include "interface/controls/channel_name.h"
#include "interface/controls/image_button.h"
#include "interface/shell/local_day.h"
#include "interface/shell/ui_text.h"
#include "interface/windows/video_func_and_display_dlg.h"
#include "common/helper.h"
#include "common/play_speed.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

namespace play_window_test {

namespace {

using namespace uitest;
// Expected lists with more than one entry need their own parentheses inside EXPECT_EQ, since the
// preprocessor splits macro arguments at commas within braces.
typedef std::vector<std::string> Lines;

// Looks the text up by its key, so the tests compare with whatever wording the program has loaded
// instead of a fixed string.
std::string Tip(const char *key)
{
    return Helper::Instance().GetText(key);
}

// Drives UpdateButtons directly, with nothing playing, so the table alone decides each button. The
// states run in order on one window, so a button that a state forgets to set keeps its last value
// and shows up as a wrong digit.
TEST_F(PlayWindowTest, BarStatesEnableTheirButtonsAndSetThePlayPictures)
{
    // split, prev, next, reverse, play, stop, -30, +30, sound, export, clip, events, full screen
    const int ids[] = {5001, 5002, 5003, 5004, 5005, 5006, 5008, 5010, 5011, 5012, 5013, 5014, 5015};
    // The digits match the ids by place. State 1, "1001111111111", has zeros in places two and
    // three, so 5002 and 5003 are disabled while playing. State 6, "1000110100000", leaves on
    // 5001, 5005, 5006 and 5010.
    struct Case {
        int state;
        const char *enabled; // one digit per id above
        const char *play, *reverse;
    };
    const Case cases[] = {
        {0, "0000000000000", "IDCS_PLAY", "IDCS_PLAY_REWIND"}, {1, "1001111111111", "IDCS_PAUSE", "IDCS_PLAY_REWIND"},
        {2, "1111111111111", "IDCS_PLAY", "IDCS_PLAY_REWIND"}, {3, "1001011001101", "IDCS_PLAY", "IDCS_PLAY_REWIND"},
        {4, "1001111111111", "IDCS_PLAY", "IDCS_PAUSE"},       {5, "1001111111111", "IDCS_PLAY", "IDCS_PLAY_REWIND"},
        {6, "1000110100000", "IDCS_PLAY", "IDCS_PLAY_REWIND"}, {7, "0000000000000", "IDCS_PLAY", "IDCS_PLAY_REWIND"},
        {8, "1000010000000", "IDCS_PLAY", "IDCS_PLAY_REWIND"}};
    bar->SetAudioPictures(true);
    for (const Case &c : cases) {
        play->UpdateButtons(c.state);
        std::string enabled;
        for (int id : ids)
            enabled += bar->GetButton(id)->IsEnabled() ? '1' : '0';
        EXPECT_EQ(enabled, c.enabled) << c.state;
        EXPECT_EQ(bar->GetButton(5005)->GetToolTip(), Tip(c.play)) << c.state;
        EXPECT_EQ(bar->GetButton(5004)->GetToolTip(), Tip(c.reverse)) << c.state;
        // Never governed here.
        for (int id : {5007, 5009, 5016})
            EXPECT_TRUE(bar->GetButton(id)->IsEnabled()) << c.state << " " << id;
        EXPECT_TRUE(bar->GetAudioPicture(false)->IsEnabled()) << c.state;
        EXPECT_EQ(play->GetBarState(), c.state);
    }
    // State 1 is set first so that a refused value has something to disturb. 9 lies just past the
    // table's last state and -1 below its first; both must leave pictures, buttons and the stored
    // state as they were.
    play->UpdateButtons(1);
    for (int state : {9, 12, -1}) {
        play->UpdateButtons(state);
        EXPECT_EQ(bar->GetButton(5005)->GetToolTip(), Tip("IDCS_PAUSE")) << state;
        EXPECT_TRUE(bar->GetButton(5001)->IsEnabled()) << state;
        EXPECT_EQ(play->GetBarState(), 1);
    }
}

// A channel has to play first so that slot_clip has a position to mark. Both states drop the mark,
// but they differ in the rest: state 0 leaves the clip button and the band alone, state 8 resets
// both.
TEST_F(PlayWindowTest, NoDataAndIdleClearTheClipMarkAndNoDataResetsTheClipButtonAndBand)
{
    PlayFrom(1);
    for (int state : {0, 8}) {
        // The mark is set again in each round, because the round before has just cleared it.
        play->slot_clip();
        ASSERT_TRUE(play->IsClipMarkSet());
        bar->SetClipButton(true);
        // Clears what slot_clip and the button may have logged, so that the comparison below sees
        // only the calls made by UpdateButtons.
        timeBar.calls.clear();
        play->UpdateButtons(state);
        EXPECT_FALSE(play->IsClipMarkSet()) << state;
        EXPECT_EQ(bar->GetButton(5013)->GetToolTip(), Tip(state == 8 ? "IDCS_START_TIME" : "IDCS_END_TIME"));
        EXPECT_EQ(timeBar.calls, state == 8 ? Lines{"cancel clip"} : Lines{}) << state;
    }
}

} // namespace

namespace {

// Checks one press from each state that Reach can build, on four layers at once: the calls at the
// port, the window's state, the controller's group state and direction, and the bar.
TEST_F(PlayWindowTest, PlayAndReverseMoveThroughTheTransportTable)
{
    // One row is a starting state, a message number, the port calls the press must cause in order,
    // and the state after it. The last three fields are read from the window and the controller
    // separately, so the two cannot drift apart unnoticed.
    struct Case {
        int from;
        UINT command;
        Lines calls;
        int to;
        bool paused;
        uint32_t group;
        bool reverse;
    };
    // The port's Pause is a toggle: the same "Pause 50" leads from 1 to 2 and back from 2 to 1. A
    // paused group is therefore released before it is turned, as in the row from 2 with 1058:
    // "Pause 50", then "ReversePlay 50". Four panes play, yet one call serves the whole group.
    const Case cases[] = {
        {0, 1057, {}, 0, false, PLAY_STATE_IDLE, false},
        {0, 1058, {}, 0, false, PLAY_STATE_IDLE, false},
        {1, 1057, {"Pause 50"}, 2, true, PLAY_STATE_PAUSED, false},
        {1, 1058, {"ReversePlay 50"}, 4, false, PLAY_STATE_PLAYING, true},
        {2, 1057, {"Pause 50"}, 1, false, PLAY_STATE_PLAYING, false},
        {2, 1058, {"Pause 50", "ReversePlay 50"}, 4, false, PLAY_STATE_PLAYING, true},
        {4, 1057, {"ReversePlay 50"}, 1, false, PLAY_STATE_PLAYING, false},
        {4, 1058, {"Pause 50"}, 5, true, PLAY_STATE_PAUSED, true},
        {5, 1057, {"Pause 50", "ReversePlay 50"}, 1, false, PLAY_STATE_PLAYING, false},
        {5, 1058, {"Pause 50"}, 4, false, PLAY_STATE_PLAYING, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.command);
        // Each row gets a new window, so no pause or direction carries over from the row before.
        Restart();
        Reach(c.from);
        ASSERT_EQ(play->GetPlayState(), c.from);
        // The result is dropped on purpose: reading the calls also clears them, which removes
        // those Reach made on its way to the state.
        PortCalls();
        if (c.command == UIMSG_PLAY_PAUSE)
            play->slot_playPause();
        else
            play->slot_reversePlay();
        EXPECT_EQ(PortCalls(), c.calls);
        EXPECT_EQ(play->GetPlayState(), c.to);
        EXPECT_EQ(play->IsPaused(), c.paused);
        EXPECT_EQ(ctrl.GetPlayState(Group()), c.group);
        EXPECT_EQ(ctrl.IsReverse(Group()), c.reverse);
        // From idle no channel was opened, so there is no transport state for the bar to follow
        // and only the other checks apply.
        if (c.from != 0) {
            EXPECT_EQ(play->GetBarState(), c.to);
        }
    }
}

// The steps build on each other: each one starts from the position and direction that the last one
// left, so their order matters.
TEST_F(PlayWindowTest, APaneTimeMovesThePositionOnlyTheWayThePanesPlay)
{
    PlayFrom(2);
    const uint32_t s0 = StreamOf(0);
    // Opening panes leaves a resync pending; the first pane time the window takes ends it, as the
    // check after the loop shows.
    ASSERT_TRUE(play->IsResyncPending());
    // The command, if there is one, is pressed before the pane time arrives, so the time is judged
    // by the new direction. A posted entry is the message number followed by its value, and an
    // empty list means that nothing was announced.
    struct Step {
        UINT command; // 0: none
        uint32_t stream, time;
        uint32_t position;
        Lines posted;
    };
    const Step steps[] = {
        {0, s0, 1000, 1000, {"1033 1000"}},     // playing forward: later
        {0, s0, 900, 1000, {}},                 // an older picture
        {0, s0, 1000, 1000, {}},                // the same
        {0, s0, 1001, 1001, {"1033 1001"}},
        {1058, s0, 1100, 1001, {}},             // reverse: only earlier
        {0, s0, 950, 950, {"1033 950"}},
        {1058, s0, 990, 990, {"1033 990"}},     // paused in reverse: any change
        {1057, s0, 980, 990, {}},               // playing forward again
        {0, 9999, 5000, 990, {}},               // a stream no pane shows
    };
    // Drops what opening the panes has logged, so the first step is compared with its own post
    // alone.
    log.Take();
    for (const Step &st : steps) {
        SCOPED_TRACE(testing::Message() << st.command << " " << st.time);
        if (st.command == UIMSG_PLAY_PAUSE)
            play->slot_playPause();
        else if (st.command == UIMSG_REVERSE_PLAY)
            play->slot_reversePlay();
        play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, st.stream, st.time));
        EXPECT_EQ(play->GetPlayPosition(), st.position);
        EXPECT_EQ(Posted(), st.posted);
    }
    EXPECT_FALSE(play->IsResyncPending());
    // The pane keeps its own time even where the window refuses it: 980 was too early for the
    // forward position 990, but it is still the last time of pane 0. The 5000 of the unknown
    // stream reached no pane.
    EXPECT_EQ(Pane(0).position, 980u);
}

// The port only knows one step faster or slower, so a speed is reached by as many calls as there
// are table entries between the old and the new one.
TEST_F(PlayWindowTest, TheSpeedStepsThePlayersUntilTheyPlayItAndAResyncAppliesItAgain)
{
    PlayFrom(2);
    // Ends the resync left by opening, so the steps counted below come from slot_setSpeed and not
    // from a speed being applied again.
    play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1000));
    PortCalls();
    play->slot_setSpeed(4);
    // From 1 to 4 is two entries up the table, hence two calls, although two panes play: the steps
    // go to the group, not to each pane.
    EXPECT_EQ(PortCalls(), (Lines{"Fast 50", "Fast 50"}));
    EXPECT_EQ(pc->GetSpeed(), 4);
    play->slot_setSpeed(1);
    EXPECT_EQ(PortCalls(), (Lines{"Slow 50", "Slow 50"}));
    play->slot_setSpeed(-16);
    // From 1 down to -16 is four entries, so the slow speeds follow directly below normal speed,
    // with no entry between.
    EXPECT_EQ(PortCalls(), (Lines{"Slow 50", "Slow 50", "Slow 50", "Slow 50"}));
    EXPECT_EQ(pc->GetSpeed(), -16);
    play->slot_setSpeed(4);
    PortCalls();
    // A jump plays every pane from the new time at normal speed; the next
    // pane time brings the speed back.
    play->slot_forward30s();
    ASSERT_TRUE(play->IsResyncPending());
    // Only the controller falls back to 1 here. The window still remembers 4, which is what the
    // next pane time applies.
    ASSERT_EQ(pc->GetSpeed(), 1);
    // 1031 lies just after the jump's target of 1000 + 30, so it counts as a later picture in
    // forward play and is accepted.
    play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1031));
    EXPECT_EQ(pc->GetSpeed(), 4);
    EXPECT_EQ(play->GetBarState(), PlayWindow::kPlaying);
    EXPECT_FALSE(play->IsResyncPending());
}

// Wherever the play window's speed starts over at x1, the control bar's
// speed menu ticks x1 with it: the tick names the speed that plays.
TEST_F(PlayWindowTest, TheSpeedMenuTicksNormalWheneverTheSpeedStartsOver)
{
    // The lambdas hold the fixture and read play and the stream ids only when they run, so they
    // act on the window that Restart has just made and not on the one that was there when the
    // table was built.
    const std::pair<const char *, std::function<void()>> resets[] = {
        {"stop all", [&] { play->StopAll(false); }},
        {"stop all, welcome", [&] { play->StopAll(true); }},
        {"every pane failed",
         [&] {
             // Both panes have to fail: with one of the two still alive the window does not fall
             // back to no data, and the speed stays.
             play->slot_taskFailed(Copy(NOTIFY_TASK_FAILED, StreamOf(0)));
             play->slot_taskFailed(Copy(NOTIFY_TASK_FAILED, StreamOf(1)));
         }},
    };
    for (const auto &[what, reset] : resets) {
        SCOPED_TRACE(what);
        Restart();
        PlayFrom(2);
        bar->SelectSpeed(5066); // x4
        // SelectSpeed reaches the window by a post, so the queue must be emptied before the
        // window's speed is 4.
        Posted();
        ASSERT_EQ(play->GetSpeed(), 4);
        reset();
        EXPECT_EQ(play->GetSpeed(), 1);
        EXPECT_EQ(bar->GetSpeedIndex(), PlaySpeedTable::kNormalIndex);
        // The speed is checked on both sides of the drain, because a post queued by the menu
        // during the reset could otherwise bring an older speed back afterwards.
        DrainPosted();
        EXPECT_EQ(play->GetSpeed(), 1) << "the menu's post agrees";
    }
}

// The chosen day's midnight (any zone's: 1709609400 is a half-hour zone's)
// is where the next channels open and the position the window reports.
TEST_F(PlayWindowTest, TheChosenDaysStartIsWhereTheChannelsOpen)
{
    // The first and third values are 86400 seconds apart, and the second lies 12600 seconds, three
    // and a half hours, after the first. Rounding to a whole day or hour would therefore miss it.
    for (uint32_t start : {1709596800u, 1709609400u, 1709683200u}) {
        SCOPED_TRACE(start);
        Restart();
        PlayFrom(1);
        // Stopping first gives a window that has already played and been reset, so the positions
        // below can only come from the new day start.
        play->StopAll(false);
        play->SetDayStart(start);
        EXPECT_EQ(play->GetPlayPosition(), start);
        PlayFrom(3);
        for (int pane = 0; pane < 3; ++pane)
            EXPECT_EQ(Pane(pane).position, start) << pane;
        EXPECT_EQ(play->GetPlayPosition(), start);
        // The log holds everything since Restart emptied it, so the entry is searched for and not
        // compared as the whole list.
        const Lines posted = Posted();
        EXPECT_NE(std::find(posted.begin(), posted.end(), "1033 " + std::to_string(start)), posted.end());
    }
}

// One request of the play window takes the group from any item of the
// speed menu to any other, one player step per index of the table between
// them; a value that is no speed of the table steps nothing.
TEST_F(PlayWindowTest, EverySpeedOfTheMenuIsReachedFromEveryOtherInOneRequest)
{
    PlayFrom(2);
    play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1000));
    // Every ordered pair is tried, equal ones included; those must cause no call at all.
    for (int from : PlaySpeedTable::kSpeeds)
        for (int to : PlaySpeedTable::kSpeeds) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            play->slot_setSpeed(from);
            ASSERT_EQ(pc->GetSpeed(), from);
            PortCalls();
            play->slot_setSpeed(to);
            EXPECT_EQ(pc->GetSpeed(), to);
            // The sign gives the direction and the size the number of calls. From 4 to 1 the
            // indexes are 6 and 4, so the result is -2: two "Slow 50" and no "Fast 50". Equal
            // speeds give 0 and an empty list.
            const int steps = PlaySpeeds::IndexOf(to) - PlaySpeeds::IndexOf(from);
            EXPECT_EQ(PortCalls(), Lines(size_t(std::abs(steps)), steps > 0 ? "Fast 50" : "Slow 50"));
        }
    play->slot_setSpeed(1);
    PortCalls();
    // 3 and 5 fall between entries, and 0 and -1 between normal speed and the first slow one. None
    // is rounded to a neighbour; the group stays at the speed set before the loop.
    for (int off : {3, 0, -1, 5}) {
        play->slot_setSpeed(off);
        EXPECT_EQ(PortCalls(), Lines()) << off;
        EXPECT_EQ(pc->GetSpeed(), 1) << off;
    }
}

// Twenty channels are offered to a grid that ends at sixteen panes, so the last four are left out.
TEST_F(PlayWindowTest, ManyChannelsFillThePanesInRingOrderFromTheSelectedOne)
{
    pc->SelectPane(5);
    play->PlayChannels(Channels(1, 20));
    DrainPosted();
    std::map<int, unsigned> expected;
    // The ring starts at pane 5 and wraps: channel 1 goes to pane 5, channel 11 to pane 15,
    // channel 12 to (5 + 11) % 16 = 0 and channel 16 to pane 4.
    for (int n = 0; n < 16; ++n)
        expected[(5 + n) % 16] = unsigned(Node(1 + n));
    EXPECT_EQ(play->GetChannelMap(), expected);
    EXPECT_EQ(play->GetGrid()->GetPaneCount(), 16);
    EXPECT_EQ(bar->GetSplitCount(), 16);
    EXPECT_EQ(play->GetPlayState(), PlayWindow::kPlaying);
}

// Panes 0 to 3 show channels 7 to 10. Playing channel 9 again puts it into the selected pane 0 in
// place of channel 7 and closes pane 2, so a channel is never shown twice.
TEST_F(PlayWindowTest, AChannelShownAlreadyLeavesItsPaneForTheSelectedOne)
{
    PlayFrom(4);
    ASSERT_EQ(play->GetGrid()->GetSelectedPane(), 0);
    play->PlayChannels(ChannelIdList{unsigned(Node(9))});
    DrainPosted();
    EXPECT_EQ(play->GetChannelMap(),
              (std::map<int, unsigned>{{0, unsigned(Node(9))}, {1, unsigned(Node(8))}, {3, unsigned(Node(10))}}));
    EXPECT_FALSE(pc->IsPaneOpen(2));
    EXPECT_EQ(Placed(), (std::map<int, int>{{0, 9}, {1, 8}, {3, 10}}));
}

TEST_F(PlayWindowTest, ALargerSplitReopensEveryMappedPaneAtThePlayPosition)
{
    PlayFrom(4);
    play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1500));
    // A reopened pane gets a new stream id, so the old ids are kept to tell a reopening from a
    // pane that simply played on.
    std::vector<uint32_t> before;
    for (int pane = 0; pane < 4; ++pane)
        before.push_back(StreamOf(pane));
    play->slot_setSplit(9);
    DrainPosted();
    EXPECT_EQ(play->GetGrid()->GetPaneCount(), 9);
    for (int pane = 0; pane < 4; ++pane) {
        EXPECT_NE(StreamOf(pane), before[size_t(pane)]) << pane;
        EXPECT_EQ(Pane(pane).start, 1500u) << pane;
    }
    // The added panes have no channel, but they must already have a place in the layout.
    for (int pane = 4; pane < 9; ++pane) {
        RECT r{};
        play->GetGrid()->GetPaneRect(pane, &r);
        EXPECT_GT(r.right, 0) << pane;
    }
    EXPECT_EQ(bar->GetSplitCount(), 9);
}

// The same count again, or a smaller one, leaves the panes the grid keeps
// playing where they are: their streams stay open.
TEST_F(PlayWindowTest, ASplitNoLargerThanTheGridLeavesItsPanesPlaying)
{
    for (const int split : {4, 1}) {
        SCOPED_TRACE(split);
        Restart();
        PlayFrom(4);
        play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1500));
        // Stream id and start are kept together: a reopening at the position 1500 would change
        // them. For the split to 1 only pane 0 is left to compare.
        std::vector<std::pair<uint32_t, uint32_t>> before;
        for (int pane = 0; pane < split; ++pane)
            before.emplace_back(StreamOf(pane), Pane(pane).start);
        play->slot_setSplit(split);
        DrainPosted();
        ASSERT_EQ(play->GetGrid()->GetPaneCount(), split);
        for (int pane = 0; pane < split; ++pane) {
            EXPECT_TRUE(pc->IsPaneOpen(pane)) << pane;
            EXPECT_EQ(std::make_pair(StreamOf(pane), Pane(pane).start), before[size_t(pane)]) << pane;
        }
    }
}

// Sixteen panes are opened up for ten channels; the other six stay out of the channel map.
TEST_F(PlayWindowTest, TenChannelsEndWithSixteenPanesOpenAndTheIndicatorAtSixteen)
{
    PlayFrom(10);
    EXPECT_EQ(play->GetGrid()->GetPaneCount(), 16);
    EXPECT_EQ(bar->GetSplitCount(), 16);
    for (int pane = 0; pane < 10; ++pane)
        EXPECT_TRUE(pc->IsPaneOpen(pane)) << pane;
    EXPECT_EQ(play->GetChannelMap().size(), 10u);
}

// A seek or a 30-second jump opens every pane again, playing, paused before
// or not: the state says so, and the next play/pause pauses them.
TEST_F(PlayWindowTest, ASeekOrAJumpPlaysAndTheNextPlayPausePauses)
{
    // Each move takes the window as an argument, because Restart replaces the window for every
    // combination.
    const std::pair<const char *, std::function<void(PlayWindow &)>> moves[] = {
        {"seek", [](PlayWindow &w) { w.slot_seek(1500); }},
        {"+30 s", [](PlayWindow &w) { w.slot_forward30s(); }},
        {"-30 s", [](PlayWindow &w) { w.slot_back30s(); }},
    };
    // From reverse play, paused or not, the panes play on backwards and the
    // reverse button then pauses them; only a seek during reverse play
    // turns forward first.
    for (int from : {int(PlayWindow::kPlaying), int(PlayWindow::kPaused), int(PlayWindow::kReverse),
                     int(PlayWindow::kReversePaused)})
        for (const auto &[what, move] : moves) {
            SCOPED_TRACE(testing::Message() << what << " from state " << from);
            // The label is a plain character pointer, so it is turned into a string to compare its
            // text and not its address.
            const bool seek = std::string(what) == "seek";
            // Backwards stays backwards after any move from paused reverse, and after a jump from
            // running reverse. A seek from running reverse ends forward, as does every move from
            // the two forward states.
            const bool reverse =
                from == PlayWindow::kReversePaused || (from == PlayWindow::kReverse && !seek);
            const int plays = reverse ? PlayWindow::kReverse : PlayWindow::kPlaying;
            Restart();
            Reach(from);
            PortCalls();
            move(*play);
            // The panes opened anew (their ports' Play) are turned once
            // after: by the jump itself, or by the seek.
            const std::vector<std::string> calls = PortCalls();
            // The search runs from the end, so it finds the last opening. The prefix must stand at
            // the start of the entry, which keeps "ReversePlay 50" from being taken for a "Play ".
            const auto opened = std::find_if(calls.rbegin(), calls.rend(),
                                             [](const std::string &c) { return c.rfind("Play ", 0) == 0; });
            ASSERT_NE(opened, calls.rend()) << testing::PrintToString(calls);
            // Counts only the calls made after that last opening. A turn made earlier would be
            // lost on the newly opened players, and a second one would turn them back.
            EXPECT_EQ(std::count_if(calls.rbegin(), opened,
                                    [](const std::string &c) { return c.rfind("ReversePlay ", 0) == 0; }),
                      reverse ? 1 : 0)
                << testing::PrintToString(calls);
            EXPECT_EQ(play->GetPlayState(), plays);
            EXPECT_EQ(play->GetBarState(), plays);
            EXPECT_EQ(ctrl.GetPlayState(Group()), uint32_t(PLAY_STATE_PLAYING));
            // The button of the current direction is the one that pauses; the other would turn the
            // panes instead.
            reverse ? play->slot_reversePlay() : play->slot_playPause();
            EXPECT_EQ(play->GetPlayState(), reverse ? PlayWindow::kReversePaused : PlayWindow::kPaused);
            EXPECT_EQ(ctrl.GetPlayState(Group()), uint32_t(PLAY_STATE_PAUSED));
        }
}

// Only channel 7 has a record list, so its end at 2000 is the latest one, against which each seek
// is measured.
TEST_F(PlayWindowTest, ASeekAtOrPastTheLastRecordEndHidesTheFrameAndResetsTheSpeedMenu)
{
    record_list records(1);
    records.front().start = 1000;
    records.front().end = 2000;
    play->SetRecordList(unsigned(Node(7)), records);
    EXPECT_EQ(play->GetLatestRecordEnd(), 2000u);
    PlayFrom(2);
    pc->SetPanePlaying(StreamOf(0));
    // Measures one window of the selection frame; a width of zero counts as hidden.
    auto frameWidth = [&] {
        RECT r{};
        GetWindowRect(play->GetFrame()[2], &r);
        return int(r.right - r.left);
    };
    // One second before the end, exactly at it, and past it. The end itself already counts as
    // past.
    for (uint32_t t : {1999u, 2000u, 2500u}) {
        SCOPED_TRACE(t);
        // Speed and frame are set up anew in each round, since a round at or past the end leaves
        // x1 and a hidden frame behind.
        bar->SelectSpeed(5066); // x4
        play->OnLayout();       // the frame on the selected pane
        Posted();
        ASSERT_GT(frameWidth(), 0);
        play->ZoomInPane(); // a seek starts every pane anew, unzoomed
        ASSERT_TRUE(play->IsZoomed());
        play->Seek(t);
        EXPECT_FALSE(play->IsZoomed());
        const bool past = t >= 2000;
        EXPECT_EQ(frameWidth() > 0, !past);
        // The position is the only logged post. The log also listens for the speed message, so a
        // reset to x1 has to reach window and menu without one.
        EXPECT_EQ(Posted(), Lines{"1033 " + std::to_string(t)});
        // 4 is the index of normal speed and 6 that of x4, so a seek inside the records keeps the
        // chosen speed.
        EXPECT_EQ(bar->GetSpeedIndex(), past ? 4 : 6);
        EXPECT_EQ(play->GetSpeed(), past ? 1 : 4);
    }
}

// OnNotify may run on a thread that owns no window, so it may only post; all changes to bar, frame
// and speed wait until the UI thread takes the message.
TEST_F(PlayWindowTest, TheEndOfAFileIsHandledOnTheUiThreadAlone)
{
    PlayFrom(1);
    pc->SetPanePlaying(StreamOf(0));
    play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1000));
    play->OnLayout();
    bar->SelectSpeed(5067);
    Posted();
    MV_INTERACTION_DEF::event_notify_param e{};
    e.dwCode = NOTIFY_FILE_END;
    e.dwId = StreamOf(0);
    // The layer reports any window call from another thread as a failure.
    std::thread reader([&] { play->OnNotify(e, nullptr); });
    // The event is captured by reference, so the thread has to end before it goes out of scope.
    // Joining also makes the next checks certain to run after the notification.
    reader.join();
    // The notification has returned but the queue is still full, so menu and bar must look as
    // before; the same values are checked again after the drain.
    EXPECT_EQ(bar->GetSpeedIndex(), 7);
    EXPECT_EQ(play->GetBarState(), PlayWindow::kPlaying);
    DrainPosted();
    EXPECT_EQ(bar->GetSpeedIndex(), 4);
    EXPECT_TRUE(pc->IsPaneAtEnd(0));
    EXPECT_EQ(play->GetBarState(), PlayWindow::kAtEnd);
    RECT r{};
    GetWindowRect(play->GetFrame()[0], &r);
    EXPECT_EQ(r.bottom - r.top, 0);
    EXPECT_EQ(play->GetSpeed(), 1);
}

TEST_F(PlayWindowTest, EventsOfStreamsNoPaneShowsChangeNothing)
{
    PlayFrom(2);
    Posted();
    const uint32_t other = 9999;
    // The slots are called directly, each with an id that matches no pane, so it is the slots' own
    // lookup that has to drop the event.
    play->slot_taskDone(Copy(NOTIFY_TASK_DONE, other));
    play->slot_taskFailed(Copy(NOTIFY_TASK_FAILED, other));
    play->slot_fileEnd(Copy(NOTIFY_FILE_END, other));
    for (int pane = 0; pane < 2; ++pane) {
        EXPECT_FALSE(pc->IsPaneAtEnd(pane));
        EXPECT_FALSE(pc->IsPaneNoData(pane));
    }
    // Opening panes does not move the bar by itself, so idle is the untouched state, and any
    // reaction to the foreign events would show.
    EXPECT_EQ(play->GetBarState(), PlayWindow::kIdle);
    EXPECT_EQ(Posted(), Lines{});
}

TEST_F(PlayWindowTest, WhenEveryPaneFailsTheBarShowsNoDataAndTheSpeedIsNormal)
{
    PlayFrom(2);
    play->slot_setSpeed(4);
    // Speed and clip mark are both moved away from their defaults, so that their reset can be
    // seen.
    play->slot_clip();
    // The missing-data code goes through the same slot as a failed task. One failed pane of two is
    // not enough to change the bar to no data.
    play->slot_taskFailed(Copy(NOTIFY_NO_RECORD_DATA, StreamOf(0)));
    EXPECT_TRUE(pc->IsPaneNoData(0));
    EXPECT_NE(play->GetBarState(), PlayWindow::kNoData);
    play->slot_taskFailed(Copy(NOTIFY_TASK_FAILED, StreamOf(1)));
    EXPECT_EQ(play->GetBarState(), PlayWindow::kNoData);
    EXPECT_EQ(play->GetSpeed(), 1);
    EXPECT_FALSE(play->IsClipMarkSet());
    // One pane at its end instead: the end is shown.
    Restart();
    PlayFrom(2);
    // Pane 0 is put at its end directly. When pane 1 then fails, no pane plays any more, but one
    // did have data, so the end wins over no data.
    pc->SetPaneEnd(StreamOf(0));
    play->slot_taskFailed(Copy(NOTIFY_TASK_FAILED, StreamOf(1)));
    EXPECT_EQ(play->GetBarState(), PlayWindow::kAtEnd);
}

TEST_F(PlayWindowTest, StopAllResetsTheTransportAndItsPostsLeaveNoPayload)
{
    // The count is taken before the first post, so every payload made by playing and stopping has
    // to be gone again at the end.
    const long live = LiveUIPayloadCount();
    PlayFrom(4);
    play->slot_clip();
    // With true the window also leaves the video area for the welcome page, which is why its
    // button must be visible below.
    play->StopAll(true);
    EXPECT_FALSE(pc->HasOpenPanes());
    EXPECT_EQ(play->GetPlayState(), PlayWindow::kIdle);
    EXPECT_EQ(play->GetPlayPosition(), 0u);
    EXPECT_TRUE(play->GetChannelMap().empty());
    EXPECT_FALSE(play->IsClipMarkSet());
    EXPECT_FALSE(play->IsVideoAreaShown());
    EXPECT_TRUE(play->GetWelcomeButton(PlayWindow::kOpenFolderId)->IsVisible());
    DrainPosted();
    EXPECT_EQ(LiveUIPayloadCount(), live);
}

TEST_F(PlayWindowTest, AGoneWindowLeavesNoHandlerAndNoPayload)
{
    PlayFrom(2);
    // Taken after PlayFrom has drained the queue, so the payload posted next is the only one that
    // could be left over.
    const long live = LiveUIPayloadCount();
    // Posted before it goes, arriving after.
    PostUIMessage(shell.main, UIMSG_PLAY_PANE_TIME, Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1000));
    PostUIMessage(shell.main, UIMSG_SET_SPLIT, 9);
    PostUIMessage(shell.main, UIMSG_PLAY_PAUSE);
    DestroyWindowAndBar();
    EXPECT_FALSE(pc->HasOpenPanes());
    // The three messages arrive with no window to handle them. The copy carried by the first must
    // still be freed.
    DrainPosted();
    EXPECT_EQ(LiveUIPayloadCount(), live);
    // A new window takes the numbers again.
    MakeWindow();
    PlayFrom(1);
    // The slot pauses and the posted message plays again. Ending in playing proves that exactly
    // one handler ran: none would leave it paused, and a second from the old window would pause it
    // once more.
    play->slot_playPause();
    PostUIMessage(shell.main, UIMSG_PLAY_PAUSE);
    DrainPosted();
    EXPECT_EQ(play->GetPlayState(), PlayWindow::kPlaying);
}

// The controller outlives the window, so it has to drop its grid pointer when the window goes and
// answer later calls with a refusal: -1 or false.
TEST_F(PlayWindowTest, AfterTheWindowGoesTheControllerRefusesPaneCallsAndLeavesItsGridAlone)
{
    PlayFrom(2);
    DestroyWindowAndBar();
    // The window deleted its grid: the controller must not reach it (the
    // address sanitizer build stops on any touch).
    EXPECT_EQ(pc->Grid(), nullptr);
    pc->SetSplitCount(9);
    pc->ResizeAllPanes();
    EXPECT_EQ(pc->SelectPane(0), -1);
    EXPECT_FALSE(pc->OpenChannels(Nodes(7, 2), 1000, 0xFFFFFFFF, 0));
    EXPECT_FALSE(pc->ClosePane(-1));
    EXPECT_FALSE(pc->Play());
    EXPECT_FALSE(pc->HasOpenPanes());
    DrainPosted();
    // A new window gives it a grid again.
    MakeWindow();
    PlayFrom(1);
    EXPECT_TRUE(pc->HasOpenPanes());
    // The grid must be the new window's own, not a pointer left from the one destroyed.
    EXPECT_EQ(pc->Grid(), play->GetGrid());
}

TEST_F(PlayWindowTest, EachStreamEventIsPostedAsItsMessageWithACopy)
{
    // A message of 0 means that nothing may be posted. Two codes may share one message, as the two
    // failures do, so the code inside the copy is what tells them apart.
    const std::vector<std::pair<uint32_t, UINT>> table = {
        {NOTIFY_PANE_FRAME_TIME, UIMSG_PLAY_PANE_TIME}, {NOTIFY_TASK_DONE, UIMSG_PLAY_TASK_DONE},
        {NOTIFY_TASK_FAILED, UIMSG_PLAY_TASK_FAILED},   {NOTIFY_NO_RECORD_DATA, UIMSG_PLAY_TASK_FAILED},
        {NOTIFY_PANE_CLOSED, UIMSG_PLAY_PANE_CLOSED},   {NOTIFY_ALL_PANES_CLOSED, UIMSG_PLAY_PANE_CLOSED},
        {NOTIFY_FRAME_ACK, UIMSG_PLAY_TIME_TICK},       {NOTIFY_FILE_END, UIMSG_PLAY_FILE_END},
        {NOTIFY_WATERMARK, UIMSG_WATERMARK_TEXT},       {NOTIFY_STREAM_DAMAGE, UIMSG_PLAY_STREAM_DAMAGE},
        {NOTIFY_PLAY_STATE, 0},
        {NOTIFY_STREAM_END, 0},                         {NOTIFY_RECORD_LIST, 0}, // not its own search
    };
    DrainPosted();
    for (auto [code, message] : table) {
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = code;
        // No pane shows this id, yet the events are still posted: sorting out foreign streams is
        // left to the slots on the UI thread.
        e.dwId = 4711;
        play->OnNotify(e, nullptr);
        std::vector<std::pair<UINT, uint32_t>> seen;
        MSG msg;
        // Takes the messages off the queue without dispatching them, so no slot runs. The filter
        // covers WM_USER to 0x7FFF and leaves paint and input messages alone.
        while (PeekMessageA(&msg, shell.main, WM_USER, 0x7FFF, PM_REMOVE)) {
            if (UIPayloadKindOf(msg.message) == UIPayloadKind::EventCopy)
                seen.push_back({msg.message, reinterpret_cast<UIEventCopy *>(msg.wParam)->Event().dwCode});
            // A message taken off by hand never reaches a handler that would free its payload, so
            // the loop has to do it, and only after the code has been read from the copy.
            FreeUIPayload(msg.message, msg.wParam);
        }
        const std::vector<std::pair<UINT, uint32_t>> expected =
            message ? std::vector<std::pair<UINT, uint32_t>>{{message, code}} : std::vector<std::pair<UINT, uint32_t>>{};
        EXPECT_EQ(seen, expected) << code;
    }
}

// Two channels of one day each met damage: the engine's word reaches the
// main frame's notices at once, one whole notice per channel, both kept
// and named as damage; another damage of a channel adds nothing, and a new
// play starts the notices afresh.
TEST_F(PlayWindowTest, EachChannelsFirstDamageIsToldWholeAndEveryNoticeIsKept)
{
    PlayFrom(2);
    const uint32_t at = uint32_t(time(nullptr)) - 3600;
    // Reports one damaged stretch of 60 seconds for the stream in the given pane, as the engine
    // does: the event carries only a pointer to a record on the notifier's stack.
    auto damage = [&](int pane, uint32_t from) {
        avp_damage_info d{};
        d.kind = AVPSTORE_DAMAGE_INVALID;
        d.from = from;
        d.to = from + 60;
        std::snprintf(d.where, sizeof d.where, "section 1 of disk /dev/sdz");
        std::snprintf(d.what, sizeof d.what, "data block 3 does not belong to the section");
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = NOTIFY_STREAM_DAMAGE;
        e.dwId = StreamOf(pane);
        e.dwValue = reinterpret_cast<uintptr_t>(&d);
        // The copy is made on the notifying thread: the engine's record is
        // gone once the notification returns.
        UIEventCopyPtr copy = UIEventCopy::Make(e);
        // Wiping the record before the slot runs shows that the copy holds the record's contents;
        // if it kept only the pointer, the notice would be built from zeros.
        d = avp_damage_info{};
        play->slot_streamDamage(std::move(copy));
    };
    damage(0, at);
    damage(1, at + 10);
    // Pane 0 again, with a later stretch: its channel has had its notice, so the count stays at
    // two.
    damage(0, at + 100);
    const std::vector<std::string> notices = shell.frame.Notices().Notices();
    ASSERT_EQ(notices.size(), 2u) << ::testing::PrintToString(notices);
    for (size_t i = 0; i < 2; ++i) {
        std::string name;
        // A channel without a readable name is shown by the general word and its node id, so the
        // expected text is built the same way.
        if (!ReadChannelName(unsigned(Node(7 + int(i))), &name))
            name = Tip("IDCS_CHANNEL") + std::to_string(Node(7 + int(i)));
        // The second channel's stretch starts 10 seconds later, so notice 0 covers at to at + 60
        // and notice 1 covers at + 10 to at + 70.
        EXPECT_EQ(notices[i], Filled(Tip("IDCS_UNREADABLE_RECORDING"),
                                     {name, LocalDateTimeText(at + 10 * uint32_t(i)),
                                      LocalDateTimeText(at + 10 * uint32_t(i) + 60)}));
        // The comparison above would accept any template text; this one makes sure that the words
        // themselves speak of damage.
        EXPECT_NE(notices[i].find("cannot be read; the disk or folder is damaged there."), std::string::npos);
    }
    EXPECT_EQ(shell.frame.Notices().Tip(), notices[0] + "\n" + notices[1]);
    // A stream no pane shows tells nothing.
    MV_INTERACTION_DEF::event_notify_param e{};
    avp_damage_info d{};
    e.dwCode = NOTIFY_STREAM_DAMAGE;
    e.dwId = 9999;
    e.dwValue = reinterpret_cast<uintptr_t>(&d);
    play->slot_streamDamage(UIEventCopy::Make(e));
    EXPECT_EQ(shell.frame.Notices().Notices().size(), 2u);
    // A new play of the day: the notices of the last are gone.
    PlayFrom(2);
    EXPECT_TRUE(shell.frame.Notices().Notices().empty());
    // The new play has also forgotten which channels were told, so the channel of pane 1 gets a
    // notice again.
    damage(1, at);
    EXPECT_EQ(shell.frame.Notices().Notices().size(), 1u);
}

TEST_F(PlayWindowTest, AWatermarkTextReachesThePaneOfItsPlayerUpToItsLength)
{
    PlayFrom(1);
    // Watermarks are addressed by the player's handle, unlike the other events here, which carry
    // the stream id.
    const uint32_t handle = Pane(0).playHandle;
    const std::string text = "KIVO 2024-03-05 10:00:00";
    std::string longText(5000, 'w');
    struct Case {
        const char *data;
        uintptr_t length;
        std::string expected;
    };
    // The length given with the event decides, not the text's own end: 4 cuts it after four
    // characters and 0 empties the pane's text. A length that includes the closing zero adds
    // nothing to the result, and 5000 characters are cut to 4096.
    const Case cases[] = {{text.c_str(), text.size() + 1, text},
                          {text.c_str(), 4, "KIVO"},
                          {text.c_str(), 0, ""},
                          {longText.c_str(), longText.size() + 1, std::string(4096, 'w')}};
    for (const Case &c : cases) {
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = NOTIFY_WATERMARK;
        e.dwId = handle;
        e.dwParam = uintptr_t(c.data);
        e.dwValue = c.length;
        play->OnNotify(e, nullptr);
        DrainPosted();
        EXPECT_EQ(Pane(0).watermark, c.expected) << c.length;
    }
}

// The window finds its time bar through the panel passed to SetPanels. That call replaces the bar
// given by SetTimeBar, even with none, so a fixture that wants its own bar has to call SetTimeBar
// last.
TEST_F(PlayWindowTest, TheClipMarksReachTheTimeBarPanelsBar)
{
    shell.time.viewer = &shell.viewer;
    play->SetPanels(bar.get(), &shell.time, nullptr);
    // The cast gives the address of the viewer's TimeBarControl part, which is what the window
    // keeps.
    EXPECT_EQ(play->GetTimeBar(), static_cast<TimeBarControl *>(&shell.viewer));
    play->SetPanels(bar.get(), nullptr, nullptr);
    EXPECT_EQ(play->GetTimeBar(), nullptr);
}

} // namespace

} // namespace play_window_test
