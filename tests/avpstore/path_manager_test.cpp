// Playback dirs over the format tool's disk images and backup folders:
// handles, probing for the section identifier, one source per section file,
// channel bindings, log queries and section spans.
#include "avpstore/io/av_read_write.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/record/path_manager.h"
#include "avpstore/format/section_identifier.h"
#include "avpstore/io/source_path.h"
#include "platform/last_error.h"
#include "report_sink.h"
#include "section_dump.h"
#include "store_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>

namespace path_manager_test {

namespace {

using avptest::FlatDump;
using avptest::Num;
using avptest::Str;

const GUID kFront = avptest::kFrontDoor;
const GUID kYard = avptest::kYardCamera;
const GUID kNode = StringToGuid("{00000000-0000-0000-0000-00000000007C}");

// The offsets of the sector reads that probe for the identifier. Made on
// the heap: the thread sanitizer forgets a lock when its memory is freed,
// not when a stack frame ends, and a later test's lock at the same stack
// address would inherit this one's lock order.
class ProbeReads {
public:
    explicit ProbeReads(const std::string &path)
        : m_plan([this, path](plat::FileOp op, const std::string &p, uint64_t off, uint32_t len) {
              if (op == plat::FileOp::Read && p == path && len == 512) {
                  std::lock_guard<std::mutex> guard(m_lock);
                  m_offsets.push_back(off);
              }
              return 0;
          })
    {
    }
    std::vector<uint64_t> Offsets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_offsets;
    }

private:
    std::mutex m_lock;
    std::vector<uint64_t> m_offsets;
    avptest::FaultPlan m_plan;
};

std::string SparseFile(const kivotest::TempDir &dir, const char *name, uint64_t size)
{
    std::string path = dir.File(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
    return path;
}

section_span Span(uint32_t start, uint32_t end, uint32_t kind)
{
    section_span s{};
    s.channel = kFront;
    s.start = start;
    s.end = end;
    s.kind = kind;
    return s;
}

typedef std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> SpanList; // start, end, kind

SpanList Times(const std::list<section_span> &spans)
{
    SpanList out;
    for (const section_span &s : spans)
        out.emplace_back(s.start, s.end, s.kind);
    return out;
}

typedef avptest::ToolCopies PathManagerTest;

TEST_F(PathManagerTest, HandlesCountFromOneAndSkipFailedOpens)
{
    std::string disk = Copy("disk_2ch");
    std::string folder = Copy("backup_2ch");
    // A folder with only its database and RecInfo.xml has no section file.
    std::string bare = m_tmp.File("bare");
    std::filesystem::create_directory(bare);
    std::filesystem::copy_file(folder + "/RecordDB.dat", bare + "/RecordDB.dat");
    std::filesystem::copy_file(folder + "/RecInfo.xml", bare + "/RecInfo.xml");

    CPathManager pm;
    char *xml = nullptr;
    EXPECT_EQ(pm.AddPlayBackDir(disk.c_str(), &xml), 1u);
    EXPECT_EQ(xml, nullptr); // a disk has no RecInfo text
    EXPECT_EQ(pm.AddPlayBackDir(bare.c_str(), &xml), 0u);
    EXPECT_EQ(pm.AddPlayBackDir(m_tmp.File("missing").c_str(), &xml), 0u);
    EXPECT_EQ(xml, nullptr);
    EXPECT_EQ(pm.AddPlayBackDir(folder.c_str(), &xml), 2u);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(pm.DirCount(), 2u);

    EXPECT_TRUE(pm.RemovePlayBackDir(77)); // unknown: nothing changes
    EXPECT_EQ(pm.DirCount(), 2u);
    EXPECT_TRUE(pm.RemovePlayBackDir(1));
    EXPECT_EQ(pm.DirCount(), 1u);
    EXPECT_EQ(pm.Sources(1), nullptr);
    EXPECT_EQ(pm.AddPlayBackDir(disk.c_str(), &xml), 3u); // numbers are not reused
    pm.RemoveAll();
}

// A path the store does not open says why, in the thread's last error and
// in a trace line that names it.
TEST_F(PathManagerTest, RefusedOpensSayWhy)
{
    std::string disk = Copy("disk_2ch");
    const uint64_t info = Num(Dump("disk_2ch"), "partitions.0.info_offset");
    std::vector<char> zeros(512, 0);
    ASSERT_TRUE(avptest::PatchFile(disk, info, zeros.data(), zeros.size()));
    std::string empty = m_tmp.File("empty");
    std::filesystem::create_directory(empty);
    const struct {
        const char *name;
        std::string path;
        uint32_t error;
    } cases[] = {
        {"a path that does not exist", m_tmp.File("missing"), AVPSTORE_ERR_CANNOT_OPEN},
        {"a file without the identifier", SparseFile(m_tmp, "zeros.img", 4 << 20), AVPSTORE_ERR_NO_IDENTIFIER},
        {"a disk whose database header is zeroed", disk, AVPSTORE_ERR_NO_DATABASE},
        {"a folder without a section file", empty, AVPSTORE_ERR_NO_SECTION_FILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        avptest::ReportSink sink;
        CPathManager pm;
        plat::SetLastError(0);
        EXPECT_EQ(pm.AddPlayBackDir(c.path.c_str(), nullptr), 0u);
        EXPECT_EQ(plat::GetLastError(), c.error);
        EXPECT_TRUE(sink.Holds({"Open refused: ", c.path})) << sink.Text();
    }
}

TEST_F(PathManagerTest, IdentifierIsProbedDownFromTwoGigabytes)
{
    std::string disk = Copy("disk_2ch");
    {
        const auto reads = std::make_unique<ProbeReads>(disk);
        CPathManager pm;
        ASSERT_EQ(pm.AddPlayBackDir(disk.c_str(), nullptr), 1u);
        std::vector<uint64_t> offsets = reads->Offsets();
        ASSERT_GE(offsets.size(), 2u);
        EXPECT_EQ(offsets[0], 1ull << 31);
        EXPECT_EQ(offsets[1], 1ull << 30); // the second probe finds it
        const auto *sources = pm.Sources(1);
        ASSERT_TRUE(sources && sources->size() == 1);
        EXPECT_EQ(sources->front()->Sections().size(), Num(Dump("disk_2ch"), "partitions.0.database.info.section_count"));
        pm.RemoveAll();
    }
    // Without an identifier: 32 probes, 2^31 down to 1, then failure.
    std::string blank = SparseFile(m_tmp, "blank.img", 3ull << 30);
    {
        const auto reads = std::make_unique<ProbeReads>(blank);
        CPathManager pm;
        EXPECT_EQ(pm.AddPlayBackDir(blank.c_str(), nullptr), 0u);
        std::vector<uint64_t> expected;
        for (uint64_t off = 1ull << 31; off; off /= 2)
            expected.push_back(off);
        EXPECT_EQ(reads->Offsets(), expected);
    }
    // An entry count that puts the table far beyond the disk is refused
    // before anything is allocated for it.
    std::string corrupt = Copy("corrupt_identifier");
    CSectionIdentifierManage identifier;
    std::list<section_identifier_entry> entries;
    EXPECT_FALSE(identifier.Read(corrupt.c_str(), 1ull << 30, entries));
    EXPECT_TRUE(entries.empty());
    CPathManager pm;
    EXPECT_EQ(pm.AddPlayBackDir(corrupt.c_str(), nullptr), 0u);
}

TEST_F(PathManagerTest, FolderGivesOneSourcePerSectionFileAndItsRecInfo)
{
    std::string folder = Copy("backup_2ch");
    const FlatDump &d = Dump("backup_2ch");
    CPathManager pm;
    char *xml = nullptr;
    avp_dir_handle dir = pm.AddPlayBackDir(folder.c_str(), &xml);
    ASSERT_EQ(dir, 1u);
    ASSERT_NE(xml, nullptr);
    std::string text(xml);
    EXPECT_NE(text.find("<channelName>Front door</channelName>"), std::string::npos);
    EXPECT_NE(text.find("<channelGUID>{A1B2C3D4-0001-4002-8003-000000000002}</channelGUID>"), std::string::npos);
    EXPECT_NE(text.find("<port>8001</port>"), std::string::npos);

    const auto *sources = pm.Sources(dir);
    ASSERT_TRUE(sources && sources->size() == 1);
    const CBackupPath &path = *sources->front();
    EXPECT_EQ(path.RecInfo(), xml);
    ASSERT_EQ(path.Sections().size(), Num(d, "sections.count"));
    std::set<GUID, GuidLess> sourceGuids;
    size_t i = 0;
    for (const CBackupPath::Section &sec : path.Sections()) {
        const std::string at = "sections." + std::to_string(i++) + ".";
        SCOPED_TRACE(Str(d, at + "file"));
        sourceGuids.insert(sec.summary.source);
        EXPECT_EQ(sec.summary.index, 0u);
        EXPECT_EQ(sec.summary.state, Num(d, at + "header.state"));
        EXPECT_EQ(sec.summary.firstTime, Num(d, at + "header.first_time"));
        EXPECT_EQ(sec.summary.lastTime, Num(d, at + "header.last_time"));
        EXPECT_EQ(sec.summary.kind, 3u);
        std::set<std::string> owners, dumped;
        for (const GUID &g : path.Owners(sec))
            owners.insert(GuidToString(g));
        for (uint64_t k = 0; k < Num(d, at + "owners.count"); ++k)
            dumped.insert(Str(d, at + "owners." + std::to_string(k)));
        EXPECT_EQ(owners, dumped);
        source_path_record rec;
        ASSERT_TRUE(GetSourcePathRecord(sec.summary.source, rec));
        EXPECT_EQ(std::string(rec.path), folder + "/" + Str(d, at + "file"));
        EXPECT_EQ(rec.sectorSize, 0u);
    }
    EXPECT_EQ(sourceGuids.size(), path.Sections().size());

    // A section file that went away is not made again by a read.
    const CBackupPath::Section &first = path.Sections().front();
    source_path_record rec;
    ASSERT_TRUE(GetSourcePathRecord(first.summary.source, rec));
    std::filesystem::remove(rec.path);
    CAVReadWrite rw;
    EXPECT_FALSE(rw.Open(first.summary.source, 0, AVP_ACCESS_READ));
    EXPECT_FALSE(std::filesystem::exists(rec.path));
    pm.RemoveAll();
}

TEST_F(PathManagerTest, BindingsTranslateNodesPerSource)
{
    std::string disk = Copy("disk_2ch");
    std::string folder = Copy("backup_2ch");
    CPathManager pm;
    avp_dir_handle d1 = pm.AddPlayBackDir(disk.c_str(), nullptr);
    avp_dir_handle d2 = pm.AddPlayBackDir(folder.c_str(), nullptr);
    ASSERT_TRUE(d1 && d2);
    std::list<record_log_hd_item> logs;

    // Unbound, GUID_NULL stands for the disk channel GUID_NULL: every
    // channel of both dirs.
    EXPECT_TRUE(pm.SearchRecordLogs(&GUID_NULL, 1, 0xFFFFFFFF, logs));
    EXPECT_EQ(logs.size(), Num(Dump("disk_2ch"), "partitions.0.database.items.record_logs.items.count") +
                               Num(Dump("backup_2ch"), "database.items.record_logs.items.count"));
    logs.clear();
    EXPECT_TRUE(pm.SearchRecordLogs(&kNode, 1, 0xFFFFFFFF, logs));
    EXPECT_TRUE(logs.empty()); // no binding, no answer

    EXPECT_FALSE(pm.ConnectNode(99, &kNode, &kFront));
    EXPECT_TRUE(pm.ConnectNode(d1, &kNode, &kFront));
    EXPECT_TRUE(pm.ConnectNode(d1, &kNode, &kYard)); // the first binding stays
    EXPECT_TRUE(pm.ConnectNode(d2, &kNode, &kYard));
    EXPECT_TRUE(pm.SearchRecordLogs(&kNode, 1, 0xFFFFFFFF, logs));
    std::vector<std::pair<GUID, uint32_t>> got;
    for (const auto &item : logs)
        got.emplace_back(item.channel, item.start);
    // Dir order, then each database's time order.
    EXPECT_EQ(got, (std::vector<std::pair<GUID, uint32_t>>{{kFront, 1709632800},
                                                           {kFront, 1709633400},
                                                           {kYard, 1709632801},
                                                           {kYard, 1709633100}}));

    std::list<detail_log_hd_item> details;
    EXPECT_TRUE(pm.SearchDetailLogs(&kNode, 0xFFFFFFFF, 1, 0xFFFFFFFF, details));
    EXPECT_EQ(details.size(), 4u);
    details.clear();
    EXPECT_TRUE(pm.SearchDetailLogs(&kNode, 8, 1, 0xFFFFFFFF, details)); // the folder's Yard sound record
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details.front().channel, kYard);
    pm.RemoveAll();
}

TEST(SectionSpans, FillerCoversOnlyTheHolesItReaches)
{
    std::list<section_span> out;
    CoverWindow({Span(100, 200, 1), Span(150, 350, 2), Span(300, 400, 1)}, 1, 50, 500, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{100, 200, 1}, {200, 300, 2}, {300, 400, 1}}));

