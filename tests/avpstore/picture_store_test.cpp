// The picture store over picture files formatted by the format tool, through
// the storage interface's picture calls; the tool's dump of each file is the
// independent view of what was written.
#include "avpstore.h"
#include "avpstore/engine/avp_store_manager.h"
#include "avpstore/picture/picture_store.h"
#include "avpstore/io/source_path.h"
#include "read_fixture.h"
#include "store_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace picture_store_test {

namespace {

namespace fs = std::filesystem;

// Every picture in these tests goes in under this one channel, so pictures differ only by time,
// and a time alone is enough for Read to find one.
const char kChannel[] = "{E5000000-0000-4000-8000-0000000000E5}";
const uint32_t kSecond = 1709632800;
// The picture bytes one data block holds: the 131072-byte block less its 20-byte trailer, 131072 -
// 20 = 131052. One byte more takes a second block.
const uint32_t kChunk = 131052;

// Turns Unix seconds into a FILETIME value: 11644473600 seconds lie between 1601 and 1970, and
// each second has 10000000 ticks of 100 ns. rest adds ticks within the second, so 9999999 is the
// last tick before the next one.
uint64_t FileTimeAt(uint32_t seconds, uint64_t rest = 0)
{
    return (uint64_t(seconds) + 11644473600ull) * 10000000ull + rest;
}

// Makes repeatable bytes, so a test can rebuild the expected content from length and seed instead
// of keeping it. i * 31 alone repeats every 256 bytes; the i >> 13 term shifts that cycle every
// 8192 bytes, so data put back at the wrong offset shows up as a difference. At equal length, two
// different seeds differ in every byte.
std::string Picture(uint32_t length, uint8_t seed)
{
    std::string p(length, '\0');
    for (uint32_t i = 0; i < length; ++i)
        p[i] = char(uint8_t(i * 31 + seed + (i >> 13)));
    return p;
}

// Drives the store through the public AVPSTORE calls and checks the result twice: by reading back
// through the store and by dumping the image with the Python tool. A test first calls MakeFile for
// each file, then Register, and only then Input, Read and Search.
class PictureStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tool and Dump both start python3, so it is asked for before anything is initialised.
        KIVO_REQUIRE_COMMANDS("python3");
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        m_channel = StringToGuid(kChannel);
        CreateGuid(&m_disk);
    }
    void TearDown() override
    {
        // The manager is reached through a static call and outlives the fixture object, so the
        // registered files are dropped here, before the shutdown. Otherwise a later test such as
        // WithoutAStoreNothingIsFoundOrKept could still find them.
        CAVPStoreManager::Enter()->Pictures().Clear();
        AVPSTORE_Quit();
    }

    // A picture file of the tool at base in a new image; returns its GUID.
    GUID MakeFile(uint32_t dataBlocks, uint64_t base = 1 << 20, uint32_t indexBlocks = 1)
    {
        // The running number keeps image names apart when one test makes several files.
        std::string image = m_dir.File("pictures" + std::to_string(m_files.size()) + ".img");
        // The tool prints the length of the file it formatted. That text is parsed below and
        // recorded as the length the header must agree with, and std::stoull throws if the output
        // is not a number.
        std::string length = Tool("picture-file '" + image + "' --data-blocks " + std::to_string(dataBlocks) +
                                  " --index-blocks " + std::to_string(indexBlocks) + " --base " + std::to_string(base));
        GUID file;
        CreateGuid(&file);
        source_path_record rec;
        // These are EXPECT and not ASSERT because a gtest ASSERT can only be used in a function
        // returning void, and this one returns the GUID.
        EXPECT_TRUE(MakeSourcePathRecord(image.c_str(), base, std::stoull(length), 512, rec));
        EXPECT_TRUE(AddSourcePathRecord(file, rec));
        m_files.push_back({image, base});
        // Both vectors grow together, so index i means the same file in m_files and m_refs. The
        // numbers in the references start at 1.
        m_refs.push_back({file, uint32_t(m_refs.size() + 1)});
        return file;
    }
    // Hands over the references gathered so far, so it belongs after the last MakeFile of the
    // test.
    bool Register() { return CAVPStoreManager::Enter()->Pictures().RegisterStore(m_disk, m_refs); }

    std::string Tool(const std::string &args)
    {
        int status = 0;
        // python3 -m finds tools.avpfmt relative to the working directory, hence the cd. Error
        // output is merged in so that a failing run shows its message in the expectation below.
        std::string out = kivotest::RunCommand("cd '" + std::string(KIVO_SOURCE_DIR) + "' && python3 -m tools.avpfmt " +
                                                   args + " 2>&1",
                                               &status);
        EXPECT_EQ(status, 0) << out;
        // The trailing newline of the printed text is cut so callers get the bare value.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // Reads the image from disk while the store may still have it registered, so a test using it
    // also checks that the store's changes have reached the file. The base must be the one the
    // file was formatted at.
    avptest::FlatDump Dump(size_t file = 0)
    {
        return avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) + "' && python3 -m tools.avpfmt " +
                                      "dump-pictures --base " + std::to_string(m_files[file].second) + " '" +
                                      m_files[file].first + "'");
    }

    bool Input(uint64_t time, const std::string &bytes, const char *name = "snap", uint8_t kind = 3)
    {
        FILETIME t = U64ToFileTime(time);
        return AVPSTORE_PictureInput(&m_channel, &t, kind, name, bytes.data(), uint32_t(bytes.size()));
    }
    // The picture's bytes through a read task; empty when it cannot be read.
    std::string Read(uint64_t time)
    {
        // The key is the 64-bit FILETIME split into its low half first, then its high half.
        uint32_t key[2] = {uint32_t(time), uint32_t(time >> 32)};
        avp_task_handle task = AVPSTORE_CreateGetPicture(&m_channel, key);
        if (task == 0)
            return std::string();
        void *out = nullptr;
        int n = AVPSTORE_GetTaskNext(task, &out);
        // The bytes are copied out before the next call, which is handed the same out pointer, and
        // before the task is destroyed. The whole picture must come in the first call: the second
        // one has to report the end with -1.
        std::string bytes = n > 0 ? std::string(static_cast<char *>(out), size_t(n)) : std::string();
        EXPECT_EQ(AVPSTORE_GetTaskNext(task, &out), -1);
        AVPSTORE_DestroyTask(task);
        return bytes;
    }
    // Both bounds are whole seconds and inclusive. A handle of 0 means nothing was found and gives
    // an empty list.
    std::vector<picture_log_item> Search(uint32_t start, uint32_t end)
    {
        std::vector<picture_log_item> out;
        avp_task_handle task = AVPSTORE_CreateSearchPictureLog(start, end);
        if (task == 0)
            return out;
        void *buf = nullptr;
        // Each call returns a byte count, and one buffer can hold several items, so the count is
        // divided by the item size. Zero or a negative value ends the loop.
        for (int n; (n = AVPSTORE_GetTaskNext(task, &buf)) > 0;)
            for (int i = 0; i < n / int(sizeof(picture_log_item)); ++i)
                out.push_back(static_cast<picture_log_item *>(buf)[i]);
        AVPSTORE_DestroyTask(task);
        return out;
    }
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    static uint64_t TimeOf(const picture_log_item &p) { return uint64_t(p.timeHigh) << 32 | p.timeLow; }

    kivotest::TempDir m_dir;
    GUID m_channel{}, m_disk{};
    // Image path and the base offset of the picture file inside it, as Dump and the patching tests
    // need them.
    std::vector<std::pair<std::string, uint64_t>> m_files;
    std::vector<picture_file_ref> m_refs;
};

