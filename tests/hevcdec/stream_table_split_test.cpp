// Every row of the stream table reaches the dispatcher as ffmpeg traces it,
// however the stream is cut into calls.
#include "annexb.h"
#include "stream_table.h"

#include <gtest/gtest.h>

namespace stream_table_split_test {

using namespace hevctest;

namespace {

constexpr size_t kBufferSize = 0x2FD000;
// Byte-by-byte feeding rescans a unit per byte: only for the smaller rows.
constexpr size_t kByteByByteLimit = 60000;

std::vector<TracedNal> Triples(const std::vector<SeenNal> &units)
{
    std::vector<TracedNal> t;
    for (const SeenNal &u : units)
        t.push_back({u.type, u.layer, u.tid});
    return t;
}

std::vector<SeenNal> Feed(const Bytes &stream, std::function<size_t(size_t)> next, FeedResult *r)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create(416, 240, HEVCD_MAX_REF_NUM);
    NalRecorder rec(handle);
    *r = FeedStream(handle, stream, next);
    return rec.seen;
}

// Four shards of the rows, so that they run side by side: all rows in one
// test came close to its time limit under the address sanitizer on a
// loaded machine.
class StreamTableSplitRows : public testing::TestWithParam<size_t> {};
constexpr size_t kShards = 4;

TEST_P(StreamTableSplitRows, EveryRowSplitsAsTracedInEveryChunking)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_GE(rows.size(), 40u);
    for (size_t i = GetParam(); i < rows.size(); i += kShards) {
        const std::string &row = rows[i];
        SCOPED_TRACE(row);
        Bytes stream = ReadBytes(StreamTableFile(row, ".hevc"));
        ASSERT_FALSE(stream.empty());
        std::vector<SeenNal> units = SplitAnnexB(stream);
        // The plain splitter agrees with ffmpeg, so its payloads can stand as expected.
        ASSERT_EQ(Triples(units), ReadTrace(row));
        std::erase_if(units, [](const SeenNal &u) { return u.layer != 0; });

        std::mt19937 rng(uint32_t(stream.size()));
        std::vector<std::pair<const char *, std::function<size_t(size_t)>>> chunkings = {
            {"whole", [](size_t) { return SIZE_MAX / 2; }},
            {"random", [&rng](size_t) { return size_t(1 + rng() % 3000); }},
            {"aboveFreeBuffer", [](size_t) { return kBufferSize + 1; }},
        };
        if (stream.size() <= kByteByByteLimit)
            chunkings.push_back({"byteByByte", [](size_t) { return size_t(1); }});
        for (auto &[name, next] : chunkings) {
            SCOPED_TRACE(name);
            FeedResult r;
            EXPECT_EQ(Feed(stream, next, &r), units);
            EXPECT_TRUE(r.consumedAsSaid);
            // The refused formats fail in their sequence parameter sets, in
            // the picture parameter sets that name them and in their slices.
            if (row.rfind("r_", 0) == 0) {
                EXPECT_FALSE(r.errors.empty());
                for (HEVCD_ERROR e : r.errors)
                    EXPECT_TRUE(e == HEVCD_ERR_SPS || e == HEVCD_ERR_PPS || e == HEVCD_ERR_SLICE_HEADER) << std::hex << e;
            } else {
                EXPECT_TRUE(r.errors.empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, StreamTableSplitRows, testing::Range(size_t(0), kShards));

TEST(StreamTable, RowAfterLongGarbageStillSplits)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_FALSE(rows.empty());
    Bytes stream(3200000, 0x5A);
    Bytes row = ReadBytes(StreamTableFile(rows.front(), ".hevc"));
    stream.insert(stream.end(), row.begin(), row.end());
    FeedResult r;
    EXPECT_EQ(Feed(stream, [](size_t) { return size_t(65536); }, &r), SplitAnnexB(row));
    EXPECT_TRUE(r.errors.empty());
}

} // namespace

} // namespace stream_table_split_test
