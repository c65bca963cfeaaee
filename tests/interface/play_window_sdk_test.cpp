// The play window with the real player interface and stream layer: four
// channels of a format-tool disk image (one numbered clip each, 40 s from
// 10:00:00) played, paused, reversed, jumped, played to their end, and
// shown alone and back by double clicks. The reader is driven on the
// test's thread; the players keep their own threads.
#include "play_window_support.h"

#include "interface/windows/video_func_and_display_dlg.h"
#include "streamctrl/display_support.h"
#include "streamctrl/export_rig.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/sdk_support.h"

#include <mutex>

namespace play_window_sdk_test {

namespace {

using namespace uitest;
using streamtest::Event;

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
constexpr uint32_t kSeconds = 40;
const char *const kChannels[] = {"{A7C0DE00-0000-4000-8000-000000000581}", "{A7C0DE00-0000-4000-8000-000000000582}",
                                 "{A7C0DE00-0000-4000-8000-000000000583}", "{A7C0DE00-0000-4000-8000-000000000584}"};

// The picture times the controller raises (event 2), by stream, on the
// players' clock thread.
class PictureTimes : public CObserver<Event> {
public:
    void OnNotify(Event e, CObservable<Event> *) override
    {
        if (e.dwCode != NOTIFY_PANE_FRAME_TIME)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_times[e.dwId].push_back(uint32_t(e.dwParam));
        m_all.insert(uint32_t(e.dwParam));
    }
    std::vector<uint32_t> Of(uint32_t stream)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_times[stream];
    }
    std::set<uint32_t> All()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_all;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_times.clear();
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, std::vector<uint32_t>> m_times;
    std::set<uint32_t> m_all;
};

class PlayWindowSdk : public streamtest::ExportRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(streamtest::StartPlayer());
        for (const char *file : {"panes/playback_op_ctrl_base.cpp", "panes/playback_op_ctrl.cpp",
                                 "players/playback_stream_play.cpp"})
            streamtest::ExpectChecksOf(asserts, file);
        shell.Up();
        shell.frame.SetPanels(&shell.list, nullptr, nullptr, &shell.time, &shell.zoom);
    }
    void TearDown() override
    {
        shell.frame.SetPanels(&shell.list, nullptr, nullptr, &shell.time, &shell.zoom);
        if (pc)
            pc->RemoveObserver(&pictures);
        play.reset();
        bar.reset();
        pc.reset();
        VideoToolBar::Instance().Destroy();
        AudioVolumePopup::Instance().Destroy();
        DrainPosted();
        shell.Down();
        ExportRig::TearDown();
    }
    // The image opened, the play window over the services, four channels
    // playing from 10:00:00.
    void PlayFour() { Play(4); }
    // The same with the first `count` channels of the four.
    void Play(size_t count)
    {
        ASSERT_NO_FATAL_FAILURE(Show("scenarios/play_four.json", {std::begin(kChannels), std::end(kChannels)}));
        play->PlayChannels(ChannelIdList(ids.begin(), ids.begin() + std::ptrdiff_t(count)));
        ASSERT_TRUE(PanesPictureAtLeast(int(count), kTen + 1));
    }
    // The scenario's image opened, its channels bound (ids), the play
    // window over the services at 10:00:00, nothing playing yet.
    void Show(const char *scenario, const std::vector<const char *> &disks)
    {
        Open(scenario, {});
        ASSERT_FALSE(HasFailure());
        // Recorder channels (IP channels of type 259) on the disk's channels,
        // as the play list binds them.
        CConfigPack pack;
        for (const char *disk : disks) {
            GUID recorded = StringToGuid(disk), node;
            CreateGuid(&node);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &recorded));
            nodes.push_back(node);
            cfg_ipchannel_info ip{};
            ip.guid = node;
            ip.deviceType = 259;
            AddIPChannelBlock(&pack, &ip, CFG_OP_ADD);
        }
        CDeviceManager::Instance()->Update(&pack);
        ctrl.SetFactory(&ctrlFactory);
        pc = std::make_unique<CPlaybackOPCtrl>(&hub, &ctrl);
        pc->AddObserver(&pictures);
        play = std::make_unique<PlayWindow>(shell.frame, shell.main, nullptr, 282, 37, 742, 488,
                                            PlayWindowServices{pc.get(), &hub, &ctrl, &links});
        play->CreateControls();
        bar = std::make_unique<PlayCtrlBar>(shell.frame, shell.main, nullptr, 282, 528, 742);
        bar->Create();
        play->SetPanels(bar.get(), nullptr, nullptr);
        shell.frame.SetPanels(&shell.list, play.get(), bar.get(), &shell.time, &shell.zoom);
        play->ShowVideoArea(true);
        DrainPosted();
        play->Seek(kTen);
        for (const GUID &node : nodes)
            ids.push_back(unsigned(GetChannelIdByGuid(&node)));
    }
    // The middle of a pane as it is shown.
    COLORREF Middle(int pane)
    {
        const QImage shot = wintest::GrabWindow(play->GetGrid()->GetPaneWindow(pane));
        return shot.isNull() ? 0u : wintest::PixelAt(shot, shot.width() / 2, shot.height() / 2);
    }
    // One round: the reader's work, the posted events, Qt's events.
    void Pump()
    {
        bool busy = reader.RunQueuedTask();
        busy = reader.PumpFrames() || busy;
        DrainPosted();
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool PumpUntil(const std::function<bool()> &done, const char *what, int seconds = 30)
    {
        return bool(kivotest::WaitUntil(
            [&] {
                Pump();
                return done();
            },
            std::chrono::seconds(seconds), what));
    }
    // The last picture time of the pane, 0 before any.
    uint32_t Last(int pane)
    {
        channel_play_record r;
        if (!pc->GetPaneRecord(pane, &r))
            return 0;
        const std::vector<uint32_t> t = pictures.Of(r.streamId);
        return t.empty() ? 0 : t.back();
    }
    bool AllPanesPictureAtLeast(uint32_t t) { return PanesPictureAtLeast(4, t); }
    // Panes 0 to count - 1.
    bool PanesPictureAtLeast(int count, uint32_t t)
    {
        return PumpUntil(
            [&] {
                for (int pane = 0; pane < count; ++pane)
                    if (Last(pane) < t)
                        return false;
                return true;
            },
            "the panes' pictures");
    }
    // The play positions posted to the main window, in order.
    std::vector<uint32_t> PositionsPosted()
    {
        std::vector<uint32_t> out;
        for (const std::string &line : positions.Take())
            out.push_back(uint32_t(std::stoul(line.substr(5))));
        return out;
    }

    wintest::ExpectReports reports; // the stream layer's sink judges them
    ShellHost shell;
    SearchLinks links;
    CStreamCtrlConcreteFactory ctrlFactory{&hub};
    CAppPlayAndDisplayStreamCtrl ctrl;
    PictureTimes pictures;
    SlotLog positions{UIMSG_PLAY_POSITION};
    std::unique_ptr<CPlaybackOPCtrl> pc;
    std::unique_ptr<PlayWindow> play;
    std::unique_ptr<PlayCtrlBar> bar;
    ChannelIdList ids; // of the four channels' nodes
};

