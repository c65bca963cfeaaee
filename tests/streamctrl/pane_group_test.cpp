// The synchronous pane strategy over the fake port and the real hub: a
// pane joining a running group, the group's life, seeks and jumps, steps,
// and panes that cannot play.
#include "pane_grid_support.h"

#include <gtest/gtest.h>

namespace pane_group_test {

namespace {

using namespace streamtest;

typedef PaneGridTest PaneGroup;

// With panes 0 to 2 at 1300, 1250 and 1100, and pane 2 marked as without data, the smallest
// position that counts is 1250. A pane joining later has to take over that time, the group's speed
// and its pause.
TEST_F(PaneGroup, APaneAttachedToAPausedGroupAtX4EndsAtX4PausedAtTheEarliestPosition)
{
    Open(1, 0, 1000);
    Open(2, 1, 1000);
    Open(3, 2, 1000);
    ASSERT_TRUE(pc->SetPanePosition(1300, Pane(0).streamId));
    ASSERT_TRUE(pc->SetPanePosition(1250, Pane(1).streamId));
    ASSERT_TRUE(pc->SetPanePosition(1100, Pane(2).streamId));
    // Pane 2 is not playing (no data): its position does not count.
    pc->SetPaneNoData(Pane(2).streamId);
    // Each step doubles the speed, so two steps lead from x1 over x2 to x4. The pause comes after
    // them and leaves the speed at 4.
    ASSERT_TRUE(pc->Faster());
    ASSERT_TRUE(pc->Faster());
    ASSERT_TRUE(pc->Pause());
    ASSERT_EQ(ctrl.GetSpeed(Group()), 4);
    ASSERT_EQ(ctrl.GetPlayState(Group()), PLAY_STATE_PAUSED);

    // The 2000 passed here must lose against the group's 1250, both in the pane's record and in
    // the start of its hub stream. Otherwise the new pane would play some other time than its
    // neighbours.
    Open(4, 3, 2000);
    const channel_play_record r = Pane(3);
    EXPECT_EQ(r.position, 1250u);
    EXPECT_EQ(StreamInfo(r.streamId).start, 1250u);
    EXPECT_EQ(ctrl.GetSpeed(r.playHandle), 4);
    EXPECT_EQ(ctrl.GetSpeed(Group()), 4);
    // The three older panes are checked as well, because a join must not set a paused group
    // running again.
    for (int pane = 0; pane < 4; ++pane)
        EXPECT_EQ(ctrl.GetPlayState(Pane(pane).playHandle), PLAY_STATE_PAUSED) << pane;
    EXPECT_EQ(ctrl.GetPlayState(Group()), PLAY_STATE_PAUSED);
    EXPECT_TRUE(hub.IsInSyncGroup(r.streamId));
}

// Five steps up give 2, 4, 8, 16, 32, which the joining pane takes over. A sixth step goes beyond
// x32, and the join then puts the group back to 1. One step down from 1 gives -2, five give -32.
TEST_F(PaneGroup, TheGroupSpeedIsRestoredUpToX32AndNotAbove)
{
    struct Case {
        int faster, slower, restored;
    } cases[] = {{5, 0, 32}, {6, 0, 1}, {0, 1, -2}, {0, 5, -32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.faster << " " << c.slower);
        // Closing the panes ends the group of the previous case, so the steps below count from x1
        // again. Without this they would add to the speed left behind.
        pc->CloseAllPanes();
        Open(1, 0);
        for (int n = 0; n < c.faster; ++n)
            ASSERT_TRUE(pc->Faster());
        for (int n = 0; n < c.slower; ++n)
            ASSERT_TRUE(pc->Slower());
        Open(2, 1);
        // The new pane's player and the controller's own speed are compared separately, since a
        // join that reset just one of them would leave the two in disagreement.
        EXPECT_EQ(ctrl.GetSpeed(Pane(1).playHandle), c.restored);
        EXPECT_EQ(pc->GetSpeed(), c.restored);
    }
}

TEST_F(PaneGroup, AReversedGroupReversesTheNewPane)
{
    Open(1, 0);
    ASSERT_TRUE(pc->ToggleReverse());
    ASSERT_TRUE(ctrl.IsReverse(Pane(0).playHandle));
    // Nothing reverses pane 1 directly, so its direction can come from nowhere but the group it
    // joins.
    Open(2, 1);
    EXPECT_TRUE(ctrl.IsReverse(Pane(1).playHandle));
}

TEST_F(PaneGroup, ClosingTheLastPaneReleasesTheGroupAndTheNextOpenMakesNewOnes)
{
    Open(1, 0);
    Open(2, 1);
    // Both ids are kept because the getters answer 0 once the group is gone. The saved values are
    // still needed to look up the old records and to compare them with the ids of the next group.
    const uint32_t group = Group(), hubGroup = pc->Strategy()->HubGroup();
    ASSERT_NE(group, 0u);
    ASSERT_NE(hubGroup, 0u);
    stream_record sr;
    ASSERT_TRUE(hub.GetRecord(hubGroup, &sr));
    // One pane remains after this close, so the group and its hub record have to survive it. The
    // close of pane 1 is the one that releases them.
    pc->ClosePane(0);
    EXPECT_EQ(Group(), group);
    EXPECT_TRUE(hub.GetRecord(hubGroup, &sr));
    pc->ClosePane(1);
    EXPECT_EQ(Group(), 0u);
    EXPECT_EQ(pc->Strategy()->HubGroup(), 0u);
    play_record pr;
    EXPECT_FALSE(ctrl.GetRecord(group, &pr));
    EXPECT_FALSE(hub.GetRecord(hubGroup, &sr));

    Open(3, 2);
    EXPECT_NE(Group(), 0u);
    EXPECT_NE(Group(), group);
    EXPECT_NE(pc->Strategy()->HubGroup(), 0u);
    EXPECT_NE(pc->Strategy()->HubGroup(), hubGroup);
    EXPECT_TRUE(hub.IsInSyncGroup(Pane(2).streamId));
}

// The jumps take the time to jump from, not a distance: 4000 becomes 4030 forward and 3970
// backward. Pane 0's position of 1400 has no influence on the result.
TEST_F(PaneGroup, SeekAndJumpsRestartEveryPaneAtOneTimeInANewGroupAtX1Playing)
{
    struct Case {
        const char *name;
        uint32_t expected;
        std::function<bool(CPlaybackOPCtrl *)> move;
    } cases[] = {
        {"seek", 5000, [](CPlaybackOPCtrl *c) { return c->SeekAll(5000); }},
        {"forward", 4030, [](CPlaybackOPCtrl *c) { return c->JumpForward(4000); }},
        {"backward", 3970, [](CPlaybackOPCtrl *c) { return c->JumpBackward(4000); }},
    };
    Open(1, 0, 1000);
    Open(2, 1, 1000);
    // Pane 4 leaves a gap after panes 0 and 1, so a restart that stopped at the first empty pane
    // would be noticed.
    Open(3, 4, 1000);
    ASSERT_TRUE(pc->OpenAudio(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pc->SetPanePosition(1400, Pane(0).streamId));
        // Speed and pause are changed on purpose before each move. Otherwise x1 and playing
        // afterwards would prove nothing, as the panes come out of the previous case in that
        // state.
        ASSERT_TRUE(pc->Faster());
        ASSERT_TRUE(pc->Pause());
        const uint32_t oldGroup = Group(), oldHubGroup = pc->Strategy()->HubGroup();
        std::vector<uint32_t> oldStreams;
        for (int pane : {0, 1, 4})
            oldStreams.push_back(Pane(pane).streamId);
        // Calls made while setting up the case are dropped here, so the picture counts below
        // measure the move alone.
        paneEvents.Clear();
        port.ClearCalls();
        ASSERT_TRUE(c.move(pc.get()));
        // The sound picture is shown again on the reopened pane.
        const std::vector<std::string> pictures = port.Calls("ShowStatePicture 0x100");
        EXPECT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(port.Calls("HideStatePicture 0x100").size() == 1u);
        EXPECT_NE(Group(), oldGroup);
        EXPECT_NE(pc->Strategy()->HubGroup(), oldHubGroup);
        EXPECT_EQ(ctrl.GetSpeed(Group()), 1);
        EXPECT_EQ(ctrl.GetPlayState(Group()), PLAY_STATE_PLAYING);
        for (int pane : {0, 1, 4}) {
            const channel_play_record r = Pane(pane);
            Remember(r.playHandle);
            EXPECT_EQ(r.position, c.expected) << pane;
            EXPECT_EQ(StreamInfo(r.streamId).start, c.expected) << pane;
            // A stream id found among the old ones would mean that the stream was kept and
            // repositioned. The move has to close it and open another at the target time.
            EXPECT_EQ(std::count(oldStreams.begin(), oldStreams.end(), r.streamId), 0) << pane;
            EXPECT_TRUE(hub.IsInSyncGroup(r.streamId)) << pane;
            EXPECT_EQ(ctrl.GetPlayState(r.playHandle), PLAY_STATE_PLAYING) << pane;
            EXPECT_EQ(ctrl.GetSpeed(r.playHandle), 1) << pane;
        }
        // The sound stays on its pane, on the pane's new stream.
        EXPECT_TRUE(pc->IsAudioPane(1));
        // The audio device knows its source by stream id. As the move replaces the streams, the
        // source has to be switched to the new id or the pane falls silent.
        EXPECT_EQ(CAudioDeviceManager::Instance()->CurrentSource(), Pane(1).streamId);
        Remember(Group());
    }
}

TEST_F(PaneGroup, AJumpWithoutPanesDoesNothing)
{
    EXPECT_FALSE(pc->SeekAll(5000));
    EXPECT_FALSE(pc->JumpForward(5000));
    // A refused jump must not leave an empty group behind.
    EXPECT_EQ(Group(), 0u);
}

TEST_F(PaneGroup, SteppingAPlayingPaneReportsTheCheckAndStepsAllTheSame)
{
    // The lines of the two checks are looked up in the source, so edits that move them do not
    // break the test. The second must lie after the first, which shows that two different checks
    // were found.
    const int forwardLine = CheckLineAfter("panes/playback_op_ctrl_base.cpp", "CPlaybackOPCtrlBase::StepForward");
    const int backwardLine = CheckLineAfter("panes/playback_op_ctrl_base.cpp", "CPlaybackOPCtrlBase::StepBackward");
    ASSERT_GT(forwardLine, 0);
    ASSERT_GT(backwardLine, forwardLine);
    Open(1, 0);
    Open(2, 1);
    ASSERT_EQ(ctrl.GetPlayState(Pane(0).playHandle), PLAY_STATE_PLAYING);
    port.ClearCalls();
    EXPECT_TRUE(pc->StepForward(0));
    EXPECT_EQ(asserts.Count("playback_op_ctrl_base.cpp", forwardLine), 1);
    EXPECT_EQ(port.Calls("OneByOneForward").size(), 1u);
    // Pane -1 stands for the selected pane, here pane 1. With nothing selected, the same argument
    // makes the step fail further down.
    grid.selected = 1;
    EXPECT_TRUE(pc->StepBackward(-1));
    EXPECT_EQ(asserts.Count("playback_op_ctrl_base.cpp", backwardLine), 1);
    EXPECT_EQ(port.Calls("OneByOneBackward").size(), 1u);
    // Paused: no report.
    ASSERT_TRUE(pc->Pause());
    EXPECT_TRUE(pc->StepForward(0));
    // The count is still 1 from the first step, so the paused step added no report.
    EXPECT_EQ(asserts.Count("playback_op_ctrl_base.cpp", forwardLine), 1);
    // No pane: false.
    grid.selected = -1;
    EXPECT_FALSE(pc->StepForward(-1));
    EXPECT_FALSE(pc->StepBackward(7));
}

TEST_F(PaneGroup, PanesThatCannotPlayStayOutOfTheGroupAndShowNoData)
{
    // Pane 1 has no window, pane 2 a channel of a kind that gets no player,
    // pane 3 a player whose port cannot be made.
    grid.withoutWindow = {1};
    Open(1, 0);
    Open(2, 1);
    Open(kUnplayable, 2);
    auto saved = PlayerCalls().CreatePort;
    // The comma expression records the call and then yields false. The replacement is in place for
    // pane 3 alone, and pane 4 gets a working port again.
    PlayerCalls().CreatePort = [](int *) { return FakePort::Note("CreatePort refused"), false; };
    Open(3, 3);
    PlayerCalls().CreatePort = saved;
    Open(4, 4);

    for (int pane : {0, 4}) {
        const channel_play_record r = Pane(pane);
        EXPECT_EQ(r.state, PANE_STATE_PLAYING) << pane;
        EXPECT_TRUE(hub.IsInSyncGroup(r.streamId)) << pane;
        EXPECT_TRUE(ctrl.HasWorkingPort(r.playHandle)) << pane;
    }
    size_t liveStreams = 0;
    stream_record sr;
    for (uint32_t id = kFirstHubStreamId; id < kFirstHubStreamId + 64; ++id)
        if (id != stream && hub.GetRecord(id, &sr) && sr.kind == STREAM_KIND_PLAYBACK)
            ++liveStreams; // the fixture's own stream aside
    EXPECT_EQ(liveStreams, 2u) << "the streams of panes that cannot play are closed";
    // All three causes must end alike: the pane counts as open and shows the no-data text, but
    // holds neither stream nor player.
    for (int pane : {1, 2, 3}) {
        const channel_play_record r = Pane(pane);
        EXPECT_EQ(r.streamId, 0u) << pane;
        EXPECT_EQ(r.playHandle, 0u) << pane;
        EXPECT_TRUE(pc->IsPaneNoData(pane)) << pane;
        EXPECT_TRUE(pc->IsPaneOpen(pane)) << pane;
        EXPECT_EQ(grid.values[pane], 0u) << pane;
        EXPECT_EQ(grid.texts[pane], Helper::Instance().GetText("IDCS_NO_RECORD_DATA")) << pane;
    }
    // The refused port's player was not kept.
    play_record pr;
    size_t players = 0;
    // Records without a channel are skipped, which leaves the players of panes 0 and 4.
    for (uint32_t h = CAppPlayAndDisplayStreamCtrl::kFirstPlayHandle; h < 920; ++h)
        if (ctrl.GetRecord(h, &pr) && pr.channel != GUID_NULL)
            ++players;
    EXPECT_EQ(players, 2u);
    // The playing panes still seek together; the others stay without stream.
    ASSERT_TRUE(pc->SeekAll(3000));
    EXPECT_EQ(StreamInfo(Pane(0).streamId).start, 3000u);
    EXPECT_EQ(StreamInfo(Pane(4).streamId).start, 3000u);
    EXPECT_EQ(Pane(1).streamId, 0u);
}

} // namespace

} // namespace pane_group_test
