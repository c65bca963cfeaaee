// The block queues the section readers plan from a header, an index and an
// owner table; index entries are taken from the disk and may be damaged.
#include "avpstore/read/av_read_all_frame.h"
#include "avpstore/read/av_read_back_frame.h"
#include "avpstore/read/av_read_key_frame.h"
#include "avpstore/io/read_block_manager.h"
#include "section_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace reader_queue_test {

namespace {

using avptest::SectionBuilder;

const GUID kChannel = StringToGuid("{11111111-2222-3333-4444-555555555555}");
const GUID kOther = StringToGuid("{99999999-2222-3333-4444-555555555555}");

// (block, sequence, offset) of every queued reference.
typedef std::vector<std::tuple<int, int, int>> QueueRows;

constexpr int W = READ_SEQUENCE_WHOLE;
constexpr int N = 1000; // added to a block of the next section

QueueRows Rows(const CAVReadBase &reader)
{
    QueueRows rows;
    for (const read_block_ref &r : reader.Queue())
        rows.emplace_back(r.block + (r.next ? N : 0), r.sequence, r.offset);
    return rows;
}

class ReaderQueue : public ::testing::Test {
protected:
    void SetUp() override { CAVPParameter::ResetDefaults(); }

    GUID Write(SectionBuilder &b, uint32_t indexOverride = 0)
    {
        return b.Write(m_tmp.File("section" + std::to_string(m_files++)), indexOverride);
    }

