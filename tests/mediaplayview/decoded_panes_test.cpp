// Sixteen ports in one begin group, fed an H.264 clip through the player
// interface as the program's panes are, drawn into offscreen windows by the
// drawing threads: every pane reports every picture in order as ffmpeg
// decodes it, and draws each one, in order, as ffmpeg scales it.
#include "mediaplay/clip_frames.h"
#include "mediaplayview/view_fixture.h"

#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/video_clip_support.h"

#include <array>
#include <map>
#include <mutex>
#include <thread>

namespace decoded_panes_test {

using namespace viewtest;

namespace {

constexpr int kPanes = 16, kWidth = 352, kHeight = 288, kFrames = 10;
constexpr int kWindowWidth = 176, kWindowHeight = 144;

// Points of the window compared with ffmpeg's scaled picture.
std::vector<std::pair<int, int>> SamplePoints()
{
    std::vector<std::pair<int, int>> points;
    for (int y = 5; y < kWindowHeight; y += 23)
        for (int x = 3; x < kWindowWidth; x += 29)
            points.emplace_back(x, y);
    return points;
}

struct pane_log {
    std::mutex lock;
    std::map<int, std::vector<std::string>> md5s;                // port -> decoded pictures, in order
    std::map<int, std::vector<std::vector<COLORREF>>> drawn;     // port -> sampled draws, in order
};
pane_log *g_log = nullptr;

void Shown(int nPort, _media_frame_info *frame, _media_picture_info *info, void *)
{
    if (frame->bAudio || !frame->pData)
        return;
    Bytes yuv;
    const bool unpacked = cliptest::Yuy2ToI420(frame->pData, info->nWidth, info->nHeight, yuv);
    std::lock_guard<std::mutex> guard(g_log->lock);
    g_log->md5s[nPort].push_back(unpacked ? cliptest::Md5(yuv) : "chroma rows differ");
}

void Drawn(int nPort, HDC dc, void *)
{
    std::vector<COLORREF> samples;
    for (auto [x, y] : SamplePoints())
        samples.push_back(GetPixel(dc, x, y));
    std::lock_guard<std::mutex> guard(g_log->lock);
    g_log->drawn[nPort].push_back(std::move(samples));
}

// What each pane reported and drew so far, where its next pictures wait
// (packets to decode, a picture refused by its play queue, the play queue,
// the display's queue) and how many its window lost because it could not
// keep up, for a pane that stopped.
std::string PaneCounts(pane_log &log, const std::vector<int> &ports, int group)
{
    std::map<int, int> played;
    CSyncPlayBase *sync = CPlayCtrlManager::Instance().SyncPlays().Group(group);
    if (sync)
        for (CSyncPlayCtrl *member : sync->Members())
            played[member->Port()] = member->QueuedCount();
    std::string text = "pictures shown/drawn per port (input packets, pending, play queue, display queue, lost):";
    for (int port : ports) {
        const CEncodeDataManager::port_state input = CEncodeDataManager::Instance().PortStateForTest(port);
        size_t drawing = 0, dropped = 0;
        CVideoPlayManager::Instance().WithDisplay(port, [&](CPortDisplay &d) {
            if (auto *single = dynamic_cast<CSingleWndPortDisplay *>(&d)) {
                drawing = single->QueuedForTest();
                dropped = single->DroppedForTest();
            }
            return true;
        });
        std::lock_guard<std::mutex> guard(log.lock);
        text += " " + std::to_string(port) + ":" + std::to_string(log.md5s[port].size()) + "/" +
                std::to_string(log.drawn[port].size()) + " (" + std::to_string(input.packets) + "," +
                std::to_string(int(input.pendingPicture)) + "," + std::to_string(played[port]) + "," +
                std::to_string(drawing) + "," + std::to_string(dropped) + ")";
    }
    text += std::string("; clock ") + (CPlayCtrlManager::Instance().Asleep() ? "asleep" : "awake");
    if (sync)
        text += std::string(", group ") + (sync->Started() ? "started" : "not started") + " at " +
                std::to_string(sync->CurrentTime());
    text += ", drawing " + std::string(CVideoPlayManager::Instance().DrawPool().Idle() ? "idle" : "busy");
    return text;
}

// The log outlives the test's body: after a failed assertion the players
// still call back until the fixture ends them.
class DecodedPanes : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        g_log = &m_log;
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        g_log = nullptr;
    }

