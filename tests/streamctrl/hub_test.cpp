// The stream hub over scripted stream sources: ids, openings that fail,
// sources shared by the channels of one device, repositioning, end frames
// inside and outside groups and the information frames it acknowledges.
#include "hub_support.h"
#include "streamctrl/sources/pb_stream_from_exdisk.h"
#include "streamctrl/sources/pb_stream_from_multisource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace hub_test {

namespace {

using namespace streamtest;

// Drives a hub whose stream sources are scripted and compares three things with exact values: the
// records the hub hands back, the calls logged by its sources, and the frames and events that
// reach sinks and observers. A test opens streams through the hub, lets a source play or deliver,
// then reads the logs. Ids run in one sequence from 124, so literal ids hold only because each
// test starts with a fresh fixture. Sources are looked up by the order of their creation, and a
// destroyed one reads as null. The closing test leaves the hub aside and checks which classes the
// real factory builds.
class Hub : public HubTest {};

// One counter serves searches, playbacks and groups alike. Six openings take 124 to 129, so an
// opening added or moved here shifts the ids expected after it.
TEST_F(Hub, ASearchAPlaybackAndAGroupTakeConsecutiveIdsFrom124)
{
    EXPECT_EQ(hub.OpenRecordSearch(&kCh1, 100, 200, 0xFFFFFFFF, PB_SOURCE_RECBY_LOCAL, 1), 124u);
    uint32_t id = 0;
    EXPECT_TRUE(hub.OpenPlayback(1, &kCh1, &id, 100, 200, 0xFFFFFFFF, 1, PB_SOURCE_MULTI, kPlaybackOptionPane));
    EXPECT_EQ(id, 125u);
    EXPECT_EQ(hub.JoinSyncGroup(0, 0), 126u);
    EXPECT_EQ(hub.OpenDateSearch(&kCh1), 127u);
    EXPECT_EQ(hub.OpenChannelSearch(), 128u);
    EXPECT_EQ(hub.OpenRecordSizeQuery(&kCh1, 100, 200), 129u);
    // Listed in the order of the openings above, so that entry i belongs to id 124 + i.
    const uint32_t kinds[] = {STREAM_KIND_RECORD_SEARCH, STREAM_KIND_PLAYBACK, STREAM_KIND_GROUP,
                              STREAM_KIND_DATE_SEARCH, STREAM_KIND_CHANNEL_SEARCH, STREAM_KIND_RECORD_DATA_LENGTH};
    for (uint32_t i = 0; i < 6; ++i) {
        stream_record r;
        ASSERT_TRUE(hub.GetRecord(124 + i, &r));
        EXPECT_EQ(r.kind, kinds[i]) << i;
        // Index 2 is id 126, the group, which has a state of its own instead of opened.
        EXPECT_EQ(r.state, i == 2 ? STREAM_STATE_GROUP : STREAM_STATE_OPENED) << i;
    }
    // Five kinds for six ids: a group asks the factory for no stream source. The 515 in second
    // place belongs to the playback opened with PB_SOURCE_MULTI.
    EXPECT_EQ(factory.Kinds(), (std::vector<uint32_t>{259, 515, 259, 259, 259}));
    // A start before the end of a search window is reported.
    asserts.Expect("AppPlaybackStreamCtrl", 57);
    // Start and end are both 200, so the window is empty.
    hub.OpenRecordSearch(&kCh1, 200, 200, 0xFFFFFFFF, PB_SOURCE_RECBY_LOCAL, 1);
    EXPECT_EQ(asserts.Count("AppPlaybackStreamCtrl", 57), 1);
    // A kind the factory does not make gives no stream.
    EXPECT_EQ(hub.OpenRecordSearch(&kCh1, 100, 200, 0xFFFFFFFF, 260, 1), 0u);
}

TEST_F(Hub, APlaybackWhoseSecondChannelFailsWritesZeroForIt)
{
    // The factory still makes a source for this channel, but its opening fails; the destroyed
    // count below shows that the source did exist.
    factory.refused = kCh2;
    const GUID channels[3] = {kCh1, kCh2, kCh3};
    // The 9s show that every slot is written: the failed channel's slot must turn into 0 and not
    // keep its old value.
    uint32_t ids[3] = {9, 9, 9};
    // One failed channel makes the whole call return false, yet the loop goes on and the third
    // channel is opened. A caller must therefore look at the ids and close those that are not 0.
    EXPECT_FALSE(hub.OpenPlayback(3, channels, ids, 100, 200, 0x5F02, 1, PB_SOURCE_RECBY_LOCAL, 2));
    EXPECT_EQ(ids[0], 124u);
    EXPECT_EQ(ids[1], 0u);
    // The failed opening used up 125, so the third channel gets 126.
    EXPECT_EQ(ids[2], 126u);
    stream_record r;
    EXPECT_TRUE(hub.GetRecord(124, &r));
    EXPECT_FALSE(hub.GetRecord(125, &r));
    ASSERT_TRUE(hub.GetRecord(126, &r));
    EXPECT_EQ(r.typeMask, 0x5F02u);
    EXPECT_EQ(r.upperBound, 0u); // not a pane
    // A record answers only for its own members: asked for stream 124, the record of 126 gives the
    // null GUID.
    EXPECT_TRUE(IsNullGuid(r.ChannelOf(124)));
    EXPECT_TRUE(r.ChannelOf(126) == kCh3);
    // The refused source was destroyed at once.
    EXPECT_EQ(factory.DestroyedStreams(), 1);
    // Three sources were made and one destroyed, which leaves those of 124 and 126.
    EXPECT_EQ(factory.Alive(), 2);
    // Bad arguments are reported and open nothing.
    for (int line : {118, 119, 120})
        asserts.Expect("AppPlaybackStreamCtrl", line);
    // The three calls break one argument each: a count of zero, no channel list, no place for the
    // ids. Each must be reported exactly once.
    EXPECT_FALSE(hub.OpenPlayback(0, channels, ids, 100, 200, 0, 1, PB_SOURCE_RECBY_LOCAL, 2));
    EXPECT_FALSE(hub.OpenPlayback(1, nullptr, ids, 100, 200, 0, 1, PB_SOURCE_RECBY_LOCAL, 2));
    EXPECT_FALSE(hub.OpenPlayback(1, channels, nullptr, 100, 200, 0, 1, PB_SOURCE_RECBY_LOCAL, 2));
    for (int line : {118, 119, 120})
        EXPECT_EQ(asserts.Count("AppPlaybackStreamCtrl", line), 1) << line;
}

TEST_F(Hub, StartingRaisesStreamStartedWithTheChannelAndKind)
{
    uint32_t id = Open(kCh2);
    GUID seen{};
    events.onEvent = [&](const Event &e) {
        // The event carries a pointer to the channel. Copying the GUID inside the callback keeps
        // the check below from relying on the pointer after the call.
        if (e.dwCode == NOTIFY_STREAM_STARTED)
            seen = *reinterpret_cast<const GUID *>(e.dwParam);
    };
    EXPECT_TRUE(hub.StartStream(id));
    EXPECT_FALSE(hub.StartStream(id)); // only once
    EXPECT_FALSE(hub.StartStream(999));
    // Three start calls were made, but only the first succeeded, so exactly one event may exist.
    std::vector<Event> started = events.OfCode(NOTIFY_STREAM_STARTED);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].dwId, id);
    EXPECT_EQ(started[0].dwValue, uintptr_t(STREAM_KIND_PLAYBACK));
    EXPECT_TRUE(seen == kCh2);
    stream_record r;
    ASSERT_TRUE(hub.GetRecord(id, &r));
    EXPECT_EQ(r.state, STREAM_STATE_STARTED);
    // The source is started under the hub's own stream id, as the last entry of its log shows.
    EXPECT_EQ(factory.Source(0)->Calls().back(), "Start " + std::to_string(id));
}

