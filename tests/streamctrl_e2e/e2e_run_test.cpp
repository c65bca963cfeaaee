// The stream layer run as the program runs it, without its windows: the
// services start, a format-tool disk image is opened and its channels bound
// to device-tree nodes, sixteen panes play its channels in one play group in
// offscreen windows while exports run on the scheduler's thread, and the
// services stop in the shutdown's order.
#include "channel_binding.h"
#include "service_host.h"
#include "sixteen_channels.h"
#include "stall_watch.h"

#include "avpstore/read_fixture.h"
#include "display_support.h"
#include "sdk_support.h"
#include "platform/win/win32.h"
#include "streamctrl/backup/backup_stream.h"
#include "streamctrl/hub/event_notify_code.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <strings.h>

namespace e2e_run_test {

namespace {

using namespace e2etest;
using streamtest::Event;

// One pane of the grid as the play window keeps it.
struct Pane {
    int channel = 0; // recorder channel number
    GUID node{};
    HWND window = nullptr;
    uint32_t handle = 0, stream = 0;
    int port = -1;
    streamtest::PictureRecorder pictures;
};

class StreamCtrlEndToEnd : public ::testing::Test {
protected:
    // The play window's part on the test's (user-interface) thread: every
    // acknowledgement the hub asked for goes back to it, posted work runs.
    void Pump()
    {
        std::vector<Event> acks = displayEvents.OfCode(NOTIFY_FRAME_ACK);
        for (; m_acked < acks.size(); ++m_acked)
            CAppPlaybackStreamCtrl::Instance()->AckFrame(acks[m_acked].dwId, uint32_t(acks[m_acked].dwParam));
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool PumpUntil(const std::function<bool()> &done, const char *what, int seconds = 60)
    {
        return kivotest::WaitUntil([&] { return Pump(), done(); }, std::chrono::seconds(seconds), what);
    }
    std::vector<Pane *> Working()
    {
        std::vector<Pane *> out;
        for (auto &p : panes)
            if (p->stream != 0)
                out.push_back(p.get());
        return out;
    }
    // The video picture times pane p was handed.
    static std::vector<int64_t> PictureTimes(Pane &p)
    {
        std::vector<int64_t> out;
        for (const streamtest::SeenPicture &s : p.pictures.Seen())
            if (s.kind == DECODE_FRAME_VIDEO)
                out.push_back(s.time);
        return out;
    }
    std::vector<int64_t> TruthTimes(int channel, uint32_t from, uint32_t to)
    {
        return e2etest::TruthTimes(truth, channel, from, to);
    }
    // The largest distance between the shown times of the panes that have a
    // picture due (the gap channel's pane has none during its gap).
    int64_t Spread()
    {
        std::vector<int64_t> shown;
        for (Pane *p : Working()) {
            int64_t t = 0;
            if (!MEDIA_PLAY_GetPlayFrameTime(p->port, &t) || t == 0)
                continue;
            if (p->channel == kGapChannel && t >= FileTimeOf(kTen + 1) - kFrame && t < FileTimeOf(kTen + 2))
                continue;
            shown.push_back(t);
        }
        if (shown.size() < 2)
            return 0;
        return *std::max_element(shown.begin(), shown.end()) - *std::min_element(shown.begin(), shown.end());
    }

    // The services start, the image's channels are found and bound, and
    // sixteen panes open in one play group and start.
    void StartPanes()
    {
    const std::string fixture = avptest::MakeTruthFixture("scenarios/sixteen_channels.json", truth);
    ASSERT_FALSE(fixture.empty());
    const std::string image = avptest::CopyFixture(fixture, tmp);

    m_started = true;
    ASSERT_TRUE(host.Start(asserts));
    hub = CAppPlaybackStreamCtrl::Instance();
    ctrl = CAppPlayAndDisplayStreamCtrl::Instance();
    manager = CBackupManager::Instance();
    ctrl->AddObserver(&displayEvents);
    manager->AddObserver(&backupEvents);

    // The disk is opened and its channels found by a channel search, then
    // bound as the play list binds them.
    char *xml = nullptr;
    const avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), &xml);
    ASSERT_NE(dir, 0u);
    const std::vector<ChannelRecord> records = SearchChannels(hub, &channelList);
    ASSERT_EQ(records.size(), size_t(kPanes)) << channelList;
    std::map<GUID, int, GuidLess> channelOf;
    for (int n = 1; n <= kPanes; ++n)
        channelOf[RecorderChannel(n)] = n;
    std::vector<int> types;
    for (const ChannelRecord &r : records) {
        ASSERT_EQ(channelOf.count(r.recorderChannel), 1u) << GuidToString(r.recorderChannel);
        types.push_back(channelOf[r.recorderChannel] == kOtherTypeChannel ? 261 : kRecorderChannelType);
    }
    const std::vector<BoundChannel> bound = BindChannels(dir, records, types);
    ASSERT_EQ(bound.size(), size_t(kPanes));
    std::set<int> ids;
    for (const BoundChannel &b : bound) {
        EXPECT_GT(b.nodeId, ServiceHost::kFirstNodeCounter);
        ids.insert(b.nodeId);
    }
    EXPECT_EQ(ids.size(), size_t(kPanes));

