// The display control over the fake port: handles, play groups and the
// group player, the answers for unknown handles, the stream-control
// factory's node-type rules and the id lookups.
#include "display_support.h"

#include "cfgpack/local_node.h"
#include "streamctrl/hub/channel_guid_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace display_ctrl_test {

namespace {

using namespace streamtest;

// TEST_F turns this name into the suite name, so the tests run as Display.* although the fixture
// class is DisplayTest.
typedef DisplayTest Display;

// Matches whole entries, argument included: "Slow 50" is counted, a call on another port or group
// is not.
size_t CountOf(const std::vector<std::string> &calls, const std::string &call)
{
    return size_t(std::count(calls.begin(), calls.end(), call));
}

// For an absent call the result is calls.size(), larger than every real position, so a less-than
// check fails when the call on its left was never made.
size_t IndexOf(const std::vector<std::string> &calls, const std::string &call)
{
    return size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST_F(Display, HandlesCountFrom888AndGroupsDrawFromTheSameCounter)
{
    const GUID a = PaneChannel(1), b = PaneChannel(2);
    EXPECT_EQ(ctrl.CreatePlayer(&a, FakeWindow()), 888u);
    EXPECT_EQ(ctrl.CreatePlayer(&b, FakeWindow()), 889u);
    // A group handle of 0 asks for a new group, which takes the next number from the players'
    // counter: 890 goes to the group and the following player gets 891.
    EXPECT_EQ(ctrl.JoinSyncGroup(888, 0), 890u);
    EXPECT_EQ(ctrl.CreatePlayer(&a, FakeWindow()), 891u);
    // A destroyed handle is not given again.
    ctrl.DestroyPlayer(891);
    EXPECT_EQ(ctrl.CreatePlayer(&a, FakeWindow()), 892u);
    // The player was opened with its handle, the window and the OSD flag.
    CSinglePlay *p = PlayerOf(889);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PlayHandle(), 889u);
    EXPECT_EQ(p->Window(), FakeWindow());
    EXPECT_NE(dynamic_cast<CQOZ_VexaPlaybackStreamPlay *>(p), nullptr);
    play_record r;
    ASSERT_TRUE(ctrl.GetRecord(889, &r));
    EXPECT_EQ(r.channel, b);
    // -1 is the mark for "in no group", and the stream id of a new record is 0 until BindStreamId
    // fills it in.
    EXPECT_EQ(r.groupHandle, -1);
    EXPECT_EQ(r.streamId, 0u);
    ctrl.BindStreamId(889, 4242);
    ASSERT_TRUE(ctrl.GetRecord(889, &r));
    EXPECT_EQ(r.streamId, 4242u);
}

TEST_F(Display, JoinSyncGroupMakesRecordObjectAndMembershipInOneCall)
{
    const uint32_t p = Player(1);
    const uint32_t group = ctrl.JoinSyncGroup(p, 0);
    // The new group's handle directly follows the player's, because nothing else drew from the
    // counter in between. Other tests rely on this when they write p + 1.
    ASSERT_EQ(group, p + 1);
    play_record g, m;
    ASSERT_TRUE(ctrl.GetRecord(group, &g));
    ASSERT_TRUE(ctrl.GetRecord(p, &m));
    auto *sync = dynamic_cast<CQOZ_PlaybackSyncCtrl *>(g.player);
    ASSERT_NE(sync, nullptr);
    // A group's record has the null GUID for a channel and belongs to no group itself. Only the
    // member's record points to the group, by its handle.
    EXPECT_EQ(g.channel, GUID_NULL);
    EXPECT_EQ(g.groupHandle, -1);
    EXPECT_EQ(m.groupHandle, int32_t(group));
    EXPECT_EQ(sync->Port(), kSyncId);
    // The group object does not know its own handle: it answers 0 here, although the control keeps
    // its record under the group handle.
    EXPECT_EQ(sync->PlayHandle(), 0u);
    EXPECT_EQ(ctrlFactory.KindOf(m.player), STREAM_CTRL_KIND_PLAYBACK);
    EXPECT_EQ(ctrlFactory.KindOf(sync), STREAM_CTRL_KIND_SYNC);
    EXPECT_EQ(port.Calls("CreateBeginSyncPlay").size(), 1u);

    // An unknown play handle: the group handle, nothing changes.
    port.ClearCalls();
    // The group handle comes back even though nobody joined, so a non-zero answer does not prove
    // membership. The missing record for 777 and the empty call list show that nothing was made on
    // the way.
    EXPECT_EQ(ctrl.JoinSyncGroup(777, group), group);
    EXPECT_EQ(ctrl.JoinSyncGroup(0, group), group);
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_FALSE(ctrl.GetRecord(777, &m));
    // A second member shares the group object.
    const uint32_t q = Player(2);
    // Joining with an existing handle must reuse the group object. The pointer is compared with
    // the first one, and no second CreateBeginSyncPlay may appear after the list was cleared.
    EXPECT_EQ(ctrl.JoinSyncGroup(q, group), group);
    ASSERT_TRUE(ctrl.GetRecord(group, &m));
    EXPECT_EQ(m.player, sync);
    EXPECT_EQ(port.Calls("CreateBeginSyncPlay").size(), 0u);
}

TEST_F(Display, AGroupObjectThatCannotBeMadeAnswersZero)
{
    const uint32_t p = Player(1);
    ctrlFactory.refuseGroups = true;
    // The answer is 0, but the handle p + 1 has been used up and its record exists. The player
    // itself stays outside the group, with -1 in its record.
    EXPECT_EQ(ctrl.JoinSyncGroup(p, 0), 0u);
    play_record m;
    ASSERT_TRUE(ctrl.GetRecord(p, &m));
    EXPECT_EQ(m.groupHandle, -1);
    // The group record stays without an object; a later join makes it.
    play_record g;
    ASSERT_TRUE(ctrl.GetRecord(p + 1, &g));
    EXPECT_EQ(g.player, nullptr);
    ctrlFactory.refuseGroups = false;
    // The retry must name p + 1. Passing 0 would ask for another new group instead of completing
    // the record that lacks its object.
    EXPECT_EQ(ctrl.JoinSyncGroup(p, p + 1), p + 1);
    ASSERT_TRUE(ctrl.GetRecord(p + 1, &g));
    EXPECT_NE(g.player, nullptr);
}

TEST_F(Display, UnknownHandlesAnswerTheirDefaultsAndTouchNothing)
{
    const uint32_t known = Player(1);
    // The known player is brought to playing at x2, so its values differ from the defaults idle
    // and 1. An answer taken from the wrong record would show up below.
    ctrl.Play(known);
    ctrl.Fast(known);
    port.ClearCalls();
    const uint32_t unknown = known + 100;
    EXPECT_EQ(ctrl.GetPlayState(unknown), PLAY_STATE_IDLE);
    EXPECT_EQ(ctrl.GetSpeed(unknown), 1);
    EXPECT_EQ(ctrl.GetZoom(unknown), 1);
    EXPECT_EQ(ctrl.TakeStreamId(unknown), 0u);
    // These operations share one signature, a handle in and a bool out, so a list of member
    // pointers covers them all. Operations with more arguments or another return type are called
    // one by one below.
    for (auto op : std::vector<bool (CAppPlayAndDisplayStreamCtrl::*)(uint32_t)>{
             &CAppPlayAndDisplayStreamCtrl::Play, &CAppPlayAndDisplayStreamCtrl::PlayOrResume,
             &CAppPlayAndDisplayStreamCtrl::Pause, &CAppPlayAndDisplayStreamCtrl::Stop,
             &CAppPlayAndDisplayStreamCtrl::Fast, &CAppPlayAndDisplayStreamCtrl::Slow,
             &CAppPlayAndDisplayStreamCtrl::CheckKeyFrame, &CAppPlayAndDisplayStreamCtrl::StepForward,
             &CAppPlayAndDisplayStreamCtrl::StepBackward, &CAppPlayAndDisplayStreamCtrl::Reverse,
             &CAppPlayAndDisplayStreamCtrl::IsReverse, &CAppPlayAndDisplayStreamCtrl::ZoomIn,
             &CAppPlayAndDisplayStreamCtrl::ZoomOut, &CAppPlayAndDisplayStreamCtrl::ZoomReset,
             &CAppPlayAndDisplayStreamCtrl::HasWorkingPort})
        EXPECT_FALSE((ctrl.*op)(unknown));
    EXPECT_FALSE(ctrl.ZoomAt(unknown, 1, 1));
    EXPECT_FALSE(ctrl.Resize(unknown, 10, 10));
    EXPECT_FALSE(ctrl.AddRenderWnd(unknown, FakeWindow()));
    EXPECT_FALSE(ctrl.RemoveRenderWnd(unknown, FakeWindow()));
    ctrl.Refresh(unknown);
    ctrl.SetStreamId(unknown, 5);
    ctrl.SetGroupStreamId(unknown, 5);
    ctrl.OpenSound(unknown, 5);
    ctrl.CloseSound(unknown);
    ctrl.ShowStatePicture(unknown, 513, true);
    ctrl.ShowBottomLeftText(unknown, "x");
    ctrl.ShowMiddleText(unknown, "x");
    PictureRecorder pictures;
    ctrl.AddDecodedFrameObserver(unknown, &pictures);
    ctrl.RemoveDecodedFrameObserver(unknown, &pictures);
    ctrl.DestroyPlayer(unknown);
    EXPECT_TRUE(port.Calls().empty());
    // An unknown handle must not leave the recorder attached to anything, so the recorder's own
    // count is checked as well as the port's calls.
    EXPECT_EQ(pictures.ObservableCount(), 0u);
    // Binding a stream to an unknown handle is reported.
    asserts.Expect("AppPlayAndDisplayStreamCtrl", 219);
    ctrl.BindStreamId(unknown, 5);
    EXPECT_EQ(asserts.Count("AppPlayAndDisplayStreamCtrl", 219), 1);
    // The known player answers differently.
    EXPECT_EQ(ctrl.GetPlayState(known), PLAY_STATE_PLAYING);
    EXPECT_EQ(ctrl.GetSpeed(known), 2);
    // Stop on the known player gives STOPPED, a state of its own and not the IDLE that an unknown
    // handle answers.
    EXPECT_TRUE(ctrl.Stop(known));
    EXPECT_EQ(ctrl.GetPlayState(known), PLAY_STATE_STOPPED);
}

TEST_F(Display, APlayerWithoutAPortStaysRegisteredButHasNoWorkingPort)
{
    const uint32_t good = Player(1);
    port.Set([](FakePort &f) { f.createOk = false; });
    // The refusal is installed only after the good player has its port, so it hits the second
    // player alone.
    PlayerCalls().CreatePort = [](int *) { return false; };
    const GUID channel = PaneChannel(2);
    const uint32_t broken = ctrl.CreatePlayer(&channel, FakeWindow());
    ASSERT_EQ(broken, good + 1);
    EXPECT_TRUE(ctrl.HasWorkingPort(good));
    EXPECT_FALSE(ctrl.HasWorkingPort(broken));
    // Play succeeds and the state moves to playing even without a port. Callers who need to know
    // whether a picture can appear must ask HasWorkingPort.
    EXPECT_TRUE(ctrl.Play(broken));
    EXPECT_EQ(ctrl.GetPlayState(broken), PLAY_STATE_PLAYING);
    const uint32_t group = ctrl.JoinSyncGroup(good, 0);
    // CreatePort still refuses at this point, so the group's positive answer cannot come from a
    // newly made port. The group is made through CreateBeginSyncPlay instead.
    EXPECT_TRUE(ctrl.HasWorkingPort(group));
}

TEST_F(Display, PlayOnANewMemberOfAPausedGroupResumesTheWholeGroup)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(2, &members);
    EXPECT_EQ(ctrl.GetPlayState(group), PLAY_STATE_PLAYING);
    EXPECT_TRUE(ctrl.Pause(members[0])); // resolved to the group
    EXPECT_EQ(ctrl.GetPlayState(group), PLAY_STATE_PAUSED);
    for (uint32_t m : members)
        EXPECT_EQ(ctrl.GetPlayState(m), PLAY_STATE_PAUSED);
    // One pause of the play group (id 50) does for both members. Their states follow without a
    // pause on ports 11 and 12.
    EXPECT_EQ(port.Calls("Pause "), (std::vector<std::string>{"Pause 50"}));

