// The player's C interface: the counted start and end, the port registry
// shared with sync groups, and the clamps of the buffer-sizing calls.
#include "media_play.h"
#include "mediaplay/decode_support.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/sdk/buffer_clamps.h"
#include "mediaplay/sdk/port_registry.h"
#include "mediaplay/sdk/start_count.h"
#include "mediaplay/sound/audio_play.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace media_play_exports_test {

namespace {

// The steps a start count runs, counted; the start answers startResult.
struct Steps {
    // Static because the count under test is handed the bare functions Start and Stop, with no
    // object they could reach; the state is therefore shared by the tests.
    static inline int starts = 0;
    static inline int stops = 0;
    static inline bool startResult = true;
    static bool Start()
    {
        ++starts;
        return startResult;
    }
    static void Stop() { ++stops; }
    // Wipes what an earlier test left behind, so a test creates its Steps before the first start;
    // the failing test sets startResult only afterwards, as this puts it back to true.
    Steps() { starts = stops = 0, startResult = true; }
};

// Nested starts: the count goes 1, 2, 1, 0 and then 1 again. Start runs only on the way from 0 to
// 1 and Stop only on the way from 1 to 0, while the calls in between still answer true.
TEST(StartCount, OnlyTheFirstStartAndTheLastEndDoTheWork)
{
    Steps steps;
    CStartCount count(Steps::Start, Steps::Stop);
    EXPECT_TRUE(count.Start());
    EXPECT_TRUE(count.Start());
    EXPECT_EQ(Steps::starts, 1);
    EXPECT_TRUE(count.Stop());
    EXPECT_EQ(Steps::stops, 0) << "one start is still open";
    EXPECT_TRUE(count.Stop());
    EXPECT_EQ(Steps::stops, 1);
    EXPECT_EQ(count.Count(), 0);
    EXPECT_TRUE(count.Start());
    EXPECT_EQ(Steps::starts, 2) << "a start after the last end works again";
}

// The two failures leave the count at 0 and the later success makes it 1. Had a failed start kept
// its count, the second call would pass for a nested one and answer true without running Start.
TEST(StartCount, AFailedFirstStartGivesItsCountBack)
{
    Steps steps;
    CStartCount count(Steps::Start, Steps::Stop);
    Steps::startResult = false;
    EXPECT_FALSE(count.Start());
    EXPECT_EQ(count.Count(), 0);
    EXPECT_FALSE(count.Start()) << "the next start tries again, not answering true while down";
    EXPECT_EQ(Steps::starts, 2);
    Steps::startResult = true;
    EXPECT_TRUE(count.Start());
    EXPECT_EQ(count.Count(), 1);
    EXPECT_EQ(Steps::stops, 0);
}

// An unmatched end answers true but runs nothing. If it lowered the count to -2, the start that
// follows would no longer be the step from 0 to 1 and its work would be skipped.
TEST(StartCount, AnEndWithoutAStartKeepsTheCountAtZero)
{
    Steps steps;
    CStartCount count(Steps::Start, Steps::Stop);
    EXPECT_TRUE(count.Stop());
    EXPECT_TRUE(count.Stop());
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(Steps::stops, 0);
    EXPECT_TRUE(count.Start());
    EXPECT_EQ(Steps::starts, 1) << "a later start still does the work";
    EXPECT_TRUE(count.Stop());
    EXPECT_EQ(Steps::stops, 1);
}

TEST(PortRegistry, FiveHundredAndOnePortsThenRefusedAndNumbersNeverReused)
{
    CPortRegistry registry;
    int port = 0;
    for (int i = 1; i <= 501; ++i) {
        ASSERT_TRUE(registry.CreatePort(&port));
        ASSERT_EQ(port, i);
    }
    // A value the registry does not hand out, so the checks below show that a refused call leaves
    // the caller's variable as it was.
    port = -7;
    EXPECT_FALSE(registry.CreatePort(&port));
    EXPECT_EQ(port, -7);
    EXPECT_EQ(registry.Counter(), 501);
    EXPECT_EQ(registry.Count(), 501u);

    EXPECT_TRUE(registry.Remove(200));
    EXPECT_FALSE(registry.Remove(200));
    // Removing 200 leaves 500 ports, so there is room for exactly one more; the limit is on ports
    // alive, not on numbers handed out.
    ASSERT_TRUE(registry.CreatePort(&port));
    EXPECT_EQ(port, 502) << "the freed number does not come back";
    EXPECT_FALSE(registry.CreatePort(&port));

    registry.Clear();
    EXPECT_EQ(registry.Count(), 0u);
    // The last port got 502, and the two refused creations used up no number.
    EXPECT_EQ(registry.NextSyncId(), 503) << "clearing keeps the counter";
}

// Numbers are checked relative to the first port, because the registry behind the C interface
// outlives a test and its counter may already have moved on.
TEST(MediaPlayExports, PortsAndGroupsShareOneSequence)
{
    int first = 0, second = 0, group = 0, fourth = 0, always = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&first));
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&second));
    ASSERT_TRUE(MEDIA_PLAY_CreateBeginSyncPlay(&group));
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&fourth));
    ASSERT_TRUE(MEDIA_PLAY_CreateAlwaysSyncPlay(&always));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(group, first + 2);
    EXPECT_EQ(fourth, first + 3);
    EXPECT_EQ(always, first + 4);

    EXPECT_FALSE(MEDIA_PLAY_DestroyPort(group)) << "a group id is no port";
    EXPECT_FALSE(MEDIA_PLAY_CreatePort(nullptr));
    EXPECT_FALSE(MEDIA_PLAY_CreateBeginSyncPlay(nullptr));
    for (int port : {first, second, fourth}) {
        EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
        EXPECT_FALSE(MEDIA_PLAY_DestroyPort(port));
    }
    EXPECT_TRUE(MEDIA_PLAY_DestroySyncPlay(group));
    EXPECT_TRUE(MEDIA_PLAY_DestroySyncPlay(always));
    EXPECT_FALSE(MEDIA_PLAY_DestroySyncPlay(always));
    EXPECT_EQ(MEDIA_PLAY_GetLastError(0), 0) << "failures store no error code";
}