    // An open span in a window that ends in the future stays open and ends
    // the cover; once the window is past, it is closed at the window's end.
    CoverWindow({Span(100, 200, 1), Span(250, 0, 1), Span(120, 0, 2)}, 1, 50, 500, 400, out);
    EXPECT_EQ(Times(out), (SpanList{{100, 200, 1}, {200, 250, 2}, {250, 0, 1}}));
    CoverWindow({Span(100, 200, 1), Span(250, 0, 1)}, 1, 150, 500, 600, out);
    EXPECT_EQ(Times(out), (SpanList{{150, 200, 1}, {250, 500, 1}}));

    // Without spans of the wanted kind the others cover what they can.
    CoverWindow({Span(100, 200, 2), Span(180, 260, 2)}, 1, 50, 240, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{100, 200, 2}, {200, 240, 2}}));
}

// A span covers its last second: a section whose first and last second are
// equal plays, and a span ending on a second already covered is not played
// again.
TEST(SectionSpans, ASpanCoversItsLastSecond)
{
    std::list<section_span> out;
    CoverWindow({Span(150, 150, 2)}, 1, 150, 151, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{150, 150, 2}}));
    CoverWindow({Span(150, 150, 2)}, 1, 149, 151, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{150, 150, 2}}));
    CoverWindow({Span(150, 150, 2)}, 1, 151, 160, 1000, out);
    EXPECT_EQ(Times(out), SpanList{});
    CoverWindow({Span(150, 150, 1)}, 1, 150, 151, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{150, 150, 1}}));

    // Second 200 is the preferred span's: the fillers that end there stay out.
    CoverWindow({Span(100, 200, 1), Span(150, 200, 2), Span(200, 200, 2), Span(300, 400, 1)}, 1, 50, 500, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{100, 200, 1}, {300, 400, 1}}));
    // A filler that starts where the next preferred span starts is that
    // span's second: not played before it.
    CoverWindow({Span(100, 200, 1), Span(300, 350, 2), Span(300, 400, 1)}, 1, 50, 500, 1000, out);
    EXPECT_EQ(Times(out), (SpanList{{100, 200, 1}, {300, 400, 1}}));
}