TEST_F(PictureStore, WithoutAStoreNothingIsFoundOrKept)
{
    EXPECT_FALSE(Input(FileTimeAt(kSecond), Picture(10, 1)));
    // The range spans all 32-bit seconds, so a handle of 0 cannot be down to a badly chosen range.
    EXPECT_EQ(AVPSTORE_CreateSearchPictureLog(0, 0xFFFFFFFF), 0u);
    EXPECT_TRUE(Read(FileTimeAt(kSecond)).empty());
    FILETIME t = U64ToFileTime(FileTimeAt(kSecond));
    EXPECT_FALSE(AVPSTORE_DeletePicture(&t, &m_channel));
}

TEST_F(PictureStore, PicturesTakeWholeBlocksAndReadBackByteIdentical)
{
    MakeFile(8);
    ASSERT_TRUE(Register());
    struct Case {
        uint32_t length;
        size_t blocks;
    };
    // The lengths sit on both sides of the block limit. Together they take 1 + 1 + 2 + 4 = 8
    // blocks, exactly what MakeFile(8) provides, so no picture has to make room for another.
    const Case cases[] = {{1, 1}, {kChunk, 1}, {kChunk + 1, 2}, {3 * kChunk + 7, 4}};
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(Input(FileTimeAt(kSecond + uint32_t(i)), Picture(cases[i].length, uint8_t(i)),
                          ("picture " + std::to_string(i)).c_str()));
    avptest::FlatDump d = Dump();
    EXPECT_EQ(avptest::Str(d, "errors.count"), "0");
    EXPECT_EQ(avptest::Num(d, "header.state"), 1u);
    EXPECT_EQ(avptest::Num(d, "header.open_count"), 1u);
    EXPECT_EQ(avptest::Num(d, "header.entries"), std::size(cases));
    EXPECT_EQ(avptest::Num(d, "header.earliest"), kSecond);
    EXPECT_EQ(avptest::Num(d, "header.latest"), kSecond + 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string p = "pictures." + std::to_string(i) + ".";
        std::string bytes = Picture(cases[i].length, uint8_t(i));
        EXPECT_EQ(avptest::Num(d, p + "blocks.count"), cases[i].blocks) << cases[i].length;
        EXPECT_EQ(avptest::Num(d, p + "chunks"), cases[i].blocks);
        EXPECT_EQ(avptest::Str(d, p + "sha256"), avptest::Sha256(bytes));
        EXPECT_EQ(avptest::Str(d, p + "name"), "picture " + std::to_string(i));
        EXPECT_EQ(avptest::Num(d, p + "kind"), 3u);
        EXPECT_EQ(avptest::Num(d, p + "flag"), 1u);
        EXPECT_EQ(Read(FileTimeAt(kSecond + uint32_t(i))), bytes) << cases[i].length;
    }
}

