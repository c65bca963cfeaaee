// Repair of sections a power loss left open, on the format tool's images:
// the repaired image equals the tool's clean twin, a section whose data is
// of another layout is emptied, and a section that cannot be read keeps its
// record.
#include "avpstore/av_read_write.h"
#include "avpstore/avp_parameter.h"
#include "avpstore/path_manager.h"
#include "section_dump.h"
#include "store_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

namespace {

using avptest::FlatDump;
using avptest::Num;
using avptest::Str;

const GUID kFront = avptest::kFrontDoor;
const GUID kYard = avptest::kYardCamera;
const char kOpenSection[] = "partitions.0.sections.1";
const char kOpenRecord[] = "partitions.0.database.sections_table.records.1.";

// Every key of the dumps that differs, except where each file lies.
std::vector<std::string> Differences(const FlatDump &a, const FlatDump &b)
{
    std::vector<std::string> out;
    for (const auto &[k, v] : a)
        if (k != "path" && (!b.count(k) || b.at(k) != v))
            out.push_back(k + ": " + v + " vs " + (b.count(k) ? b.at(k) : "<none>"));
    for (const auto &[k, v] : b)
        if (k != "path" && !a.count(k))
            out.push_back(k + ": <none> vs " + v);
    return out;
}

class Repair : public avptest::ToolCopies {
protected:
    // Opens the image as a playback dir, which repairs it, and closes it.
    void OpenAndClose(const std::string &image, CPathManager &pm)
    {
        ASSERT_EQ(pm.AddPlayBackDir(image.c_str(), nullptr), 1u);
        pm.RemoveAll();
    }
};

TEST_F(Repair, PowerLossImageEqualsTheCleanTwin)
{
    std::string twin;
    std::string image = Copy("powerloss", &twin);
    FlatDump before = avptest::DumpPath(image);
    ASSERT_EQ(Num(before, std::string(kOpenRecord) + "state"), 1u);

    CPathManager pm;
    ASSERT_EQ(pm.AddPlayBackDir(image.c_str(), nullptr), 1u);
    // The listed summary is the repaired one, so the section plays.
    const CBackupPath::Section *open = nullptr;
    for (const auto &sec : pm.Sources(1)->front()->Sections())
        if (sec.summary.index == 1)
            open = &sec;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->summary.state, SECTION_STATE_CLOSED);
    EXPECT_NE(open->summary.lastTime, 0u);
    EXPECT_EQ(open->owners, (std::set<GUID, GuidLess>{kFront, kYard}));
    pm.RemoveAll();

    FlatDump after = avptest::DumpPath(image);
    FlatDump clean = avptest::DumpPath(twin);
    EXPECT_EQ(Differences(after, clean), std::vector<std::string>());

    // What that means: the section is closed with its close counter raised,
    // the bad block stays bad, the cut frames are gone, and the open logs
    // end at their channel's last frame.
    const std::string sec = kOpenSection;
    EXPECT_EQ(Num(after, sec + ".header.state"), 2u);
    EXPECT_EQ(Num(after, sec + ".header.close_counter"), 3u);
    EXPECT_EQ(Num(after, std::string(kOpenRecord) + "close_counter"), 3u);
    EXPECT_EQ(Num(after, std::string(kOpenRecord) + "bad_flag"), 1u);
    EXPECT_EQ(Str(after, sec + ".owners.2"), GuidToString(BAD_BLOCK_GUID));
    // Before, each channel ended in an unfinished frame; after, the blocks
    // end with the last whole frame.
    EXPECT_EQ(Num(before, sec + ".errors.count"), 2u);
    EXPECT_EQ(after.count(sec + ".errors.count"), 0u) << Str(after, sec + ".errors.0");
    for (const GUID &ch : {kFront, kYard})
        EXPECT_EQ(Num(after, sec + ".frames." + GuidToString(ch) + ".count"),
                  Num(before, sec + ".frames." + GuidToString(ch) + ".count"));
    const std::string logs = "partitions.0.database.items.record_logs.items.";
    for (uint64_t i = 0; i < Num(after, logs + "count"); ++i)
        EXPECT_NE(Num(after, logs + std::to_string(i) + ".end"), 0u) << i;
    // Only video frames are indexed: the sound frames carry the key flag too.
    EXPECT_EQ(avptest::DumpedIndex(after, sec).size(),
              avptest::IndexOfFrames(after, sec, {GuidToString(kFront), GuidToString(kYard)}).size());
}

