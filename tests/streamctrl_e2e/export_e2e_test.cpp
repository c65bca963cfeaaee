// Exports while the sixteen panes play, checked against the image: each
// AVI file holds the recorded video packets of the window as ffprobe reads
// them (sound where the channel has sound), and each private export's
// folder, opened again after a restart of the services and bound as the
// play list binds a folder, plays the window in the grid and through the
// hub as the image holds it and as ffmpeg decodes it.
#include "play_window_rig.h"

#include "avi_support.h"
#include "mediaplay/video_clip_support.h"
#include "streamctrl/backup/backup_manager.h"

#include <filesystem>

namespace export_e2e_test {

namespace {

using namespace e2etest;

// The window of the exports: 10:00:01 through the whole of 10:00:03, four
// channels, two of them with sound.
const uint32_t kFrom = kTen + 1, kTo = kTen + 3;
const int kExported[] = {1, 2, 3, 4};
const size_t kWindowFrames = 3 * 25;

class ExportRun : public PlayWindowRun {
protected:
    // The image in sixteen panes from its start.
    void PlayImage()
    {
        ASSERT_NO_FATAL_FAILURE(StartServices());
        ASSERT_NO_FATAL_FAILURE(OpenImage());
        for (size_t pane = 0; pane < bound.size(); ++pane)
            if (channelOf[bound[pane].recorderChannel] == kNoWindowChannel)
                grid.withoutWindow.insert(int(pane));
        ASSERT_NO_FATAL_FAILURE(PlayChannels(bound, kTen));
    }
    // Exports of the four channels over the window, in the given formats.
    void StartExports(const std::vector<uint32_t> &formats)
    {
        manager = CBackupManager::Instance();
        manager->AddObserver(&backupEvents);
        std::vector<GUID> nodes;
        for (int n : kExported)
            for (const BoundChannel &b : bound)
                if (channelOf[b.recorderChannel] == n)
                    nodes.push_back(b.node);
        ASSERT_EQ(nodes.size(), 4u);
        for (uint32_t format : formats) {
            targets.push_back(tmp.File("export" + std::to_string(targets.size())));
            std::filesystem::create_directories(targets.back());
            const backup_task_id task = manager->CreateBackupTask(targets.back().c_str(), 4, nodes.data(), kFrom, kTo,
                                                                  0xFFFFFFFF, format, nullptr);
            ASSERT_NE(task, 0u);
            ASSERT_TRUE(manager->StartBackupTask(task));
        }
    }
    // Pumps until every pane and every export ended and the jobs are
    // collected; no export has a failed job.
    void FinishAll()
    {
        ASSERT_TRUE(PumpUntil(
            [&] { return AllEnded() && backupEvents.OfCode(NOTIFY_BACKUP_TASK_FINISHED).size() == targets.size(); },
            "the end of every pane and every export"));
        for (const streamtest::Event &e : backupEvents.OfCode(NOTIFY_BACKUP_TASK_FINISHED))
            EXPECT_EQ(e.dwParam, 0u) << "export " << e.dwId << " has failed jobs";
        ASSERT_TRUE(PumpUntil([&] { return manager->RunningCount() == 0; }, "the jobs collected"));
    }
    void StopServices()
    {
        if (manager)
            manager->RemoveObserver(&backupEvents);
        manager = nullptr;
        Shutdown();
    }
    void TearDown() override
    {
        if (manager)
            manager->RemoveObserver(&backupEvents);
        PlayWindowRun::TearDown();
    }
    bool AllEnded()
    {
        for (auto &[pane, channel] : Working())
            if (!pc->IsPaneAtEnd(pane))
                return false;
        return true;
    }
    // The pictures panes 0 to 3 were handed so far.
    std::map<int, size_t> FirstFour()
    {
        std::map<int, size_t> out;
        for (int pane = 0; pane < 4; ++pane)
            out[pane] = pictures[pane].Count();
        return out;
    }
    // Plays the bound channels of a folder through the hub to their ends,
    // acknowledging every frame as a pane would; the streams and their
    // channels' numbers.
    std::map<uint32_t, int> PlayFolder(const std::vector<BoundChannel> &channels)
    {
        std::map<uint32_t, int> out;
        hub->AddFrameSink(&sink);
        for (const BoundChannel &b : channels) {
            uint32_t id = 0;
            EXPECT_TRUE(hub->OpenPlayback(1, &b.node, &id, kTen - 5, kTen + 60, 0xFFFFFFFF, 1, PB_SOURCE_MULTI,
                                          kPlaybackOptionPane));
            EXPECT_TRUE(hub->StartStream(id));
            out[id] = channelOf[b.recorderChannel];
        }
        auto ended = [&] {
            bool all = true;
            for (auto &[id, channel] : out) {
                const std::vector<streamtest::SunkFrame> mine = sink.Of(int(id));
                if (!mine.empty())
                    hub->AckFrame(id, mine.back().FrameNumber());
                all = all && !mine.empty() && mine.back().MediaKind() == SHFL_MEDIA_END;
            }
            return all;
        };
        EXPECT_TRUE(kivotest::WaitUntil(ended, std::chrono::seconds(60), "the end of the folder's streams"));
        hub->RemoveFrameSink(&sink);
        return out;
    }
    // The hashes of the frames (sound and video) the image holds for a
    // channel in the window, in the order it holds them.
    std::vector<std::string> WindowFrames(int channel)
    {
        std::vector<avptest::TruthFrame> frames;
        for (const avptest::TruthFrame &f : truth.Of(GuidToString(RecorderChannel(channel)), 0))
            if (int64_t(f.time) >= FileTimeOf(kFrom) && int64_t(f.time) < FileTimeOf(kTo + 1))
                frames.push_back(f);
        EXPECT_GE(frames.size(), kWindowFrames) << channel;
        return avptest::ShaOf(frames);
    }
    static std::vector<std::string> Entries(const std::string &folder)
    {
        std::vector<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            out.push_back(entry.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    CBackupManager *manager = nullptr;
    streamtest::TaskEvents backupEvents;
    streamtest::FrameSinkRecorder sink;
    std::vector<std::string> targets;
};

TEST_F(ExportRun, ExportsWhilePanesPlayHoldTheWindowAndPlayItAgainFromTheirFolders)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "ffprobe", "flock");
    ASSERT_NO_FATAL_FAILURE(PlayImage());
    ASSERT_NO_FATAL_FAILURE(
        StartExports({BACKUP_FORMAT_AVI, BACKUP_FORMAT_PRIVATE, BACKUP_FORMAT_AVI, BACKUP_FORMAT_PRIVATE}));
    ASSERT_NO_FATAL_FAILURE(FinishAll());

