// Clips wrapped in 'SHFL' frames through InputData and the decode threads
// into a recording play control, checked against ffmpeg's own decoding;
// releases while a step runs; many ports fed from several threads.
#include "audioop_support.h"
#include "clip_frames.h"
#include "decode_support.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "play_fakes.h"
#include "support/test_support.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

using namespace decodetest;
using cliptest::FrameMd5s;
using cliptest::Md5;
using cliptest::WrapClips;

namespace {

// The frame with a 12-byte extension added before its payload.
Bytes WithExtension(const Bytes &frame, const Bytes &ext)
{
    Bytes out(frame.begin(), frame.begin() + SHFL_MIN_FRAME);
    out.insert(out.end(), ext.begin(), ext.end());
    out.insert(out.end(), frame.begin() + SHFL_MIN_FRAME, frame.end());
    out[SHFL_HEAD_SIZE + 1] = BYTE(ext.size());
    uint32_t after;
    std::memcpy(&after, out.data() + 24, 4);
    after += uint32_t(ext.size());
    std::memcpy(out.data() + 24, &after, 4);
    return out;
}

// Offers the frame until it is taken.
::testing::AssertionResult Feed(CEncodeDataManager &manager, int port, const Bytes &frame)
{
    return kivotest::WaitUntil(
        [&] { return manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())); },
        std::chrono::seconds(60), "the decoder to take the frame");
}

// Waits until the control holds count pictures of the port.
::testing::AssertionResult WaitPictures(RecordingPlayCtrl &control, int port, size_t count)
{
    return kivotest::WaitUntil([&] { return control.Count(port) >= count; }, std::chrono::seconds(120),
                               "the pictures of the port");
}

} // namespace

TEST(DecodeThreads, ClipsDecodeLikeFfmpegInOrder)
{
    kivotest::TempDir dir;
    std::vector<Bytes> frames = WrapClips(dir, "--clip h264:352x288:6 --clip h264:704x576:3 --clip mjpeg:320x240:3 "
                                               "--clip alaw:120 --clip mulaw:120");
    ASSERT_EQ(frames.size(), 6u + 3 + 3 + 3 + 3);
    // A non-key frame that carries an extension is decoded from after it.
    frames[1] = WithExtension(frames[1], VideoExt(1, 1, 0));

    RecordingPlayCtrl control;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(2));
    const int h264 = 1, mjpeg = 2, audio = 3;
    ASSERT_TRUE(manager.SetStreamOpenMode(h264, STREAM_MODE_FILE));
    ASSERT_TRUE(manager.SetStreamOpenMode(mjpeg, STREAM_MODE_FILE));
    ASSERT_TRUE(manager.SetStreamOpenMode(audio, STREAM_MODE_AUDIO));
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(Feed(manager, i < 9 ? h264 : i < 12 ? mjpeg : audio, frames[i])) << i;
    ASSERT_TRUE(WaitPictures(control, h264, 9));
    ASSERT_TRUE(WaitPictures(control, mjpeg, 3));
    ASSERT_TRUE(WaitPictures(control, audio, 6));

    std::vector<std::string> md5s = FrameMd5s(dir.File("clip0.h264"));
    for (const std::string &m : FrameMd5s(dir.File("clip1.h264")))
        md5s.push_back(m);
    ASSERT_EQ(md5s.size(), 9u);
    std::vector<received_picture> pictures = control.Pictures(h264);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const received_picture &p = pictures[i];
        ASSERT_EQ(p.kind, PICTURE_VIDEO_FRAME) << i;
        EXPECT_EQ(p.frameNumber, i + 1) << "in order";
        EXPECT_EQ(p.video.width, i < 6 ? 352 : 704) << i;
        Bytes yuv;
        ASSERT_TRUE(cliptest::Yuy2ToI420(p.data.data(), p.video.width, p.video.height, yuv)) << "chroma rows of picture " << i;
        EXPECT_EQ(Md5(yuv), md5s[i]) << "picture " << i;
    }

    std::vector<Bytes> jpegs = videotest::Yuy2Pictures(dir.File("clip2.mjpeg"), 320, 240, videotest::Chroma::Jpeg420);
    pictures = control.Pictures(mjpeg);
    ASSERT_EQ(jpegs.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(pictures[i].data == jpegs[i]) << "picture " << i;

    Bytes pcm;
    for (const received_picture &p : control.Pictures(audio)) {
        ASSERT_EQ(p.kind, PICTURE_AUDIO_PCM);
        pcm = Concat(pcm, p.data);
    }
    const Bytes alaw = videotest::ReadFile(dir.File("clip3.alaw")), ulaw = videotest::ReadFile(dir.File("clip4.mulaw"));
    auto expected = audiotest::Audioop("out(audioop.alaw2lin(IN[0], 2) + audioop.ulaw2lin(IN[1], 2))", {alaw, ulaw});
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_TRUE(pcm == expected[0]);
}

