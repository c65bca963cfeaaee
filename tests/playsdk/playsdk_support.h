// What the end-to-end tests of the player's interface share: the player
// started for each test, ports played in the players' calling order into
// offscreen windows, and what their callbacks reported.
#pragma once

#include "media_play.h"
#include "mediaplay/clip_frames.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace playtest {

using cliptest::Bytes;

// One DisplayCBFun call.
struct shown {
    bool audio;
    uint32_t frameNumber;
    Bytes data;
    _media_picture_info picture;
};

// What a port's callbacks reported (they run on the player's clock thread).
class PortLog {
public:
    static void Display(int port, _media_frame_info *frame, _media_picture_info *picture, void *user);
    static void FileEnd(int port, void *user);
    std::vector<shown> Shown();
    int Ends();

    int port = 0;
    int wrongPort = 0; // calls that named another port

private:
    std::mutex m_lock;
    std::vector<shown> m_shown;
    int m_ends = 0;
};

// A port played as the players do: created, file mode, shown in its own
// offscreen window, opened (in a group when syncId is given), the display
// and end callbacks set.
class PlayedPort {
public:
    explicit PlayedPort(int width = 352, int height = 288, int syncId = 0);
    ~PlayedPort(); // closes the stream and destroys the port
    bool ok = false;
    int port = 0;
    bool endedByQuit = false; // the player's end took the port down

    PortLog log;
    wintest::TestWindow tw;
    HWND hwnd = nullptr;
};

// Offers every frame until the port takes it, then the end marker; false
// (with a failure) when a frame waits longer than the limit.
bool FeedAll(int port, const std::vector<Bytes> &frames, bool withEnd = true);
// An end-of-stream frame.
Bytes EndFrame();
// Waits (dispatching the UI thread's events) until the port's end came.
::testing::AssertionResult WaitEnd(PortLog &log);

// The player started for each test and ended after it.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    bool m_started = false;
};

} // namespace playtest
