/*
 * Plays frames through the player's interface and logs what its callbacks report. A PlayedPort
 * makes the opening calls in order, FeedAll offers the frames, and WaitEnd polls the log's end
 * count while window events are dispatched. The callbacks receive the PortLog as their user
 * pointer and fill it under its lock, and the tests read it through Shown and Ends. The player
 * must be started before a port is made, and the port destroyed before the player ends unless
 * endedByQuit is set.
 */
#include "playsdk_support.h"

#include "kivo_frame.h"
#include "mediaplay/decode_support.h"

#include <chrono>

namespace playtest {

void PortLog::Display(int port, _media_frame_info *frame, _media_picture_info *picture, void *user)
{
    auto *log = static_cast<PortLog *>(user);
    std::lock_guard<std::mutex> guard(log->m_lock);
    if (port != log->port)
        ++log->wrongPort;
    shown s{frame->bAudio != 0, frame->nFrameNum, {}, *picture};
    // The bytes are copied so that the log owns them after the call; a call without data is logged
    // too, with data left empty.
    if (frame->pData && frame->nDataLen > 0)
        s.data.assign(frame->pData, frame->pData + frame->nDataLen);
    log->m_shown.push_back(std::move(s));
}

void PortLog::FileEnd(int port, void *user)
{
    auto *log = static_cast<PortLog *>(user);
    std::lock_guard<std::mutex> guard(log->m_lock);
    if (port != log->port)
        ++log->wrongPort;
    ++log->m_ends;
}

// Returns a copy, so the caller can walk it while callbacks add more; each call copies every
// logged picture.
std::vector<shown> PortLog::Shown()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_shown;
}

int PortLog::Ends()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ends;
}

PlayedPort::PlayedPort(int width, int height, int syncId)
{
    if (!MEDIA_PLAY_CreatePort(&port))
        return;
    // Set before the callbacks are registered, because they compare their port with it.
    log.port = port;
    hwnd = wintest::Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
    // The first call that fails skips the rest and leaves ok false. The callbacks come last but
    // still before any frame is fed, so no report is missed.
    ok = MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE) && hwnd &&
         MEDIA_PLAY_Play(port, hwnd) &&
         (syncId ? MEDIA_PLAY_OpenSyncStream(port, 0, syncId) : MEDIA_PLAY_OpenStream(port, 0)) &&
         MEDIA_PLAY_SetDisplayCBFun(port, PortLog::Display, &log) &&
         MEDIA_PLAY_SetFileEndCBFun(port, PortLog::FileEnd, &log);
}

PlayedPort::~PlayedPort()
{
    // The port goes before the window it is shown in.
    if (port && !endedByQuit) {
        EXPECT_TRUE(MEDIA_PLAY_CloseStream(port));
        EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    }
    if (hwnd)
        DestroyWindow(hwnd);
}

Bytes EndFrame()
{
    decodetest::frame_spec spec;
    spec.kind = SHFL_MEDIA_END;
    return decodetest::BuildFrame(spec);
}

bool FeedAll(int port, const std::vector<Bytes> &frames, bool withEnd)
{
    std::vector<Bytes> all = frames;
    if (withEnd)
        all.push_back(EndFrame());
    for (size_t i = 0; i < all.size(); ++i) {
        // The limit counts anew for each frame, not for the whole list.
        const Bytes &f = all[i];
        // A refused frame is offered again, as the players do.
        if (!wintest::PumpUntil([&] { return MEDIA_PLAY_InputData(port, f.data(), int(f.size())); }, 60000)) {
            ADD_FAILURE() << "port " << port << " never took frame " << i;
            return false;
        }
    }
    return true;
}

::testing::AssertionResult WaitEnd(PortLog &log)
{
    if (wintest::PumpUntil([&] { return log.Ends() > 0; }, 120000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "port " << log.port << " never reported its end";
}

void PlayerTest::SetUp()
{
    m_started = MEDIA_PLAY_Initial();
    ASSERT_TRUE(m_started);
}

void PlayerTest::TearDown()
{
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so a failed start must not be
    // followed by an end.
    if (m_started) {
        EXPECT_TRUE(MEDIA_PLAY_Quit());
    }
}

} // namespace playtest
