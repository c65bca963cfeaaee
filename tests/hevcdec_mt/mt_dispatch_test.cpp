// The ways a multi-thread decoder shares out slice segments: each way taken
// and each exact, call by call, against single-thread mode; the picture
// sizes the row jobs take; and damaged input on every way.
#include "annexb.h"
#include "mt_calls.h"
#include "slice_trace.h"
#include "stream_mutator.h"
#include "stream_table.h"

#include "hevcdec/hevc_ctu_pipe.h"
#include "hevcdec/hevc_mt.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace mt_dispatch_test {

namespace {

using namespace hevcmt;
using namespace hevctest;

struct Compared {
    MtCounts counts; // of the last multi-thread run
    size_t pictures = 0, errors = 0; // of the last single-thread run
};

// Decodes in both modes, in the given output orders; every call the same.
Compared CompareModes(const std::string &what, const std::vector<uint8_t> &data, DecodeOptions opt,
                      std::vector<int32_t> orders = {HEVCD_DECODE_ORDER, HEVCD_DISPLAY_ORDER})
{
    Compared c;
    for (int32_t order : orders) {
        DecodeOptions single = opt, multi = opt;
        single.counts = nullptr;
        multi.counts = &c.counts;
        const auto a = DecodeCalls(data, HEVCD_SINGLE_THREAD, order, single);
        const auto b = DecodeCalls(data, HEVCD_MULTI_THREAD, order, multi);
        EXPECT_EQ(FirstDifferentCall(a, b), -1)
            << what << ", order " << order << ": calls " << a.size() << " vs " << b.size();
        c.pictures = PictureCalls(a);
        c.errors = ErrorCalls(a);
    }
    return c;
}

// The pictures a multi-thread decoder hands out, in display order.
std::vector<Frame> MultiThreadFrames(const std::vector<uint8_t> &data, const DecodeOptions &opt)
{
    std::vector<Frame> frames;
    for (const CallResult &call : DecodeCalls(data, HEVCD_MULTI_THREAD, HEVCD_DISPLAY_ORDER, opt))
        if (!call.picture.yuv.empty())
            frames.push_back(call.picture);
    return frames;
}

// ffmpeg's pictures of a stream, written to dir as name.265 for it.
std::vector<uint8_t> FfmpegPicturesOf(const kivotest::TempDir &dir, const std::string &name,
                                      const std::vector<uint8_t> &data)
{
    const std::string path = dir.Path() + "/" + name + ".265";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return FfmpegPictures(path);
}

// Bytes flipped all over, and a stretch cut out of the middle.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Damaged(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> flipped = data, holed = data;
    for (size_t i = 150; i < flipped.size(); i += 613)
        flipped[i] ^= 0x24;
    holed.erase(holed.begin() + long(holed.size() * 2 / 5), holed.begin() + long(holed.size() * 3 / 5));
    return {{"flipped", flipped}, {"holed", holed}};
}

int32_t CallerWays(const MtCounts &c)
{
    int32_t n = 0;
    for (int w = kHevcMtCallerNoWavefront; w < kHevcMtWays; ++w)
        n += c.ways[w];
    return n;
}

// Two intra pictures of 512x256 in CTBs of 32, each one slice segment of
// eight tiles (four columns, two rows) with their entry points, filtered
// across the tiles' edges or not.
std::vector<uint8_t> TilesStream(bool filterAcross)
{
    const std::string across = filterAcross ? "True" : "False";
    return GeneratedStream("gen_tiles8_across" + across,
                           "--family tiles --seed 3 --width 512 --height 256 --ctb 32 --tile-cols 4 --tile-rows 2 "
                           "--frames 2 --set loop_filter_across_tiles=" +
                               across);
}

