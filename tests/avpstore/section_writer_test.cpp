// The section writer: layout of new sections, blocks and frames as the
// independent format tool's dumper reads them back, bad blocks and the
// results of failed writes.
#include "avpstore/io/av_read_write.h"
#include "avpstore/record/av_write_frame.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/read/read_task_forward.h"
#include "avpstore/io/source_path.h"
#include "common/shfl_frame.h"
#include "common/time_value.h"
#include "store_fixture.h"
#include "read_fixture.h"
#include "section_dump.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <random>

namespace section_writer_test {

namespace {

using avptest::FlatDump;
using avptest::Num;
using avptest::Str;

const GUID kFront = avptest::kFrontDoor;
const GUID kYard = avptest::kYardCamera;
// This is how many frame bytes one 512 KiB block takes: 524,288 - 36 = 524,252. The sums below
// hold only for the default block size.
const uint32_t kPayload = 512 * 1024 - 36;
const uint32_t kStart = 1709632800; // 2024-03-05 10:00:00 UTC

struct FrameSpec {
    GUID channel;
    uint8_t kind = SHFL_MEDIA_VIDEO;
    bool key = false;
    bool special = false;
    uint64_t time = 0; // FILETIME
    uint32_t payload = 0;
};

// Builds one frame as head, media info, an optional extension left zeroed, then random payload.
// Key frames and all sound frames get the extension, so keyFrame is also 1 for sound.
// lengthAfterHead counts all that follows the head, and payloadLength only the payload; the two
// must change together when a part is added.
std::vector<uint8_t> MakeFrame(const FrameSpec &f, std::mt19937 &rng)
{
    bool ext = f.key || f.kind == SHFL_MEDIA_AUDIO;
    uint32_t extLen = ext ? SHFL_EXT_SIZE : 0;
    std::vector<uint8_t> out(SHFL_MIN_FRAME + extLen + f.payload);
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    head.keyFrame = ext ? 1 : 0;
    head.channel = f.channel;
    head.lengthAfterHead = SHFL_MEDIA_INFO_SIZE + extLen + f.payload;
    head.frameTime = f.time;
    _shfl_media_info media{};
    media.mediaKind = f.kind;
    media.extLength = static_cast<uint8_t>(extLen);
    media.special = f.special ? SHFL_SPECIAL_INDEXED : 0;
    media.payloadLength = f.payload;
    media.mediaTime = f.time;
    std::memcpy(out.data(), &head, sizeof head);
    std::memcpy(out.data() + SHFL_HEAD_SIZE, &media, sizeof media);
    for (size_t i = SHFL_MIN_FRAME + extLen; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(rng());
    return out;
}

// Converts Unix seconds and milliseconds to FILETIME units of 100 ns, 10,000 to the millisecond.
// The casts come before the products because kStart times the units per second is far beyond 32
// bits.
uint64_t FileTimeOf(uint32_t seconds, uint32_t ms)
{
    return kFileTimeOf1970 + uint64_t(seconds) * kFileTimeUnitsPerSecond + uint64_t(ms) * 10000;
}

// Frames of two channels, 25 per second, in time order: one with special
// frames and a key frame that spans three blocks, one with sound.
std::vector<std::vector<uint8_t>> TwoChannelFrames(uint32_t seconds)
{
    // A fixed seed gives the same sizes and payloads on each run, so the block boundaries fall in
    // the same places.
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < seconds * 25; ++i) {
        // Frames are 40 ms apart: i = 26 gives kStart + 1 and 40 ms, and i = 74, the last of three
        // seconds, gives kStart + 2 and 960 ms.
        uint64_t t = FileTimeOf(kStart + i / 25, (i % 25) * 40);
        bool key = i % 25 == 0;
        // Each second opens with a key frame, and the front channel marks frames 5, 10, 15 and 20
        // of the second as special. Its index therefore gains five entries a second, while the
        // yard channel's gains one.
        FrameSpec front{kFront, SHFL_MEDIA_VIDEO, key, !key && i % 5 == 0, t, key ? 30000u : 3000u + uint32_t(rng() % 9000)};
        // Frame 25 is the key frame of the second second. The 25 frames before it fill less than
        // half of the first block, so it starts there, covers the second block whole and ends in
        // the third.
        if (i == 25)
            front.payload = 2 * kPayload + 1000; // touches three blocks
        frames.push_back(MakeFrame(front, rng));
        frames.push_back(MakeFrame({kYard, SHFL_MEDIA_VIDEO, key, false, t, key ? 20000u : 2000u + uint32_t(rng() % 4000)}, rng));
        frames.push_back(MakeFrame({kYard, SHFL_MEDIA_AUDIO, false, false, t, 320}, rng));
    }
    return frames;
}

// Reads the channel straight from its place in the frame head, 8 bytes in. It copies the bytes
// because a byte buffer gives no promise of GUID alignment.
GUID ChannelOf(const std::vector<uint8_t> &frame)
{
    GUID g;
    std::memcpy(&g, frame.data() + 8, sizeof g);
    return g;
}

// Fills one write block per channel as the backup writer does and hands
// full blocks to the writer.
class SectionFeed {
public:
    explicit SectionFeed(CAVWriteFrame &writer) : m_writer(writer) {}

