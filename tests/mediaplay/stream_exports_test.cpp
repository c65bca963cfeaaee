// The player's C interface around streams: what opening needs, what closing
// and destroying a port end, the frames InputData takes, drops or refuses,
// the callback setters' preconditions and the capture and encode calls.
#include "audioop_support.h"
#include "decode_support.h"
#include "media_play.h"
#include "mediaplay/audio/audio_codec.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/sdk/port_registry.h"
#include "mediaplay/sound/audio_capture.h"
#include "mediaplay/sound/audio_play.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace stream_exports_test {

namespace {

using decodetest::AssertCounter;
using decodetest::Bytes;

// Empty bodies are enough: the tests check what the setters and start calls return, not that a
// callback runs.
void NoDisplay(int, _media_frame_info *, _media_picture_info *, void *) {}
void NoFileEnd(int, void *) {}
void NoWaterMark(int, const char *, int, void *) {}
void NoWrite(int, _media_frame_info *, int64_t *, void *, int) {}
void NoDecode(int, _media_frame_info *, _media_picture_info *, void *) {}
void NoCapture(int, BYTE *, int, void *) {}

// The three setters a play control keeps, each with a function and null.
std::vector<bool> ControlSetters(int port)
{
    // The braces evaluate left to right, so the three functions go in first and the three nulls
    // after them. When the calls succeed, the control is left with no callback set.
    return {MEDIA_PLAY_SetDisplayCBFun(port, NoDisplay, nullptr), MEDIA_PLAY_SetFileEndCBFun(port, NoFileEnd, nullptr),
            MEDIA_PLAY_SetDisplayWaterMarkCBFun(port, NoWaterMark, nullptr),
            MEDIA_PLAY_SetDisplayCBFun(port, nullptr, nullptr), MEDIA_PLAY_SetFileEndCBFun(port, nullptr, nullptr),
            MEDIA_PLAY_SetDisplayWaterMarkCBFun(port, nullptr, nullptr)};
}

// Six entries, one for each call in ControlSetters. The vectors are compared whole, size included,
// so a setter added there needs both constants changed.
const std::vector<bool> kAllTrue(6, true), kAllFalse(6, false);

// Uses EXPECT because gtest's ASSERT needs a function that returns void. After a failure the test
// runs on with whatever number is in port. The caller destroys the port, since the registry
// outlives the test.
int NewPort()
{
    int port = 0;
    EXPECT_TRUE(MEDIA_PLAY_CreatePort(&port));
    return port;
}

// The payload is the byte 7 repeated, not real H.264 data, which is enough for tests that look at
// queueing. Equal arguments give equal frames, and the built frame is longer than payload because
// the head comes on top.
Bytes KeyFrame(size_t payload)
{
    decodetest::frame_spec spec;
    spec.key = true;
    spec.ext = decodetest::VideoExt(352, 288, MakeFourCC('H', '2', '6', '4'));
    spec.payload = Bytes(payload, 7);
    spec.number = 1;
    return decodetest::BuildFrame(spec);
}

TEST(StreamExports, AStreamOpensOnARegisteredPortWithAModeOnce)
{
    AssertCounter reports;
    const int port = NewPort();
    // Taken well past the registry's counter, so that it does not match a port handed out so far.
    const int unknown = CPortRegistry::Instance().Counter() + 100;
    EXPECT_EQ(ControlSetters(port), kAllFalse) << "the setters need a play control";
    EXPECT_FALSE(MEDIA_PLAY_OpenStream(port, 0)) << "no stream record";
    EXPECT_EQ(reports.count, 0) << "only a missing mode is reported";
    EXPECT_FALSE(MEDIA_PLAY_SetStreamOpenMode(unknown, STREAM_MODE_FILE)) << "not registered";
    // The refused call must not leave a stream record behind.
    EXPECT_FALSE(CEncodeDataManager::Instance().PortStateForTest(unknown).exists);
    // A stream record alone does not make a port (the data record makes
    // one without asking the registry).
    ASSERT_TRUE(CEncodeDataManager::Instance().SetStreamOpenMode(unknown, STREAM_MODE_FILE));
    // With a record and a mode in place, the missing registration is what is left to refuse both
    // opens, and neither may leave a play control.
    EXPECT_FALSE(MEDIA_PLAY_OpenStream(unknown, 0));
    EXPECT_FALSE(MEDIA_PLAY_OpenSyncStream(unknown, 0, 1));
    EXPECT_FALSE(CPlayCtrlManager::Instance().HasControl(unknown));
    // The record was made through the manager, past the registry, so it is released there too.
    // Otherwise it would stay in the singleton for later tests.
    CEncodeDataManager::Instance().ReleasePort(unknown);

    ASSERT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE));
    EXPECT_FALSE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE)) << "the port has a decode engine";
    ASSERT_TRUE(MEDIA_PLAY_OpenStream(port, 1));
    auto state = CEncodeDataManager::Instance().PortStateForTest(port);
    // The open asked for 1 and got 51200. Any size given turns the automatic budget off, while the
    // reopening with 0 further down turns it on.
    EXPECT_EQ(state.budget, 51200) << "the buffer size is clamped as AdjustBufPoolSize does";
    EXPECT_FALSE(state.automaticBudget);
    EXPECT_FALSE(MEDIA_PLAY_OpenStream(port, 0)) << "the port has a play control";
    EXPECT_FALSE(MEDIA_PLAY_OpenSyncStream(port, 0, 1));
    EXPECT_EQ(ControlSetters(port), kAllTrue);
    // Pause serves as a probe here: it succeeds while the port has a play control and fails once
    // CloseStream has removed it.
    EXPECT_TRUE(MEDIA_PLAY_Pause(port));

    EXPECT_TRUE(MEDIA_PLAY_CloseStream(port));
    EXPECT_FALSE(MEDIA_PLAY_Pause(port)) << "a closed port is looked up as a group";
    EXPECT_EQ(ControlSetters(port), kAllFalse);
    EXPECT_TRUE(MEDIA_PLAY_CloseStream(port)) << "closing again is no error";
    EXPECT_TRUE(CEncodeDataManager::Instance().PortStateForTest(port).exists) << "the stream record stays";
    // Closing removed the play control but not the stream record, so the port opens again without
    // a second SetStreamOpenMode, which would be refused.
    ASSERT_TRUE(MEDIA_PLAY_OpenStream(port, 0)) << "the record keeps its mode";
    EXPECT_TRUE(CEncodeDataManager::Instance().PortStateForTest(port).automaticBudget);

    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    // Closing twice was fine while the port was registered. After the destroy the same call fails,
    // so its result tells whether the port exists, not whether a stream was open.
    EXPECT_FALSE(MEDIA_PLAY_CloseStream(port));
    EXPECT_FALSE(MEDIA_PLAY_OpenStream(port, 0));
    EXPECT_FALSE(MEDIA_PLAY_GetStreamMode(port));
    EXPECT_EQ(MEDIA_PLAY_GetLastError(0), 0);
}