    pane_log m_log;
};

} // namespace

TEST_F(DecodedPanes, SixteenPanesShowAndDrawEveryPictureInOrderAsFfmpeg)
{
    KIVO_REQUIRE_COMMANDS("ffmpeg", "python3");
    const std::vector<cliptest::Bytes> frames = cliptest::WrapClips(
        m_dir, "--clip h264:" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":" + std::to_string(kFrames));
    ASSERT_EQ(frames.size(), size_t(kFrames));
    const std::string clip = m_dir.File("clip0.h264");
    const std::vector<std::string> md5s = cliptest::FrameMd5s(clip);
    ASSERT_EQ(md5s.size(), size_t(kFrames));
    const std::string scaledPath = m_dir.File("scaled.bgra");
    ASSERT_TRUE(videotest::Ffmpeg("-i " + clip + " -vf scale=" + std::to_string(kWindowWidth) + ":" +
                                  std::to_string(kWindowHeight) + ":flags=bilinear -pix_fmt bgra -f rawvideo " +
                                  scaledPath));
    const videotest::Bytes scaled = videotest::ReadFile(scaledPath);
    const size_t pictureBytes = size_t(kWindowWidth) * kWindowHeight * 4;
    ASSERT_EQ(scaled.size(), pictureBytes * kFrames);
    std::vector<std::vector<COLORREF>> expected;
    for (int k = 0; k < kFrames; ++k) {
        std::vector<COLORREF> samples;
        for (auto [x, y] : SamplePoints()) {
            const uint8_t *bgra = scaled.data() + pictureBytes * size_t(k) + (size_t(y) * kWindowWidth + x) * 4;
            samples.push_back(RGB(bgra[2], bgra[1], bgra[0]));
        }
        expected.push_back(std::move(samples));
    }

    pane_log &log = m_log;
    int group = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreateBeginSyncPlay(&group));
    std::vector<int> ports;
    for (int i = 0; i < kPanes; ++i) {
        const int port = NewPort();
        ASSERT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE));
        ASSERT_TRUE(MEDIA_PLAY_Play(port, Window(kWindowWidth, kWindowHeight)));
        ASSERT_TRUE(MEDIA_PLAY_OpenSyncStream(port, 0, group));
        ASSERT_TRUE(MEDIA_PLAY_SetDisplayCBFun(port, &Shown, nullptr));
        ASSERT_TRUE(MEDIA_PLAY_SetDrawFun(port, &Drawn, nullptr));
        ports.push_back(port);
    }
    // Four feeders, four panes each, as the program's readers feed them.
    std::vector<std::thread> feeders;
    std::atomic<int> refusedForGood{0};
    for (int t = 0; t < 4; ++t)
        feeders.emplace_back([&, t] {
            for (const cliptest::Bytes &frame : frames)
                for (int i = t; i < kPanes; i += 4)
                    if (!kivotest::WaitUntil(
                            [&] {
                                return MEDIA_PLAY_InputData(ports[size_t(i)], frame.data(), int(frame.size()));
                            },
                            std::chrono::seconds(60), "the port to take the frame"))
                        ++refusedForGood;
        });
    for (std::thread &f : feeders)
        f.join();
    EXPECT_EQ(refusedForGood, 0);
    // The first picture of a member is drawn at once and again when the
    // group reaches its time.
    ASSERT_TRUE(wintest::PumpUntil(
        [&] {
            std::lock_guard<std::mutex> guard(log.lock);
            for (int port : ports)
                if (log.drawn[port].size() < size_t(kFrames) + 1 || log.md5s[port].size() < size_t(kFrames))
                    return false;
            return true;
        },
        120000))
        << "every pane drew every picture; " << PaneCounts(log, ports, group);

    std::lock_guard<std::mutex> guard(log.lock);
    for (int port : ports) {
        EXPECT_EQ(log.md5s[port], md5s) << "pane " << port << ": the pictures as ffmpeg decodes them, in order";
        std::vector<std::vector<COLORREF>> want{expected[0]};
        want.insert(want.end(), expected.begin(), expected.end());
        ASSERT_EQ(log.drawn[port].size(), want.size()) << "pane " << port;
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(log.drawn[port][k], want[k]) << "pane " << port << ", draw " << k;
    }
}

} // namespace decoded_panes_test