    // Pause again: nothing.
    port.ClearCalls();
    // A repeated pause answers true but must not reach the port: the resume checked further down
    // is recorded as the same "Pause 50" call, so a second one would set the group running again.
    EXPECT_TRUE(ctrl.Pause(group));
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_EQ(ctrl.GetPlayState(group), PLAY_STATE_PAUSED);

    const uint32_t late = Player(3);
    ASSERT_EQ(ctrl.JoinSyncGroup(late, group), group);
    // Play is called on the newcomer only. It is resolved to the group, so the two paused members
    // must start again too.
    EXPECT_TRUE(ctrl.Play(late));
    EXPECT_EQ(ctrl.GetPlayState(group), PLAY_STATE_PLAYING);
    for (uint32_t m : {members[0], members[1], late})
        EXPECT_EQ(ctrl.GetPlayState(m), PLAY_STATE_PLAYING) << m;
    // The play group resumed once; the members' ports were not paused alone.
    EXPECT_EQ(port.Calls("Pause "), (std::vector<std::string>{"Pause 50"}));
    // Ports are numbered from 11 in the order the players are made, so the third player opens its
    // stream on port 13 within play group 50.
    EXPECT_EQ(port.Calls("OpenSyncStream"), (std::vector<std::string>{"OpenSyncStream 13 0 50"}));

