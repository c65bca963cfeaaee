// Repair of sections a power loss left open, on the format tool's images:
// the repaired image equals the tool's clean twin, a section whose data is
// of another layout is emptied, and a section that cannot be read keeps its
// record.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/base/damage_report.h"
#include "avpstore/record/path_manager.h"
#include "avpstore/io/av_read_write.h"
#include "read_fixture.h"
#include "report_sink.h"
#include "section_dump.h"
#include "store_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sstream>

namespace repair_test {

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

// The record and detail logs of the dumped database, one line each.
std::vector<std::string> Logs(const FlatDump &d)
{
    std::vector<std::string> out;
    for (const char *area : {"record_logs", "detail_logs"}) {
        const std::string items = std::string("partitions.0.database.items.") + area + ".items.";
        const uint64_t count = d.count(items + "count") ? Num(d, items + "count") : 0;
        for (uint64_t i = 0; i < count; ++i) {
            const std::string at = items + std::to_string(i) + ".";
            std::string type = area[0] == 'd' ? Str(d, at + "type") : "-";
            out.push_back(std::string(area) + " " + Str(d, at + "channel") + " " + type + " " + Str(d, at + "start") +
                          "-" + Str(d, at + "end"));
        }
    }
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
    EXPECT_EQ(pm.Sources(1)->front()->Owners(*open), (std::set<GUID, GuidLess>{kFront, kYard}));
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

// The logs the power loss left open, each closed at its start.
std::vector<std::string> ClosedAtTheirStart(const FlatDump &d)
{
    std::vector<std::string> out;
    for (std::string line : Logs(d)) {
        if (!line.ends_with("-0"))
            continue;
        const size_t dash = line.rfind('-');
        const std::string start = line.substr(line.rfind(' ') + 1, dash - line.rfind(' ') - 1);
        out.push_back(line.substr(0, dash + 1) + start);
    }
    return out;
}

// Without the item areas, which the repair's closed logs change.
FlatDump WithoutItems(FlatDump d)
{
    std::erase_if(d, [](const auto &kv) { return kv.first.starts_with("partitions.0.database.items."); });
    return d;
}

// The section holds no frame written since it was opened: it is emptied,
// and the recordings that were to go on in it, of which nothing is there,
// are closed at their start, never freed.
TEST_F(Repair, SectionOfAnotherLayoutIsEmptied)
{
    std::string twin;
    std::string image = Copy("powerloss_empty", &twin);
    const FlatDump before = avptest::DumpPath(image);
    CPathManager pm;
    OpenAndClose(image, pm);
    FlatDump after = avptest::DumpPath(image);
    const FlatDump clean = avptest::DumpPath(twin);
    EXPECT_EQ(Differences(WithoutItems(after), WithoutItems(clean)), std::vector<std::string>());
    std::vector<std::string> logs = Logs(clean), closed = ClosedAtTheirStart(before);
    ASSERT_EQ(closed.size(), 4u);
    logs.insert(logs.end(), closed.begin(), closed.end());
    std::vector<std::string> got = Logs(after);
    std::sort(logs.begin(), logs.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, logs);
    const std::string r = kOpenRecord;
    EXPECT_EQ(Num(after, r + "state"), 0u);
    EXPECT_EQ(Num(after, r + "first_time"), 0u);
    EXPECT_EQ(Num(after, r + "last_time"), 0u);
    EXPECT_EQ(Num(after, r + "close_counter"), 2u); // lowered from 3
    // The section itself is left as it was.
    EXPECT_EQ(Num(after, std::string(kOpenSection) + ".header.state"), 1u);
}

// A read that fails in the open section, at its header or in the middle of
// its data, leaves the section and every log as they are on disk (open), so
// that a later healthy opening repairs all of it: nothing is lost.
TEST_F(Repair, UnreadableSectionKeepsItsRecordAndTheOpenLogs)
{
    struct Case {
        const char *name;
        uint64_t firstBlock, blocks; // of the section, counted from its start
    };
    const Case cases[] = {
        {"the whole section", 0, 16},
        {"a data block in the middle", 3 + 3, 1}, // after the tables and the bad block
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string twin;
        std::string image = Copy("powerloss", &twin);
        FlatDump before = avptest::DumpPath(image);
        ASSERT_EQ(Num(before, std::string(kOpenSection) + ".header.first_data_block"), 3u);
        const uint64_t blockSize = Num(before, std::string(kOpenSection) + ".header.block_size");
        const uint64_t from = Num(before, std::string(kOpenSection) + ".base") + c.firstBlock * blockSize;
        {
            avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
                return op == plat::FileOp::Read && off >= from && off < from + c.blocks * blockSize ? EIO : 0;
            });
            CPathManager pm;
            OpenAndClose(image, pm);
        }
        FlatDump after = avptest::DumpPath(image);
        for (const char *field : {"state", "first_time", "last_time", "close_counter", "bad_flag"})
            EXPECT_EQ(Num(after, std::string(kOpenRecord) + field), Num(before, std::string(kOpenRecord) + field))
                << field;
        EXPECT_EQ(Num(after, std::string(kOpenSection) + ".header.state"), 1u);
        std::vector<std::string> logs = Logs(before);
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string &l) { return l.ends_with("-0"); }), 4);
        EXPECT_EQ(Logs(after), logs);

        // Readable again, the next opening repairs it as if nothing had failed.
        CPathManager pm;
        OpenAndClose(image, pm);
        EXPECT_EQ(Differences(avptest::DumpPath(image), avptest::DumpPath(twin)), std::vector<std::string>());
    }
}

