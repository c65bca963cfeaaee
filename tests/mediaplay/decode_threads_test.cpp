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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

namespace decode_threads_test {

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

    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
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

// A release or a stop while a decode thread writes with the data record
// returns once the thread is done with it and the record is freed (its
// file closed).
TEST(DecodeThreads, ReleaseDuringAStepReturnsOnceTheRecordIsFreed)
{
    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(1));
    const int port = 5;
    ASSERT_TRUE(manager.SetStreamOpenMode(port, STREAM_MODE_FILE));
    auto *engine = new FakeWriteEngine;
    std::promise<void> freedOn;
    engine->hold = true;
    engine->onDestroy = [&] { freedOn.set_value(); };
    ASSERT_TRUE(manager.AttachWriteEngine(port, engine));

    frame_spec key;
    key.key = true;
    key.ext = VideoExt(352, 288, VIDEO_FORMAT_H264);
    key.payload.assign(100, 1);
    const Bytes frame = BuildFrame(key);
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    ASSERT_TRUE(engine->WaitWriting());

    std::future<void> released = std::async(std::launch::async, [&] { manager.ReleasePort(port); });
    std::future<void> freed = freedOn.get_future();
    EXPECT_EQ(released.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the release returned while the record was written";
    engine->Release();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(freed.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "freed before the release returned";
    auto state = manager.PortStateForTest(port);
    EXPECT_FALSE(state.exists);
    EXPECT_EQ(state.packets, 0u); // the second frame went with the record
    manager.StopDecodeThreads();
}

TEST(DecodeThreads, StoppingTheRecordDuringAStepKeepsThePortPlaying)
{
    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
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
    std::future<bool> stopped = std::async(std::launch::async, [&] { return manager.StopDataRecord(port); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the stop returned while the record was written";
    engine->Release();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(freed.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "freed before the stop returned";
    EXPECT_TRUE(manager.PortStateForTest(port).exists);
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

    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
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

namespace {

// A write callback that holds its report until the test lets it go, then
// takes the player's input lock (as a backup stream does when its
// acknowledgement reaches a reader that feeds the player), or replaces or
// stops its own port's callback from inside the report.
struct held_report {
    enum inside { NOTHING, INPUT, REPLACE_ITSELF, STOP_ITSELF };
    CEncodeDataManager *manager = nullptr;
    int port = 0;
    inside then = INPUT;
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, go = false, ended = false;
    int calls = 0;
    std::atomic<bool> replaced{false}; // the replacing call has returned
    std::atomic<int> late{0};          // reports begun after it returned

    bool Wait(bool held_report::*flag)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return this->*flag; });
    }
    bool Is(bool held_report::*flag)
    {
        std::lock_guard<std::mutex> guard(lock);
        return this->*flag;
    }
    void Set(bool held_report::*flag)
    {
        std::lock_guard<std::mutex> guard(lock);
        this->*flag = true;
        changed.notify_all();
    }
};

void HoldReport(int, _media_frame_info *, int64_t *, void *user, int)
{
    auto *r = static_cast<held_report *>(user);
    if (r->replaced)
        ++r->late;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        ++r->calls;
    }
    r->Set(&held_report::entered);
    r->Wait(&held_report::go);
    switch (r->then) {
    case held_report::NOTHING:
        break;
    case held_report::INPUT:
        r->manager->PortStateForTest(r->port + 1);
        break;
    case held_report::REPLACE_ITSELF:
        r->manager->SetWriteCallback(r->port, nullptr, nullptr);
        break;
    case held_report::STOP_ITSELF:
        r->manager->StopDataRecord(r->port);
        break;
    }
    r->Set(&held_report::ended);
}

Bytes KeyFrame()
{
    frame_spec key;
    key.key = true;
    key.ext = VideoExt(352, 288, VIDEO_FORMAT_H264);
    key.payload.assign(100, 1);
    return BuildFrame(key);
}

} // namespace

// A write report used to run under a lock that StopDataRecord took inside
// the input lock; a callback reaching the input (through a reader feeding
// another port) then closed a cycle. Now the record is stopped under the
// input lock and the report is waited for outside it.
TEST(DecodeThreads, StoppingARecordWaitsForItsReportOutsideTheInputLock)
{
    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(1));
    held_report held;
    held.manager = &manager;
    held.port = 9;
    ASSERT_TRUE(manager.AttachWriteEngine(held.port, new FakeWriteEngine));
    ASSERT_TRUE(manager.SetWriteCallback(held.port, HoldReport, &held));
    const Bytes frame = KeyFrame();
    ASSERT_TRUE(manager.InputData(held.port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size())));
    ASSERT_TRUE(held.Wait(&held_report::entered));

