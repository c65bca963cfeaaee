// Images and folders written by the independent format tool read back equal
// to the tool's own dump; its corrupt variants fail cleanly.
#include "avpstore/io/av_read_write.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/db/record_info_manager_hd.h"
#include "avpstore/io/source_path.h"
#include "avpstore/record/backup_path.h"
#include "platform/file.h"
#include "read_fixture.h"
#include "report_sink.h"
#include "store_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <tuple>

namespace fixture_test {

namespace {

using avptest::FlatDump;
using avptest::Num;
using avptest::Str;

// The section's header, owner table and key-frame index as the dump lists them.
void ExpectSectionAsDumped(const FlatDump &d, const std::string &at, CAVReadWrite &rw)
{
    // The prefix is a dotted path into the flat dump, such as partitions.0.sections.3 for a disk
    // or sections.3 for a backup folder. It is traced so that a failure names its section.
    SCOPED_TRACE(at);
    rec_file_header h;
    // A failed assertion here leaves only this function; the calling test goes on with its next
    // section.
    ASSERT_TRUE(rw.ReadFileHeader(h));
    const std::string hd = at + ".header.";
    // Pairs the dump's key names with the fields read by the store. All values are widened to 64
    // bits so that one loop can compare them and name the field that differs.
    const std::pair<const char *, uint64_t> fields[] = {
        {"magic", h.magic},
        {"version", h.version},
        {"header_size", h.headerSize},
        {"state", h.state},
        {"close_counter", h.closeCounter},
        {"kind", h.kind},
        {"trailer_size", h.trailerSize},
        {"block_size", h.blockSize},
        {"first_owner_block", h.firstOwnerBlock},
        {"owner_entry_size", h.ownerEntrySize},
        {"index_entry_size", h.indexEntrySize},
        {"first_data_block", h.firstDataBlock},
        {"owner_first", h.ownerFirst},
        {"owner_blocks", h.ownerBlocks},
        {"index_first", h.indexFirst},
        {"index_blocks", h.indexBlocks},
        {"used_blocks", h.usedBlocks},
        {"bad_blocks", h.badBlocks},
        {"index_entries", h.indexEntries},
        {"first_time", h.firstTime},
        {"last_time", h.lastTime},
    };
    for (const auto &[name, value] : fields)
        EXPECT_EQ(value, Num(d, hd + name)) << name;
    EXPECT_EQ(GuidToString(h.sectionGuid), Str(d, hd + "section_guid"));
    // The two verdicts must agree, whichever they are, because the damaged variants pass through
    // here too and their headers may be invalid.
    EXPECT_EQ(IsValidRecFileHeader(h), Str(d, at + ".valid") == "true");

    std::vector<GUID> owners;
    // The table takes 16 bytes for each used block and must fit in its own blocks. With 64 used
    // blocks it needs 1024 bytes, so a single block of 512 is too small and the read must fail, as
    // it must with no used blocks. The products are 64 bits wide, so large counts in a damaged
    // header do not wrap.
    bool ownersFit = h.usedBlocks != 0 && uint64_t(h.usedBlocks) * 16 <= uint64_t(h.ownerBlocks) * h.blockSize;
    EXPECT_EQ(rw.ReadOwnerTable(h, owners), ownersFit);
    // The entries are compared only when the counts agree; otherwise the branch below reports one
    // failure instead of one for each entry.
    if (ownersFit && Num(d, at + ".owners.count") == owners.size())
        for (size_t i = 0; i < owners.size(); ++i)
            EXPECT_EQ(GuidToString(owners[i]), Str(d, at + ".owners." + std::to_string(i))) << i;
    else if (ownersFit)
        ADD_FAILURE() << "owner count " << owners.size() << " vs dump " << Num(d, at + ".owners.count");

    std::vector<keyframe_index_entry> index;
    // The same rule as for the owners, with 28 bytes an entry: 100 entries need 2800 bytes and fit
    // in one block of 4096. An empty index is expected to be refused, not returned as an empty
    // list.
    bool indexFits = h.indexEntries != 0 && uint64_t(h.indexEntries) * 28 <= uint64_t(h.indexBlocks) * h.blockSize;
    EXPECT_EQ(rw.ReadKeyframeIndex(h, h.indexEntries, index), indexFits);
    if (!indexFits)
        return;
    // The loop below takes its bound from the loaded index, so the counts must agree first or
    // entries that only the dump has would go unnoticed.
    ASSERT_EQ(index.size(), Num(d, at + ".keyframe_index.count"));
    for (size_t i = 0; i < index.size(); ++i) {
        const std::string e = at + ".keyframe_index." + std::to_string(i) + ".";
        EXPECT_EQ(GuidToString(index[i].channel), Str(d, e + "channel")) << i;
        EXPECT_EQ(index[i].block, Num(d, e + "block")) << i;
        EXPECT_EQ(index[i].blockCount, Num(d, e + "blocks")) << i;
        EXPECT_EQ(index[i].flag, Num(d, e + "flag")) << i;
        EXPECT_EQ(index[i].offset, Num(d, e + "offset")) << i;
        EXPECT_EQ(index[i].time, Num(d, e + "time")) << i;
    }
}

// A set, so the order in which the store and the tool list their items does not matter. The slot
// is part of the key, so items alike in all else stay apart.
typedef std::set<std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t>> ItemSet; // channel, type/time, start, end, slot

// Flattens the loaded tree of channels and start times into one set. Detail logs have one log for
// each type, while the record logs are a single log, whose Type() must be 0 to match what
// DumpedLogs enters for them.
ItemSet LoadedLogs(CRecordInfoManagerHD &db, bool detail)
{
    ItemSet out;
    auto add = [&](const CRecordLogHDMem &log) {
        for (const auto &[ch, records] : log.Channels())
            for (const auto &[start, r] : records)
                out.emplace(GuidToString(ch), log.Type(), start, r.end, r.slot);
    };
    if (detail)
        for (const auto &[type, log] : db.DetailLogs().Types())
            add(*log);
    else
        add(db.RecordLogs().Log());
    return out;
}

// Builds the counterpart of LoadedLogs from the dump, in the same tuple order. The two functions
// must change together, or sets that hold the same items would compare as different.
ItemSet DumpedLogs(const FlatDump &d, const std::string &at, bool detail)
{
    ItemSet out;
    uint64_t n = Num(d, at + ".items.count");
    // A count with all bits set is taken as no items at all; without that check the loop would in
    // effect not end.
    for (uint64_t i = 0; i < n && n != ~0ull; ++i) {
        const std::string e = at + ".items." + std::to_string(i) + ".";
        out.emplace(Str(d, e + "channel"), detail ? uint32_t(Num(d, e + "type")) : 0u, uint32_t(Num(d, e + "start")),
                    uint32_t(Num(d, e + "end")), uint32_t(Num(d, e + "slot")));
    }
    return out;
}

// Sections, logs and tags of a database as the dump lists them.
void ExpectDatabaseAsDumped(const FlatDump &d, const std::string &at, CRecordInfoManagerHD &db)
{
    SCOPED_TRACE(at);
    std::list<section_summary> sections;
    ASSERT_TRUE(db.GetSectionList(sections));
    // The records are walked side by side below, so the counts must match before the first one is
    // compared.
    ASSERT_EQ(sections.size(), Num(d, at + ".info.section_count"));
    size_t i = 0;
    for (const section_summary &s : sections) {
        // Here the order does matter: the n-th section listed by the database is held against the
        // n-th record of the dump's table.
        const std::string r = at + ".sections_table.records." + std::to_string(i++) + ".";
        EXPECT_EQ(s.index, Num(d, r + "index"));
        EXPECT_EQ(s.firstTime, Num(d, r + "first_time"));
        EXPECT_EQ(s.lastTime, Num(d, r + "last_time"));
        EXPECT_EQ(s.kind, Num(d, r + "kind"));
        EXPECT_EQ(s.state, Num(d, r + "state"));
        // The two sides name this value differently; the dump's bad_flag is what the store loads
        // as badBlocks.
        EXPECT_EQ(s.badBlocks, Num(d, r + "bad_flag"));
        EXPECT_EQ(s.closeCounter, Num(d, r + "close_counter"));
    }
    EXPECT_EQ(LoadedLogs(db, false), DumpedLogs(d, at + ".items.record_logs", false));
    EXPECT_EQ(LoadedLogs(db, true), DumpedLogs(d, at + ".items.detail_logs", true));

    // Each tag is channel, time, name and slot, kept in sets for the same reason as the logs: only
    // the content is compared, not the order.
    std::set<std::tuple<std::string, uint32_t, std::string, uint32_t>> tags, dumped;
    for (const auto &[ch, slots] : db.Tags().Channels())
        for (const auto &[slot, tag] : slots)
            tags.emplace(GuidToString(ch), tag.time, tag.name, slot);
    const std::string t = at + ".items.tags.items.";
    for (uint64_t k = 0; k < Num(d, at + ".items.tags.items.count"); ++k) {
        const std::string e = t + std::to_string(k) + ".";
        dumped.emplace(Str(d, e + "channel"), uint32_t(Num(d, e + "time")), Str(d, e + "name"),
                       uint32_t(Num(d, e + "slot")));
    }
    EXPECT_EQ(tags, dumped);
}

// Prepares only the parameters and the tools needed. Each test makes its own FixtureCopy, so one
// that patches or cuts its files cannot disturb another.
class ToolImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    }
};