// A disk that may only be read is repaired in memory: its recordings end at
// their last frames and its section gets its times, and nothing is written.
TEST_F(Repair, ReadOnlyDiskIsRepairedInMemory)
{
    std::string twin;
    std::string image = Copy("powerloss", &twin);
    FlatDump before = avptest::DumpPath(image);
    FlatDump clean = avptest::DumpPath(twin);
    avptest::FaultPlan readOnly([](plat::FileOp op, const std::string &, uint64_t, uint32_t len) {
        return op == plat::FileOp::Write ? EROFS : op == plat::FileOp::Open && len != 0 ? EACCES : 0;
    });
    CPathManager pm;
    ASSERT_EQ(pm.AddPlayBackDir(image.c_str(), nullptr), 1u);
    const CBackupPath::Section *open = nullptr;
    for (const auto &sec : pm.Sources(1)->front()->Sections())
        if (sec.summary.index == 1)
            open = &sec;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->summary.state, SECTION_STATE_CLOSED);
    EXPECT_EQ(open->summary.firstTime, Num(clean, std::string(kOpenRecord) + "first_time"));
    EXPECT_EQ(open->summary.lastTime, Num(clean, std::string(kOpenRecord) + "last_time"));
    EXPECT_EQ(open->summary.closeCounter, Num(clean, std::string(kOpenRecord) + "close_counter"));
    EXPECT_EQ(pm.Sources(1)->front()->Owners(*open), (std::set<GUID, GuidLess>{kFront, kYard}));

    std::vector<std::string> found;
    for (const char *area : {"record_logs", "detail_logs"}) {
        std::list<record_log_hd_item> records;
        std::list<detail_log_hd_item> details;
        if (area[0] == 'r')
            pm.SearchRecordLogs(&GUID_NULL, 0, 0xFFFFFFFF, records);
        else
            pm.SearchDetailLogs(&GUID_NULL, 0xFFFFFFFF, 0, 0xFFFFFFFF, details);
        for (const auto &r : records)
            found.push_back(std::string(area) + " " + GuidToString(r.channel) + " - " +
                            std::to_string(r.start) + "-" + std::to_string(r.end));
        for (const auto &d : details)
            found.push_back(std::string(area) + " " + GuidToString(d.channel) + " " + std::to_string(d.type) + " " +
                            std::to_string(d.start) + "-" + std::to_string(d.end));
    }
    std::vector<std::string> expected = Logs(clean);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    pm.RemoveAll();
    EXPECT_EQ(readOnly.Writes(), 0);
    EXPECT_EQ(Differences(avptest::DumpPath(image), before), std::vector<std::string>());
}

