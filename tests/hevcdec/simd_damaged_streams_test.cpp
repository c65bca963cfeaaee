// Damaged streams through the processor's kernels and through the portable
// ones: a broken bitstream leads to odd motion vectors, block shapes and
// weights, and both paths must still answer every call with the same code,
// take the same bytes and hand out the same pictures.
#include "generated_stream.h"
#include "hevc_harness.h"
#include "scoped_env.h"
#include "stream_decode.h"
#include "stream_mutator.h"
#include "stream_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace simd_damaged_streams_test {

using namespace hevctest;

namespace {

// Every answer of one decoder to a stream fed in fixed chunks and flushed:
// the code, the bytes taken and the picture handed out, if any.
struct Answer {
    HEVCD_ERROR rc;
    uint32_t consumed;
    Frame frame;
    bool operator==(const Answer &o) const
    {
        return rc == o.rc && consumed == o.consumed && frame.width == o.frame.width &&
               frame.height == o.frame.height && frame.yuv == o.frame.yuv;
    }
};

std::vector<Answer> Answers(const Bytes &data, bool portable)
{
    ScopedEnv env("KIVO_FORCE_PORTABLE", portable ? "1" : "0");
    Harness h;
    HEVCD_INIT_PARAM param = h.Param(416, 240, HEVCD_MAX_REF_NUM);
    param.eOutputOrder = HEVCD_DISPLAY_ORDER;
    HEVCD_HANDLE handle = nullptr;
    std::vector<Answer> answers;
    if (HEVCD_Create(&handle, &param) != HEVCD_OK) {
        ADD_FAILURE() << "create failed";
        return answers;
    }
    auto call = [&](HEVCD_INARGS &in) {
        HEVCD_OUTARGS out{};
        const HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        Answer a{rc, out.uiBytesConsumed, {}};
        if (rc == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_PICTURE)
            a.frame = PackFrame(out);
        answers.push_back(a);
        return out;
    };
    size_t offset = 0;
    for (int idle = 0; offset < data.size() && idle < 1000;) {
        HEVCD_INARGS in{};
        in.pStream = data.data() + offset;
        in.iStreamLen = int32_t(std::min<size_t>(4096, data.size() - offset));
        const uint32_t taken = call(in).uiBytesConsumed;
        offset += taken;
        idle = taken ? 0 : idle + 1;
    }
    for (int i = 0; i < 1000; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        if (call(in).eDecodeStatus == HEVCD_STATUS_FLUSHED && answers.back().rc == HEVCD_OK)
            break;
    }
    EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
    return answers;
}

// The first answer in which the two paths differ, or "".
std::string AnswerDifference(const std::vector<Answer> &fast, const std::vector<Answer> &portable)
{
    for (size_t i = 0; i < std::min(fast.size(), portable.size()); ++i)
        if (!(fast[i] == portable[i]))
            return "answer " + std::to_string(i) + ": code " + std::to_string(fast[i].rc) + " against " +
                   std::to_string(portable[i].rc) + ", " + std::to_string(fast[i].frame.yuv.size()) +
                   " picture bytes against " + std::to_string(portable[i].frame.yuv.size());
    if (fast.size() != portable.size())
        return std::to_string(fast.size()) + " answers against " + std::to_string(portable.size());
    return "";
}

// Damages clean once and expects both paths to answer alike; the pictures
// the fast path gave.
int DamagedAlike(const Bytes &clean, const Bytes &other, Mutation kind, uint32_t seed)
{
    std::mt19937 rng(seed);
    const Bytes damaged = Mutate(clean, other, kind, rng);
    const std::vector<Answer> fast = Answers(damaged, false), portable = Answers(damaged, true);
    EXPECT_EQ(AnswerDifference(fast, portable), "");
    return int(std::count_if(fast.begin(), fast.end(), [](const Answer &a) { return !a.frame.yuv.empty(); }));
}

// Every row, harmed once: every other row deep in slice data (where the
// damage turns into odd vectors and partitions), the rest by a kind that
// turns with the row.
TEST(SimdDamagedStreams, BothPathsGiveTheSameAnswers)
{
    const std::vector<std::string> &rows = StreamTableRows();
    int pictures = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Bytes clean = ReadBytes(StreamTableFile(rows[r], ".hevc"));
        const Bytes other = ReadBytes(StreamTableFile(rows[(r + 1) % rows.size()], ".hevc"));
        const Mutation kind = r % 2 ? Mutation(r / 2 % size_t(Mutation::Count)) : Mutation::DataBitFlip;
        const uint32_t seed = 4400u + uint32_t(r);
        SCOPED_TRACE(rows[r] + ", " + MutationName(kind) + ", seed " + std::to_string(seed));
        pictures += DamagedAlike(clean, other, kind, seed);
    }
    EXPECT_GT(pictures, 0) << "damage left no picture to compare";
}

// The generator's families reach what the table's rows never do (tiles,
// PCM, dependent segments, lossless blocks, long-term references); each
// is damaged with every kind of mutation in turn.
TEST(SimdDamagedStreams, GeneratedFamiliesGiveTheSameAnswersOnBothPaths)
{
    kivotest::TempDir dir;
    const char *families[] = {"tiles", "pcm", "wpp", "slices", "lossless", "inter"};
    const Bytes other = ReadBytes(StreamTableFile(StreamTableRows().front(), ".hevc"));
    int pictures = 0;
    for (size_t f = 0; f < std::size(families); ++f) {
        const Bytes clean = Generate(dir.Path(), families[f], 1).bytes;
        ASSERT_FALSE(clean.empty()) << families[f];
        for (size_t k = 0; k < size_t(Mutation::Count); k += 2) {
            const Mutation kind = Mutation((k + f) % size_t(Mutation::Count));
            const uint32_t seed = 4500u + uint32_t(f * 16 + k);
            SCOPED_TRACE(std::string(families[f]) + ", " + MutationName(kind) + ", seed " + std::to_string(seed));
            pictures += DamagedAlike(clean, other, kind, seed);
        }
    }
    EXPECT_GT(pictures, 0) << "damage left no picture to compare";
}

} // namespace

} // namespace simd_damaged_streams_test