// Checks each partition twice over: its database against the dump, then its sections, opened
// through a registered source path and not through that database. At the end the first partition's
// header is spoiled one field at a time.
TEST_F(ToolImages, DiskPartitionsReadAsDumped)
{
    for (const char *scenario : {"disk_2ch", "headsplit", "scenarios/last_section.json"}) {
        SCOPED_TRACE(scenario);
        avptest::FixtureCopy copy(scenario);
        ASSERT_TRUE(copy.Ok());
        const FlatDump &d = copy.dump;
        const std::string &image = copy.path;
        // Created once the copy exists; its count of writes is expected to stay 0 through all the
        // opening and reading below.
        avptest::FaultPlan writes;
        for (uint64_t p = 0; p < Num(d, "partitions.count"); ++p) {
            const std::string part = "partitions." + std::to_string(p);
            uint64_t info = Num(d, part + ".info_offset");
            CRecordInfoManagerHD db;
            ASSERT_TRUE(db.Open(image.c_str(), info));
            // A sound database opens writable, so the check for no writes further down is not met
            // merely because writing was barred.
            EXPECT_FALSE(db.IsReadOnly());
            ExpectDatabaseAsDumped(d, part + ".database", db);

            // CAVReadWrite finds a section from this id and an index alone, so the path and the
            // partition's info offset have to be registered first.
            GUID source = avptest::RegisterPath(image, info, 512);
            source_path_record rec;
            ASSERT_TRUE(GetSourcePathRecord(source, rec));
            EXPECT_EQ(std::string(rec.path), image);
            EXPECT_EQ(rec.infoOffset, info);
            // The count the database holds, not the number of sections in the dump, since a
            // section never written has a place too.
            uint64_t count = Num(d, part + ".database.info.section_count");
            for (uint64_t s = 0; s < Num(d, part + ".sections.count"); ++s) {
                const std::string at = part + ".sections." + std::to_string(s);
                uint32_t index = uint32_t(Num(d, at + ".index"));
                CAVReadWrite rw;
                ASSERT_TRUE(rw.Open(source, index, AVP_ACCESS_READ));
                EXPECT_EQ(rw.Base(), Num(d, at + ".base"));
                // The last section has a length of its own: with a count of 8, index 7 is held
                // against last_section_length and 0 to 6 against section_length.
                const char *len = index + 1 == count ? ".database.info.last_section_length" : ".database.info.section_length";
                EXPECT_EQ(rw.GetLength(), Num(d, part + len));
                ExpectSectionAsDumped(d, at, rw);
                rw.Close();
            }
            // The last section, written or not, opens with the last-section length.
            CAVReadWrite last;
            ASSERT_TRUE(last.Open(source, uint32_t(count - 1), AVP_ACCESS_READ));
            EXPECT_EQ(last.GetLength(), Num(d, part + ".database.info.last_section_length"));
            last.Close();
            CAVReadWrite beyond;
            // Indexes start at 0, so the count itself is the first one out of range: with 8
            // sections, 7 opens and 8 must be refused.
            EXPECT_FALSE(beyond.Open(source, uint32_t(count), AVP_ACCESS_READ));
        }
        // Checked before the patching below, so that it judges only the reads above.
        EXPECT_EQ(writes.Writes(), 0);
        // A header of the right size but another mark or version places no section.
        const uint64_t info = Num(d, "partitions.0.info_offset");
        const GUID source = avptest::RegisterPath(image, info, 512);
        for (auto [field, value] : {std::pair{offsetof(info_block_header, magic), ~0u},
                                    std::pair{offsetof(info_block_header, version), 2u}}) {
            // The old value is kept and put back after the attempt, so each round meets a header
            // with just one wrong field.
            uint32_t old = 0;
            ASSERT_TRUE(avptest::ReadFile(image, info + field, &old, sizeof old));
            ASSERT_TRUE(avptest::PatchFile(image, info + field, &value, sizeof value));
            CAVReadWrite refused;
            EXPECT_FALSE(refused.Open(source, 0, AVP_ACCESS_READ)) << field;
            ASSERT_TRUE(avptest::PatchFile(image, info + field, &old, sizeof old));
        }
    }
}