// A header whose tables do not fit its section is damage: the section is
// taken as empty in memory only, and nothing on the disk changes.
TEST_F(Repair, HeaderWhoseTablesDoNotFitTheSectionIsNotFollowed)
{
    std::string image = Copy("scenarios/powerloss_geometry.json");
    FlatDump before = avptest::DumpPath(image);
    CPathManager pm;
    ASSERT_EQ(pm.AddPlayBackDir(image.c_str(), nullptr), 1u);
    for (const auto &sec : pm.Sources(1)->front()->Sections()) {
        if (sec.summary.index == 1) {
            EXPECT_EQ(sec.summary.state, SECTION_STATE_EMPTY);
        }
    }
    pm.RemoveAll();
    EXPECT_EQ(Differences(avptest::DumpPath(image), before), std::vector<std::string>());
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

// The record and detail logs and the days of the store's searches, one line
// each, for both channels of the power-loss image.
struct StoreAnswers {
    std::vector<std::string> logs;
    std::vector<std::string> days;   // the front channel's, then the yard's
    std::vector<std::string> frames; // SHA-256 of each frame played, both channels in turn
};

// The date search of a repaired power-loss image: the recordings' one day, for each channel.
const std::vector<std::string> kOneDayEach = {"2024-03-05", "2024-03-05"};

StoreAnswers AskTheStore(const std::string &path)
{
    StoreAnswers a;
    EXPECT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), nullptr);
    EXPECT_NE(dir, 0u);
    GUID both[] = {kFront, kYard};
    for (const GUID &g : both)
        EXPECT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g));
    void *out = nullptr;
    avp_task_handle logs = AVPSTORE_CreateSearchRECLog(both, 2, 0xFFFFFFFF, 0, 0xFFFFFFF0);
    int n = AVPSTORE_GetTaskNext(logs, &out);
    for (int i = 0; n > 0 && i < n / int(sizeof(record_log_item)); ++i) {
        const record_log_item &r = static_cast<const record_log_item *>(out)[i];
        a.logs.push_back("detail_logs " + GuidToString(r.channel) + " " + std::to_string(r.type) + " " +
                         std::to_string(r.start) + "-" + std::to_string(r.end));
    }
    AVPSTORE_DestroyTask(logs);
    for (const GUID &g : both) {
        avp_task_handle dates = AVPSTORE_CreateSearchRecordDate(&g);
        n = AVPSTORE_GetTaskNext(dates, &out);
        std::string xml = n > 0 ? std::string(static_cast<const char *>(out), size_t(n)) : std::string();
        for (size_t at = xml.find("<item>"); at != std::string::npos; at = xml.find("<item>", at + 1))
            a.days.push_back(xml.substr(at + 6, xml.find('<', at + 6) - at - 6));
        AVPSTORE_DestroyTask(dates);
    }
    for (const GUID &g : both) {
        record_log_item record{};
        record.channel = g;
        avp_task_handle play = AVPSTORE_CreatePlayback(&record, 1, 1709632800, 1709633410);
        for (const std::string &sha : avptest::Sha256Of(avptest::PullTask(play)))
            a.frames.push_back(sha);
        AVPSTORE_DestroyTask(play);
    }
    AVPSTORE_Quit();
    std::sort(a.logs.begin(), a.logs.end());
    return a;
}

