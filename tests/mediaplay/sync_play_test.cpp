// Sync groups with scripted members, ticked by hand: starting, standing
// still, the slowest member of an always group, gap jumps, speed, pause,
// stepping, end markers, reverse, and sixteen members kept together.
#include "decode_support.h"
#include "mediaplay/play/sync_play.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace sync_play_test {

using namespace playtest;
using decodetest::AssertCounter;

namespace {

// One tick of the group, what fell due delivered as the group map does.
bool TickGroup(CSyncPlayBase &group, uint32_t t)
{
    due_pictures due;
    const bool wanted = group.Tick(t, due);
    for (const due_picture &d : due)
        d.control->DeliverPicture(d.picture);
    return wanted;
}

template <class Group>
struct GroupFixture {
    explicit GroupFixture(int members)
    {
        for (int i = 0; i < members; ++i) {
            ports.push_back(std::make_unique<CSyncPlayCtrl>(&rec, &rec, i + 1));
            rec.Attach(*ports.back());
            group.AddPort(ports.back().get());
        }
    }
    ~GroupFixture() { group.DetachAll(); }
    CSyncPlayCtrl &M(int i) { return *ports[size_t(i)]; }
    void Ticks(int n)
    {
        RunTicks(rec, n, [&](uint32_t t) { TickGroup(group, t); });
    }
    // Schedule times shown by the clock (not the first-picture show) of a port.
    std::vector<uint64_t> Shown(int port)
    {
        std::vector<uint64_t> out;
        for (const delivery &d : rec.Via("display", port))
            out.push_back(d.time - 1);
        return out;
    }

    Recorder rec;
    std::vector<std::unique_ptr<CSyncPlayCtrl>> ports;
    Group group;
};

using BeginFixture = GroupFixture<CBeginSyncPlay>;
using AlwaysFixture = GroupFixture<CAlwaysSyncPlay>;

// The tick of the group's clock at which time t falls due, the group having
// (re)started at start on tick base.
int GroupDue(int base, uint64_t start, uint64_t t)
{
    return base + int((t - start + kMs - 1) / kMs);
}

} // namespace

TEST(SyncPlay, BeginGroupStartsAndRestartsAtFirstPictures)
{
    BeginFixture f(2);
    EXPECT_FALSE(f.group.Started());
    // A resume before any picture has no time to start from.
    ASSERT_TRUE(f.group.Pause());
    ASSERT_TRUE(f.group.Pause());
    ASSERT_FALSE(f.group.Paused());
    EXPECT_FALSE(f.group.Started());
    ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
    EXPECT_TRUE(f.group.Started());
    EXPECT_EQ(f.group.CurrentTime(), kT0);
    EXPECT_EQ(f.rec.Via("show", 1).size(), 1u) << "the first picture shows at once";
    f.Ticks(10);
    ASSERT_TRUE(Offer(f.M(0), Video(kT0 + 40 * kMs)));
    // B's first picture much later restarts the group at the earliest next time.
    ASSERT_TRUE(Offer(f.M(1), Video(kT0 + 500 * kMs)));
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 40 * kMs);
    EXPECT_EQ(f.rec.Via("show", 2).size(), 1u);
    f.Ticks(600);

    const std::vector<delivery> a = f.rec.Via("show", 1), b = f.rec.Via("show", 2);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].tick, 1) << "shown again when the group reaches it";
    EXPECT_EQ(a[2].tick, 11);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].tick, 10);
    EXPECT_EQ(b[1].tick, GroupDue(10, kT0 + 40 * kMs, kT0 + 500 * kMs));
}

