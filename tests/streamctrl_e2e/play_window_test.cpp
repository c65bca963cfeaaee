// The sixteen-channel image played through the playback controller and its
// grid of offscreen windows, with the play window's part done by an
// observer that hands every event over to the user-interface thread: the
// panes end in the states the events give them, their play positions are
// the times of their pictures, two panes show ffmpeg's decoding of their
// clips, and every pane follows reverse play, a seek and two jumps.
#include "play_window_rig.h"

#include "mediaplay/video_clip_support.h"

#include <sstream>

namespace play_window_test {

namespace {

using namespace e2etest;

class PlayWindow : public PlayWindowRun {
protected:
    // Opens the image in sixteen panes at its start: the other-type
    // channel's pane and the pane without window cannot play.
    void PlayImage()
    {
        ASSERT_NO_FATAL_FAILURE(StartServices());
        ASSERT_NO_FATAL_FAILURE(OpenImage());
        for (size_t pane = 0; pane < bound.size(); ++pane) {
            const int channel = channelOf[bound[pane].recorderChannel];
            if (channel == kNoWindowChannel)
                grid.withoutWindow.insert(int(pane));
            if (channel == kOtherTypeChannel)
                otherTypePane = int(pane);
            if (channel == kSoundChannels[0] || channel == kGapChannel)
                pictures[pane].keepBytes = true;
        }
        ASSERT_NO_FATAL_FAILURE(PlayChannels(bound, kTen));
        ASSERT_FALSE(grid.splits.empty());
        EXPECT_EQ(grid.splits.back(), 16);
        std::set<int> playing;
        for (auto &[pane, channel] : Working())
            playing.insert(channel);
        EXPECT_EQ(playing.size(), size_t(kPanes - 2));
        EXPECT_FALSE(playing.count(kOtherTypeChannel) || playing.count(kNoWindowChannel));
        EXPECT_TRUE(pc->IsPaneNoData(*grid.withoutWindow.begin()));
        EXPECT_TRUE(pc->IsPaneNoData(otherTypePane));
    }
    bool AllEnded()
    {
        for (auto &[pane, channel] : Working())
            if (!pc->IsPaneAtEnd(pane))
                return false;
        return true;
    }
    // Where each working pane stands, for a wait that ran out.
    std::string DescribePanes()
    {
        std::ostringstream out;
        for (auto &[pane, channel] : Working()) {
            channel_play_record r;
            pc->GetPaneRecord(pane, &r);
            const std::vector<int64_t> t = pictures[pane].Times();
            out << "\npane " << pane << " channel " << channel << ": state " << int(r.state) << ", position "
                << int64_t(r.position) - kTen << " s after 10:00, " << t.size() << " of "
                << TruthTimes(channel, kTen, kTen + kSeconds).size() << " pictures, last "
                << (t.empty() ? -1 : (t.back() - FileTimeOf(kTen)) / kFrame) << " frames after 10:00, file ends "
                << observer.ends[pane];
        }
        return out.str();
    }
    // ffmpeg's pictures of a channel's recordings in time order.
    std::vector<videotest::Bytes> ClipPictures(int channel)
    {
        std::vector<videotest::Bytes> out;
        for (const char *clip : channel == kGapChannel ? std::vector<const char *>{"head", "tail"}
                                                       : std::vector<const char *>{"pane"}) {
            const auto more = videotest::Yuy2Pictures(truth.clips.at(clip), 176, 144, videotest::Chroma::Rows420);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }

    int otherTypePane = -1;
};

TEST_F(PlayWindow, PanesEndInTheStatesTheirEventsGiveAndShowWhatFfmpegDecodes)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayImage());
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, "every pane at its end")) << DescribePanes();
    // Copies still on their way are handled before the checks.
    for (int round = 0; round < 50; ++round)
        Pump();

    const std::thread::id ui = std::this_thread::get_id();
    EXPECT_EQ(observer.handledOn, std::set<std::thread::id>{ui});
    for (uint32_t code : {NOTIFY_PANE_FRAME_TIME, NOTIFY_FRAME_ACK, NOTIFY_FILE_END}) {
        const std::set<std::thread::id> raisers = observer.RaisedOn(code);
        EXPECT_FALSE(raisers.empty()) << code;
        EXPECT_EQ(raisers.count(ui), 0u) << "event " << code << " raised on the user-interface thread";
    }
    EXPECT_TRUE(pc->AreAllPanesStopped());

    size_t compared = 0;
    for (auto &[pane, channel] : Working()) {
        const std::vector<int64_t> times = pictures[pane].Times();
        EXPECT_EQ(times, TruthTimes(channel, kTen, kTen + kSeconds)) << "pane " << pane << " channel " << channel;
        EXPECT_EQ(observer.ends[pane], 1) << "pane " << pane;
        // Every picture time reached the user-interface thread as the
        // pane's position, in order; the last one stays.
        std::vector<uint32_t> seconds;
        for (int64_t t : times)
            seconds.push_back(SecondsOf(t));
        EXPECT_EQ(observer.positions[pane], seconds) << "pane " << pane;
        channel_play_record r;
        ASSERT_TRUE(pc->GetPaneRecord(pane, &r));
        EXPECT_EQ(r.position, kTen + kSeconds - 1) << "pane " << pane;
        EXPECT_EQ(r.positionSet, 1) << "pane " << pane;
        EXPECT_EQ(r.state, PANE_STATE_END) << "pane " << pane;

        if (!pictures[pane].keepBytes)
            continue;
        const std::vector<std::string> shown = pictures[pane].Bytes();
        const std::vector<videotest::Bytes> decoded = ClipPictures(channel);
        ASSERT_EQ(shown.size(), decoded.size()) << "pane " << pane << " channel " << channel;
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i] == std::string(decoded[i].begin(), decoded[i].end()))
                << "pane " << pane << " channel " << channel << " picture " << i;
        ++compared;
    }
    EXPECT_EQ(compared, 2u);
    // The panes that never played keep the state their opening gave them.
    EXPECT_TRUE(pc->IsPaneNoData(otherTypePane));
    EXPECT_TRUE(pc->IsPaneNoData(*grid.withoutWindow.begin()));
    EXPECT_EQ(observer.handled[NOTIFY_FILE_END], kPanes - 2);
    Shutdown();
}

