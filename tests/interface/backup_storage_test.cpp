// The by-time backup dialog and the clip dialog on the real storage engine,
// stream hub and backup manager, hosted as the program starts them, over a
// disk image written by the format tool: each dialog's own size search, its
// start and its progress to the success text. The AVI files hold the video
// packets of the range as ffprobe reads them; the backup folder, opened
// again after a restart of the services and bound as the play list binds a
// folder, plays the frames the image holds in the range. Onto a target that
// fills up, every export ends cleanly and leaves only whole data. Over the
// demo recording: the size a dialog shows is near the bytes its export
// writes, and a cancelled export keeps files that play up to where it
// stopped.
#include "avpstore/read_fixture.h"
#include "interface/ui_test_support.h"

#include "avi_support.h"
#include "channel_binding.h"
#include "filling_target.h"
#include "service_host.h"

#include "common/guid_text.h"
#include "common/helper.h"
#include "kivo_frame.h"
#include "interface/dialogs/by_event_backup.h"
#include "interface/dialogs/by_time_backup.h"
#include "interface/dialogs/clip_dialog.h"
#include "interface/controls/image_button.h"
#include "interface/shell/ui_shell.h"
#include "streamctrl/backup/backup_stream.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/sources/playback_stream_factory.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace backup_storage_test {

using namespace uitest;

namespace {

// 2024-03-05 10:00:00 UTC, by `date -u -d`: the scenario records its two
// channels from 10:00:00 and 10:00:01, four seconds each, a key frame every
// second.
constexpr uint32_t kTen = 1709632800;
// The range: 10:00:01 through the whole of 10:00:03, 25 frames a second.
constexpr uint32_t kFrom = kTen + 1, kTo = kTen + 3;
constexpr size_t kRangeFrames = 3 * 25;
constexpr int64_t kSecond = 10000000, kEpochTo1601 = 116444736000000000LL; // in 100 ns

std::string Text(const char *key)
{
    return Helper::Instance().GetText(key);
}

std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

class UIBackupStorage : public ::testing::Test {
protected:
    enum Dialog { kByTime, kClip, kByEvent };
    struct Export {
        Dialog dialog;
        uint32_t format; // 2 AVI files, 4 a backup folder
        std::string target;
        bool fails = false; // the target fills up on the way
        uint32_t from = kFrom, to = kTo; // by time and clip
        bool cancel = false; // cancelled once it is under way
    };

    // The recording the tests export from and its channels.
    virtual const char *Scenario() const { return "disk_2ch"; }
    virtual size_t Channels() const { return 2; }
    // Damages the copy of the image before it is opened.
    virtual void Damage(const std::string &) {}

    void SetUp() override
    {
        main = MakeMainWindow();
        ASSERT_NO_FATAL_FAILURE(StartServices());
        fixture = avptest::MakeTruthFixture(Scenario(), truth);
        ASSERT_FALSE(fixture.empty());
        source = avptest::CopyFixture(fixture, tmp);
        ASSERT_NO_FATAL_FAILURE(Damage(source));
        char *text = nullptr;
        imageDir = AVPSTORE_AddPlayBackDir(source.c_str(), &text);
        ASSERT_NE(imageDir, 0u);
        // A backup folder names its channels, a disk's are searched for.
        std::string list;
        const std::vector<e2etest::ChannelRecord> records = std::filesystem::is_directory(source)
                                                                ? e2etest::FolderChannelRecordsOf(text ? text : "")
                                                                : e2etest::SearchChannels(Hub(), &list);
        ASSERT_EQ(records.size(), Channels()) << list;
        bound = e2etest::BindChannels(imageDir, records);
        ASSERT_EQ(bound.size(), Channels());
    }
    void TearDown() override
    {
        SetCurrentDialog(nullptr);
        SetCurrentUpperDialog(nullptr);
        DrainPosted();
        if (host)
            StopServices();
        SetMainWindow(nullptr);
        DestroyWindow(main);
        TakeShownBoxes();
    }
    void StartServices()
    {
        host = std::make_unique<e2etest::ServiceHost>(nullptr);
        ASSERT_TRUE(host->Start(asserts));
    }
    void StopServices()
    {
        wintest::ExpectReports reports; // the device tree's host goes
        host->StopServices([] {});
        host->DestroyAll();
        host.reset();
    }
    static CAppPlaybackStreamCtrl *Hub() { return CAppPlaybackStreamCtrl::Instance(); }