// In a backup folder the database and each section are files of their own, so the database is
// opened at offset 0 and each section file gets its own source id.
TEST_F(ToolImages, BackupFolderReadsAsDumped)
{
    avptest::FixtureCopy copy("backup_2ch");
    ASSERT_TRUE(copy.Ok());
    const FlatDump &d = copy.dump;
    const std::string &folder = copy.path;
    avptest::FaultPlan writes;
    CRecordInfoManagerHD db;
    ASSERT_TRUE(db.Open((folder + "/RecordDB.dat").c_str(), 0));
    ExpectDatabaseAsDumped(d, "database", db);
    EXPECT_EQ(db.Header().database, BACKUP_DB_GUID);

    // Makes sure that the loop below runs at least once.
    ASSERT_GT(Num(d, "sections.count"), 0u);
    for (uint64_t s = 0; s < Num(d, "sections.count"); ++s) {
        const std::string at = "sections." + std::to_string(s);
        std::string file = folder + "/" + Str(d, at + ".file");
        // Registered with info offset 0 and sector size 0, unlike the disk images with their 512.
        // The file is itself the section, which is why it is opened with index 0.
        GUID source = avptest::RegisterPath(file, 0, 0);
        source_path_record rec;
        ASSERT_TRUE(GetSourcePathRecord(source, rec));
        EXPECT_EQ(std::string(rec.path), file);
        EXPECT_EQ(rec.sectorSize, 0u);
        CAVReadWrite rw;
        ASSERT_TRUE(rw.Open(source, 0, AVP_ACCESS_READ));
        // The length comes from the file's size, not from a section length in the database.
        EXPECT_EQ(rw.GetLength(), Num(d, at + ".file_size"));
        ExpectSectionAsDumped(d, at, rw);
        std::set<GUID, GuidLess> owners;
        EXPECT_TRUE(rw.CollectOwners(owners));
        EXPECT_FALSE(owners.empty());
        rw.Close();
    }
    EXPECT_EQ(writes.Writes(), 0);
}