    // PlayOrResume on a playing group: nothing.
    port.ClearCalls();
    EXPECT_TRUE(ctrl.PlayOrResume(group));
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_EQ(ctrl.GetPlayState(group), PLAY_STATE_PLAYING);
}

TEST_F(Display, FastHandsTheMemberCountSoFiveMembersSwitchToKeyFramesAtX4)
{
    // Four and five members lie on either side of the limit: only more than four switch to key
    // frames at x4.
    for (int count : {4, 5}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t> members;
        // The position is taken before the group is made, so member i belongs to stream
        // firstStream + i on both passes, whatever streams were made earlier.
        const size_t firstStream = factory.Kinds().size();
        const uint32_t group = Group(count, &members);
        port.ClearCalls();
        // Fast on a single member is resolved to the group. This first step gives x2, where
        // neither group size may switch to key frames.
        EXPECT_TRUE(ctrl.Fast(members[0]));
        EXPECT_EQ(ctrl.GetSpeed(group), 2);
        for (size_t i = 0; i < members.size(); ++i)
            EXPECT_TRUE(StreamCalls(firstStream + i, "SetKeyFrameOnly").empty());
        EXPECT_TRUE(ctrl.Fast(group));
        EXPECT_EQ(ctrl.GetSpeed(group), 4);
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(ctrl.GetSpeed(members[i]), 4);
            // With five members each stream is told once to send key frames only; with four no
            // stream is told. Both groups are at x4, so the member count alone makes the
            // difference.
            EXPECT_EQ(StreamCalls(firstStream + i, "SetKeyFrameOnly").size(), count > 4 ? 1u : 0u) << i;
        }
        // The play group changed speed, the members' ports did not.
        EXPECT_EQ(port.Calls("Fast "), (std::vector<std::string>{"Fast 50", "Fast 50"}));
        // Destroying the group takes its members along, so the next pass begins without players
        // from this one.
        ctrl.DestroyPlayer(group);
    }
}