    // Runs one export through its dialog on the program's own links: the
    // size from the dialog's searches, OK, then the progress to its end.
    // The percent texts shown, in order, repeats dropped.
    std::vector<std::string> RunExport(const Export &e)
    {
        std::filesystem::create_directories(e.target);
        endBox.clear();
        std::vector<std::string> shown;
        auto note = [&](const std::string &text) {
            if (shown.empty() || shown.back() != text)
                shown.push_back(text);
        };
        if (e.dialog == kByTime) {
            ByTimeBackup dialog(main, nullptr);
            SetCurrentUpperDialog(&dialog);
            dialog.InitControls();
            std::vector<GUID> nodes;
            for (const e2etest::BoundChannel &b : bound)
                nodes.push_back(b.node);
            dialog.ShowRange(e.from, e.to);
            dialog.SetTask(nodes, 0xFFFFFFFF, e.from, e.to);
            Drive(dialog, e, ByTimeBackup::kPercentText, note);
            SetCurrentUpperDialog(nullptr);
        } else if (e.dialog == kByEvent) {
            ByEventBackup dialog(main, nullptr);
            SetCurrentUpperDialog(&dialog);
            dialog.InitControls();
            std::list<event_row_record> rows;
            for (const e2etest::BoundChannel &b : bound)
                rows.push_back(event_row_record{unsigned(b.nodeId), kFrom, kTo, 1, 0xFFFFFFFF});
            dialog.SetEvents(rows);
            Drive(dialog, e, ByEventBackup::kPercentText, note);
            SetCurrentUpperDialog(nullptr);
        } else {
            ClipDialog dialog(main, nullptr, [] { return ClipPlayReading{}; });
            SetCurrentDialog(&dialog);
            dialog.InitControls();
            dialog.SetRange(e.to, e.from);
            ChannelIdList ids;
            for (const e2etest::BoundChannel &b : bound)
                ids.push_back(unsigned(b.nodeId));
            dialog.SetChannels(ids);
            Drive(dialog, e, ClipDialog::kPercentText, note);
            SetCurrentDialog(nullptr);
        }
        return shown;
    }
    template <class D, class Note>
    void Drive(D &dialog, const Export &e, int percentText, Note &note)
    {
        if constexpr (requires { dialog.PendingCount(); }) {
            ASSERT_TRUE(wintest::PumpUntil([&] { return dialog.PendingCount() == 0; }, 30000)) << "the size searches";
            // Both channels hold data in the range.
            EXPECT_GE(dialog.GetSize(), 1u);
        }
        // The format chosen as the user chooses it: the size follows.
        SendMessageA(dialog.GetFormatBox(), CB_SETCURSEL, e.format == backup_form::kAviFormat ? 0 : 1, 0);
        dialog.OnCommand(dialog.GetFormatBox(), backup_form::kFormatBoxId, CBN_SELCHANGE);
        shownSize = dialog.GetText(D::kSizeText);
        dialog.SetPath(e.target);
        // A target that fills up has not the room shown (where it is a
        // small file system): the user exports all the same.
        if (e.fails)
            ScriptBoxAnswers({IDOK});
        dialog.OnCommand(nullptr, D::kOkId, 0);
        for (const ShownBox &box : TakeShownBoxes()) {
            EXPECT_TRUE(e.fails) << box.text;
            EXPECT_EQ(box.text.rfind(Text("IDCS_EXPORT_NO_ROOM").substr(0, 10), 0), 0u) << box.text;
        }
        if constexpr (requires { dialog.GetTaskId(); }) {
            ASSERT_NE(dialog.GetTaskId(), 0u);
        }
        if (e.cancel) {
            ASSERT_NO_FATAL_FAILURE(CancelUnderWay(dialog, e, percentText, note));
            return;
        }
        ASSERT_TRUE(wintest::PumpUntil(
            [&] {
                note(dialog.GetText(percentText));
                return dialog.IsFinished();
            },
            60000))
            << "the export's end";
        note(dialog.GetText(percentText));
        // Ended, OK closes the dialog whether the export failed or not.
        EXPECT_TRUE(IsWindowEnabled(dialog.GetButton(D::kOkId)->GetHwnd()));
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        if (e.fails) {
            // The box that ends it says how many failed and names what the
            // target keeps.
            ASSERT_EQ(boxes.size(), 1u) << e.target;
            endBox = boxes[0].text;
            EXPECT_EQ(boxes[0].text.rfind(Text("IDCS_EXPORT_FAIL_TIPS").substr(0, 8), 0), 0u) << boxes[0].text;
            for (const std::string &name : Entries(e.target)) {
                EXPECT_NE(boxes[0].text.find(std::filesystem::path(name).filename().string()), std::string::npos)
                    << name << " is named in: " << boxes[0].text;
            }
        } else {
            EXPECT_TRUE(boxes.empty()) << e.target;
            EXPECT_EQ(SendMessageA(dialog.GetProgressBar(), PBM_GETPOS, 0, 0), 100);
        }
        dialog.OnCommand(nullptr, D::kOkId, 0);
        EXPECT_FALSE(IsWindow(dialog.GetHwnd())) << "OK closes the ended dialog";
    }

