// The play commands of the pane players: speed steps with the switch to key
// frames only, the flush, step back and reverse, and the zoom.
#include "player_support.h"

#include <gtest/gtest.h>

namespace player_control_test {

namespace {

using namespace streamtest;

typedef PlayerTest PlayerControl;

int64_t PictureTime(uint32_t seconds)
{
    return (int64_t(seconds) + 11644473600LL) * 10000000LL;
}

struct Command {
    int cmd;
    int value;
};

struct SpeedCase {
    const char *name;
    std::vector<Command> before;   // brings the player where the case starts
    std::vector<Command> commands; // the commands whose effect is checked
    int index;                     // speed index after them
    bool keyFrames;                // key-frame mode after them
    std::vector<std::string> hub;  // mode calls the stream got during the commands
    bool refusingHub = false;      // the player's stream id is unknown to the hub
};

const Command F{PLAY_CMD_FAST, 1}, S{PLAY_CMD_SLOW, 1};

TEST_F(PlayerControl, SpeedTableOfTheVexaPlayer)
{
    const std::string id = std::to_string(stream);
    const std::string keyFrames = "SetKeyFrameOnly " + id + " 1500", normal = "SetNormalPlay " + id + " 1500";
    const std::vector<SpeedCase> cases = {
        {"x2 and x4 switch nothing", {}, {F, F}, 2, false, {}},
        {"x8 goes to key frames", {F, F}, {F}, 3, true, {keyFrames}},
        {"x16 stays", {F, F, F}, {F}, 4, true, {}},
        {"x8 to x4 switches back", {F, F, F}, {S}, 2, false, {normal}},
        {"x4 to x2 switches nothing", {F, F}, {S}, 1, false, {}},
        {"x4 with four members switches nothing", {F}, {{PLAY_CMD_FAST, 4}}, 2, false, {}},
        {"x4 with five members switches", {F}, {{PLAY_CMD_FAST, 5}}, 2, true, {keyFrames}},
        {"x8 to x4 of five stays", {F, F, F}, {{PLAY_CMD_SLOW, 5}}, 2, true, {}},
        {"five to x2 switches back", {F, {PLAY_CMD_FAST, 5}}, {{PLAY_CMD_SLOW, 5}}, 1, false, {normal}},
        {"FAST eight times stops at x128", {}, {F, F, F, F, F, F, F, F}, 7, true, {keyFrames}},
        {"SLOW six times stops at 1/32", {}, {S, S, S, S, S, S}, -5, false, {}},
        {"a refusing hub changes no flag", {}, {F, F, F, F}, 4, false, {}, true},
        {"CHECK_KEYFRAME at x8 sets the flag anyway", {F, F, F}, {{PLAY_CMD_CHECK_KEYFRAME, 1}}, 3, true, {}, true},
        {"CHECK_KEYFRAME at x4 of one clears it, the stream not told", {F, {PLAY_CMD_FAST, 5}},
         {{PLAY_CMD_CHECK_KEYFRAME, 1}}, 2, false, {}},
        {"CHECK_KEYFRAME at x4 of five", {F, F}, {{PLAY_CMD_CHECK_KEYFRAME, 5}}, 2, true, {keyFrames}},
        {"CHECK_KEYFRAME at x2 leaves the stream alone", {F}, {{PLAY_CMD_CHECK_KEYFRAME, 9}}, 1, false, {}},
    };
    for (const SpeedCase &c : cases) {
        SCOPED_TRACE(c.name);
        CQOZ_VexaPlaybackStreamPlay p(&hub);
        OpenPlayer(p);
        if (c.refusingHub)
            p.SetStreamId(stream + 1000);
        port.Set([](FakePort &f) { f.shownTime = PictureTime(1500); });
        p.Control(PLAY_CMD_PLAY, 0, 0);
        for (Command b : c.before)
            p.Control(b.cmd, b.value, 0);
        factory.Source(0)->ClearCalls();
        port.ClearCalls();
        for (Command k : c.commands)
            EXPECT_TRUE(p.Control(k.cmd, k.value, 0));
        EXPECT_EQ(p.SpeedIndex(), c.index);
        EXPECT_EQ(p.Speed(), c.index >= 0 ? 1 << c.index : -(1 << -c.index));
        EXPECT_EQ(p.KeyFrameMode(), c.keyFrames);
        EXPECT_EQ(p.IsKeyFrameMode(), c.keyFrames);
        EXPECT_EQ(SourceCalls(), c.hub);
        // A switch the hub took flushes the port; nothing else does.
        EXPECT_EQ(port.Calls("ClearBufferData").size(), c.hub.size());
        // The port steps with every command that changed the index.
        size_t steps = port.Calls("Fast").size() + port.Calls("Slow").size();
        EXPECT_LE(steps, c.commands.size());
        p.Close();
    }
}

TEST_F(PlayerControl, WithoutAShownPictureTheTimeIsZero)
{
    // The port answers no time (and writes something else): the player
    // passes 0, which the hub makes the record's start (second 1000).
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    for (int i = 0; i < 3; ++i)
        p.Control(PLAY_CMD_FAST, 1, 0);
    EXPECT_EQ(SourceCalls().back(), "SetKeyFrameOnly " + std::to_string(stream) + " 1000");
    int64_t time = -1;
    EXPECT_FALSE(p.GetPlayFrameTime(&time));
    p.Close();
}

TEST_F(PlayerControl, SpeedStepsStopAtTheirBounds)
{
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    for (int i = 0; i < 8; ++i)
        p.Control(PLAY_CMD_FAST, 1, 0);
    EXPECT_EQ(p.Speed(), 128);
    EXPECT_EQ(port.Calls("Fast").size(), 7u);
    for (int i = 0; i < 13; ++i)
        p.Control(PLAY_CMD_SLOW, 1, 0);
    EXPECT_EQ(p.SpeedIndex(), -5);
    EXPECT_EQ(p.Speed(), -32);
    EXPECT_EQ(port.Calls("Slow").size(), 12u);
    // PLAY starts again at x1.
    p.Control(PLAY_CMD_PLAY, 0, 0);
    EXPECT_EQ(p.SpeedIndex(), 0);
    EXPECT_EQ(p.Speed(), 1);
    p.Close();
}

TEST_F(PlayerControl, TheFlushReachesTheGroupThePendingFramesAndThePort)
{
    uint32_t other = Open(kCh2);
    uint32_t group = hub.JoinSyncGroup(stream, 0);
    hub.JoinSyncGroup(other, group);
    stream_record g;
    ASSERT_TRUE(hub.GetRecord(group, &g));
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    // A frame waits in the group for the other member; another in the
    // player for the port.
    factory.Source(0)->Deliver(stream, Video(600, "g"));
    sync_member m;
    ASSERT_TRUE(g.sync->GetMember(stream, &m));
    EXPECT_EQ(m.forwardMark, 600u);
    EXPECT_EQ(m.queue.size(), 1u);
    port.refuse = true;
    p.OnFrame(int(stream), Video(601, "p").data(), unsigned(Video(601, "p").size()), 0);
    EXPECT_EQ(p.PendingCount(), 1u);
    for (int i = 0; i < 3; ++i)
        p.Control(PLAY_CMD_FAST, 1, 0);
    ASSERT_TRUE(p.KeyFrameMode());
    ASSERT_TRUE(g.sync->GetMember(stream, &m));
    EXPECT_EQ(m.forwardMark, 0u);
    EXPECT_TRUE(m.queue.empty());
    EXPECT_EQ(p.PendingCount(), 0u);
    EXPECT_EQ(port.Calls("ClearBufferData"), std::vector<std::string>{"ClearBufferData 7"});
    p.Close();
}

TEST_F(PlayerControl, ThePlainPlayerSwitchesAtExactlyX4AndBackAtX2)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.Set([](FakePort &f) { f.shownTime = PictureTime(1500); });
    p.Control(PLAY_CMD_PLAY, 0, 0);
    const std::string id = std::to_string(stream);
    std::vector<std::string> seen;
    struct Step {
        int cmd;
        int speed;
        const char *call; // what the stream got, "" for nothing
    };
    for (Step s : {Step{PLAY_CMD_FAST, 2, ""}, Step{PLAY_CMD_FAST, 4, "SetKeyFrameOnly"}, Step{PLAY_CMD_FAST, 8, ""},
                   Step{PLAY_CMD_SLOW, 4, ""}, Step{PLAY_CMD_SLOW, 2, "SetNormalPlay"}, Step{PLAY_CMD_SLOW, 1, ""},
                   Step{PLAY_CMD_FAST, 2, ""}, Step{PLAY_CMD_FAST, 4, "SetKeyFrameOnly"}}) {
        factory.Source(0)->ClearCalls();
        p.Control(s.cmd, 9, 0);
        EXPECT_EQ(p.Speed(), s.speed);
        EXPECT_EQ(p.IsKeyFrameMode(), s.speed >= 4);
        // The player passes time 0: the hub makes it the record's start
        // (second 1000) for key frames and hands it on as it is otherwise.
        std::vector<std::string> expected;
        if (*s.call)
            expected.push_back(std::string(s.call) + " " + id + (s.speed == 4 ? " 1000" : " 0"));
        EXPECT_EQ(SourceCalls(), expected) << s.speed;
    }
    EXPECT_TRUE(port.Calls("ClearBufferData").empty());
    // Reverse and the key-frame check do nothing; steps only step the port.
    port.ClearCalls();
    factory.Source(0)->ClearCalls();
    p.Control(PLAY_CMD_REVERSE, 0, 0);
    p.Control(PLAY_CMD_CHECK_KEYFRAME, 9, 0);
    EXPECT_FALSE(p.IsReverse());
    EXPECT_TRUE(port.Calls().empty());
    p.Control(PLAY_CMD_STEP_FORWARD, 0, 0);
    p.Control(PLAY_CMD_STEP_BACKWARD, 0, 0);
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"OneByOneForward 7", "OneByOneBackward 7"}));
    EXPECT_TRUE(SourceCalls().empty());
    p.Close();
}

