// How the backup writer fills section files: roll-over to the next file
// when a file's data blocks or its key-frame index run out, and the index
// entries of frames handed in as block chains. Small layouts stand in for
// the 2 GiB of a real section file.
#include "avpstore/backup/backup_manager.h"
#include "backup_fixture.h"
#include "read_fixture.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace backup_sections_test {

namespace {

namespace fs = std::filesystem;
using avptest::FileTimeAt;
using avptest::FlatDump;

const char kChannel[] = "{C3000000-0000-4000-8000-0000000000C3}";
const uint32_t kStart = 1709632800;

struct IndexEntry {
    uint64_t block, offset, flag, time, blocks;
    bool operator==(const IndexEntry &) const = default;
};

std::vector<IndexEntry> IndexOf(const FlatDump &d, const std::string &sec)
{
    std::vector<IndexEntry> out;
    for (uint64_t i = 0, n = avptest::Num(d, sec + ".keyframe_index.count"); n != ~0ull && i < n; ++i) {
        std::string e = sec + ".keyframe_index." + std::to_string(i) + ".";
        out.push_back({avptest::Num(d, e + "block"), avptest::Num(d, e + "offset"), avptest::Num(d, e + "flag"),
                       avptest::Num(d, e + "time"), avptest::Num(d, e + "blocks")});
    }
    return out;
}

// What the index must hold: an entry for every video frame that starts in
// the section with the key flag (flag 0) or only the special flag (flag 1).
std::vector<IndexEntry> ExpectedIndex(const FlatDump &d, const std::string &sec)
{
    std::vector<IndexEntry> out;
    std::string base = sec + ".frames." + kChannel;
    for (uint64_t i = 0, n = avptest::Num(d, base + ".count"); n != ~0ull && i < n; ++i) {
        std::string f = base + "." + std::to_string(i) + ".";
        bool key = avptest::Str(d, f + "key") == "true", special = avptest::Str(d, f + "special") == "true";
        if (avptest::Num(d, f + "kind") != 0 || (!key && !special))
            continue;
        out.push_back({avptest::Num(d, f + "block"), avptest::Num(d, f + "offset"), key ? 0u : 1u,
                       avptest::Num(d, f + "seconds"), avptest::Num(d, f + "blocks")});
    }
    return out;
}

using avptest::Shas;

class BackupSections : public ::testing::Test {
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        CAVPParameter::ResetDefaults();
        CAVPParameter::BlockSize = 64 * 1024;
        ASSERT_TRUE(BACKUP_Init());
        m_backup = BACKUP_CreateBackup(m_dir.Path().c_str());
        std::list<record_log_item> none;
        ASSERT_TRUE(BACKUP_RecordLogInput(m_backup, &none));
        m_folder = CAVBackupManager::Instance()->FolderOf(m_backup);
    }
    void TearDown() override
    {
        BACKUP_Stop();
        CAVPParameter::ResetDefaults();
    }

    // Writes the frames through one stream (as contiguous frames or as
    // block chains of `node` bytes per node) and closes it.
    void Write(backup_stream_id id, const char *name, const std::vector<std::string> &frames, int node = 0)
    {
        ASSERT_TRUE(BACKUP_AttachStream(m_backup, id, StringToGuid(kChannel), name));
        BACKUP_SetStreamCallBack(id, avptest::CallbackLog::Fn, &m_log);
        CMemPoolManager *pool = CMemPoolManager::Instance();
        for (const std::string &f : frames) {
            if (node == 0) {
                ASSERT_TRUE(BACKUP_BackupStreamInput(id, f.data(), unsigned(f.size())));
                continue;
            }
            CMemBlock *chain = pool->CreateMemBlock(reinterpret_cast<const BYTE *>(f.data()), std::min<int>(node, int(f.size())), 0);
            for (size_t at = size_t(node); at < f.size(); at += size_t(node))
                pool->AppendMemBlock(chain, reinterpret_cast<const BYTE *>(f.data() + at),
                                     int(std::min(f.size() - at, size_t(node))), 0);
            ASSERT_TRUE(BACKUP_BackupStreamInput(id, reinterpret_cast<const char *>(chain), BACKUP_FRAME_MEMBLOCK));
            pool->ReleaseMemBlock(chain);
        }
        CAVBackupManager::Instance()->RunOnce();
        BACKUP_DetachStream(id);
        CAVBackupManager::Instance()->RunOnce();
    }

    FlatDump Dump()
    {
        return avptest::DumpFolder(m_folder, "--block-size " + std::to_string(CAVPParameter::BlockSize) +
                                                 " --section-length " +
                                                 std::to_string(CAVPParameter::BackupSectionLen));
    }