    // Cancel once the progress shows the export under way, short of its
    // end: the dialog closes, and its box says the export was cancelled
    // and names what the target keeps, shorter than asked.
    template <class D, class Note> void CancelUnderWay(D &dialog, const Export &e, int percentText, Note &note)
    {
        ASSERT_TRUE(wintest::PumpUntil(
            [&] {
                const std::string text = dialog.GetText(percentText);
                note(text);
                return dialog.IsFinished() || (text != "0%" && !text.empty() && text.back() == '%');
            },
            60000))
            << "the export never got under way";
        ASSERT_FALSE(dialog.IsFinished()) << "the export ended before it could be cancelled";
        dialog.OnCommand(nullptr, D::kCancelId, 0);
        EXPECT_FALSE(IsWindow(dialog.GetHwnd())) << "cancel closes the dialog";
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        ASSERT_EQ(boxes.size(), 1u) << e.target;
        const std::string kept = Text("IDCS_EXPORT_CANCEL_TIPS") + "\n" + Text("IDCS_EXPORT_KEPT");
        EXPECT_EQ(boxes[0].text.rfind(kept, 0), 0u) << boxes[0].text;
        const std::vector<std::string> entries = Entries(e.target);
        EXPECT_FALSE(entries.empty()) << "nothing kept of a cancelled export";
        for (const std::string &name : entries)
            EXPECT_NE(boxes[0].text.find(std::filesystem::path(name).filename().string()), std::string::npos)
                << name << " is named in: " << boxes[0].text;
    }

    // The bytes of the files under a folder.
    static uint64_t Bytes(const std::string &folder)
    {
        uint64_t total = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                total += entry.file_size();
        return total;
    }

    // The frames (sound and video) the image holds for a recorder channel
    // in the range, in the order they lie on the disk, as hashes.
    std::vector<std::string> RangeFrames(const GUID &channel)
    {
        const std::string name = GuidToString(channel);
        std::vector<avptest::TruthFrame> frames;
        std::set<std::string> names;
        for (const avptest::TruthFrame &f : truth.frames)
            if (strcasecmp(f.channel.c_str(), name.c_str()) == 0)
                names.insert(f.channel);
        for (const std::string &n : names)
            for (uint32_t section = 0; section < 3; ++section)
                for (const avptest::TruthFrame &f : truth.Of(n, section))
                    if (int64_t(f.time) >= FileTime(kFrom) && int64_t(f.time) < FileTime(kTo + 1))
                        frames.push_back(f);
        return avptest::ShaOf(frames);
    }
    static int64_t FileTime(uint32_t seconds) { return int64_t(seconds) * kSecond + kEpochTo1601; }

    // Plays a bound channel through the hub to its end, acknowledging every
    // frame as a pane does; the hashes of the frames as stored.
    std::vector<std::string> PlayChannel(const e2etest::BoundChannel &b)
    {
        streamtest::FrameSinkRecorder sink;
        Hub()->AddFrameSink(&sink);
        uint32_t id = 0;
        EXPECT_TRUE(Hub()->OpenPlayback(1, &b.node, &id, kTen - 5, kTen + 60, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                        kPlaybackOptionPane));
        EXPECT_TRUE(Hub()->StartStream(id));
        auto ended = [&] {
            const std::vector<streamtest::SunkFrame> mine = sink.Of(int(id));
            if (!mine.empty())
                Hub()->AckFrame(id, mine.back().FrameNumber());
            return !mine.empty() && mine.back().MediaKind() == SHFL_MEDIA_END;
        };
        EXPECT_TRUE(kivotest::WaitUntil(ended, std::chrono::seconds(60), "the end of the folder's stream"));
        Hub()->CloseStream(id);
        Hub()->RemoveFrameSink(&sink);
        std::vector<std::string> out;
        for (const streamtest::SunkFrame &f : sink.Of(int(id)))
            if (f.MediaKind() != SHFL_MEDIA_END)
                out.push_back(avptest::Sha256(f.Stored()));
        return out;
    }