// A disk that opens for writing and refuses every write (a device set
// read-only, a write blocker) is repaired in memory, as one that opens for
// reading only: the recordings the power loss cut end at their last frames,
// the date search finds their one day, and not a byte of the disk changes.
// A write that fails for another reason ends the writing all the same: the
// repair is kept in memory (a later opening makes it again), and no
// recording is left open.
TEST_F(Repair, DiskThatRefusesWritesIsRepairedInMemory)
{
    const char kScenario[] = "scenarios/powerloss_small.json";
    struct Case {
        const char *name;
        bool loop; // attached with losetup -r
        int err;   // of every write, through the file seam
    };
    const Case cases[] = {
        {"every write refused with EPERM", false, EPERM},
        {"every write refused with EROFS", false, EROFS},
        {"every write refused with EACCES", false, EACCES},
        {"every write failing with EIO", false, EIO},
        {"a loop device attached read-only", true, 0},
    };
    std::string loopRefused;
    std::string twinCopy;
    Copy(kScenario, &twinCopy);
    twinCopy = avptest::CopyFixture(twinCopy, m_tmp);
    const std::vector<std::string> twinFrames = AskTheStore(twinCopy).frames;
    ASSERT_GT(twinFrames.size(), 100u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string twin;
        std::string image = Copy(kScenario, &twin);
        std::string original = avptest::MakeFixture(kScenario);
        std::vector<std::string> repaired;
        for (const std::string &line : Logs(avptest::DumpPath(twin)))
            if (line.rfind("detail_logs ", 0) == 0)
                repaired.push_back(line);
        std::sort(repaired.begin(), repaired.end());
        ASSERT_EQ(repaired.size(), 4u);

        std::optional<kivotest::LoopDevice> loop;
        if (c.loop) {
            loop.emplace(image, true);
            if (loop->Path().empty()) {
                loopRefused = loop->Why();
                continue;
            }
        }
        avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
            return op == plat::FileOp::Write ? c.err : 0;
        });
        StoreAnswers got = AskTheStore(c.loop ? loop->Path() : image);
        EXPECT_EQ(faults.Writes(), 0);
        EXPECT_EQ(got.logs, repaired);
        EXPECT_EQ(got.days, kOneDayEach);
        // The recordings the power loss cut play as from the repaired disk.
        EXPECT_EQ(got.frames, twinFrames);
        int status = 0;
        kivotest::RunCommand("cmp -s '" + original + "' '" + image + "'", &status);
        EXPECT_EQ(status, 0) << "the disk was written";
    }
    KIVO_REQUIRE_SETUP(loopRefused.empty(), loopRefused);
}

// The tool's dump of an image, without its frames.
FlatDump DumpTables(const std::string &image)
{
    return avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                  "' && python3 -m tools.avpfmt dump --no-frames '" + image + "'");
}

