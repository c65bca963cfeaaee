// H.265 streams made by libx265 (numbered pictures; 1, 2, 3, 4 and 6
// reference pictures; with and without B pictures; a key frame every 25
// and every 50 pictures; 352 x 288 and 1920 x 1080) played through the
// player's interface at x1, at x1/2 and frame by frame: every picture
// reaches DisplayCBFun once, in order, as ffmpeg decodes the same stream,
// the last one included, with its own frame's number, and the end after it.
#include "playsdk_support.h"

#include "kivo_frame.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace hevc_table_test {

namespace {

using namespace playtest;

struct table_size {
    int width, height, frames;
};

// A quick 64-bit hash of a picture's bytes: the callback runs on the
// player's clock thread, where a cryptographic sum of 1080p pictures at
// thirty ports would hold up the clock.
uint64_t Hash(const BYTE *data, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

// The hashes of ffmpeg's pictures of the clip as the player hands them out
// ('YUY2', each 4:2:0 chroma row serving two rows), read one at a time.
std::vector<uint64_t> FfmpegHashes(const std::string &clip, int width, int height)
{
    std::vector<uint64_t> hashes;
    const size_t w = size_t(width), h = size_t(height), cw = w / 2;
    FILE *pipe = popen(("ffmpeg -nostdin -v error -i " + clip + " -f rawvideo -pix_fmt yuv420p -").c_str(), "r");
    if (!pipe)
        return hashes;
    Bytes planar(w * h * 3 / 2), yuy2(w * h * 2);
    while (std::fread(planar.data(), 1, planar.size(), pipe) == planar.size()) {
        const uint8_t *y = planar.data(), *u = y + w * h, *v = u + cw * (h / 2);
        for (size_t r = 0; r < h; ++r)
            for (size_t x = 0; x < cw; ++x) {
                uint8_t *d = yuy2.data() + (r * w + 2 * x) * 2;
                d[0] = y[r * w + 2 * x];
                d[1] = u[(r / 2) * cw + x];
                d[2] = y[r * w + 2 * x + 1];
                d[3] = v[(r / 2) * cw + x];
            }
        hashes.push_back(Hash(yuy2.data(), yuy2.size()));
    }
    pclose(pipe);
    return hashes;
}

// What one port showed: a hash and the frame number of every picture with
// data, the video calls without data, and the end.
class HashLog {
public:
    static void Display(int, _media_frame_info *frame, _media_picture_info *, void *user)
    {
        auto *log = static_cast<HashLog *>(user);
        if (frame->bAudio)
            return;
        std::lock_guard<std::mutex> guard(log->m_lock);
        if (frame->pData && frame->nDataLen > 0)
            log->m_pictures.emplace_back(frame->nFrameNum, Hash(frame->pData, size_t(frame->nDataLen)));
        else
            ++log->m_empty;
    }
    static void FileEnd(int, void *user)
    {
        auto *log = static_cast<HashLog *>(user);
        std::lock_guard<std::mutex> guard(log->m_lock);
        ++log->m_ends;
        log->m_picturesAtEnd = log->m_pictures.size();
    }
    std::vector<std::pair<uint32_t, uint64_t>> Pictures()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pictures;
    }
    int Ends()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ends;
    }
    int Empty()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_empty;
    }
    size_t PicturesAtEnd()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_picturesAtEnd;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<uint32_t, uint64_t>> m_pictures;
    int m_empty = 0, m_ends = 0;
    size_t m_picturesAtEnd = 0;
};

enum class Speed { kOne, kHalf, kSteps };

const char *SpeedName(Speed s)
{
    return s == Speed::kOne ? "x1" : s == Speed::kHalf ? "x1/2" : "frame by frame";
}

// One stream of the table on one port.
struct played {
    std::string row;
    Speed speed;
    std::unique_ptr<PlayedPort> port;
    HashLog log;
    const std::vector<Bytes> *frames = nullptr; // with the end marker
    size_t next = 0;                            // the next frame to offer
};