    // Sixteen panes in one play group, as the pane grid opens them.
    for (const BoundChannel &b : bound) {
        auto pane = std::make_unique<Pane>();
        pane->channel = channelOf[b.recorderChannel];
        pane->node = b.node;
        if (pane->channel != kNoWindowChannel)
            pane->window = streamtest::SdkPaneWindow(176 * int(panes.size() % 4), 144 * int(panes.size() / 4), 176, 144);
        pane->handle = ctrl->CreatePlayer(&pane->node, pane->window);
        if (pane->handle != 0 && ctrl->HasWorkingPort(pane->handle)) {
            uint32_t id = 0;
            ASSERT_TRUE(hub->OpenPlayback(1, &pane->node, &id, kTen, kTen + kSeconds, 0xFFFFFFFF, 1,
                                          PB_SOURCE_MULTI, kPlaybackOptionPane));
            hubGroup = hub->JoinSyncGroup(id, hubGroup);
            ASSERT_NE(hubGroup, 0u);
            ctrl->AddDecodedFrameObserver(pane->handle, &pane->pictures);
            ctrl->SetStreamId(pane->handle, id);
            ctrl->BindStreamId(pane->handle, id);
            group = ctrl->JoinSyncGroup(pane->handle, group);
            ASSERT_NE(group, 0u);
            ctrl->SetGroupStreamId(group, hubGroup);
            play_record r;
            ASSERT_TRUE(ctrl->GetRecord(pane->handle, &r));
            pane->port = r.player->Port();
            pane->stream = id;
        } else if (pane->handle != 0) {
            ctrl->DestroyPlayer(pane->handle);
            pane->handle = 0;
        }
        panes.push_back(std::move(pane));
    }
    std::set<int> idle;
    for (auto &p : panes)
        if (p->stream == 0)
            idle.insert(p->channel);
    EXPECT_EQ(idle, (std::set<int>{kOtherTypeChannel, kNoWindowChannel}));
    ASSERT_EQ(Working().size(), size_t(kPanes - 2));
    for (Pane *p : Working()) {
        ASSERT_TRUE(ctrl->Play(p->handle));
        ASSERT_TRUE(hub->StartStream(p->stream));
    }

    }
    // Four exports of four channels over part of the window, and a fifth
    // into a folder that cannot be made.
    void StartExports()
    {
    const std::string out = tmp.File("exports");
    std::filesystem::create_directories(out);
    const std::string blocked = tmp.File("plain");
    std::ofstream(blocked) << "not a folder";
    for (int i = 0; i < 4; ++i)
        exports.push_back({out + "/e" + std::to_string(i), i % 2 ? BACKUP_FORMAT_PRIVATE : BACKUP_FORMAT_AVI});
    exports.push_back({blocked + "/sub", BACKUP_FORMAT_PRIVATE});
    for (Pane *p : Working())
        if (exported.size() < 4 && p->channel != kGapChannel)
            exported.push_back(p->node);
    for (size_t i = 0; i < exports.size(); ++i) {
        Export &e = exports[i];
        std::filesystem::create_directories(i < 4 ? e.target : out);
        const int count = i < 4 ? 4 : 1;
        e.task = manager->CreateBackupTask(e.target.c_str(), count, exported.data(), kTen + 1, kTen + 3, 0xFFFFFFFF,
                                           e.format, nullptr);
        ASSERT_NE(e.task, 0u);
        ASSERT_TRUE(manager->StartBackupTask(e.task));
    }

    }
    void TearDown() override
    {
        if (m_started && !m_down)
            Shutdown();
    }
    // Stops and releases the services in the host's order.
    void Shutdown()
    {
        m_down = true;
    host.StopServices([&] {
        if (group)
            ctrl->DestroyPlayer(group);
        for (Pane *p : Working())
            hub->CloseStream(p->stream);
        hub->CloseStream(hubGroup);
    });
    ctrl->RemoveObserver(&displayEvents);
    manager->RemoveObserver(&backupEvents);
    host.DestroyAll();
    for (auto &p : panes)
        if (p->window)
            DestroyWindow(p->window);
    EXPECT_EQ(host.Steps(),
              (std::vector<std::string>{"buffer pool", "player", "factories", "backup manager", "device tree host",
                                        "storage", "backup writer", "backup start", "reader threads",
                                        "scheduler thread", "disk refresh", "own device", "main observer",
                                        "stop panes", "close searches", "reader stop", "scheduler stop",
                                        "disk refresh stop", "backup stop", "backup tasks", "pane controller",
                                        "forget factories", "player quit", "storage quit", "device tree",
                                        "singletons"}));

    EXPECT_EQ(asserts.Count("StreamCtrlConcreteFactory", 102), 1);
    EXPECT_EQ(asserts.Count("ConfigProperty", 22), 0) << "the device tree's host goes without a report";

    }
    // Every private export finished before the shutdown made one folder
    // that opens again naming its channels. A folder opens again exactly
    // when it holds a section file: an export the shutdown stopped before
    // its jobs wrote a frame (four jobs run at a time) leaves only its
    // database and description, which the store does not open.
    void ReopenPrivateExports(bool finished)
    {
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    for (size_t i = 1; i < 4; i += 2) {
        std::vector<std::string> folders;
        for (const auto &entry : std::filesystem::directory_iterator(exports[i].target))
            folders.push_back(entry.path().string());
        if (finished) {
            EXPECT_EQ(folders.size(), 1u) << exports[i].target;
        }
        for (const std::string &folder : folders) {
            bool sections = false;
            for (const auto &entry : std::filesystem::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                sections = sections || (name != "RecordDB.dat" && name != "RecInfo.xml");
            }
            EXPECT_TRUE(sections || !finished) << folder;
            char *again = nullptr;
            const bool opened = AVPSTORE_AddPlayBackDir(folder.c_str(), &again) != 0;
            EXPECT_EQ(opened, sections) << folder;
            if (!finished) {
                std::printf("cut-short export folder %s with%s section files\n", folder.c_str(), sections ? "" : "out");
                continue;
            }
            if (!again)
                continue;
            for (const GUID &node : exported)
                EXPECT_NE(std::string(again).find(GuidToString(node)), std::string::npos) << again;
        }
    }
        AVPSTORE_Quit();
    }

