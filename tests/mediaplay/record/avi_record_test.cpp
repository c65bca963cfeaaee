// The AVI data record: the file layout checked by a hand-written RIFF walk,
// the frame clock, the placing of sound, new files and write errors.
#include "avi_support.h"

#include "mediaplay/decode_support.h"
#include "mediaplay/record/avi_file_writer.h"
#include "platform/file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace avi_record_test {

using namespace avitest;

namespace {

const Bytes kAlaw(320, 0xD5); // 40 ms of 8 kHz G.711, 640 bytes of PCM

// The part of a walk's Pattern() that stands for n empty slots; K is a key frame, P another
// picture, A sound.
std::string Dots(size_t n)
{
    return std::string(n, '.');
}

// Checks what holds for any properly closed file, whatever its contents. The ASSERT inside leaves
// this helper alone, so the calling test runs on after it.
void ExpectWellFormed(const walk &w)
{
    // The message is built only when the check fails, and then the list has a first entry to show.
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
    EXPECT_EQ(w.Number("riff_size"), w.Number("file_size") - 8);
    EXPECT_EQ(w.Number("word2020"), 0) << "closed properly";
    // movi: its data plus the FOURCC, rounded up to a whole word, with a
    // spare word when it already was one.
    const int64_t data = w.Number("movi_data");
    // With 11 bytes of data, 15 is cut to 12 and 4 added: 16. With 12 bytes, 16 is already whole
    // and still gets 4 more: 20.
    EXPECT_EQ(w.Number("movi_size"), (data + 4) - (data + 4) % 4 + 4);
    // Stops here on a mismatch, because the loop reads both lists with the same index.
    ASSERT_EQ(w.index.size(), w.chunks.size());
    // Index offsets count from the movi FOURCC, which is itself four bytes long, so the first
    // chunk lies at 4.
    uint32_t offset = 4;
    for (size_t i = 0; i < w.chunks.size(); ++i) {
        chunk expected = w.chunks[i];
        EXPECT_EQ(expected.offset, offset) << "chunks follow one another without padding";
        // Pictures stored as "00dc" carry no flag; every other chunk, sound included, is marked
        // 0x10, the key frame flag of the AVI index.
        expected.flags = expected.fourcc == "00dc" ? 0 : 0x10;
        EXPECT_EQ(w.index[i], expected) << "index entry " << i;
        offset += 8 + expected.size;
    }
}

// Makes every file operation on a path under dir that op matches fail
// with err while it lives (offsets from minOffset on).
class FaultPlan {
public:
    // The values are captured by copy, so the strings passed in need not outlive the call. A
    // minOffset of 2048 lets the header area be written and makes just the frame data fail.
    FaultPlan(const std::string &dir, plat::FileOp op, int err, uint64_t minOffset = 0)
    {
        plat::SetFileFaultHook([=](plat::FileOp o, const std::string &path, uint64_t offset, uint32_t) {
            return o == op && path.rfind(dir, 0) == 0 && offset >= minOffset ? err : 0;
        });
    }
    // Clears the hook altogether rather than putting back an earlier one, so the lifetimes of two
    // objects that set it must not overlap.
    ~FaultPlan() { plat::SetFileFaultHook(nullptr); }
};

// Records the writes of file data (past the header area).
class WriteLog {
public:
    // The hook returns 0, so the writes it notes still take place. It does not look at the path: a
    // test that uses it should have no other file being written.
    WriteLog()
    {
        plat::SetFileFaultHook([this](plat::FileOp op, const std::string &, uint64_t offset, uint32_t len) {
            std::lock_guard<std::mutex> guard(lock);
            if (op == plat::FileOp::Write && offset >= 2048)
                writes.push_back({offset, len});
            return 0;
        });
    }
    // The hook holds a pointer to this object and has to go before the lock and the list do.
    ~WriteLog() { plat::SetFileFaultHook(nullptr); }
    // Hands over the writes since the last call and leaves the list empty, so one log can check
    // several stages.
    std::vector<std::pair<uint64_t, uint32_t>> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(writes, {});
    }

private:
    std::mutex lock;
    std::vector<std::pair<uint64_t, uint32_t>> writes;
};

} // namespace

