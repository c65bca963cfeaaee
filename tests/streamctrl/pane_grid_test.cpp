// The playback controller over the fake port and the real hub: the split
// and the filling of the panes, the resolution hint, the events it raises
// and relays, the sound of one pane and the zoom pictures.
#include "pane_grid_support.h"

#include <gtest/gtest.h>

namespace pane_grid_test {

namespace {

using namespace streamtest;

typedef PaneGridTest PaneGrid;

TEST_F(PaneGrid, InitMakesSixteenPanesWithTheBackgroundAndAttachShowsFourWithNoneSelected)
{
    EXPECT_EQ(grid.created, 16);
    EXPECT_EQ(grid.background, 0xff0e0e0eu);
    EXPECT_TRUE(pc->IsActive());
    EXPECT_FALSE(pc->Titles());
    EXPECT_EQ(pc->singlePane, -1);
    // A pane without a record yields an empty map, not an entry holding null; after the open, the
    // map has one entry keyed by the pane number.
    EXPECT_TRUE(pc->CopyPaneEntry(0).empty());
    Open(2, 0, 1500);
    const pane_map copy = pc->CopyPaneEntry(0);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.at(0)->channel, PaneChannel(2));
    EXPECT_EQ(copy.at(0)->position, 1500u);
    // The fake starts with a count of 1, so 4 means AttachEvents laid out a template. SplitCount
    // still says 1 at this point; ActivateGrid is what brings both to 4.
    EXPECT_EQ(grid.count, 4);
    EXPECT_EQ(grid.selected, -1);
    EXPECT_EQ(pc->SplitCount(), 1);
}

TEST_F(PaneGrid, ActivatingShowsTitlesAndFourPanesAndResizingFollowsThePaneWindows)
{
    // Moves away from four panes first, so the 4 checked after ActivateGrid cannot be left over
    // from AttachEvents.
    pc->SetSplitCount(9);
    pc->DeactivateGrid();
    EXPECT_FALSE(pc->IsActive());
    pc->ActivateGrid();
    EXPECT_TRUE(pc->IsActive());
    EXPECT_TRUE(pc->Titles());
    EXPECT_EQ(grid.count, 4);
    EXPECT_EQ(pc->SplitCount(), 4);

    Open(1, 0);
    Open(2, 3);
    Open(3, 2);
    port.ClearCalls();
    // Each player gets its pane window's client size, not the pane
    // rectangle (320 x 240 and up): the player paints only pictures of its
    // window's size. A pane that has no window is left alone.
    port.clientWidth = 300, port.clientHeight = 200;
    // Channels are open in panes 0, 2 and 3. With pane 2 lacking a window, two Resize calls
    // remain.
    grid.withoutWindow = {2};
    pc->ResizeAllPanes();
    EXPECT_EQ(port.Calls("Resize"), (std::vector<std::string>{"Resize 300x200", "Resize 300x200"}));
    EXPECT_EQ(grid.relayouts, 1);
    EXPECT_EQ(grid.focusRefreshes, 1);
    port.ClearCalls();
    grid.withoutWindow.clear();
    port.clientWidth = 0; // the window's size cannot be read
    pc->ResizeAllPanes();
    EXPECT_TRUE(port.Calls("Resize").empty());
    port.clientWidth = 320;
    port.ClearCalls();
    pc->RefreshAllPanes();
    EXPECT_EQ(port.Calls("RefreshPlay").size(), 3u);
    RECT r{};
    // A negative pane is refused. For pane 2 the fake grid answers left = 10 * 2 = 20, so the
    // rectangle comes from the grid itself.
    EXPECT_FALSE(pc->GetPaneRect(-1, &r));
    EXPECT_TRUE(pc->GetPaneRect(2, &r));
    EXPECT_EQ(r.left, 20);
}

TEST_F(PaneGrid, TheSplitGrowsToTheSmallestGridThatHoldsTheChannels)
{
    struct Case {
        int selected, shown, channels, split;
        bool single;
    } cases[] = {
        // needed = selected + channels: 4 -> 4, 5 -> 9, 9 -> 9, 10 -> 16.
        {0, 1, 3, 4, false},
        {0, 1, 4, 4, false},
        {0, 1, 5, 9, false},
        {1, 1, 8, 9, false},
        {0, 1, 10, 16, false},
        {1, 1, 9, 16, false},
        // A grid larger than needed stays.
        {0, 9, 3, 9, false},
        // Nothing selected: the shown count is needed, the grid does not grow.
        {-1, 4, 6, 4, false},
        // The single-pane view is left for the split even when it is not larger.
        {0, 4, 2, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " " << c.shown << " " << c.channels);
        // Panes left open by the previous case would carry over into this one, so each case starts
        // with none.
        pc->CloseAllPanes();
        // Written straight into the fake, so grid.splits holds only the layouts the controller
        // asks for.
        grid.selected = c.selected, grid.count = c.shown, grid.single = c.single;
        grid.splits.clear();
        pc->OpenChannels(Nodes(1, c.channels), 1000, 0xFFFFFFFF, 0);
        EXPECT_EQ(grid.count, c.split);
        // A layout is expected only when the grid grows or the single-pane view must be left. For
        // {0, 9, 3, 9} neither holds and no call may come; for {0, 4, 2, 4, true} the count stays
        // 4, yet SetSplitGrid(4) must be called because it is what ends the single view.
        const bool resplit = c.split > c.shown || c.single;
        EXPECT_EQ(grid.splits, resplit ? std::vector<int>{c.split} : std::vector<int>{});
    }
}

TEST_F(PaneGrid, FreePanesFillFromTheFirstPaneAndWrapToZero)
{
    // Four panes shown, none selected, pane 1 taken: the grid keeps four,
    // the channels go into 2, 3, ... and from 0.
    grid.count = 4;
    // The selection is still -1, which is why the grid keeps four panes although channel 4 ends up
    // in pane 4, beyond those shown. A pane can hold a record without being visible.
    Open(1, 1);
    pc->OpenChannels(Nodes(2, 3), 1000, 0xFFFFFFFF, 2);
    EXPECT_EQ(grid.count, 4);
    EXPECT_EQ(Placed(), (std::map<int, int>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));

    // Twenty channels from pane 14: 16 placed, 14, 15, then 0.. 13, the rest
    // dropped.
    pc->CloseAllPanes();
    // With a pane selected the grid may grow: 0 + 20 channels asks for more than the largest grid,
    // so it stops at 16.
    grid.selected = 0;
    pc->OpenChannels(Nodes(1, kChannels), 1000, 0xFFFFFFFF, 14);
    // Channel 1 + i belongs in pane (14 + i) % 16: i = 0 gives pane 14, i = 2 wraps to pane 0 with
    // channel 3, and i = 15 gives pane 13 with channel 16. Channels 17 to 20 find no free pane.
    std::map<int, int> expected;
    for (int i = 0; i < 16; ++i)
        expected[(14 + i) % 16] = 1 + i;
    EXPECT_EQ(Placed(), expected);
    EXPECT_EQ(grid.count, 16);
}

TEST_F(PaneGrid, OneChannelGoesIntoExactlyTheGivenPaneWhateverTheSplit)
{
    // Pane 7 lies outside a grid of one. A single channel still goes there and, unlike several
    // channels, does not make the grid grow.
    grid.count = 1;
    grid.selected = 0;
    pc->OpenChannels({Node(3)}, 1000, 0xFFFFFFFF, 7);
    EXPECT_EQ(Placed(), (std::map<int, int>{{7, 3}}));
    EXPECT_TRUE(grid.splits.size() == 1 && grid.splits[0] == 4) << "only AttachEvents split the grid";
    // Start 0 takes the first pane's position and mask.
    pc->OpenChannels({Node(4)}, 0, 0x1234, 2);
    // Pane 7 was opened at 1000 with the full mask, and pane 2 inherits both; the 0x1234 passed
    // with start 0 is ignored.
    EXPECT_EQ(Pane(2).position, 1000u);
    EXPECT_EQ(Pane(2).typeMask, 0xFFFFFFFFu);
    EXPECT_EQ(Pane(2).end, 0xFFFFFFFFu);
    EXPECT_EQ(Pane(2).sourceKind, 515u);
}

TEST_F(PaneGrid, ResolutionHintFollowsTheSplitAndTheSinglePaneView)
{
    // The hint packs the height into the upper 16 bits and the width into the lower 16.
    EXPECT_EQ(0x04380780u, (1080u << 16) | 1920u);
    EXPECT_EQ(0x01E00280u, (480u << 16) | 640u);
    pc->SetSplitCount(1);
    EXPECT_EQ(pc->GetResolutionHint(), 0x04380780u);
    pc->SetSplitCount(4);
    EXPECT_EQ(pc->GetResolutionHint(), 0x01E00280u);
    // Only the fake's flag changes here, with no SetSplitCount call, so the hint has to be worked
    // out from the grid's current view whenever it is asked for.
    grid.single = true;
    EXPECT_EQ(pc->GetResolutionHint(), 0x04380780u);
    grid.single = false;
    pc->SetSplitCount(16);
    EXPECT_EQ(pc->GetResolutionHint(), 0x01E00280u);
    // The pane keeps the hint it was opened with.
    Open(1, 0);
    EXPECT_EQ(Pane(0).resolutionHint, 0x01E00280u);
}

TEST_F(PaneGrid, SetSplitCountClosesThePanesBeyondTheNewCount)
{
    pc->SetSplitCount(9);
    // Panes 3 and 4 sit on either side of the limit: with a count of 4, pane 3 is the last one
    // kept and pane 4 the first one closed. Channel numbers are one higher than the pane, hence
    // {3, 4} below.
    for (int pane : {0, 3, 4, 8})
        Open(pane + 1, pane);
    pc->SetSplitCount(4);
    EXPECT_EQ(Placed(), (std::map<int, int>{{0, 1}, {3, 4}}));
    EXPECT_EQ(grid.count, 4);
}

TEST_F(PaneGrid, ClosingRaisesReleasedThenClosedAndAllClosedAtTheEnd)
{
    Open(1, 0);
    Open(2, 3);
    Open(3, 5);
    paneEvents.Clear();
    EXPECT_TRUE(pc->ClosePane(3));
    // Codes are written as "code:pane": 785 is the release and 772 the close that follows it.
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"785:3", "772:3"}));
    // A pane without record: nothing.
    paneEvents.Clear();
    EXPECT_FALSE(pc->ClosePane(3));
    EXPECT_FALSE(pc->ClosePane(9));
    EXPECT_TRUE(paneEvents.Codes().empty());
    // -1 closes the selected pane.
    grid.selected = 5;
    EXPECT_TRUE(pc->ClosePane(-1));
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"785:5", "772:5"}));

    Open(4, 2);
    paneEvents.Clear();
    grid.texts.clear();
    pc->CloseAllPanes();
    // Closing everything raises a release for each open pane but no 772; a single 775 with id -1
    // stands for them all.
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"785:0", "785:2", "775:-1"}));
    // The text is rewritten for all 16 panes, though only panes 0 and 2 were open.
    EXPECT_EQ(grid.texts.size(), 16u);
    EXPECT_FALSE(pc->HasOpenPanes());
    paneEvents.Clear();
    pc->CloseAllPanes();
    // The all-closed event comes even when nothing was open, so observers cannot take it as proof
    // that a pane was closed.
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"775:-1"}));
}

