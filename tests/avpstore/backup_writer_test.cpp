// The backup writer end to end: an export of two channels into one folder
// checked by the format tool's dump and by opening the folder again through
// the storage interface, and the writer's edge cases and faults.
#include "avpstore.h"
#include "avpstore/backup/backup_folder.h"
#include "avpstore/backup/backup_manager.h"
#include "backup_fixture.h"
#include "read_fixture.h"
#include "report_sink.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace backup_writer_test {

namespace {

namespace fs = std::filesystem;
using avptest::CallbackLog;
using avptest::FileTimeAt;

const char kChannelA[] = "{A1000000-0000-4000-8000-0000000000A1}";
const char kChannelB[] = "{B2000000-0000-4000-8000-0000000000B2}";
const uint32_t kStart = 1709632800; // 2024-03-05 10:00:00 UTC, 18:00:00 in Shanghai

// Builds one description document with a single item. The name goes into the XML unescaped, so
// callers must pass text without markup characters such as & or <.
std::string DescriptionOf(const char *channel, const char *name)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content><item><channelGUID>") + channel +
           "</channelGUID><channelName>" + name + "</channelName><ip>10.0.0.7</ip><port>8000</port></item></content>";
}

record_log_item LogItem(const char *channel, uint32_t type, uint32_t start, uint32_t end)
{
    // Value initialisation zeroes the fields that are not set below.
    record_log_item r{};
    r.channel = StringToGuid(channel);
    r.type = type;
    r.start = start;
    r.end = end;
    return r;
}

// The one backup folder made under dir.
std::string OnlyFolder(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The function returns a value, so an ASSERT, which needs a void function, cannot stand here.
    // A wrong count is recorded as a failure and the caller goes on with the first name, or with
    // an empty string if the directory is empty.
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : dir + "/" + names[0];
}

// The names come back as a sorted set, so a comparison does not depend on the order in which the
// file system lists them.
std::set<std::string> FilesIn(const std::string &folder)
{
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

// Both arguments are put between single quotes for the shell, so neither may contain one. The
// error output is merged into the result, so a failing query shows up as a mismatch in the
// caller's comparison.
std::string Xpath(const std::string &file, const std::string &expr)
{
    std::string out = kivotest::RunCommand("xmllint --xpath '" + expr + "' '" + file + "' 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

using avptest::Shas;

// Each test gets its own temporary directory and a freshly started backup module. Frames are
// written when a test calls RunOnce on the manager, which gives it a known moment at which files
// and callbacks can be checked.
class BackupWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        ASSERT_TRUE(BACKUP_Init());
    }
    void TearDown() override
    {
        // Stopping first closes whatever streams a test left attached. The fixture's members are
        // destroyed after TearDown, so m_log is still alive for callbacks made up to this point.
        BACKUP_Stop();
        CAVPParameter::ResetDefaults();
    }

    // Hands frames in and lets the writer write them.
    void Feed(backup_stream_id stream, const std::vector<std::string> &frames)
    {
        // A failed ASSERT here leaves only this helper, not the calling test, and skips the
        // RunOnce below.
        for (const std::string &f : frames)
            ASSERT_TRUE(BACKUP_BackupStreamInput(stream, f.data(), unsigned(f.size())));
        // Input just queues a frame. It is this pass that writes the queue and makes the
        // callbacks, so results may be checked as soon as Feed returns.
        CAVBackupManager::Instance()->RunOnce();
    }
    // Detaches and lets the writer close the streams.
    void Finish(std::initializer_list<backup_stream_id> streams)
    {
        for (backup_stream_id s : streams)
            BACKUP_DetachStream(s);
        // Sections reach their closed state in this pass, so it has to come before a test dumps
        // the folder or opens it for playback.
        CAVBackupManager::Instance()->RunOnce();
    }

    kivotest::TempDir m_dir;
    CallbackLog m_log;
};

// The exported clip: what is handed in, what must be stored, and the
// frames the writer must drop.
struct ExportStreams {
    // inA differs from storedA by two changed media kinds and four extra frames, while inB equals
    // storedB.
    std::vector<std::string> inA, storedA, inB, storedB;
};

// Makes the clips with the external clip generator, so a test must first require the commands this
// needs. The second clip starts one second after the first and opens with sound.
ExportStreams MakeExportStreams()
{
    ExportStreams s;
    GUID a = StringToGuid(kChannelA);
    s.storedA = avptest::ClipFrames("backup_h264_g711",
                                    std::string("--channel '") + kChannelA + "' --start " + std::to_string(kStart) +
                                        " --seconds 2 --audio");
    s.storedB = avptest::ClipFrames("backup_audio_first",
                                    std::string("--channel '") + kChannelB + "' --start " +
                                        std::to_string(kStart + 1) + " --seconds 1 --size 160x120 --audio --audio-first");
    for (size_t i = 0; i < s.storedA.size(); ++i) {
        // A copy is altered, so storedA keeps the plain video kind that the file is expected to
        // hold.
        std::string f = s.storedA[i];
        // Shown-now and not-shown video frames are stored as plain video.
        if (i == 2 || i == 4) {
            // Sound and video are interleaved in the clip, so this checks that the chosen
            // positions really hold video before their kind is overwritten.
            EXPECT_EQ(avptest::KindOf(f), SHFL_MEDIA_VIDEO);
            // The media kind is the first byte after the frame head.
            f[SHFL_HEAD_SIZE] = char(i == 2 ? SHFL_MEDIA_VIDEO_SHOW_NOW : SHFL_MEDIA_VIDEO_NO_SHOW);
        }
        s.inA.push_back(f);
        // The frames to drop go in the middle, after the eleventh real one, so the frames that
        // follow also prove that dropping does not disturb the order or end the stream.
        if (i == 10) {
            // End frames, unknown kinds and empty payloads never reach a file.
            s.inA.push_back(avptest::MakeFrame(a, SHFL_MEDIA_END, false, FileTimeAt(kStart), 0));
            s.inA.push_back(avptest::MakeFrame(a, SHFL_MEDIA_END, false, FileTimeAt(kStart), 40));
            s.inA.push_back(avptest::MakeFrame(a, SHFL_MEDIA_END_ALT, false, FileTimeAt(kStart), 40));
            // A key frame of an otherwise accepted kind, dropped for its empty payload alone.
            s.inA.push_back(avptest::MakeFrame(a, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart), 0));
        }
    }
    s.inB = s.storedB;
    return s;
}

