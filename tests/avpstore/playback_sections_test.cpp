// Forward playback of channels recorded side by side, so that each channel's
// groups of pictures run across section ends: every frame arrives once, in
// order, against the format tool's ground truth.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/engine/avp_store_manager.h"
#include "avpstore/read/playback_task.h"
#include "common/guid_text.h"
#include "read_fixture.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <thread>

namespace playback_sections_test {

namespace {

using avptest::TruthFrame;

const char *const kChannels[] = {"{A0000000-0000-4000-8000-000000000001}", "{A0000000-0000-4000-8000-000000000002}",
                                 "{A0000000-0000-4000-8000-000000000003}", "{A0000000-0000-4000-8000-000000000004}"};
const uint32_t kStart = 1709632800; // 2024-03-05 10:00:00 UTC
// The channel of store_interface.json whose record runs over three sections.
const char kSpanning[] = "{C0000000-0000-4000-8000-000000000001}";

// The store opened on a disk image of the format tool, with its truth.
class PlaybackSections : public ::testing::Test {
protected:
    void Open(const char *scenario)
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        std::string fixture = avptest::MakeTruthFixture(scenario, m_truth);
        ASSERT_FALSE(fixture.empty());
        m_image = avptest::CopyFixture(fixture, m_tmp);
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        m_dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), nullptr);
        ASSERT_NE(m_dir, 0u);
    }
    void TearDown() override { AVPSTORE_Quit(); }

    // Binds the channel to itself; its frames as the tool wrote them, in
    // section order.
    std::vector<TruthFrame> Connect(const char *channel, GUID *disk)
    {
        *disk = StringToGuid(channel);
        EXPECT_TRUE(AVPSTORE_ConnectDirHandelAndNode(m_dir, disk, disk));
        std::vector<TruthFrame> all;
        for (uint32_t section = 0; section < 64; ++section)
            for (const TruthFrame &f : m_truth.Of(channel, section))
                all.push_back(f);
        return all;
    }

    // Every frame of a playback of the channel, which must end.
    std::vector<avptest::Delivered> Play(const GUID &channel, uint32_t start, uint32_t end)
    {
        record_log_item record{};
        record.channel = channel;
        avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, start, end);
        EXPECT_NE(task, 0u);
        int last = 0;
        std::vector<avptest::Delivered> got = avptest::PullTask(task, ~size_t(0), &last);
        EXPECT_EQ(last, -1);
        AVPSTORE_DestroyTask(task);
        return got;
    }

    // The frames played equal the frames the tool wrote, in the same order.
    static void ExpectFrames(const std::vector<TruthFrame> &want, const std::vector<avptest::Delivered> &got)
    {
        std::vector<std::string> w = avptest::ShaOf(want), h = avptest::Sha256Of(got);
        auto [wi, hi] = std::mismatch(w.begin(), w.end(), h.begin(), h.end());
        EXPECT_TRUE(wi == w.end() && hi == h.end())
            << h.size() << " of " << w.size() << " frames, the first wrong one is frame " << (wi - w.begin())
            << " of section " << (wi == w.end() ? 0 : want[size_t(wi - w.begin())].section);
    }

    kivotest::TempDir m_tmp;
    std::string m_image;
    avptest::Truth m_truth;
    avp_dir_handle m_dir = 0;
};

TEST_F(PlaybackSections, InterleavedChannelsPlayEveryFrameAcrossSectionEnds)
{
    Open("scenarios/interleaved_sections.json");
    for (const char *channel : kChannels) {
        SCOPED_TRACE(channel);
        GUID disk;
        std::vector<TruthFrame> all = Connect(channel, &disk);
        std::set<uint32_t> sections;
        for (const TruthFrame &f : all)
            sections.insert(f.section);
        ASSERT_GE(sections.size(), 3u) << "the recording should run over several sections";
        ExpectFrames(all, Play(disk, kStart, kStart + 10));
    }
}

