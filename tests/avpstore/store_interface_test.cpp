// The storage interface from initialisation to shutdown on a disk image of
// the format tool: channels, days, records and data lengths against the
// tool's ground truth, and playback in the five manners across sections.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "common/guid_text.h"
#include "common/time_value.h"
#include "platform/last_error.h"
#include "read_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace store_interface_test {

namespace {

using avptest::Delivered;
using avptest::TruthFrame;

// Channel GUIDs as the image stores them. Open binds them to the nodes 0 and 1, while the truth
// data and the channel list keep using these texts.
const char kSpanning[] = "{C0000000-0000-4000-8000-000000000001}";
const char kMidnight[] = "{10000000-0000-4000-8000-000000000002}";
const uint32_t kSpanStart = 1709632800; // 2024-03-05 10:00:00 UTC
const uint32_t kSpanEnd = 1709632808;

// The second argument adds FILETIME units of 100 ns to the whole second; with the default the
// result is exactly on the second.
FILETIME At(uint32_t seconds, uint64_t rest = 0)
{
    return U64ToFileTime(FileTimeOfSeconds(seconds) + rest);
}

// Reads the text after each item tag up to the next angle bracket. The 6 is the length of
// "<item>", whose closing bracket also keeps "<itemType" from matching. Without items the result
// is empty.
std::vector<std::string> XmlItems(const std::string &xml)
{
    std::vector<std::string> out;
    for (size_t at = xml.find("<item>"); at != std::string::npos; at = xml.find("<item>", at + 1))
        out.push_back(xml.substr(at + 6, xml.find('<', at + 6) - at - 6));
    return out;
}

class StoreInterface : public ::testing::Test {
protected:
    // The defaults are reset before the store starts, so that no test inherits parameters changed
    // by another. The store opens a private copy because opening may write to the image. A fatal
    // assertion inside Open only leaves Open, but GoogleTest then skips the test body.
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        std::string fixture = avptest::MakeTruthFixture("scenarios/store_interface.json", m_truth);
        ASSERT_FALSE(fixture.empty());
        m_image = avptest::CopyFixture(fixture, m_tmp);
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        Open();
    }
    // GoogleTest runs this even when SetUp stopped early, so it has to work without a store too.
    void TearDown() override { AVPSTORE_Quit(); }

    // Needs a started store. It is called again after a restart, because directory handles and
    // node bindings have to be made anew; it overwrites m_dir and m_node.
    void Open()
    {
        char *xml = nullptr;
        m_dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), &xml);
        ASSERT_NE(m_dir, 0u);
        for (int i = 0; i < 2; ++i) {
            GUID disk = StringToGuid(i == 0 ? kSpanning : kMidnight);
            // Each node gets a fresh GUID that differs from the one on the disk, so a query by
            // m_node finds records only through the binding made here.
            CreateGuid(&m_node[i]);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(m_dir, &m_node[i], &disk));
        }
    }

    // Takes one step of the task. A positive return is the byte count of the reply, which is
    // copied by length; 0 and -1 both give an empty string, so callers that care about the end ask
    // again.
    std::string Text(avp_task_handle task)
    {
        void *out = nullptr;
        int n = AVPSTORE_GetTaskNext(task, &out);
        return n > 0 ? std::string(static_cast<const char *>(out), size_t(n)) : std::string();
    }

    std::vector<Delivered> Pull(avp_task_handle task, size_t limit = ~size_t(0), int *last = nullptr)
    {
        return avptest::PullTask(task, limit, last);
    }

    // Only the channel of the record is filled in; the range travels in the separate start and end
    // arguments. A return of 0 means that no task was made.
    avp_task_handle Play(int node, uint32_t start, uint32_t end, int stream = 1)
    {
        record_log_item record{};
        record.channel = m_node[node];
        return AVPSTORE_CreatePlayback(&record, stream, start, end);
    }

    // Joins the truth frames section by section, which the tests take as playing order. Sections
    // that hold nothing of the channel add nothing, but only sections 0 to 7 are visited, so a
    // larger scenario needs a higher bound.
    std::vector<TruthFrame> Frames(const char *channel)
    {
        std::vector<TruthFrame> out;
        for (uint32_t section = 0; section < 8; ++section)
            for (const TruthFrame &f : m_truth.Of(channel, section))
                out.push_back(f);
        return out;
    }

    kivotest::TempDir m_tmp;
    avptest::Truth m_truth;
    std::string m_image;
    avp_dir_handle m_dir = 0;
    GUID m_node[2]{};
};