TEST_F(Display, AMemberJoiningAtX4StepsTheGroupBackToX1First)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(2, &members);
    ctrl.Fast(group);
    ctrl.Fast(group);
    ASSERT_EQ(ctrl.GetSpeed(group), 4);
    port.ClearCalls();
    const uint32_t late = Player(3);
    ctrl.JoinSyncGroup(late, group);
    ctrl.Play(late);
    const std::vector<std::string> calls = port.Calls();
    // From x4 the way back is 4, 2, 1, which makes two Slow calls on the play group. The next
    // check wants them before the newcomer's stream is opened into the group.
    EXPECT_EQ(CountOf(calls, "Slow 50"), 2u);
    EXPECT_LT(IndexOf(calls, "Slow 50"), IndexOf(calls, "OpenSyncStream 13 0 50"));
    EXPECT_EQ(ctrl.GetSpeed(group), 1);
    for (uint32_t m : {members[0], members[1], late})
        EXPECT_EQ(ctrl.GetSpeed(m), 1) << m;
    // From x1/2 the group is stepped up.
    ctrl.Slow(group);
    port.ClearCalls();
    const uint32_t later = Player(4);
    ctrl.JoinSyncGroup(later, group);
    ctrl.Play(later);
    EXPECT_EQ(port.Calls("Fast "), (std::vector<std::string>{"Fast 50"}));
    EXPECT_EQ(ctrl.GetSpeed(group), 1);
}

TEST_F(Display, SpeedBoundsStopTheGroupButStillReachTheMembers)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(1, &members);
    // Seven steps lead from 1 over 2, 4, 8, 16, 32 and 64 to 128. The eighth Fast is beyond the
    // bound and does not reach the play group, hence seven calls.
    for (int i = 0; i < 8; ++i)
        ctrl.Fast(group);
    EXPECT_EQ(ctrl.GetSpeed(group), 128);
    EXPECT_EQ(port.Calls("Fast ").size(), 7u);
    // Slow speeds are held as negative numbers. Seven steps lead from 128 down to 1, five more
    // over -2, -4, -8 and -16 to -32, which makes twelve calls; the thirteenth is stopped at the
    // bound.
    for (int i = 0; i < 13; ++i)
        ctrl.Slow(group);
    EXPECT_EQ(ctrl.GetSpeed(group), -32);
    EXPECT_EQ(ctrl.GetSpeed(members[0]), -32);
    EXPECT_EQ(port.Calls("Slow ").size(), 12u);
}

TEST_F(Display, ReverseReachesTheHubGroupWithTheGroupStreamId)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(2, &members);
    // The members' streams in one hub group.
    play_record a;
    ASSERT_TRUE(ctrl.GetRecord(members[0], &a));
    const uint32_t streamA = PlayerOf(members[0])->StreamId();
    // The hub keeps groups of its own, separate from the display control's, and 0 asks it for a
    // new one too. This group holds the first member's stream only.
    const uint32_t hubGroup = hub.JoinSyncGroup(streamA, 0);
    // This ties the two groups together: without the hub group's id the display group could not
    // pass its direction on to the hub.
    ctrl.SetGroupStreamId(group, hubGroup);
    port.ClearCalls();
    EXPECT_TRUE(ctrl.Reverse(group));
    EXPECT_TRUE(ctrl.IsReverse(group));
    for (uint32_t m : members)
        EXPECT_TRUE(ctrl.IsReverse(m)) << m;
    EXPECT_EQ(port.Calls("ReversePlay"), (std::vector<std::string>{"ReversePlay 50"}));
    // The hub group now runs backwards: a frame marks the reverse side.
    stream_record g;
    ASSERT_TRUE(hub.GetRecord(hubGroup, &g));
    // The frame of time 500 arrives while the group runs backwards, so it must move the reverse
    // mark and leave the forward mark at 0.
    factory.Source(1)->Deliver(streamA, Video(500, "a500"));
    sync_member m;
    ASSERT_TRUE(g.sync->GetMember(streamA, &m));
    EXPECT_EQ(m.reverseMark, 500u);
    EXPECT_EQ(m.forwardMark, 0u);
    // And forwards again.
    EXPECT_TRUE(ctrl.Reverse(group));
    EXPECT_FALSE(ctrl.IsReverse(group));
    factory.Source(1)->Deliver(streamA, Video(600, "a600"));
    ASSERT_TRUE(g.sync->GetMember(streamA, &m));
    EXPECT_EQ(m.forwardMark, 600u);
    hub.CloseStream(hubGroup);
}

// The hub group learns the direction before any member turns: a member
// reads the new way at once, and its frames must wait for the members not
// turned yet (a user-interface thread slow to turn them all) instead of
// going out by the old direction's rule.
TEST_F(Display, TheHubGroupTurnsBeforeItsMembers)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(2, &members);
    const uint32_t streamA = PlayerOf(members[0])->StreamId();
    const uint32_t hubGroup = hub.JoinSyncGroup(streamA, 0);
    hub.JoinSyncGroup(PlayerOf(members[1])->StreamId(), hubGroup);
    ctrl.SetGroupStreamId(group, hubGroup);
    stream_record g;
    ASSERT_TRUE(hub.GetRecord(hubGroup, &g));
    // One entry for each Seek a source receives, holding the hub group's direction at that very
    // moment. Checking the direction after Reverse returns would not reveal the order.
    std::vector<bool> reverseAtTurn;
    for (size_t n = 0; n < factory.Count(); ++n)
        factory.Source(n)->onCall = [&](const std::string &call) {
            if (call.rfind("Seek", 0) == 0)
                reverseAtTurn.push_back(g.sync->IsReverse());
        };
    EXPECT_TRUE(ctrl.Reverse(group));
    // Two members give two seeks, and both must already find the hub group reversed. If the hub
    // turned last, the entries would be false.
    EXPECT_EQ(reverseAtTurn, (std::vector<bool>{true, true}));
    reverseAtTurn.clear();
    EXPECT_TRUE(ctrl.Reverse(group));
    EXPECT_EQ(reverseAtTurn, (std::vector<bool>{false, false}));
    // The hooks hold references to locals of this test, so they are taken off before the hub group
    // is closed and the locals go out of scope.
    for (size_t n = 0; n < factory.Count(); ++n)
        factory.Source(n)->onCall = nullptr;
    hub.CloseStream(hubGroup);
}