// Reverse and forward again, a seek, a jump past the recordings (every pane
// without data) and one back: every pane follows, none stalls.
TEST_F(PlayWindow, EveryPaneFollowsReverseASeekAndJumps)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayImage());
    const std::map<int, int> working = Working();
    // Into the seventh second: five key frames back stay clear of the gap.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (auto &[pane, channel] : working) {
                const std::vector<int64_t> t = pictures[pane].Times();
                if (t.empty() || t.back() < FileTimeOf(kTen + 6))
                    return false;
            }
            return true;
        },
        "every pane in the seventh second"));

    // Reverse shows the key frames (one a second) going back in time, from
    // the one of the picture shown last; a forward picture or two may have
    // been on their way.
    ASSERT_TRUE(pc->ToggleReverse());
    const std::map<int, size_t> back = Counts();
    ASSERT_TRUE(PumpUntil([&] { return Gained(back, 5); }, "five pictures back on every pane")) << Progress(back);
    for (auto &[pane, channel] : working) {
        const std::vector<int64_t> t = pictures[pane].Times(back.at(pane) - 1);
        size_t last = 0;
        while (last + 1 < t.size() && t[last + 1] > t[last])
            ++last;
        EXPECT_LE(last, 2u) << "pane " << pane;
        ASSERT_GE(t.size(), last + 4) << "pane " << pane;
        EXPECT_EQ(t[last + 1], t[last] - (t[last] - FileTimeOf(kTen)) % kSecond) << "pane " << pane;
        for (size_t i = last + 1; i < t.size(); ++i) {
            EXPECT_EQ((t[i] - FileTimeOf(kTen)) % kSecond, 0) << "pane " << pane << " picture " << i;
            if (i > last + 1) {
                EXPECT_LT(t[i], t[i - 1]) << "pane " << pane << " picture " << i;
            }
        }
    }
    // Forward again.
    ASSERT_TRUE(pc->ReversePlay());
    const std::map<int, size_t> forward = Counts();
    ASSERT_TRUE(PumpUntil([&] { return Gained(forward, 6); }, "six pictures forward on every pane"))
        << Progress(forward);
    for (auto &[pane, channel] : working) {
        const std::vector<int64_t> t = pictures[pane].Times(forward.at(pane) + 2);
        for (size_t i = 1; i < t.size(); ++i)
            EXPECT_GT(t[i], t[i - 1]) << "pane " << pane << " forward picture " << i;
    }

    // A seek to 10:00:06: every pane's next pictures start there.
    ASSERT_TRUE(pc->SeekAll(kTen + 6));
    const std::map<int, size_t> seek = Counts();
    ASSERT_TRUE(PumpUntil([&] { return Gained(seek, 3); }, "three pictures after the seek")) << Progress(seek);
    for (auto &[pane, channel] : working) {
        const std::vector<int64_t> t = pictures[pane].Times(seek.at(pane));
        EXPECT_EQ(t.front(), FileTimeOf(kTen + 6)) << "pane " << pane;
        EXPECT_TRUE(std::is_sorted(t.begin(), t.end())) << "pane " << pane;
    }

    // Thirty seconds on there is nothing: every pane says so.
    const int failedBefore = observer.handled[NOTIFY_TASK_FAILED];
    ASSERT_TRUE(pc->JumpForward(kTen + 6));
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (auto &[pane, channel] : working)
                if (!pc->IsPaneNoData(pane))
                    return false;
            return true;
        },
        "every pane without data after the jump"));
    EXPECT_GE(observer.handled[NOTIFY_TASK_FAILED] - failedBefore, int(working.size()));
    EXPECT_TRUE(pc->AreAllPanesStopped());

    // Thirty seconds back: every pane plays 10:00:06 to its end.
    const std::map<int, size_t> again = Counts();
    ASSERT_TRUE(pc->JumpBackward(kTen + 36));
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, "every pane at its end after the jump back"));
    for (auto &[pane, channel] : working)
        EXPECT_EQ(pictures[pane].Times(again.at(pane)), TruthTimes(channel, kTen + 6, kTen + kSeconds))
            << "pane " << pane;
    Shutdown();
}

} // namespace

} // namespace play_window_test