// A backup folder's database cut inside its tag area, the last it uses: the
// section table and every record and detail log still read as the tool
// dumped them, the trace names the tag area, and nothing is written.
TEST_F(ToolImages, BackupDatabaseCutInItsTagAreaKeepsTheOthers)
{
    avptest::FixtureCopy copy("backup_2ch");
    ASSERT_TRUE(copy.Ok());
    const FlatDump &d = copy.dump;
    const std::string dbPath = copy.path + "/RecordDB.dat";
    // With no record logs in the folder, finding them unharmed after the cut would mean nothing.
    ASSERT_GT(Num(d, "database.items.record_logs.items.count"), 0u);
    ASSERT_EQ(Num(d, "database.items.tags.items.count"), 0u); // whatever the cut keeps of it is nothing
    // The database starts at offset 0 of its file, so the area's offset serves as a file offset.
    // An area at 200000 would leave a file of 201000 bytes, with what lies before the area whole.
    std::filesystem::resize_file(dbPath, Num(d, "database.info.areas.3.offset") + 1000);
    avptest::ReportSink reports;
    avptest::FaultPlan writes;
    CRecordInfoManagerHD db;
    ASSERT_TRUE(db.Open(dbPath.c_str(), 0));
    EXPECT_TRUE(db.IsReadOnly());
    ExpectDatabaseAsDumped(d, "database", db);
    EXPECT_EQ(reports.CountHolding("cut short: area 3 "), 1u);
    // Together with the line above, this shows that the one report of a cut is the one about area
    // 3. The space after the number keeps an area such as 30 from matching.
    EXPECT_EQ(reports.CountHolding("cut short"), 1u);
    EXPECT_EQ(writes.Writes(), 0);
}