// No progress waits for the control thread's timed round: with waits that
// never time out (as on a clock that never moves), every frame of a record
// over several sections still arrives, the thread being woken by each block
// the playback gives back and by each read task it registers.
TEST_F(PlaybackSections, EveryFrameArrivesWhenOnlyWakeUpsDriveTheReads)
{
    // A channel of several blocks in each of its sections: more than a read
    // task holds at once.
    Open("scenarios/store_interface.json");
    CAVPStoreManager::Enter()->Tasks().Pool().Wake().SetUntimed(true);
    GUID disk;
    std::vector<TruthFrame> all = Connect(kSpanning, &disk);
    std::set<uint32_t> sections;
    uint32_t blocks = 0;
    for (const TruthFrame &f : all) {
        sections.insert(f.section);
        blocks = std::max(blocks, f.block + 1);
    }
    ASSERT_GE(sections.size(), 2u);
    ASSERT_GT(blocks, CAVPParameter::TaskBlockNumber);
    // The first read task is filled before anything is taken from it, so
    // that the thread has gone to wait: only the blocks given back wake it.
    record_log_item record{};
    record.channel = disk;
    avp_task_handle task = AVPSTORE_CreatePlayback(&record, 1, kStart, kStart + 8);
    ASSERT_NE(task, 0u);
    std::vector<avptest::Delivered> got;
    void *first = nullptr;
    if (AVPSTORE_GetTaskNext(task, &first) == AVPSTORE_FRAME_RESULT) {
        CMemPoolManager::Instance()->AddRefMemBlock(static_cast<CMemBlock *>(first));
        got.push_back(avptest::TakeBytes(static_cast<CMemBlock *>(first)));
    }
    CReadBlockManager &pool = CAVPStoreManager::Enter()->Tasks().Pool();
    ASSERT_TRUE(kivotest::WaitUntil([&] { return pool.FreeCount() == 0 && pool.Wake().Waiting() == 1; },
                                    std::chrono::seconds(10), "the first read task to hold every block"));
    std::vector<avptest::Delivered> rest = avptest::PullTask(task);
    got.insert(got.end(), rest.begin(), rest.end());
    AVPSTORE_DestroyTask(task);
    ExpectFrames(all, got);
}