    // Every frame of the stream, in file order, from the dump; and each
    // file's index checked against its frames.
    std::vector<std::string> FramesAndCheckIndex(const FlatDump &d, const std::string &prefix, size_t &files)
    {
        std::vector<std::string> all;
        files = 0;
        for (const auto &[file, sec] : avptest::SectionsByFile(d)) {
            if (file.rfind(prefix, 0) != 0)
                continue;
            ++files;
            EXPECT_EQ(avptest::Num(d, sec + ".header.state"), SECTION_STATE_CLOSED) << file;
            EXPECT_EQ(IndexOf(d, sec), ExpectedIndex(d, sec)) << file;
            for (const std::string &s : avptest::DumpedFrames(d, sec, kChannel))
                all.push_back(s);
        }
        return all;
    }

    kivotest::TempDir m_dir;
    backup_file_handle m_backup = 0;
    std::string m_folder;
    avptest::CallbackLog m_log;
};

TEST_F(BackupSections, FramesGoOnInTheNextFileWhenOneIsFull)
{
    kivotest::ScopedTimeZone zone("UTC");
    // 512 KiB files of 64 KiB blocks: header, owner table and index take
    // three blocks, five hold data.
    CAVPParameter::BackupSectionLen = 512 * 1024;
    std::vector<std::string> frames = avptest::ClipFrames(
        "backup_rollover", std::string("--channel '") + kChannel + "' --start " + std::to_string(kStart) +
                               " --seconds 2 --size 320x240 --noise 40 --audio");
    Write(1, "big", frames);
    ASSERT_EQ(m_log.Of(1).size(), frames.size());
    for (const avptest::CallbackLog::Call &c : m_log.Of(1))
        EXPECT_EQ(c.result, 0u);
    FlatDump d = Dump();
    size_t files = 0;
    EXPECT_EQ(FramesAndCheckIndex(d, "big_", files), Shas(frames));
    EXPECT_GE(files, 3u);
    // The second file begins within the first second: its name takes the suffix.
    EXPECT_TRUE(fs::exists(m_folder + "/big_20240305100000"));
    EXPECT_TRUE(fs::exists(m_folder + "/big_20240305100000(001)"));

}

// The files play as one stream, also when the last one was left open (a
// writer that never closed it): its header still says open, with no last
// time, and the record it meets plays on into it.
TEST_F(BackupSections, RolledOverFilesPlayAsOneStream)
{
    // 128 KiB files of 16 KiB blocks: five data blocks, about four seconds
    // of the clip each.
    CAVPParameter::BlockSize = 16 * 1024;
    CAVPParameter::BackupSectionLen = 128 * 1024;
    std::vector<std::string> frames = avptest::ClipFrames(
        "backup_rollover_play",
        std::string("--channel '") + kChannel + "' --start " + std::to_string(kStart) + " --seconds 10 --audio");
    Write(1, "cam", frames);
    size_t files = 0;
    EXPECT_EQ(FramesAndCheckIndex(Dump(), "cam_", files), Shas(frames));
    EXPECT_GE(files, 3u);

    std::list<record_log_item> logs(1);
    logs.front().channel = StringToGuid(kChannel);
    logs.front().type = 2;
    logs.front().start = kStart;
    logs.front().end = kStart + 10;
    ASSERT_TRUE(BACKUP_RecordLogInput(m_backup, &logs));
    ASSERT_TRUE(BACKUP_DetailLogInput(m_backup, &logs));
    std::string last;
    for (const auto &e : fs::directory_iterator(m_folder))
        if (e.path().filename().string().rfind("cam_", 0) == 0)
            last = std::max(last, e.path().string());
    for (bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen ? "the last file left open" : "every file closed");
        if (leftOpen) {
            rec_file_header h{};
            ASSERT_TRUE(avptest::ReadFile(last, 0, &h, sizeof(h)));
            h.state = SECTION_STATE_OPEN;
            h.lastTime = 0;
            ASSERT_TRUE(avptest::PatchFile(last, 0, &h, sizeof(h)));
        }
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        char *xml = nullptr;
        avp_dir_handle dir = AVPSTORE_AddPlayBackDir(m_folder.c_str(), &xml);
        ASSERT_NE(dir, 0u);
        record_log_item rec{};
        CreateGuid(&rec.channel);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &rec.channel, &logs.front().channel));
        avp_task_handle play = AVPSTORE_CreatePlayback(&rec, 1, kStart, kStart + 10);
        ASSERT_NE(play, 0u);
        EXPECT_EQ(avptest::Sha256Of(avptest::PullTask(play)), Shas(frames));
        AVPSTORE_DestroyTask(play);
        AVPSTORE_Quit();
    }
}