    // Each AVI file: the video packets of the window, from its key frame
    // (every second is one) through its last second; the channels share one
    // clip, so every file holds the same packets.
    const std::string truthFile = fixture + ".truth.json";
    const std::vector<std::string> payloads =
        streamtest::WindowPayloads(truthFile, GuidToString(RecorderChannel(kExported[0])), kFrom, kTo);
    EXPECT_EQ(payloads.size(), kWindowFrames);
    for (int n : kExported)
        EXPECT_EQ(streamtest::WindowPayloads(truthFile, GuidToString(RecorderChannel(n)), kFrom, kTo), payloads) << n;
    for (size_t i = 0; i < targets.size(); i += 2) {
        const std::vector<std::string> files = Entries(targets[i]);
        ASSERT_EQ(files.size(), 4u) << targets[i];
        int withSound = 0;
        for (const std::string &file : files) {
            ASSERT_TRUE(streamtest::ClosedProperly(file)) << file << " is left open after the end";
            EXPECT_EQ(streamtest::AviPayloads(file), payloads) << file;
            withSound += streamtest::AudioPackets(file) > 0 ? 1 : 0;
        }
        EXPECT_EQ(withSound, int(std::size(kSoundChannels))) << targets[i];
    }

    // The services stop and start again. Each private export's folder,
    // opened and bound as the play list does, then plays the window in four
    // panes (pane 0 shows ffmpeg's pictures of it) and, through the hub, the
    // frames the image holds in the window, byte for byte but for what the
    // read task stamps.
    StopServices();
    ASSERT_NO_FATAL_FAILURE(StartServices());
    const std::vector<videotest::Bytes> decoded =
        videotest::Yuy2Pictures(truth.clips.at("pane"), 176, 144, videotest::Chroma::Rows420);
    ASSERT_EQ(decoded.size(), size_t(kSeconds * 25));
    pictures[0].keepBytes = true;
    for (size_t i = 1; i < targets.size(); i += 2) {
        const std::vector<std::string> folders = Entries(targets[i]);
        ASSERT_EQ(folders.size(), 1u) << targets[i];
        avp_dir_handle dir = 0;
        const std::vector<BoundChannel> again = OpenFolder(folders[0], &dir);
        std::set<int> channels;
        for (const BoundChannel &b : again)
            channels.insert(channelOf.count(b.recorderChannel) ? channelOf[b.recorderChannel] : 0);
        ASSERT_EQ(channels, std::set<int>(std::begin(kExported), std::end(kExported))) << folders[0];

        const std::map<int, size_t> before = FirstFour();
        const size_t bytesBefore = pictures[0].Bytes().size();
        ASSERT_NO_FATAL_FAILURE(PlayChannels(again, kFrom));
        ASSERT_EQ(Working().size(), 4u);
        ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, "the end of the folder's panes"));
        for (auto &[pane, channel] : Working())
            EXPECT_EQ(pictures[pane].Times(before.at(pane)), TruthTimes(channel, kFrom, kTo + 1))
                << folders[0] << " pane " << pane << " channel " << channel;
        const std::vector<std::string> shown = pictures[0].Bytes();
        ASSERT_EQ(shown.size() - bytesBefore, kWindowFrames) << folders[0];
        for (size_t k = 0; k < kWindowFrames; ++k) {
            const videotest::Bytes &want = decoded[25 * (kFrom - kTen) + k];
            EXPECT_TRUE(shown[bytesBefore + k] == std::string(want.begin(), want.end()))
                << folders[0] << " picture " << k;
        }
        pc->CloseAllPanes();

        const std::map<uint32_t, int> played = PlayFolder(again);
        ASSERT_EQ(played.size(), again.size());
        for (auto &[id, channel] : played) {
            std::vector<std::string> got;
            for (const streamtest::SunkFrame &f : sink.Of(int(id)))
                if (f.MediaKind() != SHFL_MEDIA_END)
                    got.push_back(avptest::Sha256(f.Stored()));
            EXPECT_EQ(got, WindowFrames(channel)) << folders[0] << " channel " << channel;
            hub->CloseStream(id);
        }
        EXPECT_TRUE(AVPSTORE_RemovePlayBackDir(dir));
    }
    Shutdown();
}

} // namespace

} // namespace export_e2e_test