// x265's streams: wavefronts on and off (one slice a picture), and three
// slices a picture; whole, flushed halfway and damaged.
TEST(HevcMtDispatch, StreamTableWaysAreTakenAndExact)
{
    const std::vector<std::string> &rows = StreamTableRows();
    const struct {
        const char *row;
        HevcMtWay way;
        int32_t jobsPerPicture; // at least
    } cases[] = {
        {"a1_default_416", kHevcMtRowsWavefront, 4}, // 4 CTB rows, one job each
        {"a1_no_wpp", kHevcMtCallerNoWavefront, 0},
        {"b2_slices3", kHevcMtRowsWavefront, 2}, // the slice of two rows
        {"c2_slices3", kHevcMtCallerFewRows, 0}, // P pictures of one CTB row
    };
    size_t errors = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_NE(std::find(rows.begin(), rows.end(), c.row), rows.end());
        const std::vector<uint8_t> data = ReadBytes(StreamTableFile(c.row, ".hevc"));
        const Compared whole = CompareModes("whole", data, {});
        EXPECT_GT(whole.pictures, 2u);
        EXPECT_GT(whole.counts.ways[c.way], 0);
        EXPECT_GE(whole.counts.jobs, c.jobsPerPicture * int32_t(whole.pictures));
        EXPECT_EQ(whole.counts.restored, 0) << "every entry point of a whole stream holds";
        CompareModes("flushed halfway", data, {data.size() / 2}, {HEVCD_DISPLAY_ORDER});
        for (const auto &[name, bytes] : Damaged(data))
            errors += CompareModes(name, bytes, {}, {HEVCD_DISPLAY_ORDER}).errors;
    }
    EXPECT_GT(errors, 0u) << "the damage must reach the error paths";
}

// The counts are of the workers' work alone: a single-thread decoder has
// none. A1's pictures are one wavefront segment of 4 CTB rows each: one job
// a row whatever the number of workers. With its rows moved off their entry
// points, one worker takes the rows in order and stops at the first that
// went wrong, the second of each picture: that row alone is put back.
TEST(HevcMtDispatch, CountsAreOneJobARowAndNoneInSingleThreadMode)
{
    const std::vector<uint8_t> data = ReadBytes(StreamTableFile("a1_default_416", ".hevc"));
    constexpr int32_t kRows = 4; // 240 lines in CTBs of 64
    for (int32_t shift : {0, 1}) {
        SCOPED_TRACE("rows moved by " + std::to_string(shift));
        g_iHevcMtRowStartShift = shift;
        MtCounts single;
        DecodeOptions opt;
        opt.counts = &single;
        const size_t pictures = PictureCalls(DecodeCalls(data, HEVCD_SINGLE_THREAD, HEVCD_DECODE_ORDER, opt));
        EXPECT_GT(pictures, 2u);
        EXPECT_EQ(single.jobs, 0);
        EXPECT_EQ(single.restored, 0);
        EXPECT_EQ(single.staged, 0);
        for (int way = 0; way < kHevcMtWays; ++way)
            EXPECT_EQ(single.ways[way], 0) << "way " << way;
        for (int32_t workers : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            MtCounts multi;
            opt.counts = &multi;
            opt.workers = workers;
            EXPECT_EQ(PictureCalls(DecodeCalls(data, HEVCD_MULTI_THREAD, HEVCD_DECODE_ORDER, opt)), pictures);
            EXPECT_EQ(multi.ways[kHevcMtRowsWavefront], int32_t(pictures));
            if (shift == 0) {
                EXPECT_EQ(multi.jobs, kRows * int32_t(pictures));
                EXPECT_EQ(multi.restored, 0);
            } else if (workers == 1) {
                EXPECT_EQ(multi.jobs, 2 * int32_t(pictures)) << "the first row and the one that went wrong";
                EXPECT_EQ(multi.restored, int32_t(pictures));
            } else {
                EXPECT_GE(multi.restored, int32_t(pictures));
            }
        }
        g_iHevcMtRowStartShift = 0;
    }
}