TEST_F(BackupSections, AFullKeyFrameIndexContinuesInTheNextFile)
{
    // 1 MiB files: thirteen data blocks, but one index block of 2,340
    // entries; an all-key stream of small frames fills the index first.
    CAVPParameter::BackupSectionLen = 1024 * 1024;
    GUID channel = StringToGuid(kChannel);
    std::vector<std::string> frames;
    for (uint32_t i = 0; i < 3000; ++i)
        frames.push_back(avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart, i * 400000ull), 60, i));
    Write(1, "mjpeg", frames);
    std::vector<avptest::CallbackLog::Call> calls = m_log.Of(1);
    ASSERT_EQ(calls.size(), frames.size());
    EXPECT_EQ(calls.back().result, 0u);
    FlatDump d = Dump();
    size_t files = 0;
    EXPECT_EQ(FramesAndCheckIndex(d, "mjpeg_", files), Shas(frames));
    EXPECT_EQ(files, 2u);
}

TEST_F(BackupSections, AFrameEndingAtTheBlockEndLeavesNoEmptyBlockBehind)
{
    // Five frames fill the 65,500 payload bytes of a 64 KiB block exactly.
    GUID channel = StringToGuid(kChannel);
    std::vector<std::string> frames;
    uint32_t payload = (64 * 1024 - 36) / 5 - SHFL_MIN_FRAME - SHFL_EXT_SIZE;
    for (uint32_t i = 0; i < 5; ++i)
        frames.push_back(avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart, i * 400000ull), payload, i));
    ASSERT_EQ(5 * frames[0].size(), 64u * 1024 - 36);
    Write(1, "exact", frames);
    FlatDump d = Dump();
    std::string sec = avptest::SectionsByFile(d).begin()->second;
    EXPECT_EQ(avptest::Num(d, sec + ".header.used_blocks"), 1u);
    EXPECT_EQ(avptest::Num(d, sec + ".header.state"), SECTION_STATE_CLOSED);
    EXPECT_EQ(avptest::DumpedFrames(d, sec, kChannel), Shas(frames));
}

TEST_F(BackupSections, AFirstFrameLargerThanAFileFillsItAndGoesOnInTheNext)
{
    // Five data blocks of 65,500 payload bytes; the frame needs more.
    CAVPParameter::BackupSectionLen = 512 * 1024;
    GUID channel = StringToGuid(kChannel);
    std::vector<std::string> frames = {
        avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart), 400000, 1),
        avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, false, FileTimeAt(kStart + 1), 1000, 2)};
    Write(1, "huge", frames);
    ASSERT_EQ(m_log.Of(1).size(), 2u);
    FlatDump d = Dump();
    std::map<std::string, std::string> sections = avptest::SectionsByFile(d);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(avptest::Num(d, sections.begin()->second + ".header.used_blocks"), 5u);
    size_t files = 0;
    EXPECT_EQ(FramesAndCheckIndex(d, "huge_", files), Shas(frames));
}

TEST_F(BackupSections, ChainedFramesAreIndexedAsContiguousOnes)
{
    GUID channel = StringToGuid(kChannel);
    std::vector<std::string> frames;
    for (uint32_t i = 0; i < 120; ++i) {
        bool key = i % 25 == 0;
        uint8_t special = !key && i % 5 == 0 ? SHFL_SPECIAL_INDEXED : 0;
        frames.push_back(avptest::MakeFrame(channel, i % 3 == 2 ? SHFL_MEDIA_AUDIO : SHFL_MEDIA_VIDEO, key,
                                            FileTimeAt(kStart + i / 25, (i % 25) * 400000ull), 1500 + i * 37, i,
                                            special));
    }
    Write(1, "flat", frames);
    Write(2, "chain", frames, 50); // heads split over nodes, too
    ASSERT_EQ(m_log.Of(2).size(), frames.size());
    EXPECT_EQ(m_log.Of(2)[0].info.length, frames[0].size());
    FlatDump d = Dump();
    std::map<std::string, std::string> sections = avptest::SectionsByFile(d);
    ASSERT_EQ(sections.size(), 2u);
    // By name: "chain_..." before "flat_...".
    std::string chainSec = sections.begin()->second, flatSec = sections.rbegin()->second;
    std::vector<IndexEntry> flat = IndexOf(d, flatSec), chain = IndexOf(d, chainSec);
    EXPECT_EQ(chain, flat);
    EXPECT_EQ(chain, ExpectedIndex(d, chainSec));
    size_t specials = std::count_if(chain.begin(), chain.end(), [](const IndexEntry &e) { return e.flag == 1; });
    EXPECT_GT(specials, 0u);
    EXPECT_EQ(avptest::DumpedFrames(d, chainSec, kChannel), Shas(frames));
}

} // namespace

} // namespace backup_sections_test