    streamtest::AssertionSink asserts;
    std::unique_ptr<e2etest::ServiceHost> host;
    kivotest::TempDir tmp;
    avptest::Truth truth;
    std::string fixture, source;
    std::string shownSize; // the size text of the last export's dialog
    std::string endBox;    // the box that ended the last failed export
    avp_dir_handle imageDir = 0;
    std::vector<e2etest::BoundChannel> bound;
    HWND main = nullptr;
};

TEST_F(UIBackupStorage, ByTimeAndClipExportsHoldTheRangeAsFilesAndAsFoldersThatOpenAgain)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    const Export exports[] = {
        {kByTime, backup_form::kAviFormat, tmp.File("by_time_avi")},
        {kByTime, backup_form::kPrivateFormat, tmp.File("by_time_folder")},
        {kClip, backup_form::kAviFormat, tmp.File("clip_avi")},
        {kClip, backup_form::kPrivateFormat, tmp.File("clip_folder")},
    };
    for (const Export &e : exports) {
        const std::vector<std::string> shown = RunExport(e);
        ASSERT_FALSE(shown.empty()) << e.target;
        // The text starts at "0%" and ends on the dialog's success text.
        EXPECT_EQ(shown.front(), "0%") << e.target;
        EXPECT_EQ(shown.back(), Text(e.dialog == kByTime ? "IDCS_DOWNLOAD_SUCCESS" : "IDCS_CLIP_SUCCESS")) << e.target;
    }

    // Each AVI file: the video packets of the range, from its first second's
    // key frame through its last second, one file per channel.
    const std::string truthFile = fixture + ".truth.json";
    std::vector<std::vector<std::string>> want;
    for (const e2etest::BoundChannel &b : bound) {
        want.push_back(streamtest::WindowPayloads(truthFile, GuidToString(b.recorderChannel), kFrom, kTo));
        EXPECT_EQ(want.back().size(), kRangeFrames) << GuidToString(b.recorderChannel);
    }
    std::sort(want.begin(), want.end());
    for (const Export &e : exports) {
        if (e.format != backup_form::kAviFormat)
            continue;
        const std::vector<std::string> files = Entries(e.target);
        ASSERT_EQ(files.size(), 2u) << e.target;
        std::vector<std::vector<std::string>> got;
        for (const std::string &file : files) {
            ASSERT_TRUE(streamtest::ClosedProperly(file)) << file << " is left open after the end";
            got.push_back(streamtest::AviPayloads(file));
            EXPECT_EQ(got.back().size(), kRangeFrames) << file;
        }
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(got == want) << e.target;
    }

    // The services stop and start again; each backup folder opens as the
    // play list opens one, names both channels, and plays, through the hub,
    // the frames the image holds in the range, byte for byte.
    StopServices();
    ASSERT_NO_FATAL_FAILURE(StartServices());
    for (const Export &e : exports) {
        if (e.format != backup_form::kPrivateFormat)
            continue;
        const std::vector<std::string> folders = Entries(e.target);
        ASSERT_EQ(folders.size(), 1u) << e.target;
        char *xml = nullptr;
        const avp_dir_handle dir = AVPSTORE_AddPlayBackDir(folders[0].c_str(), &xml);
        ASSERT_NE(dir, 0u) << folders[0];
        ASSERT_NE(xml, nullptr) << folders[0];
        const std::vector<e2etest::BoundChannel> again = e2etest::BindChannels(dir, e2etest::FolderChannelRecordsOf(xml));
        ASSERT_EQ(again.size(), 2u) << xml;
        // The folder names each channel by the node it was exported from.
        std::set<std::string> named;
        for (const e2etest::BoundChannel &b : again) {
            const auto from = std::find_if(bound.begin(), bound.end(),
                                           [&](const e2etest::BoundChannel &o) { return o.node == b.recorderChannel; });
            ASSERT_NE(from, bound.end()) << GuidToString(b.recorderChannel);
            named.insert(GuidToString(from->recorderChannel));
            const std::vector<std::string> frames = RangeFrames(from->recorderChannel);
            EXPECT_GE(frames.size(), kRangeFrames) << GuidToString(from->recorderChannel);
            EXPECT_EQ(PlayChannel(b), frames) << folders[0] << " " << GuidToString(from->recorderChannel);
        }
        EXPECT_EQ(named.size(), 2u) << xml;
        EXPECT_TRUE(AVPSTORE_RemovePlayBackDir(dir));
    }
}