TEST_F(PaneGrid, AReleasedGridIsLeftAloneAndEveryPaneCallIsRefusedUntilTheNextInit)
{
    // On the heap, so that it can be deleted while the controller lives on.
    auto gone = std::make_unique<FakeGrid>();
    pc->Init(FakeWindow(), gone.get());
    gone->count = 4;
    Open(1, 0);
    Open(2, 1);
    // Taken before the release, because the records that hold the stream ids disappear with the
    // panes.
    const uint32_t streams[] = {Pane(0).streamId, Pane(1).streamId};
    paneEvents.Clear();
    pc->ReleaseGrid();
    // The panes left close with it, quietly.
    EXPECT_FALSE(pc->HasOpenPanes());
    for (uint32_t id : streams) {
        stream_record sr;
        EXPECT_FALSE(hub.GetRecord(id, &sr)) << id;
    }
    EXPECT_TRUE(paneEvents.Codes().empty());
    EXPECT_EQ(pc->Grid(), nullptr);
    EXPECT_EQ(pc->Strategy(), nullptr);
    EXPECT_FALSE(pc->IsActive());

    // One digit per call that reports success; none may.
    auto calls = [&] {
        RECT rect{};
        std::string done;
        // A braced list is evaluated from left to right, so the calls run in the order written and
        // a '1' in the result points at the one that succeeded. SelectPane returns a pane number,
        // and -1 is its refusal.
        for (bool ok : {pc->OpenChannelInPane(PaneChannel(3), 1000, 0xFFFFFFFF, 2),
                        pc->OpenChannels(Nodes(3, 2), 1000, 0xFFFFFFFF, 0), pc->ReopenPane(Node(3), 0),
                        pc->ClosePane(-1), pc->Play(), pc->Pause(), pc->ToggleReverse(), pc->ReversePlay(),
                        pc->Faster(), pc->Slower(), pc->StepForward(0), pc->StepBackward(0), pc->JumpForward(1000),
                        pc->JumpBackward(1000), pc->SeekAll(1000), pc->GetPaneRect(0, &rect), pc->OpenAudio(0),
                        pc->IsAudioPane(0), pc->AttachEvents(), pc->SelectPane(1) != -1})
            done += ok ? '1' : '0';
        // These calls are made without a result to check, so they are judged by their effects: no
        // open pane, no active grid and no event.
        pc->CloseAllPanes();
        pc->CloseAudio(0);
        pc->SetSplitCount(9);
        pc->ResizeAllPanes();
        pc->ActivateGrid();
        pc->DeactivateGrid();
        EXPECT_FALSE(pc->HasOpenPanes());
        EXPECT_FALSE(pc->IsActive());
        EXPECT_TRUE(paneEvents.Codes().empty());
        return done;
    };
    const std::string none(20, '0');
    // Snapshots of what the released grid recorded; any call that still reached it would make the
    // comparisons below differ.
    const auto texts = gone->texts;
    const auto values = gone->values;
    const auto splits = gone->splits;
    EXPECT_EQ(calls(), none);
    EXPECT_EQ(gone->texts, texts);
    EXPECT_EQ(gone->values, values);
    EXPECT_EQ(gone->splits, splits);
    EXPECT_EQ(gone->selected, -1);
    EXPECT_EQ(gone->count, 4);
    EXPECT_EQ(gone->relayouts + gone->focusRefreshes, 0);
    // Deleted, it is not touched either (the address sanitizer build
    // stops on any touch).
    gone.reset();
    EXPECT_EQ(calls(), none);

    // A new grid takes the controller back.
    pc->Init(FakeWindow(), &grid);
    Open(4, 0);
    EXPECT_TRUE(pc->Play());
    EXPECT_TRUE(pc->HasOpenPanes());
}