// Streams x265 cannot make: tiles (with one slice or several a picture),
// slices ending inside CTB rows, dependent segments on wavefronts.
TEST(HevcMtDispatch, GeneratedTilesSlicesAndWavefrontsAreExact)
{
    if (!HaveGenerator())
        GTEST_SKIP() << "tools/hevcgen.py is not there yet";
    MtCounts total[3];
    const char *families[3] = {"tiles", "slices", "wpp"};
    // Tiles: seeds 5 and 10 give pictures of several slices, 2 and 26 of one.
    const std::vector<int> seeds[3] = {{2, 5, 10, 26}, {1, 2, 3}, {1, 2, 3}};
    size_t errors = 0;
    for (int f = 0; f < 3; ++f)
        for (int seed : seeds[f]) {
            const std::string name = std::string(families[f]) + std::to_string(seed);
            SCOPED_TRACE(name);
            const std::vector<uint8_t> data =
                GeneratedStream("gen_" + name, std::string("--family ") + families[f] + " --seed " +
                                                   std::to_string(seed) + " --width 192 --height 128 --frames 3");
            ASSERT_FALSE(data.empty());
            for (int32_t workers : {1, 2, 4}) {
                DecodeOptions opt;
                opt.workers = workers;
                const Compared whole = CompareModes("whole", data, opt);
                EXPECT_EQ(whole.pictures, 3u);
                EXPECT_EQ(whole.counts.restored, 0) << "every entry point of a whole stream holds";
                for (int w = 0; w < kHevcMtWays; ++w)
                    total[f].ways[w] += whole.counts.ways[w];
                total[f].jobs += whole.counts.jobs;
                if (workers == kHevcMtWorkers)
                    for (const auto &[damage, bytes] : Damaged(data))
                        errors += CompareModes(damage, bytes, opt, {HEVCD_DISPLAY_ORDER}).errors;
            }
        }
    EXPECT_GT(total[0].ways[kHevcMtTiles], 0);
    EXPECT_GT(total[0].jobs, 0);
    EXPECT_GT(total[1].ways[kHevcMtCallerNoWavefront], 0);
    EXPECT_GT(total[2].ways[kHevcMtRowsWavefront], 0);
    EXPECT_GT(total[2].jobs, 0);
    EXPECT_GT(errors, 0u) << "the damage must reach the error paths";
}

// Eight tiles a segment: one job a tile with one, two and four workers,
// the calls of single-thread mode, and the pictures of ffmpeg.
TEST(HevcMtDispatch, TilesOfASegmentDecodeAtOnceAsFfmpegDecodesThem)
{
    if (!HaveGenerator())
        GTEST_SKIP() << "tools/hevcgen.py is not there yet";
    for (bool across : {true, false}) {
        SCOPED_TRACE(across ? "filtered across tiles" : "tiles filtered apart");
        const std::vector<uint8_t> data = TilesStream(across);
        ASSERT_FALSE(data.empty());
        for (int32_t workers : {1, 2, 4}) {
            SCOPED_TRACE(workers);
            DecodeOptions opt;
            opt.workers = workers;
            opt.maxWidth = 512;
            opt.maxHeight = 256;
            const Compared c = CompareModes("tiles", data, opt);
            EXPECT_EQ(c.pictures, 2u);
            EXPECT_EQ(c.counts.ways[kHevcMtTiles], 2);
            EXPECT_EQ(c.counts.jobs, 2 * 8);
            EXPECT_EQ(CallerWays(c.counts), 0);
            EXPECT_EQ(c.counts.restored, 0);
        }
        kivotest::TempDir dir;
        DecodeOptions opt;
        opt.maxWidth = 512;
        opt.maxHeight = 256;
        EXPECT_EQ(FirstDifference(MultiThreadFrames(data, opt), FfmpegPicturesOf(dir, "tiles", data)), "");
    }
}

// Wavefront pictures one, three and four CTBs wide, five rows, with
// dependent segments: below four CTBs the calling thread decodes them (a row
// runs two CTBs behind the one above, so rows that short gain nothing), from
// four on the row jobs do; every picture as ffmpeg decodes it.
TEST(HevcMtDispatch, NarrowWavefrontPicturesDecodeAsFfmpegDecodesThem)
{
    if (!HaveGenerator())
        GTEST_SKIP() << "tools/hevcgen.py is not there yet";
    const struct {
        int columns;
        bool rowJobs;
    } cases[] = {{1, false}, {3, false}, {4, true}};
    kivotest::TempDir dir;
    for (const auto &c : cases) {
        const std::string name = "gen_wpp2_" + std::to_string(c.columns) + "ctb_wide";
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = GeneratedStream(
            name, "--family wpp --seed 2 --width " + std::to_string(32 * c.columns) + " --height 160 --ctb 32 --frames 2");
        ASSERT_FALSE(data.empty());
        MtCounts counts;
        DecodeOptions opt;
        opt.counts = &counts;
        const std::vector<Frame> frames = MultiThreadFrames(data, opt);
        EXPECT_EQ(counts.ways[kHevcMtRowsWavefront] > 0, c.rowJobs);
        EXPECT_EQ(counts.jobs > 0, c.rowJobs);
        EXPECT_EQ(frames.size(), 2u);
        EXPECT_EQ(FirstDifference(frames, FfmpegPicturesOf(dir, name, data)), "");
    }
}