TEST_F(Hub, RepositioningReplacesATimeOfZeroByTheStart)
{
    // The two streams differ in their option, and with it in the bound the hub hands to
    // SeekWithMode: 4294967295 for the pane, 0 for the other.
    uint32_t pane = Open(kCh1, kPlaybackOptionPane);
    uint32_t backup = Open(kCh2, 2);
    FILETIME zero{}, later;
    // Second 1500 lies inside the window 1000-2000 that Open uses, so it must pass through
    // unchanged, unlike the zero time.
    CTimeValue(1500, 0).ToFileTime(later);
    for (uint32_t id : {pane, backup}) {
        EXPECT_TRUE(hub.SeekWithMode(id, &zero));
        EXPECT_TRUE(hub.SeekWithMode(id, &later));
        EXPECT_TRUE(hub.Seek(id, &zero));
        // A null time is accepted as well; the source then logs 0.
        EXPECT_TRUE(hub.PlayReverseKeyFrames(id, nullptr));
        EXPECT_TRUE(hub.SetKeyFrameOnly(id, &zero));
    }
    EXPECT_FALSE(hub.Seek(999, &later));
    const std::string p = std::to_string(pane), b = std::to_string(backup);
    // The whole log is compared, so an extra or missing call fails too. SeekWithMode and
    // SetKeyFrameOnly show 1000, the window's start, where zero was passed, while the Seek and
    // PlayReverseKeyFrames entries end in 0.
    EXPECT_EQ(factory.Source(0)->Calls(),
              (std::vector<std::string>{"OpenPlayback " + p + " 1000-2000", "SeekWithMode " + p + " 1000 4294967295",
                                        "SeekWithMode " + p + " 1500 4294967295", "Seek " + p + " 0",
                                        "PlayReverseKeyFrames " + p + " 0", "SetKeyFrameOnly " + p + " 1000"}));
    // Entry 0 is the opening, so entry 1 is the first SeekWithMode, with zero replaced by 1000.
    EXPECT_EQ(factory.Source(1)->Calls()[1], "SeekWithMode " + b + " 1000 0");
    // A normal play keeps its time as it is.
    EXPECT_TRUE(hub.SetNormalPlay(pane, &zero));
    EXPECT_EQ(factory.Source(0)->Calls().back(), "SetNormalPlay " + p + " 0");
    // The acknowledgement goes on to the source with the stream id and frame number unchanged.
    hub.AckFrame(pane, 17);
    EXPECT_EQ(factory.Source(0)->Calls().back(), "AckFrame " + p + " 17");
}