// The detail logs of a dump, as the store lists them; open ones only when
// asked for.
std::vector<std::string> DetailLogs(const FlatDump &d, bool withOpen = true)
{
    std::vector<std::string> out;
    for (const std::string &line : Logs(d))
        if (line.rfind("detail_logs ", 0) == 0 && (withOpen || !line.ends_with("-0")))
            out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

// A copy of the image that nothing else may touch, repaired by the format
// tool itself.
std::string ToolRepaired(const std::string &image, kivotest::TempDir &tmp)
{
    std::string copy = tmp.File("tool-repaired");
    kivotest::RunCommand("rm -f '" + copy + "' && cp --sparse=always '" + image + "' '" + copy + "' && cd '" +
                         std::string(KIVO_SOURCE_DIR) + "' && python3 -m tools.avpfmt repair '" + copy + "' >/dev/null");
    return copy;
}

bool SameBytes(const std::string &a, const std::string &b)
{
    int status = 0;
    kivotest::RunCommand("cmp -s '" + a + "' '" + b + "'", &status);
    return status == 0;
}

// A power-loss image cut short opens read-only and is repaired in memory:
// cut before its open section, or inside that section's last block in use,
// its recordings end where their readable frames do (with none left, they
// are not listed), as the format tool's repair of the cut image ends them;
// the date search finds their one day, and not a byte changes. Cut after
// the open section, it plays as the repaired twin.
TEST_F(Repair, CutPowerLossImageEndsItsRecordingsAtTheirLastReadableFrame)
{
    const char kScenario[] = "scenarios/powerloss_small.json";
    std::string twin;
    Copy(kScenario, &twin);
    const std::string fixture = avptest::MakeFixture(kScenario);
    const FlatDump &d = Dump(kScenario);
    const std::string sec = kOpenSection;
    const uint64_t base = Num(d, sec + ".base");
    const uint64_t block = Num(d, sec + ".header.block_size");
    const uint64_t firstData = Num(d, sec + ".header.first_data_block");
    const uint64_t length = Num(d, "partitions.0.database.info.section_length");
    const FlatDump twinTables = DumpTables(twin);
    const std::vector<std::string> twinLogs = DetailLogs(twinTables);
    const std::vector<std::string> closedBefore = DetailLogs(d, false);
    std::string twinCopy = avptest::CopyFixture(twin, m_tmp);
    const std::vector<std::string> twinFrames = AskTheStore(twinCopy).frames;
    // The last block in use of the open section, as the twin's repair found it.
    const uint64_t used = Num(twinTables, sec + ".header.used_blocks");
    ASSERT_TRUE(used > 1 && used < 16) << used;
    const uint64_t lastUsed = used - 1;
    const uint64_t size = std::filesystem::file_size(fixture);
    const std::string inLastBlock = "inside the open section's last block in use";
    struct Cut {
        std::string name;
        uint64_t at;
    } cuts[] = {
        {"at a quarter", size / 4},
        {"at half", size / 2},
        {inLastBlock, base + (firstData + lastUsed) * block + block / 2},
        {"after the open section", base + length + length / 2},
    };
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.at, size);
        std::string image = avptest::CopyFixture(fixture, m_tmp);
        std::filesystem::resize_file(image, c.at);
        std::string before = m_tmp.File("before");
        kivotest::RunCommand("rm -f '" + before + "' && cp --sparse=always '" + image + "' '" + before + "'");
        StoreAnswers got = AskTheStore(image);
        if (c.name == inLastBlock)
            EXPECT_EQ(got.logs, DetailLogs(DumpTables(ToolRepaired(image, m_tmp))));
        else
            EXPECT_EQ(got.logs, c.at > base + length ? twinLogs : closedBefore);
        EXPECT_EQ(got.days, kOneDayEach);
        if (c.at > base + length) {
            EXPECT_EQ(got.frames, twinFrames);
        }
        EXPECT_TRUE(SameBytes(before, image)) << "the image was written";
    }
}

std::string HashOf(const std::string &path)
{
    return kivotest::RunCommand("sha256sum '" + path + "' | cut -c1-64");
}

// The logs the database lists, one line each as Logs() gives them.
std::vector<std::string> ListedLogs(CPathManager &pm)
{
    std::vector<std::string> out;
    std::list<record_log_hd_item> records;
    std::list<detail_log_hd_item> details;
    pm.SearchRecordLogs(&GUID_NULL, 0, 0xFFFFFFFF, records);
    pm.SearchDetailLogs(&GUID_NULL, 0xFFFFFFFF, 0, 0xFFFFFFFF, details);
    for (const auto &r : records)
        out.push_back("record_logs " + GuidToString(r.channel) + " - " + std::to_string(r.start) + "-" +
                      std::to_string(r.end));
    for (const auto &d : details)
        out.push_back("detail_logs " + GuidToString(d.channel) + " " + std::to_string(d.type) + " " +
                      std::to_string(d.start) + "-" + std::to_string(d.end));
    std::sort(out.begin(), out.end());
    return out;
}