TEST_F(PaneGrid, ReopenPaneClosesAndOpensTheChannelAgainAtItsPosition)
{
    Open(1, 1, 1200);
    const uint32_t oldStream = Pane(1).streamId;
    // Moves the pane away from its opening time of 1200, so the start of 1500 found below must
    // come from the current position.
    ASSERT_TRUE(pc->SetPanePosition(1500, oldStream));
    paneEvents.Clear();
    EXPECT_TRUE(pc->ReopenPane(Node(3), 1));
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"785:1", "772:1"}));
    const channel_play_record r = Pane(1);
    EXPECT_EQ(r.channel, PaneChannel(3));
    EXPECT_NE(r.streamId, 0u);
    EXPECT_NE(r.streamId, oldStream);
    EXPECT_EQ(r.state, PANE_STATE_PLAYING);
    // The new record starts with the flag cleared, although a position was set on the old stream.
    EXPECT_EQ(r.positionSet, 0);
    EXPECT_EQ(StreamInfo(r.streamId).start, 1500u);
    EXPECT_EQ(StreamInfo(r.streamId).channel, PaneChannel(3));
    paneEvents.Clear();
    // Pane 6 has no record, so there is no position to reopen at; the call is refused before any
    // event is raised.
    EXPECT_FALSE(pc->ReopenPane(Node(3), 6));
    EXPECT_TRUE(paneEvents.Codes().empty());
}

