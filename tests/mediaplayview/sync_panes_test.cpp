// Sixteen panes of 704 x 576 in one begin group on the real clock, as the
// program's play window runs them: every frame time reaches all panes
// together, and pause, speed, direction and a member's step act on the
// group by its id.
#include "mediaplayview/view_fixture.h"

#include "common/observer.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace sync_panes_test {

using namespace viewtest;

namespace {

constexpr int kPanes = 16, kWidth = 704, kHeight = 576;
constexpr uint64_t kStart = 133'000'000'000'000'000ULL; // 100 ns since 1601
constexpr uint64_t kInterval = 2'000'000;               // 200 ms between frames
constexpr int kLimitMs = 30'000;

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


class SyncPanes : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ASSERT_TRUE(MEDIA_PLAY_CreateBeginSyncPlay(&m_group));
        m_flat = FlatYuy2(kWidth, kHeight, 90, 128, 128);
        CPlayCtrlManager &controls = CPlayCtrlManager::Instance();
        for (int i = 0; i < kPanes; ++i) {
            const int port = NewPort();
            ASSERT_TRUE(MEDIA_PLAY_Play(port, Window(kWidth, kHeight)));
            ASSERT_TRUE(controls.CreateSyncPlayCtrl(port, STREAM_MODE_FILE, m_group));
            ASSERT_TRUE(controls.SetDisplayCallback(port, &SyncPanes::Shown, this));
            m_ports.push_back(port);
        }
    }

    static void Shown(int nPort, _media_frame_info *, _media_picture_info *picture, void *user)
    {
        auto *self = static_cast<SyncPanes *>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_shown[nPort].push_back({uint64_t(picture->nTime), NowUs()});
        self->m_order[nPort].push_back(self->m_next++);
    }

    // Offers frames first..last (counting down when last < first) to every
    // pane, each until it is taken, or until m_stop is set.
    void Feed(int first, int last)
    {
        const int step = last >= first ? 1 : -1;
        for (int k = first; k != last + step && !m_stop; k += step) {
            _decoded_picture *picture = MakePicture(kWidth, kHeight, kYuy2, m_flat, FrameTime(k), FrameTime(k));
            for (int port : m_ports) {
                const int64_t limit = NowUs() + kLimitMs * 1000LL;
                while (!CPlayCtrlManager::Instance().InputPicture(port, picture) && !m_stop) {
                    ASSERT_LT(NowUs(), limit) << "pane " << port << " never took frame " << k;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            ReleasePicture(picture);
        }
    }

    // The first frames go in while the group is paused, so that every
    // pane starts on the same first frame time.
    void StartTogether(int frames)
    {
        ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
        Feed(0, frames - 1);
        ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
    }

    // Waits until every pane (but skip) showed the frame time, counting
    // only what each showed after its first `from` entries.
    bool WaitAllShown(uint64_t time, int skip = -1, const std::map<int, size_t> &from = {})
    {
        const int64_t limit = NowUs() + kLimitMs * 1000LL;
        while (NowUs() < limit) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                bool all = true;
                for (int port : m_ports)
                    all = all && (port == skip || ShownLocked(port, time, from.count(port) ? from.at(port) : 0) >= 0);
                if (all)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Wall time the pane showed the frame time (after its first `from`
    // entries), -1 when it did not.
    int64_t ShownLocked(int port, uint64_t time, size_t from = 0)
    {
        const auto &shown = m_shown[port];
        for (size_t i = from; i < shown.size(); ++i)
            if (shown[i].first == time)
                return shown[i].second;
        return -1;
    }

    std::vector<uint64_t> TimesShown(int port)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<uint64_t> times;
        for (const auto &entry : m_shown[port])
            times.push_back(entry.first);
        return times;
    }

    uint64_t FrameTime(int k) const { return kStart + uint64_t(k) * m_interval; }

    CSyncPlayBase *Group() { return CPlayCtrlManager::Instance().SyncPlays().Group(m_group); }

    int m_group = 0;
    uint64_t m_interval = kInterval;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_ports;
    Bytes m_flat;
    std::mutex m_lock;
    std::map<int, std::vector<std::pair<uint64_t, int64_t>>> m_shown; // port -> (time, wall us)
    std::map<int, std::vector<int>> m_order; // port -> place of each among all panes' pictures
    int m_next = 0;
};

} // namespace

TEST_F(SyncPanes, EveryFrameTimeReachesAllSixteenPanesTogether)
{
    constexpr int kFrames = 12;
    StartTogether(4);
    Feed(4, kFrames - 1);
    ASSERT_TRUE(WaitAllShown(FrameTime(kFrames - 1)));

    std::vector<uint64_t> expected;
    for (int k = 0; k < kFrames; ++k)
        expected.push_back(FrameTime(k));
    std::lock_guard<std::mutex> guard(m_lock);
    for (int port : m_ports) {
        std::vector<uint64_t> times;
        for (const auto &entry : m_shown[port])
            times.push_back(entry.first);
        ASSERT_EQ(times, expected) << "pane " << port << " shows each frame once, in order";
    }
    // One clock tick hands a frame time to all sixteen panes, and the next
    // frame time is due only a frame interval of ticks later: every pane
    // shows a frame time before any shows the next, whatever the load.
    for (int k = 0; k + 1 < kFrames; ++k) {
        int lastOfThis = -1, firstOfNext = INT32_MAX;
        for (int port : m_ports) {
            lastOfThis = std::max(lastOfThis, m_order[port][size_t(k)]);
            firstOfNext = std::min(firstOfNext, m_order[port][size_t(k) + 1]);
        }
        EXPECT_LT(lastOfThis, firstOfNext) << "frame " << k;
    }
    // The wall time between the first and the last pane showing one frame
    // time is the sixteen draws of that tick; a figure, printed.
    std::vector<int64_t> spreads;
    for (int k = 0; k < kFrames; ++k) {
        int64_t earliest = INT64_MAX, latest = INT64_MIN;
        for (int port : m_ports) {
            const int64_t wall = ShownLocked(port, FrameTime(k));
            earliest = std::min(earliest, wall);
            latest = std::max(latest, wall);
        }
        spreads.push_back(latest - earliest);
    }
    std::sort(spreads.begin(), spreads.end());
    RecordProperty("median_spread_us", std::to_string(spreads[spreads.size() / 2]));
    RecordProperty("widest_spread_us", std::to_string(spreads.back()));
    std::cout << "wall time from the first to the last of " << kPanes << " panes showing a frame time: median "
              << spreads[spreads.size() / 2] << " us, widest " << spreads.back() << " us\n";
}

TEST_F(SyncPanes, PauseSpeedAndDirectionActOnTheGroupAndAStepOnAMember)
{
    // Frames a second apart: four times as fast, the sixteen panes still
    // draw at an easy pace.
    m_interval = 10'000'000;
    StartTogether(6);
    ASSERT_TRUE(WaitAllShown(FrameTime(1)));
    const int member = m_ports[3];
    {
        // A member's own play control leaves these to its group.
        wintest::ExpectReports reports;
        EXPECT_FALSE(MEDIA_PLAY_Pause(member));
        EXPECT_FALSE(MEDIA_PLAY_Fast(member));
        EXPECT_FALSE(MEDIA_PLAY_Slow(member));
        EXPECT_FALSE(MEDIA_PLAY_ReversePlay(member));
        EXPECT_FALSE(MEDIA_PLAY_OneByOneForward(m_group)) << "a group is stepped through a member";
        EXPECT_EQ(reports.Texts().size(), 5u);
    }

    // Paused: the group time stands.
    ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
    ASSERT_TRUE(Group()->Paused());
    const uint64_t stopped = Group()->CurrentTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Group()->CurrentTime(), stopped);

    // A step shows the member's next frame and moves the group time to it.
    const size_t before = TimesShown(member).size();
    ASSERT_TRUE(MEDIA_PLAY_OneByOneForward(member));
    const std::vector<uint64_t> stepped = TimesShown(member);
    ASSERT_EQ(stepped.size(), before + 1);
    const uint64_t stepTime = stepped.back();
    EXPECT_GT(stepTime, stopped);
    EXPECT_EQ(Group()->CurrentTime(), stepTime);
    // Resumed, the others catch up with it.
    ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
    EXPECT_FALSE(Group()->Paused());
    EXPECT_TRUE(WaitAllShown(stepTime, member));

    // Two speed steps: four times as fast, on from the time it had. The
    // panes are fed all along, so that the group never waits for frames.
    // A second group of one pane that nothing shows runs at speed 1 beside
    // it: the same clock ticks drive both, so the ratio of their group
    // times is the speed, however many ticks a loaded machine drops.
    int reference = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreateBeginSyncPlay(&reference));
    const int referencePort = NewPort();
    ASSERT_TRUE(CPlayCtrlManager::Instance().CreateSyncPlayCtrl(referencePort, STREAM_MODE_FILE, reference));
    std::thread referenceFeeder([&] {
        const Bytes tiny = FlatYuy2(2, 2, 90, 128, 128);
        for (int k = 0; !m_stop; ++k) {
            _decoded_picture *picture = MakePicture(2, 2, kYuy2, tiny, FrameTime(k), FrameTime(k));
            while (!CPlayCtrlManager::Instance().InputPicture(referencePort, picture) && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ReleasePicture(picture);
        }
    });
    std::thread feeder([&] { Feed(6, 1000); });
    CSyncPlayBase *referenceGroup = CPlayCtrlManager::Instance().SyncPlays().Group(reference);
    ASSERT_TRUE(referenceGroup);
    // Both group times of one moment: no tick between the two readings.
    auto times = [&] {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const uint64_t before = referenceGroup->CurrentTime();
            const uint64_t panes = Group()->CurrentTime();
            if (referenceGroup->CurrentTime() == before)
                return std::make_pair(panes, before);
        }
        ADD_FAILURE() << "the clock never paused between two readings";
        return std::make_pair(uint64_t(0), uint64_t(0));
    };
    auto speed = [&] {
        const auto [panes0, reference0] = times();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const auto [panes1, reference1] = times();
        return double(panes1 - panes0) / double(std::max<uint64_t>(reference1 - reference0, 1));
    };
    // The reference group starts at its first picture; let it run.
    const int64_t limit = NowUs() + kLimitMs * 1000LL;
    while (referenceGroup->CurrentTime() < FrameTime(1) && NowUs() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double normal = speed();
    // A held-up clock thread first makes up the time owed so far, which is
    // no jump: the comparison starts from there.
    CPlayCtrlManager::Instance().CatchUp();
    const uint64_t beforeFast = Group()->CurrentTime();
    const int64_t wallBeforeFast = NowUs();
    ASSERT_TRUE(MEDIA_PLAY_Fast(m_group));
    ASSERT_TRUE(MEDIA_PLAY_Fast(m_group));
    const uint64_t afterFast = Group()->CurrentTime();
    EXPECT_GE(afterFast, beforeFast);
    EXPECT_LE(afterFast - beforeFast, uint64_t(NowUs() - wallBeforeFast + 20'000) * 10 * 4) << "no jump";
    const double fast = speed();
    ASSERT_TRUE(MEDIA_PLAY_Slow(m_group));
    const double half = speed();
    m_stop = true;
    feeder.join();
    referenceFeeder.join();
    m_stop = false;
    std::cout << "speed against the reference group: " << normal << ", after two fast steps " << fast
              << ", after a slow step " << half << "\n";
    EXPECT_NEAR(normal, 1.0, 0.1);
    EXPECT_NEAR(fast, 4.0, 0.4);
    EXPECT_NEAR(half, 2.0, 0.2);

    // Reversed, the group runs back from where it is: the panes are
    // emptied and given earlier frames, latest first.
    ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
    ASSERT_TRUE(MEDIA_PLAY_Slow(m_group));
    const uint64_t turn = Group()->CurrentTime();
    for (int port : m_ports)
        CPlayCtrlManager::Instance().ClearPictures(port);
    ASSERT_TRUE(MEDIA_PLAY_ReversePlay(m_group));
    const int latest = int((turn - kStart) / m_interval); // the frame at or before the turn
    ASSERT_GE(latest, 4);
    std::map<int, size_t> shownBefore;
    for (int port : m_ports)
        shownBefore[port] = TimesShown(port).size();
    Feed(latest, latest - 3);
    ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
    ASSERT_TRUE(WaitAllShown(FrameTime(latest - 3), -1, shownBefore));
    EXPECT_LT(Group()->CurrentTime(), turn);
    for (int port : m_ports) {
        const std::vector<uint64_t> times = TimesShown(port);
        const std::vector<uint64_t> back(times.begin() + long(shownBefore[port]), times.end());
        EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend())) << "pane " << port << " runs backwards";
        EXPECT_EQ(back.back(), FrameTime(latest - 3));
    }
}