struct table_row {
    std::string name;
    std::vector<Bytes> frames;
    std::vector<uint64_t> expected; // ffmpeg's pictures, in display order
};

class HevcEmptied : public PlayerTest {};

class HevcTable : public PlayerTest, public ::testing::WithParamInterface<std::tuple<table_size, bool>> {};

TEST_P(HevcTable, EveryPictureShowsOnceInOrderAtEachSpeed)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg");
    const auto [size, bFrames] = GetParam();
    std::vector<table_row> rows;
    for (int gop : {25, 50})
        for (int refs : {1, 2, 3, 4, 6})
            rows.push_back({"ref=" + std::to_string(refs) + (bFrames ? ":bframes=3" : ":bframes=0") + " --gop " +
                                std::to_string(gop),
                            {},
                            {}});
    // The rows' clips (made once, then taken from the fixture cache) and
    // ffmpeg's pictures of them, side by side.
    std::vector<std::thread> makers;
    for (table_row &row : rows)
        makers.emplace_back([&row, size = size] {
            kivotest::TempDir dir;
            row.frames = cliptest::WrapClips(dir, "--clip hevc:" + std::to_string(size.width) + "x" +
                                                      std::to_string(size.height) + ":" + std::to_string(size.frames) +
                                                      " --numbered --x265 " + row.name);
            row.expected = FfmpegHashes(dir.File("clip0.hevc"), size.width, size.height);
        });
    for (std::thread &t : makers)
        t.join();
    for (table_row &row : rows) {
        ASSERT_EQ(row.frames.size(), size_t(size.frames)) << row.name;
        ASSERT_EQ(row.expected.size(), size_t(size.frames)) << row.name;
        row.frames.push_back(EndFrame());
    }

    std::vector<std::unique_ptr<played>> ports;
    for (const table_row &row : rows)
        for (Speed speed : {Speed::kOne, Speed::kHalf, Speed::kSteps}) {
            auto p = std::make_unique<played>();
            p->row = row.name;
            p->speed = speed;
            p->frames = &row.frames;
            p->port = std::make_unique<PlayedPort>(176, 144);
            ASSERT_TRUE(p->port->ok);
            const int port = p->port->port;
            ASSERT_TRUE(MEDIA_PLAY_SetDisplayCBFun(port, HashLog::Display, &p->log));
            ASSERT_TRUE(MEDIA_PLAY_SetFileEndCBFun(port, HashLog::FileEnd, &p->log));
            if (speed == Speed::kHalf) {
                ASSERT_TRUE(MEDIA_PLAY_Slow(port));
            } else if (speed == Speed::kSteps) {
                ASSERT_TRUE(MEDIA_PLAY_Pause(port));
            }
            ports.push_back(std::move(p));
        }

    // Every port is fed as the players feed theirs (a refused frame comes
    // again); the paused ones are stepped on as their pictures come.
    const bool ended = wintest::PumpUntil(
        [&] {
            bool all = true;
            for (auto &p : ports) {
                while (p->next < p->frames->size()) {
                    const Bytes &f = (*p->frames)[p->next];
                    if (!MEDIA_PLAY_InputData(p->port->port, f.data(), int(f.size())))
                        break;
                    ++p->next;
                }
                if (p->speed == Speed::kSteps)
                    MEDIA_PLAY_OneByOneForward(p->port->port);
                all = all && p->log.Ends() > 0;
            }
            return all;
        },
        300000);
    EXPECT_TRUE(ended) << "every port reports its end";

    for (size_t i = 0; i < ports.size(); ++i) {
        played &p = *ports[i];
        const table_row &row = rows[i / 3];
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << row.name << " at "
                                        << SpeedName(p.speed));
        const auto pictures = p.log.Pictures();
        ASSERT_EQ(pictures.size(), row.expected.size()) << "every picture once";
        for (size_t k = 0; k < pictures.size(); ++k) {
            EXPECT_EQ(pictures[k].second, row.expected[k]) << "picture " << k << " as ffmpeg decodes it, in order";
            EXPECT_EQ(pictures[k].first, k + 1) << "picture " << k << " with its own frame's number";
        }
        EXPECT_EQ(p.log.Empty(), 0) << "nothing shown while pictures are held back";
        EXPECT_EQ(p.log.Ends(), 1);
        EXPECT_EQ(p.log.PicturesAtEnd(), row.expected.size()) << "the end after the last picture";
    }
}