TEST_F(Display, StopAndCheckKeyFrameReachEveryMember)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(5, &members);
    // At x4 with five members the key-frame check keeps the switch.
    ctrl.Fast(group);
    ctrl.Fast(group);
    auto *first = dynamic_cast<CQOZ_VexaPlaybackStreamPlay *>(PlayerOf(members[0]));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->KeyFrameMode());
    // The check is asked of one member but weighs the whole group: five members at x4 stay on key
    // frames. Four members at x4 are covered by a test further down.
    EXPECT_TRUE(ctrl.CheckKeyFrame(members[2]));
    for (uint32_t m : members)
        EXPECT_TRUE(dynamic_cast<CQOZ_VexaPlaybackStreamPlay *>(PlayerOf(m))->KeyFrameMode()) << m;
    port.ClearCalls();
    EXPECT_TRUE(ctrl.Stop(group));
    EXPECT_EQ(port.Calls("CloseStream"), (std::vector<std::string>{"CloseStream 50"}));
    for (uint32_t m : members)
        EXPECT_EQ(ctrl.GetPlayState(m), PLAY_STATE_STOPPED) << m;
    // Steps are the members' own: the group ignores them.
    port.ClearCalls();
    // The group answers true although it does nothing, so the empty call list is the real check
    // here.
    EXPECT_TRUE(ctrl.StepForward(group));
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(Display, DestroyingAGroupClosesAndReleasesEveryMemberFirst)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(2, &members);
    const uint32_t outside = Player(3);
    port.ClearCalls();
    ctrl.DestroyPlayer(group);
    // Each member's port is destroyed and its object released before the next member's turn, and
    // the play group goes after its last member. Ports 11 and 12 are the two members'.
    const std::vector<std::string> want = {"DestroyPort 11",
                                           "release " + std::to_string(members[0]),
                                           "DestroyPort 12",
                                           "release " + std::to_string(members[1]),
                                           "DestroySyncPlay 50",
                                           "release " + std::to_string(group)};
    // Releases are logged in the same list as the port's calls, so one filtered list can prove the
    // order between the two kinds.
    std::vector<std::string> got;
    for (const std::string &c : port.Calls())
        if (c.rfind("Destroy", 0) == 0 || c.rfind("release", 0) == 0)
            got.push_back(c);
    EXPECT_EQ(got, want);
    play_record r;
    for (uint32_t h : {members[0], members[1], group})
        EXPECT_FALSE(ctrl.GetRecord(h, &r)) << h;
    EXPECT_TRUE(ctrl.GetRecord(outside, &r));
    // Only the player outside the group is still recorded with the factory; both members and the
    // group object have been struck off.
    EXPECT_EQ(ctrlFactory.KindCount(), 1u);
    // A removal on a destroyed handle touches nothing.
    PictureRecorder pictures;
    ctrl.RemoveDecodedFrameObserver(members[0], &pictures);
}

TEST_F(Display, PlayerEventsReachTheDisplayControlsObservers)
{
    const uint32_t h = Player(1);
    ctrl.Play(h);
    const uint32_t stream = PlayerOf(h)->StreamId();
    std::string picture(8, 'p');
    port.Show(9, &picture, 640, 480, 1);
    port.EndOfFile();
    EXPECT_EQ(displayEvents.OfCode(NOTIFY_PLAY_STATE).size(), 1u);
    ASSERT_EQ(displayEvents.OfCode(NOTIFY_FRAME_ACK).size(), 1u);
    // The id in an event depends on its code: a frame acknowledgement carries the stream id, while
    // the play-state event checked below carries the play handle.
    EXPECT_EQ(displayEvents.OfCode(NOTIFY_FRAME_ACK)[0].dwId, stream);
    ASSERT_EQ(displayEvents.OfCode(NOTIFY_FILE_END).size(), 1u);
    EXPECT_EQ(displayEvents.OfCode(NOTIFY_PLAY_STATE)[0].dwId, h);
}

// State pictures (a pane's pause and speed signs) are drawn only once the
// program turns them on: a control never told draws none.
TEST_F(Display, StatePicturesAreDrawnOnlyOnceTurnedOn)
{
    const GUID channel = PaneChannel(1);
    for (bool turnedOn : {false, true}) {
        SCOPED_TRACE(turnedOn ? "turned on" : "never told");
        CAppPlayAndDisplayStreamCtrl fresh;
        fresh.SetFactory(&ctrlFactory);
        // The flag is set before CreatePlayer because a player receives it when it is opened.
        if (turnedOn)
            fresh.SetOsdFlag(1);
        const uint32_t h = fresh.CreatePlayer(&channel, FakeWindow());
        ASSERT_NE(h, 0u);
        port.ClearCalls();
        fresh.ShowStatePicture(h, 0x201, true);
        EXPECT_EQ(port.Calls("ShowStatePicture").size(), turnedOn ? 1u : 0u);
        fresh.DestroyPlayer(h);
    }
}

