// Section files: created only by writers, tables written and read back whole.
#include "avpstore/io/av_read_write.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/io/source_path.h"
#include "platform/file.h"
#include "store_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace section_access_test {

namespace {

// A section is opened by GUID, so its path must be recorded first. A new GUID for each call keeps
// the tests apart. The checks are EXPECT because ASSERT cannot be used in a function that returns
// a value.
GUID Register(const std::string &path)
{
    GUID g;
    CreateGuid(&g);
    source_path_record rec;
    EXPECT_TRUE(MakeSourcePathRecord(path.c_str(), 0, 0, 0, rec));
    EXPECT_TRUE(AddSourcePathRecord(g, rec));
    return g;
}

TEST(SectionFile, OnlyAWriterCreatesIt)
{
    CAVPParameter::ResetDefaults();
    kivotest::TempDir dir;
    GUID g = Register(dir.File("section"));
    CAVReadWrite reader;
    // The failed open must also leave no empty file behind, which the next line checks.
    EXPECT_FALSE(reader.Open(g, 0, AVP_ACCESS_READ));
    EXPECT_FALSE(plat::PathExists(dir.File("section")));
    CAVReadWrite writer;
    ASSERT_TRUE(writer.Open(g, 0, AVP_ACCESS_READ | AVP_ACCESS_WRITE));
    EXPECT_EQ(writer.GetLength(), 0u);
    writer.Close();
    // No path was recorded for this GUID, so there is nothing to open.
    GUID unknown{};
    EXPECT_FALSE(reader.Open(unknown, 0, AVP_ACCESS_READ));
}

TEST(SectionFile, HeaderAndTablesRoundTrip)
{
    CAVPParameter::ResetDefaults();
    kivotest::TempDir dir;
    GUID g = Register(dir.File("section"));
    CAVReadWrite rw;
    ASSERT_TRUE(rw.Open(g, 0, AVP_ACCESS_READ | AVP_ACCESS_WRITE));
    section_geometry geo{};
    ASSERT_TRUE(ComputeSectionGeometry(BACKUP_SECTION_LENGTH, CAVPParameter::BlockSize, CAVPParameter::KeyframeDensity, geo));
    // The header is initialised before the geometry is applied, since the table positions used by
    // every later read and write come from it.
    rec_file_header h;
    InitRecFileHeader(h);
    ApplySectionGeometry(geo, h);
    std::vector<keyframe_index_entry> entries(20000); // spans two index blocks
    // Each entry carries its own index, so a block stored or read back at the wrong place shows up
    // in the last entry, number 19999.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = keyframe_index_entry{{uint32_t(i), 0, 0, {}}, uint16_t(i % 4000), 1, 0, uint32_t(i * 7), uint32_t(i)};
    std::vector<GUID> none;
    EXPECT_FALSE(rw.ReadOwnerTable(h, none)); // no block in use
    EXPECT_TRUE(none.empty());
    GUID owners[3] = {{1, 0, 0, {}}, BAD_BLOCK_GUID, {2, 0, 0, {}}};
    // The write calls get bare pointers and take the number of entries from the header, so both
    // counts must be set first.
    h.usedBlocks = 3;
    h.indexEntries = uint32_t(entries.size());
    ASSERT_TRUE(rw.WriteFileHeader(h));
    ASSERT_TRUE(rw.WriteOwnerTable(h, owners));
    ASSERT_TRUE(rw.WriteKeyframeIndex(h, entries.data()));

    rec_file_header back;
    ASSERT_TRUE(rw.ReadFileHeader(back));
    EXPECT_TRUE(IsValidRecFileHeader(back));
    EXPECT_EQ(back.firstDataBlock, 9);
    std::vector<GUID> table;
    // The tables are read through the header that came from the file, so the stored counts and
    // positions are tested along with the contents.
    ASSERT_TRUE(rw.ReadOwnerTable(back, table));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1], BAD_BLOCK_GUID);
    std::vector<keyframe_index_entry> index;
    ASSERT_TRUE(rw.ReadKeyframeIndex(back, back.indexEntries, index));
    ASSERT_EQ(index.size(), entries.size());
    EXPECT_EQ(index.back().offset, entries.back().offset);
    EXPECT_EQ(index.back().channel, entries.back().channel);
    std::set<GUID, GuidLess> channels;
    EXPECT_TRUE(rw.CollectOwners(channels));
    EXPECT_EQ(channels.size(), 2u); // the bad block's mark is no channel
    rw.Close();
}