// A seek or a stop while the next section's read task is being made ahead,
// or once it is ready: that task is dropped (none of its frames arrive, and
// it leaks nothing), and a seek plays on from its time as planned anew.
TEST_F(PlaybackSections, ASeekOrAStopDropsTheSectionMadeAhead)
{
    Open("scenarios/store_interface.json");
    GUID disk;
    std::vector<TruthFrame> all = Connect(kSpanning, &disk);
    ASSERT_EQ(all.front().section, 0u);
    // The second section's header is read first when its task is made.
    avptest::FlatDump d = avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                                 "' && python3 -m tools.avpfmt dump --no-frames '" + m_image + "'");
    uint64_t second = ~0ull;
    for (uint64_t n = 0; n < avptest::Num(d, "partitions.0.sections.count"); ++n) {
        const std::string at = "partitions.0.sections." + std::to_string(n) + ".";
        if (avptest::Num(d, at + "record.index") == 1)
            second = avptest::Num(d, at + "base");
    }
    ASSERT_NE(second, ~0ull);

    struct Case {
        const char *name;
        bool whileMaking; // else once it is ready
        bool seek;        // else a stop
    };
    const Case cases[] = {
        {"a seek while it is made", true, true},
        {"a stop while it is made", true, false},
        {"a seek once it is ready", false, true},
        {"a stop once it is ready", false, false},
    };
    const uint32_t seekTo = kStart + 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPlaybackTask task(disk, 1, kStart, kStart + 8, CAVPStoreManager::Enter()->Context());
        ASSERT_TRUE(task.Start());
        // Held only once the spans are planned (which reads the sections'
        // owners): from then on only the control thread reads the disk.
        std::atomic<bool> entered{false}, release{!c.whileMaking};
        avptest::FaultPlan hold([&](plat::FileOp op, const std::string &, uint64_t offset, uint32_t) {
            if (op == plat::FileOp::Read && offset == second && !release) {
                entered = true;
                EXPECT_TRUE(kivotest::WaitUntil([&] { return release.load(); }, std::chrono::seconds(20),
                                                "the test to let the read go"));
            }
            return 0;
        });
        auto madeAhead = [&] {
            CPreparedRead *p = task.Prepared();
            return c.whileMaking ? entered.load() : p && p->Now() == CPreparedRead::State::Ready;
        };
        for (int i = 0; i < 100000 && !madeAhead(); ++i) {
            void *out = nullptr;
            if (task.GetNext(&out) == 0)
                std::this_thread::yield();
        }
        ASSERT_TRUE(kivotest::WaitUntil(madeAhead, std::chrono::seconds(10), "the next section made ahead"));
        if (c.seek) {
            FILETIME t = U64ToFileTime(FileTimeOfSeconds(seekTo));
            ASSERT_TRUE(task.Playback(&t));
        } else {
            task.Stop();
        }
        EXPECT_EQ(task.Prepared(), nullptr);
        release = true;
        if (c.seek) {
            std::vector<avptest::Delivered> shown;
            int r = 0;
            void *out = nullptr;
            auto answered = [&] { return (r = task.GetNext(&out)) != 0; };
            while (kivotest::WaitUntil(answered, std::chrono::seconds(10), "a frame") && r == AVPSTORE_FRAME_RESULT) {
                CMemPoolManager::Instance()->AddRefMemBlock(static_cast<CMemBlock *>(out));
                avptest::Delivered f = avptest::TakeBytes(static_cast<CMemBlock *>(out));
                if (f.Head().frameTime >= FileTimeOfSeconds(seekTo))
                    shown.push_back(f);
                else
                    EXPECT_EQ(f.Media().mediaKind, SHFL_MEDIA_VIDEO_NO_SHOW);
            }
            EXPECT_EQ(r, -1);
            std::vector<TruthFrame> want;
            for (const TruthFrame &f : all)
                if (f.time >= FileTimeOfSeconds(seekTo))
                    want.push_back(f);
            ExpectFrames(want, shown);
        }
        task.Stop();
    }
    // The thread is not held up by what it made for nobody.
    ExpectFrames(all, Play(disk, kStart, kStart + 8));
}

// Only a section that goes on with the recording of the one being read is
// made ahead: none while the last section plays forward, and none for a
// backward manner, which reads its sections latest first.
TEST_F(PlaybackSections, NothingIsMadeAheadWhereNoSectionFollowsForward)
{
    Open("scenarios/store_interface.json");
    GUID disk;
    std::vector<TruthFrame> all = Connect(kSpanning, &disk);
    uint32_t lastSection = all.back().section;
    ASSERT_NE(all.front().section, lastSection);
    uint32_t lastStart = 0;
    for (const TruthFrame &f : all)
        if (f.section == lastSection && (lastStart == 0 || f.seconds < lastStart))
            lastStart = f.seconds;
    const uint32_t end = kStart + 8;
    ASSERT_LT(lastStart + 1, end);

    struct Case {
        const char *name;
        uint32_t start;
        bool rewind;
    };
    const Case cases[] = {
        {"forward in the last section", lastStart + 1, false},
        {"backward over every section", kStart, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPlaybackTask task(disk, 1, c.start, end, CAVPStoreManager::Enter()->Context());
        ASSERT_TRUE(task.Start());
        if (c.rewind) {
            FILETIME t = U64ToFileTime(FileTimeOfSeconds(end));
            ASSERT_TRUE(task.Rewind(&t));
        }
        int r = 0, frames = 0;
        void *out = nullptr;
        auto answered = [&] {
            EXPECT_EQ(task.Prepared(), nullptr);
            return (r = task.GetNext(&out)) != 0;
        };
        // The task keeps each frame it hands out until the next call.
        while (kivotest::WaitUntil(answered, std::chrono::seconds(10), "a frame") && r == AVPSTORE_FRAME_RESULT)
            ++frames;
        EXPECT_EQ(r, -1);
        EXPECT_GT(frames, 0);
        task.Stop();
    }
}

// The local midnight that begins the day of the given date.
uint32_t LocalMidnight(int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&tm));
}

