// A pane player on the real player interface: a format-tool disk image read
// by the reader through the stream hub into a port shown in a window of the
// window layer (Qt's offscreen screens). The reader goes on only as the
// player's acknowledgements allow, handed to the hub from the test's
// thread as the windows hand them on.
#include "export_rig.h"
#include "player_support.h"
#include "sdk_support.h"
#include "mediaplay/video_clip_support.h"
#include "platform/win/win32.h"

#include <QCoreApplication>

namespace player_sdk_test {

namespace {

using namespace streamtest;

const uint32_t kTen = 1709632800; // 2024-03-05 10:00:00 UTC
const int kWidth = 176, kHeight = 144;

LRESULT PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND PaneWindow()
{
    static const ATOM registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PaneProc;
        wc.lpszClassName = "KivoPlayerPane";
        return RegisterClassA(&wc);
    }();
    EXPECT_NE(registered, 0);
    return CreateWindowExA(0, "KivoPlayerPane", "pane", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                           nullptr, nullptr, nullptr);
}

class PlayerSdk : public ExportRig {
protected:
    void SetUp() override { ASSERT_TRUE(StartPlayer()); }
};

TEST_F(PlayerSdk, DecodedPicturesEqualFfmpegsInFrameOrderPacedByTheAcknowledgements)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    Open("scenarios/player_pane.json", {"{A71C0DE0-0000-4000-8000-000000000031}"});
    auto truthPictures = videotest::Yuy2Pictures(truth.clips.at("pane"), kWidth, kHeight,
                                                 videotest::Chroma::Rows420);
    ASSERT_EQ(truthPictures.size(), 50u);

    uint32_t id = 0;
    ASSERT_TRUE(hub.OpenPlayback(1, &nodes[0], &id, kTen, kTen + 1, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                 kPlaybackOptionPane));
    // As a pane's stream, in a synchronisation group: one end frame.
    uint32_t group = hub.JoinSyncGroup(id, 0);
    ASSERT_NE(group, 0u);
    HWND pane = PaneWindow();
    ASSERT_NE(pane, nullptr);
    PlayerEvents events;
    PictureRecorder pictures;
    size_t picturesAtEnd = 0;
    events.Recorder().onEvent = [&](const Event &e) {
        if (e.dwCode == NOTIFY_FILE_END)
            picturesAtEnd = pictures.Seen().size();
    };
    CQOZ_VexaPlaybackStreamPlay player(&hub);
    ASSERT_EQ(player.Open(pane, 1, &events, 1), 0);
    ASSERT_TRUE(player.SetStreamId(id));
    ASSERT_TRUE(player.AddDecodedFrameObserver(&pictures));
    ASSERT_TRUE(player.Control(PLAY_CMD_PLAY, 0, 0));
    ASSERT_TRUE(hub.StartStream(id));

    // The windows' part: every acknowledgement goes to the hub, nothing else
    // lets the reader on.
    size_t acked = 0;
    auto pump = [&] {
        bool busy = reader.RunQueuedTask();
        busy = reader.PumpFrames() || busy;
        std::vector<Event> acks = events.OfCode(NOTIFY_FRAME_ACK);
        for (; acked < acks.size(); ++acked)
            hub.AckFrame(acks[acked].dwId, uint32_t(acks[acked].dwParam));
        QCoreApplication::processEvents();
        return busy;
    };
    EXPECT_TRUE(kivotest::WaitUntil([&] { return pump(), !events.OfCode(NOTIFY_FILE_END).empty(); },
                                    std::chrono::seconds(60), "the end of the file"));
    // Paused on the last picture, a new observer gets it at once from the
    // port's display, with the time reported for it.
    const std::vector<SeenPicture> played = pictures.Seen();
    PictureRecorder late;
    ASSERT_TRUE(player.Control(PLAY_CMD_PAUSE, 0, 0));
    ASSERT_TRUE(player.AddDecodedFrameObserver(&late));
    player.Close();
    hub.CloseStream(id);
    hub.CloseStream(group);
    DestroyWindow(pane);

    std::vector<SeenPicture> seen;
    for (const SeenPicture &s : played)
        if (s.kind == DECODE_FRAME_VIDEO)
            seen.push_back(s);
    ASSERT_EQ(seen.size(), truthPictures.size());
    EXPECT_EQ(picturesAtEnd, played.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].streamId, id);
        EXPECT_EQ(seen[i].width, kWidth);
        EXPECT_EQ(seen[i].height, kHeight);
        EXPECT_EQ(seen[i].format, 0x32595559u); // 'YUY2'
        EXPECT_TRUE(seen[i].bytes == std::string(truthPictures[i].begin(), truthPictures[i].end()));
        if (i > 0) {
            EXPECT_GT(seen[i].frameNumber, seen[i - 1].frameNumber);
            EXPECT_GT(seen[i].time, seen[i - 1].time);
        }
    }
    std::vector<SeenPicture> republished = late.Seen();
    ASSERT_EQ(republished.size(), 1u);
    // Every observer has it.
    ASSERT_EQ(pictures.Seen().size(), played.size() + 1);
    EXPECT_TRUE(pictures.Seen().back().bytes == republished[0].bytes);
    EXPECT_TRUE(republished[0].bytes == seen.back().bytes);
    EXPECT_EQ(republished[0].time, seen.back().time);
    EXPECT_EQ(republished[0].width, kWidth);
    EXPECT_EQ(republished[0].format, 0x32595559u);
    EXPECT_EQ(republished[0].frameNumber, 0u);
    EXPECT_EQ(republished[0].streamId, id);
    // Acknowledged about every ninth frame, each for the stream.
    std::vector<Event> acks = events.OfCode(NOTIFY_FRAME_ACK);
    EXPECT_GE(acks.size(), seen.size() / 9);
    for (const Event &e : acks)
        EXPECT_EQ(e.dwId, id);
    std::vector<Event> end = events.OfCode(NOTIFY_FILE_END);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].dwId, id);
}

} // namespace

} // namespace player_sdk_test