// Feeds one small file through the engine and compares the header fields twice, while the file is
// open and after it is closed. The sizes are correct only after the close.
TEST(AviRecord, HeaderAreaIndexAndSizesFollowTheLayout)
{
    kivotest::TempDir dir;
    std::string path;
    {
        CWriteFileEngine engine(dir.File("cam"));
        EXPECT_EQ(Feed(engine, Key(kT0, Bytes(5, 7))), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(Feed(engine, Audio(kT0, 1, Bytes(160, 0xD5))), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(Feed(engine, Other(kT0 + 40, Bytes(7, 1))), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(Feed(engine, Other(kT0 + 120, Bytes(6, 2))), WRITE_STATUS_WRITTEN);
        path = engine.CurrentPath();
        const walk writing = Walk(path);
        EXPECT_EQ(writing.Number("word2020"), 0xFFFFFFFF) << "a file being written is marked";
        // The four bytes are the movi FOURCC: the sizes on disk do not count the frames until the
        // file is closed.
        EXPECT_EQ(writing.Number("movi_size"), 4);
        EXPECT_EQ(writing.Number("riff_size"), 2040) << "the header area alone";
        EXPECT_EQ(writing.Number("word2016"), 0x00020000);
    }
    const walk w = Walk(path);
    ExpectWellFormed(w);
    // The pictures at 0, 40 and 120 ms lie in slots 0, 1 and 3, and the dot is the empty slot 2.
    EXPECT_EQ(w.Pattern(), "KAP.P");
    // 318 bytes are 102 more than in a file without sound: a list head of 12, a stream header of 8
    // + 56 and a format of 8 + 18. The junk chunk is smaller by the same 102, which keeps the movi
    // list at 2036: 12 + 8 + 318 + 8 + 1,690.
    EXPECT_EQ(w.Number("hdrl_size"), 318);
    // 40,000 microseconds per picture. The flags 272 are 0x110, has an index and is interleaved.
    // The total of frames stays 0 here; the count is in dmlh.
    EXPECT_EQ(w.facts.at("avih"), "40000 0 0 272 0 0 2 0 352 288 0 0 0 0");
    // A rate of 25 over a scale of 1, and a length of 4 slots. The 320 equals the PCM chunk made
    // from 160 A-law bytes, not one of the picture sizes.
    EXPECT_EQ(w.facts.at("vstrh"), "vids 48323634 0 0 0 0 1 25 0 4 320 4294967295 0 0 0 352 288");
    EXPECT_EQ(w.facts.at("vstrf"), "40 352 288 1 16 H264 0 0 0 0 0");
    EXPECT_EQ(w.facts.at("astrh"), "auds 00000000 0 0 0 0 2 16000 0 160 2 4294967295 2 0 0 0 0");
    EXPECT_EQ(w.facts.at("astrf"), "1 1 8000 16000 2 16 18");
    // Three pictures and one empty slot; the sound chunk is not counted.
    EXPECT_EQ(w.Number("dmlh"), 4);
    EXPECT_EQ(w.Number("junk"), 1690);
    EXPECT_EQ(w.Number("word2016"), 0x00020000);
    EXPECT_EQ(w.Number("movi_at"), 2036);
}

// The engine opens every file ready for sound; a file finished without any
// declares the video stream alone, in the same header area.
TEST(AviRecord, AFileWithoutSoundDeclaresNoSoundStream)
{
    kivotest::TempDir dir;
    std::string path;
    {
        CWriteFileEngine engine(dir.File("cam"));
        EXPECT_EQ(Feed(engine, Key(kT0, Bytes(5, 7))), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(Feed(engine, Other(kT0 + 40, Bytes(7, 1))), WRITE_STATUS_WRITTEN);
        path = engine.CurrentPath();
        EXPECT_EQ(Walk(path).facts.at("astrf"), "1 1 8000 16000 2 16 18") << "while written: 8 kHz mono";
    }
    const walk w = Walk(path);
    ExpectWellFormed(w);
    EXPECT_EQ(w.Pattern(), "KP");
    // Without the sound stream's 102 bytes the header list shrinks from 318 to 216 and the junk
    // grows from 1,690 to 1,792, so the frames already written need not move.
    EXPECT_EQ(w.Number("hdrl_size"), 216);
    EXPECT_EQ(w.Number("junk"), 1792);
    EXPECT_EQ(w.facts.at("avih"), "40000 0 0 272 0 0 1 0 352 288 0 0 0 0");
    EXPECT_EQ(w.facts.count("astrh"), 0u);
    EXPECT_EQ(w.Number("word2016"), 0x00020000);
    EXPECT_EQ(w.Number("movi_at"), 2036);
}

// Drives the writer without the engine, so slot, rate and formats are given directly. It also
// fixes what a closed writer does: closing again succeeds, writing fails.
TEST(AviRecord, VideoOnlyFileAt30000Over1001)
{
    kivotest::TempDir dir;
    // Data lengths around whole words: the movi size rule at both sides.
    for (uint32_t payload : {3u, 4u, 7u, 8u}) {
        const std::string path = dir.File("v" + std::to_string(payload) + ".avi");
        {
            CAVIFileWriter writer;
            BITMAPINFOHEADER video{40, 640, 480, 1, 16, kMjpg, 0, 0, 0, 0, 0};
            // The null pointer means no sound format, so no sound stream is declared; the last
            // argument selects 30000/1001 pictures per second.
            ASSERT_TRUE(writer.Open(path, video, nullptr, true));
            const Bytes data(payload, 9);
            EXPECT_EQ(writer.WriteVideo(0, true, data.data(), payload), CAVIFileWriter::VideoResult::Written);
            EXPECT_TRUE(writer.Close());
            EXPECT_FALSE(writer.IsOpen());
            EXPECT_TRUE(writer.Close()) << "nothing to do";
            EXPECT_EQ(writer.WriteVideo(1, true, data.data(), payload), CAVIFileWriter::VideoResult::Failed);
        }
        const walk w = Walk(path);
        ExpectWellFormed(w);
        // The chunk head adds 8 to the payload, so the data lengths are 11, 12, 15 and 16. By the
        // size rule 15 becomes 12 + 4 = 16, 16 becomes 20, 19 becomes 16 + 4 = 20, and 20 becomes
        // 24.
        const std::map<uint32_t, int> moviSizes = {{3, 16}, {4, 20}, {7, 20}, {8, 24}};
        EXPECT_EQ(w.Number("movi_size"), moviSizes.at(payload));
        EXPECT_EQ(w.Number("hdrl_size"), 216);
        EXPECT_EQ(w.Number("junk"), 1792);
        // 1001 / 30000 s is 33,366.67 microseconds, rounded up to 33,367.
        EXPECT_EQ(w.facts.at("avih"), "33367 0 0 272 0 0 1 0 640 480 0 0 0 0");
        EXPECT_EQ(w.facts.at("vstrh"), "vids 4d4a5047 0 0 0 0 1001 30000 0 1 " + std::to_string(payload) +
                                           " 4294967295 0 0 0 640 480");
        EXPECT_EQ(w.facts.count("astrh"), 0u);
    }
}

// Each case gives the times of a few pictures and the slots they must get. A step in time is
// turned into slots by rounding to the nearest, limited to 3 s, and an empty slot is written for
// every slot passed over.
TEST(AviRecord, FramesLieOnTheFrameClock)
{
    struct slot_case {
        const char *what;
        bool rate33;
        std::vector<uint64_t> ms; // the first is a key frame
        std::string pattern;
        uint64_t slot;
    };
    // At 25 per second 59 / 40 = 1.475 gives one slot and 60 / 40 = 1.5 gives two. The faster
    // clock divides by 33 ms, not by 33.37: 50 / 33 = 1.52 gives two slots, where 50 / 33.37 =
    // 1.498 would give one.
    const std::vector<slot_case> cases = {
        {"steps of 40 ms fill consecutive slots", false, {0, 40, 80, 120}, "KPPP", 3},
        {"a gap of 200 ms adds four empty slots", false, {0, 200}, "K....P", 5},
        {"a gap of 10 s counts as 3 s", false, {0, 10000}, "K" + Dots(74) + "P", 75},
        {"3,020 ms is capped at 75 slots", false, {0, 3020}, "K" + Dots(74) + "P", 75},
        {"a time going back advances one slot", false, {0, 40, 0}, "KPP", 2},
        {"equal times share a slot", false, {0, 0}, "KP", 0},
        {"59 ms rounds to one slot", false, {0, 59}, "KP", 1},
        {"60 ms rounds to two", false, {0, 60}, "K.P", 2},
        {"33 ms clock: steps of 33 and 34 ms", true, {0, 33, 67, 100}, "KPPP", 3},
        {"33 ms clock: 49 ms is one slot", true, {0, 49}, "KP", 1},
        {"33 ms clock: 50 ms is two", true, {0, 50}, "K.P", 2},
    };
    for (const slot_case &c : cases) {
        kivotest::TempDir dir;
        std::string path;
        {
            CWriteFileEngine engine(dir.File("cam"));
            for (size_t i = 0; i < c.ms.size(); ++i) {
                const packet p = i == 0 ? Key(kT0 + c.ms[i], {1, 2, 3}, 352, 288, kH264, c.rate33)
                                        : Other(kT0 + c.ms[i]);
                ASSERT_EQ(Feed(engine, p), WRITE_STATUS_WRITTEN) << c.what;
            }
            // The slot of the last picture, counted from 0. After a gap of 10 s it is 75, since
            // 3,000 / 40 is the most one step can add.
            EXPECT_EQ(engine.SlotForTest(), c.slot) << c.what;
            path = engine.CurrentPath();
        }
        const walk w = Walk(path);
        EXPECT_EQ(w.Pattern(), c.pattern) << c.what;
        // The header counts video chunks, not slots: two pictures at the same time share slot 0
        // and still give a length of 2.
        EXPECT_EQ(w.Number("dmlh"), int64_t(c.pattern.size())) << c.what;
    }
}

// Sound is laid out by time: silence fills the room between the end of what was placed and the
// time of the next frame. At 8 kHz and 16 bits a millisecond takes 16 bytes, so a 40 ms frame
// takes 640.
TEST(AviRecord, SoundIsPlacedAtItsTime)
{
    struct sound_case {
        const char *what;
        uint64_t keyAt;
        std::vector<uint64_t> audioAt;
        std::vector<uint32_t> sizes; // of the "01wb" chunks
    };
    // From 40 to 2,040 ms are 2,000 ms or 32,000 bytes; less the 640 of the frame at 40 ms, 31,360
    // remain. A step of 10 s is cut to 3 s: 48,000 - 640 = 47,360. For a first sound at 32,767 ms
    // the silence is 32,767 * 16 = 524,272 bytes.
    const std::vector<sound_case> cases = {
        {"continuous sound needs no silence", 0, {0, 40, 80}, {640, 640, 640}},
        {"resuming after 2 s: 32,000 bytes less what was placed", 0, {0, 40, 2040}, {640, 640, 31360, 640}},
        {"after 10 s only the last 3 s", 0, {0, 40, 10040}, {640, 640, 47360, 640}},
        {"a first sound at 32,767 ms is preceded by silence", 0, {32767}, {524272, 640}},
        {"at 32,768 ms the silence is only counted", 0, {32768, 32808}, {640, 640}},
        {"sound before the file's start is dropped", 100, {60, 100}, {640}},
    };
    for (const sound_case &c : cases) {
        kivotest::TempDir dir;
        std::string path;
        {
            CWriteFileEngine engine(dir.File("cam"));
            ASSERT_EQ(Feed(engine, Key(kT0 + c.keyAt)), WRITE_STATUS_WRITTEN);
            for (uint64_t at : c.audioAt) {
                int code = -1;
                // Sound dropped for lying before the file's start reports success as well, with
                // code 0; the caller cannot tell it from sound that was stored.
                EXPECT_EQ(Feed(engine, Audio(kT0 + at, 1, kAlaw), &code), WRITE_STATUS_WRITTEN) << c.what;
                EXPECT_EQ(code, 0);
            }
            path = engine.CurrentPath();
        }
        const walk w = Walk(path);
        ExpectWellFormed(w);
        EXPECT_EQ(w.AudioSizes(), c.sizes) << c.what;
    }
}

// Sound without an open file is passed over as a success, while a picture that is not a key frame
// is an error. Neither creates a file. The code starts at -1 so that the 0 is known to come from
// the engine.
TEST(AviRecord, SoundBeforeTheFirstPictureWritesNothing)
{
    kivotest::TempDir dir;
    CWriteFileEngine engine(dir.File("cam"));
    int code = -1;
    EXPECT_EQ(Feed(engine, Audio(kT0, 1, kAlaw), &code), WRITE_STATUS_WRITTEN);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    // Non-key frames before the first key frame: no file yet.
    EXPECT_EQ(Feed(engine, Other(kT0), &code), WRITE_STATUS_ERROR);
    EXPECT_EQ(code, WRITE_ERROR_OTHER);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(AviRecord, PacketsWithoutDataAndBadPackets)
{
    kivotest::TempDir dir;
    CWriteFileEngine engine(dir.File("cam"));
    decodetest::AssertCounter asserts;
    struct marker_case {
        packet p;
        int status;
        int code;
    };
    // One byte short of its ten-byte payload, so the length the packet states reaches past its
    // data.
    packet truncated = Key(kT0, Bytes(10, 1));
    truncated.copy.resize(truncated.copy.size() - 1);
    packet shortAudio = Audio(kT0, 1, kAlaw);
    shortAudio.copy.resize(12);
    const std::vector<marker_case> cases = {
        {Marker(PACKET_AUDIO_EMPTY), WRITE_STATUS_NO_PAYLOAD, 0},
        {Marker(PACKET_VIDEO_EMPTY), WRITE_STATUS_NO_PAYLOAD, 0},
        {Marker(PACKET_STREAM_END), WRITE_STATUS_END, 0},
        {Marker(0), WRITE_STATUS_ERROR, WRITE_ERROR_OTHER},
        {Marker(11), WRITE_STATUS_ERROR, WRITE_ERROR_OTHER},
        {truncated, WRITE_STATUS_ERROR, WRITE_ERROR_OTHER},
        {shortAudio, WRITE_STATUS_ERROR, WRITE_ERROR_OTHER},
        {Key(kT0, {1}, 0, 288), WRITE_STATUS_ERROR, WRITE_ERROR_OTHER},
        {Key(kT0, {1}, 352, 0), WRITE_STATUS_ERROR, WRITE_ERROR_OTHER},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        int code = -1;
        EXPECT_EQ(Feed(engine, cases[i].p, &code), cases[i].status) << "case " << i;
        EXPECT_EQ(code, cases[i].code) << "case " << i;
    }
    // One assert for each of the six cases with an error status; the two empty markers and the
    // stream's end raise none.
    EXPECT_EQ(asserts.count, 6);
    // The key frames with a width or height of 0 were refused before a file was made.
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    // Sound that has no decoder, decodes to nothing or has no size.
    EXPECT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
    // A missing decoder and a decoder that yields nothing have different statuses. Neither state
    // lasts: the plain PCM packet after them is written.
    EXPECT_EQ(Feed(engine, Audio(kT0, 4, kAlaw)), WRITE_STATUS_NO_DECODER);
    EXPECT_EQ(Feed(engine, Audio(kT0, 3, {0, 1, 0, 0})), WRITE_STATUS_UNDECODABLE) << "an empty framed block";
    EXPECT_EQ(Feed(engine, Audio(kT0, 0, Bytes(64, 1), 0)), WRITE_STATUS_UNDECODABLE) << "no channels";
    EXPECT_EQ(Feed(engine, Audio(kT0, 0, Bytes(64, 1), 1, 16, 0)), WRITE_STATUS_UNDECODABLE) << "no rate";
    EXPECT_EQ(Feed(engine, Audio(kT0, 4, kAlaw)), WRITE_STATUS_NO_DECODER);
    EXPECT_EQ(Feed(engine, Audio(kT0, 0, Bytes(64, 1))), WRITE_STATUS_WRITTEN) << "a decoder after none";
    // A null buffer gives the error status, and null for the last argument is accepted.
    EXPECT_EQ(engine.Write({PACKET_VIDEO_P, 0, 4, 0, kT0 * 10000}, nullptr, 0, nullptr), WRITE_STATUS_ERROR);

    CWriteFileEngine unnamed(static_cast<const char *>(nullptr));
    EXPECT_EQ(Feed(unnamed, Marker(PACKET_STREAM_END)), WRITE_STATUS_END);

    // 8-bit sound has samples of one byte.
    CWriteFileEngine eight(dir.File("eight"));
    EXPECT_EQ(Feed(eight, Key(kT0)), WRITE_STATUS_WRITTEN);
    EXPECT_EQ(Feed(eight, Audio(kT0 + 20, 0, Bytes(64, 1), 1, 8, 8000)), WRITE_STATUS_WRITTEN);
    // A file that starts at time 0 cannot place its sound.
    CWriteFileEngine zero(dir.File("zero"));
    // The sound is still reported as written; the only trace of the problem is one more assert,
    // counted from the value before the call.
    EXPECT_EQ(Feed(zero, Key(0)), WRITE_STATUS_WRITTEN);
    const int before = asserts.count;
    EXPECT_EQ(Feed(zero, Audio(0, 1, kAlaw)), WRITE_STATUS_WRITTEN);
    EXPECT_EQ(asserts.count, before + 1);
}

// A key frame whose size, codec or rate differs from the open file's closes that file and begins
// another. The zone is fixed because the names carry local time: kT0 is 03:04:05 UTC and appears
// as 040405.
TEST(AviRecord, AStreamChangeStartsANewFileNamedByItsTime)
{
    kivotest::ScopedTimeZone zone("CET-1");
    struct change_case {
        const char *what;
        packet next; // 1.5 s after the first key frame
        bool newFile;
    };
    // 1.5 s later falls into another second, so the second file's name differs by its time and
    // needs no number.
    const uint64_t later = kT0 + 1500;
    const std::vector<change_case> cases = {
        {"the same format", Key(later), false},
        {"another width", Key(later, {1}, 704, 288), true},
        {"another height", Key(later, {1}, 352, 576), true},
        {"another codec", Key(later, {1}, 352, 288, kMjpg), true},
        {"another rate", Key(later, {1}, 352, 288, kH264, true), true},
    };
    for (const change_case &c : cases) {
        kivotest::TempDir dir;
        {
            CWriteFileEngine engine(dir.File("cam"));
            ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
            ASSERT_EQ(Feed(engine, Other(kT0 + 40)), WRITE_STATUS_WRITTEN);
            ASSERT_EQ(Feed(engine, c.next), WRITE_STATUS_WRITTEN);
            ASSERT_EQ(Feed(engine, Other(later + 40)), WRITE_STATUS_WRITTEN);
        }
        const std::vector<std::string> files = FilesIn(dir.Path());
        if (!c.newFile) {
            EXPECT_EQ(files, std::vector<std::string>{"cam_20240102040405.avi"}) << c.what;
            continue;
        }
        ASSERT_EQ(files, std::vector<std::string>({"cam_20240102040405.avi", "cam_20240102040406.avi"})) << c.what;
        const walk first = Walk(dir.File(files[0])), second = Walk(dir.File(files[1]));
        ExpectWellFormed(first);
        ExpectWellFormed(second);
        EXPECT_EQ(first.Pattern(), "KP") << c.what;
        EXPECT_EQ(first.facts.count("astrf"), 0u) << "without sound, no sound stream";
        // Had the clock run on, the new file would begin with empty slots for the 1.5 s since the
        // first key frame.
        EXPECT_EQ(second.Pattern(), "KP") << c.what << ": the new file's clock starts again";
    }
}

// The end's report means the file is finished: whoever reads it then finds
// it whole. Frames after the end go into a new file from a key frame on.
TEST(AviRecord, TheStreamsEndFinishesItsFile)
{
    kivotest::ScopedTimeZone zone("CET-1");
    kivotest::TempDir dir;
    CWriteFileEngine engine(dir.File("cam"));
    ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
    ASSERT_EQ(Feed(engine, Other(kT0 + 40)), WRITE_STATUS_WRITTEN);
    ASSERT_EQ(Feed(engine, Marker(PACKET_STREAM_END)), WRITE_STATUS_END);
    ASSERT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"cam_20240102040405.avi"});
    // The engine is still alive here, so the file is whole because of the end marker and not
    // because of the destructor.
    const walk ended = Walk(dir.File("cam_20240102040405.avi"));
    ExpectWellFormed(ended);
    EXPECT_EQ(ended.Pattern(), "KP");
    // An engine that has seen no key frame serves as the measure: after the end, the used engine
    // must answer a non-key frame with the same status and code.
    CWriteFileEngine fresh(dir.File("fresh"));
    int freshCode = -1, code = -1;
    const int beforeAnyKey = Feed(fresh, Other(kT0 + 80), &freshCode);
    EXPECT_EQ(Feed(engine, Other(kT0 + 80), &code), beforeAnyKey) << "as before the first key frame";
    EXPECT_EQ(code, freshCode);
    EXPECT_EQ(Feed(engine, Marker(PACKET_STREAM_END)), WRITE_STATUS_END) << "a second end";
    ASSERT_EQ(Feed(engine, Key(kT0 + 1500)), WRITE_STATUS_WRITTEN);
    ASSERT_EQ(Feed(engine, Other(kT0 + 1540)), WRITE_STATUS_WRITTEN);
    ASSERT_EQ(Feed(engine, Marker(PACKET_STREAM_END)), WRITE_STATUS_END);
    ASSERT_EQ(FilesIn(dir.Path()),
              std::vector<std::string>({"cam_20240102040405.avi", "cam_20240102040406.avi"}));
    ExpectWellFormed(Walk(dir.File("cam_20240102040406.avi")));
    EXPECT_EQ(Walk(dir.File("cam_20240102040406.avi")).Pattern(), "KP");
}

// When the name for a second is taken, a number in brackets is added and counted up until a free
// name is found. It makes no difference whether the file is from an earlier export, this engine or
// another one.
TEST(AviRecord, NamesTakenAreNeverReused)
{
    kivotest::ScopedTimeZone zone("CET-1");
    kivotest::TempDir dir;
    std::ofstream(dir.File("cam_20240102040405.avi")) << "earlier export";
    {
        // A key frame of another size within the same second.
        CWriteFileEngine engine(dir.File("cam"));
        ASSERT_EQ(Feed(engine, Key(kT0 + 100)), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(engine.CurrentPath(), dir.File("cam_20240102040405(001).avi"));
        // 100 ms and 900 ms after kT0 are the same second, so the new picture size needs a new
        // file but the time gives no new name.
        ASSERT_EQ(Feed(engine, Key(kT0 + 900, {1}, 704, 576)), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(engine.CurrentPath(), dir.File("cam_20240102040405(002).avi"));
        // A second export of the channel starting in the same second.
        CWriteFileEngine other(dir.File("cam"));
        // The first engine still has its file (002) open, so the name must count as taken before
        // that file is finished.
        ASSERT_EQ(Feed(other, Key(kT0 + 500)), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(other.CurrentPath(), dir.File("cam_20240102040405(003).avi"));
    }
    // The file that was there first must keep its contents: it is neither overwritten nor appended
    // to.
    std::ifstream kept(dir.File("cam_20240102040405.avi"));
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "earlier export");
    for (const char *name : {"cam_20240102040405(001).avi", "cam_20240102040405(002).avi",
                             "cam_20240102040405(003).avi"})
        ExpectWellFormed(Walk(dir.File(name)));
    EXPECT_EQ(MakeAviFileName("/a/b", kT0, 12), "/a/b_20240102040405(012).avi");
    // Without a number there are no brackets, and bytes outside ASCII pass into the name
    // unchanged.
    EXPECT_EQ(MakeAviFileName("/a/Kamera Süd", kT0), "/a/Kamera Süd_20240102040405.avi");
}

TEST(AviRecord, APrefixIsCutAt511Characters)
{
    kivotest::TempDir base;
    // Deep enough that the cut falls inside the last part of the prefix.
    const std::string dir = base.Path() + "/" + std::string(150, 'd') + "/" + std::string(150, 'e');
    std::filesystem::create_directories(dir);
    // Fills the prefix up to 600 characters whatever the length of the temporary directory.
    const std::string prefix = dir + "/" + std::string(600 - dir.size() - 1, 'x');
    ASSERT_EQ(prefix.size(), 600u);
    {
        CWriteFileEngine engine(prefix);
        ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
    }
    // The time and extension are added after the cut, so they survive it and the full path is 19
    // characters longer than 511. The hour is 03 because this test does not set the zone that the
    // tests with 04 use.
    const std::string expected = std::string(511 - dir.size() - 1, 'x') + "_20240102030405.avi";
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{expected});
}

TEST(AviRecord, TheSizeLimitStartsANewFileAtTheNextKeyFrame)
{
    // After one key frame of p bytes the file would take p + 2,080 bytes:
    // 2,048 of header area, the chunk with its head, an index entry and
    // the index head.
    const uint32_t p = 1000;
    // The first limit is one byte above the size after the first key frame, the second is exactly
    // that size. A file that has reached the limit is full, so only the first lets the second key
    // frame in.
    for (uint64_t limit : {uint64_t(p + 2081), uint64_t(p + 2080)}) {
        kivotest::TempDir dir;
        {
            write_engine_limits seams;
            seams.fileSize = limit;
            CWriteFileEngine engine(dir.File("cam"), seams);
            ASSERT_EQ(Feed(engine, Key(kT0, Bytes(p, 1))), WRITE_STATUS_WRITTEN);
            ASSERT_EQ(Feed(engine, Key(kT0 + 2000, Bytes(p, 2))), WRITE_STATUS_WRITTEN);
            // These frames take the file past its limit but stay in it, because a new file has to
            // begin with a key frame. The next key frame then starts one under both limits.
            ASSERT_EQ(Feed(engine, Other(kT0 + 2040, Bytes(p, 3))), WRITE_STATUS_WRITTEN);
            ASSERT_EQ(Feed(engine, Other(kT0 + 2080, Bytes(p, 4))), WRITE_STATUS_WRITTEN);
            ASSERT_EQ(Feed(engine, Key(kT0 + 3000, Bytes(p, 5))), WRITE_STATUS_WRITTEN);
        }
        const std::vector<std::string> files = FilesIn(dir.Path());
        std::vector<std::string> patterns;
        // With the larger limit the second key frame is 2,000 / 40 = 50 slots after the first,
        // which leaves 49 empty ones between them. With the smaller it opens a new file at slot 0.
        for (const std::string &name : files) {
            const walk w = Walk(dir.File(name));
            ExpectWellFormed(w);
            patterns.push_back(w.Pattern());
        }
        if (limit == p + 2081)
            EXPECT_EQ(patterns, std::vector<std::string>({"K" + Dots(49) + "KPP", "K"}));
        else
            EXPECT_EQ(patterns, std::vector<std::string>({"K", "KPP", "K"}));
    }
}

// Maps the system's errors to the codes handed to the caller, for opening, for pictures and for
// sound. The codes are written as plain numbers, so a renumbered constant would make the test
// fail.
TEST(AviRecord, FileErrorsGiveTheirOutCodes)
{
    const std::vector<std::pair<int, int>> codes = {
        {ENOSPC, 2}, {EDQUOT, 2}, {ENOENT, 3}, {ENOTDIR, 3}, {EBUSY, 4}, {ENOMEDIUM, 4},
        {ENODEV, 5}, {ENXIO, 5},  {EIO, 6},    {EACCES, 1},  {EROFS, 1},
    };
    for (const auto &[err, expected] : codes) {
        kivotest::TempDir dir;
        write_engine_limits seams;
        seams.bufferSize = 64; // frames go to the file at once
        auto engine = std::make_unique<CWriteFileEngine>(dir.File("cam"), seams);
        int code = -1;
        {
            // The failed open leaves no file behind it, so the frames up to the next key frame are
            // refused with the general code and not with this error again.
            FaultPlan failing(dir.Path(), plat::FileOp::Open, err);
            EXPECT_EQ(Feed(*engine, Key(kT0), &code), WRITE_STATUS_ERROR);
            EXPECT_EQ(code, expected) << "open, errno " << err;
        }
        EXPECT_EQ(Feed(*engine, Other(kT0 + 40), &code), WRITE_STATUS_ERROR) << "no file after a failed open";
        EXPECT_EQ(code, WRITE_ERROR_OTHER);
        ASSERT_EQ(Feed(*engine, Key(kT0 + 80, Bytes(100, 1))), WRITE_STATUS_WRITTEN);
        {
            // The fault starts behind the header area, so the open file stays usable and only the
            // new frames are lost.
            FaultPlan failing(dir.Path(), plat::FileOp::Write, err, 2048);
            EXPECT_EQ(Feed(*engine, Other(kT0 + 120, Bytes(100, 2)), &code), WRITE_STATUS_ERROR);
            EXPECT_EQ(code, expected) << "write, errno " << err;
            EXPECT_EQ(Feed(*engine, Audio(kT0 + 120, 1, kAlaw), &code), WRITE_STATUS_ERROR);
            EXPECT_EQ(code, expected) << "sound, errno " << err;
        }
        // Writing goes on after the fault, and the file stays whole.
        EXPECT_EQ(Feed(*engine, Other(kT0 + 160, Bytes(100, 3)), &code), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(code, 0);
        const std::string path = engine->CurrentPath();
        // Destroying the engine closes the file, which the walk needs. The failed picture at 120
        // ms leaves its slot empty: 80, 120 and 160 ms are slots 0, 1 and 2, hence the dot in the
        // pattern.
        engine.reset();
        const walk w = Walk(path);
        ExpectWellFormed(w);
        EXPECT_EQ(w.Pattern(), "K.P");
    }
}

// The new picture size forces the first file to close, and that is when its buffered frame is
// first written. The error therefore comes back from the call that brings the next key frame.
TEST(AviRecord, AFailedCloseIsReportedWithTheNextFile)
{
    kivotest::TempDir dir;
    CWriteFileEngine engine(dir.File("cam"));
    ASSERT_EQ(Feed(engine, Key(kT0)), WRITE_STATUS_WRITTEN);
    const std::string first = engine.CurrentPath();
    int code = -1;
    {
        // The buffered frame cannot reach the disk when the file is closed.
        FaultPlan failing(first, plat::FileOp::Write, ENOSPC, 2048);
        EXPECT_EQ(Feed(engine, Key(kT0 + 1000, {1}, 704, 576), &code), WRITE_STATUS_ERROR);
        EXPECT_EQ(code, WRITE_ERROR_DISK_FULL);
    }
    EXPECT_NE(engine.CurrentPath(), first);
    EXPECT_FALSE(std::filesystem::exists(first)) << "a file that holds no whole frame is removed";
}

// A disk that fills up, for the files under dir: a write that would reach
// past capacity bytes of its file fails with ENOSPC.
class FullAt {
public:
    // A write that does not fit is refused whole, not shortened. The header area counts too, so a
    // capacity below 2,048 would already fail the opening.
    FullAt(const std::string &dir, uint64_t capacity)
    {
        plat::SetFileFaultHook([=](plat::FileOp o, const std::string &path, uint64_t offset, uint32_t len) {
            return o == plat::FileOp::Write && path.rfind(dir, 0) == 0 && offset + len > capacity ? ENOSPC : 0;
        });
    }
    ~FullAt() { plat::SetFileFaultHook(nullptr); }
};

TEST(AviRecord, AFullDiskFinishesTheFileWithTheFramesThatFit)
{
    // Ten key frames of 100 bytes, 108 with their heads, from 2048 on; a
    // closed file of n of them is 2060 + 124 n bytes long (movi padding,
    // index head and 16 bytes an entry).
    constexpr uint64_t kAll = 2060 + 124 * 10;
    // Keeping a frame needs room for its index entry as well. With 2,372 bytes three frames fit as
    // data, but the closed file would need 2,060 + 372 = 2,432; with two it is 2,308. 2,155 bytes
    // are one short of the first frame, so nothing is kept.
    struct Case {
        uint64_t capacity;
        bool buffered; // the frames wait in the buffer until the close
        size_t kept;   // 0: the file is removed
    } cases[] = {
        {kAll, true, 10},           {kAll - 1, true, 8},        {kAll - 1, false, 8},
        {2060 + 124 * 5, true, 5},  {2048 + 108 * 3, true, 2},  {2048 + 108 * 3, false, 2},
        {2048 + 107, true, 0},      {2048 + 107, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << (c.buffered ? " buffered" : " direct"));
        kivotest::TempDir dir;
        write_engine_limits seams;
        seams.bufferSize = c.buffered ? write_engine_limits().bufferSize : 64;
        std::string path;
        int failures = 0;
        {
            // Declared before the engine and so destroyed after it: the disk is still full during
            // anything the engine writes on its way out.
            FullAt full(dir.Path(), c.capacity);
            CWriteFileEngine engine(dir.File("cam"), seams);
            // With the small buffer the errors come from the frames themselves. With the large one
            // they may all be accepted and the failure shows at the end marker, which is why both
            // are added up.
            for (int i = 0; i < 10; ++i)
                failures += Feed(engine, Key(kT0 + 40 * uint64_t(i), Bytes(100, uint8_t(i)))) == WRITE_STATUS_ERROR;
            path = engine.CurrentPath();
            int code = 0;
            failures += Feed(engine, Marker(PACKET_STREAM_END), &code) == WRITE_STATUS_ERROR;
            EXPECT_EQ(code, c.kept == 10 ? 0 : WRITE_ERROR_DISK_FULL);
        }
        EXPECT_EQ(failures != 0, c.kept != 10) << "a failure is reported";
        if (c.kept == 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        const walk w = Walk(path);
        ExpectWellFormed(w);
        EXPECT_EQ(w.Pattern(), std::string(c.kept, 'K'));
        EXPECT_LE(std::filesystem::file_size(path), c.capacity);
        // The count in the header is that of the frames kept, not of those accepted before the
        // disk was found full.
        EXPECT_EQ(w.Number("dmlh"), int64_t(c.kept));
    }
}

TEST(AviRecord, TheBufferIsWrittenWhenFullOrAfter150Frames)
{
    kivotest::TempDir dir;
    {
        WriteLog log;
        CWriteFileEngine engine(dir.File("cam"));
        ASSERT_EQ(Feed(engine, Key(kT0, {1, 2, 3})), WRITE_STATUS_WRITTEN);
        for (int i = 1; i < 150; ++i)
            ASSERT_EQ(Feed(engine, Other(kT0 + 40 * uint64_t(i), {9})), WRITE_STATUS_WRITTEN);
        // The key frame and 149 others make 150; the next frame pushes them out.
        EXPECT_TRUE(log.Take().empty()) << "150 frames stay in the buffer";
        ASSERT_EQ(Feed(engine, Other(kT0 + 40 * 150, {9})), WRITE_STATUS_WRITTEN);
        using W = std::vector<std::pair<uint64_t, uint32_t>>;
        // One write for all of them: 8 + 3 bytes for the key frame and 8 + 1 for each of the
        // others, 1,352 in all. The frame that caused it is not part of it.
        EXPECT_EQ(log.Take(), W({{2048, 11 + 149 * 9}}));
    }
    {
        WriteLog log;
        write_engine_limits seams;
        seams.bufferSize = 100;
        CWriteFileEngine engine(dir.File("small"), seams);
        ASSERT_EQ(Feed(engine, Key(kT0, Bytes(80, 1))), WRITE_STATUS_WRITTEN); // 88 bytes
        ASSERT_EQ(Feed(engine, Other(kT0 + 40, Bytes(3, 2))), WRITE_STATUS_WRITTEN); // fills 99
        EXPECT_TRUE(log.Take().empty());
        ASSERT_EQ(Feed(engine, Other(kT0 + 80, Bytes(1, 3))), WRITE_STATUS_WRITTEN);  // would pass 99
        ASSERT_EQ(Feed(engine, Other(kT0 + 120, Bytes(92, 4))), WRITE_STATUS_WRITTEN); // the whole buffer
        ASSERT_EQ(Feed(engine, Other(kT0 + 160, Bytes(93, 5))), WRITE_STATUS_WRITTEN); // larger: straight
        using W = std::vector<std::pair<uint64_t, uint32_t>>;
        // 88 + 11 = 99 bytes go out when 9 more would not fit into 100. Those 9 go out before a
        // chunk of 92 + 8 = 100, which fills the buffer exactly. The last chunk, 93 + 8 = 101, is
        // too large for it, so its head and payload are written directly, one after the other.
        EXPECT_EQ(log.Take(), W({{2048, 99}, {2147, 9}, {2156, 100}, {2256, 8}, {2264, 93}}));
    }
}

// The size limit applies only to a file that holds something. Otherwise a limit below the header
// area would make every key frame leave an empty file behind.
TEST(AviRecord, AFileWithNothingInItIsKeptWhateverItsSize)
{
    kivotest::TempDir dir;
    write_engine_limits seams;
    seams.fileSize = 100; // below even the header area
    seams.bufferSize = 64;
    std::string path;
    {
        CWriteFileEngine engine(dir.File("cam"), seams);
        {
            FaultPlan failing(dir.Path(), plat::FileOp::Write, EIO, 2048);
            // The header area is written and only the frame fails, so the file stays open with
            // nothing in it.
            ASSERT_EQ(Feed(engine, Key(kT0, Bytes(100, 1))), WRITE_STATUS_ERROR);
        }
        path = engine.CurrentPath();
        ASSERT_EQ(Feed(engine, Key(kT0 + 1000, Bytes(100, 2))), WRITE_STATUS_WRITTEN);
        EXPECT_EQ(engine.CurrentPath(), path);
        ASSERT_EQ(Feed(engine, Key(kT0 + 2000, Bytes(100, 3))), WRITE_STATUS_WRITTEN);
        EXPECT_NE(engine.CurrentPath(), path) << "once written, the limit holds";
    }
    const walk w = Walk(path);
    ExpectWellFormed(w);
    // The lost frame had slot 0 and the next came 1,000 ms later, at slot 25, so slots 0 to 24 are
    // empty.
    EXPECT_EQ(w.Pattern(), Dots(25) + "K") << "the failed frame's slot stays on the clock";
}

} // namespace avi_record_test