// Tables of several blocks read back with one of their blocks unreadable:
// the table is refused, never taken as good with a hole in it; a block past
// the entries in use is not read at all.
TEST(SectionFile, ATableWithABlockThatCannotBeReadIsRefused)
{
    CAVPParameter::ResetDefaults();
    // The size must change before the geometry is computed from it. With 32768 bytes a block,
    // 48,000 bytes of owners and 56,000 bytes of index each need two blocks. The setting is shared
    // by the whole process, so it is reset at the end.
    CAVPParameter::BlockSize = 32 * 1024; // small blocks: two of each table in use
    kivotest::TempDir dir;
    GUID g = Register(dir.File("section"));
    CAVReadWrite rw;
    ASSERT_TRUE(rw.Open(g, 0, AVP_ACCESS_READ | AVP_ACCESS_WRITE));
    section_geometry geo{};
    ASSERT_TRUE(ComputeSectionGeometry(BACKUP_SECTION_LENGTH, CAVPParameter::BlockSize, CAVPParameter::KeyframeDensity, geo));
    rec_file_header h;
    InitRecFileHeader(h);
    ApplySectionGeometry(geo, h);
    h.usedBlocks = 3000;    // 48,000 bytes of owners
    h.indexEntries = 2000;  // 56,000 bytes of index
    std::vector<GUID> owners(h.usedBlocks, GUID{7, 0, 0, {}});
    std::vector<keyframe_index_entry> entries(h.indexEntries);
    ASSERT_TRUE(rw.WriteFileHeader(h));
    ASSERT_TRUE(rw.WriteOwnerTable(h, owners.data()));
    ASSERT_TRUE(rw.WriteKeyframeIndex(h, entries.data()));
    // The rows below name the second owner block and the third index block, so both must exist.
    ASSERT_GE(h.ownerBlocks, 2);
    ASSERT_GE(h.indexBlocks, 3);

    const uint32_t none = ~0u;
    struct Case {
        const char *name;
        uint32_t unreadable; // section block whose reads fail
        bool ownersRead, indexRead;
    };
    const Case cases[] = {
        {"every block readable", none, true, true},
        {"the owner table's first block", h.ownerFirst, false, true},
        {"the owner table's second block", uint32_t(h.ownerFirst + 1), false, true},
        {"the index's first block", h.indexFirst, true, false},
        {"the index's second block", uint32_t(h.indexFirst + 1), true, false},
        {"the index block after the entries in use", uint32_t(h.indexFirst + 2), true, true},
    };
    const uint64_t block = CAVPParameter::BlockSize;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A read fails if its bytes touch the chosen block at all, even when it starts earlier or
        // covers several blocks. For the second owner block that hits the owners from number 32768
        // / 16 = 2048 on. The plan is made after all writes and lasts for one row.
        avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t offset, uint32_t len) {
            uint64_t from = uint64_t(c.unreadable) * block;
            return op == plat::FileOp::Read && c.unreadable != none && offset < from + block && offset + len > from
                       ? EIO
                       : 0;
        });
        std::vector<GUID> ownersBack;
        EXPECT_EQ(rw.ReadOwnerTable(h, ownersBack), c.ownersRead);
        // A refused table must come back empty, so a caller cannot mistake the part already read
        // for the whole.
        EXPECT_EQ(ownersBack.size(), c.ownersRead ? owners.size() : 0u);
        std::vector<keyframe_index_entry> indexBack;
        EXPECT_EQ(rw.ReadKeyframeIndex(h, h.indexEntries, indexBack), c.indexRead);
        EXPECT_EQ(indexBack.size(), c.indexRead ? entries.size() : 0u);
    }
    rw.Close();
    CAVPParameter::ResetDefaults();
}

} // namespace

} // namespace section_access_test