TEST_F(PlayWindowSdk, PlayPauseReverseAJumpAndTheEndMoveEveryPaneAndThePosition)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayFour());
    EXPECT_EQ(play->GetPlayState(), PlayWindow::kPlaying);
    // Every position posted is a picture time a pane was given.
    const std::set<uint32_t> shown = pictures.All();
    const std::vector<uint32_t> posted = PositionsPosted();
    ASSERT_FALSE(posted.empty());
    for (uint32_t t : posted)
        EXPECT_TRUE(t == kTen || shown.count(t) == 1) << t;
    EXPECT_EQ(play->GetPlayPosition(), posted.back());

    // Paused: the group holds and the position stays.
    play->slot_playPause();
    ASSERT_EQ(play->GetPlayState(), PlayWindow::kPaused);
    EXPECT_EQ(ctrl.GetPlayState(pc->Strategy()->GroupHandle()), PLAY_STATE_PAUSED);
    // Pictures shown before the pause may still be on their way.
    for (int round = 0; round < 100; ++round)
        Pump();
    const uint32_t held = play->GetPlayPosition();
    for (int round = 0; round < 200; ++round)
        Pump();
    EXPECT_EQ(play->GetPlayPosition(), held);

    // 30 s on: every pane's next pictures are 30 s on.
    play->slot_playPause();
    const uint32_t before = play->GetPlayPosition();
    play->slot_forward30s();
    EXPECT_EQ(play->GetPlayPosition(), before + 30);
    pictures.Clear();
    ASSERT_TRUE(AllPanesPictureAtLeast(before + 30));
    for (int pane = 0; pane < 4; ++pane) {
        channel_play_record r;
        ASSERT_TRUE(pc->GetPaneRecord(pane, &r));
        const std::vector<uint32_t> t = pictures.Of(r.streamId);
        ASSERT_FALSE(t.empty()) << pane;
        EXPECT_GE(t.front(), before + 29) << pane;
        EXPECT_LE(t.front(), before + 31) << pane;
    }

    // Reverse: the position falls.
    play->slot_reversePlay();
    ASSERT_EQ(play->GetPlayState(), PlayWindow::kReverse);
    const uint32_t turned = play->GetPlayPosition();
    EXPECT_TRUE(PumpUntil([&] { return play->GetPlayPosition() + 2 <= turned; }, "the position two seconds back"));

    // Forward to the end of the data: the end shows and the speed is x1.
    play->slot_playPause();
    bar->SelectSpeed(5066);
    DrainPosted();
    EXPECT_TRUE(PumpUntil([&] { return play->GetBarState() == PlayWindow::kAtEnd; }, "the end of every pane", 60));
    EXPECT_EQ(bar->GetSpeedIndex(), 4);
    EXPECT_GE(play->GetPlayPosition(), kTen + kSeconds - 2);
}