TEST_F(UIBackupStorage, ExportsOntoATargetThatFillsUpEndCleanlyAndKeepOnlyWholeData)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    // What a whole export takes, in each format: the capacity of a target
    // that fills after about a third of its frames. The AVI files are
    // nearly all frames. A backup folder's database is made whole before
    // any frame is written, and each section lays out its tables whole
    // when it opens (most of its bytes for a few seconds): its frames take
    // about what the AVI files take, and the target is short of a third of
    // them (short of more, a folder may hold only the frames before the
    // range that its first frames decode from, which no playback shows).
    std::map<uint32_t, uint64_t> whole;
    for (uint32_t format : {backup_form::kAviFormat, backup_form::kPrivateFormat}) {
        const std::string folder = tmp.File("whole_" + std::to_string(format));
        const std::vector<std::string> shown = RunExport({kByTime, format, folder});
        ASSERT_FALSE(shown.empty());
        ASSERT_EQ(shown.back(), Text("IDCS_DOWNLOAD_SUCCESS"));
        whole[format] = Bytes(folder);
    }
    const uint64_t frames = whole[backup_form::kAviFormat];
    ASSERT_GT(whole[backup_form::kPrivateFormat], frames);
    const std::map<uint32_t, uint64_t> capacity{
        {backup_form::kAviFormat, frames / 3},
        {backup_form::kPrivateFormat, whole[backup_form::kPrivateFormat] - frames / 3}};
    std::vector<std::unique_ptr<FillingTarget>> targets;
    std::vector<Export> exports;
    for (Dialog dialog : {kByTime, kByEvent, kClip})
        for (uint32_t format : {backup_form::kAviFormat, backup_form::kPrivateFormat}) {
            targets.push_back(std::make_unique<FillingTarget>(capacity.at(format)));
            exports.push_back({dialog, format, targets.back()->Path(), true});
        }
    EXPECT_TRUE(targets.front()->Mounted() || geteuid() != 0 || !kivotest::InCI()) << "root mounts a tmpfs";
    for (const Export &e : exports) {
        SCOPED_TRACE(testing::Message() << "dialog " << e.dialog << " format " << e.format);
        const std::vector<std::string> shown = RunExport(e);
        ASSERT_FALSE(shown.empty());
        // The text names the failure (by event: how many of its two tasks).
        std::set<std::string> failed{Text(e.dialog == kClip ? "IDCS_CLIP_FAIL" : "IDCS_DOWNLOAD_FAIL")};
        if (e.dialog == kByEvent)
            failed = {backup_form::CountText(Text("IDCS_EXPORT_FAILED_D"), 1),
                      backup_form::CountText(Text("IDCS_EXPORT_FAILED_D"), 2)};
        EXPECT_TRUE(failed.count(shown.back())) << shown.back();
        // The box says the target is full, and how much of the export it
        // holds.
        std::string full = Text("IDCS_EXPORT_TARGET_FULL");
        full.replace(full.find("%s"), 2, backup_form::ByteText(Bytes(e.target)));
        EXPECT_NE(endBox.find(full), std::string::npos) << endBox;
        if (e.format != backup_form::kAviFormat)
            continue;
        // Each AVI file left is read whole, up to where the disk filled.
        for (const std::string &file : Entries(e.target)) {
            EXPECT_EQ(streamtest::ReadWhole(file), "") << file;
            const std::vector<std::string> payloads = streamtest::AviPayloads(file);
            EXPECT_LT(payloads.size(), kRangeFrames) << file << " is shorter than asked";
        }
    }

    // The program goes on: the next export to a good folder succeeds.
    const std::string good = tmp.File("after");
    const std::vector<std::string> after = RunExport({kClip, backup_form::kAviFormat, good});
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), Text("IDCS_CLIP_SUCCESS"));
    for (const std::string &file : Entries(good))
        EXPECT_EQ(streamtest::ReadWhole(file), "") << file;

    // Each backup folder left opens with whole frames, each one the image
    // holds, or is not there; a folder with frames is left at least once
    // (a section takes the frames of its blocks written before the disk
    // filled).
    StopServices();
    ASSERT_NO_FATAL_FAILURE(StartServices());
    std::set<std::string> recorded;
    for (const e2etest::BoundChannel &b : bound)
        for (const std::string &hash : RangeFrames(b.recorderChannel))
            recorded.insert(hash);
    size_t kept = 0; // frames played from the folders left
    for (const Export &e : exports) {
        if (e.format != backup_form::kPrivateFormat)
            continue;
        for (const std::string &folder : Entries(e.target)) {
            char *xml = nullptr;
            const avp_dir_handle dir = AVPSTORE_AddPlayBackDir(folder.c_str(), &xml);
            ASSERT_NE(dir, 0u) << folder << " is left but does not open: "
                               << kivotest::RunCommand("ls -l '" + folder + "'");
            for (const e2etest::BoundChannel &b : e2etest::BindChannels(dir, e2etest::FolderChannelRecordsOf(xml)))
                for (const std::string &hash : PlayChannel(b)) {
                    EXPECT_TRUE(recorded.count(hash)) << folder << ": a frame the image does not hold";
                    ++kept;
                }
            EXPECT_TRUE(AVPSTORE_RemovePlayBackDir(dir));
        }
    }
    EXPECT_GT(kept, 0u) << "no folder was left with the frames written before the disk filled";
}

