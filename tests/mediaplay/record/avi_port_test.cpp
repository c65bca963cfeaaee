// A port with a data record: the reports of its writes through the input
// queues, and stopping the record while a decode thread writes.
#include "avi_support.h"

#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/decode_support.h"
#include "mediaplay/play_fakes.h"
#include "platform/file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace avi_port_test {

using namespace avitest;
using namespace std::chrono_literals;

namespace {

struct report {
    bool data;
    int32_t length;
    uint32_t frameNumber;
    int audio;
    int64_t time;
    int code;
    bool operator==(const report &o) const
    {
        return data == o.data && length == o.length && frameNumber == o.frameNumber && audio == o.audio &&
               time == o.time && code == o.code;
    }
};

std::ostream &operator<<(std::ostream &out, const report &r)
{
    return out << "{data " << r.data << ", length " << r.length << ", frame " << r.frameNumber << ", audio "
               << r.audio << ", time " << r.time << ", code " << r.code << "}";
}

void Record(int, _media_frame_info *frame, int64_t *time, void *user, int code)
{
    static_cast<std::vector<report> *>(user)->push_back(
        {frame->pData != nullptr, frame->nDataLen, frame->nFrameNum, frame->bAudio, *time, code});
}

decodetest::Bytes Frame(uint8_t kind, bool key, decodetest::Bytes ext, decodetest::Bytes payload, uint32_t number,
                        uint64_t timeA = 0)
{
    decodetest::frame_spec spec;
    spec.kind = kind;
    spec.key = key;
    spec.ext = std::move(ext);
    spec.payload = std::move(payload);
    spec.number = number;
    spec.timeA = timeA;
    spec.timeB = (kT0 + number * 40) * 10000;
    return decodetest::BuildFrame(spec);
}

decodetest::Bytes KeyFrame(uint32_t number, uint64_t timeA = 0)
{
    return Frame(SHFL_MEDIA_VIDEO, true, decodetest::VideoExt(352, 288, kH264), {1, 2, 3}, number, timeA);
}

decodetest::Bytes AudioFrame(uint32_t number, uint16_t format)
{
    return Frame(SHFL_MEDIA_AUDIO, true, decodetest::AudioExt(format), Bytes(320, 0xD5), number);
}

} // namespace

TEST(AviPort, EveryWriteIsReportedByItsStatus)
{
    kivotest::TempDir dir;
    decodetest::RecordingPlayCtrl controls;
    CEncodeDataManager manager(&controls);
    const int port = 5;
    auto *engine = new CWriteFileEngine(dir.File("cam"));
    std::vector<report> reports;
    engine->m_reports->Set(&Record, &reports);
    ASSERT_TRUE(manager.AttachWriteEngine(port, engine));

    Bytes stereo = decodetest::AudioExt(0, 16000);
    stereo[1] = 2;
    const std::vector<Bytes> frames = {
        AudioFrame(1, 1),                                          // no file yet: skipped
        KeyFrame(2),                                               // the open fails
        Frame(SHFL_MEDIA_VIDEO, false, {}, {7, 8}, 3),             // no file
        KeyFrame(4, 777),                                          // written; time A reported
        AudioFrame(5, 4),                                          // no decoder: no report
        AudioFrame(6, 1),                                          // written
        Frame(SHFL_MEDIA_AUDIO, true, stereo, Bytes(640, 1), 7),   // another format: no report
        Frame(SHFL_MEDIA_VIDEO, false, {}, {}, 8),                 // without payload
        Frame(SHFL_MEDIA_END, false, {}, {}, 9),                   // end of the stream
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes &f = frames[i];
        ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(f.data()), unsigned(f.size())));
        if (i == 1) {
            plat::SetFileFaultHook([&](plat::FileOp op, const std::string &path, uint64_t, uint32_t) {
                return op == plat::FileOp::Open && path.rfind(dir.Path(), 0) == 0 ? ENOSPC : 0;
            });
        }
        EXPECT_FALSE(manager.DecodeStep()) << "frame " << i;
        plat::SetFileFaultHook(nullptr);
    }
    const auto timeB = [](uint32_t number) { return int64_t((kT0 + number * 40) * 10000); };
    const std::vector<report> expected = {
        {true, 332, 1, 1, timeB(1), 0},
        {false, 15, 2, 0, timeB(2), WRITE_ERROR_DISK_FULL},
        {false, 2, 3, 0, timeB(3), WRITE_ERROR_OTHER},
        {true, 15, 4, 0, 777, 0},
        {true, 332, 6, 1, timeB(6), 0},
        {false, 0, 8, 0, timeB(8), 0},
        {false, 0, 0xFFFFFFFF, 1, timeB(9), 0},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_TRUE(manager.StopDataRecord(port));
}

// The decode thread is held inside the write that opens the file while the
// record is stopped: the stop lets the record go at once, but returns only
// when the thread is done with it and the file is closed properly, so that
// whoever reports the export's end reports a finished file.
TEST(AviPort, StoppingTheRecordWhileItWritesReturnsWithTheFileClosed)
{
    kivotest::TempDir dir;
    std::mutex lock;
    std::condition_variable changed;
    bool opening = false, release = false;
    plat::SetFileFaultHook([&](plat::FileOp op, const std::string &path, uint64_t, uint32_t) {
        if (op != plat::FileOp::Open || path.rfind(dir.Path(), 0) != 0)
            return 0;
        std::unique_lock<std::mutex> guard(lock);
        opening = true;
        changed.notify_all();
        changed.wait_for(guard, 10s, [&] { return release; });
        return 0;
    });
    decodetest::RecordingPlayCtrl controls;
    CEncodeDataManager manager(&controls);
    ASSERT_TRUE(manager.StartDecodeThreads(2));
    const int port = 9;
    auto *engine = new CWriteFileEngine(dir.File("cam"));
    std::vector<report> reports;
    engine->m_reports->Set(&Record, &reports);
    ASSERT_TRUE(manager.AttachWriteEngine(port, engine));
    const Bytes key = KeyFrame(1);
    ASSERT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(key.data()), unsigned(key.size())));
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return opening; })) << "the decode thread opens the file";
    }
    std::future<bool> stopped = std::async(std::launch::async, [&] { return manager.StopDataRecord(port); });
    ASSERT_TRUE(kivotest::WaitUntil([&] { return !manager.PortStateForTest(port).exists; }, 10s,
                                    "the record to be let go"));
    EXPECT_FALSE(manager.StopDataRecord(port)) << "the record is gone at once";
    const Bytes next = Frame(SHFL_MEDIA_VIDEO, false, {}, {7}, 2);
    EXPECT_TRUE(manager.InputData(port, reinterpret_cast<const char *>(next.data()), unsigned(next.size())));
    // A stop that does not wait for the thread returns within this while,
    // its file not even made.
    EXPECT_EQ(stopped.wait_for(500ms), std::future_status::timeout) << "the stop returned while the thread wrote";
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    EXPECT_TRUE(stopped.get());
    // Nothing is waited for after the stop: the file is finished.
    const std::vector<std::string> files = FilesIn(dir.Path());
    ASSERT_EQ(files.size(), 1u);
    const walk w = Walk(dir.File(files[0]));
    manager.StopDecodeThreads();
    plat::SetFileFaultHook(nullptr);
    EXPECT_EQ(w.Number("word2020"), 0);
    EXPECT_TRUE(w.errors.empty());
    EXPECT_EQ(w.Pattern(), "K");
    EXPECT_TRUE(reports.empty()) << "no report after the stop";
}

} // namespace avi_port_test
