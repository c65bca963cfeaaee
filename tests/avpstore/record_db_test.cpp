// The record database: item areas formatted and loaded, the log and tag
// operations, and what happens when the disk refuses a read or a write.
#include "avpstore/db/record_info_manager_hd.h"
#include "avpstore/format/item_area_format.h"
#include "avpstore/format/record_log_items.h"
#include "avpstore/format/section_format.h"
#include "common/guid_text.h"
#include "report_sink.h"
#include "store_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace record_db_test {

namespace {

using avptest::AreaForSlots;
using avptest::DatabaseLayout;
using avptest::FaultPlan;
using avptest::kSecondTableCopy;

const GUID A = {0xA, 0, 0, {0}};
const GUID B = {0xB, 0, 0, {0}};
const GUID C = {0xC, 0, 0, {0}};

// Item areas of 64 slots each, so that "full" is reached quickly.
DatabaseLayout SmallAreas()
{
    DatabaseLayout l;
    l.areaSizes[1] = AreaForSlots(64, 32);
    l.areaSizes[2] = AreaForSlots(64, 32);
    l.areaSizes[3] = AreaForSlots(64, 256);
    return l;
}

record_log_hd_item Rec(const GUID &ch, uint32_t start, uint32_t end)
{
    return record_log_hd_item{ch, start, end};
}

record_tag_item Tag(const GUID &ch, uint32_t time, const char *name)
{
    record_tag_item t{};
    t.channel = ch;
    t.time = time;
    std::snprintf(t.name, sizeof(t.name), "%s", name);
    return t;
}

// Everything the database keeps in memory, one line per item, with the next
// free slot of each area.
std::string Snapshot(CRecordInfoManagerHD &db)
{
    std::ostringstream out;
    auto logs = [&](const char *what, const CRecordLogHDMem &log) {
        for (const auto &[ch, records] : log.Channels())
            for (const auto &[start, r] : records)
                out << what << log.Type() << " " << std::hex << ch.Data1 << std::dec << " " << start << "-" << r.end
                    << "@" << r.slot << "\n";
    };
    for (const auto &[type, log] : db.DetailLogs().Types())
        logs("D", *log);
    logs("R", db.RecordLogs().Log());
    for (const auto &[ch, slots] : db.Tags().Channels())
        for (const auto &[slot, tag] : slots)
            out << "T " << std::hex << ch.Data1 << std::dec << " " << tag.time << " " << tag.name << "@" << slot << "\n";
    out << "free " << db.DetailLogs().FindFreeSlot() << " " << db.RecordLogs().FindFreeSlot() << " "
        << db.Tags().FindFreeSlot() << "\n";
    return out.str();
}

class RecordDb : public ::testing::Test {
protected:
    void Make(const DatabaseLayout &l = SmallAreas())
    {
        m_layout = l;
        ASSERT_TRUE(avptest::MakeDatabase(m_path, l));
    }
    std::unique_ptr<CRecordInfoManagerHD> Open()
    {
        auto db = std::make_unique<CRecordInfoManagerHD>();
        EXPECT_TRUE(db->Open(m_path.c_str(), m_layout.base));
        return db;
    }
    std::string Reopened()
    {
        return Snapshot(*Open());
    }

    kivotest::TempDir m_dir;
    std::string m_path = m_dir.File("RecordDB.dat");
    DatabaseLayout m_layout;
};

TEST_F(RecordDb, AllZeroAreasAreFormattedOnceThenLoadEmpty)
{
    Make(DatabaseLayout{});
    {
        FaultPlan plan;
        auto db = Open();
        EXPECT_EQ(plan.Writes(), 6); // header region and bitmap of three areas
        EXPECT_EQ(db->RecordLogs().SlotCount(), 32704u);
        EXPECT_EQ(db->DetailLogs().SlotCount(), 32704u);
        EXPECT_EQ(db->Tags().SlotCount(), 4032u);
    }
    item_area_header h;
    ASSERT_TRUE(avptest::ReadFile(m_path, 4096 + 3 * (2u << 20), &h, sizeof(h)));
    EXPECT_EQ(h.headerRegionSize, 512u);
    EXPECT_EQ(h.magic, ITEM_AREA_MAGIC);
    EXPECT_EQ(h.slotOffset, 512u + (1u << 20));
    EXPECT_EQ(h.itemSize, 148u);
    EXPECT_EQ(h.bitmapWords, 63u);
    EXPECT_EQ(h.bitmapBytes, 512u);

    FaultPlan plan;
    auto db = Open();
    EXPECT_EQ(plan.Writes(), 0);
    EXPECT_EQ(Snapshot(*db), "free 0 0 0\n");
}

TEST_F(RecordDb, FindFreeSlotAtTheEnds)
{
    DatabaseLayout l = SmallAreas();
    l.areaSizes[2] = AreaForSlots(128, 32);
    Make(l);
    Open(); // formats
    const uint64_t bitmap = 4096 + l.areaSizes[0] + l.areaSizes[1] + 512;
    const uint64_t full = ~0ull;
    ASSERT_TRUE(avptest::PatchFile(m_path, bitmap, &full, 8));
    EXPECT_EQ(Open()->RecordLogs().FindFreeSlot(), 64);
    ASSERT_TRUE(avptest::PatchFile(m_path, bitmap + 8, &full, 8));
    auto db = Open();
    EXPECT_EQ(db->RecordLogs().FindFreeSlot(), -1);
    // Setting a used slot again is reported and changes nothing.
    CAutoLock guard(&db->RecordLogs().m_lock);
    EXPECT_TRUE(db->RecordLogs().SetSlotUsed(5, true));
    EXPECT_TRUE(db->RecordLogs().IsSlotUsed(5));
}

// A snapshot as a new opening loads it: per log and channel, a closed
// record that starts at or before the end of the closed one before it is
// merged into that one.
std::string MergedAsLoaded(const std::string &snapshot)
{
    std::istringstream in(snapshot);
    std::ostringstream out;
    std::string line, lastKey;
    uint32_t lastEnd = 0, lastSlot = 0, lastStart = 0;
    bool have = false;
    auto flush = [&] {
        if (have)
            out << lastKey << " " << lastStart << "-" << lastEnd << "@" << lastSlot << "\n";
        have = false;
    };
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind, channel, span;
        f >> kind >> channel >> span;
        if (kind[0] != 'R' && kind[0] != 'D') {
            flush();
            out << line << "\n";
            continue;
        }
        uint32_t start = 0, end = 0, slot = 0;
        std::sscanf(span.c_str(), "%u-%u@%u", &start, &end, &slot);
        std::string key = kind + " " + channel;
        if (have && key == lastKey && lastEnd != 0 && end != 0 && lastEnd >= start) {
            lastEnd = std::max(lastEnd, end);
            continue;
        }
        flush();
        lastKey = key;
        lastStart = start;
        lastEnd = end;
        lastSlot = slot;
        have = true;
    }
    flush();
    return out.str();
}