// A backup folder's database alone is 12 MiB: onto a 1 MiB target the
// export fails before any frame. The size shown beforehand covers what the
// export takes on a target with room (the database, the sections' tables,
// the frames); the box after the failure names nothing as kept, and the
// folder the writer made and took away again as taken away.
TEST_F(UIBackupStorage, APrivateExportOntoAOneMebibyteTargetKeepsNothingAndSaysSo)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    constexpr uint64_t kMiB = 1 << 20;
    const std::string roomy = tmp.File("roomy");
    const std::vector<std::string> whole = RunExport({kByTime, backup_form::kPrivateFormat, roomy});
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.back(), Text("IDCS_DOWNLOAD_SUCCESS"));
    ASSERT_EQ(shownSize.back(), 'M') << shownSize;
    const uint64_t shown = std::stoull(shownSize) * kMiB, written = Bytes(roomy);
    EXPECT_GE(shown, written) << shownSize << " shown, " << written << " bytes written";
    // Above by at most each record's megabyte rounded up (a type of record
    // a record: two a channel here) and a block (512 KiB) a channel.
    EXPECT_LE(shown, written + Channels() * (2 * kMiB + kMiB / 2)) << shownSize << " shown, " << written << " written";

    FillingTarget small(kMiB);
    const std::vector<std::string> failed = RunExport({kByTime, backup_form::kPrivateFormat, small.Path(), true});
    ASSERT_FALSE(failed.empty());
    EXPECT_TRUE(Entries(small.Path()).empty()) << "a folder without frames is not left behind";
    EXPECT_NE(endBox.find(Text("IDCS_EXPORT_KEPT_NONE")), std::string::npos) << endBox;
    EXPECT_EQ(endBox.find(Text("IDCS_EXPORT_KEPT") + "\n"), std::string::npos) << endBox;
    const size_t removed = endBox.find(Text("IDCS_EXPORT_REMOVED") + "\n{");
    EXPECT_NE(removed, std::string::npos) << endBox;
    std::string full = Text("IDCS_EXPORT_TARGET_FULL");
    full.replace(full.find("%s"), 2, "0 KB");
    EXPECT_NE(endBox.find(full), std::string::npos) << endBox;
    // The recordings were readable: the full target is the one reason
    // named, for every record it left out.
    EXPECT_EQ(endBox.find(Text("IDCS_EXPORT_UNREAD")), std::string::npos) << endBox;
    EXPECT_EQ(endBox.find(Text("IDCS_EXPORT_WRITE_FAILED_CAUSE")), std::string::npos) << endBox;
    for (const e2etest::BoundChannel &b : bound) {
        const size_t at = endBox.find("\n" + ChannelNodeName(b.node) + "  ");
        ASSERT_NE(at, std::string::npos) << "the channel's record is named\n" << endBox;
        const std::string line = endBox.substr(at + 1, endBox.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(Text("IDCS_EXPORT_TARGET_FULL_CAUSE")), std::string::npos) << line;
    }
}