TEST_F(PaneGrid, EveryHubEventReachesTheObserversUnchanged)
{
    Event e{};
    // The id belongs to no pane, and the values are wide enough to show a field that was cut short
    // on the way.
    e.dwCode = 0x12345, e.dwSubCode = 7, e.dwId = 0xABCDEF01, e.dwParam = 0x1122334455667788ull,
    e.dwValue = uintptr_t(this), e.dwExtra = 99;
    hub.OnPlaybackEvent(e);
    bool seen = false;
    // Searches Recent and not Codes, since Codes drops whatever the controller does not raise
    // itself.
    for (const Event &got : paneEvents.Recent())
        seen = seen || (got.dwCode == e.dwCode && got.dwSubCode == e.dwSubCode && got.dwId == e.dwId &&
                        got.dwParam == e.dwParam && got.dwValue == e.dwValue && got.dwExtra == e.dwExtra);
    EXPECT_TRUE(seen);
    // The observer stays registered; only the link to the hub is cut. TearDown detaches again, so
    // DetachEvents has to bear a second call.
    pc->DetachEvents();
    paneEvents.Clear();
    hub.OnPlaybackEvent(e);
    EXPECT_TRUE(paneEvents.Recent().empty());
}

TEST_F(PaneGrid, APaneTitleReportsAChannelWithoutNodeOnly)
{
    // Looks the assert's line up in the source, so edits above it do not break the test. The
    // result is -1 if the text is not found, which the next check catches.
    const int line = CheckLineAfter("panes/playback_op_ctrl_base.cpp", "CPlaybackOPCtrlBase::SetPaneTitle");
    ASSERT_GT(line, 0);
    Open(1, 0);
    Open(2, 1);
    pc->ActivateGrid();
    EXPECT_EQ(asserts.Count("playback_op_ctrl_base.cpp", line), 0);
    // A channel the device tree does not know.
    GUID unknown = PaneChannel(0);
    unknown.Data1 += 0x100;
    // The open itself succeeds for the unknown channel; only its title reports the problem, and
    // just once.
    ASSERT_TRUE(pc->OpenChannelInPane(unknown, 1000, 0xFFFFFFFF, 2));
    EXPECT_EQ(asserts.Count("playback_op_ctrl_base.cpp", line), 1);
}