// A backup folder's database whose record-log area header reads as zeros is
// damage: the folder holds recordings, so the area is not formatted. The
// database is read as it is, every record log read from the slots the
// bitmap marks, and nothing is written.
TEST_F(ToolImages, BackupDatabaseWithAZeroedAreaHeaderIsReadNotFormatted)
{
    avptest::FixtureCopy copy("backup_2ch");
    ASSERT_TRUE(copy.Ok());
    const FlatDump &d = copy.dump;
    const std::string dbPath = copy.path + "/RecordDB.dat";
    std::vector<char> zeros(512, 0);
    // The dump was read when the copy was made, so it still tells what the area held before its
    // first 512 bytes became zeros.
    ASSERT_TRUE(avptest::PatchFile(dbPath, Num(d, "database.info.areas.2.offset"), zeros.data(), zeros.size()));
    avptest::FaultPlan writes;
    CBackupPath folder;
    char *xml = nullptr;
    // Opened as a folder, not as a bare database, so the handling of a zeroed area is tested on
    // the path a backup folder takes.
    ASSERT_TRUE(folder.OpenBackupFolder(copy.path.c_str(), &xml));
    ASSERT_NE(folder.Database(), nullptr);
    EXPECT_TRUE(folder.Database()->IsReadOnly());
    EXPECT_EQ(LoadedLogs(*folder.Database(), false), DumpedLogs(d, "database.items.record_logs", false));
    // Closed before the writes are counted, so that one made on closing would count as well.
    folder.Close();
    EXPECT_EQ(writes.Writes(), 0);
}

// A section that no record log of the channel meets is not played: with the
// folder's record logs deleted, a range that played before plays nothing.
TEST_F(ToolImages, SectionsNoRecordLogMeetsAreNotPlayed)
{
    avptest::FixtureCopy copy("backup_2ch");
    ASSERT_TRUE(copy.Ok());
    const FlatDump &d = copy.dump;
    const std::string r = "database.items.record_logs.items.0.";
    const GUID channel = StringToGuid(Str(d, r + "channel").c_str());
    const uint32_t start = uint32_t(Num(d, r + "start")), end = uint32_t(Num(d, r + "end"));
    // Runs the store from start to shutdown on each call, so the second call reads the database
    // anew, after its logs were deleted. No playback task counts as 0 frames. The checks are
    // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    auto framesPlayed = [&] {
        EXPECT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        avp_dir_handle dir = AVPSTORE_AddPlayBackDir(copy.path.c_str(), nullptr);
        GUID g = channel;
        EXPECT_TRUE(dir && AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g));
        record_log_item record{};
        record.channel = g;
        avp_task_handle play = AVPSTORE_CreatePlayback(&record, 1, start, end);
        size_t frames = play ? avptest::PullTask(play).size() : 0;
        if (play)
            AVPSTORE_DestroyTask(play);
        AVPSTORE_Quit();
        return frames;
    };
    // The starting point for the last check: the range does play while the logs are there, so 0
    // frames later comes from deleting them.
    ASSERT_GT(framesPlayed(), 0u);
    {
        // Lives in a block of its own, so this database object is gone before the store opens the
        // same folder again.
        CRecordInfoManagerHD db;
        ASSERT_TRUE(db.Open((copy.path + "/RecordDB.dat").c_str(), 0));
        ASSERT_TRUE(db.DeleteLogsBefore(~0u));
        std::list<record_log_hd_item> left;
        db.SearchRecordLogs(GUID_NULL, 0, ~0u, left);
        // Proves that the deletion with the highest possible time really left no log, before the
        // playback is judged by it.
        ASSERT_TRUE(left.empty());
    }
    EXPECT_EQ(framesPlayed(), 0u);
}