// The demo recording: four channels from 10:00:00 of 2024-05-14 (UTC, by
// `date -u -d`), 80 seconds each, one recording a channel until 10:02.
class UIBackupStorageDemo : public UIBackupStorage {
protected:
    static constexpr uint32_t kDemoTen = 1715680800;
    static constexpr size_t kDemoChannels = 4;
    const char *Scenario() const override { return "demo"; }
    size_t Channels() const override { return kDemoChannels; }
    // A range of the given seconds from 10:00:00, both ends whole seconds.
    static Export Range(Dialog dialog, const std::string &target, uint32_t seconds)
    {
        Export e{dialog, backup_form::kAviFormat, target};
        e.from = kDemoTen;
        e.to = kDemoTen + seconds - 1;
        return e;
    }
};

TEST_F(UIBackupStorageDemo, TheSizeShownIsWithinAMebibytePerRecordOfTheFilesWrittenAndGrowsWithTheRange)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    constexpr uint64_t kMiB = 1 << 20;
    for (Dialog dialog : {kByTime, kClip}) {
        uint64_t longer = UINT64_MAX; // shown for the range before, longer
        for (uint32_t seconds : {80u, 20u, 5u}) {
            SCOPED_TRACE(testing::Message() << "dialog " << dialog << ", " << seconds << " s");
            const Export e = Range(dialog, tmp.File("sizes_" + std::to_string(dialog) + "_" + std::to_string(seconds)),
                                   seconds);
            const std::vector<std::string> shown = RunExport(e);
            ASSERT_FALSE(shown.empty());
            ASSERT_EQ(shown.back(), Text(dialog == kByTime ? "IDCS_DOWNLOAD_SUCCESS" : "IDCS_CLIP_SUCCESS"));
            // "<n>M": whole MiB, each record's length rounded up.
            ASSERT_EQ(shownSize.back(), 'M') << shownSize;
            const uint64_t size = std::stoull(shownSize) * kMiB;
            const uint64_t written = Bytes(e.target);
            EXPECT_EQ(Entries(e.target).size(), kDemoChannels) << "one file a channel";
            // Each channel holds one record over every range.
            const uint64_t gap = size > written ? size - written : written - size;
            EXPECT_LE(gap, kDemoChannels * kMiB) << shownSize << " shown, " << written << " bytes written";
            EXPECT_LE(size, longer) << "a shorter range shows more";
            longer = size;
        }
    }
}