struct EdgeCase {
    const char *name;
    std::function<void(CRecordInfoManagerHD &)> run;
    const char *expected;
    // What a new opening loads, where its merging changes it; null: the same.
    const char *reopened = nullptr;
};

TEST_F(RecordDb, LogAndTagEdgeCases)
{
    const EdgeCase cases[] = {
        {"overlapping closed records merge",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 20)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 15, 30)));
         },
         "R0 a 10-30@0\nfree 0 1 0\n"},
        {"separate records stay apart",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 30)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 40, 50)));
         },
         "R0 a 10-30@0\nR0 a 40-50@1\nfree 0 2 0\n"},
        {"a closed record bridges its neighbours",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 20)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 40, 50)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 15, 45)));
         },
         "R0 a 10-50@0\nfree 0 1 0\n"},
        {"a full area gives the earliest record's slot",
         [](CRecordInfoManagerHD &db) {
             for (uint32_t i = 0; i < 63; ++i)
                 EXPECT_TRUE(db.AddRecordLog(Rec(A, 1000 + 10 * i, 1005 + 10 * i)));
             EXPECT_TRUE(db.AddRecordLog(Rec(B, 500, 505)));
             EXPECT_TRUE(db.AddRecordLog(Rec(C, 9000, 9005)));
             std::list<record_log_hd_item> out;
             db.SearchRecordLogs(B, 0, 10000, out);
             EXPECT_TRUE(out.empty());
             db.SearchRecordLogs(C, 0, 10000, out);
             ASSERT_EQ(out.size(), 1u);
             EXPECT_TRUE(db.DeleteLogsBefore(1700)); // keeps the table short
         },
         "R0 c 9000-9005@63\nfree 0 0 0\n"},
        {"closing an open record merges it",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 25, 40)));
             EXPECT_TRUE(db.CloseRecordLog(Rec(A, 10, 30)));
         },
         "R0 a 10-40@0\nfree 0 1 0\n"},
        {"closing with an end not after the start removes the record",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 0)));
             EXPECT_TRUE(db.CloseRecordLog(Rec(A, 10, 10)));
             EXPECT_FALSE(db.CloseRecordLog(Rec(A, 10, 20)));
         },
         "free 0 0 0\n"},
        {"a closed record that does not end after its start is not kept",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 10)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 30, 29)));
             EXPECT_TRUE(db.AddDetailLog(detail_log_hd_item{A, 2, 40, 40}));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 30, 31)));
         },
         "R0 a 10-0@0\nR0 a 30-31@1\nfree 0 2 0\n"},
        {"a closed record added beside an open one leaves it open",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 20)));
         },
         "R0 a 10-0@0\nR0 a 10-20@1\nfree 0 2 0\n"},
        {"open logs closed at the channel's time or dropped",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 10, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 20, 40)));
             EXPECT_TRUE(db.AddRecordLog(Rec(B, 50, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(C, 60, 0)));
             EXPECT_TRUE(db.AddDetailLog(detail_log_hd_item{A, 2, 10, 0}));
             EXPECT_TRUE(db.CloseOpenLogs({{A, 30}, {B, 40}}));
             EXPECT_TRUE(db.DropOpenLogs());
         },
         "D2 a 10-30@0\nR0 a 10-40@0\nfree 1 1 0\n"},
        {"delete before cuts, removes and keeps open records",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 90, 110)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 50, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(B, 80, 95)));
             EXPECT_TRUE(db.AddTag(Tag(A, 99, "old")));
             EXPECT_TRUE(db.AddTag(Tag(A, 100, "kept")));
             EXPECT_TRUE(db.DeleteLogsBefore(100));
         },
         "R0 a 50-0@1\nR0 a 100-110@0\nT a 100 kept@1\nfree 0 2 0\n"},
        {"delete after ends records at the time",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 90, 110)));
             EXPECT_TRUE(db.AddRecordLog(Rec(A, 95, 0)));
             EXPECT_TRUE(db.AddRecordLog(Rec(B, 100, 120)));
             EXPECT_TRUE(db.AddTag(Tag(B, 101, "late")));
             EXPECT_TRUE(db.DeleteLogsAfter(100));
         },
         "R0 a 90-100@0\nR0 a 95-100@1\nfree 0 2 0\n", "R0 a 90-100@0\nfree 0 2 0\n"},
        {"detail logs merge only within their type",
         [](CRecordInfoManagerHD &db) {
             EXPECT_TRUE(db.AddDetailLog(detail_log_hd_item{A, 2, 10, 20}));
             EXPECT_TRUE(db.AddDetailLog(detail_log_hd_item{A, 8, 15, 30}));
             EXPECT_TRUE(db.AddDetailLog(detail_log_hd_item{A, 2, 18, 25}));
             std::list<detail_log_hd_item> out;
             db.SearchDetailLogs(GUID_NULL, 0x2, 0, 100, out);
             ASSERT_EQ(out.size(), 1u);
             EXPECT_EQ(out.front().end, 25u);
         },
         "D2 a 10-25@0\nD8 a 15-30@1\nfree 2 0 0\n"},
        {"tags: delete by time, oldest replaced when full",
         [](CRecordInfoManagerHD &db) {
             for (uint32_t i = 0; i < 64; ++i)
                 EXPECT_TRUE(db.AddTag(Tag(A, 100 + i, "t")));
             EXPECT_TRUE(db.AddTag(Tag(B, 50, "new"))); // takes the slot of time 100
             EXPECT_TRUE(db.DeleteTag(Tag(A, 101, "")));
             EXPECT_FALSE(db.DeleteTag(Tag(C, 101, "")));
             std::list<record_tag_item> out;
             db.SearchTags(50, 102, out);
             EXPECT_EQ(out.size(), 2u); // 102 and the new one
             EXPECT_TRUE(db.DeleteLogsAfter(102));
         },
         "T a 102 t@2\nT b 50 new@0\nfree 0 0 1\n"},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        auto db = Open();
        c.run(*db);
        EXPECT_EQ(Snapshot(*db), c.expected);
        db.reset();
        EXPECT_EQ(Reopened(), c.reopened ? c.reopened : c.expected); // the disk holds the same
    }
}