TEST_F(StoreInterface, ChannelsByStoredBytesAndDaysUnderTwoZones)
{
    avp_task_handle channels = AVPSTORE_CreateSearchRecordChannel(0);
    ASSERT_NE(channels, 0u);
    std::string xml = Text(channels);
    // The positions in the text prove the order of the reply: the item type declaration, then the
    // midnight channel, then the spanning one.
    size_t low = xml.find(kMidnight), high = xml.find(kSpanning);
    ASSERT_NE(low, std::string::npos) << xml;
    ASSERT_NE(high, std::string::npos) << xml;
    EXPECT_LT(xml.find("<itemType"), low);
    EXPECT_LT(low, high);
    EXPECT_TRUE(AVPSTORE_DestroyTask(channels));

    struct Case {
        const char *zone;
        std::vector<std::string> days;
    } cases[] = {
        // 23:00-01:00 UTC, and 22:00-23:30 UTC on the night Berlin's clocks
        // go forward (23:00 CET to 01:30 CEST).
        {"UTC", {"2024-03-05", "2024-03-06", "2024-03-30"}},
        {"Europe/Berlin", {"2024-03-06", "2024-03-30", "2024-03-31"}},
    };
    for (const Case &c : cases) {
        // The zone has to be set before the search is made. The first record, 23:00 to 01:00 UTC,
        // touches two UTC days but only 2024-03-06 in Berlin, one hour ahead. The second stays
        // within one UTC day but crosses midnight in Berlin and so gives two days there.
        kivotest::ScopedTimeZone zone(c.zone);
        avp_task_handle dates = AVPSTORE_CreateSearchRecordDate(&m_node[1]);
        ASSERT_NE(dates, 0u);
        EXPECT_EQ(XmlItems(Text(dates)), c.days) << c.zone;
        void *out = nullptr;
        // The whole list came in the first reply, so the second step already reports the end.
        EXPECT_EQ(AVPSTORE_GetTaskNext(dates, &out), -1);
        EXPECT_EQ(AVPSTORE_GetLastError(), AVPSTORE_ERR_NO_MORE_DATA);
        AVPSTORE_DestroyTask(dates);
    }
    // A GUID that was never bound to a directory gets no task at all, rather than a task with an
    // empty list.
    GUID unbound;
    CreateGuid(&unbound);
    EXPECT_EQ(AVPSTORE_CreateSearchRecordDate(&unbound), 0u);
}

TEST_F(StoreInterface, RecordLogsAndDataLengthsEqualTheTruth)
{
    // The type mask has all bits set and the range is as good as unlimited, so the three records
    // of types 2, 8 and 1 all have to appear.
    avp_task_handle task = AVPSTORE_CreateSearchRECLog(m_node, 2, 0xFFFFFFFF, 0, 0xFFFFFFF0);
    ASSERT_NE(task, 0u);
    void *out = nullptr;
    // The return value counts bytes, not records: three records of 84 bytes each. The reply is
    // read in place, before the task is stepped again or destroyed.
    ASSERT_EQ(AVPSTORE_GetTaskNext(task, &out), 3 * 84);
    const record_log_item *r = static_cast<const record_log_item *>(out);
    struct Want {
        int node;
        uint32_t type, start, end;
    } want[] = {{0, 2, kSpanStart, kSpanEnd}, {1, 8, 1709679600, 1709686800}, {1, 1, 1711836000, 1711841400}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].channel, m_node[want[i].node]) << i;
        // The data length stays 0 in this plain search; the separate length search further down
        // fills it.
        EXPECT_EQ(std::make_tuple(r[i].type, r[i].start, r[i].end, r[i].dataLength),
                  std::make_tuple(want[i].type, want[i].start, want[i].end, 0u))
            << i;
    }
    EXPECT_EQ(AVPSTORE_GetTaskNext(task, &out), -1);
    AVPSTORE_DestroyTask(task);

    // The length of the spanning record: the bytes of its frames, in the
    // range asked for and in the record search alike (MiB rounded up).
    uint64_t bytes = 0;
    for (const TruthFrame &f : Frames(kSpanning))
        bytes += f.length;
    // Adding 0xFFFFF before the shift rounds up: 1 byte and 1048576 bytes both give 1, 1048577
    // bytes give 2.
    EXPECT_EQ(AVPSTORE_GetChRecordDataLen(&m_node[0], 0xFFFFFFFF, kSpanStart, kSpanEnd), (bytes + 0xFFFFF) >> 20);
    avp_task_handle lengths = AVPSTORE_CreateSearchRECDataLenLog(&m_node[0], 1, 0xFFFFFFFF, 0, 0xFFFFFFF0);
    ASSERT_EQ(AVPSTORE_GetTaskNext(lengths, &out), 84);
    EXPECT_EQ(static_cast<const record_log_item *>(out)->dataLength, (bytes + 0xFFFFF) >> 20);
    AVPSTORE_DestroyTask(lengths);

    // Clearing the error first makes sure that the code read afterwards comes from this search.
    // The mask 0x2000 matches none of the three record types.
    plat::SetLastError(0);
    EXPECT_EQ(AVPSTORE_CreateSearchRECLog(m_node, 2, 0x2000, 0, 0xFFFFFFF0), 0u);
    EXPECT_EQ(AVPSTORE_GetLastError(), AVPSTORE_ERR_NO_RECORD);
}

