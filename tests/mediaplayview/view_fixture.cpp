/*
 * Builds decoded pictures and supplies the windows, ports and player start and stop that the view
 * tests share. A test makes its bytes with one of the Yuy2 helpers, wraps them with MakePicture,
 * hands the picture to Give and can then read the window back through Shown. Give consumes the
 * caller's reference and waits for the drawing to finish, so the read comes after the draw.
 */
#include "mediaplayview/view_fixture.h"

#include "mediaplay/display/video_play_manager.h"
#include "platform/win/layer.h"

#include <QWidget>

#include <cstring>
#include <random>

namespace viewtest {

// The bytes are copied, so the caller may reuse its buffer, but it owes one ReleasePicture for the
// result. Width and height are stored in 16 bits.
_decoded_picture *MakePicture(int width, int height, uint32_t fourcc, const Bytes &bytes, uint64_t reportedTime,
                              uint64_t scheduleTime)
{
    _decoded_picture *p = NewPicture(PICTURE_VIDEO_FRAME, int32_t(bytes.size()));
    std::memcpy(p->data, bytes.data(), bytes.size());
    p->format.video = picture_video_format{uint16_t(width), uint16_t(height), fourcc, uint32_t(bytes.size())};
    p->reportedTime = reportedTime;
    p->scheduleTime = scheduleTime;
    return p;
}

Bytes FlatYuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v)
{
    Bytes bytes(size_t(width) * height * 2);
    // Four bytes, Y U Y V, cover two pixels, so width * height must be even: 2 x 2 gives 8 bytes
    // and two passes.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = y;
        bytes[i + 1] = u;
        bytes[i + 2] = y;
        bytes[i + 3] = v;
    }
    return bytes;
}

Bytes RandomYuy2(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(size_t(width) * height * 2);
    for (uint8_t &b : bytes)
        b = uint8_t(rng());
    return bytes;
}

QImage Shown(HWND hwnd)
{
    return plat::win::WidgetOf(hwnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void ViewFixture::SetUp()
{
    // The window layer lists the screens when asked about one on its own
    // thread, as the program's first window does before the player starts.
    MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_TRUE(wintest::PumpUntil([] { return MEDIA_PLAY_Initial(); }));
}

void ViewFixture::TearDown()
{
    // The player stops first, while the windows it draws in still exist.
    MEDIA_PLAY_Quit();
    for (HWND wnd : m_windows)
        DestroyWindow(wnd);
}

HWND ViewFixture::Window(int width, int height)
{
    HWND wnd = wintest::Make(m_tw, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
    EXPECT_TRUE(wnd);
    if (wnd)
        m_windows.push_back(wnd);
    return wnd;
}

int ViewFixture::NewPort()
{
    int port = 0;
    EXPECT_TRUE(MEDIA_PLAY_CreatePort(&port));
    return port;
}

bool ViewFixture::Give(int nPort, _decoded_picture *picture)
{
    const bool shown = CVideoPlayManager::Instance().InputPicture(nPort, picture);
    // Released whether or not the picture was accepted, so the caller must not touch it
    // afterwards.
    ReleasePicture(picture);
    // Drawn by the drawing threads: waited for.
    EXPECT_TRUE(wintest::PumpUntil([] { return CVideoPlayManager::Instance().DrawPool().Idle(); })) << "the draw";
    return shown;
}

} // namespace viewtest
