// The player's counted start and end: only the last end takes it down, an
// end with ports playing leaves nothing running, and a start after it
// plays again; a port with a data record writes its frames into an AVI
// file as they came.
#include "playsdk_support.h"

#include "kivo_frame.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/sound/audio_capture.h"
#include "mediaplay/sound/audio_play.h"

#include <cstring>
#include <filesystem>
#include <optional>

namespace life_cycle_test {

namespace {

using namespace playtest;

// Up means that decode threads and display monitors both exist; with either count at 0 this is
// false.
bool Running()
{
    return CEncodeDataManager::Instance().DecodeThreadsForTest() > 0 &&
           CVideoPlayManager::Instance().Display().MonitorCount() > 0;
}

// Stricter than the opposite of Running: both counts must be 0, so a player ended halfway is
// neither running nor down.
bool Down()
{
    return CEncodeDataManager::Instance().DecodeThreadsForTest() == 0 &&
           CVideoPlayManager::Instance().Display().MonitorCount() == 0;
}

void NoCapture(int, BYTE *, int, void *) {}

// Two starts make the count 2, so the first end leaves 1 and the second takes the player down. The
// test makes its own starts, because one held by a fixture would keep the count above 0.
TEST(PlayerLife, OnlyTheLastEndTakesThePlayerDown)
{
    ASSERT_TRUE(Down()) << "no test left the player running";
    ASSERT_TRUE(MEDIA_PLAY_Initial());
    ASSERT_TRUE(MEDIA_PLAY_Initial());
    EXPECT_TRUE(Running());
    EXPECT_TRUE(MEDIA_PLAY_Quit());
    EXPECT_TRUE(Running()) << "one start is still open";
    EXPECT_TRUE(MEDIA_PLAY_Quit());
    EXPECT_TRUE(Down());
    // An end without a start keeps the count at 0: the next start works.
    EXPECT_TRUE(MEDIA_PLAY_Quit());
    EXPECT_TRUE(Down());
    ASSERT_TRUE(MEDIA_PLAY_Initial());
    EXPECT_TRUE(Running()) << "a start after a surplus end starts the player";
    EXPECT_TRUE(MEDIA_PLAY_Quit());
    EXPECT_TRUE(Down());
    EXPECT_EQ(MEDIA_PLAY_GetLastError(0), 0);
}

TEST(PlayerLife, AnEndWithPortsPlayingLeavesNothingAndTheNextStartPlays)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg");
    kivotest::TempDir dir;
    const std::vector<Bytes> frames = cliptest::WrapClips(dir, "--clip h264:352x288:6");
    ASSERT_EQ(frames.size(), 6u);
    ASSERT_TRUE(MEDIA_PLAY_Initial());
    int lastPort = 0;
    {
        std::vector<std::unique_ptr<PlayedPort>> ports;
        for (int i = 0; i < 3; ++i) {
            ports.push_back(std::make_unique<PlayedPort>());
            ASSERT_TRUE(ports.back()->ok);
            // The end below removes the port, and DestroyPort then returns false, so the
            // destructor has to skip its own calls.
            ports.back()->endedByQuit = true;
            // Without the end marker the streams stay open, so the ports are still playing when
            // the player ends.
            ASSERT_TRUE(FeedAll(ports.back()->port, frames, false));
        }
        lastPort = ports.back()->port;
        ASSERT_TRUE(MEDIA_PLAY_PlaySound(lastPort));
        // The null capture device reads faster than sound comes, so the
        // capture reports that it drops blocks.
        std::optional<wintest::ExpectReports> dropping(std::in_place);
        ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(lastPort, NoCapture, nullptr, 1));
        ASSERT_TRUE(wintest::PumpUntil([&] { return !ports[0]->log.Shown().empty(); })) << "the ports play";