// No span starts at second 0 (a section holds no frame of 1970): the
// order reports one that does, on either side, and orders it all the same.
TEST(SectionSpans, TheOrderReportsASpanStartingAtSecondZero)
{
    struct Case {
        uint32_t a, b;
        size_t reports;
    };
    for (const Case &c : {Case{0, 5, 1}, Case{5, 0, 1}, Case{0, 0, 2}, Case{1, 1, 0}}) {
        avptest::ReportSink reports;
        EXPECT_TRUE(SpanLess(Span(c.a, 10, 1), Span(c.b, 20, 1))) << c.a << " " << c.b;
        EXPECT_EQ(reports.Count("A "), c.reports) << c.a << " " << c.b;
    }
}

// Sections of one stream that share a second each hold frames of it (a
// recorder changed sections inside that second): all of them are played,
// also where the second is the window's first or last. A second that a span
// of the wanted stream covers is not played again from the other stream.
TEST(SectionSpans, SectionsOfOneStreamSharingASecondAreAllPlayed)
{
    struct Case {
        const char *name;
        std::list<section_span> spans;
        uint32_t start, end;
        SpanList want;
    };
    const Case cases[] = {
        {"three sections share second 150", {Span(150, 150, 2), Span(150, 150, 2), Span(150, 160, 2)}, 150, 170,
         {{150, 150, 2}, {150, 150, 2}, {150, 160, 2}}},
        {"the shared second ends the window", {Span(100, 150, 3), Span(150, 180, 3)}, 120, 150,
         {{120, 150, 3}, {150, 150, 3}}},
        {"the shared second begins the window", {Span(100, 150, 3), Span(150, 180, 3)}, 150, 170,
         {{150, 150, 3}, {150, 170, 3}}},
        {"the shared second inside the window", {Span(100, 150, 3), Span(150, 180, 3)}, 120, 170,
         {{120, 150, 3}, {150, 170, 3}}},
        {"a section starts at the window's last second", {Span(100, 149, 3), Span(150, 180, 3)}, 120, 150,
         {{120, 149, 3}, {150, 150, 3}}},
        {"a section starts just after the window", {Span(100, 149, 3), Span(151, 180, 3)}, 120, 150,
         {{120, 149, 3}}},
        {"a window of one second", {Span(100, 150, 3), Span(150, 180, 3)}, 150, 150, {{150, 150, 3}, {150, 150, 3}}},
        {"the wanted stream's last second", {Span(100, 150, 1), Span(120, 150, 2), Span(150, 180, 2)}, 120, 150,
         {{120, 150, 1}}},
        {"an open section of the other stream", {Span(100, 150, 1), Span(120, 0, 2)}, 120, 150, {{120, 150, 1}}},
    };
    for (const Case &c : cases) {
        std::list<section_span> out;
        CoverWindow(c.spans, 1, c.start, c.end, 100, out);
        EXPECT_EQ(Times(out), c.want) << c.name;
    }
}