    kivotest::TempDir m_tmp;
    int m_files = 0;
};

TEST_F(ReaderQueue, BackwardGroupsComeLatestFirstWithTheKeyFrameAgainBeforeItsSpecialFrames)
{
    SectionBuilder b(kChannel);
    b.Own(std::vector<GUID>(6, kChannel));
    b.Index(b.Entry(0, 0, 100, 10));    // K1
    b.Index(b.Entry(1, 1, 101, 20));    // S1
    b.Index(b.Entry(2, 1, 102, 30, 2)); // S2 over blocks 2 and 3
    b.Index(b.Entry(4, 0, 103, 40));    // K2
    GUID source = Write(b);

    CAVReadBackFrame reader(kChannel);
    ASSERT_TRUE(reader.OpenSection(source, 0));
    std::set<uint32_t> keyTimes;
    ASSERT_TRUE(reader.Start(0, 200, keyTimes));
    EXPECT_EQ(Rows(reader), (QueueRows{{4, 0, 40}, {0, 0, 10}, {2, 0, 30}, {3, 1, 0}, {1, 0, 20}, {0, 0, 10}}));
    EXPECT_EQ(keyTimes, std::set<uint32_t>{100});
}

TEST_F(ReaderQueue, AllFramesStartAtTheKeyFrameOfTheWantedTime)
{
    SectionBuilder b(kChannel);
    b.Own({kChannel, kOther, kChannel, kChannel, kChannel, kChannel});
    b.Index(b.Entry(0, 0, 100, 10));
    b.Index(b.Entry(2, 1, 102, 20));
    b.Index(b.Entry(3, 0, 104, 30));
    b.Index(b.Entry(5, 0, 108, 40));
    b.LastTime(110);
    GUID source = Write(b);

    struct Case {
        uint32_t start, end;
        bool ok;
        QueueRows rows;
        uint32_t special;
    } cases[] = {
        // before the first key frame, which has bytes of the record before
        // it (the rest of a group begun in the section before): from the
        // record's first block; end after 104 is block 5
        {50, 105, true, {{0, 0, 0}, {2, W, 0}, {3, W, 0}, {4, W, 0}, {5, W, 0}}, 0},
        // inside the first group, after its special frame
        {103, 103, true, {{0, 0, 10}, {2, W, 0}, {3, W, 0}}, 102},
        // at a special frame's second: from the key frame, every frame (the
        // special frame may come after the wanted time in its second)
        {102, 103, true, {{0, 0, 10}, {2, W, 0}, {3, W, 0}}, 0},
        // at a key frame's second: from the key frame before (frames of the
        // second may come before it), after its special frame; no entry
        // after the end: the last block in use
        {104, 200, true, {{0, 0, 10}, {2, W, 0}, {3, W, 0}, {4, W, 0}, {5, W, 0}}, 102},
        // after the last entry, while the section's frames reach the time:
        // from the last key frame; after the section's last second: nothing
        {109, 200, true, {{5, 0, 40}}, 0},
        {110, 200, true, {{5, 0, 40}}, 0},
        {111, 200, false, {}, 0},
        // time 0: every block of the record, whole
        {0, 101, true, {{0, W, 0}, {2, W, 0}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        CAVReadAllFrame reader(kChannel);
        ASSERT_TRUE(reader.OpenSection(source, 0));
        uint32_t special = 99;
        EXPECT_EQ(reader.Start(c.start, c.end, 0, &special), c.ok);
        EXPECT_EQ(Rows(reader), c.rows);
        EXPECT_EQ(special, c.special);
    }
}

TEST_F(ReaderQueue, KeyFramesQueueEachIndexedBlockOnce)
{
    SectionBuilder b(kChannel);
    b.Own(std::vector<GUID>(5, kChannel));
    b.Index(b.Entry(0, 0, 100, 10));
    b.Index(b.Entry(0, 0, 101, 5000)); // same block, one block long: read with the first
    b.Index(b.Entry(2, 0, 102, 20, 3));
    b.Index(b.Entry(4, 0, 103, 30)); // the long frame's last block: already queued
    b.Index(b.Entry(4, 0, 110, 40));
    GUID source = Write(b);

    CAVReadKeyFrame reader(kChannel);
    ASSERT_TRUE(reader.OpenSection(source, 0));
    uint32_t special = 0;
    ASSERT_TRUE(reader.Start(0, 105, &special));
    // From the section's start the first indexed frame's block is read
    // whole: what lies before the frame may finish a frame cut at the end of
    // the section before.
    EXPECT_EQ(Rows(reader), (QueueRows{{0, READ_SEQUENCE_WHOLE, 0}, {2, 0, 20}, {3, 1, 0}, {4, 2, 0}}));
}

TEST_F(ReaderQueue, PreviousKeyFrameQueuesTheKeyFrameAndItsLastSpecialFrame)
{
    struct Case {
        std::vector<uint8_t> flags;
        QueueRows rows;
        std::set<uint32_t> keyTimes;
    } cases[] = {
        {{0, 1, 0}, {{2, 0, 0}}, {}},
        {{0, 0, 1}, {{1, 0, 0}, {2, 0, 0}}, {101}},
    };
    for (const Case &c : cases) {
        SectionBuilder b(kChannel);
        b.Own(std::vector<GUID>(3, kChannel));
        for (uint16_t i = 0; i < 3; ++i)
            b.Index(b.Entry(i, c.flags[i], 100 + i));
        GUID source = Write(b);
        CAVReadPreviousKeyFrame reader(kChannel);
        ASSERT_TRUE(reader.OpenSection(source, 0));
        std::set<uint32_t> keyTimes;
        ASSERT_TRUE(reader.Start(150, 150, keyTimes));
        EXPECT_EQ(Rows(reader), c.rows);
        EXPECT_EQ(keyTimes, c.keyTimes);
    }
}

// The index knows seconds only: the key frames of the target's own second
// (the group shown may start there) come first, latest first, for the task
// to keep the first before the target's full time; then the last key frame
// of an earlier second. A special frame of the target's second is not
// queued (its key frame would not be decoded first); one of an earlier
// second is, with its key frame.
TEST_F(ReaderQueue, PreviousKeyFrameQueuesTheKeyFramesOfTheTargetsSecondFirst)
{
    struct Case {
        std::vector<std::pair<uint8_t, uint32_t>> entries; // flag, time; one block each
        uint32_t target;
        QueueRows rows;
        std::set<uint32_t> keyTimes;
    } cases[] = {
        {{{0, 100}, {0, 101}, {0, 101}, {0, 102}}, 101, {{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {}},
        {{{0, 100}, {0, 101}, {0, 102}}, 101, {{1, 0, 0}, {0, 0, 0}}, {}},
        // no key frame in the target's second: as before
        {{{0, 100}, {0, 102}}, 101, {{0, 0, 0}}, {}},
        // only the target's second holds key frames
        {{{0, 101}, {0, 102}}, 101, {{0, 0, 0}}, {}},
        {{{0, 100}, {1, 100}, {1, 101}, {0, 101}}, 101, {{3, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.entries.size() << " entries, last " << c.rows.size());
        SectionBuilder b(kChannel);
        b.Own(std::vector<GUID>(c.entries.size(), kChannel));
        for (uint16_t i = 0; i < c.entries.size(); ++i)
            b.Index(b.Entry(i, c.entries[i].first, c.entries[i].second));
        GUID source = Write(b);
        CAVReadPreviousKeyFrame reader(kChannel);
        ASSERT_TRUE(reader.OpenSection(source, 0));
        std::set<uint32_t> keyTimes;
        ASSERT_TRUE(reader.Start(c.target, c.target, keyTimes));
        EXPECT_EQ(Rows(reader), c.rows);
        EXPECT_EQ(keyTimes, c.keyTimes);
    }
}

// The last key frame's head lies at offset 500 of the section's last block
// and its index entry counts a second block: the record's first block of the
// next section. Without that section the cut key frame stays as it is in
// a rewind and gives way to the key frame before it.
TEST_F(ReaderQueue, FrameCutAtTheSectionEndContinuesInTheNextSection)
{
    SectionBuilder head(kChannel);
    head.Own(std::vector<GUID>(3, kChannel));
    head.Index(head.Entry(0, 0, 100));
    head.Index(head.Entry(1, 0, 102));
    head.Index(head.Entry(2, 0, 104, 500, 2));
    GUID headSource = Write(head);
    SectionBuilder next(kChannel);
    next.Own({kOther, kChannel, kChannel, kChannel});
    next.Index(next.Entry(2, 0, 106, 300));
    GUID nextSource = Write(next);

    enum Reader { BACK, PREVIOUS_KEY, PREVIOUS };
    struct Case {
        Reader reader;
        bool withNext;
        QueueRows rows;
    } cases[] = {
        {BACK, true, {{2, 0, 500}, {N + 1, 1, 0}, {1, 0, 0}, {0, 0, 0}}},
        {BACK, false, {{2, 0, 500}, {1, 0, 0}, {0, 0, 0}}},
        {PREVIOUS_KEY, true, {{2, 0, 500}, {N + 1, 1, 0}}},
        {PREVIOUS_KEY, false, {{1, 0, 0}}},
        // up to the block where the next section's first indexed frame starts
        {PREVIOUS, true, {{2, 0, 500}, {N + 1, W, 0}, {N + 2, W, 0}}},
        {PREVIOUS, false, {{2, 0, 500}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reader " << c.reader << (c.withNext ? " with" : " without")
                                        << " the next section");
        CAVReadBackFrame back(kChannel);
        CAVReadPreviousKeyFrame previousKey(kChannel);
        CAVReadPreviousFrame previous(kChannel);
        CAVReadBase *reader = c.reader == BACK ? static_cast<CAVReadBase *>(&back)
                              : c.reader == PREVIOUS_KEY ? static_cast<CAVReadBase *>(&previousKey)
                                                         : &previous;
        ASSERT_TRUE(reader->OpenSection(headSource, 0));
        if (c.withNext)
            reader->SetNextSection(nextSource, 0);
        std::set<uint32_t> keyTimes;
        uint32_t special = 0;
        if (c.reader == BACK) {
            ASSERT_TRUE(back.Start(0, 200, keyTimes));
        } else if (c.reader == PREVIOUS_KEY) {
            ASSERT_TRUE(previousKey.Start(150, 150, keyTimes));
        } else {
            ASSERT_TRUE(previous.Start(150, 150, 150, &special));
            ASSERT_FALSE(previous.EndReached());
            EXPECT_EQ(previous.QueueNextSectionHead(), c.withNext);
        }
        EXPECT_EQ(Rows(*reader), c.rows);
    }
}

// The next section's block that should continue the cut frame carries no
// trailer of that section: it is passed over, and the section's own blocks
// are still read.
TEST_F(ReaderQueue, AnUnreadableContinuationLeavesTheSectionsOwnBlocks)
{
    SectionBuilder head(kChannel);
    head.Raw(std::string(3 * size_t(head.LeftInBlock()), 'x'));
    head.Index(head.Entry(0, 0, 100));
    head.Index(head.Entry(1, 0, 102));
    head.Index(head.Entry(2, 0, 104, 500, 2));
    GUID headSource = Write(head);
    SectionBuilder next(kChannel);
    next.Own(std::vector<GUID>(2, kChannel)); // blocks without data
    next.Index(next.Entry(1, 0, 106));
    GUID nextSource = Write(next);

    CAVReadBackFrame reader(kChannel);
    ASSERT_TRUE(reader.OpenSection(headSource, 0));
    reader.SetNextSection(nextSource, 0);
    std::set<uint32_t> keyTimes;
    ASSERT_TRUE(reader.Start(0, 200, keyTimes));
    ASSERT_EQ(Rows(reader), (QueueRows{{2, 0, 500}, {N, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    CReadBlockManager pool;
    pool.Grow();
    CReadBlock *block = pool.Take();
    ASSERT_NE(block, nullptr);
    int read = 0;
    while (reader.ReadNextBlock(*block) == READ_NEXT_BLOCK_OK)
        ++read;
    EXPECT_EQ(read, 3);
    EXPECT_TRUE(reader.Queue().empty());
    pool.Return(block);
    pool.Clear();
}

// The data length of a window is the bytes of the frames stamped in it,
// walked head to head over block ends, from the record's first block when
// no indexed frame lies before the window (a group of pictures begun in the
// section before), and scaled no further than the blocks read.
TEST_F(ReaderQueue, DataLengthCountsTheFramesOfItsWindow)
{
    SectionBuilder b(kChannel);
    std::map<uint32_t, uint64_t> bytesAt; // second -> bytes of its frames
    b.Raw(std::string(5000, 'x'));        // the rest of a frame cut at the section before's end
    for (uint32_t t = 98; t < 110; ++t)
        for (int i = 0; i < 2; ++i)
            bytesAt[t] += b.Frame(t, i == 0 && (t == 100 || t == 105), 90000 + 1000 * t).size();
    GUID source = Write(b);
    auto truth = [&](uint32_t from, uint32_t to) {
        uint64_t sum = 0;
        for (auto [t, n] : bytesAt)
            sum += t >= from && t < to ? n : 0;
        return sum;
    };
    CAVReadDataLen reader(kChannel);
    ASSERT_TRUE(reader.Open(source, 0));
    const std::pair<uint32_t, uint32_t> windows[] = {{98, 100}, {100, 105}, {101, 103}, {103, 110}, {90, 120}, {99, 100}};
    for (auto [from, to] : windows) {
        SCOPED_TRACE(std::to_string(from) + "-" + std::to_string(to));
        ASSERT_TRUE(reader.Start(from, to));
        uint64_t until = 0;
        EXPECT_EQ(reader.GetDataLength(1000, &until), truth(from, to));
        EXPECT_EQ(until, FileTimeOfSeconds(to));
    }
    uint64_t until = 0;
    EXPECT_TRUE(reader.Start(110, 120)); // from the last indexed frame before it
    EXPECT_EQ(reader.GetDataLength(1000, &until), 0u);
    EXPECT_FALSE(reader.Start(105, 105));
    // Read one block only: the frames counted up to the last one counted.
    ASSERT_TRUE(reader.Start(98, 110));
    uint64_t part = reader.GetDataLength(1, &until);
    EXPECT_GT(part, 0u);
    EXPECT_LT(part, truth(98, 110));
    EXPECT_GE(until, FileTimeOfSeconds(98));
    EXPECT_LT(until, FileTimeOfSeconds(100));
    reader.CloseSection();
}

TEST_F(ReaderQueue, DamagedIndexEntriesAreIgnored)
{
    SectionBuilder b(kChannel);
    b.Own({kChannel, kOther, kChannel});
    b.Index(b.Entry(0, 0, 100));
    b.Index(b.Entry(900, 0, 105)); // beyond the blocks in use
    b.Index(b.Entry(1, 0, 106));   // a block of another channel
    b.Index(b.Entry(2, 0, 108, 600000)); // offset beyond the payload
    b.Index(b.Entry(2, 0, 110));
    // An entry count far beyond what the index blocks can hold.
    GUID source = Write(b, 0x7FFFFFFF);

    CAVReadAllFrame all(kChannel);
    ASSERT_TRUE(all.OpenSection(source, 0));
    uint32_t special = 0;
    ASSERT_TRUE(all.Start(100, 104, 0, &special));
    // The first usable entry after the end points at block 1 (another
    // channel's, so not queued): the run ends there, never at block 900.
    EXPECT_EQ(Rows(all), (QueueRows{{0, 0, 0}}));

    CAVReadKeyFrame keys(kChannel);
    ASSERT_TRUE(keys.OpenSection(source, 0));
    ASSERT_TRUE(keys.Start(0, 200, &special));
    EXPECT_EQ(Rows(keys), (QueueRows{{0, READ_SEQUENCE_WHOLE, 0}, {2, 0, 0}}));

    CAVReadBackFrame back(kChannel);
    ASSERT_TRUE(back.OpenSection(source, 0));
    std::set<uint32_t> keyTimes;
    ASSERT_TRUE(back.Start(0, 200, keyTimes));
    EXPECT_EQ(Rows(back), (QueueRows{{2, 0, 0}, {0, 0, 0}}));
}

} // namespace

} // namespace reader_queue_test