// A jump while paused opens every pane again playing: the play state is
// playing, and one click on play pauses them.
TEST_F(PlayWindowSdk, AJumpWhilePausedPlaysOnAndTheNextClickPauses)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayFour());
    play->slot_playPause();
    ASSERT_EQ(play->GetPlayState(), PlayWindow::kPaused);
    const uint32_t before = play->GetPlayPosition();
    play->slot_forward30s();
    EXPECT_EQ(play->GetPlayState(), PlayWindow::kPlaying);
    ASSERT_TRUE(AllPanesPictureAtLeast(before + 31));
    play->slot_playPause();
    EXPECT_EQ(play->GetPlayState(), PlayWindow::kPaused);
    EXPECT_EQ(ctrl.GetPlayState(pc->Strategy()->GroupHandle()), PLAY_STATE_PAUSED);
}

// Reverse play, then +30 s and -30 s: after each jump the panes go on
// backwards from the new time: the first pane's pictures start near it
// and fall, and the position follows them down.
TEST_F(PlayWindowSdk, AJumpInReversePlayGoesOnBackwardsFromTheNewTime)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayFour());
    ASSERT_TRUE(AllPanesPictureAtLeast(kTen + 7));
    play->slot_reversePlay();
    ASSERT_EQ(play->GetPlayState(), PlayWindow::kReverse);
    const uint32_t turned = play->GetPlayPosition();
    ASSERT_TRUE(PumpUntil([&] { return play->GetPlayPosition() + 1 <= turned; }, "the position a second back"));
    for (int seconds : {30, -30}) {
        SCOPED_TRACE(seconds);
        const uint32_t target = play->GetPlayPosition() + uint32_t(seconds);
        seconds > 0 ? play->slot_forward30s() : play->slot_back30s();
        EXPECT_EQ(play->GetPlayPosition(), target);
        channel_play_record r;
        ASSERT_TRUE(pc->GetPaneRecord(0, &r));
        ASSERT_TRUE(PumpUntil(
            [&] {
                const std::vector<uint32_t> t = pictures.Of(r.streamId);
                return t.size() >= 2 && t.back() + 2 <= t.front();
            },
            "the first pane two seconds back from its first picture after the jump"));
        const std::vector<uint32_t> t = pictures.Of(r.streamId);
        EXPECT_GE(t.front() + 2, target) << "the first picture after the jump";
        EXPECT_LE(t.front(), target + 1) << "the first picture after the jump";
        EXPECT_EQ(play->GetPlayState(), PlayWindow::kReverse);
        EXPECT_LT(play->GetPlayPosition(), target);
    }
}