// ---- the factory's node types ----

class FactoryNodes : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        CConfigPack pack;
        for (int type : {257, 258, 259, 260, 261, 262, 263, 264, 265}) {
            cfg_pu_info device{};
            device.guid = DeviceGuid(type);
            device.deviceType = type;
            AddDeviceBlock(&pack, &device, CFG_OP_ADD);
            cfg_channel_info channel{};
            channel.guid = ChannelGuid(type);
            // The parent link is what gives a channel its type: NodeTypeOf on the channel answers
            // the type of the device it hangs under.
            channel.parentGuid = device.guid;
            AddChannelBlock(&pack, &channel, CFG_OP_ADD);
        }
        cfg_server_info server{};
        server.guid = kServer;
        server.serverKind = 5121;
        AddServerBlock(&pack, &server, CFG_OP_ADD);
        // The blocks only gather in the pack until here; Update hands devices, channels and server
        // to the manager in one go.
        CDeviceManager::Instance()->Update(&pack);
    }
    // The type goes into the GUID's first field, so every device gets its own: type 257 is 0x101
    // and gives 0xD1000101. Channels do the same with 0xC1000000.
    static GUID DeviceGuid(int type)
    {
        GUID g = kDevice;
        g.Data1 = 0xD1000000u + uint32_t(type);
        return g;
    }
    static GUID ChannelGuid(int type)
    {
        GUID g = kCh1;
        g.Data1 = 0xC1000000u + uint32_t(type);
        return g;
    }
    const GUID kServer = StringToGuid("{5E000001-0000-4000-8000-00000000005E}");
};

TEST_F(FactoryNodes, ChannelsOfRecorderDeviceTypesGetAPlayer)
{
    // There are three outcomes: 258, 259, 260, 263 and 264 get a player, 261 and 262 are refused
    // with a report, and 257 and 265 are refused silently.
    struct {
        int type;
        bool player;
        int line; // the check reported, 0 none
    } cases[] = {{257, false, 0}, {258, true, 0},   {259, true, 0},  {260, true, 0},  {261, false, 102},
                 {262, false, 106}, {263, true, 0}, {264, true, 0}, {265, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const GUID channel = ChannelGuid(c.type);
        EXPECT_EQ(CStreamCtrlConcreteFactory::NodeTypeOf(&channel), c.type);
        const GUID device = DeviceGuid(c.type);
        EXPECT_EQ(CStreamCtrlConcreteFactory::NodeTypeOf(&device), c.type);
        for (int line : {102, 106})
            asserts.Expect("StreamCtrlConcreteFactory", line);
        // The counts run on through the whole loop, so each case compares the difference. After
        // type 261 the first counter stays raised for all later types.
        const int before102 = asserts.Count("StreamCtrlConcreteFactory", 102);
        const int before106 = asserts.Count("StreamCtrlConcreteFactory", 106);
        const uint32_t h = ctrl.CreatePlayer(&channel, FakeWindow());
        EXPECT_EQ(h != 0, c.player);
        if (h) {
            EXPECT_NE(dynamic_cast<CQOZ_VexaPlaybackStreamPlay *>(PlayerOf(h)), nullptr);
        }
        // The differences are taken before CreateSyncPlay is called for the same channel, so they
        // cover CreatePlayer's reports alone.
        EXPECT_EQ(asserts.Count("StreamCtrlConcreteFactory", 102) - before102, c.line == 102 ? 1 : 0);
        EXPECT_EQ(asserts.Count("StreamCtrlConcreteFactory", 106) - before106, c.line == 106 ? 1 : 0);
        CSinglePlay *group = ctrlFactory.CreateSyncPlay(&channel);
        EXPECT_EQ(group != nullptr, c.player);
        // This holds for refused types too, since casting a null pointer gives null again. For the
        // others it proves that a group player was made.
        EXPECT_EQ(dynamic_cast<CQOZ_PlaybackSyncCtrl *>(group), group);
        // The object came straight from the factory without passing through the control, so the
        // test owns it. Deleting null does nothing, which covers the refused types.
        delete group;
    }
}

TEST_F(FactoryNodes, IPChannelsAnswerTheirDeviceTypeAndOtherNodesAreChecked)
{
    const GUID ip = PaneChannel(1);
    EXPECT_EQ(CStreamCtrlConcreteFactory::NodeTypeOf(&ip), 259);
    // The fixture's IP channel carries device type 0: no player, no check.
    EXPECT_EQ(CStreamCtrlConcreteFactory::NodeTypeOf(&kCh3), 0);
    EXPECT_EQ(ctrl.CreatePlayer(&kCh3, FakeWindow()), 0u);
    const GUID unknown = StringToGuid("{0BADF00D-0000-4000-8000-000000000000}");
    EXPECT_EQ(CStreamCtrlConcreteFactory::NodeTypeOf(&unknown), 0);
    EXPECT_EQ(ctrl.CreatePlayer(&unknown, FakeWindow()), 0u);
    EXPECT_EQ(ctrl.CreatePlayer(nullptr, FakeWindow()), 0u);
    // An unknown GUID, a null pointer and a channel of type 0 are all refused without a report,
    // unlike the server that follows.
    EXPECT_EQ(asserts.Total(), 0);
    // A server is no device: reported, no player.
    asserts.Expect("StreamCtrlConcreteFactory", 184);
    EXPECT_EQ(ctrl.CreatePlayer(&kServer, FakeWindow()), 0u);
    EXPECT_EQ(asserts.Count("StreamCtrlConcreteFactory", 184), 1);
    // NodeTypeOf reports the server and still answers its kind, 5121. The first report came by way
    // of CreatePlayer, this call adds the second.
    EXPECT_EQ(CStreamCtrlConcreteFactory::NodeTypeOf(&kServer), 5121);
    EXPECT_EQ(asserts.Count("StreamCtrlConcreteFactory", 184), 2);
    // The spare creators make nothing.
    EXPECT_EQ(ctrlFactory.CreateSparePlay1(&ip), nullptr);
    EXPECT_EQ(ctrlFactory.CreateSparePlay2(&ip), nullptr);
}

TEST_F(FactoryNodes, ReleasingGoesByTheRecordedKindAndLeavesUnknownObjectsAlone)
{
    CQOZ_PlaybackSyncCtrl stranger(&hub);
    EXPECT_EQ(ctrlFactory.KindOf(&stranger), 0);
    // The object lives on the stack and has no recorded kind. Release must refuse it, because
    // deleting it would destroy it a second time at the end of the test.
    EXPECT_FALSE(ctrlFactory.Release(&stranger));
    const GUID ip = PaneChannel(1);
    CSinglePlay *made = ctrlFactory.CreatePlaybackPlay(&ip);
    // Creating an object does not enter its kind here, so the test does it by hand; Release needs
    // the entry to recognise the object.
    ctrlFactory.RecordKind(made, STREAM_CTRL_KIND_PLAYBACK);
    ctrlFactory.handles[made] = 1234;
    port.ClearCalls();
    EXPECT_TRUE(ctrlFactory.Release(made));
    EXPECT_EQ(port.Calls("release"), (std::vector<std::string>{"release 1234"}));
    EXPECT_EQ(ctrlFactory.KindCount(), 0u);
}

TEST_F(FactoryNodes, LookupsBetweenIdAndGuidReleaseWhatTheyTake)
{
    const GUID ip = PaneChannel(2);
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&ip, &node);
    ASSERT_NE(node, nullptr);
    const int id = node->GetID();
    // AddRef followed by Release leaves the count as it was, and Release returns it. This reads
    // the current number of references to compare with after the lookups.
    node->AddRef();
    const int refs = node->Release();
    EXPECT_EQ(GetChannelIdByGuid(&ip), id);
    // The target starts with a real GUID, so a lookup that writes nothing cannot pass. The same is
    // done before both failing lookups below, which must overwrite it with the null GUID.
    GUID out = kCh1;
    EXPECT_EQ(GetChannelGuidById(&out, id), &out);
    EXPECT_EQ(out, ip);
    node->AddRef();
    // An unchanged count shows that both lookups gave back the reference they took. The test's own
    // reference is released only after this.
    EXPECT_EQ(node->Release(), refs);
    ReleaseNodePtr(&node);
    // Nodes that do not exist.
    const GUID unknown = StringToGuid("{0BADF00D-0000-4000-8000-000000000000}");
    EXPECT_EQ(GetChannelIdByGuid(&unknown), 0);
    EXPECT_EQ(GetChannelIdByGuid(nullptr), 0);
    out = kCh1;
    GetChannelGuidById(&out, 99999);
    EXPECT_EQ(out, GUID_NULL);
    out = kCh1;
    GetChannelGuidById(&out, 0);
    EXPECT_EQ(out, GUID_NULL);
}

} // namespace