TEST(StreamExports, OpenModesDecideTheControl)
{
    // The last three modes can be stored but not opened. Of the first three, file mode is the one
    // that may also join a sync group.
    struct Case {
        int mode;
        bool open, openSync;
    } cases[] = {
        {STREAM_MODE_REALTIME, true, false}, {STREAM_MODE_FILE, true, true}, {STREAM_MODE_AUDIO, true, false},
        {0, false, false},                   {4, false, false},             {-1, false, false},
    };
    int group = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreateBeginSyncPlay(&group));
    for (const Case &c : cases) {
        AssertCounter reports;
        for (bool sync : {false, true}) {
            // A fresh port for each run, because a port takes its mode once. The six modes, each
            // opened plainly and in sync, use twelve ports.
            const int port = NewPort();
            EXPECT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_OPEN_MODE(c.mode))) << "any value is stored";
            const bool opened = sync ? MEDIA_PLAY_OpenSyncStream(port, 0, group) : MEDIA_PLAY_OpenStream(port, 0);
            EXPECT_EQ(opened, sync ? c.openSync : c.open) << c.mode << " sync " << sync;
            // A refused open must leave no half-made control, so the control's presence has to
            // match the result exactly.
            EXPECT_EQ(CPlayCtrlManager::Instance().HasControl(port), opened) << c.mode;
            EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
            EXPECT_FALSE(CPlayCtrlManager::Instance().HasControl(port)) << "destroying deletes the control";
        }
    }
    {
        AssertCounter reports;
        const int port = NewPort();
        ASSERT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE));
        EXPECT_TRUE(MEDIA_PLAY_OpenSyncStream(port, 0, group + 1000)) << "the join does not decide the result";
        EXPECT_GE(reports.count, 1) << "a group that does not exist is reported";
        EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    }
    // The group goes last, after the ports that joined it have been destroyed.
    EXPECT_TRUE(MEDIA_PLAY_DestroySyncPlay(group));
}