TEST_F(PictureStore, SearchTakesWholeSecondsAndDeletingTheLastPictureZeroesTheTimes)
{
    MakeFile(8);
    ASSERT_TRUE(Register());
    // The pictures go in out of time order, yet the search must return them sorted. "late" is on
    // the last tick of kSecond and "before" one tick ahead of its start, so a one-second search
    // must take the first and leave out the second.
    ASSERT_TRUE(Input(FileTimeAt(kSecond, 9999999), Picture(100, 1), "late"));
    ASSERT_TRUE(Input(FileTimeAt(kSecond + 1), Picture(100, 2), "next"));
    ASSERT_TRUE(Input(FileTimeAt(kSecond), Picture(100, 3), "early"));
    ASSERT_TRUE(Input(FileTimeAt(kSecond - 1, 9999999), Picture(100, 4), "before"));
    std::vector<picture_log_item> found = Search(kSecond, kSecond);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_STREQ(found[0].name, "early");
    EXPECT_STREQ(found[1].name, "late");
    EXPECT_EQ(TimeOf(found[1]), FileTimeAt(kSecond, 9999999));
    EXPECT_EQ(found[0].channel, m_channel);
    EXPECT_EQ(found[0].kind, 3u);
    EXPECT_EQ(Search(kSecond - 1, kSecond + 1).size(), 4u);

    // Only "early" remains after these three, so both header times must close in on kSecond: the
    // earliest moves up from kSecond - 1 and the latest down from kSecond + 1.
    for (uint64_t t : {FileTimeAt(kSecond, 9999999), FileTimeAt(kSecond + 1), FileTimeAt(kSecond - 1, 9999999)}) {
        FILETIME ft = U64ToFileTime(t);
        ASSERT_TRUE(AVPSTORE_DeletePicture(&ft, &m_channel));
    }
    avptest::FlatDump d = Dump();
    EXPECT_EQ(avptest::Num(d, "header.earliest"), kSecond);
    EXPECT_EQ(avptest::Num(d, "header.latest"), kSecond);
    FILETIME last = U64ToFileTime(FileTimeAt(kSecond));
    ASSERT_TRUE(AVPSTORE_DeletePicture(&last, &m_channel));
    EXPECT_FALSE(AVPSTORE_DeletePicture(&last, &m_channel));
    d = Dump();
    EXPECT_EQ(avptest::Num(d, "header.entries"), 0u);
    EXPECT_EQ(avptest::Num(d, "header.earliest"), 0u);
    EXPECT_EQ(avptest::Num(d, "header.latest"), 0u);
    EXPECT_EQ(avptest::Num(d, "used_blocks"), 0u);
}