// Segments without wavefront rows or tiles: the calling thread parses, the
// workers reconstruct and filter behind it (one worker does both when it is
// alone). With every later stage held back until parsing has filled the ring
// of CTU records, a record reused before its CTU is filtered would change
// the picture; every picture as ffmpeg decodes it, with one slice a picture
// and with several.
TEST(HevcMtDispatch, StagesBehindTheParsingDecodeAsFfmpegDecodesThem)
{
    struct Source {
        std::string name;
        std::vector<uint8_t> data;
    };
    std::vector<Source> sources = {{"a1_no_wpp", ReadBytes(StreamTableFile("a1_no_wpp", ".hevc"))}};
    if (HaveGenerator())
        sources.push_back({"gen_slices2", GeneratedStream("gen_slices2", "--family slices --seed 2 --width 192 "
                                                                         "--height 128 --frames 3")});
    kivotest::TempDir dir;
    for (const Source &s : sources) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.data.empty());
        const std::vector<uint8_t> expected = FfmpegPicturesOf(dir, s.name, s.data);
        ASSERT_FALSE(expected.empty());
        for (bool lagging : {false, true})
            for (int32_t workers : {1, 2, 4}) {
                SCOPED_TRACE(std::to_string(workers) + " workers, lagging " + std::to_string(lagging));
                g_bHevcPipeLagging = lagging;
                MtCounts counts;
                DecodeOptions opt;
                opt.counts = &counts;
                opt.workers = workers;
                const std::vector<Frame> frames = MultiThreadFrames(s.data, opt);
                g_bHevcPipeLagging = false;
                EXPECT_GT(counts.staged, 0);
                EXPECT_EQ(counts.staged, CallerWays(counts)) << "every segment the workers do not take";
                EXPECT_GT(frames.size(), 2u);
                EXPECT_EQ(FirstDifference(frames, expected), "");
            }
    }
}

// Pictures below the smallest size taken in stages (416x240 here, as a
// decoder made as a player makes it sees it) are decoded by the calling
// thread alone; from that size on they go through the stages.
TEST(HevcMtDispatch, OnlyPicturesOfTheStageSizeAndLargerAreDecodedInStages)
{
    const std::vector<uint8_t> data = ReadBytes(StreamTableFile("a1_no_wpp", ".hevc"));
    constexpr int32_t kSamples = 416 * 240;
    const struct {
        int32_t minSamples;
        bool staged;
    } cases[] = {{kSamples, true}, {kSamples + 1, false}, {kHevcStageMinSamples, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minSamples);
        DecodeOptions opt;
        opt.stageMinSamples = c.minSamples;
        const Compared whole = CompareModes("whole", data, opt, {HEVCD_DISPLAY_ORDER});
        EXPECT_GT(whole.pictures, 2u);
        EXPECT_GT(CallerWays(whole.counts), 0);
        EXPECT_EQ(whole.counts.staged, c.staged ? CallerWays(whole.counts) : 0);
    }
}

// Rows made to start one byte off their entry points, either way, or seven
// bytes on: none ends where the row after it starts, so every row after a
// segment's first is put back and decoded again in the calling thread, and
// the calls are those of single-thread mode all the same; tiles likewise.
TEST(HevcMtDispatch, RowsStartedOffTheirEntryPointsArePutBackAndDecodedAgain)
{
    struct Source {
        std::string name;
        std::vector<uint8_t> data;
        HevcMtWay way = kHevcMtRowsWavefront;
    };
    std::vector<Source> sources;
    for (const char *row : {"a1_default_416", "c1_recorder", "d1_b3_100x60"})
        sources.push_back({row, ReadBytes(StreamTableFile(row, ".hevc"))});
    if (HaveGenerator()) {
        sources.push_back({"wpp6", GeneratedStream("gen_wpp6_256x192",
                                                   "--family wpp --seed 6 --width 256 --height 192 --ctb 32 --frames 2")});
        sources.push_back({"tiles", TilesStream(true), kHevcMtTiles});
    }
    size_t errors = 0;
    for (const Source &src : sources)
        for (int32_t shift : {1, -1, 7}) {
            SCOPED_TRACE(src.name + " moved by " + std::to_string(shift));
            g_iHevcMtRowStartShift = shift;
            DecodeOptions opt;
            opt.workers = shift == 7 ? 2 : 4;
            opt.maxWidth = 512;
            opt.maxHeight = 256;
            const Compared c = CompareModes("moved", src.data, opt, {HEVCD_DISPLAY_ORDER});
            // Damage stops the calling thread inside units it put back: they
            // keep what they held before, as in single-thread mode.
            if (shift == 1)
                for (const auto &[damage, bytes] : Damaged(src.data))
                    errors += CompareModes("moved, " + damage, bytes, opt, {HEVCD_DISPLAY_ORDER}).errors;
            g_iHevcMtRowStartShift = 0;
            EXPECT_GT(c.pictures, 1u);
            EXPECT_GT(c.counts.ways[src.way], 0);
            EXPECT_GT(c.counts.restored, 0);
        }
    EXPECT_GT(errors, 0u) << "the damage must reach the error paths";
}