namespace {

using namespace streamtest;

TEST_F(Display, AControlThatGoesTakesItsGroupsMembersFirstThenTheRest)
{
    {
        // The control lives in an inner block, so its destructor runs at the closing brace while
        // the port and the factory are still there to be checked.
        CAppPlayAndDisplayStreamCtrl own;
        own.SetFactory(&ctrlFactory);
        const GUID a = PaneChannel(1), b = PaneChannel(2), c = PaneChannel(3);
        // This player is made first and has the lowest handle and port 11, yet it must go last.
        // The order of creation therefore cannot explain the expected result.
        const uint32_t lone = own.CreatePlayer(&a, FakeWindow());
        const uint32_t m1 = own.CreatePlayer(&b, FakeWindow());
        const uint32_t m2 = own.CreatePlayer(&c, FakeWindow());
        const uint32_t group = own.JoinSyncGroup(m1, 0);
        own.JoinSyncGroup(m2, group);
        own.Play(m1);
        own.Play(m2);
        EXPECT_EQ(ctrlFactory.KindCount(), 4u);
        EXPECT_EQ(lone, 888u);
        // Cleared as the last step of the block, so that the list holds only what the destructor
        // does.
        port.ClearCalls();
    }
    std::vector<std::string> got;
    for (const std::string &call : port.Calls())
        if (call.rfind("Destroy", 0) == 0)
            got.push_back(call);
    // Members (ports 12 and 13) before their group, the lone player last.
    EXPECT_EQ(got, (std::vector<std::string>{"DestroyPort 12", "DestroyPort 13", "DestroySyncPlay 50",
                                             "DestroyPort 11"}));
    EXPECT_EQ(ctrlFactory.KindCount(), 0u);
}

} // namespace