TEST_F(PlayerControl, AStepBackThenPauseSeeksAgainAtTheShownPicture)
{
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.Set([](FakePort &f) { f.shownTime = PictureTime(1500); });
    p.Control(PLAY_CMD_PLAY, 0, 0);
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    factory.Source(0)->ClearCalls();
    const std::string id = std::to_string(stream);
    p.Control(PLAY_CMD_STEP_BACKWARD, 0, 0);
    EXPECT_TRUE(p.SteppedBack());
    EXPECT_EQ(port.Calls("OneByOneBackward"), std::vector<std::string>{"OneByOneBackward 7"});
    EXPECT_EQ(SourceCalls(), std::vector<std::string>{"PlayReverseKeyFrames " + id + " 0"});
    // The picture stepped to is on screen; resuming seeks there first.
    port.Set([](FakePort &f) { f.shownTime = PictureTime(1490); });
    factory.Source(0)->ClearCalls();
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    EXPECT_EQ(p.State(), PLAY_STATE_PLAYING);
    EXPECT_FALSE(p.SteppedBack());
    EXPECT_EQ(SourceCalls(), std::vector<std::string>{"SeekWithMode " + id + " 1490 4294967295"});
    // Forward again: no second seek.
    factory.Source(0)->ClearCalls();
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    EXPECT_TRUE(SourceCalls().empty());
    p.Close();
}