TEST_F(BackupWriter, ExportsTwoChannelsIntoOneFolderTheToolReadsBack)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "xmllint");
    // File names carry local time, so the zone is fixed to make them predictable: 10:00 UTC gives
    // 180000 in the name.
    kivotest::ScopedTimeZone zone("Asia/Shanghai");
    ExportStreams s = MakeExportStreams();
    ASSERT_FALSE(s.storedA.empty());
    // The file name expected for the second stream below depends on sound coming first, so the
    // clip is checked for it.
    ASSERT_EQ(avptest::KindOf(s.storedB[0]), SHFL_MEDIA_AUDIO);

    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    ASSERT_NE(backup, 0u);
    std::list<record_log_item> records = {LogItem(kChannelA, 0, kStart, kStart + 2),
                                          LogItem(kChannelB, 0, kStart + 1, kStart + 2)};
    // The details differ from the records in their type, which lets the check of type 8 below tell
    // the two lists apart.
    std::list<record_log_item> details = {LogItem(kChannelA, 2, kStart, kStart + 2),
                                          LogItem(kChannelB, 8, kStart + 1, kStart + 2)};
    EXPECT_TRUE(BACKUP_RecordLogInput(backup, &records));
    EXPECT_TRUE(BACKUP_DetailLogInput(backup, &details));
    std::string docA = DescriptionOf(kChannelA, "Front door"), docB = DescriptionOf(kChannelB, "Yard");
    EXPECT_TRUE(BACKUP_FileLogInput(backup, docA.c_str(), unsigned(docA.size())));
    EXPECT_TRUE(BACKUP_FileLogInput(backup, docB.c_str(), unsigned(docB.size())));
    // The stream number is chosen by the caller and identifies the stream in all later calls. The
    // name given here becomes the start of the section file's name.
    ASSERT_TRUE(BACKUP_AttachStream(backup, 7, StringToGuid(kChannelA), "Front door"));
    ASSERT_TRUE(BACKUP_AttachStream(backup, 9, StringToGuid(kChannelB), "Yard"));
    BACKUP_SetStreamCallBack(7, CallbackLog::Fn, &m_log);
    BACKUP_SetStreamCallBack(9, CallbackLog::Fn, &m_log);
    Feed(7, s.inA);
    Feed(9, s.inB);
    Finish({7, 9});

    // One callback per stored frame, in order, describing the frame.
    for (auto [stream, stored] : {std::pair{7u, &s.storedA}, std::pair{9u, &s.storedB}}) {
        std::vector<CallbackLog::Call> calls = m_log.Of(stream);
        // The count is that of the stored frames, so the four dropped frames of the first stream
        // must have made no callback.
        ASSERT_EQ(calls.size(), stored->size()) << stream;
        for (size_t i = 0; i < calls.size(); ++i) {
            _shfl_frame_head h = avptest::HeadOf((*stored)[i]);
            EXPECT_EQ(calls[i].result, 0u);
            EXPECT_EQ(calls[i].info.length, (*stored)[i].size());
            // EXPECT_EQ takes its arguments by reference, so the two head fields are copied into
            // plain variables first.
            uint32_t number = h.frameNumber;
            uint64_t time = h.frameTime;
            EXPECT_EQ(calls[i].info.frameNumber, number);
            EXPECT_EQ(calls[i].info.audio, avptest::KindOf((*stored)[i]) == SHFL_MEDIA_AUDIO ? 1 : 0);
            EXPECT_EQ(calls[i].time, time);
        }
    }

    std::string folder = OnlyFolder(m_dir.Path());
    // The folder's name is itself a GUID in text form.
    EXPECT_FALSE(IsNullGuid(StringToGuid(fs::path(folder).filename().c_str())));
    // 12587008 is 4096 + 12 * 1048576, a 4096-byte head followed by 12 MiB of areas. The file has
    // this full size from the start, however few log items it holds.
    EXPECT_EQ(fs::file_size(folder + "/RecordDB.dat"), 12587008u);
    // Local time of Shanghai (UTC+8, no daylight saving); a stream whose
    // first frame is sound names its file after time 0.
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"Front door_20240305180000", "RecInfo.xml", "RecordDB.dat",
                                                      "Yard_19700101080000"}));
    // The two documents handed in separately must have become two items under one content element,
    // in the order of input.
    std::string recInfo = folder + "/RecInfo.xml";
    EXPECT_EQ(Xpath(recInfo, "count(/content/item)"), "2");
    EXPECT_EQ(Xpath(recInfo, "string(/content/item[1]/channelName)"), "Front door");
    EXPECT_EQ(Xpath(recInfo, "string(/content/item[2]/channelGUID)"), kChannelB);
    EXPECT_EQ(Xpath(recInfo, "string(/content/item[2]/port)"), "8000");

    avptest::FlatDump d = avptest::DumpFolder(folder);
    EXPECT_EQ(avptest::Str(d, "errors.count"), "0");
    EXPECT_EQ(avptest::Str(d, "database.info.backup_db"), "true");
    // The first section would begin exactly at the end of the database file, and the count is 0:
    // the frames lie in the section files next to it.
    EXPECT_EQ(avptest::Num(d, "database.info.first_section"), 12587008u);
    EXPECT_EQ(avptest::Num(d, "database.info.section_count"), 0u);
    // The creation stamp: 1, 1, 0, the format date, the creation time.
    EXPECT_EQ(avptest::Str(d, "database.info.stamp.0") + avptest::Str(d, "database.info.stamp.1") +
                  avptest::Str(d, "database.info.stamp.2") + avptest::Str(d, "database.info.stamp.3"),
              "11020170523");
    // The creation time comes from the running clock, so it can only be given a lower bound.
    EXPECT_GE(avptest::Num(d, "database.info.stamp.4"), uint64_t(kStart));
    const std::string logs = "database.items.record_logs.items.";
    ASSERT_EQ(avptest::Num(d, "database.items.record_logs.items.count"), 2u);
    EXPECT_EQ(avptest::Str(d, logs + "0.channel"), kChannelA);
    EXPECT_EQ(avptest::Num(d, logs + "0.start"), kStart);
    EXPECT_EQ(avptest::Num(d, logs + "1.end"), kStart + 2);
    EXPECT_EQ(avptest::Num(d, "database.items.detail_logs.items.1.type"), 8u);
    std::map<std::string, std::string> sections = avptest::SectionsByFile(d);
    for (auto [file, channel, stored] : {std::tuple{"Front door_20240305180000", kChannelA, &s.storedA},
                                         std::tuple{"Yard_19700101080000", kChannelB, &s.storedB}}) {
        // Maps the file name to the key prefix of its section in the dump. A file not in the map
        // yields an empty prefix, which then fails the checks below.
        std::string sec = sections[file];
        EXPECT_EQ(avptest::Num(d, sec + ".header.state"), SECTION_STATE_CLOSED) << file;
        EXPECT_EQ(avptest::Num(d, sec + ".header.kind"), 3u) << file;
        // The digests are compared as sequences, so a lost, repeated, changed or reordered frame
        // fails here.
        EXPECT_EQ(avptest::DumpedFrames(d, sec, channel), Shas(*stored)) << file;
    }
}