// A picture that lost a slice starting or ending inside a CTB row, with and
// without wavefront rows (the rows after the hole then run in parallel):
// the codes and pictures of single-thread mode, with one, two and four
// workers.
TEST(HevcMtDispatch, SliceLostInsideARowGivesSingleThreadResults)
{
    if (!HaveGenerator())
        GTEST_SKIP() << "tools/hevcgen.py is not there yet";
    const struct {
        const char *family;
        int seed, picture, slice; // the slice segment dropped, counted from 0 in its picture
        HevcMtWay way;
    } cases[] = {
        // Slices of CTBs 0, 1..7 and 8..47: the second goes, mid-row.
        {"wpp", 24, 1, 1, kHevcMtRowsWavefront},
        // Segments 0..19, 20..25, 26..28, 29..42, 43..47: the slice that
        // starts at the third CTB of row 3 goes.
        {"slices", 4, 0, 2, kHevcMtCallerNoWavefront},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        const std::string args = std::string("--family ") + c.family + " --seed " + std::to_string(c.seed) +
                                 " --width 256 --height 192 --ctb 32 --frames 2";
        const std::vector<uint8_t> whole =
            GeneratedStream("gen_" + std::string(c.family) + std::to_string(c.seed) + "_256x192", args);
        ASSERT_FALSE(whole.empty());
        Bytes lost;
        int picture = -1, slice = 0;
        bool dropped = false;
        for (const SeenNal &u : SplitAnnexB(whole)) {
            if (IsFirstSlice(u))
                ++picture, slice = 0;
            if (IsSlice(u) && picture == c.picture && slice++ == c.slice) {
                dropped = true;
                continue;
            }
            AppendNal(lost, u, true);
        }
        ASSERT_TRUE(dropped);
        for (int32_t workers : {1, 2, 4}) {
            DecodeOptions opt;
            opt.workers = workers;
            const Compared r = CompareModes("lost", lost, opt);
            EXPECT_EQ(r.pictures, 2u) << "the picture keeps its other slices";
            EXPECT_GT(r.counts.ways[c.way], 0);
        }
    }
}

// A slice of a wavefront picture (rows 1 and 2 of six CTBs) stops on a QP
// delta out of range in a CTB of its last row; the dependent segment after
// it starts row 3 with the contexts saved after the second CTB of the last
// row that got there, as in single-thread mode, and the picture ends whole.
// The bad CTB is the row's first, second (nothing saved yet) or third. CTBs
// of one coding block and no SAO: nothing after the slice looks at the CTBs
// never parsed. Segments: CTBs 0..5, 6..17, then dependent ones to the end.
TEST(HevcMtDispatch, ARowStoppedNearItsStartLeavesTheContextsOfTheRowAbove)
{
    if (!HaveGenerator())
        GTEST_SKIP() << "tools/hevcgen.py is not there yet";
    for (int bad : {12, 13, 14}) {
        SCOPED_TRACE("bad CTB " + std::to_string(bad));
        const std::string name = "gen_wpp156_bad" + std::to_string(bad);
        const std::vector<uint8_t> data =
            GeneratedStream(name, "--family wpp --seed 156 --width 192 --height 128 --ctb 32 --min-cb 32 --frames 1 "
                                  "--set cu_qp_delta=True --set sao=False --set bad_qp_delta_ctb=" + std::to_string(bad));
        ASSERT_FALSE(data.empty());
        for (int32_t workers : {1, 2, 4}) {
            DecodeOptions opt;
            opt.workers = workers;
            const Compared c = CompareModes(name, data, opt);
            EXPECT_EQ(c.pictures, 1u);
            EXPECT_GT(c.errors, 0u);
            EXPECT_EQ(c.counts.ways[kHevcMtRowsWavefront], 1);
            EXPECT_EQ(c.counts.jobs, 2) << "one job for each row of the slice";
        }
    }
}