TEST_F(StoreInterface, ForwardPlaybackCrossesSectionsFrameForFrame)
{
    std::vector<TruthFrame> all = Frames(kSpanning);
    std::set<uint32_t> sections;
    for (const TruthFrame &f : all)
        sections.insert(f.section);
    // A precondition on the scenario: with fewer sections the test would pass without crossing any
    // boundary.
    ASSERT_EQ(sections.size(), 3u);

    avp_task_handle task = Play(0, kSpanStart, kSpanEnd);
    ASSERT_NE(task, 0u);
    int last = 0;
    std::vector<Delivered> got = Pull(task, ~size_t(0), &last);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(AVPSTORE_GetLastError(), AVPSTORE_ERR_NO_MORE_DATA);
    // Comparing the lists of hashes checks content, order and number of the frames at once.
    EXPECT_EQ(avptest::Sha256Of(got), avptest::ShaOf(all));

    // Key frames only, from the start.
    FILETIME start = At(kSpanStart);
    // The task has just reported its end; a switch with a new start time brings it back to life,
    // without a new handle.
    ASSERT_TRUE(AVPSTORE_Keyframe(task, &start));
    std::vector<TruthFrame> keys;
    // Forward key frame play also delivers the special frames, unlike the backward check in the
    // next test, which looks at true key frames alone.
    for (const TruthFrame &f : all)
        if (f.kind == 0 && (f.key || f.special))
            keys.push_back(f);
    EXPECT_EQ(avptest::Sha256Of(Pull(task)), avptest::ShaOf(keys));

    // A stream preference for the other kind still plays the recording.
    avp_task_handle sub = Play(0, kSpanStart, kSpanEnd, 0);
    EXPECT_EQ(Pull(sub).size(), all.size());
    AVPSTORE_DestroyTask(sub);
    AVPSTORE_DestroyTask(task);
}