TEST_F(BackupWriter, FolderOpensAgainAndPlaysEveryChannelAsHandedIn)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    kivotest::ScopedTimeZone zone("Asia/Shanghai");
    ExportStreams s = MakeExportStreams();
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    std::list<record_log_item> records = {LogItem(kChannelA, 2, kStart, kStart + 2),
                                          LogItem(kChannelB, 2, kStart + 1, kStart + 2)};
    ASSERT_TRUE(BACKUP_RecordLogInput(backup, &records));
    ASSERT_TRUE(BACKUP_DetailLogInput(backup, &records));
    std::string docA = DescriptionOf(kChannelA, "Front door"), docB = DescriptionOf(kChannelB, "Yard");
    ASSERT_TRUE(BACKUP_FileLogInput(backup, docA.c_str(), unsigned(docA.size())));
    ASSERT_TRUE(BACKUP_FileLogInput(backup, docB.c_str(), unsigned(docB.size())));
    ASSERT_TRUE(BACKUP_AttachStream(backup, 1, StringToGuid(kChannelA), "Front door"));
    ASSERT_TRUE(BACKUP_AttachStream(backup, 2, StringToGuid(kChannelB), "Yard"));
    Feed(1, s.inA);
    Feed(2, s.inB);
    Finish({1, 2});
    std::string folder = OnlyFolder(m_dir.Path());

    // The storage is started without directories of its own, so what is found below comes from the
    // backup folder added next.
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    char *xml = nullptr;
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(folder.c_str(), &xml);
    ASSERT_NE(dir, 0u);
    ASSERT_NE(xml, nullptr);
    std::string list(xml);
    // The list must name the channels in the order in which their descriptions were handed in.
    EXPECT_LT(list.find(kChannelA), list.find(kChannelB));
    for (auto [channel, stored, start] : {std::tuple{kChannelA, &s.storedA, kStart},
                                          std::tuple{kChannelB, &s.storedB, kStart + 1}}) {
        // The channel's own GUID serves as the disk, while the node is a new one made in the next
        // line. The searches and the playback below go by the node, which shows that the
        // connection maps it to the right channel.
        GUID node, disk = StringToGuid(channel);
        CreateGuid(&node);
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &disk));
        avp_task_handle days = AVPSTORE_CreateSearchRecordDate(&node);
        ASSERT_NE(days, 0u) << channel;
        void *out = nullptr;
        int n = AVPSTORE_GetTaskNext(days, &out);
        ASSERT_GT(n, 0);
        // The result is taken with its returned length instead of relying on a terminator, and it
        // is read before the task is destroyed.
        EXPECT_NE(std::string(static_cast<char *>(out), size_t(n)).find(">2024-03-05<"), std::string::npos);
        AVPSTORE_DestroyTask(days);

        // The window reaches a minute past the recording on either side. The item must still come
        // back with its own start and end, not with those of the window.
        avp_task_handle logs = AVPSTORE_CreateSearchRecordLog(&node, kStart - 60, kStart + 60, false);
        ASSERT_NE(logs, 0u);
        ASSERT_EQ(AVPSTORE_GetTaskNext(logs, &out), int(sizeof(record_log_item)));
        EXPECT_EQ(static_cast<record_log_item *>(out)->start, start);
        EXPECT_EQ(static_cast<record_log_item *>(out)->end, kStart + 2);
        AVPSTORE_DestroyTask(logs);

        // Only the channel is filled in. The time range to play is passed separately in the call
        // below.
        record_log_item rec{};
        rec.channel = node;
        // Both channels are asked for the same two seconds, although the second starts one second
        // in. The empty first second must not cost it any frames.
        avp_task_handle play = AVPSTORE_CreatePlayback(&rec, 1, kStart, kStart + 2);
        ASSERT_NE(play, 0u);
        std::vector<avptest::Delivered> got = avptest::PullTask(play);
        AVPSTORE_DestroyTask(play);
        // Every frame of the window plays, a sound frame stored before the
        // first key frame (the first frame of the second stream) too.
        std::vector<std::string> want(stored->begin(), stored->end());
        EXPECT_EQ(avptest::Sha256Of(got), Shas(want)) << channel;
    }
    AVPSTORE_RemovePlayBackDir(dir);
    AVPSTORE_Quit();
}