TEST_F(PathManagerTest, SpansOfADiskFollowItsSectionsAndLogs)
{
    std::string disk = Copy("disk_2ch");
    const FlatDump &d = Dump("disk_2ch");
    CPathManager pm;
    avp_dir_handle dir = pm.AddPlayBackDir(disk.c_str(), nullptr);
    ASSERT_EQ(dir, 1u);
    ASSERT_TRUE(pm.ConnectNode(dir, &kNode, &kFront));
    const GUID source = pm.Sources(dir)->front()->Sections().front().summary.source;

    std::list<section_span> spans;
    ASSERT_TRUE(pm.GetSectionSpans(&kNode, 3, 1709632000, 1709640000, spans));
    ASSERT_EQ(spans.size(), 2u);
    uint32_t index = 0;
    for (const section_span &s : spans) {
        const std::string r = "partitions.0.database.sections_table.records." + std::to_string(index) + ".";
        EXPECT_EQ(s.channel, kFront);
        EXPECT_EQ(s.controlKey, GUID_NULL);
        EXPECT_EQ(s.source, source);
        EXPECT_EQ(s.sectionIndex, index);
        EXPECT_EQ(s.start, Num(d, r + "first_time"));
        EXPECT_EQ(s.end, Num(d, r + "last_time"));
        EXPECT_EQ(s.kind, 3u);
        ++index;
    }
    // A window between the recordings and one that clips the second.
    ASSERT_TRUE(pm.GetSectionSpans(&kNode, 3, 1709632900, 1709633300, spans));
    EXPECT_TRUE(spans.empty());
    ASSERT_TRUE(pm.GetSectionSpans(&kNode, 3, 1709633402, 1709640000, spans));
    EXPECT_EQ(Times(spans), (SpanList{{1709633402, 1709633405, 3}}));
    pm.RemoveAll();
}

