// The stream buffer: whatever the chunking, the dispatcher gets the NAL units
// of the stream, in order, each once.
#include "annexb.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

namespace stream_split_test {

using namespace hevctest;

namespace {

constexpr size_t kBufferSize = 0x2FD000;

struct Chunking {
    const char *name;
    std::function<size_t(size_t)> (*make)();
};

const Chunking kChunkings[] = {
    {"whole", [] { return std::function<size_t(size_t)>([](size_t) { return SIZE_MAX / 2; }); }},
    {"byteByByte", [] { return std::function<size_t(size_t)>([](size_t) { return size_t(1); }); }},
    {"random",
     [] {
         auto rng = std::make_shared<std::mt19937>(7);
         return std::function<size_t(size_t)>([rng](size_t) { return size_t(1 + (*rng)() % 5000); });
     }},
    {"aboveFreeBuffer",
     [] { return std::function<size_t(size_t)>([](size_t) { return kBufferSize + kBufferSize / 3; }); }},
};

// The slices of the synthetic streams name parameter sets that do not exist:
// their headers fail, whatever the split. The errors beyond those:
bool SliceWithoutSets(const std::string &text)
{
    return text.find("slice_pic_parameter_set_id") != std::string::npos ||
           text.find("The ID of PPS that current SliceHeader") != std::string::npos;
}

std::vector<HEVCD_ERROR> SplitErrors(const FeedResult &r)
{
    std::vector<HEVCD_ERROR> errors = r.errors;
    std::erase(errors, HEVCD_ERR_SLICE_HEADER);
    return errors;
}

// The error-level messages (the synthetic streams also draw warnings).
std::vector<std::string> Errors(const Harness &h)
{
    std::vector<std::string> texts;
    for (const LogLine &l : h.logs)
        if (l.level == 0 && !SliceWithoutSets(l.text))
            texts.push_back(l.text);
    return texts;
}

std::vector<SeenNal> Split(const Bytes &stream, const Chunking &c, FeedResult *result = nullptr, Harness *h = nullptr)
{
    Harness local;
    Harness &harness = h ? *h : local;
    HEVCD_HANDLE handle = harness.Create();
    NalRecorder rec(handle);
    FeedResult r = FeedStream(handle, stream, c.make());
    EXPECT_TRUE(r.consumedAsSaid) << c.name;
    if (result)
        *result = r;
    return rec.seen;
}

// Runs every chunking but byte by byte (too slow for megabytes), each on a
// fresh decoder, and hands the outcome to check.
template <typename Check>
void ForBulkChunkings(const Bytes &stream, Check check)
{
    for (const Chunking &c : kChunkings) {
        if (std::string(c.name) == "byteByByte")
            continue;
        SCOPED_TRACE(c.name);
        Harness h;
        FeedResult r;
        std::vector<SeenNal> seen = Split(stream, c, &r, &h);
        check(seen, r, h);
    }
}

TEST(StreamSplit, SyntheticStreamInEveryChunking)
{
    std::mt19937 rng(1);
    std::vector<SeenNal> units;
    Bytes stream = SyntheticStream(rng, 120, 300, &units);
    ASSERT_EQ(SplitAnnexB(stream), units) << "the test splitter itself";
    for (const Chunking &c : kChunkings) {
        SCOPED_TRACE(c.name);
        FeedResult r;
        EXPECT_EQ(Split(stream, c, &r), units);
        EXPECT_TRUE(SplitErrors(r).empty());
    }
}

TEST(StreamSplit, LargeStreamTakenInSeveralPassesPerCall)
{
    std::mt19937 rng(2);
    std::vector<SeenNal> units;
    Bytes stream = SyntheticStream(rng, 250, 60000, &units);
    ASSERT_GT(stream.size(), 2 * kBufferSize);
    ForBulkChunkings(stream, [&](const std::vector<SeenNal> &seen, const FeedResult &r, const Harness &) {
        EXPECT_EQ(seen, units);
        EXPECT_TRUE(SplitErrors(r).empty());
    });
}

TEST(StreamSplit, EmptyUnitsBetweenStartCodesAreSkipped)
{
    Bytes stream = {0, 0, 0, 1, 0, 0, 1, 0x4E, 0x01, 0x0C, 0, 0, 1, 0, 0, 0, 1, 0x50, 0x01, 0x99};
    std::vector<SeenNal> expected = {{39, 0, 0, {0x0C}}, {40, 0, 0, {0x99}}};
    EXPECT_EQ(Split(stream, kChunkings[0]), expected);
}

TEST(StreamSplit, LongRunWithoutStartCodeKeepsOnlyItsTail)
{
    std::mt19937 rng(3);
    std::vector<SeenNal> units;
    Bytes tail = SyntheticStream(rng, 40, 200, &units);
    // The run ends in 00 00, which with the next byte forms the first start code.
    Bytes stream(3200000, 0xAA);
    stream[stream.size() - 2] = 0;
    stream[stream.size() - 1] = 0;
    Bytes joined = stream;
    joined.push_back(1); // 00 00 | 01: the first unit's start code
    joined.insert(joined.end(), tail.begin() + (tail[2] == 1 ? 3 : 4), tail.end());
    ForBulkChunkings(joined, [&](const std::vector<SeenNal> &seen, const FeedResult &r, const Harness &h) {
        EXPECT_EQ(seen, units);
        EXPECT_TRUE(SplitErrors(r).empty());
        EXPECT_TRUE(Errors(h).empty());
    });
}

TEST(StreamSplit, UnitLargerThanTheBufferIsReportedAndTheRestStillSplits)
{
    std::mt19937 rng(4);
    std::vector<SeenNal> units;
    Bytes rest = SyntheticStream(rng, 30, 200, &units);
    Bytes stream = {0, 0, 0, 1, 0x02, 0x01};
    stream.resize(stream.size() + kBufferSize, 0x55);
    stream.insert(stream.end(), rest.begin(), rest.end());
    ForBulkChunkings(stream, [&](const std::vector<SeenNal> &seen, const FeedResult &r, const Harness &h) {
        EXPECT_EQ(seen, units);
        EXPECT_EQ(SplitErrors(r), std::vector<HEVCD_ERROR>{HEVCD_ERR_SLICE_DATA});
        EXPECT_EQ(Errors(h), std::vector<std::string>{
                                 "HEVCD_Decode : The NAL unit is larger than the stream buffer (3133440 bytes), dropped!\n"});
    });
}

// Feeds SEI, a one-byte unit, SEI, SEI in one call: the second unit fails,
// and what follows it stays buffered. Then goes on with a call of no bytes
// (or not), flushes, and returns what the dispatcher saw.
std::vector<SeenNal> BadUnitThenGoOn(bool emptyCall)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    NalRecorder rec(handle);
    Bytes stream = {0, 0, 1, 0x4E, 0x01, 0x0C, 0, 0, 1, 0x40, 0, 0, 1, 0x50, 0x01, 0x07, 0, 0, 1, 0x4E, 0x01, 0x08};
    HEVCD_INARGS in{};
    in.pStream = stream.data();
    in.iStreamLen = int32_t(stream.size());
    HEVCD_OUTARGS out{};
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_ERR_NAL_HEADER);
    EXPECT_EQ(out.eDecodeStatus, HEVCD_STATUS_ERROR);
    EXPECT_EQ(out.uiBytesConsumed, stream.size()) << "all fitted into the buffer in one pass";
    if (emptyCall) {
        in.iStreamLen = 0;
        EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_NEED_MORE_DATA);
    }
    FeedResult f = Flush(handle);
    EXPECT_TRUE(f.errors.empty());
    return rec.seen;
}