    // AppendFrame takes what fits from the given offset on and returns that count, so a long frame
    // goes round the loop once per block it touches. A block is written as soon as it is full,
    // even if the frame ends exactly there. The failed assertion returns from Add, which also ends
    // the loop: a block that was not written stays full and could take no more bytes.
    void Add(const std::vector<uint8_t> &frame)
    {
        GUID ch = ChannelOf(frame);
        CWriteBlock &b = Block(ch);
        uint32_t len = static_cast<uint32_t>(frame.size());
        for (uint32_t off = 0; off < len;) {
            off += b.AppendFrame(frame.data(), len, off);
            if (b.IsFull()) {
                ASSERT_EQ(Write(ch), WRITE_DATA_OK);
            }
        }
        // Kept as the expected stream of the channel, whole frames back to back, to compare with
        // what the file gives back.
        m_bytes[ch].insert(m_bytes[ch].end(), frame.begin(), frame.end());
    }
    // Writes the partly filled blocks that Add left behind, one per channel at most. It must run
    // before the section is closed, or the tail of each channel is missing from the file. Empty
    // blocks are passed over.
    void Finish()
    {
        for (auto &[ch, b] : m_blocks)
            if (b->Used() > 0) {
                ASSERT_EQ(Write(ch), WRITE_DATA_OK);
            }
    }
    WRITE_DATA_RESULT Write(const GUID &ch)
    {
        CWriteBlock &b = Block(ch);
        WRITE_DATA_RESULT r = m_writer.WriteData(b);
        // The block is emptied only after a good write, so after a failure the same content can be
        // offered again. Reset also clears the channel, which is why it is set anew.
        if (r == WRITE_DATA_OK) {
            b.Reset();
            b.SetChannel(ch);
        }
        return r;
    }
    CWriteBlock &Block(const GUID &ch)
    {
        // The lookup itself inserts a null pointer for a new channel, and the block is made on
        // that first use.
        auto &b = m_blocks[ch];
        if (!b) {
            b = std::make_unique<CWriteBlock>();
            b->SetChannel(ch);
        }
        return *b;
    }
    const std::vector<uint8_t> &Bytes(const GUID &ch) { return m_bytes[ch]; }

private:
    CAVWriteFrame &m_writer;
    std::map<GUID, std::unique_ptr<CWriteBlock>, GuidLess> m_blocks;
    std::map<GUID, std::vector<uint8_t>, GuidLess> m_bytes;
};

// The payload bytes of each channel's blocks, in block order.
std::map<GUID, std::vector<uint8_t>, GuidLess> ChannelBytes(const std::string &path)
{
    std::map<GUID, std::vector<uint8_t>, GuidLess> out;
    CAVReadWrite rw;
    rec_file_header h;
    if (!rw.Open(avptest::RegisterPath(path, 0, 0), 0, AVP_ACCESS_READ) || !rw.ReadFileHeader(h))
        return out;
    CReadBlock block;
    for (unsigned n = 0; n < h.usedBlocks; ++n) {
        // A block whose trailer names another section GUID does not belong to the present layout,
        // since laying a file out again gives it a new GUID. Such blocks and unreadable ones add
        // nothing to the result.
        if (!rw.ReadDataBlock(h, n, block) || block.Trailer()->sectionGuid != h.sectionGuid)
            continue;
        auto &bytes = out[block.Trailer()->channel];
        bytes.insert(bytes.end(), block.Data(), block.Data() + block.Trailer()->used);
    }
    rw.Close();
    return out;
}

// The parameters are static and some tests change the block size or key frame density, so they are
// reset on both sides of each test. Each test gets its own directory, which lets the dump checks
// address its only section as sections.0.
class SectionWriter : public ::testing::Test {
protected:
    void SetUp() override { CAVPParameter::ResetDefaults(); }
    void TearDown() override { CAVPParameter::ResetDefaults(); }
    std::string Section(const char *name = "Front door_20240305100000") { return m_dir.File(name); }