TEST(DecodeThreads, ReleaseDuringAStepFreesOnTheDecodeThread)
{
    RecordingPlayCtrl control;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(1));
    const int port = 5;
    ASSERT_TRUE(manager.SetStreamOpenMode(port, STREAM_MODE_FILE));
    auto *engine = new FakeWriteEngine;
    std::promise<std::thread::id> freedOn;
    engine->hold = true;
    engine->onDestroy = [&] { freedOn.set_value(std::this_thread::get_id()); };
    ASSERT_TRUE(manager.AttachWriteEngine(port, engine));

    frame_spec key;
    key.key = true;
    key.ext = VideoExt(352, 288, VIDEO_FORMAT_H264);
    key.payload.assign(100, 1);
    const Bytes frame = BuildFrame(key);
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    ASSERT_TRUE(engine->WaitWriting());

    manager.ReleasePort(port);
    auto state = manager.PortStateForTest(port);
    EXPECT_FALSE(state.exists);
    EXPECT_EQ(state.packets, 0u); // the second frame went with the record
    std::future<std::thread::id> freed = freedOn.get_future();
    EXPECT_EQ(freed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    engine->Release();
    ASSERT_EQ(freed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(freed.get(), std::this_thread::get_id());
    manager.StopDecodeThreads();
}

TEST(DecodeThreads, StoppingTheRecordDuringAStepKeepsThePortPlaying)
{
    RecordingPlayCtrl control;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(1));
    const int port = 6;
    ASSERT_TRUE(manager.SetStreamOpenMode(port, STREAM_MODE_FILE));
    auto *engine = new FakeWriteEngine;
    std::promise<void> freed;
    engine->hold = true;
    engine->onDestroy = [&] { freed.set_value(); };
    ASSERT_TRUE(manager.AttachWriteEngine(port, engine));
    frame_spec key;
    key.key = true;
    key.ext = VideoExt(352, 288, VIDEO_FORMAT_H264);
    key.payload.assign(100, 1);
    const Bytes frame = BuildFrame(key);
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    ASSERT_TRUE(engine->WaitWriting());
    EXPECT_TRUE(manager.StopDataRecord(port));
    EXPECT_TRUE(manager.PortStateForTest(port).exists);
    engine->Release();
    ASSERT_EQ(freed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    EXPECT_TRUE(WaitPictures(control, port, 2));
    EXPECT_FALSE(manager.StopDataRecord(port));
    manager.StopDecodeThreads();
}

TEST(DecodeThreads, EightPortsFedFromFourThreads)
{
    kivotest::TempDir dir;
    std::vector<Bytes> frames = WrapClips(dir, "--clip h264:176x144:6 --clip mjpeg:160x120:2 --clip alaw:80");
    ASSERT_EQ(frames.size(), 6u + 2 + 2);

    RecordingPlayCtrl control;
    control.keepData = false;
    control.refuseEvery = 3;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(2));
    constexpr int kPorts = 8, kRounds = 2;
    for (int port = 1; port <= kPorts; ++port)
        ASSERT_TRUE(manager.SetStreamOpenMode(port, port % 2 ? STREAM_MODE_FILE : STREAM_MODE_REALTIME));
    std::vector<std::thread> feeders;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        feeders.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (const Bytes &frame : frames)
                    for (int port : {2 * t + 1, 2 * t + 2})
                        if (!Feed(manager, port, frame))
                            ++failures;
        });
    for (std::thread &f : feeders)
        f.join();
    EXPECT_EQ(failures, 0);
    std::vector<uint32_t> numbers;
    for (int round = 0; round < kRounds; ++round)
        for (const Bytes &frame : frames) {
            _shfl_frame_head head;
            std::memcpy(&head, frame.data(), sizeof head);
            numbers.push_back(head.frameNumber);
        }
    // Realtime ports may drop frames after an overflow; file ports keep
    // every one, in order.
    for (int port = 1; port <= kPorts; port += 2) {
        ASSERT_TRUE(WaitPictures(control, port, numbers.size())) << port;
        std::vector<uint32_t> got;
        for (const received_picture &p : control.Pictures(port))
            got.push_back(p.frameNumber);
        EXPECT_EQ(got, numbers) << port;
    }
    for (int port = 1; port <= kPorts; ++port)
        manager.ReleasePort(port);
    manager.StopDecodeThreads();
}