TEST_F(PlayerControl, StepForwardAfterAStepBackSeeksFirst)
{
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.Set([](FakePort &f) { f.shownTime = PictureTime(1200); });
    p.Control(PLAY_CMD_PLAY, 0, 0);
    p.Control(PLAY_CMD_PAUSE, 0, 0);
    // A step back the port refuses: stepped back all the same, the stream stays.
    port.stepBackOk = false;
    factory.Source(0)->ClearCalls();
    p.Control(PLAY_CMD_STEP_BACKWARD, 0, 0);
    EXPECT_TRUE(p.SteppedBack());
    EXPECT_TRUE(SourceCalls().empty());
    port.ClearCalls();
    p.Control(PLAY_CMD_STEP_FORWARD, 0, 0);
    EXPECT_FALSE(p.SteppedBack());
    EXPECT_EQ(SourceCalls(), std::vector<std::string>{"SeekWithMode " + std::to_string(stream) + " 1200 4294967295"});
    EXPECT_EQ(port.Calls("OneByOneForward"), std::vector<std::string>{"OneByOneForward 7"});
    p.Control(PLAY_CMD_STEP_FORWARD, 0, 0);
    EXPECT_EQ(SourceCalls().size(), 1u);
    p.Close();
}

TEST_F(PlayerControl, ReverseSeeksAndTogglesTheDirection)
{
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.Set([](FakePort &f) { f.shownTime = PictureTime(1700); });
    p.Control(PLAY_CMD_PLAY, 0, 0);
    factory.Source(0)->ClearCalls();
    // The stream sends the new way as soon as it turns: the port is flushed
    // before, or it would drop the first frames of the new direction.
    std::vector<size_t> flushesAtTurn;
    factory.Source(0)->onCall = [&](const std::string &call) {
        if (call.rfind("Seek", 0) == 0)
            flushesAtTurn.push_back(port.Calls("ClearBufferData").size());
    };
    const std::string id = std::to_string(stream);
    p.Control(PLAY_CMD_REVERSE, 0, 0);
    EXPECT_TRUE(p.IsReverse());
    EXPECT_TRUE(p.IsKeyFrameMode());
    p.Control(PLAY_CMD_REVERSE, 0, 0);
    EXPECT_FALSE(p.IsReverse());
    EXPECT_FALSE(p.IsKeyFrameMode());
    // Going back (Seek, the lower bound 0) then forward (SeekWithMode).
    EXPECT_EQ(SourceCalls(), (std::vector<std::string>{"Seek " + id + " 0", "SeekWithMode " + id + " 1700 4294967295"}));
    EXPECT_EQ(port.Calls("ReversePlay").size(), 2u);
    EXPECT_EQ(port.Calls("ClearBufferData").size(), 2u);
    EXPECT_EQ(flushesAtTurn, (std::vector<size_t>{1, 2}));
    factory.Source(0)->onCall = nullptr;
    // A stream the hub does not know: toggled, not flushed.
    p.SetStreamId(stream + 1000);
    p.Control(PLAY_CMD_REVERSE, 0, 0);
    EXPECT_TRUE(p.IsReverse());
    EXPECT_EQ(port.Calls("ClearBufferData").size(), 2u);
    p.Close();
}