TEST_F(Hub, EndOutsideAGroupGivesEverySinkAnEndFrameBeforeTheObservers)
{
    FrameSinkRecorder second;
    hub.AddFrameSink(&second);
    uint32_t id = Open(kCh1);
    ASSERT_TRUE(hub.StartStream(id));
    std::vector<size_t> sunkAtEnd;
    events.onEvent = [&](const Event &e) {
        // Samples how many frames the sink holds at the moment of the event, which is what reveals
        // the order of sinks and observers.
        if (e.dwCode == NOTIFY_STREAM_END)
            sunkAtEnd.push_back(sink.Count());
    };
    factory.Source(0)->Play(id, 2, true);
    // Two frames are played and the end is raised twice. The first event finds 3 frames and the
    // second 4, so each end frame was in the sink before its event went out.
    EXPECT_EQ(sunkAtEnd, (std::vector<size_t>{3, 4}));
    for (FrameSinkRecorder *s : {&sink, &second}) {
        std::vector<SunkFrame> frames = s->Of(int(id));
        ASSERT_EQ(frames.size(), 4u);
        // Frames 0 and 1 are the played ones; 2 and 3 are the end frames, one for each end event.
        // Outside a group they are built with 0, inside one with all bits set.
        for (size_t i : {2u, 3u}) {
            EXPECT_EQ(frames[i].length, 68u);
            EXPECT_EQ(frames[i].bytes, EndFrameBytes(0));
        }
    }
    hub.RemoveFrameSink(&second);
    factory.Source(0)->Play(id, 1, false);
    // The removed sink stays at 4 while the remaining one goes from 4 to 5.
    EXPECT_EQ(second.Count(), 4u);
    EXPECT_EQ(sink.Count(), 5u);
}