TEST_F(PaneGrid, PaneStatesFollowTheStreamsEvents)
{
    // The play window shares these values.
    EXPECT_EQ(int(PANE_STATE_PLAYING), 1);
    EXPECT_EQ(int(PANE_STATE_NO_DATA), 2);
    EXPECT_EQ(int(PANE_STATE_END), 3);
    Open(1, 0);
    Open(2, 1);
    const uint32_t s0 = Pane(0).streamId;
    EXPECT_FALSE(pc->AreAllPanesStopped());
    // States are set by stream id but queried by pane, so these calls also exercise the lookup
    // from stream to pane.
    pc->SetPaneNoData(s0);
    EXPECT_TRUE(pc->IsPaneNoData(0));
    EXPECT_FALSE(pc->IsPaneActive(0));
    pc->SetPaneEnd(s0);
    EXPECT_TRUE(pc->IsPaneAtEnd(0));
    EXPECT_FALSE(pc->IsPaneNoData(0));
    // Pane 1 is still playing, and one such pane is enough to make this false.
    EXPECT_FALSE(pc->AreAllPanesStopped());
    pc->SetPaneEnd(Pane(1).streamId);
    EXPECT_TRUE(pc->AreAllPanesStopped());
    // The end state is not final: the same stream can go back to playing.
    pc->SetPanePlaying(s0);
    EXPECT_TRUE(pc->IsPaneActive(0));
    EXPECT_FALSE(pc->SetPanePosition(1, 9999));
    EXPECT_EQ(pc->FindPaneByStream(s0), 0);
    EXPECT_EQ(pc->FindPaneByChannel(PaneChannel(2)), 1);
    EXPECT_EQ(pc->FindPaneByChannel(PaneChannel(3)), -1);
}