TEST_F(PictureStore, AFullFileReusesTheSpaceOfItsOldestPictures)
{
    MakeFile(3);
    ASSERT_TRUE(Register());
    // Three one-block pictures, ten seconds apart, fill all three data blocks.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Input(FileTimeAt(kSecond + 10 * i), Picture(kChunk, uint8_t(i))));
    // Two blocks needed: the two oldest pictures go.
    ASSERT_TRUE(Input(FileTimeAt(kSecond + 30), Picture(kChunk + 1, 9)));
    std::vector<picture_log_item> left = Search(0, 0xFFFFFFF0);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(TimeOf(left[0]), FileTimeAt(kSecond + 20));
    EXPECT_EQ(TimeOf(left[1]), FileTimeAt(kSecond + 30));
    EXPECT_TRUE(Read(FileTimeAt(kSecond)).empty());
    EXPECT_EQ(Read(FileTimeAt(kSecond + 30)), Picture(kChunk + 1, 9));
    avptest::FlatDump d = Dump();
    EXPECT_EQ(avptest::Str(d, "errors.count"), "0");
    EXPECT_EQ(avptest::Num(d, "header.state"), 1u);
    EXPECT_EQ(avptest::Num(d, "header.earliest"), kSecond + 20);
    EXPECT_EQ(avptest::Num(d, "used_blocks"), 3u);
    // A picture larger than the whole file is refused and frees nothing.
    EXPECT_FALSE(Input(FileTimeAt(kSecond + 40), Picture(3 * kChunk + 1, 5)));
    EXPECT_EQ(Search(0, 0xFFFFFFF0).size(), 2u);
}

TEST_F(PictureStore, AFullFileHandsOverToTheNextFile)
{
    MakeFile(2);
    MakeFile(2);
    ASSERT_TRUE(Register());
    // The first two pictures fill the first file. The third goes to the second file instead of
    // replacing the oldest, and the first file's state changes from 1 to 2.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Input(FileTimeAt(kSecond + i), Picture(kChunk, uint8_t(i))));
    avptest::FlatDump first = Dump(0), second = Dump(1);
    EXPECT_EQ(avptest::Num(first, "header.state"), 2u);
    EXPECT_EQ(avptest::Num(first, "header.entries"), 2u);
    EXPECT_EQ(avptest::Num(second, "header.state"), 1u);
    EXPECT_EQ(avptest::Num(second, "header.entries"), 1u);
    // Searches and reads go through every file.
    EXPECT_EQ(Search(kSecond, kSecond + 2).size(), 3u);
    EXPECT_EQ(Read(FileTimeAt(kSecond)), Picture(kChunk, 0));
    EXPECT_EQ(Read(FileTimeAt(kSecond + 2)), Picture(kChunk, 2));
}