    kivotest::TempDir m_dir;
};

// The numbers follow from 2 GiB in blocks of 512 KiB, 4,096 in all: the header in block 0, owners
// in block 1, the index in blocks 2 to 8, data from block 9. That leaves 4,096 - 9 = 4,087 data
// blocks. The index holds 131,072 entries of 28 bytes, 3,670,016 bytes or exactly seven blocks.
TEST_F(SectionWriter, NewBackupSectionHasTheTwoGigabyteGeometry)
{
    // A UTF-8 name is kept: the OEM code page is UTF-8 here.
    std::string path = Section("前门_20240305100000");
    CAVWriteFrame w;
    ASSERT_TRUE(w.OpenBackupSection(path.c_str()));
    EXPECT_TRUE(std::filesystem::exists(path));
    rec_file_header h = w.Header();
    EXPECT_EQ(h.magic, REC_FILE_MAGIC);
    EXPECT_EQ(h.state, SECTION_STATE_OPEN);
    EXPECT_EQ(h.kind, 3);
    EXPECT_EQ(h.closeCounter, 0);
    EXPECT_EQ(h.blockSize, 512u * 1024);
    EXPECT_EQ(h.ownerFirst, 1);
    EXPECT_EQ(h.ownerBlocks, 1);
    EXPECT_EQ(h.indexFirst, 2);
    EXPECT_EQ(h.indexBlocks, 7);
    EXPECT_EQ(h.firstDataBlock, 9);
    EXPECT_EQ(h.firstTime, NO_FRAME_TIME);
    EXPECT_EQ(w.DataBlocks(), 4087u);
    EXPECT_EQ(w.IndexCapacity(), 131072u);
    EXPECT_EQ(w.FreeBlocks(), 4087u);
    EXPECT_FALSE(IsNullGuid(h.sectionGuid));

    // Closed without a block: empty, the close counter untouched.
    section_summary s;
    ASSERT_TRUE(w.Close(s));
    EXPECT_EQ(s.state, SECTION_STATE_EMPTY);
    EXPECT_EQ(s.closeCounter, 0);
    EXPECT_EQ(s.kind, 3u);
    EXPECT_EQ(s.badBlocks, 0);
    // The dumper reads the file on its own, so a mistake shared by the writer and the store's
    // readers would still show here.
    FlatDump d = avptest::DumpPath(m_dir.Path());
    EXPECT_EQ(Num(d, "sections.0.header.state"), 0u);
    EXPECT_EQ(Num(d, "sections.0.header.first_data_block"), 9u);
    EXPECT_EQ(Num(d, "sections.0.data_blocks"), 4087u);
    EXPECT_EQ(Num(d, "sections.0.index_capacity"), 131072u);
    EXPECT_EQ(Str(d, "sections.0.header.section_guid"), GuidToString(h.sectionGuid));
    EXPECT_EQ(Str(d, "sections.0.valid"), "true");
}

// Checks one written section in three ways: raw blocks against the bytes fed in, frames through
// CReadAllFrame, and the dumper's view of header, owners and index.
TEST_F(SectionWriter, WrittenSectionReadsBackAsTheDumperSeesIt)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    std::string path = Section();
    CAVWriteFrame w;
    ASSERT_TRUE(w.OpenBackupSection(path.c_str()));
    GUID layout = w.Header().sectionGuid;
    SectionFeed feed(w);
    auto frames = TwoChannelFrames(3);
    for (const auto &f : frames)
        feed.Add(f);
    feed.Finish();
    // Copied before the close, so that the dump of the closed file can be held against the counts
    // the writer had at the end.
    rec_file_header open = w.Header();
    section_summary s;
    ASSERT_TRUE(w.Close(s));
    EXPECT_EQ(s.state, SECTION_STATE_CLOSED);
    EXPECT_EQ(s.closeCounter, 1);
    EXPECT_EQ(s.firstTime, kStart);
    // Times in the summary are whole seconds: the last frame, at 2.96 s, counts as kStart + 2.
    EXPECT_EQ(s.lastTime, kStart + 2);