TEST_F(PaneGrid, PicturesRaiseTheirTimeInSecondsAndSoundRaisesNothing)
{
    CDecodeFrameData picture(nullptr, 0, false);
    picture.kind = 2;
    picture.streamId = 4711;
    // 2026-01-01 00:00:05 UTC in 100 ns units since 1601.
    const uint64_t unix = 1767225605ull;
    // Adds the seconds between 1601 and 1970, then the largest fraction that fits below a full
    // second. The event must still carry second 5, so the conversion has to cut off and not round
    // up.
    picture.time = int64_t((unix + 11644473600ull) * 10000000ull + 9999999ull);
    pc->OnNotify(&picture, nullptr);
    picture.kind = 3;
    pc->OnNotify(&picture, nullptr);
    const std::vector<Event> events = paneEvents.Recent();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dwCode, 2u);
    EXPECT_EQ(events[0].dwId, 4711u);
    EXPECT_EQ(events[0].dwParam, uintptr_t(unix));
}

TEST_F(PaneGrid, OpeningTheSoundOfAnotherPaneMovesThePictureWithoutReleasingTheSource)
{
    Open(1, 1);
    Open(2, 2);
    EventRecorderObserver released;
    // The manager is shared by the whole process and the recorder is a local, so it must be
    // removed before the test ends.
    CAudioDeviceManager::Instance()->AddObserver(&released);
    ASSERT_TRUE(pc->OpenAudio(1));
    const uint32_t s1 = Pane(1).streamId, s2 = Pane(2).streamId;
    EXPECT_EQ(CAudioDeviceManager::Instance()->CurrentSource(), s1);
    // Drops the picture shown for pane 1, which the search for the first ShowStatePicture below
    // would otherwise find.
    port.ClearCalls();
    paneEvents.Clear();
    ASSERT_TRUE(pc->OpenAudio(2));
    // Pane 1 loses its sound without a 521 of its own; observers have to infer that from the 520
    // of pane 2.
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"520:2"}));
    EXPECT_EQ(CAudioDeviceManager::Instance()->CurrentSource(), s2);
    // The selector announces a release when one source directly replaces another, as the next test
    // shows, but switching panes through the controller must not trigger it.
    EXPECT_TRUE(released.codes.empty());
    EXPECT_TRUE(pc->IsAudioPane(2));
    EXPECT_FALSE(pc->IsAudioPane(1));
    // Pane 1's picture hidden before pane 2's is shown.
    const std::vector<std::string> calls = port.Calls();
    EXPECT_EQ(port.Calls("HideStatePicture 0x100").size(), 1u);
    const auto hidden = std::find(calls.begin(), calls.end(), std::string("HideStatePicture 0x100"));
    const auto shown = std::find(calls.begin(), calls.end(), std::string("ShowStatePicture 0x100"));
    EXPECT_TRUE(hidden < shown);

    // Closing the sound raises 521 once; a second close nothing.
    paneEvents.Clear();
    pc->CloseAudio(2);
    pc->CloseAudio(2);
    EXPECT_EQ(paneEvents.Codes(), (std::vector<std::string>{"521:2"}));
    EXPECT_EQ(CAudioDeviceManager::Instance()->CurrentSource(), 0u);
    CAudioDeviceManager::Instance()->RemoveObserver(&released);
}