TEST_F(UIBackupStorageDemo, ACancelledExportKeepsFilesThatPlayUpToWhereItStopped)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    // Each read of the recording is slowed (80 s of it take some 60
    // reads), so that the cancel lands half way whatever the machine's
    // speed.
    plat::SetFileFaultHook([dir = source](plat::FileOp op, const std::string &path, uint64_t, uint32_t) {
        if (op == plat::FileOp::Read && path.rfind(dir, 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 0;
    });
    Export e = Range(kByTime, tmp.File("cancelled"), 80);
    e.cancel = true;
    const std::vector<std::string> shown = RunExport(e);
    plat::SetFileFaultHook(nullptr);
    ASSERT_FALSE(HasFatalFailure());

    // Each file kept is read whole: the channel's packets from the range's
    // start up to where it stopped.
    const std::string truthFile = fixture + ".truth.json";
    std::vector<std::vector<std::string>> want;
    for (const e2etest::BoundChannel &b : bound)
        want.push_back(streamtest::WindowPayloads(truthFile, GuidToString(b.recorderChannel), e.from, e.to));
    for (const std::string &file : Entries(e.target)) {
        ASSERT_TRUE(streamtest::ClosedProperly(file)) << file << " is left open after the end";
        EXPECT_EQ(streamtest::ReadWhole(file), "") << file;
        const std::vector<std::string> got = streamtest::AviPayloads(file);
        EXPECT_LT(got.size(), size_t(80 * 25)) << file << " is shorter than asked";
        EXPECT_TRUE(std::any_of(want.begin(), want.end(),
                                [&](const std::vector<std::string> &channel) {
                                    return got.size() <= channel.size() &&
                                           std::equal(got.begin(), got.end(), channel.begin());
                                }))
            << file << " does not hold its channel's packets from the start";
    }
}

// Two channels of one 20-second record each (10:00:00 and 10:01:00 of
// 2024-03-05, UTC), the second in a section of its own; the image is cut
// inside the second record's block, 5 s into it (where the format tool put
// that second's first frame).
class UIBackupStorageCut : public UIBackupStorage {
protected:
    static constexpr uint32_t kFront = kTen, kBack = kTen + 60, kLength = 20;
    const char *Scenario() const override { return "scenarios/cut_record.json"; }
    void Damage(const std::string &image) override
    {
        const std::string at = kivotest::RunCommand(
            "python3 -c \"import json,sys\n"
            "t=json.load(open(sys.argv[1]))\n"
            "f=[f for f in t['frames']['{C0700000-0000-4000-8000-000000000002}'] if f['kind']==0 and "
            "f['seconds']==int(sys.argv[2])]\n"
            "front=t['frames']['{C0700000-0000-4000-8000-000000000001}']\n"
            "print(f[0]['byte_offset']+16, max(x['byte_offset']+x['frame_length'] for x in front))\" '" +
            fixture + ".truth.json' " + std::to_string(kBack + 5));
        uint64_t cut = 0, frontEnd = 0;
        ASSERT_EQ(std::sscanf(at.c_str(), "%lu %lu", &cut, &frontEnd), 2) << at;
        ASSERT_LT(frontEnd, cut) << "the first record lies wholly before the cut";
        std::filesystem::resize_file(image, cut);
    }
};

// An AVI export of the day's two events: the cut record is not written in
// full (nothing of it, or its frames before the cut), so the export is no
// success and its box names that record, and only it.
TEST_F(UIBackupStorageCut, AnExportOfACutRecordNamesIt)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    const std::string target = tmp.File("cut_avi");
    std::filesystem::create_directories(target);
    ByEventBackup dialog(main, nullptr);
    SetCurrentUpperDialog(&dialog);
    dialog.InitControls();
    std::list<event_row_record> rows;
    for (size_t i = 0; i < bound.size(); ++i) {
        const uint32_t start = i == 0 ? kFront : kBack;
        rows.push_back(event_row_record{unsigned(bound[i].nodeId), start, start + kLength, 1, 0xFFFFFFFF});
    }
    dialog.SetEvents(rows);
    dialog.SetPath(target);
    SendMessageA(dialog.GetFormatBox(), CB_SETCURSEL, 0, 0);
    dialog.OnCommand(nullptr, ByEventBackup::kOkId, 0);
    ASSERT_EQ(dialog.GetTasks().size(), 2u);
    ASSERT_TRUE(wintest::PumpUntil([&] { return dialog.IsFinished(); }, 60000)) << "the export's end";
    SetCurrentUpperDialog(nullptr);
    EXPECT_EQ(dialog.GetText(ByEventBackup::kPercentText),
              backup_form::CountText(Text("IDCS_EXPORT_FAILED_D"), 1));
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string &box = boxes[0].text;
    const std::string back = ChannelNodeName(bound[1].node) + "  2024-03-05 10:01:00 - 2024-03-05 10:01:20: ";
    EXPECT_TRUE(box.find(back + Text("IDCS_EXPORT_UNREAD")) != std::string::npos ||
                box.find(back + Text("IDCS_EXPORT_SHORTER") + " 10:01:05 - 10:01:20") != std::string::npos)
        << box;
    EXPECT_EQ(box.find("10:00:00 - "), std::string::npos) << "the whole record is not named: " << box;
    // The whole record's file is there; of what is kept, only the cut
    // record's file (when any of it was written) is named shorter.
    const std::vector<std::string> files = Entries(target);
    EXPECT_FALSE(files.empty());
    const std::string front = SanitizedFileName(ChannelNodeName(bound[0].node)) + "_";
    const std::string cutName = SanitizedFileName(ChannelNodeName(bound[1].node)) + "_";
    ASSERT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const std::string &f) { return f.find("/" + front) != std::string::npos; }));
    const size_t kept = box.find(Text("IDCS_EXPORT_KEPT"));
    if (box.find(back + Text("IDCS_EXPORT_UNREAD")) != std::string::npos) {
        EXPECT_EQ(kept, std::string::npos) << "nothing of it was written: nothing is kept shorter\n" << box;
    } else {
        ASSERT_NE(kept, std::string::npos) << box;
        const std::string names = box.substr(box.find('\n', kept) + 1);
        EXPECT_EQ(names.rfind(cutName, 0), 0u) << box;
        EXPECT_EQ(names.find('\n'), std::string::npos) << "one file named: " << box;
    }
}

} // namespace

} // namespace backup_storage_test