    // Every channel's bytes come back in block order exactly as written.
    auto bytes = ChannelBytes(path);
    EXPECT_TRUE(bytes[kFront] == feed.Bytes(kFront));
    EXPECT_TRUE(bytes[kYard] == feed.Bytes(kYard));

    // Read back through the section readers: every frame byte for byte.
    GUID source = avptest::RegisterPath(path, 0, 0);
    CReadBlockManager pool;
    for (const GUID &ch : {kFront, kYard}) {
        SCOPED_TRACE(GuidToString(ch));
        // Each task has its own Grow and Shrink of the pool, and gives its blocks back before the
        // pool shrinks.
        pool.Grow();
        CReadAllFrame task(GUID_NULL, ch, source, 0, &pool);
        // The end second is included as a whole: frames up to kStart + 2 and 960 ms must come
        // back, or the counts below differ.
        ASSERT_TRUE(task.Start(kStart, kStart + 2, FileTimeOf(kStart, 0)));
        std::vector<avptest::Delivered> got = avptest::DrainTask(task);
        task.ReleaseBlocks();
        pool.Shrink();
        std::vector<std::string> want;
        for (const auto &f : frames)
            if (ChannelOf(f) == ch)
                want.emplace_back(f.begin(), f.end());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(got[i].bytes == want[i]) << i;
    }
    pool.Clear();

    FlatDump d = avptest::DumpPath(m_dir.Path());
    const std::string at = "sections.0.";
    EXPECT_EQ(d.count(at + "errors.count"), 0u) << Str(d, at + "errors.0");
    EXPECT_EQ(Num(d, at + "header.state"), 2u);
    EXPECT_EQ(Num(d, at + "header.close_counter"), 1u);
    EXPECT_EQ(Num(d, at + "header.used_blocks"), open.usedBlocks);
    EXPECT_EQ(Num(d, at + "header.index_entries"), open.indexEntries);
    EXPECT_EQ(Num(d, at + "header.first_time"), kStart);
    EXPECT_EQ(Num(d, at + "header.last_time"), kStart + 2u);
    EXPECT_EQ(Str(d, at + "header.section_guid"), GuidToString(layout));
    ASSERT_EQ(Num(d, at + "owners.count"), open.usedBlocks);
    // The owner table must name, for each used block, the same channel as that block's own
    // trailer.
    for (unsigned n = 0; n < open.usedBlocks; ++n)
        EXPECT_EQ(Str(d, at + "owners." + std::to_string(n)), Str(d, at + "blocks." + std::to_string(n) + ".channel"));