TEST(AudioDeviceManager, ASecondSourceReleasesTheFirstAndClearOnlyTakesTheCurrentOne)
{
    CAudioDeviceManager m;
    EventRecorderObserver released;
    m.AddObserver(&released);
    EXPECT_TRUE(m.SelectSource(5));
    // Selecting the current source again succeeds and releases nothing.
    EXPECT_TRUE(m.SelectSource(5));
    EXPECT_TRUE(released.codes.empty());
    EXPECT_TRUE(m.SelectSource(6));
    ASSERT_EQ(released.codes.size(), 1u);
    EXPECT_EQ(released.codes[0], 4096u);
    EXPECT_EQ(released.ids[0], 5u);
    EXPECT_EQ(m.CurrentSource(), 6u);
    // A late clear from a source that has already been replaced, or one with id 0, must not
    // silence source 6.
    m.ClearSource(5);
    m.ClearSource(0);
    EXPECT_EQ(m.CurrentSource(), 6u);
    m.ClearSource(6);
    EXPECT_EQ(m.CurrentSource(), 0u);
    EXPECT_TRUE(m.SelectSource(7));
    // The selector was empty when 7 came in, so there was nothing to release and the count stays
    // at 1.
    EXPECT_EQ(released.codes.size(), 1u);
    // Locked: nothing changes.
    m.SetLocked(true);
    // Success is reported even though the lock keeps source 7; callers must read CurrentSource to
    // know which one is in effect.
    EXPECT_TRUE(m.SelectSource(8));
    m.ClearSource(7);
    EXPECT_EQ(m.CurrentSource(), 7u);
    EXPECT_EQ(released.codes.size(), 1u);
    m.RemoveObserver(&released);
}

TEST_F(PaneGrid, ZoomShowsThePictureOfEachLevelAndLevelOneHidesIt)
{
    Open(1, 0);
    const char *expected[] = {"ShowStatePicture 0x203", "ShowStatePicture 0x205", "ShowStatePicture 0x207"};
    port.ClearCalls();
    ASSERT_TRUE(pc->ZoomIn(0));
    EXPECT_EQ(pc->GetZoom(0), 2);
    EXPECT_EQ(port.Calls("ShowStatePicture"), (std::vector<std::string>{"ShowStatePicture 0x201"}));
    for (const char *call : expected) {
        port.ClearCalls();
        ASSERT_TRUE(pc->ZoomIn(0));
        EXPECT_EQ(port.Calls("ShowStatePicture"), (std::vector<std::string>{call}));
    }
    // Four steps lead from 1 to 16, each showing its own picture.
    EXPECT_EQ(pc->GetZoom(0), 16);
    port.ClearCalls();
    ASSERT_TRUE(pc->ZoomOut(0));
    // One step back from 16 shows the picture of the level before it, 0x205, and not 0x207 again.
    EXPECT_EQ(port.Calls("ShowStatePicture"), (std::vector<std::string>{"ShowStatePicture 0x205"}));
    port.ClearCalls();
    pc->ZoomReset(0);
    EXPECT_EQ(pc->GetZoom(0), 1);
    EXPECT_TRUE(port.Calls("ShowStatePicture").empty());
    // The hide names 0x201 although 0x205 was shown last, so one id serves to hide the picture of
    // any level here.
    EXPECT_EQ(port.Calls("HideStatePicture"), (std::vector<std::string>{"HideStatePicture 0x201"}));
    // A pane without a record reports level 1, the unzoomed value.
    EXPECT_EQ(pc->GetZoom(9), 1);
}

TEST_F(PaneGrid, ThePanesTypeMaskReachesTheHubWhole)
{
    for (uint32_t mask : {0xFFFFFFFFu, 0x5F00u, 0x1FFu}) {
        SCOPED_TRACE(mask);
        pc->CloseAllPanes();
        // The start is not 0, so the mask passed here counts; with start 0 it would be taken from
        // the first open pane.
        ASSERT_TRUE(pc->OpenChannelInPane(PaneChannel(1), 1000, mask, 0));
        const pb_stream_info info = StreamInfo(Pane(0).streamId);
        EXPECT_EQ(info.typeMask, mask);
        EXPECT_EQ(info.start, 1000u);
        EXPECT_EQ(info.end, 0xFFFFFFFFu);
    }
}

} // namespace

} // namespace pane_grid_test