TEST(SyncPlay, BeginGroupStandsStillWhileEveryQueueIsEmpty)
{
    BeginFixture f(2);
    for (uint64_t i = 0; i < 6; ++i)
        ASSERT_TRUE(Offer(f.M(0), Video(kT0 + i * 40 * kMs)));
    ASSERT_TRUE(Offer(f.M(1), Video(kT0)));
    f.Ticks(100);
    // B's pictures come late: the overdue ones show at the next tick.
    ASSERT_TRUE(Offer(f.M(1), Video(kT0 + 40 * kMs)));
    ASSERT_TRUE(Offer(f.M(1), Video(kT0 + 80 * kMs)));
    f.Ticks(1);
    EXPECT_EQ(f.Shown(2), (std::vector<uint64_t>{kT0, kT0 + 40 * kMs, kT0 + 80 * kMs}));
    EXPECT_EQ(f.rec.Via("display", 2).back().tick, 101);

    f.Ticks(200);
    EXPECT_EQ(f.Shown(1).size(), 6u);
    const uint64_t still = f.group.CurrentTime();
    EXPECT_EQ(still, kT0 + 200 * kMs) << "the last tick with pictures queued";
    f.Ticks(100);
    EXPECT_EQ(f.group.CurrentTime(), still);
    ASSERT_TRUE(Offer(f.M(0), Video(still + 10 * kMs)));
    // Each tick asks for the next while a picture waits; the one that
    // delivers the last lets the clock sleep.
    std::vector<bool> wanted;
    RunTicks(f.rec, 10, [&](uint32_t t) { wanted.push_back(TickGroup(f.group, t)); });
    std::vector<bool> expected(9, true);
    expected.push_back(false);
    EXPECT_EQ(wanted, expected);
    EXPECT_EQ(f.Shown(1).back(), still + 10 * kMs) << "runs on from where it stood";
    EXPECT_EQ(f.rec.Via("display", 1).back().tick, f.rec.tick);
}

TEST(SyncPlay, AlwaysGroupIsHeldByItsSlowestMember)
{
    AlwaysFixture f(2);
    EXPECT_TRUE(f.group.Paused()) << "an always group waits for its first resume";
    for (uint64_t i = 0; i < 6; ++i)
        ASSERT_TRUE(Offer(f.M(0), Video(kT0 + i * 40 * kMs)));
    ASSERT_TRUE(Offer(f.M(1), Video(kT0 + 10 * kMs)));
    ASSERT_TRUE(Offer(f.M(1), Video(kT0 + 40 * kMs)));
    EXPECT_FALSE(f.group.Started());
    ASSERT_TRUE(f.group.Pause());
    EXPECT_TRUE(f.group.Started());
    EXPECT_EQ(f.group.CurrentTime(), kT0);
    f.Ticks(200);
    EXPECT_EQ(f.Shown(1), (std::vector<uint64_t>{kT0, kT0 + 40 * kMs})) << "only up to B's latest picture";
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 40 * kMs);

    for (uint64_t i = 2; i < 5; ++i)
        ASSERT_TRUE(Offer(f.M(1), Video(kT0 + i * 40 * kMs)));
    f.Ticks(200);
    EXPECT_EQ(f.Shown(1).size(), 5u);
    EXPECT_EQ(f.Shown(1).back(), kT0 + 160 * kMs);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 160 * kMs);
}

// A member with nothing queued has no say in the gap to the next picture:
// the group still asks for ticks while another member's picture waits and
// jumps a long gap to it, whichever member it looks at first.
TEST(SyncPlay, AnEmptyMemberLeavesTheOthersGapAlone)
{
    for (int ahead : {0, 1}) {
        SCOPED_TRACE(ahead);
        BeginFixture f(2);
        ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
        ASSERT_TRUE(Offer(f.M(1), Video(kT0)));
        ASSERT_TRUE(Offer(f.M(ahead), Video(kT0 + 5000 * kMs)));
        ++f.rec.tick;
        EXPECT_TRUE(TickGroup(f.group, 1000)) << "a picture still waits";
        f.Ticks(1100);
        EXPECT_EQ(f.Shown(ahead + 1).back(), kT0 + 5000 * kMs) << "the gap of 5 s was jumped";
    }
}

TEST(SyncPlay, GapsJumpBeyond16384ScaledTicks)
{
    struct gap_case {
        uint64_t gap; // 100 ns from the group time after tick 1 to the next picture
        bool jumps;
    };
    for (const gap_case &c :
         std::vector<gap_case>{{15000000, false}, {16384000, false}, {16385000, true}, {50000000, true}}) {
        BeginFixture f(1);
        ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
        const uint64_t next = kT0 + kMs + c.gap;
        ASSERT_TRUE(Offer(f.M(0), Video(next)));
        f.Ticks(1700);
        const std::vector<int> ticks = f.rec.ShowTicks(1);
        ASSERT_EQ(ticks.size(), 3u) << c.gap;
        // A jump at tick 1 leaves 1024 scaled ticks to the picture.
        EXPECT_EQ(ticks[2], c.jumps ? 1 + 1024 : GroupDue(0, kT0, next)) << c.gap;
    }
}