TEST(StreamExports, ARecordWithoutAModeOpensNoStream)
{
    kivotest::TempDir dir;
    const int port = NewPort();
    // Starting a data record creates the port's stream record without a mode, which gives a port
    // that has a record but no decode engine.
    ASSERT_TRUE(MEDIA_PLAY_StartDataRecord(port, dir.File("rec").c_str(), 0));
    {
        AssertCounter reports;
        EXPECT_FALSE(MEDIA_PLAY_OpenStream(port, 0));
        // Checked before the decode callback is tried, so the count covers the refused open alone.
        EXPECT_EQ(reports.count, 1) << "the missing mode is reported";
        EXPECT_FALSE(MEDIA_PLAY_SetDecodeCBFun(port, NoDecode, nullptr)) << "no decode engine";
    }
    // The mode brings the decode engine with it. A record that already exists is no obstacle; an
    // engine that already exists is, as the first test shows.
    EXPECT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE)) << "the record takes a mode later";
    EXPECT_TRUE(MEDIA_PLAY_SetDecodeCBFun(port, NoDecode, nullptr));
    EXPECT_TRUE(MEDIA_PLAY_OpenStream(port, 0));
    // The data record is still running here. Destroying the port ends it before the temporary
    // directory goes out of scope.
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
}

TEST(StreamExports, TheWriteCallbackNeedsADataRecord)
{
    kivotest::TempDir dir;
    AssertCounter reports;
    const int port = NewPort();
    EXPECT_FALSE(MEDIA_PLAY_SetWriteFileCBFun(port, NoWrite, nullptr));
    ASSERT_TRUE(MEDIA_PLAY_StartDataRecord(port, dir.File("rec").c_str(), 0));
    EXPECT_TRUE(MEDIA_PLAY_SetWriteFileCBFun(port, NoWrite, nullptr));
    EXPECT_TRUE(MEDIA_PLAY_SetWriteFileCBFun(port, nullptr, nullptr));
    ASSERT_TRUE(MEDIA_PLAY_StopDataRecord(port));
    EXPECT_FALSE(MEDIA_PLAY_SetWriteFileCBFun(port, NoWrite, nullptr));
    // One refusal came before the record started and one after it stopped. Clearing the callback
    // with null while it ran was accepted and not reported.
    EXPECT_EQ(reports.count, 2) << "each refusal is reported";
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
}

TEST(StreamExports, InputDataTakesDropsOrRefuses)
{
    AssertCounter reports;
    const int port = NewPort();
    ASSERT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE));
    // One frame of a little over 40000 bytes fits into 60000, two do not. The stream is never
    // opened, so no play control takes packets away and the counts below stay exact.
    ASSERT_TRUE(MEDIA_PLAY_AdjustBufPoolSize(port, 60000));
    const Bytes frame = KeyFrame(40000);
    Bytes badMagic = frame;
    badMagic[0] ^= 1;
    // The rows run in order on one port, so packets is a running count and the last row needs the
    // frame queued by the row before it. A damaged frame is dropped with a true result; false
    // means a null pointer or no room. The count is therefore what tells a dropped frame from a
    // queued one.
    struct Case {
        const char *what;
        const BYTE *data;
        int len;
        bool result;
        size_t packets; // queued afterwards
    } cases[] = {
        {"null frame", nullptr, int(frame.size()), false, 0},
        {"negative length", frame.data(), -1, true, 0},
        {"most negative length", frame.data(), INT_MIN, true, 0},
        {"shorter than the head", frame.data(), SHFL_MIN_FRAME - 1, true, 0},
        {"shorter than its payload", frame.data(), int(frame.size()) - 1, true, 0},
        {"wrong magic", badMagic.data(), int(badMagic.size()), true, 0},
        {"a key frame", frame.data(), int(frame.size()), true, 1},
        {"over the budget", frame.data(), int(frame.size()), false, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MEDIA_PLAY_InputData(port, c.data, c.len), c.result) << c.what;
        EXPECT_EQ(CEncodeDataManager::Instance().PortStateForTest(port).packets, c.packets) << c.what;
    }
    EXPECT_TRUE(MEDIA_PLAY_ClearBufferData(port));
    EXPECT_EQ(CEncodeDataManager::Instance().PortStateForTest(port).packets, 0u);
    EXPECT_TRUE(MEDIA_PLAY_InputData(port, frame.data(), int(frame.size()))) << "room again";
    EXPECT_TRUE(MEDIA_PLAY_OneByOneBackward(port));
    const auto state = CEncodeDataManager::Instance().PortStateForTest(port);
    EXPECT_EQ(state.packets, 0u) << "stepping back drops the queue as a clear does";
    EXPECT_TRUE(state.waitForKeyFrame);
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    // The rows above may have added reports of their own, so the next check compares with the
    // count at this point.
    const int before = reports.count;
    // The result is true even though the port is gone; the report is the one sign that nothing was
    // there to step.
    EXPECT_TRUE(MEDIA_PLAY_OneByOneBackward(port));
    EXPECT_EQ(reports.count, before + 1) << "stepping back without a stream record is reported";
}