// A recorder starts a new section at the day's end, often inside the last
// second of a record. One channel, four recordings of 6 s from 3 s before a
// local midnight (UTC and St John's, where midnight in July is 02:30 UTC):
// on 1 July the section changes 0.48 s into the new day, on 2 July right at
// its first frame. Whatever window meets the changing second, every frame
// the tool wrote with a time in the window comes once, whole and in order;
// frames before the window only as pictures to decode.
TEST_F(PlaybackSections, SectionChangedInsideASecondPlaysEveryFrameOfTheWindow)
{
    Open("scenarios/midnight_split.json");
    GUID disk;
    std::vector<TruthFrame> written = Connect("{D0000000-0000-4000-8000-000000000001}", &disk);

    struct Case {
        const char *name;
        int day;                  // of July 2024; the section changes at its local midnight m
        int32_t start, end;       // the window, from m
    };
    const Case cases[] = {
        {"the changing second is the window's last", 1, -3, 0},
        {"the changing second is the window's first", 1, 0, 2},
        {"the changing second is inside the window", 1, -3, 2},
        {"a section starts at the window's last second", 2, -3, 0},
    };
    for (const char *zone : {"UTC", "America/St_Johns"}) {
        kivotest::ScopedTimeZone tz(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            uint32_t midnight = LocalMidnight(2024, 7, c.day);
            uint32_t start = midnight + c.start, end = midnight + c.end;
            uint64_t from = FileTimeOfSeconds(start), to = FileTimeOfSeconds(end) + 9999999;
            std::vector<TruthFrame> want;
            std::set<uint32_t> sections;
            for (const TruthFrame &f : written)
                if (f.time >= from && f.time <= to) {
                    want.push_back(f);
                    sections.insert(f.section);
                }
            ASSERT_EQ(sections.size(), 2u) << "the window should meet both sections";

            std::vector<avptest::Delivered> shown;
            uint64_t previous = 0;
            for (const avptest::Delivered &d : Play(disk, start, end)) {
                uint64_t time = d.Head().frameTime; // a packed field: copied, not bound
                EXPECT_GE(time, previous) << "frames out of time order";
                previous = time;
                if (time >= from)
                    shown.push_back(d);
                else
                    EXPECT_EQ(d.Media().mediaKind, SHFL_MEDIA_VIDEO_NO_SHOW) << "a frame before the window is shown";
            }
            ExpectFrames(want, shown);
        }
    }
}

// The video frames a playback from `from` decodes before it: those of the
// group of pictures the recording is in when its first frame at or after
// `from` comes (none when that frame is a key frame).
std::vector<uint64_t> LeadIn(const std::vector<TruthFrame> &written, uint64_t from)
{
    auto first = std::find_if(written.begin(), written.end(), [&](const TruthFrame &f) { return f.time >= from; });
    if (first == written.end() || (first->kind == 0 && first->key))
        return {};
    auto key = first;
    while (key != written.begin() && !(key->kind == 0 && key->key))
        --key;
    std::vector<uint64_t> out;
    for (auto it = key; it != first; ++it)
        if (it->kind == 0)
            out.push_back(it->time);
    return out;
}