TEST(StreamSplit, BadUnitIsDroppedAndTheDecoderGoesOnBehindIt)
{
    const std::vector<SeenNal> expected = {{39, 0, 0, {0x0C}}, {40, 0, 0, {0x07}}, {39, 0, 0, {0x08}}};
    EXPECT_EQ(BadUnitThenGoOn(true), expected);
    // A flush right after the error still takes the buffered units one by one.
    EXPECT_EQ(BadUnitThenGoOn(false), expected);
}

TEST(StreamSplit, FlushRefeedsAUnitThatOpensAPicture)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    NalRecorder rec(handle);
    auto *dec = static_cast<HevcDecoder *>(handle);
    dec->bBoundaryPending = 0; // as after a picture: the next slice opens one
    Bytes stream = {0, 0, 1, 0x4E, 0x01, 0xAF, 0, 0, 1, 0x02, 0x01, 0x80, 0x11};
    HEVCD_INARGS in{};
    in.pStream = stream.data();
    in.iStreamLen = int32_t(stream.size());
    HEVCD_OUTARGS out{};
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_NEED_MORE_DATA);
    EXPECT_EQ(rec.seen.size(), 1u);
    // The buffered slice opens a picture: the flush returns, keeps it and asks again.
    in = {};
    in.eDecodeMode = HEVCD_DECODE_FLUSH;
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_OK);
    EXPECT_EQ(out.eDecodeStatus, HEVCD_STATUS_NO_PICTURE);
    EXPECT_GT(dec->iStreamBufLen, 0);
    // The refed slice names no parameter set: it fails and leaves the buffer.
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_ERR_SLICE_HEADER);
    EXPECT_EQ(dec->iStreamBufLen, 0);
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_OK);
    EXPECT_EQ(out.eDecodeStatus, HEVCD_STATUS_FLUSHED);
    EXPECT_EQ(dec->iStreamBufLen, 0);
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[1].payload, (Bytes{0x80, 0x11}));
}

} // namespace

} // namespace stream_split_test