TEST_F(PictureStore, ATrailerClaimingMoreThanABlockMakesThePictureUnreadable)
{
    MakeFile(4);
    ASSERT_TRUE(Register());
    ASSERT_TRUE(Input(FileTimeAt(kSecond), Picture(kChunk + 10, 1)));
    ASSERT_EQ(Read(FileTimeAt(kSecond)).size(), size_t(kChunk + 10));
    // The file's first data block is block 3 (header, table, index).
    for (uint32_t used : {kChunk + 1, 0xFFFFFFF0u}) {
        // Block 3 ends at base + 4 * 0x20000, and its trailer is the last 20 bytes before that.
        // The patch overwrites the trailer's first four bytes, the used length. The first value is
        // one above the limit; the second is so large that adding 20 wraps to 4 in 32 bits, which
        // would slip past a check done on the sum.
        uint64_t trailer = m_files[0].second + 4 * uint64_t(0x20000) - 20;
        ASSERT_TRUE(avptest::PatchFile(m_files[0].first, trailer, &used, sizeof(used)));
        EXPECT_TRUE(Read(FileTimeAt(kSecond)).empty()) << used;
        std::vector<uint8_t> out;
        // A separate control object over the same file, so the refusal is also seen on a fresh
        // open and straight from ReadPicture, not just through the task interface.
        CPictureControl store(m_refs);
        EXPECT_EQ(store.ReadPicture(FileTimeAt(kSecond), m_channel, out), 0) << used;
    }
}

TEST_F(PictureStore, AnInvalidHeaderFailsTheOpenAndNothingIsWritten)
{
    MakeFile(4);
    struct Patch {
        const char *what;
        uint32_t offset;
        uint32_t value;
        uint32_t size;
    };
    // Each value just misses being valid: 763 entries against a capacity of 762, and 5 data blocks
    // where the file was made with 4. The size of 1 for the version changes that single byte and
    // leaves its neighbours alone.
    const Patch patches[] = {
        {"version", 4, 5, 1},
        {"entries beyond the index", 28, 763, 4},
        {"data blocks beyond the file", 24, 5, 4},
        {"length other than recorded", 40, 0x20000, 4},
    };
    std::string image = m_files[0].first;
    for (const Patch &p : patches) {
        std::string copy = m_dir.File("copy.img");
        // Every round starts from an untouched copy, so exactly one field is wrong at a time.
        fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(avptest::PatchFile(copy, m_files[0].second + p.offset, &p.value, p.size));
        source_path_record rec;
        ASSERT_TRUE(GetSourcePathRecord(m_refs[0].file, rec));
        GUID file;
        CreateGuid(&file);
        // The copy gets its own GUID but keeps the offset and length recorded for the original, so
        // the patched header is the only difference.
        ASSERT_TRUE(MakeSourcePathRecord(copy.c_str(), rec.infoOffset, rec.secondValue, 512, rec));
        ASSERT_TRUE(AddSourcePathRecord(file, rec));
        // The checksum covers the whole image and is compared after both the add and the search,
        // so even a changed open count or state in the header would be noticed.
        std::string before = kivotest::RunCommand("md5sum < '" + copy + "'");
        CPictureControl store({{file, 1}});
        std::string bytes = Picture(100, 1);
        EXPECT_FALSE(store.AddPicture(m_channel, FileTimeAt(kSecond), 1, "x", bytes.data(), 100)) << p.what;
        std::list<picture_log_item> found;
        store.SearchPictures(0, 0xFFFFFFF0, found);
        EXPECT_TRUE(found.empty()) << p.what;
        EXPECT_EQ(kivotest::RunCommand("md5sum < '" + copy + "'"), before) << p.what;
    }
    // A file the source-path map does not know is never opened.
    GUID unknown;
    CreateGuid(&unknown);
    CPictureControl none({{unknown, 1}});
    std::string bytes = Picture(100, 1);
    EXPECT_FALSE(none.AddPicture(m_channel, FileTimeAt(kSecond), 1, "x", bytes.data(), 100));
    // The entry limit itself: a full index is valid.
    picture_file_header one{};
    one.indexBlocks = 1;
    EXPECT_EQ(PictureIndexCapacity(one), 762u);
}