    streamtest::AssertionSink asserts;
    kivotest::TempDir tmp;
    avptest::Truth truth;
    streamtest::EventRecorder hubEvents; // the main and play windows' observer of the hub
    streamtest::DisplayEvents displayEvents;
    streamtest::TaskEvents backupEvents;
    std::vector<std::unique_ptr<Pane>> panes;
    ServiceHost host{&hubEvents};
    CAppPlaybackStreamCtrl *hub = nullptr;
    CAppPlayAndDisplayStreamCtrl *ctrl = nullptr;
    CBackupManager *manager = nullptr;
    uint32_t hubGroup = 0, group = 0;
    struct Export {
        std::string target;
        uint32_t format;
        backup_task_id task = 0;
    };
    std::vector<Export> exports;
    std::vector<GUID> exported;
    std::string channelList;

private:
    size_t m_acked = 0;
    bool m_started = false, m_down = false;
};

TEST_F(StreamCtrlEndToEnd, SixteenPanesPlayInStepWhileExportsRunAndTheServicesStopInOrder)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(StartPanes());
    ASSERT_NO_FATAL_FAILURE(StartExports());

    // Every pane plays to its end once, in step with the others.
    streamtest::StepWatch step(kFrame);
    auto ended = [&] {
        std::set<uint32_t> done;
        for (const Event &e : displayEvents.OfCode(NOTIFY_FILE_END))
            done.insert(e.dwId);
        for (Pane *p : Working())
            if (!done.count(p->stream))
                return false;
        return true;
    };
    const bool allEnded = PumpUntil(
        [&] {
            step.SampleSpread(Spread());
            return ended();
        },
        "the end of every pane", 60);
    if (!allEnded) {
        for (Pane *p : Working()) {
            int64_t t = 0;
            MEDIA_PLAY_GetPlayFrameTime(p->port, &t);
            ADD_FAILURE() << "pane of channel " << p->channel << ": " << PictureTimes(*p).size()
                          << " pictures, showing " << (t ? (t - FileTimeOf(kTen)) / kFrame : -1) << " state "
                          << int(ctrl->GetPlayState(p->handle));
        }
        for (uint32_t code : hubEvents.Codes())
            if (code != NOTIFY_FRAME_ACK)
                std::fprintf(stderr, "hub event %u\n", code);
    }
    ASSERT_TRUE(allEnded);
    step.Expect("fourteen panes while four exports run");
    std::map<uint32_t, int> ends;
    for (const Event &e : displayEvents.OfCode(NOTIFY_FILE_END))
        ++ends[e.dwId];
    for (Pane *p : Working()) {
        EXPECT_EQ(ends[p->stream], 1) << "pane of channel " << p->channel;
        std::vector<int64_t> want = TruthTimes(p->channel, kTen, kTen + kSeconds);
        if (p->channel == kGapChannel)
            EXPECT_EQ(want.size(), size_t((kSeconds - 1) * 25));
        else
            EXPECT_EQ(want.size(), size_t(kSeconds * 25));
        EXPECT_EQ(PictureTimes(*p), want) << "pane of channel " << p->channel;
    }