TEST_F(RecordDb, SearchesByChannelAndOpenRecords)
{
    Make();
    auto db = Open();
    ASSERT_TRUE(db->AddRecordLog(Rec(A, 10, 20)));
    ASSERT_TRUE(db->AddRecordLog(Rec(B, 30, 40)));
    ASSERT_TRUE(db->AddRecordLog(Rec(B, 45, 0)));
    std::list<record_log_hd_item> out;
    db->SearchRecordLogs(GUID_NULL, 0, 100, out);
    EXPECT_EQ(out.size(), 3u);
    out.clear();
    db->SearchRecordLogs(C, 0, 100, out);
    EXPECT_TRUE(out.empty());
    // Started before the window and still open: reported while the window
    // starts before now.
    db->SearchRecordLogs(B, 50, 60, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().start, 45u);
    EXPECT_EQ(out.front().end, 0u);
}

// Two touching records that reached the disk unmerged (a merge write that
// failed) come back as one: the answer must not depend on the window.
TEST_F(RecordDb, TouchingRecordsOnDiskMergeAtLoadInMemoryOnly)
{
    const uint32_t midnight = 1714521600; // 2024-05-01 00:00:00 UTC
    Make();
    {
        auto db = Open();
        ASSERT_TRUE(db->AddRecordLog(Rec(A, midnight - 15, midnight)));
        ASSERT_TRUE(db->AddDetailLog(detail_log_hd_item{A, 2, midnight - 15, midnight}));
        ASSERT_TRUE(db->AddRecordLog(Rec(A, midnight + 20, midnight + 20))); // not kept
        int writes = 0;
        FaultPlan plan([&](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
            return op == plat::FileOp::Write && ++writes == 3 ? EIO : 0; // item, bitmap, then the merge
        });
        EXPECT_FALSE(db->AddRecordLog(Rec(A, midnight, midnight + 15)));
        writes = 0;
        EXPECT_FALSE(db->AddDetailLog(detail_log_hd_item{A, 2, midnight, midnight + 15}));
        ASSERT_EQ(Snapshot(*db), "D2 a 1714521585-1714521600@0\nD2 a 1714521600-1714521615@1\n"
                                 "R0 a 1714521585-1714521600@0\nR0 a 1714521600-1714521615@1\nfree 2 2 0\n");
    }
    FaultPlan plan;
    auto db = Open();
    EXPECT_EQ(Snapshot(*db), "D2 a 1714521585-1714521615@0\nR0 a 1714521585-1714521615@0\nfree 2 2 0\n");
    EXPECT_EQ(plan.Writes(), 0);
    for (auto [start, end] : {std::pair{midnight - 86400, midnight}, {midnight, midnight + 86400},
                              {midnight - 86400, midnight + 86400}}) {
        std::list<record_log_hd_item> out;
        db->SearchRecordLogs(A, start, end, out);
        ASSERT_EQ(out.size(), 1u) << start;
        EXPECT_EQ(out.front().start, midnight - 15);
        EXPECT_EQ(out.front().end, midnight + 15);
    }
}