namespace {

// The snapshot dialog's path: a pane's display callback tells the observers
// of its pictures (as a player does), and the snapshot, one of them, takes
// the first picture it is shown and leaves from inside its own call, on the
// clock thread, while the user-interface thread commands the group.
struct picture_hub : CSyncObservable<const Bytes *> {
    SyncPanes *panes = nullptr;
    void (*recorded)(int, _media_frame_info *, _media_picture_info *, void *) = nullptr;

    static void Shown(int nPort, _media_frame_info *frame, _media_picture_info *picture, void *user)
    {
        auto *self = static_cast<picture_hub *>(user);
        self->recorded(nPort, frame, picture, self->panes);
        if (frame->bAudio || !frame->pData)
            return;
        const Bytes data(frame->pData, frame->pData + frame->nDataLen);
        self->NotifyObservers(&data);
    }
};

struct snapshot : CSyncObserver<const Bytes *> {
    ~snapshot() override { DetachAll(); }
    std::mutex lock;
    Bytes copy; // guarded by lock
    std::atomic<bool> taken{false};
    std::atomic<bool> closed{false};
    std::atomic<int> late{0}; // calls after the snapshot was closed

    void OnNotify(const Bytes *picture, CSyncObservable<const Bytes *> *hub) override
    {
        if (closed)
            ++late;
        if (taken.exchange(true))
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            copy = *picture;
        }
        hub->RemoveObserver(this);
    }
};

} // namespace