    // Each export ends: the four without a failed job, having shown rising
    // progress below the total; the fifth with its failed job.
    ASSERT_TRUE(PumpUntil(
        [&] { return backupEvents.OfCode(NOTIFY_BACKUP_TASK_FINISHED).size() >= exports.size(); },
        "the end of every export", 60));
    for (size_t i = 0; i < exports.size(); ++i) {
        std::vector<uintptr_t> failed;
        for (const Event &e : backupEvents.OfCode(NOTIFY_BACKUP_TASK_FINISHED))
            if (e.dwId == exports[i].task)
                failed.push_back(e.dwParam);
        EXPECT_EQ(failed, (std::vector<uintptr_t>{i < 4 ? 0u : 1u})) << "export " << i;
        uintptr_t last = 0;
        size_t shown = 0;
        for (const Event &e : backupEvents.OfCode(NOTIFY_BACKUP_PROGRESS)) {
            if (e.dwId != exports[i].task)
                continue;
            ++shown;
            EXPECT_GT(e.dwParam, last) << "export " << i;
            EXPECT_LT(e.dwParam, e.dwValue) << "export " << i;
            last = e.dwParam;
        }
        size_t errors = 0;
        for (const Event &e : backupEvents.OfCode(NOTIFY_BACKUP_ERROR))
            errors += e.dwId == exports[i].task ? 1 : 0;
        EXPECT_EQ(errors, i < 4 ? 0u : 1u) << "export " << i;
        if (i == 4) {
            EXPECT_EQ(shown, 0u);
        }
    }

    Shutdown();
    ReopenPrivateExports(true);
}