TEST_F(StoreInterface, PlaybackSwitchesFollowTheirEdgeCases)
{
    std::vector<TruthFrame> all = Frames(kSpanning);
    // The range ends 100 seconds after the start although the recording lasts 8, so that the time
    // 30 seconds past the recording, used at the end of this test, still lies inside the task's
    // range.
    avp_task_handle task = Play(0, kSpanStart, kSpanStart + 100);
    ASSERT_NE(task, 0u);

    // Before the start: nothing changes, and every backward switch says so.
    FILETIME before = At(kSpanStart - 5);
    EXPECT_FALSE(AVPSTORE_Rewind(task, &before));
    EXPECT_FALSE(AVPSTORE_Previous(task, &before));
    EXPECT_FALSE(AVPSTORE_PreviousKeyframe(task, &before));

    // Backward from the end: key frames latest first, down to the start.
    FILETIME end = At(kSpanEnd);
    ASSERT_TRUE(AVPSTORE_Rewind(task, &end));
    int last = 0;
    std::vector<Delivered> back = Pull(task, ~size_t(0), &last);
    EXPECT_EQ(last, -1);
    std::vector<std::string> keysBack;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->kind == 0 && it->key)
            keysBack.push_back(it->sha);
    std::vector<std::string> shas = avptest::Sha256Of(back);
    std::vector<std::string> gotKeys;
    // Deliveries that are not key frames are skipped, and a key frame delivered again before the
    // next one counts once: K3, S, K3, K2 becomes K3, K2. What remains must be every key frame,
    // latest first.
    for (const std::string &s : shas)
        if (std::find(keysBack.begin(), keysBack.end(), s) != keysBack.end() &&
            (gotKeys.empty() || gotKeys.back() != s))
            gotKeys.push_back(s);
    EXPECT_EQ(gotKeys, keysBack);

    // The key frame before a time inside the second section, shown at once.
    const TruthFrame &target = all[100];
    // The index 100 is only useful if it falls into the second section, so that going back starts
    // away from the first one; a changed scenario fails here.
    ASSERT_EQ(target.section, 1u);
    FILETIME t = U64ToFileTime(target.time);
    const TruthFrame *lastKey = nullptr;
    const TruthFrame *lastSpecial = nullptr;
    // Finds the newest key frame before the target and the newest special frame after that key
    // frame. A later key frame clears the special one, and the strict comparison leaves out the
    // target itself.
    for (const TruthFrame &f : all)
        if (f.kind == 0 && f.time < target.time) {
            if (f.key) {
                lastKey = &f;
                lastSpecial = nullptr;
            } else if (f.special) {
                lastSpecial = &f;
            }
        }
    ASSERT_NE(lastKey, nullptr);
    ASSERT_TRUE(AVPSTORE_PreviousKeyframe(task, &t));
    // With a special frame in between, two frames come: the key frame, decoded but not shown, and
    // then the special frame to show. Otherwise the key frame comes alone.
    std::vector<Delivered> key = Pull(task, lastSpecial ? 2 : 1);
    ASSERT_EQ(key.size(), lastSpecial ? 2u : 1u);
    if (lastSpecial) {
        EXPECT_EQ(key.front().Media().mediaKind, SHFL_MEDIA_VIDEO_NO_SHOW);
    }
    EXPECT_EQ(key.back().Media().mediaKind, SHFL_MEDIA_VIDEO_SHOW_NOW);
    EXPECT_EQ(uint64_t(key.back().Head().frameTime), (lastSpecial ? lastSpecial : lastKey)->time);
    void *out = nullptr;
    // 0 means nothing to deliver now, not the end; after a single step back the task waits for the
    // next switch.
    EXPECT_EQ(AVPSTORE_GetTaskNext(task, &out), 0);

    // The frames from the indexed frame before the time (a special frame
    // decodes like a key frame) up to the last frame before the time.
    const TruthFrame *from = lastSpecial ? lastSpecial : lastKey;
    // Adds 1 for each frame in the half-open time range. If the indexed frame were number 96,
    // frames 96 to 99 would give 4, and only the last of them may be shown.
    size_t count = 0;
    for (const TruthFrame &f : all)
        count += f.time >= from->time && f.time < target.time;
    ASSERT_TRUE(AVPSTORE_Previous(task, &t));
    std::vector<Delivered> previous = Pull(task, count);
    ASSERT_EQ(previous.size(), count);
    EXPECT_EQ(uint64_t(previous.front().Head().frameTime), from->time);
    EXPECT_EQ(uint64_t(previous.back().Head().frameTime), all[99].time);
    EXPECT_EQ(previous.back().Media().mediaKind, SHFL_MEDIA_VIDEO_SHOW_NOW);
    for (size_t i = 0; i + 1 < previous.size(); ++i)
        EXPECT_EQ(previous[i].Media().mediaKind, SHFL_MEDIA_VIDEO_NO_SHOW) << i;
    EXPECT_EQ(AVPSTORE_GetTaskNext(task, &out), 0);

    // Past the last recording: the end, not a replay.
    FILETIME after = At(kSpanEnd + 30);
    ASSERT_TRUE(AVPSTORE_Playback(task, &after));
    EXPECT_EQ(AVPSTORE_GetTaskNext(task, &out), -1);
    AVPSTORE_DestroyTask(task);
}