// A section's owners are read when a span query first needs them: the
// answers equal those of a source whose sections were all read before, and
// a section whose header or owner table cannot be read then is left out
// from then on, as one that could not be read at opening was.
TEST_F(PathManagerTest, SectionsReadWhenFirstNeededAnswerAsSectionsReadBefore)
{
    std::string disk = Copy("disk_2ch");
    const FlatDump &d = Dump("disk_2ch");
    const std::string sec = "partitions.0.sections.0.";
    const uint64_t base = Num(d, sec + "base"), block = Num(d, sec + "header.block_size");
    const uint64_t table = base + Num(d, sec + "header.owner_first") * block;
    const GUID yardNode = StringToGuid("{00000000-0000-0000-0000-00000000007D}");
    const std::pair<uint32_t, uint32_t> windows[] = {
        {1709632000, 1709640000}, {1709632900, 1709633300}, {1709633402, 1709640000}, {1709632001, 1709632002}};
    // Every answer, one line per span, leaving out the spans of skipped.
    auto answers = [&](CPathManager &pm, int skipped) {
        std::vector<std::string> out;
        for (const GUID *node : {&kNode, &yardNode})
            for (auto [start, end] : windows) {
                std::list<section_span> spans;
                EXPECT_TRUE(pm.GetSectionSpans(node, 3, start, end, spans));
                for (const section_span &s : spans)
                    if (int(s.sectionIndex) != skipped)
                        out.push_back(GuidToString(s.channel) + " " + std::to_string(s.sectionIndex) + " " +
                                      std::to_string(s.start) + "-" + std::to_string(s.end));
            }
        return out;
    };
    auto open = [&](CPathManager &pm) {
        ASSERT_EQ(pm.AddPlayBackDir(disk.c_str(), nullptr), 1u);
        ASSERT_TRUE(pm.ConnectNode(1, &kNode, &kFront));
        ASSERT_TRUE(pm.ConnectNode(1, &yardNode, &kYard));
    };
    std::vector<std::string> readBefore, readBeforeButSection0;
    {
        CPathManager pm;
        open(pm);
        for (const CBackupPath::Section &s : pm.Sources(1)->front()->Sections())
            pm.Sources(1)->front()->Owners(s);
        readBefore = answers(pm, -1);
        readBeforeButSection0 = answers(pm, 0);
        pm.RemoveAll();
    }
    ASSERT_FALSE(readBeforeButSection0.empty());
    ASSERT_LT(readBeforeButSection0.size(), readBefore.size());

    struct Case {
        const char *name;
        uint64_t from, to; // reads meeting these bytes fail
    };
    const Case cases[] = {
        {"every read succeeds", 0, 0},
        {"the header of section 0 cannot be read", base, base + 4096},
        {"the owner table of section 0 cannot be read", table, table + block},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPathManager pm;
        open(pm);
        {
            avptest::FaultPlan faults([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t len) {
                return op == plat::FileOp::Read && off < c.to && off + len > c.from ? EIO : 0;
            });
            EXPECT_EQ(answers(pm, -1), c.from == c.to ? readBefore : readBeforeButSection0);
        }
        // Read once: the disk healthy again changes nothing until it is
        // opened again.
        EXPECT_EQ(answers(pm, -1), c.from == c.to ? readBefore : readBeforeButSection0);
        pm.RemoveAll();
    }
}

} // namespace