TEST(SyncPlay, SpeedStepsAndPauseGoOnFromTheCurrentTime)
{
    BeginFixture f(1);
    ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
    ASSERT_TRUE(Offer(f.M(0), Video(kT0 + 800 * kMs)));
    f.Ticks(10);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 10 * kMs);
    ASSERT_TRUE(f.group.Fast());
    ASSERT_TRUE(f.group.Fast());
    f.Ticks(1);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 14 * kMs) << "four times as fast, no jump";
    f.Ticks(9);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 50 * kMs);

    ASSERT_TRUE(f.group.Pause());
    f.Ticks(100);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 50 * kMs) << "a paused group is not ticked";
    ASSERT_TRUE(f.group.Pause());
    f.Ticks(1);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 54 * kMs);

    ASSERT_TRUE(f.group.Slow());
    ASSERT_TRUE(f.group.Slow());
    ASSERT_TRUE(f.group.Slow());
    f.Ticks(2);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 55 * kMs) << "half speed";
}

TEST(SyncPlay, ATickScaledToNothingStandsStill)
{
    BeginFixture f(1);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(f.group.Slow());
    ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
    ASSERT_TRUE(Offer(f.M(0), Video(kT0 + 1000 * kMs)));
    f.Ticks(100);
    EXPECT_EQ(f.Shown(1), std::vector<uint64_t>{kT0});
    EXPECT_EQ(f.group.CurrentTime(), kT0) << "no jump either";
}

TEST(SyncPlay, GroupSpeedStaysWithinSixteenSteps)
{
    BeginFixture f(0);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(f.group.Fast()) << i;
    EXPECT_FALSE(f.group.Fast());
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(f.group.Slow()) << i;
    EXPECT_FALSE(f.group.Slow());
}

TEST(SyncPlay, AMemberStepMovesThePausedGroup)
{
    BeginFixture f(2);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(Offer(f.M(0), Video(kT0 + i * 40 * kMs)));
        ASSERT_TRUE(Offer(f.M(1), Video(kT0 + i * 40 * kMs)));
    }
    f.Ticks(1);
    ASSERT_TRUE(f.group.Pause());
    ASSERT_TRUE(Offer(f.M(0), Picture(PICTURE_AUDIO_EMPTY)));
    f.Ticks(100);
    EXPECT_EQ(f.Shown(1).size(), 1u);
    EXPECT_TRUE(f.M(0).OneByOneForward());
    EXPECT_TRUE(f.M(0).OneByOneForward());
    EXPECT_EQ(f.Shown(1), (std::vector<uint64_t>{kT0, kT0 + 40 * kMs, kT0 + 80 * kMs}));
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 80 * kMs);
    EXPECT_EQ(f.Shown(2).size(), 1u);

    ASSERT_TRUE(f.group.Pause());
    f.Ticks(1);
    EXPECT_EQ(f.Shown(2), (std::vector<uint64_t>{kT0, kT0 + 40 * kMs, kT0 + 80 * kMs}))
        << "the other member catches up at the first tick";

    AssertCounter asserts;
    EXPECT_TRUE(f.M(1).OneByOneForward()) << "a step of a running group is reported";
    EXPECT_EQ(asserts.count, 1);
}

