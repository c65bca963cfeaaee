// Four pane players in one play group on the real player interface and
// stream hub: four channels of a format-tool disk image recorded over the
// same seconds, read by the reader, paced by the acknowledgements the test
// hands to the hub as the windows do, shown in windows of the window layer
// (Qt's offscreen screens).
#include "export_rig.h"
#include "display_support.h"
#include "platform/win/win32.h"
#include "sdk_support.h"

#include <QCoreApplication>

#include <algorithm>

namespace display_sdk_test {

namespace {

using namespace streamtest;

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const int64_t kFrame = 400000;    // one frame at 25 per second, in 100 ns
const int64_t kSecond = 10000000;

HWND GroupPane(int n)
{
    return SdkPaneWindow(180 * n, 0, 176, 144);
}

class DisplaySdk : public ExportRig {
protected:
    void SetUp() override { ASSERT_TRUE(StartPlayer()); }

    // One round of the windows' part: the reader runs, every acknowledgement
    // goes to the hub, posted work is done.
    void Pump() { PumpPlayWindow(reader, hub, events, m_acked); }
    // The time each port shows now (0: none yet).
    std::vector<int64_t> Shown()
    {
        std::vector<int64_t> out;
        for (int port : ports) {
            int64_t t = 0;
            out.push_back(MEDIA_PLAY_GetPlayFrameTime(port, &t) ? t : 0);
        }
        return out;
    }
    bool PumpUntil(const std::function<bool()> &done, const char *what)
    {
        return kivotest::WaitUntil([&] { return Pump(), done(); }, std::chrono::seconds(60), what);
    }
    // Whether every port shows a picture later than in before.
    bool AllAdvanced(const std::vector<int64_t> &before)
    {
        std::vector<int64_t> now = Shown();
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i] <= before[i])
                return false;
        return true;
    }
    // The video pictures recorder i saw.
    std::vector<int64_t> PictureTimes(size_t i)
    {
        std::vector<int64_t> out;
        for (const SeenPicture &s : pictures[i].Seen())
            if (s.kind == DECODE_FRAME_VIDEO)
                out.push_back(s.time);
        return out;
    }
    // Waits until each recorder saw two more pictures, and answers the
    // distance between the last two of each.
    std::vector<int64_t> LastSteps()
    {
        std::vector<size_t> seen;
        for (size_t i = 0; i < 4; ++i)
            seen.push_back(PictureTimes(i).size());
        EXPECT_TRUE(PumpUntil(
            [&] {
                for (size_t i = 0; i < 4; ++i)
                    if (PictureTimes(i).size() < seen[i] + 2)
                        return false;
                return true;
            },
            "two more pictures on every pane"));
        std::vector<int64_t> steps;
        for (size_t i = 0; i < 4; ++i) {
            std::vector<int64_t> t = PictureTimes(i);
            steps.push_back(t.size() >= 2 ? t.back() - t[t.size() - 2] : 0);
        }
        return steps;
    }

    DisplayEvents events;
    PictureRecorder pictures[4];
    std::vector<int> ports;

private:
    size_t m_acked = 0;
};