// A seek plays from its second: over every second T that holds frames of a
// channel, in scenarios whose sections change inside groups of pictures
// (10 s groups too), inside the second of a midnight, with frames cut at
// section ends, and with a recording that starts after a gap in the section
// of an earlier one, a playback of [T, T + 1] delivers every frame the tool
// wrote with a time in the window once, in order, and before T only video to
// decode (kind 4): the group of pictures the window starts in, from its key
// frame, and nothing of earlier groups or recordings.
TEST_F(PlaybackSections, ASeekAtEverySecondPlaysItsWindowAndShowsNothingBefore)
{
    struct Scenario {
        const char *name;
        std::vector<const char *> channels;
    };
    const Scenario scenarios[] = {
        {"scenarios/long_gop_midnight.json",
         {"{F1000000-0000-4000-8000-000000000001}", "{F1000000-0000-4000-8000-000000000002}"}},
        {"scenarios/midnight_split.json", {"{D0000000-0000-4000-8000-000000000001}"}},
        {"scenarios/interleaved_sections.json", {kChannels[0], kChannels[1], kChannels[2], kChannels[3]}},
        {"section_straddle", {"{5A000000-0000-4000-8000-000000000001}"}},
        {"scenarios/gap_in_section.json", {"{6A000000-0000-4000-8000-000000000001}"}},
    };
    std::vector<std::string> failed;
    size_t windows = 0;
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        AVPSTORE_Quit();
        m_truth = avptest::Truth{};
        Open(s.name);
        for (const char *channel : s.channels) {
            GUID disk;
            std::vector<TruthFrame> written = Connect(channel, &disk);
            ASSERT_FALSE(written.empty()) << channel;
            std::set<uint32_t> seconds;
            for (const TruthFrame &f : written)
                seconds.insert(f.seconds);
            for (uint32_t t : seconds) {
                ++windows;
                uint64_t from = FileTimeOfSeconds(t), to = FileTimeOfSeconds(t + 1) + 9999999;
                std::vector<std::string> want;
                std::vector<const TruthFrame *> wanted;
                for (const TruthFrame &f : written)
                    if (f.time >= from && f.time <= to) {
                        want.push_back(f.sha);
                        wanted.push_back(&f);
                    }
                std::vector<std::string> shown;
                std::vector<uint64_t> shownTimes, leadIn;
                std::string fault;
                bool first = true;
                for (const avptest::Delivered &d : Play(disk, t, t + 1)) {
                    uint64_t time = d.Head().frameTime;
                    uint8_t kind = d.Media().mediaKind;
                    if (first && kind != SHFL_MEDIA_AUDIO && !d.Head().keyFrame)
                        fault += " the first video frame is no key frame;";
                    if (kind != SHFL_MEDIA_AUDIO)
                        first = false;
                    if (time >= from) {
                        shown.push_back(avptest::Sha256(d.bytes));
                        shownTimes.push_back(time);
                    }
                    else if (kind != SHFL_MEDIA_VIDEO_NO_SHOW)
                        fault += " a frame " + std::to_string((from - time) / 10000) + " ms before it has kind " +
                                 std::to_string(kind) + ";";
                    else
                        leadIn.push_back(time);
                }
                if (leadIn != LeadIn(written, from))
                    fault += " " + std::to_string(leadIn.size()) + " frames to decode before it, not " +
                             std::to_string(LeadIn(written, from).size()) + ";";
                if (shown != want) {
                    fault += " " + std::to_string(shown.size()) + " frames of the " + std::to_string(want.size()) +
                             " written";
                    std::set<std::string> got(shown.begin(), shown.end()), written(want.begin(), want.end());
                    for (size_t i = 0; i < shown.size(); ++i)
                        if (!written.count(shown[i]) || std::count(shown.begin(), shown.end(), shown[i]) > 1) {
                            fault += ", one more " + std::to_string((shownTimes[i] - from) / 10000) + " ms in";
                            break;
                        }
                    for (const TruthFrame *f : wanted)
                        if (!got.count(f->sha)) {
                            fault += ", the first missing " + std::to_string((f->time - from) / 10000) +
                                     " ms in (kind " + std::to_string(f->kind) + ", section " +
                                     std::to_string(f->section) + ")";
                            break;
                        }
                    fault += ";";
                }
                if (!fault.empty())
                    failed.push_back(std::string(s.name) + " " + channel + " second " + std::to_string(t) + ":" +
                                     fault);
            }
        }
    }
    std::string list;
    for (size_t i = 0; i < failed.size() && i < 200; ++i)
        list += "\n  " + failed[i];
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << windows << " windows are wrong:" << list;
    EXPECT_GT(windows, 100u);
}

} // namespace

} // namespace playback_sections_test