TEST(SyncPlay, EndMarkerBeforeTheStartStillReachesItsPort)
{
    BeginFixture f(2);
    ASSERT_TRUE(Offer(f.M(0), Picture(PICTURE_STREAM_END)));
    ASSERT_TRUE(Offer(f.M(1), Picture(PICTURE_AUDIO_PCM)));
    EXPECT_FALSE(f.group.Started());
    // The tick that delivers the marker asks the clock for the next one;
    // with nothing more to deliver the group lets the clock sleep.
    std::vector<bool> wanted;
    RunTicks(f.rec, 2, [&](uint32_t t) { wanted.push_back(TickGroup(f.group, t)); });
    EXPECT_EQ(wanted, (std::vector<bool>{true, false}));
    const std::vector<delivery> ends = f.rec.Via("end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].port, 1);
    EXPECT_EQ(f.M(1).QueuedCount(), 1) << "only end markers leave before the start";
}

// Once its pictures have left, a member's next time is the last one it
// queued: any time but 0 going forward and any but the largest going back,
// the two that stand for none.
TEST(SyncPlay, AMembersLastTimeIsItsNextOnceItsPicturesLeft)
{
    struct Case {
        bool reverse;
        uint64_t time;
        bool known;
    };
    const Case cases[] = {
        {false, 0, false}, {false, 1, true}, {false, kT0, true},
        {true, ~uint64_t(0), false}, {true, ~uint64_t(0) - 1, true}, {true, kT0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.reverse ? "reverse " : "forward ") + std::to_string(c.time));
        Recorder rec;
        CSyncPlayCtrl member(&rec, &rec, 1);
        rec.Attach(member);
        member.SetReverse(c.reverse);
        ASSERT_TRUE(Offer(member, Video(c.time)));
        due_pictures due;
        EXPECT_EQ(member.TakeDueUpTo(c.time, due), 0u);
        ASSERT_EQ(due.size(), 1u);
        member.DeliverPicture(due[0].picture);
        ASSERT_EQ(member.QueuedCount(), 0);
        uint64_t next = 12345;
        EXPECT_EQ(member.GetNextTime(next), c.known);
        EXPECT_EQ(next, c.known ? c.time : 12345u);
    }
}

TEST(SyncPlay, ReverseRunsBackFromTheCurrentTime)
{
    BeginFixture f(1);
    ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
    ASSERT_TRUE(Offer(f.M(0), Video(kT0 + 1000 * kMs)));
    f.Ticks(20);
    ASSERT_TRUE(f.group.ToggleReverse());
    f.M(0).ClearPictures();
    for (uint64_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(Offer(f.M(0), Video(kT0 + 20 * kMs - i * 5 * kMs)));
    f.Ticks(1);
    EXPECT_EQ(f.group.CurrentTime(), kT0 + 19 * kMs);
    f.Ticks(14);
    const std::vector<delivery> shown = f.rec.Via("display", 1);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].tick, 20 + 5);
    EXPECT_EQ(shown[2].tick, 20 + 10);
    EXPECT_EQ(shown[3].tick, 20 + 15);
}

TEST(SyncPlay, LastMemberLeavingStopsTheGroup)
{
    AlwaysFixture f(2);
    ASSERT_TRUE(Offer(f.M(0), Video(kT0)));
    ASSERT_TRUE(f.group.Pause());
    EXPECT_FALSE(f.group.Started()) << "B has no next time yet";
    // Removing B lets the group start with A alone.
    EXPECT_TRUE(f.group.RemovePort(&f.M(1)));
    EXPECT_FALSE(f.group.RemovePort(&f.M(1)));
    EXPECT_TRUE(f.group.Started());
    EXPECT_EQ(f.group.CurrentTime(), kT0);
    EXPECT_TRUE(f.group.RemovePort(&f.M(0)));
    EXPECT_FALSE(f.group.Started());
    EXPECT_EQ(f.group.CurrentTime(), 0u);
}

TEST(SyncPlay, SixteenMembersStayWithinAFrame)
{
    constexpr int kMembers = 16;
    BeginFixture f(kMembers);
    constexpr uint64_t kPictures = 50;
    std::vector<uint64_t> next(kMembers, 0);
    std::vector<uint64_t> last(kMembers, kT0);
    size_t seen = 0;
    for (int tick = 0; tick < 2100; ++tick) {
        // Member m starts feeding at tick 2m: each first picture restarts the
        // group.
        for (int m = 0; m < kMembers && m <= tick / 2; ++m)
            while (next[size_t(m)] < kPictures && Offer(f.M(m), Video(kT0 + next[size_t(m)] * 40 * kMs)))
                ++next[size_t(m)];
        f.Ticks(1);
        for (; seen < f.rec.all.size(); ++seen)
            if (f.rec.all[seen].via == "display")
                last[size_t(f.rec.all[seen].port - 1)] = f.rec.all[seen].time - 1;
        const auto [low, high] = std::minmax_element(last.begin(), last.end());
        ASSERT_LT(*high - *low, 40 * kMs) << "tick " << tick;
    }
    EXPECT_EQ(last[0], kT0 + (kPictures - 1) * 40 * kMs) << "all shown";
}

} // namespace sync_play_test
