// The program's services, started and stopped through the main frame on
// Qt's offscreen platform: the steps in order, the first channel node, the
// disk discovery on the fake machine KIVO_DISK_ROOT names, a cancelled
// exit, the player left up once, and the messages still queued when the
// exit ends, which find no receiver.
#include "interface/frame_fixture.h"

#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "interface/windows/main_frame.h"
#include "interface/links/playback_links.h"
#include "interface/shell/program_services.h"
#include "interface/links/service_lifecycle.h"
#include "media_play.h"
#include "platform/system.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/disks/disk_manager.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <dirent.h>

#include <filesystem>
#include <fstream>

namespace services_test {

using namespace uitest;

namespace {

typedef std::vector<std::string> Lines;

// The player's decode threads alive in this process.
int DecodeThreads()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            n += name == "Decode Thread";
        }
        closedir(d);
    }
    return n;
}

// A channel node made as the play list makes one; its id.
int32_t NewChannelNode()
{
    CfgPackManager::BeginConfigPack();
    GUID node{};
    CfgPackManager::AddIPChannel("127.0.0.1", &node, "channel 1", 1, 259);
    int length = 0;
    char *data = CfgPackManager::GetConfigPackData(&length);
    if (length > 0) {
        CConfigPack pack;
        pack.UnPack(data);
        CDeviceManager::Instance()->Update(&pack);
    }
    CfgPackManager::EndConfigPack(data);
    return GetChannelIdByGuid(&node);
}

class ProgramServicesRun : public FrameTest {
protected:
    void SetUp() override
    {
        if (DecodeThreads() != 0)
            GTEST_SKIP() << "an earlier test of this process left the player running";
        FrameTest::SetUp();
        plat::SetEndProcessHook([this](int code) { exitCodes.push_back(code); });
        // WinMain's start of the player, then its frame.
        ASSERT_TRUE(MEDIA_PLAY_Initial());
        Start();
        panels.list->BindEvents();
        panels.play->RegisterPaneEvents();
        Settle();
        ProgramLifecycle().TakeSteps();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        FrameTest::TearDown();
        plat::SetEndProcessHook(nullptr);
        ScriptBoxAnswers({});
    }

    std::vector<int> exitCodes;
};

} // namespace

// The player's state pictures by the ids the panes show them with: the
// sound mark, the four zoom marks (odd ids) and the ten speed marks.
TEST(UIServices, TheStatePicturesAreRegisteredUnderThePanesIds)
{
    const std::vector<std::pair<int, std::string>> expected = {
        {256, "sound.png"},          {513, "ZoomState_2.png"},    {515, "ZoomState_4.png"},
        {517, "ZoomState_8.png"},    {519, "ZoomState_16.png"},   {768, "playSpeed_1-32.png"},
        {769, "playSpeed_1-16.png"}, {770, "playSpeed_1-8.png"},  {771, "playSpeed_1-4.png"},
        {772, "playSpeed_1-2.png"},  {773, "playSpeed_2.png"},    {774, "playSpeed_4.png"},
        {775, "playSpeed_8.png"},    {776, "playSpeed_16.png"},   {777, "playSpeed_32.png"}};
    std::vector<std::pair<int, std::string>> table;
    for (const auto &[id, file] : kStatePictures)
        table.emplace_back(id, file);
    EXPECT_EQ(table, expected);
}