    // The index lists the video key and special frames the dumper found,
    // by block and offset, with the blocks each touches.
    for (const GUID &ch : {kFront, kYard}) {
        size_t written = 0;
        // The comparison adds 0 or 1. Three seconds give 75 frames for the front channel and 150
        // for the yard, whose sound frames count too.
        for (const auto &f : frames)
            written += ChannelOf(f) == ch;
        EXPECT_EQ(Num(d, at + "frames." + GuidToString(ch) + ".count"), written);
    }
    std::vector<std::string> expected = avptest::IndexOfFrames(d, "sections.0", {GuidToString(kFront), GuidToString(kYard)});
    // Guards against two empty lists comparing equal. The frames here call for 18 entries: 15 for
    // the front channel and 3 for the yard.
    EXPECT_GT(expected.size(), 10u);
    EXPECT_EQ(avptest::DumpedIndex(d, "sections.0"), expected); // also in block order
    EXPECT_EQ(Num(d, at + "frames." + GuidToString(kFront) + ".25.blocks"), 3u);
}

TEST_F(SectionWriter, FailedWritesGiveTheirResults)
{
    std::string path = Section();
    CAVWriteFrame w;
    ASSERT_TRUE(w.OpenBackupSection(path.c_str()));
    rec_file_header h = w.Header();
    // Gives the byte offset in the file of data block n, counted from the first data block: n = 0
    // is 9 * 524,288 = 4,718,592.
    auto dataBlock = [&](uint32_t n) { return (uint64_t(h.firstDataBlock) + n) * h.blockSize; };
    SectionFeed feed(w);
    std::mt19937 rng(1);
    // This small frame does not fill the block, so Add writes nothing and the block stays in the
    // feed for the attempts below.
    feed.Add(MakeFrame({kFront, SHFL_MEDIA_VIDEO, true, false, FileTimeOf(kStart, 0), 1000}, rng));

    // The last two fields are the header's counts after the attempt. Only EIO uses up a block and
    // marks it bad; after ENOSPC or ENODEV the next attempt goes to the same place.
    struct Case {
        int err;
        WRITE_DATA_RESULT result;
        uint16_t usedAfter;
        uint16_t badAfter;
    };
    // Each case fails the write of the next data block once.
    const Case cases[] = {
        {ENOSPC, WRITE_DATA_NO_ROOM, 0, 0},
        {ENODEV, WRITE_DATA_FAILED, 0, 0},
        {EIO, WRITE_DATA_BAD_TRACK, 1, 1},
        {EIO, WRITE_DATA_BAD_TRACK, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        // Worked out afresh on each turn because a bad block moves the next write on by one.
        uint64_t next = dataBlock(w.Header().usedBlocks);
        avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
            // Only a write at exactly that offset fails, so writes elsewhere in the file, such as
            // to its header or tables, are left alone.
            return op == plat::FileOp::Write && off == next ? c.err : 0;
        });
        // The same block is offered each time; a failed write must leave its content whole for the
        // good write after the loop.
        EXPECT_EQ(w.WriteData(feed.Block(kFront)), c.result);
        EXPECT_EQ(w.Header().usedBlocks, c.usedAfter);
        EXPECT_EQ(w.Header().badBlocks, c.badAfter);
        EXPECT_EQ(w.FreeBlocks(), 4087u - c.usedAfter);
    }
    ASSERT_EQ(w.WriteData(feed.Block(kFront)), WRITE_DATA_OK);
    // Bad blocks count as used: two bad ones and the one just written.
    EXPECT_EQ(w.Header().usedBlocks, 3);
    section_summary s;
    ASSERT_TRUE(w.Close(s));
    EXPECT_EQ(s.badBlocks, 0x34);
    EXPECT_EQ(s.closeCounter, 1);

    CAVReadWrite rw;
    std::vector<GUID> owners;
    ASSERT_TRUE(rw.Open(avptest::RegisterPath(path, 0, 0), 0, AVP_ACCESS_READ));
    ASSERT_TRUE(rw.ReadFileHeader(h));
    ASSERT_TRUE(rw.ReadOwnerTable(h, owners));
    rw.Close();
    // A bad block is recorded in the owner table by a special GUID in the place of a channel.
    EXPECT_EQ(owners, (std::vector<GUID>{BAD_BLOCK_GUID, BAD_BLOCK_GUID, kFront}));
    EXPECT_EQ(h.badBlocks, 2);

    // Laid out again with the same geometry: a new layout GUID, the bad
    // blocks kept, and both skipped by one write.
    CAVWriteFrame again;
    ASSERT_TRUE(again.OpenBackupSection(path.c_str()));
    // h was read back from the file above, so this compares the new layout with the closed one.
    EXPECT_NE(again.Header().sectionGuid, h.sectionGuid);
    EXPECT_EQ(again.Header().closeCounter, 1);
    EXPECT_EQ(again.Header().badBlocks, 2);
    SectionFeed feed2(again);
    feed2.Add(MakeFrame({kYard, SHFL_MEDIA_VIDEO, true, false, FileTimeOf(kStart, 0), 1000}, rng));
    feed2.Finish();
    // One write took the count from 0 to 3: it passed over blocks 0 and 1 and landed in block 2,
    // where the front channel's block had been.
    EXPECT_EQ(again.Header().usedBlocks, 3);
    ASSERT_TRUE(again.Close(s));
    EXPECT_EQ(ChannelBytes(path)[kYard], feed2.Bytes(kYard));
}