TEST_F(BackupWriter, AttachRefusesStreamZeroNullChannelsAndUnknownBackups)
{
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    ASSERT_GE(backup, CAVBackupManager::kFirstHandle);
    // Handles are given out in sequence, which is why backup + 100 below is certain to be unknown.
    EXPECT_EQ(BACKUP_CreateBackup(m_dir.Path().c_str()), backup + 1);
    GUID channel = StringToGuid(kChannelA);
    // Each of the three refused calls has exactly one bad argument: the stream number, the
    // channel, then the backup.
    EXPECT_FALSE(BACKUP_AttachStream(backup, 0, channel, "x"));
    EXPECT_FALSE(BACKUP_AttachStream(backup, 3, GUID_NULL, "x"));
    EXPECT_FALSE(BACKUP_AttachStream(backup + 100, 3, channel, "x"));
    // Stream 3 was refused twice above and is accepted now, so a refusal does not use up the
    // number.
    EXPECT_TRUE(BACKUP_AttachStream(backup, 3, channel, "x"));
    BACKUP_DestroyBackup(backup);
    BACKUP_DestroyBackup(backup); // forgotten: ignored
    // Stream 4 has not been used before, so the destroyed backup is the only reason left to refuse
    // it.
    EXPECT_FALSE(BACKUP_AttachStream(backup, 4, channel, "x"));
}

TEST_F(BackupWriter, DirectoryLongerThanTheFolderPathAllowsGivesNoBackup)
{
    // A path of exactly the permitted length. It need not exist, because creating a backup does
    // not create its folder yet.
    std::string dir(BACKUP_MAX_DIR_LENGTH, 'd');
    dir[0] = '/';
    EXPECT_NE(BACKUP_CreateBackup(dir.c_str()), 0u);
    EXPECT_EQ(BACKUP_CreateBackup((dir + "d").c_str()), 0u);
    EXPECT_EQ(BACKUP_CreateBackup(nullptr), 0u);
    // The longest folder still holds its database's name within 255 characters.
    EXPECT_LE(dir.size() + 1 + 38 + std::strlen("/RecordDB.dat"), BACKUP_MAX_PATH_LENGTH);
}