TEST_F(DisplaySdk, FourPlayersInOneGroupPauseResumeAndChangeSpeedTogetherInStep)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    Open("scenarios/display_group.json",
         {"{D15C0DE0-0000-4000-8000-000000000041}", "{D15C0DE0-0000-4000-8000-000000000042}",
          "{D15C0DE0-0000-4000-8000-000000000043}", "{D15C0DE0-0000-4000-8000-000000000044}"});
    ASSERT_FALSE(HasFailure());
    CStreamCtrlConcreteFactory factory(&hub);
    CAppPlayAndDisplayStreamCtrl ctrl;
    ctrl.SetFactory(&factory);
    ctrl.SetOsdFlag(1);
    ctrl.AddObserver(&events);

    // As the pane grid opens four panes.
    uint32_t hubGroup = 0, group = 0;
    std::vector<uint32_t> streams, handles;
    std::vector<HWND> windows;
    for (int i = 0; i < 4; ++i) {
        uint32_t id = 0;
        ASSERT_TRUE(hub.OpenPlayback(1, &nodes[size_t(i)], &id, kTen, kTen + 10, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                     kPlaybackOptionPane));
        hubGroup = hub.JoinSyncGroup(id, hubGroup);
        ASSERT_NE(hubGroup, 0u);
        windows.push_back(GroupPane(i));
        const uint32_t h = ctrl.CreatePlayer(&nodes[size_t(i)], windows.back());
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(ctrl.HasWorkingPort(h));
        ctrl.AddDecodedFrameObserver(h, &pictures[i]);
        ctrl.SetStreamId(h, id);
        ctrl.BindStreamId(h, id);
        group = ctrl.JoinSyncGroup(h, group);
        ASSERT_NE(group, 0u);
        ctrl.SetGroupStreamId(group, hubGroup);
        ASSERT_TRUE(ctrl.Play(h));
        ASSERT_TRUE(hub.StartStream(id));
        play_record r;
        ASSERT_TRUE(ctrl.GetRecord(h, &r));
        ports.push_back(r.player->Port());
        streams.push_back(id);
        handles.push_back(h);
    }
    ASSERT_TRUE(ctrl.HasWorkingPort(group));

    // In step: the four ports show pictures within one frame of each other
    // (see StepWatch for what load may add).
    ASSERT_TRUE(PumpUntil([&] { return AllAdvanced({0, 0, 0, 0}); }, "a picture on every pane"));
    // Each first picture of a pane starts the group again at the earliest
    // picture queued: the panes opened before it hold theirs until the
    // group reaches them. On a busy machine the last pane opens seconds
    // after the first, so the group is watched from the moment every pane
    // has moved on from there.
    const std::vector<int64_t> started = Shown();
    ASSERT_TRUE(PumpUntil([&] { return AllAdvanced(started); }, "every pane moving on from its first pictures"));
    int samples = 0;
    std::vector<int64_t> last = Shown();
    StepWatch step(kFrame);
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::vector<int64_t> now = Shown();
            step.Sample(now);
            if (AllAdvanced(last)) {
                ++samples;
                last = now;
            }
            return samples >= 10;
        },
        "ten samples of the four panes"));
    step.Expect("four players in one group");

    // Pause holds every port; resume moves every port again.
    ASSERT_TRUE(ctrl.Pause(group));
    for (uint32_t h : handles)
        EXPECT_EQ(ctrl.GetPlayState(h), PLAY_STATE_PAUSED);
    const std::vector<int64_t> paused = Shown();
    std::vector<size_t> seenAtPause;
    for (size_t i = 0; i < 4; ++i)
        seenAtPause.push_back(PictureTimes(i).size());
    for (int round = 0; round < 200; ++round)
        Pump();
    EXPECT_EQ(Shown(), paused);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(PictureTimes(i).size(), seenAtPause[i]) << i;
    ASSERT_TRUE(ctrl.PlayOrResume(group));
    for (uint32_t h : handles)
        EXPECT_EQ(ctrl.GetPlayState(h), PLAY_STATE_PLAYING);
    ASSERT_TRUE(PumpUntil([&] { return AllAdvanced(paused); }, "every pane going on after the resume"));

    // x2: every member at speed 2, pictures still one frame apart and in step.
    ASSERT_TRUE(ctrl.Fast(group));
    for (uint32_t h : handles)
        EXPECT_EQ(ctrl.GetSpeed(h), 2);
    for (int64_t step : LastSteps())
        EXPECT_EQ(step, kFrame);
    ASSERT_TRUE(ctrl.Slow(group));
    for (uint32_t h : handles)
        EXPECT_EQ(ctrl.GetSpeed(h), 1);

    // x8: every member's stream switches to key frames (one a second here);
    // x4 with four members switches them back to every frame.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ctrl.Fast(group));
    for (uint32_t h : handles)
        EXPECT_EQ(ctrl.GetSpeed(h), 8);
    LastSteps(); // pictures queued before the switch
    for (int64_t step : LastSteps())
        EXPECT_EQ(step, kSecond);
    ASSERT_TRUE(ctrl.Slow(group));
    LastSteps();
    for (int64_t step : LastSteps())
        EXPECT_EQ(step, kFrame);
    std::vector<int64_t> now = Shown();
    EXPECT_LT(*std::max_element(now.begin(), now.end()) - *std::min_element(now.begin(), now.end()), 25 * kFrame);

    ctrl.DestroyPlayer(group);
    for (uint32_t id : streams)
        hub.CloseStream(id);
    hub.CloseStream(hubGroup);
    for (HWND w : windows)
        DestroyWindow(w);
    ctrl.RemoveObserver(&events);
}

} // namespace

} // namespace display_sdk_test