TEST_F(StoreInterface, HandlesErrorsAndARestartedStore)
{
    void *out = nullptr;
    plat::SetLastError(0);
    EXPECT_EQ(AVPSTORE_GetTaskNext(0, &out), -1);
    EXPECT_EQ(AVPSTORE_GetLastError(), AVPSTORE_ERR_INVALID_TASK);
    FILETIME t = At(kSpanStart);
    // The marker 7 has to survive: a switch on an unknown handle returns false and leaves the last
    // error alone.
    plat::SetLastError(7);
    EXPECT_FALSE(AVPSTORE_Keyframe(99, &t));
    EXPECT_EQ(AVPSTORE_GetLastError(), 7u);
    // Each of these has nothing to work with here and must fail, the key frame search because it
    // asks for 0 points.
    EXPECT_EQ(AVPSTORE_CreateSearchTag(0, 100), 0u);
    EXPECT_EQ(AVPSTORE_CreateSearchPictureLog(0, 0xFFFFFFF0), 0u);
    EXPECT_EQ(AVPSTORE_CreateSearchKeyframes(&m_node[0], kSpanStart, kSpanEnd, 0), 0u);
    EXPECT_FALSE(AVPSTORE_AddRecordTag(&m_node[0], kSpanStart, "tag"));
    plat::SetLastError(0);
    EXPECT_EQ(Play(0, kSpanStart + 1000, kSpanStart + 2000), 0u);
    EXPECT_EQ(AVPSTORE_GetLastError(), AVPSTORE_ERR_NO_MORE_DATA);

    // Handles count up from 1, and the failed creations above must not have used up any numbers.
    avp_task_handle first = Play(0, kSpanStart, kSpanEnd);
    EXPECT_EQ(first, 1u);
    // Four points over 8 seconds put one at each of the offsets 0, 2, 4 and 6.
    avp_task_handle keys = AVPSTORE_CreateSearchKeyframes(&m_node[0], kSpanStart, kSpanEnd, 4);
    EXPECT_EQ(keys, 2u);
    // One point every two seconds: the first indexed frame of each, a key
    // frame here. A section's reader stops before the entries of the
    // section's last second, which the next section's reader does not see
    // either.
    std::map<uint32_t, uint32_t> lastSecond;
    for (const char *channel : {kSpanning, kMidnight})
        for (uint32_t section = 0; section < 8; ++section)
            for (const TruthFrame &f : m_truth.Of(channel, section))
                lastSecond[section] = std::max(lastSecond[section], f.seconds);
    std::vector<TruthFrame> atPoints;
    std::vector<TruthFrame> frames = Frames(kSpanning);
    for (uint32_t point = kSpanStart; point < kSpanEnd; point += 2) {
        // For the point at offset 2 this takes the first indexed video frame in seconds 2 or 3. If
        // its section's last second were 3, only frames of second 2 would qualify in that section.
        auto it = std::find_if(frames.begin(), frames.end(), [&](const TruthFrame &f) {
            return f.kind == 0 && (f.key || f.special) && f.seconds >= point && f.seconds < point + 2 &&
                   f.seconds < lastSecond[f.section];
        });
        ASSERT_TRUE(it != frames.end() && it->key) << point;
        atPoints.push_back(*it);
    }
    ASSERT_EQ(atPoints.size(), 4u);
    std::vector<Delivered> points = Pull(keys);
    EXPECT_EQ(avptest::Sha256Of(points), avptest::ShaOf(atPoints));
    EXPECT_TRUE(AVPSTORE_DestroyTask(first));
    // A destroyed handle is no longer known, so destroying it twice fails the second time.
    EXPECT_FALSE(AVPSTORE_DestroyTask(first));
    EXPECT_TRUE(AVPSTORE_DestroyTask(keys));

    // Shut down with a dir still open, then start again.
    AVPSTORE_Quit();
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    Open();
    // The restarted store numbers directories and tasks from 1 again, so handles kept from before
    // the shutdown could name something else.
    EXPECT_EQ(m_dir, 1u);
    avp_task_handle again = Play(0, kSpanStart, kSpanEnd);
    EXPECT_EQ(again, 1u);
    EXPECT_EQ(Pull(again).size(), Frames(kSpanning).size());
    AVPSTORE_DestroyTask(again);
}

} // namespace

} // namespace store_interface_test