TEST_F(Repair, SectionOfAnotherLayoutIsEmptied)
{
    std::string twin;
    std::string image = Copy("powerloss_empty", &twin);
    CPathManager pm;
    OpenAndClose(image, pm);
    FlatDump after = avptest::DumpPath(image);
    EXPECT_EQ(Differences(after, avptest::DumpPath(twin)), std::vector<std::string>());
    const std::string r = kOpenRecord;
    EXPECT_EQ(Num(after, r + "state"), 0u);
    EXPECT_EQ(Num(after, r + "first_time"), 0u);
    EXPECT_EQ(Num(after, r + "last_time"), 0u);
    EXPECT_EQ(Num(after, r + "close_counter"), 2u); // lowered from 3
    // The section itself is left as it was.
    EXPECT_EQ(Num(after, std::string(kOpenSection) + ".header.state"), 1u);
}

TEST_F(Repair, UnreadableSectionKeepsItsRecord)
{
    std::string image = Copy("powerloss");
    FlatDump before = avptest::DumpPath(image);
    const uint64_t base = Num(before, std::string(kOpenSection) + ".base");
    const uint64_t blockSize = Num(before, std::string(kOpenSection) + ".header.block_size");
    // Every read of the open section fails, as on a failing disk.
    {
        avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
            return op == plat::FileOp::Read && off >= base && off < base + 16 * blockSize ? EIO : 0;
        });
        CPathManager pm;
        OpenAndClose(image, pm);
    }
    FlatDump after = avptest::DumpPath(image);
    for (const char *field : {"state", "first_time", "last_time", "close_counter", "bad_flag"})
        EXPECT_EQ(Num(after, std::string(kOpenRecord) + field), Num(before, std::string(kOpenRecord) + field))
            << field;
    EXPECT_EQ(Num(after, std::string(kOpenSection) + ".header.state"), 1u);

    // Readable again, the next opening repairs it.
    CPathManager pm;
    OpenAndClose(image, pm);
    EXPECT_EQ(Num(avptest::DumpPath(image), std::string(kOpenRecord) + "state"), 2u);
}

TEST_F(Repair, HeaderWhoseTablesDoNotFitTheSectionIsNotFollowed)
{
    std::string image = Copy("scenarios/powerloss_geometry.json");
    FlatDump before = avptest::DumpPath(image);
    CPathManager pm;
    OpenAndClose(image, pm);
    FlatDump after = avptest::DumpPath(image);
    EXPECT_EQ(Num(after, std::string(kOpenRecord) + "state"), 0u);
    // Nothing in the section was touched.
    for (const char *field : {"state", "used_blocks", "index_entries", "first_data_block"})
        EXPECT_EQ(Num(after, std::string(kOpenSection) + ".header." + field),
                  Num(before, std::string(kOpenSection) + ".header." + field))
            << field;
}

TEST_F(Repair, IndexHoldsVideoKeyAndSpecialFramesOnly)
{
    // Sound frames carry the key flag; special video frames are indexed
    // with flag 1, as the section writer indexes them.
    std::string image = Copy("scenarios/powerloss_flagged.json");
    CPathManager pm;
    OpenAndClose(image, pm);
    FlatDump after = avptest::DumpPath(image);
    std::vector<std::string> index = avptest::DumpedIndex(after, kOpenSection);
    std::sort(index.begin(), index.end()); // made where frames end, not where they start
    std::vector<std::string> expected =
        avptest::IndexOfFrames(after, kOpenSection, {GuidToString(kFront), GuidToString(kYard)});
    EXPECT_EQ(index, expected);
    size_t special = std::count_if(expected.begin(), expected.end(), [](const std::string &e) {
        std::istringstream fields(e);
        std::string block, offset, channel, blocks, flag;
        fields >> block >> offset >> channel >> blocks >> flag;
        return flag == "1";
    });
    EXPECT_GT(special, 0u);
}

} // namespace