namespace {

using namespace streamtest;

// The lines of the group player's checks, in source order: a second open,
// a member without a port (or a group without its play group).
std::vector<int> GroupCheckLines()
{
    std::vector<int> lines;
    std::ifstream source(KIVO_SOURCE_DIR + "/src/streamctrl/players/playback_sync_ctrl.cpp");
    std::string line;
    for (int n = 1; std::getline(source, line); ++n)
        if (line.find("ReportAssert(") != std::string::npos)
            lines.push_back(n);
    return lines;
}

TEST_F(Display, TheGroupPlayerReportsASecondOpenAndAMemberWithoutAPort)
{
    const std::vector<int> lines = GroupCheckLines();
    // An ASSERT, because both entries are indexed below. It also stops the test when a check is
    // added to or removed from the group player.
    ASSERT_EQ(lines.size(), 2u);
    CQOZ_PlaybackSyncCtrl group(&hub);
    EXPECT_EQ(group.Open(nullptr, 0, nullptr, 1), 0);
    EXPECT_EQ(group.Port(), kSyncId);
    EXPECT_EQ(asserts.Count("playback_sync_ctrl.cpp", lines[0]), 0);
    group.Open(nullptr, 0, nullptr, 1);
    EXPECT_EQ(asserts.Count("playback_sync_ctrl.cpp", lines[0]), 1);

    CQOZ_VexaPlaybackStreamPlay member(&hub);
    // A valid port in an open group passes without a report; only -1 as the port trips the second
    // check.
    group.AddMember(&member, 12);
    EXPECT_EQ(asserts.Count("playback_sync_ctrl.cpp", lines[1]), 0);
    group.AddMember(&member, -1);
    EXPECT_EQ(asserts.Count("playback_sync_ctrl.cpp", lines[1]), 1);
    group.Close();
    EXPECT_EQ(group.Port(), -1);
    EXPECT_EQ(group.MemberCount(), 0u);
    // Port 12 is valid, but Close has given up the play group, so the same check reports again and
    // its count goes from 1 to 2.
    group.AddMember(&member, 12);
    EXPECT_EQ(asserts.Count("playback_sync_ctrl.cpp", lines[1]), 2);
    // Without a play group the open fails (nobody reads it) and no group id is held.
    PlayerCalls().CreateBeginSyncPlay = [](int *) { return false; };
    CQOZ_PlaybackSyncCtrl refused(&hub);
    EXPECT_EQ(refused.Open(nullptr, 0, nullptr, 1), -1);
    EXPECT_EQ(refused.Port(), -1);
    refused.Close();
    // The one call belongs to the first group. Closing the refused one must not destroy a play
    // group it never had.
    EXPECT_TRUE(port.Calls("DestroySyncPlay").size() == 1u);
}

} // namespace

namespace {

using namespace streamtest;

TEST_F(Display, KeyFrameCheckOfFourMembersAtX4KeepsEveryFrame)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(4, &members);
    ctrl.Fast(group);
    ctrl.Fast(group);
    ASSERT_EQ(ctrl.GetSpeed(group), 4);
    EXPECT_TRUE(ctrl.CheckKeyFrame(group));
    // Four members do not exceed the limit, so the check must leave every one of them on full
    // frames, with no request sent to its stream.
    for (uint32_t m : members)
        EXPECT_FALSE(dynamic_cast<CQOZ_VexaPlaybackStreamPlay *>(PlayerOf(m))->KeyFrameMode()) << m;
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_TRUE(StreamCalls(1 + i, "SetKeyFrameOnly").empty()) << i;
}

TEST_F(Display, PaneOperationsOnAMemberReachTheMemberNotItsGroup)
{
    std::vector<uint32_t> members;
    const uint32_t group = Group(2, &members);
    port.Set([](FakePort &f) {
        f.pictureWidth = 640;
        f.pictureHeight = 480;
    });
    port.ClearCalls();
    EXPECT_TRUE(ctrl.ZoomIn(members[1]));
    // Zoom belongs to the single pane: the member stands at 2 and its group stays at 1. Pause and
    // Fast differ here, as they are passed from a member to its group.
    EXPECT_EQ(ctrl.GetZoom(members[1]), 2);
    EXPECT_EQ(ctrl.GetZoom(group), 1);
    EXPECT_TRUE(ctrl.ZoomOut(members[1]));
    // Zooming in again leaves the member enlarged, so the reset below has something to undo.
    EXPECT_TRUE(ctrl.ZoomIn(members[1]));
    EXPECT_FALSE(ctrl.ZoomReset(members[1])); // answers false, as the player does
    EXPECT_EQ(ctrl.GetZoom(members[1]), 1);
    ctrl.OpenSound(members[1], 99);
    // Port 12 is the second member's own port, so the sound is played there and not through play
    // group 50.
    EXPECT_EQ(port.Calls("PlaySound"), (std::vector<std::string>{"PlaySound 12"}));
    EXPECT_EQ(PlayerOf(members[1])->SoundStreamId(), 99u);
    PictureRecorder pictures;
    ctrl.AddDecodedFrameObserver(members[1], &pictures);
    EXPECT_EQ(PlayerOf(members[1])->ObserverCount(), 1u);
    EXPECT_EQ(PlayerOf(group)->ObserverCount(), 0u);
    ctrl.RemoveDecodedFrameObserver(members[1], &pictures);
    EXPECT_EQ(PlayerOf(members[1])->ObserverCount(), 0u);
}

} // namespace

} // namespace display_ctrl_test
