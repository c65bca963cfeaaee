// The port's callbacks race the user-interface thread's changes of the
// player (built under ThreadSanitizer too): the stream id taken and set
// again, the player reopened (its acknowledgement counter reset), the
// direction turned. An acknowledgement carries the player's stream id or is
// not raised, never a torn or foreign id.
#include "player_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace player_threads_test {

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
    // The two threads meet only through the player's own members: the
    // rounds count is read relaxed, and the test reads no event until the
    // end, so the race detector sees every unsynchronised access.
    std::atomic<bool> run{true};
    std::atomic<int> clockRounds{0};
    std::string picture(16, 'r');
    std::thread clock([&] {
        for (uint32_t n = 1; run.load(std::memory_order_relaxed); ++n) {
            _media_frame_info frame{reinterpret_cast<BYTE *>(picture.data()), int32_t(picture.size()), n % 40, 0};
            _media_picture_info info{n % 2 ? 1920 : 1080, n % 2 ? 1080 : 1920, int64_t(n), 0};
            CQOZ_PlaybackStreamPlay::DisplayCallback(FakePort::kPort, &frame, &info, &p);
            CQOZ_PlaybackStreamPlay::FileEndCallback(FakePort::kPort, &p);
            CQOZ_PlaybackStreamPlay::WaterMarkCallback(FakePort::kPort, nullptr, 0, &p);
            clockRounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int rounds = 0;
    while ((rounds < 2000 || clockRounds.load(std::memory_order_relaxed) < 3000) &&
           std::chrono::steady_clock::now() < deadline) {
        if (++rounds % 200 == 0) { // a reopening starts the counter again
            p.Close();
            EXPECT_EQ(p.Open(FakeWindow(), 77, &playerEvents, 1), 0);
        }
        EXPECT_TRUE(p.SetStreamId(stream));
        p.Control(PLAY_CMD_REVERSE, 0, 0);
        std::this_thread::yield();
        EXPECT_EQ(p.TakeStreamId(), stream);
    }
    run = false;
    clock.join();
    ASSERT_GE(clockRounds.load(), 3000) << "the clock thread did not get to run within a minute";
    EXPECT_FALSE(playerEvents.OfCode(NOTIFY_FRAME_ACK).empty());
    for (uint32_t code : {NOTIFY_FRAME_ACK, NOTIFY_FILE_END})
        for (const Event &e : playerEvents.OfCode(code))
            ASSERT_TRUE(e.dwId == stream || (code == NOTIFY_FILE_END && e.dwId == 0)) << code << " " << e.dwId;
    for (const SeenPicture &s : pictures.Seen())
        ASSERT_TRUE(s.streamId == stream || s.streamId == 0) << s.streamId;
    p.Close();
}

} // namespace

} // namespace player_threads_test