TEST_F(RecordDb, ReadFailuresFailTheOpenAndWriteNothing)
{
    const DatabaseLayout l = SmallAreas();
    const uint64_t area1 = 4096 + l.areaSizes[0];
    const uint64_t area3 = area1 + l.areaSizes[1] + l.areaSizes[2];
    // Unformatted areas 1 and 2 are not formatted when area 3 cannot be read;
    // a formatted area whose bitmap cannot be read is not formatted again.
    const std::pair<uint64_t, bool> cases[] = {{area3, false}, {area1, false}, {area1 + 512, true}};
    for (const auto &c : cases) {
        const auto failAt = c.first;
        const bool formatted = c.second;
        SCOPED_TRACE(failAt);
        Make();
        if (formatted)
            Open();
        FaultPlan plan([failAt](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
            return op == plat::FileOp::Read && off == failAt ? EIO : 0;
        });
        CRecordInfoManagerHD db;
        EXPECT_FALSE(db.Open(m_path.c_str(), 0));
        EXPECT_EQ(plan.Writes(), 0);
    }
}

TEST_F(RecordDb, ReadOnlyDatabaseNeverFormatsAndStillReads)
{
    Make();
    auto readOnly = [](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
        static int opens = 0;
        if (op == plat::FileOp::Write)
            return EROFS;
        return op == plat::FileOp::Open && opens++ % 2 == 0 ? EACCES : 0; // the read-write attempt
    };
    // Refused at the open, or opened for writing and every write refused (a
    // write blocker): the areas never written are read as empty, never as a
    // failed read. A write that fails for another reason fails the open.
    struct Case {
        const char *name;
        bool refusedAtOpen;
        int err;
        bool opens;
    };
    const Case cases[] = {
        {"refused at the open", true, EROFS, true},
        {"every write refused with EPERM", false, EPERM, true},
        {"every write refused with EROFS", false, EROFS, true},
        {"every write refused with EACCES", false, EACCES, true},
        {"every write failing with EIO", false, EIO, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int opens = 0;
        FaultPlan plan([&](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
            if (op == plat::FileOp::Write)
                return c.err;
            return c.refusedAtOpen && op == plat::FileOp::Open && opens++ % 2 == 0 ? EACCES : 0;
        });
        CRecordInfoManagerHD db;
        ASSERT_EQ(db.Open(m_path.c_str(), 0), c.opens);
        item_area_header h;
        ASSERT_TRUE(avptest::ReadFile(m_path, 4096 + SmallAreas().areaSizes[0], &h, sizeof(h)));
        EXPECT_EQ(h.magic, 0u); // not formatted
        if (!c.opens)
            continue;
        EXPECT_TRUE(db.IsReadOnly());
        EXPECT_EQ(Snapshot(db), "free 0 0 0\n");
        EXPECT_FALSE(db.AddRecordLog(Rec(A, 1, 2)));
        EXPECT_EQ(Snapshot(db), "free 0 0 0\n");
        EXPECT_EQ(plan.Writes(), 0);
    }

    {
        auto db = Open();
        ASSERT_TRUE(db->AddRecordLog(Rec(A, 10, 0)));
        ASSERT_TRUE(db->AddTag(Tag(A, 12, "x")));
    }
    FaultPlan plan(readOnly);
    CRecordInfoManagerHD db;
    ASSERT_TRUE(db.Open(m_path.c_str(), 0));
    EXPECT_TRUE(db.IsReadOnly());
    std::string before = Snapshot(db);
    EXPECT_EQ(before, "R0 a 10-0@0\nT a 12 x@0\nfree 0 1 1\n");
    EXPECT_FALSE(db.CloseRecordLog(Rec(A, 10, 20)));
    EXPECT_FALSE(db.DropOpenLogs());
    EXPECT_FALSE(db.DeleteTag(Tag(A, 12, "")));
    EXPECT_EQ(Snapshot(db), before);
    EXPECT_EQ(plan.Writes(), 0);
}

// Whichever write of an operation fails, the operation says so and the
// memory equals what a reopen reads from the disk.
TEST_F(RecordDb, FailedWritesKeepMemoryAndDiskAlike)
{
    const std::function<bool(CRecordInfoManagerHD &)> ops[] = {
        [](CRecordInfoManagerHD &db) { return db.AddRecordLog(Rec(A, 15, 45)); },
        [](CRecordInfoManagerHD &db) { return db.CloseOpenLogs({{B, 200}}); },
        [](CRecordInfoManagerHD &db) { return db.DeleteLogsBefore(42); },
        [](CRecordInfoManagerHD &db) { return db.DeleteLogsAfter(42); },
        [](CRecordInfoManagerHD &db) { return db.AddTag(Tag(A, 5, "t")); },
    };
    for (size_t op = 0; op < std::size(ops); ++op) {
        for (int failWrite = 1;; ++failWrite) {
            SCOPED_TRACE("op " + std::to_string(op) + " write " + std::to_string(failWrite));
            Make();
            auto db = Open();
            ASSERT_TRUE(db->AddRecordLog(Rec(A, 10, 20)));
            ASSERT_TRUE(db->AddRecordLog(Rec(A, 40, 50)));
            ASSERT_TRUE(db->AddRecordLog(Rec(B, 100, 0)));
            ASSERT_TRUE(db->AddRecordLog(Rec(B, 150, 160)));
            // Detail logs too: a failed write in either kind of log fails the operation.
            ASSERT_TRUE(db->AddDetailLog(detail_log_hd_item{A, 2, 10, 50}));
            ASSERT_TRUE(db->AddDetailLog(detail_log_hd_item{B, 2, 100, 0}));
            int writes = 0;
            bool ok;
            {
                FaultPlan plan([&](plat::FileOp o, const std::string &, uint64_t, uint32_t) {
                    return o == plat::FileOp::Write && ++writes == failWrite ? EIO : 0;
                });
                ok = ops[op](*db);
            }
            std::string memory = MergedAsLoaded(Snapshot(*db));
            db.reset();
            EXPECT_EQ(Reopened(), memory);
            if (ok) {
                EXPECT_LT(writes, failWrite); // it only succeeds once no write failed
                break;
            }
        }
    }
}

TEST_F(RecordDb, SectionTableWithSecondCopy)
{
    DatabaseLayout l = SmallAreas();
    l.sectionCount = 3;
    l.sectionLength = 8 << 20;
    l.lastSectionLength = 4 << 20;
    l.secondTableCopy = true;
    Make(l);
    Open(); // its areas laid out, as before any section is in use
    uint64_t end = 0;
    info_block_header h = avptest::MakeHeader(l, end);
    section_record recs[3] = {{0, 100, 200, 3, 2, 0, 1, {}}, {1, 300, 0, 3, 1, 0, 0, {}}, {2, 0, 0, 0, 0, 0, 0, {}}};
    ASSERT_TRUE(avptest::PatchFile(m_path, h.areas[0].offset, recs, sizeof(recs)));
    ASSERT_TRUE(avptest::PatchFile(m_path, h.areas[0].secondOffset, recs, sizeof(recs)));

    auto db = Open();
    std::list<section_summary> all, open;
    ASSERT_TRUE(db->GetSectionList(all));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().lastTime, 200u);
    ASSERT_TRUE(db->GetSectionListByState(SECTION_STATE_OPEN, open));
    ASSERT_EQ(open.size(), 1u);
    section_summary s = open.front();
    s.lastTime = 350;
    s.state = SECTION_STATE_CLOSED;
    s.badBlocks = 1;
    s.closeCounter = 1;
    ASSERT_TRUE(db->UpdateSectionRecord(s));
    for (uint64_t at : {h.areas[0].offset, h.areas[0].secondOffset}) {
        section_record r;
        ASSERT_TRUE(avptest::ReadFile(m_path, at + 32, &r, sizeof(r)));
        EXPECT_EQ(r.lastTime, 350u);
        EXPECT_EQ(r.state, SECTION_STATE_CLOSED);
    }
    s.index = 3;
    EXPECT_FALSE(db->UpdateSectionRecord(s)); // no such slot

    // An unreadable table is read from its copy.
    FaultPlan plan([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
        return op == plat::FileOp::Read && off == h.areas[0].offset ? EIO : 0;
    });
    all.clear();
    ASSERT_TRUE(db->GetSectionList(all));
    EXPECT_EQ(std::next(all.begin())->lastTime, 350u);
    // Neither copy readable: the lists fail, never come back empty.
    FaultPlan neither([&](plat::FileOp op, const std::string &, uint64_t off, uint32_t) {
        return op == plat::FileOp::Read && (off == h.areas[0].offset || off == h.areas[0].secondOffset) ? EIO : 0;
    });
    all.clear();
    open.clear();
    EXPECT_FALSE(db->GetSectionList(all));
    EXPECT_FALSE(db->GetSectionListByState(SECTION_STATE_OPEN, open));
    EXPECT_TRUE(all.empty() && open.empty());
}