// Shutdown while every pane plays and the exports write: the threads are
// joined, nothing is reported that the test did not name, and the folders
// the private exports began open again.
TEST_F(StreamCtrlEndToEnd, ShutdownWhilePanesPlayAndExportsRun)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(StartPanes());
    ASSERT_NO_FATAL_FAILURE(StartExports());
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (Pane *p : Working())
                if (PictureTimes(*p).size() < 5)
                    return false;
            return true;
        },
        "five pictures on every pane"));
    Shutdown();
    std::printf("panes ended before the shutdown: %zu of %zu\n", displayEvents.OfCode(NOTIFY_FILE_END).size(),
                Working().size());
    ReopenPrivateExports(false);
}

// Pause holds every pane; resume, x8 (key frames only) and back to x1 move
// every pane on together. A pane that plays and shows no new picture for
// two seconds fails the test.
TEST_F(StreamCtrlEndToEnd, EveryPaneFollowsPauseResumeAndSpeedChanges)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    ASSERT_NO_FATAL_FAILURE(StartPanes());
    // Two seconds of pictures at x1 (the gap channel has a second without
    // any); a pane's first picture after a change may take longer.
    StallWatch stalls(50, 200);
    bool watching = true;
    auto watchdog = [&] {
        std::map<int, size_t> playing;
        if (watching)
            for (Pane *p : Working())
                playing[p->channel] = PictureTimes(*p).size();
        for (int channel : stalls.Check(playing))
            ADD_FAILURE() << "pane of channel " << channel << " stalled while every other pane went on";
    };
    // Every pane has n more pictures than in before.
    auto gained = [&](const std::map<Pane *, size_t> &before, size_t n) {
        for (Pane *p : Working())
            if (PictureTimes(*p).size() < before.at(p) + n)
                return false;
        return true;
    };
    auto counts = [&] {
        std::map<Pane *, size_t> out;
        for (Pane *p : Working())
            out[p] = PictureTimes(*p).size();
        return out;
    };
    const std::map<Pane *, size_t> none = counts();
    ASSERT_TRUE(PumpUntil([&] { return watchdog(), gained(none, 3); }, "three pictures on every pane"));

    ASSERT_TRUE(ctrl->Pause(group));
    watching = false;
    for (Pane *p : Working())
        EXPECT_EQ(ctrl->GetPlayState(p->handle), PLAY_STATE_PAUSED);
    const std::map<Pane *, size_t> paused = counts();
    for (int round = 0; round < 100; ++round)
        Pump();
    EXPECT_EQ(counts(), paused);

    ASSERT_TRUE(ctrl->PlayOrResume(group));
    watching = true;
    watchdog();
    for (Pane *p : Working())
        EXPECT_EQ(ctrl->GetPlayState(p->handle), PLAY_STATE_PLAYING);
    ASSERT_TRUE(PumpUntil([&] { return watchdog(), gained(paused, 2); }, "every pane going on after the resume"));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ctrl->Fast(group));
    for (Pane *p : Working())
        EXPECT_EQ(ctrl->GetSpeed(p->handle), 8);
    const std::map<Pane *, size_t> fast = counts();
    ASSERT_TRUE(PumpUntil([&] { return watchdog(), gained(fast, 2); }, "every pane going on at x8"));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ctrl->Slow(group));
    for (Pane *p : Working())
        EXPECT_EQ(ctrl->GetSpeed(p->handle), 1);
    const std::map<Pane *, size_t> normal = counts();
    ASSERT_TRUE(PumpUntil([&] { return watchdog(), gained(normal, 2); }, "every pane going on at x1"));
    // Back at x1 every pane reads on from the picture it showed: its times
    // never go back (the shown picture may come once more), and from there
    // on it shows every frame in order.
    ASSERT_TRUE(PumpUntil([&] { return watchdog(), gained(normal, 10); }, "ten pictures on every pane at x1"));
    for (Pane *p : Working()) {
        const std::vector<int64_t> t = PictureTimes(*p);
        for (size_t i = 1; i < t.size(); ++i) {
            EXPECT_GE(t[i], t[i - 1]) << "pane of channel " << p->channel << ", picture " << i;
            if (i > normal.at(p)) {
                EXPECT_EQ(t[i] - t[i - 1], kFrame) << "pane of channel " << p->channel << ", picture " << i;
            }
        }
    }
    Shutdown();
}

} // namespace

} // namespace e2e_run_test