TEST_F(BackupWriter, LogInputsFailWhenTheFolderCannotBeMade)
{
    // The parent is absent too. The handle is still given out, and the failure appears at the
    // first input that needs the folder.
    std::string missing = m_dir.File("no/such");
    backup_file_handle backup = BACKUP_CreateBackup(missing.c_str());
    ASSERT_NE(backup, 0u);
    std::list<record_log_item> items = {LogItem(kChannelA, 1, kStart, kStart + 5)};
    std::string doc = DescriptionOf(kChannelA, "A");
    EXPECT_FALSE(BACKUP_RecordLogInput(backup, &items));
    EXPECT_FALSE(BACKUP_DetailLogInput(backup, &items));
    EXPECT_FALSE(BACKUP_FileLogInput(backup, doc.c_str(), unsigned(doc.size())));
    // The failed inputs must not have created the directory or its parent on the way.
    EXPECT_FALSE(fs::exists(missing));
    // The same inputs succeed once the directory exists.
    fs::create_directories(missing);
    EXPECT_TRUE(BACKUP_RecordLogInput(backup, &items));
    EXPECT_TRUE(BACKUP_FileLogInput(backup, doc.c_str(), unsigned(doc.size())));
    EXPECT_FALSE(BACKUP_RecordLogInput(backup + 1, &items));
    // A folder removed behind the writer's back takes no description.
    fs::remove_all(CAVBackupManager::Instance()->FolderOf(backup));
    EXPECT_FALSE(BACKUP_FileLogInput(backup, doc.c_str(), unsigned(doc.size())));
}

TEST_F(BackupWriter, AFailedWriteEndsTheDatabaseBeforeItsHeaderIsWritten)
{
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    std::list<record_log_item> items = {LogItem(kChannelA, 1, kStart, kStart + 5)};
    std::string db;
    {
        // One zero chunk of the areas cannot be written.
        avptest::FaultPlan failing([](plat::FileOp op, const std::string &path, uint64_t offset, uint32_t) {
            return op == plat::FileOp::Write && path.find("RecordDB.dat") != std::string::npos &&
                           offset == 4096 + (5u << 20)
                       ? EIO
                       : 0;
        });
        EXPECT_FALSE(BACKUP_RecordLogInput(backup, &items));
        db = CAVBackupManager::Instance()->FolderOf(backup) + "/RecordDB.dat";
        uint8_t head[4] = {};
        // The header begins at offset 0, so a zero first byte shows it was not written. The order
        // matters because a file with a good header is taken as complete, and here its areas are
        // not.
        ASSERT_TRUE(avptest::ReadFile(db, 0, head, sizeof head));
        EXPECT_EQ(head[0], 0u) << "the header was written after a failed area";
    }
    // The same call without the fault must replace the unfinished file and bring it to full size.
    EXPECT_TRUE(BACKUP_RecordLogInput(backup, &items));
    EXPECT_EQ(fs::file_size(db), 12587008u);

    // A database whose header fails one check is written anew.
    backup_file_handle other = BACKUP_CreateBackup(m_dir.Path().c_str());
    std::string folder = CAVBackupManager::Instance()->FolderOf(other);
    // This backup has had no input yet, so the test makes the folder itself and plants a database
    // for the writer to find.
    fs::create_directories(folder);
    fs::copy_file(db, folder + "/RecordDB.dat");
    // The version is the four bytes at offset 20, and the valid value is 1. Everything else in the
    // copied file stays good, so this one check decides.
    uint32_t version = 2;
    ASSERT_TRUE(avptest::PatchFile(folder + "/RecordDB.dat", 20, &version, sizeof version));
    EXPECT_TRUE(BACKUP_RecordLogInput(other, &items));
    // The variable still holds 2 here, so the 1 expected next can only come from the file.
    ASSERT_TRUE(avptest::ReadFile(folder + "/RecordDB.dat", 20, &version, sizeof version));
    EXPECT_EQ(version, 1u);
}