TEST_F(RecordDb, DamagedHeaderPlacesFailTheOpen)
{
    const std::function<void(info_block_header &)> damage[] = {
        [](info_block_header &h) { h.sectionCount = 2u << 20; },           // beyond the table's area
        [](info_block_header &h) { h.areas[1].offset = 100; },             // over the header
        [](info_block_header &h) { h.areas[0].offset = ~0ull - 4095; },    // wraps
    };
    for (const auto &d : damage) {
        Make();
        uint64_t end = 0;
        info_block_header h = avptest::MakeHeader(m_layout, end);
        d(h);
        ASSERT_TRUE(avptest::PatchFile(m_path, 0, &h, sizeof(h)));
        FaultPlan plan;
        CRecordInfoManagerHD db;
        EXPECT_FALSE(db.Open(m_path.c_str(), 0));
        EXPECT_EQ(plan.Writes(), 0);
    }
    // An empty table gives an empty list.
    Make();
    std::list<section_summary> none;
    EXPECT_TRUE(Open()->GetSectionList(none));
    EXPECT_TRUE(none.empty());
}

// What a database holds when every area is whole: kSections section records
// and kItems of each kind of item, in their first slots.
constexpr uint32_t kSections = 64;
constexpr uint32_t kItems = 40;

// The snapshot of the first kept[1..3] items of each area, as written.
std::string FirstItems(const uint32_t (&kept)[4])
{
    std::ostringstream out;
    for (uint32_t i = 0; i < kept[1]; ++i)
        out << "D2 a " << 1000 + 10 * i << "-" << 1005 + 10 * i << "@" << i << "\n";
    for (uint32_t i = 0; i < kept[2]; ++i)
        out << "R0 a " << 1000 + 10 * i << "-" << 1005 + 10 * i << "@" << i << "\n";
    for (uint32_t i = 0; i < kept[3]; ++i)
        out << "T a " << 100 + i << " t@" << i << "\n";
    out << "free " << kept[1] << " " << kept[2] << " " << kept[3] << "\n";
    return out.str();
}