TEST_F(PlayWindowSdk, OnlyThePaneShownAloneGetsPicturesUntilTheOthersComeBack)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayFour());
    play->OnPaneDoubleClick(2);
    ASSERT_TRUE(play->GetGrid()->IsSinglePaneView());
    pictures.Clear();
    const uint32_t now = Last(2);
    ASSERT_TRUE(PumpUntil([&] { return Last(2) >= now + 1; }, "pane 2's pictures go on"));
    for (int pane : {0, 1, 3})
        EXPECT_FALSE(pc->IsPaneOpen(pane)) << pane;
    play->OnPaneDoubleClick(2);
    ASSERT_FALSE(play->GetGrid()->IsSinglePaneView());
    EXPECT_TRUE(AllPanesPictureAtLeast(Last(2) + 1));
}

// Three channels play, then a day of one is chosen (the main frame stops
// every pane, then plays that channel): only its pane shows a picture, the
// two others are empty again, as a pane that never had a channel.
TEST_F(PlayWindowSdk, ADayOfFewerChannelsLeavesNoPictureInThePanesItDoesNotUse)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(Play(3));
    const auto middle = [&](int pane) { return Middle(pane); };
    const COLORREF empty = middle(3);
    for (int pane = 0; pane < 3; ++pane)
        ASSERT_NE(middle(pane), empty) << "pane " << pane << " shows its picture";

    play->StopAll(false);
    play->SetDayStart(kTen);
    play->PlayChannels({ids[0]});
    pictures.Clear();
    ASSERT_TRUE(PanesPictureAtLeast(1, kTen + 1));
    for (int round = 0; round < 50; ++round)
        Pump();
    EXPECT_NE(middle(0), empty) << "the day's channel shows";
    for (int pane : {1, 2}) {
        EXPECT_FALSE(pc->IsPaneOpen(pane)) << pane;
        EXPECT_EQ(middle(pane), empty) << "pane " << pane << " keeps no picture of the day before";
    }
}

// Two channels recorded one after the other (10:00:00 and 10:01:00, 20 s
// each), played from 10:00:00 at x16: the first pane shows its channel
// while it plays; once play has moved on into the second channel's record,
// where the first recorded nothing, its pane holds no picture beside it.
TEST_F(PlayWindowSdk, APaneWhoseChannelRecordedNothingWherePlayMovedHoldsNoPicture)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(Show("scenarios/cut_record.json",
                                 {"{C0700000-0000-4000-8000-000000000001}", "{C0700000-0000-4000-8000-000000000002}"}));
    constexpr uint32_t kBack = kTen + 60, kLength = 20;
    const auto records = [](uint32_t start) {
        record_list_item r{};
        r.start = start;
        r.end = start + kLength;
        r.type = 2;
        return record_list{r};
    };
    play->PlayChannels({ids[0], ids[1]});
    play->SetRecordList(ids[0], records(kTen));
    play->SetRecordList(ids[1], records(kBack));
    ASSERT_TRUE(PanesPictureAtLeast(1, kTen + 1));
    const COLORREF empty = Middle(3);
    ASSERT_NE(Middle(0), empty) << "the first channel shows";
    play->slot_setSpeed(16);
    ASSERT_TRUE(PumpUntil([&] { return Last(1) >= kBack + 5; }, "the second channel's record plays", 60));
    for (int round = 0; round < 50; ++round)
        Pump();
    EXPECT_NE(Middle(1), empty) << "the second channel shows";
    EXPECT_EQ(Middle(0), empty) << "the first channel's last picture is gone";
}

} // namespace

} // namespace play_window_sdk_test