namespace {

// A disk of hundreds of sections opens without reading any of them: each
// section gets the owners its table holds when they are first asked for,
// through the partition's one descriptor, and only its header and the used
// part of that table are read.
TEST_F(PathManagerTest, ManySectionsGetTheOwnersTheirTablesHold)
{
    std::string disk = Copy("scenarios/many_sections.json");
    const FlatDump &d = Dump("scenarios/many_sections.json");
    // The dump lists the sections in use; the others own nothing.
    const std::string sections = "partitions.0.sections.";
    std::map<uint64_t, std::set<GUID, GuidLess>> owners;
    for (uint64_t n = 0; n < Num(d, sections + "count"); ++n) {
        const std::string at = sections + std::to_string(n) + ".";
        auto &set = owners[Num(d, at + "record.index")];
        for (uint64_t i = 0; d.count(at + "owners.count") && i < Num(d, at + "owners.count"); ++i)
            if (Str(d, at + "owners." + std::to_string(i)) != GuidToString(BAD_BLOCK_GUID))
                set.insert(StringToGuid(Str(d, at + "owners." + std::to_string(i)).c_str()));
    }
    ASSERT_EQ(owners.size(), 40u);
    // A section's header and owner table lie in its first two blocks.
    std::vector<uint64_t> bases;
    for (uint64_t n = 0; n < Num(d, sections + "count"); ++n)
        bases.push_back(Num(d, sections + std::to_string(n) + ".base"));
    std::atomic<int> wholeBlocks{0}, sectionReads{0}, opens{0};
    CPathManager pm;
    avptest::FaultPlan reads([&](plat::FileOp op, const std::string &, uint64_t offset, uint32_t len) {
        if (op == plat::FileOp::Read && len == 524288)
            ++wholeBlocks;
        if (op == plat::FileOp::Read && std::any_of(bases.begin(), bases.end(), [&](uint64_t b) {
                return offset >= b && offset < b + 2 * 524288;
            }))
            ++sectionReads;
        if (op == plat::FileOp::Open)
            ++opens;
        return 0;
    });
    ASSERT_EQ(pm.AddPlayBackDir(disk.c_str(), nullptr), 1u);
    EXPECT_EQ(sectionReads.load(), 0) << "opening read sections";
    opens = 0;
    size_t listed = 0, owned = 0;
    const CBackupPath &source = *pm.Sources(1)->front();
    for (const auto &sec : source.Sections()) {
        ++listed;
        owned += !source.Owners(sec).empty();
        EXPECT_EQ(source.Owners(sec), owners[sec.summary.index]) << sec.summary.index;
    }
    EXPECT_EQ(wholeBlocks.load(), 0) << "whole blocks were read";
    EXPECT_EQ(opens.load(), 1) << "one descriptor for the partition";
    EXPECT_EQ(listed, 600u);
    EXPECT_EQ(owned, 40u);
    pm.RemoveAll();
}

} // namespace

} // namespace path_manager_test
