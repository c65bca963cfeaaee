// Section files: created only by writers, tables written and read back whole.
#include "avpstore/io/av_read_write.h"
#include "avpstore/engine/avp_parameter.h"
#include "avpstore/io/source_path.h"
#include "platform/file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_FALSE(reader.Open(g, 0, AVP_ACCESS_READ));
    EXPECT_FALSE(plat::PathExists(dir.File("section")));
    CAVReadWrite writer;
    ASSERT_TRUE(writer.Open(g, 0, AVP_ACCESS_READ | AVP_ACCESS_WRITE));
    EXPECT_EQ(writer.GetLength(), 0u);
    writer.Close();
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
    rec_file_header h;
    InitRecFileHeader(h);
    ApplySectionGeometry(geo, h);
    std::vector<keyframe_index_entry> entries(20000); // spans two index blocks
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = keyframe_index_entry{{uint32_t(i), 0, 0, {}}, uint16_t(i % 4000), 1, 0, uint32_t(i * 7), uint32_t(i)};
    std::vector<GUID> none;
    EXPECT_FALSE(rw.ReadOwnerTable(h, none)); // no block in use
    EXPECT_TRUE(none.empty());
    GUID owners[3] = {{1, 0, 0, {}}, BAD_BLOCK_GUID, {2, 0, 0, {}}};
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

} // namespace