TEST(StreamExports, ClosingOrDestroyingTheSoundPortEndsTheSoundButNotTheRequest)
{
    CAudioPlayManager &sound = CAudioPlayManager::Instance();
    // Drops a request left by an earlier test. If one still named the new port's number, PlaySound
    // would change nothing.
    ASSERT_TRUE(MEDIA_PLAY_StopSound());
    for (bool destroy : {false, true}) {
        const int port = NewPort();
        ASSERT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_AUDIO));
        ASSERT_TRUE(MEDIA_PLAY_OpenStream(port, 0));
        ASSERT_TRUE(MEDIA_PLAY_PlaySound(port));
        EXPECT_EQ(sound.GetSoundPort(), port);
        ASSERT_TRUE(destroy ? MEDIA_PLAY_DestroyPort(port) : MEDIA_PLAY_CloseStream(port));
        EXPECT_EQ(sound.GetSoundPort(), -1) << destroy;
        // The manager keeps the requested port apart from the port being heard. Asking again for
        // the same port succeeds but starts nothing, until StopSound clears the request.
        EXPECT_TRUE(MEDIA_PLAY_PlaySound(port));
        EXPECT_EQ(sound.GetSoundPort(), -1) << "the request still names the port";
        EXPECT_TRUE(MEDIA_PLAY_StopSound());
        // In the second pass the port is already destroyed and is still accepted: PlaySound does
        // not ask for a registered port.
        EXPECT_TRUE(MEDIA_PLAY_PlaySound(port));
        EXPECT_EQ(sound.GetSoundPort(), port) << "after a stop the same port is heard again";
        EXPECT_TRUE(MEDIA_PLAY_StopSound());
        // In the second pass the port is already gone, and destroying it again would return false.
        if (!destroy) {
            EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
        }
    }
    // Another port's end leaves the sound alone.
    const int heard = NewPort(), other = NewPort();
    // Neither port has a stream open: sound can be requested without one, and closing a port that
    // never opened is no error.
    ASSERT_TRUE(MEDIA_PLAY_PlaySound(heard));
    EXPECT_TRUE(MEDIA_PLAY_CloseStream(other));
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(other));
    EXPECT_EQ(sound.GetSoundPort(), heard);
    EXPECT_TRUE(MEDIA_PLAY_StopSound());
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(heard));
}

TEST(StreamExports, DestroyingAPortEndsEverythingItHad)
{
    kivotest::TempDir dir;
    const int port = NewPort(), neighbour = NewPort();
    ASSERT_TRUE(MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE));
    ASSERT_TRUE(MEDIA_PLAY_OpenStream(port, 0));
    ASSERT_TRUE(MEDIA_PLAY_StartDataRecord(port, dir.File("rec").c_str(), 0));
    // KeyFrame is called twice, once for the data and once for the size, which works because both
    // calls build the same bytes. The temporaries live until InputData has returned.
    ASSERT_TRUE(MEDIA_PLAY_InputData(port, KeyFrame(100).data(), int(KeyFrame(100).size())));
    ASSERT_TRUE(MEDIA_PLAY_StartAudioEncode(port, AUDIO_FORMAT_G711A));
    ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(port, NoCapture, nullptr, AUDIO_FORMAT_G711A));
    EXPECT_FALSE(MEDIA_PLAY_StopAudioCapture(neighbour)) << "no registration";
    // A second start on the same port with another format is accepted. The stop and the new start
    // that follow leave the port registered, so the destroy has a capture to end.
    ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(port, NoCapture, nullptr, AUDIO_FORMAT_G711U));
    EXPECT_TRUE(MEDIA_PLAY_StopAudioCapture(port));
    ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(port, NoCapture, nullptr, AUDIO_FORMAT_G711U));
    // The capture is shared. With the neighbour registered, it must go on after the first port is
    // destroyed and end with the neighbour.
    ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(neighbour, NoCapture, nullptr, AUDIO_FORMAT_G711A));
    ASSERT_TRUE(MEDIA_PLAY_PlaySound(port));

    ASSERT_TRUE(MEDIA_PLAY_DestroyPort(port));
    CAudioCaptureManager &capture = CAudioCaptureManager::Instance();
    EXPECT_FALSE(capture.StopCapture(port)) << "every capture registration of the port is gone";
    EXPECT_TRUE(capture.IsCapturing()) << "the neighbour still captures";
    // The output has ample room, so a refusal comes from the missing encoder and not from a short
    // buffer.
    Bytes pcm(640, 0), out(2048);
    int len = int(out.size());
    EXPECT_FALSE(MEDIA_PLAY_AudioEncode(port, pcm.data(), int(pcm.size()), out.data(), &len)) << "encoder gone";
    EXPECT_FALSE(MEDIA_PLAY_StopDataRecord(port)) << "data record gone";
    const auto state = CEncodeDataManager::Instance().PortStateForTest(port);
    EXPECT_FALSE(state.exists) << "stream record gone";
    EXPECT_EQ(state.packets, 0u) << "queued input gone";
    EXPECT_FALSE(CPlayCtrlManager::Instance().HasControl(port)) << "play control gone";
    EXPECT_EQ(CAudioPlayManager::Instance().GetSoundPort(), -1) << "sound gone";
    EXPECT_FALSE(CPortRegistry::Instance().IsRegistered(port));
    EXPECT_FALSE(MEDIA_PLAY_DestroyPort(port));

    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(neighbour));
    EXPECT_FALSE(capture.IsCapturing()) << "the last registration stopped the capture";
    // The sound request still names the destroyed port and would carry over into later tests.
    EXPECT_TRUE(MEDIA_PLAY_StopSound());
}