    std::future<bool> stopped = std::async(std::launch::async, [&] {
        const bool ok = manager.StopDataRecord(held.port);
        held.replaced = true;
        return ok;
    });
    // The record leaves at once (the write engine alone kept it), while the
    // report still runs; the probe needs the input lock.
    std::future<::testing::AssertionResult> left = std::async(std::launch::async, [&] {
        return kivotest::WaitUntil([&] { return !manager.PortStateForTest(held.port).exists; },
                                   std::chrono::seconds(10), "the record to leave");
    });
    if (left.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "StopDataRecord held the input lock while it waited for a report";
        held.then = held_report::NOTHING; // let everything unwind
    } else {
        EXPECT_TRUE(left.get());
    }
    EXPECT_FALSE(held.replaced) << "StopDataRecord returned while a report ran";
    held.Set(&held_report::go);
    ASSERT_TRUE(held.Wait(&held_report::ended)) << "the report could not take the input lock";
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(held.calls, 1);
    EXPECT_EQ(held.late, 0);
    manager.StopDecodeThreads();
}

TEST(DecodeThreads, ReplacingTheWriteCallbackWaitsForAReportOnAnotherThreadOnly)
{
    const struct {
        const char *name;
        held_report::inside then;
        bool replaceFromTest;
    } cases[] = {
        {"replaced by the test", held_report::INPUT, true},
        {"replaced from inside its report", held_report::REPLACE_ITSELF, false},
        {"stopped from inside its report", held_report::STOP_ITSELF, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
        RecordingPlayCtrl &control = *heldControl;
        // Leaked when a report never ends: its decode thread cannot be joined.
        auto *manager = new CEncodeDataManager(&control);
        ASSERT_TRUE(manager->StartDecodeThreads(1));
        auto *engine = new FakeWriteEngine;
        engine->statuses = {WRITE_STATUS_WRITTEN};
        held_report held;
        held.manager = manager;
        held.port = 11;
        held.then = c.then;
        ASSERT_TRUE(manager->AttachWriteEngine(held.port, engine));
        ASSERT_TRUE(manager->SetWriteCallback(held.port, HoldReport, &held));
        const Bytes frame = KeyFrame();
        auto input = [&] {
            return manager->InputData(held.port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size()));
        };
        ASSERT_TRUE(input());
        ASSERT_TRUE(held.Wait(&held_report::entered));
        std::future<bool> replaced;
        if (c.replaceFromTest) {
            replaced = std::async(std::launch::async, [&] {
                const bool ok = manager->SetWriteCallback(held.port, nullptr, nullptr);
                // Only once the report has ended.
                EXPECT_TRUE(held.Is(&held_report::ended));
                held.replaced = true;
                return ok;
            });
        }
        held.Set(&held_report::go);
        if (!held.Wait(&held_report::ended)) {
            ADD_FAILURE() << "the report waited for itself";
            continue;
        }
        if (c.replaceFromTest) {
            ASSERT_EQ(replaced.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_TRUE(replaced.get());
        }
        held.replaced = true;
        // The next frame is written without a report (a stopped record
        // takes no more frames).
        ASSERT_TRUE(input());
        if (c.then != held_report::STOP_ITSELF) {
            EXPECT_TRUE(kivotest::WaitUntil(
                [&] {
                    std::lock_guard<std::mutex> guard(engine->lock);
                    return engine->classes.size() == 2;
                },
                std::chrono::seconds(10), "the second write"));
        }
        manager->StopDecodeThreads();
        EXPECT_EQ(held.calls, 1);
        EXPECT_EQ(held.late, 0);
        delete manager;
    }
}

namespace {

// A picture's way into the play controls that the test holds: the call
// waits at its start until released, and reports whether the input queues'
// lock was free meanwhile (another thread could read a port's state).
struct held_call {
    CEncodeDataManager *manager = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, go = false;
    int calls = 0;
    bool lockFree = false;

    void Enter(int port)
    {
        std::unique_lock<std::mutex> guard(lock);
        ++calls;
        if (go)
            return;
        auto probe = std::async(std::launch::async, [&] { manager->PortStateForTest(port); });
        lockFree = probe.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return go; });
        guard.unlock();
        probe.wait();
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        go = true;
        changed.notify_all();
    }
};

Bytes ShowFrame()
{
    frame_spec show;
    show.key = true;
    show.kind = SHFL_MEDIA_VIDEO_SHOW_NOW;
    show.ext = VideoExt(352, 288, VIDEO_FORMAT_H264);
    show.payload.assign(100, 1);
    return BuildFrame(show);
}

bool Input(CEncodeDataManager &manager, int port, const Bytes &frame)
{
    return manager.InputData(port, reinterpret_cast<const char *>(frame.data()), unsigned(frame.size()));
}

} // namespace