// Opening a disk deletes no recording. Each log left open ends at the last
// whole frame of its channel that can be read, as the format tool's frame
// list gives it: on a closed disk (a log the recorder never closed), and on
// a disk a power loss left open whose open section reads as zeros, is cut
// away, or cannot be read. Where damage is found nothing is written; a
// whole disk is repaired on it. Either way the trace says so once.
TEST_F(Repair, NoOpenLogIsDeletedEachEndsAtItsLastReadableFrame)
{
    enum Damage { None, Zeroed, Cut, ReadError };
    struct Case {
        const char *name;
        const char *scenario;
        Damage damage;
    };
    const Case cases[] = {
        {"an open log on a closed disk", "scenarios/open_log_closed_disk.json", None},
        {"a whole disk left open by a power loss", "scenarios/powerloss_two_spanning.json", None},
        {"the open section zeroed", "scenarios/powerloss_two_spanning.json", Zeroed},
        {"the image cut at the open section", "scenarios/powerloss_two_spanning.json", Cut},
        {"the open section unreadable", "scenarios/powerloss_two_spanning.json", ReadError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        avptest::Truth truth;
        const std::string fixture = avptest::MakeTruthFixture(c.scenario, truth);
        ASSERT_FALSE(fixture.empty());
        const FlatDump d = DumpTables(fixture);
        const std::string at = avptest::FindSection(
            d, [&](const std::string &sec) { return Num(d, sec + "record.state") == SECTION_STATE_OPEN; });
        ASSERT_EQ(at.empty(), std::string(c.scenario).find("powerloss") == std::string::npos);
        const int64_t open = at.empty() ? -1 : int64_t(Num(d, at + "record.index"));
        const uint64_t base = at.empty() ? 0 : Num(d, at + "base");
        const uint64_t length = Num(d, "partitions.0.database.info.section_length");
        // The oracle: each channel's last whole frame outside the damaged section.
        std::map<std::string, uint32_t> last;
        for (const avptest::TruthFrame &f : truth.frames)
            if (c.damage == None || (int64_t(f.section) != open && f.continuedIn != open))
                last[f.channel] = std::max(last[f.channel], f.seconds);
        std::vector<std::string> expected, before = Logs(d);
        std::set<std::string> openChannels;
        for (std::string line : before) {
            if (line.ends_with("-0")) {
                const std::string channel = line.substr(line.find(' ') + 1, 38);
                openChannels.insert(channel);
                ASSERT_TRUE(last.count(channel)) << channel;
                line = line.substr(0, line.size() - 1) + std::to_string(last[channel]);
            }
            expected.push_back(line);
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(std::count_if(before.begin(), before.end(), [](const std::string &l) { return l.ends_with("-0"); }),
                  c.damage == None && open < 0 ? 2 : 4);

        kivotest::TempDir tmp;
        const std::string image = avptest::CopyFixture(fixture, tmp);
        if (c.damage == Zeroed) {
            std::vector<char> zeros(length, 0);
            ASSERT_TRUE(avptest::PatchFile(image, base, zeros.data(), zeros.size()));
        } else if (c.damage == Cut) {
            std::filesystem::resize_file(image, base);
        }
        const std::string hash = HashOf(image);
        avptest::ReportSink sink;
        {
            avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
                return c.damage == ReadError && op == plat::FileOp::Read && off >= base && off < base + length ? EIO
                                                                                                                : 0;
            });
            CPathManager pm;
            ASSERT_EQ(pm.AddPlayBackDir(image.c_str(), nullptr), 1u);
            EXPECT_EQ(ListedLogs(pm), expected);
            pm.RemoveAll();
        }
        const std::string summary = std::string(AVP_REPAIR_PREFIX) + "record database " + image;
        EXPECT_EQ(sink.CountHolding(AVP_REPAIR_PREFIX), 1u) << sink.Text();
        EXPECT_TRUE(sink.Holds({summary, c.damage == None ? "repaired on the disk" : "repaired in memory only",
                                "closed: "}))
            << sink.Text();
        for (const std::string &channel : openChannels) {
            const std::string closedAt = "closed at " + std::to_string(last[channel]);
            EXPECT_TRUE(sink.Holds({"Repair step: ", "record log of channel " + channel, closedAt})) << sink.Text();
        }
        if (c.damage == None) {
            // Repaired on the disk: the closes are there for the next opening.
            std::vector<std::string> written = Logs(DumpTables(image));
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, expected);
        } else {
            EXPECT_EQ(HashOf(image), hash) << "the image was written";
        }
    }
}