TEST_F(BackupWriter, FramesCutShortOrRunningPastTheirLengthAreDroppedWithoutCallback)
{
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    GUID channel = StringToGuid(kChannelA);
    ASSERT_TRUE(BACKUP_AttachStream(backup, 5, channel, "cam"));
    BACKUP_SetStreamCallBack(5, CallbackLog::Fn, &m_log);
    // By the same sum as for the 168-byte frame in a later test, this one is 68 + 12 + 100 = 180
    // bytes, so the third case below claims 179.
    std::string good = avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart), 100, 1);
    struct Case {
        const char *what;
        std::string bytes;
        // The length claimed to the writer, kept apart from the bytes. In the cases cut from the
        // good frame the buffer itself stays whole, so just the claim is short.
        unsigned len;
    };
    std::string runsPast = good;
    const Case cases[] = {
        {"shorter than head and media information", good, SHFL_MIN_FRAME - 1},
        {"head only", good, SHFL_HEAD_SIZE},
        {"payload one byte past the length", good, unsigned(good.size() - 1)},
        {"end frame of the stream layer", avptest::MakeFrame(channel, SHFL_MEDIA_END, false, 0, 0), SHFL_MIN_FRAME},
    };
    for (const Case &c : cases) {
        // Input reports success for a dropped frame as well, so the unchanged queue is what shows
        // the drop.
        EXPECT_TRUE(BACKUP_BackupStreamInput(5, c.bytes.data(), c.len)) << c.what;
        EXPECT_EQ(CAVBackupManager::Instance()->QueuedFrames(), 0u) << c.what;
    }
    EXPECT_TRUE(BACKUP_BackupStreamInput(5, nullptr, 100));
    std::string badMagic = good;
    // One wrong byte at the start of the head is enough for the frame to be dropped.
    badMagic[0] = 'X';
    EXPECT_TRUE(BACKUP_BackupStreamInput(5, badMagic.data(), unsigned(badMagic.size())));
    EXPECT_EQ(CAVBackupManager::Instance()->QueuedFrames(), 0u);
    // The whole frame is accepted.
    EXPECT_TRUE(BACKUP_BackupStreamInput(5, good.data(), unsigned(good.size())));
    EXPECT_EQ(CAVBackupManager::Instance()->QueuedFrames(), 1u);
    CAVBackupManager::Instance()->RunOnce();
    // A single callback in the whole test proves that none of the dropped frames made one.
    ASSERT_EQ(m_log.Of(5).size(), 1u);
    EXPECT_EQ(m_log.Of(5)[0].result, 0u);
}

TEST_F(BackupWriter, StreamNamesNeverLeaveTheBackupFolder)
{
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    // An empty list is enough to create the folder and its database, which the tests use to learn
    // the folder's path before any frame is written.
    std::list<record_log_item> none;
    ASSERT_TRUE(BACKUP_RecordLogInput(backup, &none));
    std::string folder = OnlyFolder(m_dir.Path());
    GUID channel = StringToGuid(kChannelA);
    // Climbing out with parent steps, both kinds of separator, a bare parent step and an absolute
    // path.
    const char *names[] = {"../../escape", "a/b\\c", "..", "/abs"};
    backup_stream_id id = 20;
    for (const char *name : names) {
        ASSERT_TRUE(BACKUP_AttachStream(backup, id, channel, name));
        // Each name gets its own stream, which is closed before the next, so each must leave one
        // section file.
        Feed(id, {avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart), 10, 1)});
        Finish({id});
        ++id;
    }
    std::set<std::string> files = FilesIn(folder);
    // Four section files and the database make five. A file that had landed elsewhere would be
    // missing from this count.
    EXPECT_EQ(files.size(), 1u + std::size(names)) << ::testing::PrintToString(files);
    for (const std::string &f : files) {
        EXPECT_EQ(f.find('/'), std::string::npos);
        EXPECT_EQ(f.find(".."), std::string::npos) << f;
    }
    // The parent directory still holds nothing but the backup folder.
    EXPECT_EQ(FilesIn(m_dir.Path()).size(), 1u);
    EXPECT_EQ(SafeStreamName("a/b\\c"), "a_b_c");
}

TEST_F(BackupWriter, SectionFilesTakeTheFirstFreeSuffixAndNeverAnExistingName)
{
    kivotest::ScopedTimeZone zone("UTC");
    const std::string dir = m_dir.Path(), base = dir + "/cam_20240305100000";
    // Creates a one-byte file. The function under test only proposes a name, so the test has to
    // occupy names itself.
    auto touch = [](const std::string &path) { std::ofstream(path).put('x'); };
    EXPECT_EQ(FreeSectionFileName(dir, "cam", kStart), base);
    touch(base);
    EXPECT_EQ(FreeSectionFileName(dir, "cam", kStart), base + "(001)");
    touch(base + "(002)");
    // With (002) taken and (001) free the answer is still (001): the search takes the lowest gap
    // and does not continue after the highest number in use.
    EXPECT_EQ(FreeSectionFileName(dir, "cam", kStart), base + "(001)");
    char suffix[16];
    // Occupies 001 to 998, which leaves 999 as the last suffix to be found.
    for (int n = 1; n <= 998; ++n) {
        std::snprintf(suffix, sizeof suffix, "(%03d)", n);
        touch(base + suffix);
    }
    EXPECT_EQ(FreeSectionFileName(dir, "cam", kStart), base + "(999)");
    touch(base + "(999)");
    // With the plain name and all 999 suffixes taken the result is an empty string, not a name
    // that exists.
    EXPECT_EQ(FreeSectionFileName(dir, "cam", kStart), "");
    // The next second gives a new base name, so the full set above does not affect it.
    EXPECT_EQ(FreeSectionFileName(dir, "cam", kStart + 1), dir + "/cam_20240305100001");
}