// ---- zoom ----

TEST_F(PlayerControl, ZoomInStopsAtSixteenAndZoomAtNeedsAZoom)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.Set([](FakePort &f) {
        f.pictureWidth = 1920;
        f.pictureHeight = 1080;
        f.clientWidth = 960;
        f.clientHeight = 540;
    });
    EXPECT_FALSE(p.ZoomAt(nullptr, 10, 10));
    EXPECT_FALSE(p.ZoomOut(nullptr));
    std::vector<bool> answers;
    for (int i = 0; i < 5; ++i)
        answers.push_back(p.ZoomIn(nullptr));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(p.Zoom(), 16);
    // Centred at zoom 16: halves 60 and 33, centre (960, 540).
    EXPECT_EQ(port.Calls("SetDisplayRegion").back(), "SetDisplayRegion 0 900,507,1020,573 1");
    EXPECT_TRUE(p.ZoomOut(nullptr));
    EXPECT_EQ(p.Zoom(), 8);
    // Without a picture size the zoom stays where it was.
    port.Set([](FakePort &f) { f.pictureWidth = 0; });
    EXPECT_FALSE(p.ZoomIn(nullptr));
    EXPECT_EQ(p.Zoom(), 8);
    EXPECT_FALSE(p.ZoomOut(nullptr));
    EXPECT_EQ(p.Zoom(), 8);
    // ZoomAt answers true even then, and leaves the pan.
    EXPECT_TRUE(p.ZoomAt(nullptr, 100, 100));
    EXPECT_EQ(p.PanX(), 0);
    port.Set([](FakePort &f) { f.pictureWidth = 1920; });
    EXPECT_TRUE(p.ZoomAt(nullptr, 100, 100));
    EXPECT_NE(p.PanX(), 0);
    EXPECT_NE(p.PanY(), 0);
    port.ClearCalls();
    EXPECT_FALSE(p.ZoomReset());
    EXPECT_EQ(p.Zoom(), 1);
    EXPECT_EQ(p.PanX(), 0);
    EXPECT_EQ(p.PanY(), 0);
    EXPECT_EQ(port.Calls(), std::vector<std::string>{"SetDisplayRegion 0 null 0"});
    p.Close();
}

