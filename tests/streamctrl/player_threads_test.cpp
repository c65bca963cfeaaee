// The port's callbacks race the user-interface thread's changes of the
// player (built under ThreadSanitizer too): an acknowledgement carries the
// player's stream id or is not raised, never a torn or foreign id.
#include "player_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace streamtest;

typedef PlayerTest PlayerThreads;

TEST_F(PlayerThreads, CallbacksRacingTakeStreamIdSeeTheOldIdOrNone)
{
    CQOZ_VexaPlaybackStreamPlay p(&hub);
    OpenPlayer(p);
    p.Control(PLAY_CMD_PLAY, 0, 0);
    PictureRecorder pictures;
    p.AddDecodedFrameObserver(&pictures);
    std::atomic<bool> run{true};
    std::string picture(16, 'r');
    std::thread clock([&] {
        for (uint32_t n = 1; run; ++n) {
            _media_frame_info frame{reinterpret_cast<BYTE *>(picture.data()), int32_t(picture.size()), n % 40, 0};
            _media_picture_info info{n % 2 ? 1920 : 1080, n % 2 ? 1080 : 1920, int64_t(n), 0};
            CQOZ_PlaybackStreamPlay::DisplayCallback(FakePort::kPort, &frame, &info, &p);
            CQOZ_PlaybackStreamPlay::FileEndCallback(FakePort::kPort, &p);
            CQOZ_PlaybackStreamPlay::WaterMarkCallback(FakePort::kPort, nullptr, 0, &p);
        }
    });
    // Rounds go on until the clock has raised acknowledgements during them
    // (bounded: a clock that never gets to run fails the wait).
    auto round = [&] {
        EXPECT_TRUE(p.SetStreamId(stream));
        p.Control(PLAY_CMD_REVERSE, 0, 0);
        std::this_thread::yield();
        EXPECT_EQ(p.TakeStreamId(), stream);
        (void)p.LastPictureTime();
        (void)p.IsPortrait();
        (void)p.IsKeyFrameMode();
    };
    for (int i = 0; i < 2000; ++i)
        round();
    EXPECT_TRUE(kivotest::WaitUntil(
        [&] {
            round();
            return playerEvents.OfCode(NOTIFY_FRAME_ACK).size() >= 50;
        },
        std::chrono::seconds(60), "acknowledgements raised while the stream id changes"));
    run = false;
    clock.join();
    for (uint32_t code : {NOTIFY_FRAME_ACK, NOTIFY_FILE_END})
        for (const Event &e : playerEvents.OfCode(code))
            ASSERT_TRUE(e.dwId == stream || (code == NOTIFY_FILE_END && e.dwId == 0)) << code << " " << e.dwId;
    for (const SeenPicture &s : pictures.Seen())
        ASSERT_TRUE(s.streamId == stream || s.streamId == 0) << s.streamId;
    p.Close();
}

} // namespace