TEST_F(SectionWriter, FullSectionAndFullIndexGiveNoRoom)
{
    std::string path = Section();
    CAVWriteFrame w;
    ASSERT_TRUE(w.OpenBackupSection(path.c_str()));
    CWriteBlock block;
    block.SetChannel(kFront);
    // Every data block turns bad: the section fills without a byte written.
    {
        avptest::FaultPlan faults([](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
            // Every write fails with EIO, and each call uses up one block, so 4,087 calls leave no
            // free block.
            return op == plat::FileOp::Write ? EIO : 0;
        });
        for (uint32_t n = 0; n < w.DataBlocks(); ++n)
            ASSERT_EQ(w.WriteData(block), WRITE_DATA_BAD_TRACK);
    }
    // With no fault function the plan only counts, which shows that a full section is refused
    // before any write reaches the file.
    avptest::FaultPlan counter;
    EXPECT_EQ(w.WriteData(block), WRITE_DATA_NO_ROOM);
    EXPECT_EQ(counter.Writes(), 0);
    EXPECT_EQ(w.FreeBlocks(), 0u);
    section_summary s;
    w.Close(s);

    // An index of one block takes 18,724 entries; blocks of 68-byte key
    // frames bring 7,710 each, so the third block does not fit.
    CAVPParameter::KeyframeDensity = 64u << 20;
    CAVWriteFrame small;
    ASSERT_TRUE(small.OpenBackupSection(Section("small").c_str()));
    EXPECT_EQ(small.IndexCapacity(), 18724u);
    std::mt19937 rng(3);
    // A special frame is indexed like a key frame but carries no extension, which keeps it down to
    // 68 bytes.
    auto tiny = MakeFrame({kFront, SHFL_MEDIA_VIDEO, false, true, FileTimeOf(kStart, 0), 0}, rng);
    WRITE_DATA_RESULT results[3];
    for (auto &r : results) {
        block.Reset();
        block.SetChannel(kFront);
        // The loop ends on the first frame that is cut short, and that frame has its index entry
        // too: 7,709 whole frames take 524,212 bytes, and the 7,710th gets the last 40.
        while (block.AppendFrame(tiny.data(), uint32_t(tiny.size()), 0) == tiny.size()) {
        }
        r = small.WriteData(block);
    }
    EXPECT_EQ(results[0], WRITE_DATA_OK);
    EXPECT_EQ(results[1], WRITE_DATA_OK);
    EXPECT_EQ(results[2], WRITE_DATA_NO_ROOM);
    // The refused block adds none of its entries: with it the count would be 23,130, over the
    // 18,724 there is room for.
    EXPECT_EQ(small.Header().indexEntries, 2 * 7710u);
    small.Close(s);
}

TEST_F(SectionWriter, LayoutsTheHeaderCannotHoldAreRefused)
{
    struct Case {
        uint32_t blockSize;
        uint32_t density;
        bool ok;
    };
    // The block counts are 2 GiB divided by the block size. In the last case an entry of 28 bytes
    // for every 28 bytes of section makes an index of about 2 GiB by itself.
    const Case cases[] = {
        {32768, 16384, true},  // 65,536 blocks: the most a section has
        {16384, 16384, false}, // 131,072 blocks
        {512 * 1024, 28, false}, // the index alone is longer than the section
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blockSize);
        CAVPParameter::BlockSize = c.blockSize;
        CAVPParameter::KeyframeDensity = c.density;
        CAVWriteFrame w;
        // The block size in the name gives each case a new file, so no case meets the layout of
        // another.
        std::string path = Section(("layout" + std::to_string(c.blockSize)).c_str());
        EXPECT_EQ(w.OpenBackupSection(path.c_str()), c.ok);
        section_summary s;
        if (c.ok)
            w.Close(s);
    }
}