// The region for a picture, zoom and pan, clamped, computed apart from the
// player: integer halves, pans truncated, the region pushed back inside.
std::string ExpectedRegion(int W, int H, int z, double panX, double panY)
{
    const int hw = W / (2 * z), hh = H / (2 * z);
    int left = W / 2 - hw + int(panX), right = W / 2 + hw + int(panX);
    int top = H / 2 - hh + int(panY), bottom = H / 2 + hh + int(panY);
    if (left < 0)
        left = 0, right = W / z;
    if (right > W)
        right = W, left = W - W / z;
    if (top < 0)
        top = 0, bottom = H / z;
    if (bottom > H)
        bottom = H, top = H - H / z;
    return "SetDisplayRegion 0 " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) +
           "," + std::to_string(bottom) + " 1";
}

TEST_F(PlayerControl, PansPastEachEdgeAreClamped)
{
    struct Pan {
        int W, H, z;
        float dx, dy;       // window pixels
        double panX, panY;  // pan afterwards
    };
    // Window 400 x 300. A pan of dx moves W*dx/(400*z) picture pixels.
    const std::vector<Pan> pans = {
        // the pan after a clamp: half the region minus the centre, or back
        {1920, 1080, 2, -2000, 0, 480 - 960, 0}, // past the left edge
        {1920, 1080, 2, 2000, 0, 960 - 480, 0},  // past the right edge
        {1921, 1081, 2, 0, -2000, 0, 270 - 540}, // past the top, odd size
        {1921, 1081, 4, 0, 2000, 0, 540 - 135},  // past the bottom, odd size
        {1921, 1081, 2, 40, -30, 1921 * 40.0 / 800, 1081 * -30.0 / 600}, // inside
        // Exactly on the left or top edge (the pan truncates to -481 or
        // -271): not clamped, so the region keeps its width 2 * 480 (or
        // height 2 * 270) where a clamp would give 1923 / 2 (1083 / 2).
        {1923, 1083, 2, -200.2f, 0, 1923 * double(-200.2f) / 800, 0},
        {1923, 1083, 2, 0, -150.4f, 0, 1083 * double(-150.4f) / 600},
        // Exactly on the right edge (pan 482): not clamped either.
        {1923, 1083, 2, 200.65f, 0, 1923 * double(200.65f) / 800, 0},
    };
    for (const Pan &c : pans) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " z" + std::to_string(c.z));
        CQOZ_PlaybackStreamPlay p(&hub);
        OpenPlayer(p);
        port.Set([&](FakePort &f) {
            f.pictureWidth = c.W;
            f.pictureHeight = c.H;
            f.clientWidth = 400;
            f.clientHeight = 300;
        });
        while (p.Zoom() < c.z)
            ASSERT_TRUE(p.ZoomIn(nullptr));
        double rawX = c.W * double(c.dx) / (400.0 * c.z), rawY = c.H * double(c.dy) / (300.0 * c.z);
        EXPECT_TRUE(p.ZoomAt(nullptr, c.dx, c.dy));
        EXPECT_EQ(port.Calls("SetDisplayRegion").back(), ExpectedRegion(c.W, c.H, c.z, rawX, rawY));
        EXPECT_DOUBLE_EQ(p.PanX(), c.panX);
        EXPECT_DOUBLE_EQ(p.PanY(), c.panY);
        p.Close();
    }
}

TEST_F(PlayerControl, APictureNarrowerThanTheZoomGetsAnEmptyRegion)
{
    // 3 x 3 at zoom 2: the halves are 0, the region (1, 1, 1, 1) is not
    // inverted, so it is handed on, disabled.
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    port.Set([](FakePort &f) {
        f.pictureWidth = 3;
        f.pictureHeight = 3;
    });
    EXPECT_TRUE(p.ZoomIn(nullptr));
    EXPECT_EQ(port.Calls("SetDisplayRegion").back(), "SetDisplayRegion 0 1,1,1,1 0");
    p.Close();
}

TEST_F(PlayerControl, AnEmptyRegionIsShownDisabled)
{
    CQOZ_PlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    RECT empty{10, 10, 10, 20}, some{0, 0, 1, 1};
    port.ClearCalls();
    p.SetDisplayRegion(FakeWindow(), &empty);
    p.SetDisplayRegion(FakeWindow(), &some);
    p.SetDisplayRegion(FakeWindow(), nullptr);
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"SetDisplayRegion 0 10,10,10,20 0",
                                                      "SetDisplayRegion 0 0,0,1,1 1", "SetDisplayRegion 0 null 1"}));
    p.Close();
}

} // namespace

} // namespace player_control_test