TEST_F(BackupWriter, ASectionThatCannotBeOpenedFailsOnceAndEndsTheStream)
{
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    std::list<record_log_item> none;
    // The folder and database are made before the fault is set up, so that opening the section
    // file is the one step that fails.
    ASSERT_TRUE(BACKUP_RecordLogInput(backup, &none));
    // The folder refuses new files, as a read-only folder does.
    avptest::FaultPlan refuse([](plat::FileOp op, const std::string &path, uint64_t, uint32_t) {
        return op == plat::FileOp::Open && path.find("/cam_") != std::string::npos ? EROFS : 0;
    });
    GUID channel = StringToGuid(kChannelA);
    ASSERT_TRUE(BACKUP_AttachStream(backup, 5, channel, "cam"));
    BACKUP_SetStreamCallBack(5, CallbackLog::Fn, &m_log);
    std::vector<std::string> frames;
    for (uint32_t i = 0; i < 5; ++i)
        frames.push_back(avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, i == 0, FileTimeAt(kStart, i * 400000), 50, i));
    // Ten frames are handed in over two passes, and Feed also asserts that input still succeeds
    // after the stream has failed. One callback in all, for frame 0 with result 1, is what must
    // remain.
    Feed(5, frames);
    Feed(5, frames);
    std::vector<CallbackLog::Call> calls = m_log.Of(5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, 1u);
    EXPECT_EQ(calls[0].info.frameNumber, 0u);
}

TEST_F(BackupWriter, StopWritesTheLastPartialBlockAndClosesEverySection)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    backup_file_handle backup = BACKUP_CreateBackup(m_dir.Path().c_str());
    std::list<record_log_item> none;
    ASSERT_TRUE(BACKUP_RecordLogInput(backup, &none));
    std::string folder = OnlyFolder(m_dir.Path());
    GUID channel = StringToGuid(kChannelA);
    std::vector<std::string> written, queued;
    // Frames 0 to 19 are to be written and 20 to 29 left in the queue. Every tenth is a key frame,
    // so the written part holds two, at 0 and 10.
    for (uint32_t i = 0; i < 30; ++i)
        (i < 20 ? written : queued)
            .push_back(avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, i % 10 == 0, FileTimeAt(kStart, i * 400000), 500, i));
    // Two streams of one channel with different names, so Stop has more than one section to close.
    for (backup_stream_id id : {1u, 2u}) {
        ASSERT_TRUE(BACKUP_AttachStream(backup, id, channel, id == 1 ? "one" : "two"));
        BACKUP_SetStreamCallBack(id, CallbackLog::Fn, &m_log);
        Feed(id, written);
    }
    // These frames are queued without a RunOnce after them, so they are still waiting when Stop is
    // called.
    for (backup_stream_id id : {1u, 2u})
        for (const std::string &f : queued)
            ASSERT_TRUE(BACKUP_BackupStreamInput(id, f.data(), unsigned(f.size())));
    BACKUP_Stop();
    EXPECT_EQ(CAVBackupManager::Instance()->QueuedFrames(), 0u);
    // Stop discards the queue: 20 callbacks, not 30, and the dump below finds just the written
    // frames.
    EXPECT_EQ(m_log.Of(1).size(), written.size());
    EXPECT_EQ(BACKUP_AttachStream(backup, 3, channel, "x"), false); // the backup is gone
    avptest::FlatDump d = avptest::DumpFolder(folder);
    std::map<std::string, std::string> sections = avptest::SectionsByFile(d);
    ASSERT_EQ(sections.size(), 2u);
    for (const auto &[file, sec] : sections) {
        EXPECT_EQ(avptest::Num(d, sec + ".header.state"), SECTION_STATE_CLOSED) << file;
        // Twenty frames of 68 + 12 + 500 = 580 bytes are 11600 bytes, which fit in one block. That
        // block was never filled, so it reaches the file because Stop writes it.
        EXPECT_EQ(avptest::Num(d, sec + ".header.used_blocks"), 1u) << file;
        // One index entry for each written key frame.
        EXPECT_EQ(avptest::Num(d, sec + ".header.index_entries"), 2u) << file;
        EXPECT_EQ(avptest::DumpedFrames(d, sec, kChannelA), Shas(written)) << file;
    }
}