// A record database whose item area header reads as zeros, on a disk with
// sections in use, is damage, not a new disk: it is not formatted. The
// database opens read-only (the power loss is repaired in memory), the
// area's slots are read as the bitmap marks them, every record is listed and
// plays as on the repaired twin, the trace names the area, and not a byte of
// the image changes.
TEST_F(Repair, ZeroedAreaHeaderOpensTheDatabaseReadOnly)
{
    const char kScenario[] = "scenarios/powerloss_small.json";
    std::string twin;
    Copy(kScenario, &twin);
    const std::string fixture = avptest::MakeFixture(kScenario);
    const FlatDump &d = Dump(kScenario);
    std::string twinCopy = avptest::CopyFixture(twin, m_tmp);
    const StoreAnswers clean = AskTheStore(twinCopy);
    ASSERT_EQ(clean.logs, DetailLogs(DumpTables(twin)));
    for (int area : {1, 2, 3}) {
        SCOPED_TRACE("area " + std::to_string(area));
        std::string image = avptest::CopyFixture(fixture, m_tmp);
        const uint64_t at = Num(d, "partitions.0.database.base") +
                            Num(d, "partitions.0.database.info.areas." + std::to_string(area) + ".offset");
        std::vector<char> zeros(512, 0);
        ASSERT_TRUE(avptest::PatchFile(image, at, zeros.data(), zeros.size()));
        std::string before = m_tmp.File("before");
        kivotest::RunCommand("rm -f '" + before + "' && cp --sparse=always '" + image + "' '" + before + "'");
        avptest::ReportSink sink;
        StoreAnswers got = AskTheStore(image);
        EXPECT_EQ(got.logs, clean.logs);
        EXPECT_EQ(got.days, clean.days);
        EXPECT_EQ(got.frames, clean.frames);
        EXPECT_TRUE(sink.Holds({image, "area " + std::to_string(area), "not valid"})) << sink.Text();
        EXPECT_TRUE(SameBytes(before, image)) << "the image was written";
    }
}

// A recording that the power loss interrupted in a section the image's cut
// took away ends where the section before it, which holds its last frames
// that can be read, ends: it is neither left open (running to the present)
// nor dropped.
TEST_F(Repair, RecordingWhoseOpenSectionIsGoneEndsAtItsLastReadableFrame)
{
    avptest::Truth truth;
    std::string fixture = avptest::MakeTruthFixture("scenarios/powerloss_spanning.json", truth);
    ASSERT_FALSE(fixture.empty());
    FlatDump d = avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                        "' && python3 -m tools.avpfmt dump --no-frames '" + fixture + "'");
    const std::string at =
        avptest::FindSection(d, [&](const std::string &s) { return Num(d, s + "header.state") == SECTION_STATE_OPEN; });
    ASSERT_FALSE(at.empty());
    const uint64_t openBase = Num(d, at + "base"), open = Num(d, at + "record.index");
    uint32_t first = ~0u, last = 0;
    for (const avptest::TruthFrame &f : truth.frames) {
        first = std::min(first, f.seconds);
        if (f.section < open)
            last = std::max(last, f.seconds);
    }
    ASSERT_NE(last, 0u) << "frames before the open section";
    std::string image = avptest::CopyFixture(fixture, m_tmp);
    std::filesystem::resize_file(image, openBase);
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), nullptr);
    ASSERT_NE(dir, 0u);
    const GUID channel = StringToGuid(truth.frames.front().channel.c_str());
    ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &channel, &channel));
    avp_task_handle logs = AVPSTORE_CreateSearchRecordLog(&channel, 0, 0xFFFFFFF0, false);
    void *out = nullptr;
    ASSERT_EQ(AVPSTORE_GetTaskNext(logs, &out), int(sizeof(record_log_item)));
    EXPECT_EQ(static_cast<const record_log_item *>(out)->start, first);
    EXPECT_EQ(static_cast<const record_log_item *>(out)->end, last);
    AVPSTORE_DestroyTask(logs);
    AVPSTORE_Quit();
}

} // namespace

} // namespace repair_test