TEST(WriteBlocks, FramesSplitOverBlocksCountTheBlocksTheyTouch)
{
    // There is no fixture to reset the parameters here, and kPayload is right only for the default
    // block size.
    CAVPParameter::ResetDefaults();
    std::mt19937 rng(5);
    CWriteBlock b;
    b.SetChannel(kFront);
    auto audio = MakeFrame({kFront, SHFL_MEDIA_AUDIO, false, false, FileTimeOf(kStart, 0), 100}, rng);
    // With a payload of kPayload the frame's headers alone push it past one block, so it is split
    // wherever it starts.
    auto big = MakeFrame({kFront, SHFL_MEDIA_VIDEO, true, false, FileTimeOf(kStart + 1, 0), kPayload}, rng);
    EXPECT_EQ(b.AppendFrame(audio.data(), uint32_t(audio.size()), 0), audio.size());
    EXPECT_EQ(b.FirstTime(), 0u); // sound frames carry no block time
    EXPECT_TRUE(b.IndexEntries().empty());
    uint32_t taken = b.AppendFrame(big.data(), uint32_t(big.size()), 0);
    EXPECT_EQ(taken, kPayload - audio.size());
    EXPECT_TRUE(b.IsFull());
    ASSERT_EQ(b.IndexEntries().size(), 1u);
    const keyframe_index_entry &e = b.IndexEntries().front();
    EXPECT_EQ(e.offset, audio.size());
    // The count is known from the frame's length when its first part goes in: what is left over is
    // only the sound frame's size plus the big frame's headers.
    EXPECT_EQ(e.blockCount, 2); // the rest fits in one more block
    EXPECT_EQ(e.flag, 0);
    EXPECT_EQ(e.time, kStart + 1);
    EXPECT_EQ(b.FirstTime(), kStart + 1);

    // The continuation notes the time but makes no second entry.
    b.Reset();
    EXPECT_EQ(b.Used(), 0u);
    EXPECT_TRUE(IsNullGuid(b.Trailer()->channel));
    b.SetChannel(kFront);
    // The offset, not zero, tells AppendFrame that this is the rest of a frame already begun in
    // another block.
    EXPECT_EQ(b.AppendFrame(big.data(), uint32_t(big.size()), taken), big.size() - taken);
    EXPECT_TRUE(b.IndexEntries().empty());
    EXPECT_EQ(b.LastTime(), kStart + 1);

    // A chained frame's entry: 1 when it fits, else the further blocks.
    b.AddIndexEntry(100, kStart + 2, 1);
    // This length fills the room left here, then one whole block, and puts one byte in a third,
    // hence the count of 3.
    b.AddIndexEntry(b.Room() + kPayload + 1, kStart + 2, 0);
    EXPECT_EQ(b.IndexEntries().front().blockCount, 1);
    EXPECT_EQ(b.IndexEntries().back().blockCount, 3);
    EXPECT_EQ(b.IndexEntries().front().flag, 1);
}

// PutBlock hands a block back with its content, while ReturnBlock empties it or, if the pool still
// owes a removal, deletes it. Total covers both free blocks and those in use.
TEST(WriteBlocks, PoolKeepsOrShrinksReturnedBlocks)
{
    CAVPParameter::ResetDefaults();
    CWriteBlockManager pool;
    ASSERT_TRUE(pool.AddBlocks(3));
    CWriteBlock *a = pool.TakeBlock();
    CWriteBlock *b = pool.TakeBlock();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool.InUse(), 2u);
    EXPECT_EQ(pool.FreeCount(), 1u);
    a->SetChannel(kFront);
    a->AppendBytes("abc", 3);
    pool.PutBlock(a); // unchanged, taken first again
    EXPECT_EQ(pool.TakeBlock(), a);
    EXPECT_EQ(a->Used(), 3u);
    // Both a and b are in use, so only the third block can go at once; the other removal waits for
    // the next ReturnBlock.
    pool.RemoveBlocks(2); // one free block goes now, one is owed
    EXPECT_EQ(pool.Total(), 2u);
    pool.ReturnBlock(b); // owed: deleted
    EXPECT_EQ(pool.Total(), 1u);
    pool.ReturnBlock(a); // reset and kept
    EXPECT_EQ(pool.FreeCount(), 1u);
    EXPECT_EQ(pool.InUse(), 0u);
    // Only one block is left, so this is the one that held "abc"; its zero length shows that
    // ReturnBlock emptied it.
    CWriteBlock *again = pool.TakeBlock();
    EXPECT_EQ(again->Used(), 0u);
    pool.ReturnBlock(again);
    pool.Clear();
    EXPECT_EQ(pool.Total(), 0u);
}

} // namespace

} // namespace section_writer_test