// Damaged databases write nothing: one whose places cannot be (a section
// count beyond its table, an area offset that wraps) fails to open, one
// whose item area numbers lie opens read-only; sections stay readable
// wherever their own places are intact.
TEST_F(ToolImages, CorruptVariantsFailCleanly)
{
    // The outcome expected of each damaged image. A database that fails to open must also report
    // that it is not read-only, so readOnly is false in those rows.
    struct Case {
        const char *scenario;
        bool databaseOpens;
        bool readOnly;
        bool sectionsOpen;
    };
    // Sections open in each row, even where the database does not, because their places are found
    // without it. With a corrupt section header the section still opens, and ExpectSectionAsDumped
    // then compares the header and its validity with the dump.
    const Case cases[] = {
        {"corrupt_section_count", false, false, true},
        {"corrupt_area_header", true, true, true},
        {"corrupt_slot_offset", false, false, true},
        {"corrupt_section_header", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        avptest::FixtureCopy copy(c.scenario);
        ASSERT_TRUE(copy.Ok());
        const FlatDump &d = copy.dump;
        const std::string &image = copy.path;
        avptest::FaultPlan writes;
        uint64_t info = Num(d, "partitions.0.info_offset");
        CRecordInfoManagerHD db;
        EXPECT_EQ(db.Open(image.c_str(), info), c.databaseOpens);
        EXPECT_EQ(db.IsReadOnly(), c.readOnly);
        // Uses the path and info offset, not db, which may have failed to open just above.
        GUID source = avptest::RegisterPath(image, info, 512);
        for (uint64_t s = 0; s < Num(d, "partitions.0.sections.count"); ++s) {
            const std::string at = "partitions.0.sections." + std::to_string(s);
            CAVReadWrite rw;
            ASSERT_EQ(rw.Open(source, uint32_t(Num(d, at + ".index")), AVP_ACCESS_READ), c.sectionsOpen);
            if (!c.sectionsOpen)
                continue;
            ExpectSectionAsDumped(d, at, rw);
            rw.Close();
        }
        EXPECT_EQ(writes.Writes(), 0);
    }
}

TEST_F(ToolImages, CorruptBackupFolderFailsCleanly)
{
    avptest::FixtureCopy copy("corrupt_backup");
    ASSERT_TRUE(copy.Ok());
    const FlatDump &d = copy.dump;
    const std::string &folder = copy.path;
    avptest::FaultPlan writes;
    // The record logs' area placed a terabyte away is lost alone: the
    // database opens read-only with its other areas, and says which is gone.
    avptest::ReportSink reports;
    CRecordInfoManagerHD db;
    ASSERT_TRUE(db.Open((folder + "/RecordDB.dat").c_str(), 0));
    EXPECT_TRUE(db.IsReadOnly());
    EXPECT_EQ(reports.CountHolding("cut short: area 2 "), 1u);
    EXPECT_EQ(reports.CountHolding("cut short"), 1u);
    std::list<record_log_hd_item> records;
    db.SearchRecordLogs(GUID_NULL, 0, ~0u, records);
    // Nothing from the lost area may turn up, while the detail logs below must still be found; the
    // pair shows that the loss stays within area 2.
    EXPECT_TRUE(records.empty());
    std::list<detail_log_hd_item> details;
    db.SearchDetailLogs(GUID_NULL, ~0u, 0, ~0u, details);
    EXPECT_FALSE(details.empty());
    for (uint64_t s = 0; s < Num(d, "sections.count"); ++s) {
        const std::string at = "sections." + std::to_string(s);
        GUID source = avptest::RegisterPath(folder + "/" + Str(d, at + ".file"), 0, 0);
        CAVReadWrite rw;
        ASSERT_TRUE(rw.Open(source, 0, AVP_ACCESS_READ));
        rec_file_header h;
        ASSERT_TRUE(rw.ReadFileHeader(h));
        std::vector<keyframe_index_entry> index;
        // The fitting rule of ExpectSectionAsDumped once more: 28 bytes an entry, not empty,
        // reckoned in 64 bits. Only the result of the read is checked here, not the entries.
        bool indexFits = h.indexEntries != 0 && uint64_t(h.indexEntries) * 28 <= uint64_t(h.indexBlocks) * h.blockSize;
        EXPECT_EQ(rw.ReadKeyframeIndex(h, h.indexEntries, index), indexFits);
        // Data blocks past the end of a short or misplaced file are not read.
        CBlockBuffer block(int(h.blockSize));
        // Counts whole blocks only. A file of 1000000 bytes with blocks of 65536 has 15, and the
        // partial block at its end is not one of them.
        uint64_t blocksInFile = rw.GetLength() / h.blockSize;
        // Goes through the blocks the header claims, including those the file lacks. With 15
        // blocks in the file and the first data block at 3, n from 0 to 11 must be read and 12
        // onwards refused.
        for (uint32_t n = 0; n < h.usedBlocks; ++n)
            EXPECT_EQ(rw.ReadDataBlock(h, n, block), n + h.firstDataBlock < blocksInFile) << n;
        rw.Close();
    }
    EXPECT_EQ(writes.Writes(), 0);
}

} // namespace

} // namespace fixture_test