TEST(PictureHeader, TablesMustLieInOrderWithinTheRecordedLength)
{
    // 8,192 data blocks fill one GUID-table block exactly; one more needs two.
    auto header = [](uint32_t dataBlocks, uint8_t indexFirst, uint16_t firstData) {
        picture_file_header h{};
        h.magic = PICTURE_FILE_MAGIC;
        h.version = PICTURE_FILE_VERSION;
        h.headerSize = PICTURE_HEADER_SIZE;
        h.trailerSize = PICTURE_TRAILER_SIZE;
        h.blockSize = PICTURE_BLOCK_SIZE;
        h.guidEntrySize = PICTURE_GUID_ENTRY_SIZE;
        h.indexEntrySize = PICTURE_INDEX_ENTRY_SIZE;
        h.guidFirst = 1;
        h.indexFirst = indexFirst;
        h.indexBlocks = 1;
        h.firstDataBlock = firstData;
        h.dataBlocks = dataBlocks;
        // The length counts all blocks ahead of the data as well as the data itself, so by default
        // it agrees with the layout and a case fails only for the order of its tables.
        h.length = (uint64_t(firstData) + dataBlocks) * PICTURE_BLOCK_SIZE;
        return h;
    };
    struct Case {
        picture_file_header h;
        bool valid;
    };
    // With 8193 data blocks the GUID table takes blocks 1 and 2, so an index at 2 overlaps it and
    // one at 3 does not. The last row has no data blocks, then an index on top of the GUID table,
    // then data on top of the index.
    const Case cases[] = {
        {header(8192, 2, 3), true},  {header(8193, 2, 3), false}, {header(8193, 3, 4), true},
        {header(0, 2, 3), false},    {header(1, 1, 3), false},    {header(1, 2, 2), false},
    };
    // The GUID table never overlays the header block.
    picture_file_header onHeader = header(1, 1, 2);
    // Table, index and data now sit at 0, 1 and 2, in order and without a gap, so the clash with
    // the header block is the only reason to refuse. Moving all three up by one and adding a block
    // to the length makes the same layout valid.
    onHeader.guidFirst = 0;
    EXPECT_FALSE(IsValidPictureHeader(onHeader, onHeader.length));
    onHeader.guidFirst = 1;
    onHeader.indexFirst = 2;
    onHeader.firstDataBlock = 3;
    onHeader.length += PICTURE_BLOCK_SIZE;
    EXPECT_TRUE(IsValidPictureHeader(onHeader, onHeader.length));
    for (const Case &c : cases)
        EXPECT_EQ(IsValidPictureHeader(c.h, c.h.length), c.valid)
            << c.h.dataBlocks << " " << int(c.h.indexFirst) << " " << c.h.firstDataBlock;
    // Each fixed field on its own.
    const std::function<void(picture_file_header &)> wrong[] = {
        [](picture_file_header &x) { x.magic ^= 1; },       [](picture_file_header &x) { x.version = 3; },
        [](picture_file_header &x) { x.headerSize = 47; },  [](picture_file_header &x) { x.trailerSize = 21; },
        [](picture_file_header &x) { x.blockSize /= 2; },   [](picture_file_header &x) { x.guidEntrySize = 17; },
        [](picture_file_header &x) { x.indexEntrySize = 171; },
    };
    for (size_t i = 0; i < std::size(wrong); ++i) {
        picture_file_header x = header(4, 2, 3);
        wrong[i](x);
        EXPECT_FALSE(IsValidPictureHeader(x, x.length)) << "field " << i;
    }
    picture_file_header h = header(4, 2, 3);
    EXPECT_TRUE(IsValidPictureHeader(h, h.length));
    EXPECT_FALSE(IsValidPictureHeader(h, h.length + 1));
    // Here the header and the recorded length agree with each other, but both are one byte short
    // of the seven blocks the layout needs. Comparing the two lengths alone would not catch it.
    h.length -= 1;
    EXPECT_FALSE(IsValidPictureHeader(h, h.length));
}

} // namespace

} // namespace picture_store_test
