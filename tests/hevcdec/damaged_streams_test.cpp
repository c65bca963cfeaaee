// Damaged streams: every row of the stream table and streams of the
// generator's families, harmed by seeded mutations, go through a decoder
// that must neither crash, hang nor leak, must answer each call with
// success, "more data" or one of its own error codes, and must then decode
// the clean stream fed after the damage exactly as ffmpeg does.
//
// KIVO_HEVC_MUTATIONS (mutations per row, default 3) and KIVO_HEVC_MUTATION_SEED
// (default 0) let tools/hevc_mutation_soak.sh run the same harness for long.
#include "hevc_harness.h"
#include "stream_decode.h"
#include "stream_mutator.h"
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

namespace damaged_streams_test {

using namespace hevctest;

namespace {

int EnvInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

bool KnownCode(HEVCD_ERROR rc)
{
    static const std::set<HEVCD_ERROR> codes = {
        HEVCD_OK, HEVCD_NEED_MORE_DATA, HEVCD_ERR_NULL_ARG, HEVCD_ERR_NOT_LIVE, HEVCD_ERR_MALLOC, HEVCD_ERR_WIDTH,
        HEVCD_ERR_HEIGHT, HEVCD_ERR_REF_NUM, HEVCD_ERR_THREAD_TYPE, HEVCD_ERR_MALLOC_FXN, HEVCD_ERR_FREE_FXN,
        HEVCD_ERR_LOG_FXN, HEVCD_ERR_STREAM_NULL, HEVCD_ERR_NAL_HEADER, HEVCD_ERR_VPS, HEVCD_ERR_SPS, HEVCD_ERR_PPS,
        HEVCD_ERR_SLICE_HEADER, HEVCD_ERR_SLICE_DATA, HEVCD_ERR_THREAD_START};
    return codes.count(rc) != 0;
}

constexpr int32_t kMaxWidth = 416, kMaxHeight = 240;

// One decoder fed byte streams in random chunks; every picture it hands out
// and every fault of its answers is kept.
class Feeder {
public:
    explicit Feeder(std::mt19937 &rng) : m_rng(rng)
    {
        HEVCD_INIT_PARAM p = m_h.Param(kMaxWidth, kMaxHeight, HEVCD_MAX_REF_NUM);
        p.eOutputOrder = HEVCD_DISPLAY_ORDER;
        EXPECT_EQ(HEVCD_Create(&m_handle, &p), HEVCD_OK);
    }
    ~Feeder() { EXPECT_EQ(HEVCD_Delete(m_handle), HEVCD_OK); }

    void Feed(const Bytes &data)
    {
        const bool whole = m_rng() % 4 == 0;
        size_t offset = 0;
        for (int idle = 0; offset < data.size();) {
            HEVCD_INARGS in{};
            in.pStream = data.data() + offset;
            in.iStreamLen = int32_t(std::min(data.size() - offset, whole ? data.size() : 1 + size_t(m_rng() % 6000)));
            HEVCD_OUTARGS out{};
            const HEVCD_ERROR rc = HEVCD_Decode(m_handle, &in, &out);
            Check(rc, out);
            offset += out.uiBytesConsumed;
            // A full stream buffer may take nothing while it hands its units
            // over, but never for long.
            idle = out.uiBytesConsumed ? 0 : idle + 1;
            if (idle > 1000) {
                faults.push_back("no input taken at " + std::to_string(offset));
                return;
            }
        }
    }

    void Flush()
    {
        for (int i = 0; i < 10000; ++i) {
            HEVCD_INARGS in{};
            in.eDecodeMode = HEVCD_DECODE_FLUSH;
            HEVCD_OUTARGS out{};
            const HEVCD_ERROR rc = HEVCD_Decode(m_handle, &in, &out);
            Check(rc, out);
            if (rc == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_FLUSHED)
                return;
        }
        faults.push_back("the flush never ended");
    }

    std::vector<Frame> frames;
    std::vector<std::string> faults;
    std::map<HEVCD_ERROR, int> codes;

private:
    void Check(HEVCD_ERROR rc, const HEVCD_OUTARGS &out)
    {
        ++codes[rc];
        if (!KnownCode(rc))
            faults.push_back("unknown code " + std::to_string(rc));
        if (rc != HEVCD_OK || out.eDecodeStatus != HEVCD_STATUS_PICTURE)
            return;
        if (out.uiDecWidth == 0 || out.uiDecWidth > uint32_t(kMaxWidth) || out.uiDecHeight == 0 ||
            out.uiDecHeight > uint32_t(kMaxHeight) || !out.pY || !out.pU || !out.pV)
            faults.push_back("picture of " + std::to_string(out.uiDecWidth) + "x" + std::to_string(out.uiDecHeight));
        else
            frames.push_back(PackFrame(out)); // reads every sample: out of bounds shows under ASan
    }