        EXPECT_TRUE(MEDIA_PLAY_Quit());
        // Ended by hand once the capture is gone, so that the expectation does not reach over the
        // checks below.
        dropping.reset();
        EXPECT_TRUE(Down());
        // The PlayedPort objects outlive the player's ports, so their numbers can still be looked
        // up in the managers.
        for (const auto &p : ports) {
            EXPECT_FALSE(CPlayCtrlManager::Instance().HasControl(p->port)) << p->port;
            EXPECT_FALSE(CVideoPlayManager::Instance().HasDisplay(p->port)) << p->port;
            EXPECT_FALSE(CEncodeDataManager::Instance().PortStateForTest(p->port).exists) << p->port;
            EXPECT_FALSE(MEDIA_PLAY_DestroyPort(p->port)) << "the registry was emptied";
        }
        EXPECT_FALSE(CAudioCaptureManager::Instance().IsCapturing());
        EXPECT_EQ(CAudioPlayManager::Instance().GetSoundPort(), -1);
        EXPECT_TRUE(MEDIA_PLAY_StopSound());
    }
    ASSERT_TRUE(MEDIA_PLAY_Initial());
    {
        // The inner block destroys this port before the last end, while the player is still up to
        // close and destroy it.
        PlayedPort again;
        ASSERT_TRUE(again.ok);
        // Port numbers go on over a restart: after ports 1, 2 and 3 the next one is 4.
        EXPECT_EQ(again.port, lastPort + 1) << "the counter kept its value";
        ASSERT_TRUE(FeedAll(again.port, frames));
        ASSERT_TRUE(WaitEnd(again.log));
        size_t pictures = 0;
        for (const shown &s : again.log.Shown())
            pictures += s.data.empty() ? 0 : 1;
        EXPECT_EQ(pictures, 6u);
    }
    EXPECT_TRUE(MEDIA_PLAY_Quit());
}

// The write reports of a data record.
struct WriteLog {
    std::mutex lock;
    std::vector<uint32_t> frameNumbers;
    std::vector<int> codes;
    bool ended = false;
    static void Write(int, _media_frame_info *frame, int64_t *, void *user, int code)
    {
        auto *log = static_cast<WriteLog *>(user);
        std::lock_guard<std::mutex> guard(log->lock);
        // The end report has frame number 0xFFFFFFFF and no data. It adds a code but no number, so
        // 9 frames give 9 numbers and 10 codes.
        if (frame->nFrameNum == 0xFFFFFFFFu && !frame->pData)
            log->ended = true;
        else
            log->frameNumbers.push_back(frame->nFrameNum);
        log->codes.push_back(code);
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> guard(lock);
        return ended;
    }
};

// MD5s of the video packets of a file with data, as ffmpeg copies them.
std::vector<std::string> CopiedVideoMd5s(const std::string &path)
{
    std::vector<std::string> md5s;
    // Packets of size 0 have no payload and would add MD5s that match no fed frame.
    for (const cliptest::copied_packet &p : cliptest::CopiedVideoPackets(path))
        if (p.size > 0)
            md5s.push_back(p.md5);
    return md5s;
}

TEST_F(PlayerTest, ADataRecordWritesTheFramesIntoAnAviFile)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg");
    kivotest::TempDir dir;
    const std::vector<Bytes> frames = cliptest::WrapClips(dir, "--clip h264:352x288:9");
    ASSERT_EQ(frames.size(), 9u);
    const std::string out = dir.File("avi");
    std::filesystem::create_directory(out);

    int port = 0;
    WriteLog log;
    // The port gets no window, stream or Play call: the data record is enough for it to take
    // frames.
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    ASSERT_TRUE(MEDIA_PLAY_StartDataRecord(port, (out + "/cam").c_str(), 0));
    ASSERT_TRUE(MEDIA_PLAY_SetWriteFileCBFun(port, WriteLog::Write, &log));
    ASSERT_TRUE(FeedAll(port, frames));
    // FeedAll returns when the frames are taken, which may be before they are written, so the file
    // is not stopped and read until the end report came.
    ASSERT_TRUE(wintest::PumpUntil([&] { return log.Ended(); }, 60000)) << "the record's end was reported";
    EXPECT_TRUE(MEDIA_PLAY_StopDataRecord(port));
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    {
        std::lock_guard<std::mutex> guard(log.lock);
        EXPECT_EQ(log.frameNumbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(log.codes, std::vector<int>(10, 0));
    }

    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(out))
        files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".avi");
    std::vector<std::string> payloads;
    for (const Bytes &f : frames) {
        // The payload is the last payloadLength bytes of a frame: with 1000 bytes and a
        // payloadLength of 900 it is bytes 100 to 999. The copy avoids reading the struct from an
        // unaligned address.
        _shfl_media_info media;
        std::memcpy(&media, f.data() + SHFL_HEAD_SIZE, sizeof media);
        payloads.push_back(cliptest::Md5(Bytes(f.end() - long(media.payloadLength), f.end())));
    }
    // ffmpeg copies the packets without decoding, so equal MD5s in equal order mean that the
    // payloads reached the file unchanged.
    EXPECT_EQ(CopiedVideoMd5s(files[0]), payloads);
}

} // namespace

} // namespace life_cycle_test