// A decode thread calls the play controls (an offer, a refused picture
// offered again, a picture shown at once) with the input queues' lock
// free; removing the port waits for such a call in flight, and returns
// without the picture reaching the control.
TEST(DecodeThreads, CallsIntoThePlayControlsRunWithoutTheInputLockAndRemovalWaitsForThem)
{
    kivotest::TempDir dir;
    const std::vector<Bytes> clip = WrapClips(dir, "--clip h264:176x144:2");
    ASSERT_EQ(clip.size(), 2u);
    const struct {
        const char *name;
        bool show;       // a show-at-once frame, delivered at once
        bool refuseFirst; // the offer is refused, then made again
        bool clear;      // ClearBufferData instead of ReleasePort
    } cases[] = {
        {"offer, then release", false, false, false},
        {"offer again, then release", false, true, false},
        {"shown at once, then release", true, false, false},
        {"offer, then empty the port", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
        RecordingPlayCtrl &control = *heldControl;
        CEncodeDataManager manager(&control);
        held_call held;
        held.manager = &manager;
        const int port = 21;
        ASSERT_TRUE(manager.StartDecodeThreads(1));
        ASSERT_TRUE(manager.SetStreamOpenMode(port, STREAM_MODE_FILE));
        if (c.refuseFirst) {
            control.Refuse(port, true);
            ASSERT_TRUE(Input(manager, port, clip[0]));
            ASSERT_TRUE(kivotest::WaitUntil([&] { return manager.PortStateForTest(port).pendingPicture; },
                                            std::chrono::seconds(30), "the refused picture"));
        }
        control.onCall = [&](int p) { held.Enter(p); };
        if (c.refuseFirst)
            control.Refuse(port, false); // room: the picture is offered again
        else
            ASSERT_TRUE(Input(manager, port, c.show ? ShowFrame() : clip[0]));
        ASSERT_TRUE(held.WaitEntered());
        EXPECT_TRUE(held.lockFree) << "the input queues' lock was held during the call";

        std::atomic<bool> returned{false};
        std::thread remover([&] {
            if (c.clear)
                manager.ClearBufferData(port);
            else
                manager.ReleasePort(port);
            returned = true;
        });
        // A removal that did not wait would return at once; one that waits
        // cannot be seen returning early, whatever the machine's load.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load()) << "the removal returned while the call ran";
        held.Release();
        remover.join();
        EXPECT_EQ(control.Count(port), size_t(1)) << "the call in flight ended, and nothing after it";
        if (c.clear) {
            EXPECT_EQ(control.Get(control.clears, port), 1) << "the control was emptied after the call";
        }
        control.onCall = nullptr;
        manager.StopDecodeThreads();
    }
}

// A picture decoded while its port is emptied belongs to the frames before
// the emptying: it is dropped, not offered after it.
TEST(DecodeThreads, APictureDecodedAcrossAnEmptyingIsDropped)
{
    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(1));
    const int port = 22;
    ASSERT_TRUE(manager.SetStreamOpenMode(port, STREAM_MODE_FILE));
    auto *engine = new FakeWriteEngine;
    engine->hold = true;
    ASSERT_TRUE(manager.AttachWriteEngine(port, engine));
    ASSERT_TRUE(Input(manager, port, KeyFrame()));
    ASSERT_TRUE(engine->WaitWriting());
    ASSERT_TRUE(manager.ClearBufferData(port));
    engine->Release();
    const int threads = int(manager.DecodeThreadsForTest());
    ASSERT_TRUE(kivotest::WaitUntil([&] { return manager.IdleThreadsForTest() == threads; },
                                    std::chrono::seconds(10), "the step to end"));
    EXPECT_EQ(control.Count(port), 0u);
    EXPECT_EQ(manager.PortStateForTest(port).queuedBytes, 0);
    ASSERT_TRUE(Input(manager, port, KeyFrame()));
    EXPECT_TRUE(WaitPictures(control, port, 1)) << "the port goes on with its next key frame";
    manager.StopDecodeThreads();
}

// Idle decode threads wait for work instead of polling; new input, and
// room in a control that refused a picture, wake them.
TEST(DecodeThreads, IdleThreadsWaitUntilInputOrRoomWakesThem)
{
    kivotest::TempDir dir;
    const std::vector<Bytes> clip = WrapClips(dir, "--clip h264:176x144:2");
    auto heldControl = std::make_unique<RecordingPlayCtrl>(); // see RecordingPlayCtrl
    RecordingPlayCtrl &control = *heldControl;
    CEncodeDataManager manager(&control);
    ASSERT_TRUE(manager.StartDecodeThreads(2));
    const size_t threads = manager.DecodeThreadsForTest();
    ASSERT_EQ(threads, 4u);
    auto allIdle = [&] {
        return kivotest::WaitUntil([&] { return manager.IdleThreadsForTest() == int(threads); },
                                   std::chrono::seconds(10), "every decode thread waiting");
    };
    ASSERT_TRUE(allIdle());
    const int port = 23;
    ASSERT_TRUE(manager.SetStreamOpenMode(port, STREAM_MODE_FILE));
    control.Refuse(port, true);
    ASSERT_TRUE(Input(manager, port, clip[0]));
    ASSERT_TRUE(kivotest::WaitUntil([&] { return manager.PortStateForTest(port).pendingPicture; },
                                    std::chrono::seconds(30), "the refused picture"));
    ASSERT_TRUE(allIdle()) << "a refused picture waits without a poll";
    const int offers = control.Get(control.offers, port);
    control.Refuse(port, false);
    EXPECT_TRUE(WaitPictures(control, port, 1));
    EXPECT_EQ(control.Get(control.offers, port), offers + 1) << "offered again once, on the room";
    ASSERT_TRUE(Input(manager, port, clip[1]));
    EXPECT_TRUE(WaitPictures(control, port, 2));
    EXPECT_TRUE(allIdle());
    manager.StopDecodeThreads();
}

} // namespace decode_threads_test