// Each kind of harm the damaged-stream harness does (but units larger than
// the stream buffer, which only the buffer sees), on wavefront rows, on
// three slices a picture and on B pictures: the calls of single-thread mode.
// KIVO_HEVC_MUTATION_SEED picks other damage, as for that harness.
TEST(HevcMtDispatch, EveryKindOfDamageGivesSingleThreadResults)
{
    const char *rows[] = {"a1_default_416", "c2_slices3", "d3_b2_max_merge5_no_filters"};
    const Bytes other = ReadBytes(StreamTableFile("b1_default_100x60", ".hevc"));
    size_t errors = 0;
    for (const char *row : rows) {
        const Bytes data = ReadBytes(StreamTableFile(row, ".hevc"));
        const char *seed = std::getenv("KIVO_HEVC_MUTATION_SEED");
        std::mt19937 rng(seed && *seed ? uint32_t(std::atoi(seed)) : 46u);
        for (int m = 0; m < int(Mutation::Count); ++m) {
            if (Mutation(m) == Mutation::OversizedNal)
                continue;
            const Bytes bad = Mutate(data, other, Mutation(m), rng);
            const std::string what = std::string(row) + ", " + MutationName(Mutation(m));
            errors += CompareModes(what, bad, {}, {HEVCD_DISPLAY_ORDER}).errors;
        }
    }
    EXPECT_GT(errors, 0u) << "the damage must reach the error paths";
}

// The row jobs take pictures of up to 70 CTB rows and 120 CTB columns; one
// more row or column and the calling thread decodes the picture, exactly.
TEST(HevcMtDispatch, RowJobsTakeUpToSeventyRowsAndOneHundredTwentyColumns)
{
    const struct {
        int width, height;
        bool rowJobs;
    } cases[] = {
        {64, 70 * 16, true},
        {64, 71 * 16, false},
        {120 * 16, 64, true},
        {121 * 16, 64, false},
    };
    for (const auto &c : cases) {
        const std::string name = "ctb16_" + std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data =
            X265Stream(name, c.width, c.height, 2, "--preset superfast --ctu 16 --sao --bframes 0");
        ASSERT_FALSE(data.empty());
        DecodeOptions opt;
        opt.maxWidth = c.width;
        opt.maxHeight = c.height;
        const Compared r = CompareModes(name, data, opt, {HEVCD_DISPLAY_ORDER});
        EXPECT_EQ(r.pictures, 2u);
        const int32_t rows = c.height / 16;
        if (c.rowJobs) {
            EXPECT_EQ(r.counts.ways[kHevcMtRowsWavefront], 2);
            EXPECT_EQ(r.counts.jobs, 2 * rows);
            EXPECT_EQ(CallerWays(r.counts), 0);
        } else {
            EXPECT_EQ(r.counts.ways[kHevcMtCallerTooLarge], 2);
            EXPECT_EQ(r.counts.jobs, 0);
        }
    }
}

// 1920x1080 in CTBs of 16: 68 rows of 120 CTBs, one job per row.
TEST(HevcMtDispatch, FullHdWithSixteenSampleCtbsTakesTheRowJobs)
{
    const std::vector<uint8_t> data =
        X265Stream("fullhd_ctb16", 1920, 1080, 2, "--preset superfast --ctu 16 --sao --bframes 0");
    ASSERT_FALSE(data.empty());
    DecodeOptions opt;
    opt.maxWidth = 1920;
    opt.maxHeight = 1080;
    const Compared r = CompareModes("1080p", data, opt);
    EXPECT_EQ(r.pictures, 2u);
    EXPECT_EQ(r.counts.ways[kHevcMtRowsWavefront], 2);
    EXPECT_EQ(r.counts.jobs, 2 * 68);
}

} // namespace

} // namespace mt_dispatch_test