// A frame handed in with more bytes than its head, extension and payload
// need: only the frame proper is stored, so that the file can be walked
// past it, and the surplus is reported once per stream. The frames after it
// are stored, played back and called back as if nothing had happened.
TEST_F(BackupWriter, FrameLongerThanItsHeadIsStoredAsItsHeadSays)
{
    KIVO_REQUIRE_COMMANDS("python3", "flock");
    GUID channel = StringToGuid(kChannelA);
    // 68 + 12 + 88 = 168 bytes of frame, handed in as 218.
    const std::string proper = avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, true, FileTimeAt(kStart), 88, 1);
    ASSERT_EQ(proper.size(), 168u);
    const std::string stray(50, 'Z');
    std::vector<std::string> ordinary;
    for (uint32_t i = 2; i <= 4; ++i)
        ordinary.push_back(avptest::MakeFrame(channel, SHFL_MEDIA_VIDEO, false, FileTimeAt(kStart, i * 400000), 150, i));
    // The expected content of the file: the long frame without its surplus, then the three
    // ordinary ones.
    std::vector<std::string> stored = {proper};
    stored.insert(stored.end(), ordinary.begin(), ordinary.end());

    struct Case {
        const char *name;
        bool headCountsStray; // the head's own length says 218 as well
        bool chained;         // handed in as a chain of memory blocks
    };
    const Case cases[] = {
        {"contiguous, head says 168", false, false},
        {"contiguous, head says 218", true, false},
        {"chained, head says 168", false, true},
    };
    backup_stream_id id = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes a new stream number, because the surplus is reported once per stream.
        ++id;
        kivotest::TempDir dir;
        avptest::ReportSink reports;
        CallbackLog log;
        std::string longFrame = proper + stray;
        if (c.headCountsStray) {
            // 218 - 68 = 150 bytes after the head, where extension and payload need 12 + 88 = 100.
            // The payload's own length is left alone, so it is what must decide.
            uint32_t after = uint32_t(longFrame.size()) - SHFL_HEAD_SIZE;
            std::memcpy(longFrame.data() + offsetof(_shfl_frame_head, lengthAfterHead), &after, sizeof(after));
        }
        backup_file_handle backup = BACKUP_CreateBackup(dir.Path().c_str());
        std::list<record_log_item> records = {LogItem(kChannelA, 2, kStart, kStart + 1)};
        ASSERT_TRUE(BACKUP_RecordLogInput(backup, &records));
        ASSERT_TRUE(BACKUP_AttachStream(backup, id, channel, "cam"));
        BACKUP_SetStreamCallBack(id, CallbackLog::Fn, &log);
        if (c.chained) {
            CMemPoolManager *pool = CMemPoolManager::Instance();
            // The cut at byte 100 falls 20 bytes into the payload. The second block holds the
            // other 68 payload bytes and the 50 surplus ones, 118 in all.
            CMemBlock *chain = pool->CreateMemBlock(reinterpret_cast<const BYTE *>(longFrame.data()), 100, 0);
            pool->AppendMemBlock(chain, reinterpret_cast<const BYTE *>(longFrame.data()) + 100,
                                 int(longFrame.size()) - 100, 0);
            // For a chain the data pointer is the first block itself, and the marker constant
            // takes the place of the length.
            ASSERT_TRUE(BACKUP_BackupStreamInput(id, reinterpret_cast<const char *>(chain), BACKUP_FRAME_MEMBLOCK));
            // The test gives up its hold while the frame is still queued, as writing happens in
            // Feed below. The writer therefore has to keep the chain alive by itself.
            pool->ReleaseMemBlock(chain);
        } else {
            ASSERT_TRUE(BACKUP_BackupStreamInput(id, longFrame.data(), unsigned(longFrame.size())));
        }
        Feed(id, ordinary);
        Finish({id});

        std::vector<CallbackLog::Call> calls = log.Of(id);
        ASSERT_EQ(calls.size(), stored.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].result, 0u) << i;
            // For the first frame this is 168, the length stored, not the 218 handed in.
            EXPECT_EQ(calls[i].info.length, stored[i].size()) << i;
            EXPECT_EQ(calls[i].info.frameNumber, i + 1) << i;
        }
        EXPECT_EQ(reports.Count("M WriteManager::WriteFrame frame longer than its head"), 1u);

        std::string folder = OnlyFolder(dir.Path());
        avptest::FlatDump d = avptest::DumpFolder(folder);
        std::map<std::string, std::string> sections = avptest::SectionsByFile(d);
        ASSERT_EQ(sections.size(), 1u);
        const std::string sec = sections.begin()->second;
        // The expected value here is the all-ones number, not 0. On a mismatch the section's first
        // error is printed.
        EXPECT_EQ(avptest::Num(d, sec + ".errors.count"), ~0ull) << avptest::Str(d, sec + ".errors.0");
        EXPECT_EQ(avptest::DumpedFrames(d, sec, kChannelA), Shas(stored));

        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        avp_dir_handle play = AVPSTORE_AddPlayBackDir(folder.c_str(), nullptr);
        ASSERT_NE(play, 0u);
        // Node and disk are the same GUID here, so playback is asked for by the channel itself.
        ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(play, &channel, &channel));
        record_log_item rec{};
        rec.channel = channel;
        avp_task_handle task = AVPSTORE_CreatePlayback(&rec, 1, kStart, kStart + 1);
        ASSERT_NE(task, 0u);
        EXPECT_EQ(avptest::Sha256Of(avptest::PullTask(task)), Shas(stored));
        AVPSTORE_DestroyTask(task);
        AVPSTORE_Quit();
    }

    // Reported once per stream, however many such frames it hands in.
    kivotest::TempDir dir;
    avptest::ReportSink reports;
    backup_file_handle backup = BACKUP_CreateBackup(dir.Path().c_str());
    ASSERT_TRUE(BACKUP_AttachStream(backup, ++id, channel, "cam"));
    // Three long frames in one stream, a different one in the middle. The sink is new, so the
    // single report counted below belongs to this stream.
    Feed(id, {proper + stray, ordinary[0] + stray, proper + stray});
    Finish({id});
    EXPECT_EQ(reports.Count("M WriteManager::WriteFrame frame longer than its head"), 1u);
}

} // namespace

} // namespace backup_writer_test