// A size of 0 or less selects automatic sizing at the least budget; a positive size is fixed and
// held within 51200 to 102400000, so 1 becomes 51200 and 51201 stays.
TEST(MediaPlayExports, BufferPoolSizesAreClamped)
{
    const int32_t kLeast = 51200, kMost = 102400000;
    struct Case {
        int size;
        int32_t bytes;
        bool automatic;
    } cases[] = {
        {-1, kLeast, true},          {0, kLeast, true},          {1, kLeast, false},
        {51199, kLeast, false},      {51200, kLeast, false},     {51201, 51201, false},
        {102399999, 102399999, false}, {102400000, kMost, false}, {102400001, kMost, false},
        {200000000, kMost, false},
    };
    int port = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    EXPECT_FALSE(MEDIA_PLAY_AdjustBufPoolSize(port, 100000)) << "no stream record yet";
    CEncodeDataManager &input = CEncodeDataManager::Instance();
    ASSERT_TRUE(input.SetStreamOpenMode(port, STREAM_MODE_FILE));
    for (const Case &c : cases) {
        // Starts from a budget and an automatic flag that both differ from the expected ones, so a
        // call that does nothing cannot pass.
        ASSERT_TRUE(input.SetBufferBudget(port, 12345, !c.automatic)) << c.size;
        EXPECT_TRUE(MEDIA_PLAY_AdjustBufPoolSize(port, c.size)) << c.size;
        const auto state = input.PortStateForTest(port);
        EXPECT_EQ(state.budget, c.bytes) << c.size;
        EXPECT_EQ(state.automaticBudget, c.automatic) << c.size;
    }
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    EXPECT_FALSE(input.PortStateForTest(port).exists) << "destroying the port removes its stream record";
    EXPECT_FALSE(MEDIA_PLAY_AdjustBufPoolSize(port, 100000));
}

// Counts are held within 3 to 50. unsigned(-5) is a very large number and ends at 50; a signed
// comparison would take it for less than 3 and give 3.
TEST(MediaPlayExports, DisplayFrameCountsAreClampedAsUnsigned)
{
    struct Case {
        unsigned n;
        int passed;
    } cases[] = {{0, 3}, {2, 3}, {3, 3}, {4, 4}, {49, 49}, {50, 50}, {51, 50}, {100, 50}, {unsigned(-5), 50}};
    for (const Case &c : cases)
        EXPECT_EQ(DisplayFrameCount(c.n), c.passed) << c.n;
    int port = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    EXPECT_FALSE(MEDIA_PLAY_AdjustDISFrameNum(port, 10)) << "no play control";
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
}

TEST(MediaPlayExports, PlayControlsGoToAPortsControlOrToAGroup)
{
    int port = 0, group = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    ASSERT_TRUE(MEDIA_PLAY_CreateBeginSyncPlay(&group));
    // Ports and groups draw on one number sequence, so this id cannot also name a group and the
    // fallback lookup fails.
    for (auto call : {MEDIA_PLAY_Pause, MEDIA_PLAY_Fast, MEDIA_PLAY_Slow, MEDIA_PLAY_ReversePlay,
                      MEDIA_PLAY_OneByOneForward})
        EXPECT_FALSE(call(port)) << "a port without a play control is looked up as a group";
    for (auto call : {MEDIA_PLAY_Pause, MEDIA_PLAY_Fast, MEDIA_PLAY_Slow, MEDIA_PLAY_ReversePlay})
        EXPECT_TRUE(call(group));
    EXPECT_FALSE(MEDIA_PLAY_OneByOneForward(group)) << "a group is not stepped as a whole";
    EXPECT_TRUE(MEDIA_PLAY_DestroySyncPlay(group));
    EXPECT_FALSE(MEDIA_PLAY_Pause(group));
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
}

