// The playback controller on the real player interface and stream hub:
// four channels of a format-tool disk image recorded over the same
// seconds, opened into four panes of the grid, paced by the
// acknowledgements the test hands to the hub as the play window does, and
// shown in windows of the window layer (Qt's offscreen screens).
#include "export_rig.h"
#include "mediaplay/video_clip_support.h"
#include "pane_grid_support.h"
#include "sdk_support.h"
#include "streamctrl/players/play_calls.h"

#include <QCoreApplication>

#include <algorithm>

namespace pane_sdk_test {

namespace {

using namespace streamtest;

const uint32_t kTen = 1709632800;       // 2024-03-05 10:00:00 UTC
const int64_t kSecond = 10000000;       // in 100 ns
const int64_t kInStep = 400000;         // 40 ms
const int64_t kEpoch = 11644473600ll;   // seconds from 1601 to 1970
const int64_t kEnd = (kEpoch + kTen + 10) * kSecond - kInStep; // the last frame

class PaneSdk : public ExportRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPlayer());
        for (const char *file :
             {"panes/playback_op_ctrl_base.cpp", "panes/playback_op_ctrl.cpp", "players/playback_stream_play.cpp"})
            ExpectChecksOf(asserts, file);
    }
    void TearDown() override
    {
        pc.reset();
        ctrl.RemoveObserver(&displayEvents);
        ExportRig::TearDown();
    }
    void OpenFour()
    {
        Open("scenarios/display_group.json",
             {"{D15C0DE0-0000-4000-8000-000000000041}", "{D15C0DE0-0000-4000-8000-000000000042}",
              "{D15C0DE0-0000-4000-8000-000000000043}", "{D15C0DE0-0000-4000-8000-000000000044}"});
        ASSERT_FALSE(HasFailure());
        ctrl.SetFactory(&ctrlFactory);
        ctrl.SetOsdFlag(1);
        ctrl.AddObserver(&displayEvents);
        pc = std::make_unique<CPlaybackOPCtrl>(&hub, &ctrl);
        ASSERT_TRUE(pc->Init(grid.GetPaneWindow(15), &grid));
        pc->AttachEvents();
        // The disk's channels are no IP channels: opened by GUID.
        for (int pane = 0; pane < 4; ++pane)
            ASSERT_TRUE(pc->OpenChannelInPane(nodes[size_t(pane)], kTen, 0xFFFFFFFF, pane));
        Watch();
    }
    // Records the pictures of every playing pane's player (again after a
    // seek made new players).
    void Watch()
    {
        for (int pane = 0; pane < 4; ++pane) {
            channel_play_record r;
            ASSERT_TRUE(pc->GetPaneRecord(pane, &r));
            ASSERT_NE(r.playHandle, 0u) << pane;
            ctrl.AddDecodedFrameObserver(r.playHandle, &pictures[pane]);
        }
    }
    // One round of the play window's part.
    void Pump() { PumpPlayWindow(reader, hub, displayEvents, m_acked); }
    // The time the port of each of the four panes shows now (0: none).
    std::vector<int64_t> Shown()
    {
        std::vector<int64_t> out;
        for (int pane = 0; pane < 4; ++pane) {
            channel_play_record r;
            play_record p;
            int64_t t = 0;
            const bool ok = pc->GetPaneRecord(pane, &r) && ctrl.GetRecord(r.playHandle, &p) && p.player &&
                            MEDIA_PLAY_GetPlayFrameTime(p.player->Port(), &t);
            out.push_back(ok ? t : 0);
        }
        return out;
    }
    std::vector<int64_t> Times(int pane, size_t from = 0)
    {
        std::vector<int64_t> out;
        for (const SeenPicture &s : pictures[pane].Seen())
            if (s.kind == DECODE_FRAME_VIDEO)
                out.push_back(s.time);
        return std::vector<int64_t>(out.begin() + std::ptrdiff_t(std::min(from, out.size())), out.end());
    }
    // Pumps until done. The verdict is done's: how long the pictures take
    // on a loaded machine (a sanitizer's, a reopened stream's) is not one,
    // so only a bound far above any of that ends the wait.
    bool PumpUntil(const std::function<bool()> &done, const char *what)
    {
        return kivotest::WaitUntil(
            [&] {
                Pump();
                return done();
            },
            std::chrono::seconds(120), what);
    }
    void ExpectIncreasing(int pane, size_t from = 0)
    {
        const std::vector<int64_t> t = Times(pane, from);
        for (size_t i = 1; i < t.size(); ++i)
            ASSERT_LT(t[i - 1], t[i]) << "pane " << pane << " picture " << i;
    }
    static int64_t Spread(const std::vector<int64_t> &t)
    {
        return *std::max_element(t.begin(), t.end()) - *std::min_element(t.begin(), t.end());
    }

    CStreamCtrlConcreteFactory ctrlFactory{&hub};
    CAppPlayAndDisplayStreamCtrl ctrl;
    DisplayEvents displayEvents;
    WindowGrid grid;
    std::unique_ptr<CPlaybackOPCtrl> pc;
    PictureRecorder pictures[4];