TEST_F(ProgramServicesRun, StartAndExitRunInOrderAndLeaveThePlayerUpOnce)
{
    // The disk discovery's fake machine: one whole disk, an image.
    kivotest::TempDir machine;
    std::filesystem::create_directories(machine.File("sys/block/sdz"));
    std::filesystem::create_directories(machine.File("dev"));
    std::ofstream(machine.File("sys/block/sdz/size")) << "2048\n";
    std::ofstream(machine.File("dev/sdz")) << "image";
    kivotest::ScopedEnv diskRoot("KIVO_DISK_ROOT", machine.Path().c_str());

    EXPECT_EQ(InitConfigProperty(), 0);
    ProgramServices().CreateServiceSingletons();
    EXPECT_EQ(StartServices(), 0);
    std::vector<physical_disk_info> disks;
    CDiskManager::Instance()->GetUnpartitionedDisks(disks);
    ASSERT_EQ(disks.size(), 1u) << "the fake machine's disk";
    EXPECT_STREQ(disks[0].devicePath, "/dev/sdz");
    EXPECT_EQ(disks[0].size, 2048u * 512);
    EXPECT_EQ(CDiskManager::Instance()->DeviceFile(disks[0].devicePath), machine.File("dev/sdz"));
    EXPECT_TRUE(ProgramLifecycle().StartedAll());
    EXPECT_EQ(ProgramLifecycle().TakeSteps(),
              Lines({"buffer pool", "player", "factories", "backup manager", "device tree host", "storage",
                     "backup writer", "backup start", "reader threads", "scheduler thread", "disk refresh",
                     "own device", "main observer"}));
    EXPECT_EQ(CfgPackManager::CfgPackInfoHelp(), frame.get());
    EXPECT_EQ(frame->ObservableCount(), 1u) << "the frame hears the stream hub";
    // The program's server "NVexa" took the first id, 124.
    CLocalNodeBase *server = nullptr;
    GetNodeByID(124, &server);
    ASSERT_NE(server, nullptr);
    char name[256] = {};
    server->GetName(name, sizeof name);
    EXPECT_STREQ(name, "NVexa");
    // The frame's links find nodes by id, and no node that is not there.
    GUID found{};
    EXPECT_TRUE(ProgramPlaybackLinks().NodeGuid(124, &found));
    EXPECT_EQ(found, *server->GetGUID());
    EXPECT_FALSE(ProgramPlaybackLinks().NodeGuid(999, &found));
    ReleaseNodePtr(&server);
    EXPECT_EQ(NewChannelNode(), 125);

    // Cancel: nothing stops.
    ScriptBoxAnswers({IDCANCEL});
    frame->Exit();
    EXPECT_TRUE(ProgramLifecycle().TakeSteps().empty());
    EXPECT_EQ(frame->ObservableCount(), 1u);
    EXPECT_NE(frame->GetPlayWindow(), nullptr);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, main, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));

    // Queued before the exit, dispatched after it: a play-list event, a
    // pane's event and channels to play.
    const long payloads = LiveUIPayloadCount();
    ASSERT_TRUE(PostUIMessage(main, UIMSG_PLAYLIST_EVENT, UIEventCopy::Make({})));
    ASSERT_TRUE(PostUIMessage(main, UIMSG_PLAY_PANE_CLOSED, UIEventCopy::Make({})));
    ASSERT_TRUE(PostUIMessage(main, UIMSG_PLAY_CHANNELS, ChannelIdList{124}));
    TakeRoutes();
    {
        // The device tree's host goes without a report.
        wintest::ExpectReports reports;
        frame->Exit();
        EXPECT_TRUE(reports.Texts().empty()) << reports.Texts().front();
    }
    EXPECT_EQ(ProgramLifecycle().TakeSteps(),
              Lines({"stop panes", "clear handlers", "close searches", "reader stop", "scheduler stop",
                     "disk refresh stop", "backup stop", "layout observers", "panels", "backup tasks",
                     "pane controller", "forget factories", "player quit", "storage quit", "device tree",
                     "singletons"}));
    EXPECT_EQ(TakeRoutes(), Lines({"play.ClearPaused", "play.StopAll 1", "zoom.SetTimeViewer 0"}))
        << "the zoom bar lets go of the time bar's viewer";
    EXPECT_EQ(frame->GetPlayList(), nullptr);
    EXPECT_EQ(frame->GetPlayWindow(), nullptr);
    EXPECT_NE(frame->GetZoomBar(), nullptr) << "the zoom bar stays";
    EXPECT_EQ(CfgPackManager::CfgPackInfoHelp(), nullptr);
    EXPECT_EQ(frame->ObservableCount(), 0u);

    DrainPosted();
    EXPECT_EQ(TakeRoutes(), Lines()) << "no receiver took the queued messages";
    EXPECT_EQ(LiveUIPayloadCount(), payloads);
    EXPECT_EQ(exitCodes, std::vector<int>({0})) << "the close ended the process";

    // The start-up's second start went; WinMain's keeps the player up.
    EXPECT_GT(DecodeThreads(), 0);
    MEDIA_PLAY_Quit();
    EXPECT_TRUE(wintest::PumpUntil([] { return DecodeThreads() == 0; }, 10000)) << "one start was left";
}

} // namespace services_test