// A database file cut short inside one area: every area before the cut is
// whole and gives all it holds, the cut one gives the entries that lie wholly
// before the cut, the trace names each cut area, and nothing is written.
TEST_F(RecordDb, CutDatabaseKeepsEveryWholeArea)
{
    const uint32_t slots = 512 + ITEM_BITMAP_REGION; // slot 0 from an item area's start
    struct Case {
        const char *name;
        int lastArea; // placed after the others, so the cut loses it alone
        int cutArea;
        uint64_t into; // bytes of the cut area before the cut
        uint32_t kept[4];
        const char *traced;
        bool copy = false; // the section table has a second copy
    };
    const Case cases[] = {
        {"section table inside record 20", 0, 0, 20 * 32 + 5, {20, kItems, kItems, kItems}, "0"},
        {"section table with one record before the cut", 0, 0, 32, {1, kItems, kItems, kItems}, "0"},
        {"section table at its start", 0, 0, 0, {0, kItems, kItems, kItems}, "0"},
        {"section table cut, its copy whole", 0, 0, 20 * 32 + 5, {kSections, kItems, kItems, kItems}, "0", true},
        {"section table's second copy", kSecondTableCopy, kSecondTableCopy, 100, {kSections, kItems, kItems, kItems},
         "c", true},
        {"detail logs one byte short of slot 20", 1, 1, slots + 20 * 32 - 1, {kSections, 19, kItems, kItems}, "1"},
        {"detail logs at slot 20", 1, 1, slots + 20 * 32, {kSections, 20, kItems, kItems}, "1"},
        {"record logs inside slot 20", 2, 2, slots + 20 * 32 + 5, {kSections, kItems, 20, kItems}, "2"},
        {"record logs inside the bitmap", 2, 2, 512 + 100, {kSections, kItems, 0, kItems}, "2"},
        {"record logs inside the header", 2, 2, 10, {kSections, kItems, 0, kItems}, "2"},
        {"tags inside slot 20", 3, 3, slots + 20 * 256 + 5, {kSections, kItems, kItems, 20}, "3"},
        {"tags alone, all slots there", 3, 3, slots + kItems * 256, {kSections, kItems, kItems, kItems}, "3"},
        {"usual order, detail logs: later areas past the cut", -1, 1, slots + 20 * 32 + 5, {kSections, 20, 0, 0},
         "123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseLayout l = SmallAreas();
        l.lastArea = c.lastArea;
        l.secondTableCopy = c.copy;
        l.sectionCount = kSections;
        l.sectionLength = l.lastSectionLength = 1 << 20;
        Make(l);
        Open(); // its areas laid out, as before any section is in use
        uint64_t end = 0;
        const info_block_header h = avptest::MakeHeader(l, end);
        std::vector<section_record> table(kSections);
        for (uint32_t i = 0; i < kSections; ++i)
            table[i] = section_record{i, 5000 + i, 5100 + i, 3, SECTION_STATE_CLOSED, 0, 1, {}};
        for (uint64_t at : {h.areas[0].offset, h.areas[0].secondOffset})
            ASSERT_TRUE(!at || avptest::PatchFile(m_path, at, table.data(), table.size() * sizeof(section_record)));
        {
            auto db = Open();
            for (uint32_t i = 0; i < kItems; ++i) {
                ASSERT_TRUE(db->AddDetailLog(detail_log_hd_item{A, 2, 1000 + 10 * i, 1005 + 10 * i}));
                ASSERT_TRUE(db->AddRecordLog(Rec(A, 1000 + 10 * i, 1005 + 10 * i)));
                ASSERT_TRUE(db->AddTag(Tag(A, 100 + i, "t")));
            }
            const uint32_t all[4] = {kSections, kItems, kItems, kItems};
            ASSERT_EQ(Snapshot(*db), FirstItems(all));
        }
        const uint64_t areaStart = c.cutArea == kSecondTableCopy ? h.areas[0].secondOffset : h.areas[c.cutArea].offset;
        ASSERT_EQ(::truncate(m_path.c_str(), off_t(areaStart + c.into)), 0);

        avptest::ReportSink reports;
        FaultPlan plan;
        CRecordInfoManagerHD db;
        ASSERT_TRUE(db.Open(m_path.c_str(), 0));
        EXPECT_TRUE(db.IsReadOnly());
        EXPECT_EQ(Snapshot(db), FirstItems(c.kept));
        std::list<section_summary> sections;
        ASSERT_TRUE(db.GetSectionList(sections));
        ASSERT_EQ(sections.size(), c.kept[0]);
        uint32_t i = 0;
        for (const section_summary &sec : sections) {
            EXPECT_EQ(sec.index, i);
            EXPECT_EQ(sec.firstTime, 5000 + i);
            ++i;
        }
        std::string traced;
        for (int area = 0; area <= int(INFO_AREA_TAGS); ++area)
            if (reports.CountHolding("cut short: area " + std::to_string(area) + " ") == 1)
                traced += std::to_string(area);
        if (reports.CountHolding("cut short: the second copy of area 0") == 1)
            traced += "c";
        EXPECT_EQ(traced, c.traced);
        EXPECT_FALSE(db.AddRecordLog(Rec(B, 1, 2)));
        EXPECT_EQ(plan.Writes(), 0);
        db.Close();
    }
}

// Section records held in memory (a database mended in memory only) go into
// the table as read: the last record read takes its held copy, and one held
// past the end of what was read (the table cut short) is left out, never
// placed past the table's end.
TEST_F(RecordDb, HeldSectionRecordsStayInsideTheTableRead)
{
    constexpr uint32_t kCount = 8;
    const struct {
        const char *name;
        uint32_t kept;       // records read
        int64_t bytesBefore; // of the table before the cut; -1: whole
    } cases[] = {
        {"whole table", kCount, -1},
        {"cut inside record 3", 3, 3 * 32 + 5},
        {"cut after record 1", 1, 32},
        {"cut at its start", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseLayout l = SmallAreas();
        l.lastArea = 0; // a cut loses the table alone
        l.sectionCount = kCount;
        l.sectionLength = l.lastSectionLength = 1 << 20;
        Make(l);
        Open(); // its areas laid out
        uint64_t end = 0;
        const info_block_header h = avptest::MakeHeader(l, end);
        std::vector<section_record> table(kCount);
        for (uint32_t i = 0; i < kCount; ++i)
            table[i] = section_record{i, 5000 + i, 5100 + i, 3, SECTION_STATE_CLOSED, 0, 1, {}};
        ASSERT_TRUE(avptest::PatchFile(m_path, h.areas[0].offset, table.data(), table.size() * sizeof(section_record)));
        if (c.bytesBefore >= 0) {
            ASSERT_EQ(::truncate(m_path.c_str(), off_t(h.areas[0].offset + c.bytesBefore)), 0);
        }

        FaultPlan plan;
        CRecordInfoManagerHD db;
        ASSERT_TRUE(db.Open(m_path.c_str(), 0));
        db.SetMemoryOnly(true);
        // The last record read, and the first past it when the table has one.
        for (uint32_t index : {c.kept - 1, c.kept}) {
            if (index < kCount) {
                ASSERT_TRUE(db.UpdateSectionRecord(
                    section_summary{GUID_NULL, index, 7000 + index, 0, 3, SECTION_STATE_OPEN, 0, 2}));
            }
        }
        std::list<section_summary> sections, open;
        ASSERT_TRUE(db.GetSectionList(sections));
        ASSERT_EQ(sections.size(), c.kept);
        uint32_t i = 0;
        for (const section_summary &s : sections) {
            EXPECT_EQ(s.index, i);
            EXPECT_EQ(s.firstTime, i + 1 == c.kept ? 7000 + i : 5000 + i) << i;
            ++i;
        }
        ASSERT_TRUE(db.GetSectionListByState(SECTION_STATE_OPEN, open));
        ASSERT_EQ(open.size(), c.kept > 0 ? 1u : 0u);
        if (!open.empty()) {
            EXPECT_EQ(open.front().index, c.kept - 1);
        }
        EXPECT_EQ(plan.Writes(), 0);
        db.Close();
    }
}

// The file is cut while it is read, between the check of its size and the
// read itself: the read comes back short. The caller is told it failed,
// never handed the bytes that were not there, and nothing is written to the
// cut file.
TEST_F(RecordDb, AReadCutShortFailsAndWritesNothing)
{
    DatabaseLayout l = SmallAreas();
    l.sectionCount = 8;
    l.sectionLength = l.lastSectionLength = 1 << 20;
    uint64_t end = 0;
    const info_block_header h = avptest::MakeHeader(l, end);
    const struct {
        const char *name;
        uint64_t cutTo; // the file's length once the first read starts
        bool atOpen;    // the first read of the open is cut, else that of the call below
        std::function<bool(CRecordInfoManagerHD &)> call;
    } cases[] = {
        {"the header region, inside it", INFO_HEADER_REGION / 2, true, nullptr},
        {"the section table, inside record 2", h.areas[0].offset + 2 * 32 + 5, false,
         [](CRecordInfoManagerHD &db) {
             std::list<section_summary> sections;
             return db.GetSectionList(sections);
         }},
        {"a slot's sector, the file emptied", 0, false,
         [](CRecordInfoManagerHD &db) { return db.AddRecordLog(Rec(A, 10, 20)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Make(l);
        Open(); // its areas laid out
        std::vector<section_record> table(l.sectionCount);
        for (uint32_t i = 0; i < l.sectionCount; ++i)
            table[i] = section_record{i, 5000 + i, 5100 + i, 3, SECTION_STATE_CLOSED, 0, 1, {}};
        ASSERT_TRUE(avptest::PatchFile(m_path, h.areas[0].offset, table.data(), table.size() * sizeof(section_record)));

        bool cut = false;
        const auto cutAtFirstRead = [&](plat::FileOp op, const std::string &path, uint64_t, uint32_t) {
            if (op == plat::FileOp::Read && path == m_path && !cut)
                cut = ::truncate(m_path.c_str(), off_t(c.cutTo)) == 0;
            return 0;
        };
        CRecordInfoManagerHD db;
        std::optional<FaultPlan> plan;
        if (c.atOpen) {
            plan.emplace(cutAtFirstRead);
            EXPECT_FALSE(db.Open(m_path.c_str(), 0));
        } else {
            ASSERT_TRUE(db.Open(m_path.c_str(), 0));
            plan.emplace(cutAtFirstRead);
            EXPECT_FALSE(c.call(db));
        }
        EXPECT_TRUE(cut);
        EXPECT_EQ(plan->Writes(), 0);
        plan.reset();
        EXPECT_EQ(std::filesystem::file_size(m_path), c.cutTo) << "the cut file was written";
        db.Close();
    }
}

// A number of an item area that lies is damage, never a reason to refuse
// the database nor to format the area: the area is read with the places its
// size gives (a size beyond any item area's as the largest one; one too
// small for the header and bitmap is skipped), the other areas whole, the
// trace names the area and the field, and nothing is written.
TEST_F(RecordDb, LyingAreaNumbersAreDamageReadAsTheAreaSizeAllows)
{
    enum Where { Header, Descriptor };
    struct Case {
        Where where;
        size_t field;
        uint32_t value;
        const char *traced;
        bool itemsRead;
    };
    const Case cases[] = {
        {Header, offsetof(item_area_header, bitmapWords), 0x7FFFFFFF, "bitmap word count (2147483647)", true},
        {Header, offsetof(item_area_header, bitmapWords), 65, "bitmap word count (65)", true}, // one slot too many
        {Header, offsetof(item_area_header, bitmapBytes), 0xFFFFFFFF, "bitmap byte count", true},
        {Header, offsetof(item_area_header, slotOffset), 2u << 20, "slot-0 offset (2097152)", true},
        {Header, offsetof(item_area_header, slotOffset), 0xFFFFFFF0, "slot-0 offset", true},
        {Header, offsetof(item_area_header, headerRegionSize), 0xFFFFFE00, "header region size", true},
        {Descriptor, 0, 0xFFFFFFF0, "size in its descriptor (4294967280 bytes) is more than", true},
        {Descriptor, 0, LargestItemArea(LOG_SLOT_SIZE, 512) + 1, "is more than", true},
        {Descriptor, 0, 4096, "cannot hold its header and bitmap", false},
    };
    const uint64_t area2 = 4096 + SmallAreas().areaSizes[0] + SmallAreas().areaSizes[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.traced);
        Make();
        {
            auto db = Open();
            ASSERT_TRUE(db->AddRecordLog(Rec(A, 10, 20)));
            ASSERT_TRUE(db->AddRecordLog(Rec(B, 30, 0)));
            ASSERT_TRUE(db->AddDetailLog(detail_log_hd_item{A, 2, 10, 20}));
            ASSERT_TRUE(db->AddTag(Tag(A, 15, "t")));
        }
        const std::string whole = Reopened();
        if (c.where == Header) {
            ASSERT_TRUE(avptest::PatchFile(m_path, area2 + c.field, &c.value, 4));
        } else {
            uint64_t end = 0;
            info_block_header h = avptest::MakeHeader(m_layout, end);
            h.areas[INFO_AREA_RECORD_LOGS].size = c.value;
            ASSERT_TRUE(avptest::PatchFile(m_path, 0, &h, sizeof(h)));
        }
        avptest::ReportSink sink;
        FaultPlan plan;
        CRecordInfoManagerHD db;
        ASSERT_TRUE(db.Open(m_path.c_str(), 0));
        EXPECT_TRUE(db.IsReadOnly());
        EXPECT_TRUE(sink.Holds({"Damage: ", "area 2 (record logs)", c.traced})) << sink.Text();
        std::string want = whole;
        if (!c.itemsRead) {
            std::istringstream in(whole);
            std::string line;
            want.clear();
            while (std::getline(in, line))
                if (line[0] != 'R')
                    want += (line.starts_with("free ") ? "free 1 -1 1" : line) + "\n";
        }
        EXPECT_EQ(Snapshot(db), want);
        EXPECT_FALSE(db.AddRecordLog(Rec(C, 40, 50)));
        EXPECT_EQ(plan.Writes(), 0);
    }
    // The largest area is the one whose bitmap region maps every slot.
    EXPECT_EQ(LargestItemArea(LOG_SLOT_SIZE, 512), 512u + ITEM_BITMAP_REGION + ITEM_BITMAP_REGION * 8 * LOG_SLOT_SIZE);
}

} // namespace

} // namespace record_db_test