// Stepped frame by frame into a stream with B pictures, emptied (as a
// jump or a step back empties a port) and fed again from a later key
// frame: the pictures the decoder held from before are gone, and the
// stream goes on from that key frame's picture, every picture once.
TEST_F(HevcEmptied, PortStartsAgainWithoutThePicturesHeldBefore)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg");
    kivotest::TempDir dir;
    const std::vector<Bytes> frames =
        cliptest::WrapClips(dir, "--clip hevc:352x288:60 --numbered --x265 ref=3:bframes=3 --gop 25");
    const std::vector<uint64_t> expected = FfmpegHashes(dir.File("clip0.hevc"), 352, 288);
    ASSERT_EQ(frames.size(), 60u);
    ASSERT_EQ(expected.size(), 60u);
    PlayedPort played(176, 144);
    ASSERT_TRUE(played.ok);
    HashLog log;
    const int port = played.port;
    ASSERT_TRUE(MEDIA_PLAY_SetDisplayCBFun(port, HashLog::Display, &log));
    ASSERT_TRUE(MEDIA_PLAY_SetFileEndCBFun(port, HashLog::FileEnd, &log));
    ASSERT_TRUE(MEDIA_PLAY_Pause(port));
    // The first 15 frames fed, stepped until 5 pictures showed: the decoder
    // holds some of the others back.
    std::vector<Bytes> before(frames.begin(), frames.begin() + 15);
    ASSERT_TRUE(FeedAll(port, before, false));
    ASSERT_TRUE(wintest::PumpUntil([&] {
        MEDIA_PLAY_OneByOneForward(port);
        return log.Pictures().size() >= 5;
    }, 60000));
    ASSERT_TRUE(MEDIA_PLAY_ClearBufferData(port));
    const size_t shownBefore = log.Pictures().size();
    std::vector<Bytes> after(frames.begin() + 25, frames.end());
    after.push_back(EndFrame());
    size_t next = 0;
    ASSERT_TRUE(wintest::PumpUntil([&] {
        while (next < after.size() && MEDIA_PLAY_InputData(port, after[next].data(), int(after[next].size())))
            ++next;
        MEDIA_PLAY_OneByOneForward(port);
        return log.Ends() > 0;
    }, 120000));
    const auto pictures = log.Pictures();
    ASSERT_EQ(pictures.size() - shownBefore, 35u) << "the pictures from the key frame on, none held from before";
    for (size_t k = 0; k < 35; ++k) {
        EXPECT_EQ(pictures[shownBefore + k].second, expected[25 + k]) << "picture " << 25 + k;
        EXPECT_EQ(pictures[shownBefore + k].first, 26 + k) << "picture " << 25 + k;
    }
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<table_size, bool>> &info)
{
    const auto &[size, bFrames] = info.param;
    return std::to_string(size.height) + "p" + (bFrames ? "_b_pictures" : "_p_pictures");
}

// The 1080p rows are kept short: a few dozen pictures, so that the table
// stays within a few seconds of play.
INSTANTIATE_TEST_SUITE_P(Streams, HevcTable,
                         ::testing::Combine(::testing::Values(table_size{352, 288, 60}, table_size{1920, 1080, 30}),
                                            ::testing::Bool()),
                         ParamName);

} // namespace

} // namespace hevc_table_test