// Two things are tracked here: the port last requested through the interface and the port the
// sound manager plays now. The test moves the second one behind the interface's back to show which
// of them a call goes by.
TEST(MediaPlayExports, SoundFollowsTheLastRequest)
{
    CAudioPlayManager &sound = CAudioPlayManager::Instance();
    // Both are held beyond one test, so request and sound port are cleared first.
    ASSERT_TRUE(MEDIA_PLAY_StopSound());
    ASSERT_TRUE(sound.SetSoundPort(-1));

    EXPECT_TRUE(MEDIA_PLAY_PlaySound(7));
    EXPECT_EQ(sound.GetSoundPort(), 7);
    sound.SetSoundPort(-1); // the port's stream closed
    EXPECT_TRUE(MEDIA_PLAY_PlaySound(7));
    EXPECT_EQ(sound.GetSoundPort(), -1) << "the same request again changes nothing";
    EXPECT_TRUE(MEDIA_PLAY_PlaySound(8));
    EXPECT_EQ(sound.GetSoundPort(), 8) << "another port ends the old request";

    // The request is 8 while the manager plays 9, so the stop has to clear the request and leave
    // port 9 alone.
    sound.SetSoundPort(9);
    EXPECT_TRUE(MEDIA_PLAY_StopSound());
    EXPECT_EQ(sound.GetSoundPort(), 9) << "only the requested port's sound ends";
    EXPECT_TRUE(MEDIA_PLAY_PlaySound(7));
    EXPECT_EQ(sound.GetSoundPort(), 7) << "stopping cleared the request";
    EXPECT_TRUE(MEDIA_PLAY_StopSound());
    EXPECT_EQ(sound.GetSoundPort(), -1);
    EXPECT_TRUE(MEDIA_PLAY_StopSound());
    EXPECT_TRUE(MEDIA_PLAY_PlaySound(0)) << "the registry is not consulted";
    EXPECT_EQ(sound.GetSoundPort(), 0) << "a stopped request names no port, not port 0";
    EXPECT_TRUE(MEDIA_PLAY_StopSound());
    EXPECT_EQ(sound.GetSoundPort(), -1);
}

TEST(MediaPlayExports, VolumeIsZeroToHundred)
{
    int volume = -1;
    for (WORD set : {WORD(0), WORD(37), WORD(100)}) {
        EXPECT_TRUE(MEDIA_PLAY_SetVolume(set)) << set;
        EXPECT_TRUE(MEDIA_PLAY_GetVolume(&volume));
        EXPECT_EQ(volume, set);
    }
    {
        decodetest::AssertCounter reports;
        EXPECT_FALSE(MEDIA_PLAY_SetVolume(101));
        // The largest WORD is refused just as 101 is, rather than cut down to 100 the way the
        // buffer sizes are.
        EXPECT_FALSE(MEDIA_PLAY_SetVolume(0xFFFF));
        EXPECT_EQ(reports.count, 2) << "each refused volume is reported";
    }
    EXPECT_TRUE(MEDIA_PLAY_GetVolume(&volume));
    EXPECT_EQ(volume, 100) << "a refused volume changes nothing";
    EXPECT_FALSE(MEDIA_PLAY_GetVolume(nullptr));
}

TEST(MediaPlayExports, OneDataRecordPerPort)
{
    kivotest::TempDir dir;
    const std::string prefix = dir.File("rec");
    int port = 0;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    EXPECT_FALSE(MEDIA_PLAY_StopDataRecord(port)) << "no stream record";
    // Works without an open mode having been set: the start needs no stream record to exist
    // beforehand.
    EXPECT_TRUE(MEDIA_PLAY_StartDataRecord(port, prefix.c_str(), 0));
    EXPECT_FALSE(MEDIA_PLAY_StartDataRecord(port, prefix.c_str(), 0)) << "the port has one";
    EXPECT_TRUE(MEDIA_PLAY_StopDataRecord(port));
    EXPECT_FALSE(MEDIA_PLAY_StopDataRecord(port));
    EXPECT_TRUE(MEDIA_PLAY_StartDataRecord(port, prefix.c_str(), 0)) << "a new one after the stop";
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
    EXPECT_FALSE(MEDIA_PLAY_StopDataRecord(port)) << "destroying the port ended its record";
}

} // namespace

} // namespace media_play_exports_test