TEST_F(Hub, InsideAGroupTheSinksGetOneEndFrame)
{
    uint32_t id = Open(kCh1);
    // Group 0 asks for a new group, with the stream as its first member. The returned id is needed
    // to close the group later.
    uint32_t group = hub.JoinSyncGroup(id, 0);
    EXPECT_TRUE(hub.IsInSyncGroup(id));
    ASSERT_TRUE(hub.StartStream(id));
    factory.Source(0)->Play(id, 2, true); // frames too short to pass the group
    std::vector<SunkFrame> frames = sink.Of(int(id));
    // The group held back both short frames and let one end frame through, although the observers
    // still hear the end twice.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, EndFrameBytes(0xFFFFFFFFFFFFFFFFull));
    EXPECT_EQ(events.OfCode(NOTIFY_STREAM_END).size(), 2u);
    // Closing the group destroys its sync object only. The stream stays open and can go on
    // playing.
    hub.CloseStream(group);
    EXPECT_FALSE(hub.IsInSyncGroup(id));
    EXPECT_EQ(factory.DestroyedSyncs(), 1);
    // Given back to the hub, the stream's frames reach the sinks directly.
    factory.Source(0)->Play(id, 1, false);
    // One end frame from before plus the frame just played. While the group existed, a frame
    // played this way did not get through.
    EXPECT_EQ(sink.Of(int(id)).size(), 2u);
}

// Information frames with chosen record bytes, contiguous and as block chains.
TEST_F(Hub, AnInformationFrameWithAnEmptyRecordIsAcknowledgedAtOnce)
{
    uint32_t id = Open(kCh1);
    // The rows probe the edges of the test for emptiness. Record bytes 4 and 19 stop the
    // acknowledgement while 3 and 20 do not, so bytes 4 to 19 are the ones that count. The row
    // with ext 12 and byte 10 shows that the record is found behind the extension.
    struct Case {
        uint8_t ext;
        int dirty;      // record byte made non-zero, -1 none
        // One byte missing is enough to prevent the acknowledgement, with or without an extension;
        // 64 takes away the whole record.
        int cut;        // bytes taken off the end
        bool acked;
    } cases[] = {{0, -1, 0, true},  {12, -1, 0, true},  {0, 3, 0, true},   {0, 20, 0, true},
                 {0, 4, 0, false},  {0, 19, 0, false},  {12, 10, 0, false}, {0, -1, 1, false},
                 {12, -1, 1, false}, {0, -1, 64, false}};
    for (const Case &c : cases) {
        // The frame number depends on the extension, 42 or 54, so an acknowledgement with the
        // wrong number would show in the log.
        std::string frame = InfoFrame(c.ext, 42 + c.ext, c.dirty);
        frame.resize(frame.size() - size_t(c.cut));
        // A heap buffer of exactly the frame's length: a read past it fails.
        std::unique_ptr<char[]> exact(new char[frame.size()]);
        std::memcpy(exact.get(), frame.data(), frame.size());
        // The log is emptied before each frame, so what is read afterwards comes from this frame
        // alone.
        factory.Source(0)->ClearCalls();
        hub.OnFrame(int(id), exact.get(), unsigned(frame.size()), 0);
        std::vector<std::string> calls = factory.Source(0)->Calls();
        if (c.acked)
            EXPECT_EQ(calls, std::vector<std::string>{"AckFrame " + std::to_string(id) + " " + std::to_string(42 + c.ext)})
                << int(c.ext) << " " << c.dirty;
        else
            EXPECT_TRUE(calls.empty()) << int(c.ext) << " " << c.dirty << " " << c.cut;
    }
    // Only an information frame with its magic is read so.
    for (int variant = 0; variant < 2; ++variant) {
        std::string frame = InfoFrame(0, 9, -1);
        // Variant 0 overwrites byte 6 and variant 1 byte 0. Either change alone must stop the
        // acknowledgement.
        frame[variant == 0 ? 6 : 0] = SHFL_FRAME_FROM_READER;
        factory.Source(0)->ClearCalls();
        hub.OnFrame(int(id), frame.data(), unsigned(frame.size()), 0);
        EXPECT_TRUE(factory.Source(0)->Calls().empty()) << variant;
    }
    // A block chain carries its record as the second segment.
    CMemPoolManager *pool = CMemPoolManager::Instance();
    // -1 leaves the record empty and gives one acknowledgement; byte 5 lies within bytes 4 to 19
    // and gives none.
    for (int dirty : {-1, 5}) {
        std::string frame = InfoFrame(0, 7, dirty);
        const BYTE *bytes = reinterpret_cast<const BYTE *>(frame.data());
        // The frame is split exactly at SHFL_MIN_FRAME: the header becomes the first segment and
        // the 64 record bytes the second.
        CMemBlock *block = pool->CreateMemBlock(bytes, SHFL_MIN_FRAME, 0);
        pool->AppendMemBlock(block, bytes + SHFL_MIN_FRAME, 64, 0);
        factory.Source(0)->ClearCalls();
        // FRAME_LEN_MEMBLOCK in place of a length says that the pointer is a CMemBlock and not the
        // frame's bytes.
        hub.OnFrame(int(id), reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, 0);
        EXPECT_EQ(factory.Source(0)->Calls().size(), dirty < 0 ? 1u : 0u) << dirty;
        // The test created the chain and releases it itself, after OnFrame has returned.
        pool->ReleaseMemBlock(block);
    }
    // A second segment shorter than the record is not read.
    std::string frame = InfoFrame(0, 7, -1);
    const BYTE *bytes = reinterpret_cast<const BYTE *>(frame.data());
    CMemBlock *block = pool->CreateMemBlock(bytes, SHFL_MIN_FRAME, 0);
    // 63 bytes, one less than the record, although every byte that is there is clean enough to
    // pass.
    pool->AppendMemBlock(block, bytes + SHFL_MIN_FRAME, 63, 0);
    factory.Source(0)->ClearCalls();
    hub.OnFrame(int(id), reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, 0);
    EXPECT_TRUE(factory.Source(0)->Calls().empty());
    pool->ReleaseMemBlock(block);
    // Every frame still reaches the sinks; an unknown stream's frames none.
    EXPECT_EQ(sink.Count(), std::size(cases) + 5);
    // The count must stay at 15: ten cases, two variants, two whole chains and the short chain.
    hub.OnFrame(999, frame.data(), unsigned(frame.size()), 0);
    EXPECT_EQ(sink.Count(), std::size(cases) + 5);
}