TEST_F(SyncPanes, ASnapshotOpensAndClosesFiftyTimesWhileSixteenPanesPlay)
{
    m_interval = 400'000; // 25 frames a second
    const int port = m_ports[5];
    picture_hub hub;
    hub.panes = this;
    hub.recorded = &SyncPanes::Shown;
    ASSERT_TRUE(CPlayCtrlManager::Instance().SetDisplayCallback(port, &picture_hub::Shown, &hub));
    StartTogether(4);
    std::thread feeder([&] { Feed(4, 1'000'000); });
    std::vector<BYTE> bmp(size_t(kWidth) * kHeight * 3 + 1024);
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(round);
            snapshot snap;
            hub.AddObserver(&snap);
            // The group is commanded while its clock shows the snapshot a picture.
            ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
            ASSERT_TRUE(MEDIA_PLAY_Pause(m_group));
            ASSERT_TRUE(kivotest::WaitUntil([&] { return snap.taken.load(); }, std::chrono::seconds(30),
                                            "the snapshot's picture"));
            int length = 0;
            BITMAPINFOHEADER header{};
            EXPECT_TRUE(MEDIA_PLAY_GetPicBMP(port, bmp.data(), int(bmp.size()), &length, &header));
            // Closed: once the removal has returned, the snapshot is not called.
            hub.RemoveObserver(&snap);
            snap.closed = true;
            {
                std::lock_guard<std::mutex> guard(snap.lock);
                EXPECT_EQ(snap.copy.size(), size_t(kWidth) * kHeight * 2);
            }
            EXPECT_EQ(snap.late.load(), 0);
        }
        done = true;
    });
    // A deadlock cannot be undone: past the bound the program ends with a
    // message instead of hanging the suite.
    if (!kivotest::WaitUntil([&] { return done.load(); }, std::chrono::seconds(300), "fifty snapshots")) {
        std::fprintf(stderr, "FAILED: fifty snapshots did not finish within 300 s (a deadlock)\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    ui.join();
    m_stop = true;
    feeder.join();
    m_stop = false;
    ASSERT_TRUE(CPlayCtrlManager::Instance().SetDisplayCallback(port, &SyncPanes::Shown, this));
    EXPECT_EQ(hub.ObserverCount(), 0u);
    // Every pane went on showing pictures.
    std::lock_guard<std::mutex> guard(m_lock);
    for (int other : m_ports)
        EXPECT_GT(m_shown[other].size(), 4u) << "pane " << other;
}

} // namespace sync_panes_test