private:
    size_t m_acked = 0;
};

TEST_F(PaneSdk, FourPanesShowTheirPicturesInStepAndAllMoveToTheSeekTime)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    OpenFour();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int64_t t : Shown())
                if (t == 0)
                    return false;
            return true;
        },
        "a picture on every pane"));
    StepWatch step(kInStep);
    ASSERT_TRUE(PumpUntil(
        [&] {
            step.Sample(Shown());
            return step.samples >= 200;
        },
        "200 samples of the four panes"));
    step.Expect("four panes of the grid");
    for (int pane = 0; pane < 4; ++pane) {
        ExpectIncreasing(pane);
        EXPECT_GE(Times(pane).size(), 2u) << pane;
    }

    // Every pane restarts at 10:00:06.
    const int64_t target = (kEpoch + kTen + 6) * kSecond;
    ASSERT_TRUE(pc->SeekAll(kTen + 6));
    std::vector<size_t> before;
    for (int pane = 0; pane < 4; ++pane)
        before.push_back(Times(pane).size());
    Watch();
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int pane = 0; pane < 4; ++pane)
                if (Shown()[size_t(pane)] < target || Times(pane, before[size_t(pane)]).empty())
                    return false;
            return true;
        },
        "every pane at the seek time"));
    EXPECT_LT(Spread(Shown()), 25 * kInStep);
    for (int pane = 0; pane < 4; ++pane) {
        const std::vector<int64_t> after = Times(pane, before[size_t(pane)]);
        ASSERT_FALSE(after.empty()) << pane;
        EXPECT_GE(after.front(), target) << pane;
        EXPECT_LT(after.front(), target + kSecond) << pane;
        ExpectIncreasing(pane, before[size_t(pane)]);
    }
}

TEST_F(PaneSdk, PanesThatCannotPlayDoNotHoldTheOthersFromTheirEnd)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    OpenFour();
    ASSERT_FALSE(HasFailure());
    // Pane 4 has no window; pane 5's port cannot be made.
    grid.withoutWindow = {4};
    ASSERT_TRUE(pc->OpenChannelInPane(nodes[0], kTen, 0xFFFFFFFF, 4));
    auto saved = PlayerCalls().CreatePort;
    PlayerCalls().CreatePort = [](int *) { return false; };
    ASSERT_TRUE(pc->OpenChannelInPane(nodes[1], kTen, 0xFFFFFFFF, 5));
    PlayerCalls().CreatePort = saved;
    EXPECT_TRUE(pc->IsPaneNoData(4));
    EXPECT_TRUE(pc->IsPaneNoData(5));

    // x4 brings the ten seconds to their end sooner, every frame still shown.
    ASSERT_TRUE(pc->Faster());
    ASSERT_TRUE(pc->Faster());
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int pane = 0; pane < 4; ++pane) {
                const std::vector<int64_t> t = Times(pane);
                if (t.empty() || t.back() < kEnd)
                    return false;
            }
            return true;
        },
        "the last picture on the four panes"));
    // Every picture equals ffmpeg's decoding of the recorded frame at its time.
    const auto truthPictures = videotest::Yuy2Pictures(truth.clips.at("pane"), 176, 144, videotest::Chroma::Rows420);
    ASSERT_EQ(truthPictures.size(), 250u);
    const int64_t first = (kEpoch + kTen) * kSecond;
    for (int pane = 0; pane < 4; ++pane) {
        ExpectIncreasing(pane);
        size_t compared = 0;
        for (const SeenPicture &s : pictures[pane].Seen()) {
            if (s.kind != DECODE_FRAME_VIDEO)
                continue;
            ASSERT_EQ((s.time - first) % kInStep, 0) << pane;
            const size_t index = size_t((s.time - first) / kInStep);
            ASSERT_LT(index, truthPictures.size()) << pane;
            const auto &want = truthPictures[index];
            EXPECT_TRUE(s.bytes == std::string(want.begin(), want.end())) << "pane " << pane << " frame " << index;
            ++compared;
        }
        EXPECT_GE(compared, 25u) << pane;
    }
}

} // namespace

} // namespace pane_sdk_test