TEST(StreamExports, APortEncoderEncodesAsG711DoesWithinTheRoomGiven)
{
    KIVO_REQUIRE_COMMANDS("python3");
    // The samples climb by 397 from -32768 and wrap, so 640 of them cross the 16-bit range several
    // times: number 165 is 32737, number 166 is -32402. Keeping two bytes of every four halves the
    // rate: 1280 bytes of input become 320 samples, and so 320 A-law bytes.
    std::vector<Bytes> oracle = audiotest::Audioop(
        "pcm = b''.join(struct.pack('<h', (i * 397) % 65536 - 32768) for i in range(640))\n"
        "out(pcm)\n"
        "half = b''.join(pcm[i:i + 2] for i in range(0, len(pcm), 4))\n" // 16 kHz to 8 kHz
        "out(audioop.lin2alaw(half, 2))\n");
    ASSERT_EQ(oracle.size(), 2u);
    const int port = NewPort();
    Bytes out(2048);
    int len = int(out.size());
    EXPECT_FALSE(MEDIA_PLAY_AudioEncode(port, oracle[0].data(), int(oracle[0].size()), out.data(), &len));
    {
        AssertCounter reports;
        EXPECT_FALSE(MEDIA_PLAY_StartAudioEncode(port, 5)) << "no encoder for the format";
    }
    ASSERT_TRUE(MEDIA_PLAY_StartAudioEncode(port, AUDIO_FORMAT_G711A));
    // The length goes in as the room available and comes out as the bytes written, so it is set
    // again before each call that needs the full buffer.
    len = int(out.size());
    ASSERT_TRUE(MEDIA_PLAY_AudioEncode(port, oracle[0].data(), int(oracle[0].size()), out.data(), &len));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), oracle[1]);
    {
        AssertCounter reports;
        EXPECT_FALSE(MEDIA_PLAY_StartAudioEncode(port, AUDIO_FORMAT_G711A)) << "one per port";
        EXPECT_EQ(reports.count, 1);
        // The encoded result takes 320 bytes, so 100 are too few. The call fails and sets the
        // length to 0, but the encoder keeps the input.
        len = 100;
        EXPECT_FALSE(MEDIA_PLAY_AudioEncode(port, oracle[0].data(), int(oracle[0].size()), out.data(), &len))
            << "the room given is too small for a frame";
        EXPECT_EQ(len, 0);
        EXPECT_FALSE(MEDIA_PLAY_AudioEncode(port, oracle[0].data(), 0, out.data(), nullptr));
    }
    // The frame that found no room comes out with the next call.
    len = int(out.size());
    // One new sample cannot make 320 bytes. They come from the 1280 bytes kept by the failed call,
    // so a caller that ran out of room must not pass the same input again.
    ASSERT_TRUE(MEDIA_PLAY_AudioEncode(port, oracle[0].data(), 2, out.data(), &len));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), oracle[1]);
    EXPECT_TRUE(MEDIA_PLAY_StopAudioEncode(port));
    EXPECT_FALSE(MEDIA_PLAY_StopAudioEncode(port));
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
}

} // namespace

} // namespace stream_exports_test