TEST_F(Hub, ChannelsOfOneDeviceShareOneSourceInAGroup)
{
    // The first two channels belong to one device and the third to another. Each stream starts
    // with a source of its own; sharing begins only on joining the group.
    uint32_t a = Open(kCh1, kPlaybackOptionPane, 0x5F02);
    uint32_t b = Open(kCh2, kPlaybackOptionPane, 0x5F02);
    uint32_t c = Open(kCh3, kPlaybackOptionPane, 0x5F02);
    uint32_t group = hub.JoinSyncGroup(a, 0);
    EXPECT_EQ(hub.JoinSyncGroup(b, group), group);
    EXPECT_EQ(hub.JoinSyncGroup(c, group), group);
    HubSource *first = factory.Source(0);
    stream_record ra, rb, rc;
    ASSERT_TRUE(hub.GetRecord(a, &ra));
    ASSERT_TRUE(hub.GetRecord(b, &rb));
    ASSERT_TRUE(hub.GetRecord(c, &rc));
    EXPECT_EQ(ra.own, first);
    EXPECT_EQ(rb.own, nullptr);
    EXPECT_EQ(rb.shared, first);
    // Both records list the two members, whichever of them owns the source.
    EXPECT_EQ(rb.memberIds, (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(ra.memberIds, rb.memberIds);
    EXPECT_TRUE(rb.ChannelOf(b) == kCh2);
    EXPECT_EQ(rc.own, factory.Source(2)); // another device keeps its own
    // The source made for b was destroyed when b joined and was moved to a's, so its place now
    // reads as null.
    EXPECT_EQ(factory.Source(1), nullptr);
    EXPECT_EQ(factory.DestroyedStreams(), 1);
    // b is read by a's source now, with the whole record-type mask.
    pb_stream_info info;
    ASSERT_TRUE(first->GetStreamInfo(b, &info));
    EXPECT_EQ(info.typeMask, 0x5F02u);
    // b was opened anew on a's source, under its own id and with its full window.
    EXPECT_EQ(first->Calls().back(), "OpenPlayback " + std::to_string(b) + " 1000-2000");
    // Closing the group gives the owners of sources back to the hub, and
    // leaves a stream outside the group alone.
    uint32_t outside = Open(kCh3);
    // Remembers how many opened events came before the close, so that they can be cut off below.
    size_t opened = events.OfCode(NOTIFY_STREAM_OPENED).size();
    hub.CloseStream(group);
    std::vector<uint32_t> told;
    for (const Event &e : events.OfCode(NOTIFY_STREAM_OPENED))
        told.push_back(e.dwId);
    told.erase(told.begin(), told.begin() + long(opened));
    // Only the set of streams matters here, not the order in which they are told. The stream
    // outside the group must not appear in it.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<uint32_t>{a, b, c}));
    EXPECT_NE(outside, 0u);
    group = hub.JoinSyncGroup(0, 0);
    // Closing one of the two keeps the source for the other; the second destroys it.
    hub.CloseStream(a);
    ASSERT_TRUE(hub.GetRecord(b, &rb));
    // Ownership passes to the remaining member: what was b's shared source is now its own, and the
    // member list shrinks to b.
    EXPECT_EQ(rb.own, first);
    EXPECT_EQ(rb.shared, nullptr);
    EXPECT_EQ(rb.memberIds, std::vector<uint32_t>{b});
    // Still the one source destroyed when b joined; closing a took none away.
    EXPECT_EQ(factory.DestroyedStreams(), 1);
    // The source itself is told to close only a's stream, since it goes on serving b.
    EXPECT_EQ(first->Calls().back(), "Close " + std::to_string(a));
    hub.CloseStream(b);
    EXPECT_EQ(factory.DestroyedStreams(), 2);
    EXPECT_EQ(factory.Source(0), nullptr);
    // Joining twice is reported.
    asserts.Expect("AppPlaybackStreamCtrl", 568);
    asserts.Expect("AppPlaybackStreamCtrl", 569);
    hub.JoinSyncGroup(c, group);
    hub.JoinSyncGroup(c, group);
    EXPECT_EQ(asserts.Count("AppPlaybackStreamCtrl", 568), 1);
    EXPECT_EQ(asserts.Count("AppPlaybackStreamCtrl", 569), 2);
}

TEST_F(Hub, DirectionAndFlushesReachTheGroupOfAStream)
{
    uint32_t a = Open(kCh1), outside = Open(kCh3);
    uint32_t group = hub.JoinSyncGroup(a, 0);
    stream_record g;
    // The record holds a plain pointer to the sync object. It may be used here because the group
    // stays open for the whole test.
    ASSERT_TRUE(hub.GetRecord(group, &g));
    ASSERT_NE(g.sync, nullptr);
    hub.SetSyncDirection(group, true);
    factory.Source(0)->Deliver(a, Video(500, "a500"));
    sync_member m;
    ASSERT_TRUE(g.sync->GetMember(a, &m));
    // With the direction set to reverse, the video time 500 lands in the reverse mark and the
    // forward mark keeps its 0.
    EXPECT_EQ(m.reverseMark, 500u);
    EXPECT_EQ(m.forwardMark, 0u);
    int64_t at = 0;
    hub.FlushSyncQueue(a, &at);
    ASSERT_TRUE(g.sync->GetMember(a, &m));
    // A flush puts the reverse mark back to its own no-mark value, which is not simply 0.
    EXPECT_EQ(m.reverseMark, kSyncNoReverseMark);
    hub.SetSyncDirection(group, false);
    factory.Source(0)->Deliver(a, Video(600, "a600"));
    ASSERT_TRUE(g.sync->GetMember(a, &m));
    EXPECT_EQ(m.forwardMark, 600u);
    // A stream outside any group, or a group id that is a stream, changes nothing.
    hub.FlushSyncQueue(outside, &at);
    // This passes a stream id where a group id is wanted. The unchanged forward mark of 600 shows
    // that the group did not react.
    hub.SetSyncDirection(outside, true);
    EXPECT_FALSE(g.sync->GetMember(outside, &m));
    ASSERT_TRUE(g.sync->GetMember(a, &m));
    EXPECT_EQ(m.forwardMark, 600u);
}

// A frame that is inside the group's sink when the group closes: the group
// object goes only after it has left (a use after free shows under ASan).
TEST_F(Hub, ClosingAGroupWaitsForAFrameInsideIt)
{
    uint32_t id = Open(kCh1);
    uint32_t group = hub.JoinSyncGroup(id, 0);
    HoldingSink holding;
    hub.AddFrameSink(&holding);
    std::string frame = Frame(SHFL_MEDIA_AUDIO, 0, 0, "x");
    // Delivery needs its own thread, because the call does not return while the sink holds the
    // frame.
    std::thread reader([&] { factory.Source(0)->Deliver(id, frame); });
    // Without this wait the close could finish before the frame arrives, and the two would never
    // overlap.
    ASSERT_TRUE(kivotest::WaitUntil([&] { return holding.holding.load(); }, std::chrono::seconds(20), "the frame"));
    // The close waits for the held frame, and this thread is the one that lets the frame go.
    // Closing from here would therefore block for good.
    std::thread closer([&] { hub.CloseStream(group); });
    stream_record r;
    // The record disappears before the close returns. Waiting for that proves the close is under
    // way while the frame is still inside.
    ASSERT_TRUE(kivotest::WaitUntil([&] { return !hub.GetRecord(group, &r); }, std::chrono::seconds(20),
                                    "the group record to go"));
    // Only now may the frame leave, so the group object must have outlived its stay in the sink.
    holding.hold = false;
    reader.join();
    closer.join();
    EXPECT_EQ(factory.DestroyedSyncs(), 1);
    EXPECT_EQ(holding.Order().size(), 1u);
    // The sink is a local object, so the hub must drop its pointer before the test returns.
    hub.RemoveFrameSink(&holding);
}

} // namespace

namespace {

TEST(PlaybackStreamFactory, MakesTheSourceOfEachKind)
{
    CLocalDiskStreamInManager reader;
    CPlaybackStreamFactory_MORLVexa factory(&reader);
    CPlaybackStreamBase *file = factory.CreateStream(PB_SOURCE_FILE, nullptr);
    CPlaybackStreamBase *disk = factory.CreateStream(PB_SOURCE_EXDISK, nullptr);
    CPlaybackStreamBase *local = factory.CreateStream(PB_SOURCE_RECBY_LOCAL, nullptr);
    CPlaybackStreamBase *multi = factory.CreateStream(PB_SOURCE_MULTI, nullptr);
    EXPECT_NE(dynamic_cast<CPbStream_From_File *>(file), nullptr);
    EXPECT_NE(dynamic_cast<CPbStream_From_ExDisk *>(disk), nullptr);
    // Keeps the two disk kinds apart: the external disk source must not be a local record source
    // as well.
    EXPECT_EQ(dynamic_cast<CPbStream_From_RecbyLocal *>(disk), nullptr);
    EXPECT_NE(dynamic_cast<CPbStream_From_RecbyLocal *>(local), nullptr);
    auto *m = dynamic_cast<CPbStream_From_MultiSource *>(multi);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Sources().size(), 1u);
    // The multi-source stream wraps one source of the local record kind.
    EXPECT_NE(dynamic_cast<CPbStream_From_RecbyLocal *>(m->Sources()[0]), nullptr);
    // Values beside the known kinds, such as 260 after 259 and 514 and 516 around 515, must give
    // null and not the nearest source.
    for (uint32_t kind : {0u, 256u, 260u, 514u, 516u})
        EXPECT_EQ(factory.CreateStream(kind, nullptr), nullptr) << kind;
    CPlaybackStreamSyncBase *bind = factory.CreateBindSync(), *single = factory.CreateSingleSync();
    EXPECT_NE(dynamic_cast<CPbStreamSyncBindCH *>(bind), nullptr);
    EXPECT_NE(dynamic_cast<CPbStreamSyncSingleCH *>(single), nullptr);
    factory.DestroySync(bind);
    factory.DestroySync(single);
    // The multi-source stream's inner source goes with it (a leak shows under ASan).
    for (CPlaybackStreamBase *s : {file, disk, local, multi})
        factory.DestroyStream(s);
}

} // namespace

} // namespace hub_test