    std::mt19937 &m_rng;
    Harness m_h; // its destructor fails the test on a block left behind
    HEVCD_HANDLE m_handle = nullptr;
};

// Where the last pictures handed out first differ from the clean stream's
// as ffmpeg decodes them (pictures of several sizes allowed), or "".
std::string TailDifference(const std::vector<Frame> &frames, const Bytes &want)
{
    size_t bytes = 0, k = frames.size();
    while (k > 0 && bytes < want.size())
        bytes += frames[--k].yuv.size();
    if (bytes != want.size())
        return std::to_string(frames.size()) + " pictures do not end in ffmpeg's " + std::to_string(want.size()) +
               " bytes";
    for (size_t at = 0; k < frames.size(); at += frames[k++].yuv.size())
        if (!std::equal(frames[k].yuv.begin(), frames[k].yuv.end(), want.begin() + ptrdiff_t(at)))
            return "picture " + std::to_string(k) + " of " + std::to_string(frames.size()) + " differs";
    return "";
}

struct Input {
    std::string name, path;
    bool ffmpegExact; // ffmpeg's pictures are the oracle
};

// A stream of tools/hevcgen.py, made once for the build tree (again when
// the generator changes).
std::string Generated(const std::string &family, int seed)
{
    namespace fs = std::filesystem;
    const std::string tool = std::string(KIVO_SOURCE_DIR) + "/tools/hevcgen.py";
    const std::string dir = std::string(KIVO_BINARY_DIR) + "/hevc_generated";
    const std::string path = dir + "/" + family + "_" + std::to_string(seed) + ".265";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (fs::exists(path, ec) && fs::last_write_time(path, ec) >= fs::last_write_time(tool, ec))
        return path;
    // Shards may make it side by side: each writes its own and renames.
    const std::string tmp = path + "." + std::to_string(getpid());
    int status = -1;
    const std::string log = kivotest::RunCommand("python3 " + tool + " --family " + family + " --seed " +
                                                     std::to_string(seed) + " -o '" + tmp + "' 2>&1",
                                                 &status);
    EXPECT_EQ(status, 0) << log;
    fs::rename(tmp, path, ec);
    return path;
}

// The rows of the stream table and two streams of each family of the
// generator (tiles, PCM, wavefronts, slices, lossless coding, references).
const std::vector<Input> &Inputs()
{
    static const std::vector<Input> inputs = [] {
        std::vector<Input> v;
        for (const std::string &row : StreamTableRows())
            v.push_back({row, StreamTableFile(row, ".hevc"), row.rfind("e_", 0) != 0});
        for (const char *family : {"tiles", "pcm", "wpp", "slices", "lossless", "inter"})
            for (int seed : {1, 2})
                v.push_back({std::string("generated ") + family + " " + std::to_string(seed), Generated(family, seed),
                             false});
        return v;
    }();
    return inputs;
}

// The clean stream's pictures: ffmpeg's, except for the edited rows (ffmpeg
// scales them to one size or converts them from full range) and the
// generated streams (on whose samples ffmpeg and dec265 disagree now and
// then): their pictures are the decoder's own from a fresh start, checked
// against their oracles by their own tests.
Bytes CleanPictures(const Input &in, const Bytes &clean)
{
    if (in.ffmpegExact)
        return FfmpegPictures(in.path);
    Bytes all;
    for (const Frame &f : Decode(clean, HEVCD_DISPLAY_ORDER, [](size_t) { return size_t(4096); }).frames)
        all.insert(all.end(), f.yuv.begin(), f.yuv.end());
    return all;
}

// Four shards of the rows, so that they run side by side.
class DamagedStreams : public testing::TestWithParam<size_t> {};
constexpr size_t kShards = 4;

TEST_P(DamagedStreams, EveryRowSurvivesMutationsAndTheCleanStreamDecodesAfter)
{
    const int perRow = EnvInt("KIVO_HEVC_MUTATIONS", 3);
    const int seedBase = EnvInt("KIVO_HEVC_MUTATION_SEED", 0);
    const std::vector<Input> &rows = Inputs();
    std::map<std::string, int> seen; // mutation kind -> runs
    for (size_t r = GetParam(); r < rows.size(); r += kShards) {
        const std::string &row = rows[r].name;
        const Bytes clean = ReadBytes(rows[r].path);
        const Bytes other = ReadBytes(rows[(r + 1) % rows.size()].path);
        // The refused formats only have to be survived.
        const bool decodable = row.rfind("r_", 0) != 0;
        const std::vector<uint8_t> want = decodable ? CleanPictures(rows[r], clean) : Bytes{};
        for (int j = 0; j < perRow; ++j) {
            const uint32_t seed = uint32_t(seedBase) * 100003u + uint32_t(r) * 101u + uint32_t(j);
            const auto m = Mutation((size_t(seedBase) + r * size_t(perRow) + size_t(j)) % size_t(Mutation::Count));
            SCOPED_TRACE(row + ", " + MutationName(m) + ", seed " + std::to_string(seed));
            ++seen[MutationName(m)];
            std::mt19937 rng(seed);
            const Bytes damaged = Mutate(clean, other, m, rng);
            Feeder f(rng);
            f.Feed(damaged);
            // Half the time the damage is flushed out first.
            if (rng() % 2)
                f.Flush();
            const size_t before = f.frames.size();
            f.Feed(clean);
            f.Flush();
            EXPECT_EQ(f.faults, std::vector<std::string>{});
            if (decodable) {
                EXPECT_EQ(TailDifference(f.frames, want), "") << before << " pictures before the clean stream";
            }
        }
    }
    EXPECT_EQ(seen.size(), size_t(Mutation::Count)) << "every kind of damage ran";
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedStreams, testing::Range(size_t(0), kShards));

} // namespace

} // namespace damaged_streams_test
