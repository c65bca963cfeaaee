// The backup job manager over a hub of scripted sources and a fake backup
// writer: task ids, scheduling and the running count, record lists, spans,
// progress and the failures the export dialogs see.
#include "backup_support.h"

#include <algorithm>

namespace backup_manager_test {

using namespace streamtest;

namespace {

// Builds a record as the reader lists it. Fields not set here are zero, and an end of 0 stands for
// a record that is still open.
record_list_item Item(uint32_t type, uint32_t start, uint32_t end)
{
    record_list_item item{};
    item.type = type;
    item.start = start;
    item.end = end;
    item.tag = NOTIFY_TAG_PLAYBACK;
    return item;
}

// Cuts a list down to its start and end pairs so that types and tags stay out of the comparison.
// The list's order is kept, so an unsorted result fails the test too.
std::vector<std::pair<uint32_t, uint32_t>> Spans(const record_list &list)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const record_list_item &item : list)
        out.emplace_back(item.start, item.end);
    return out;
}

constexpr uint32_t H10 = 36000; // 10:00 as seconds of a day

} // namespace

// MergeRecords drops the types outside the mask, closes open records, drops empty ones, sorts by
// start and joins what overlaps or touches. A gap of even one second keeps two spans apart, unlike
// the runs of written seconds further down, which bridge one.
TEST(BackupRecords, ListsAreFilteredSortedAndMerged)
{
    // 10:25 lies between the two window ends used below, so an open record is tested against both
    // limits. With a window to H10 + 3600 it ends at now, H10 + 1500; with one to H10 + 1000 the
    // window cuts it first.
    const uint32_t now = H10 + 1500;
    // One input list with its mask and window end, and the spans expected from it. An item stays
    // when its type shares a bit with the mask: with 0x3, type 4 goes and type 2 stays.
    struct Case {
        const char *name;
        record_list items;
        uint32_t mask;
        uint32_t windowEnd;
        std::vector<std::pair<uint32_t, uint32_t>> spans;
    } cases[] = {
        {"overlap", {Item(1, H10 + 300, H10 + 1200), Item(1, H10, H10 + 600)}, 0xFFFFFFFF, H10 + 3600,
         {{H10, H10 + 1200}}},
        {"touching", {Item(1, H10, H10 + 600), Item(1, H10 + 600, H10 + 700)}, 0xFFFFFFFF, H10 + 3600,
         {{H10, H10 + 700}}},
        {"gap", {Item(1, H10, H10 + 600), Item(1, H10 + 601, H10 + 700)}, 0xFFFFFFFF, H10 + 3600,
         {{H10, H10 + 600}, {H10 + 601, H10 + 700}}},
        {"inside keeps the larger end", {Item(1, H10, H10 + 600), Item(1, H10 + 100, H10 + 200)}, 0xFFFFFFFF,
         H10 + 3600, {{H10, H10 + 600}}},
        {"type outside the mask", {Item(4, H10, H10 + 600), Item(2, H10 + 700, H10 + 800)}, 0x3, H10 + 3600,
         {{H10 + 700, H10 + 800}}},
        {"open record ends now", {Item(1, H10, 0)}, 0xFFFFFFFF, H10 + 3600, {{H10, now}}},
        {"open record ends at the window", {Item(1, H10, 0)}, 0xFFFFFFFF, H10 + 1000, {{H10, H10 + 1000}}},
        {"empty and reversed items", {Item(1, H10, H10), Item(1, H10 + 9, H10 + 8)}, 0xFFFFFFFF, H10 + 3600, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Spans(CBackupManager::MergeRecords(c.items, c.mask, c.windowEnd, now)), c.spans) << c.name;
}

// SecondsDone turns a frame's time into seconds of recorded material: whole spans before the frame
// count in full, the span holding it counts up to the frame, and the gaps count nothing.
TEST(BackupRecords, SecondsDoneCountTheSpansBeforeTheFrame)
{
    // Two spans of 600 seconds with a gap of 600 between them. A frame at H10 + 1500 has the whole
    // first span and 1500 - 1200 = 300 seconds of the second behind it, so 900.
    const std::vector<std::pair<uint32_t, uint32_t>> spans = {{H10, H10 + 600}, {H10 + 1200, H10 + 1800}};
    EXPECT_EQ(CBackupManager::SecondsDone(spans, H10 + 1500), 900u); // 10:25: 15 minutes
    EXPECT_EQ(CBackupManager::SecondsDone(spans, H10 + 900), 600u);  // 10:15: 10 minutes
    // A time before the first span must give 0. The times are unsigned, so a bare difference would
    // wrap to a huge number.
    EXPECT_EQ(CBackupManager::SecondsDone(spans, H10 - 1), 0u);
    EXPECT_EQ(CBackupManager::SecondsDone(spans, H10 + 1), 1u);
    // A time past the last span is held to the sum of the spans, 600 + 600.
    EXPECT_EQ(CBackupManager::SecondsDone(spans, H10 + 9999), 1200u);
}

// The seconds of written frames as runs, a single empty second bridged:
// the first stretch of a record with two or more seconds without a frame,
// at its start, inside or at its end.
TEST(BackupRecords, WrittenSecondsFindTheFirstStretchWithoutFrames)
{
    // Feeds the seconds to NoteWritten one at a time in the given order, as frames would report
    // them, and returns the runs that build up.
    const auto runsOf = [](std::initializer_list<uint32_t> seconds) {
        second_runs runs;
        for (uint32_t s : seconds)
            CBackupManager::NoteWritten(runs, s);
        return runs;
    };
    EXPECT_EQ(runsOf({10, 11, 12, 14, 15}), (second_runs{{10, 15}})) << "one empty second bridged";
    EXPECT_EQ(runsOf({10, 11, 14, 15}), (second_runs{{10, 11}, {14, 15}})) << "two are a gap";
    // 20 and 21 form a run first, then 10 to 13 a second one. 15 bridges 14 and 18 bridges 17,
    // which gives {10, 18}; now only 19 is empty before 20, so the two runs become one.
    EXPECT_EQ(runsOf({20, 21, 10, 11, 12, 13, 15, 16, 18}), (second_runs{{10, 21}})) << "out of order, then joined";
    // The ends differ in kind: a run's end is the last second written, while a record's end and
    // the reported to are one past the last. A record 10 to 30 is therefore complete with the run
    // {10, 29}, and with {10, 27} the seconds 28 and 29 are missing, given as 28 to 30.
    struct Case {
        const char *what;
        second_runs runs;
        uint32_t start, end;
        bool missing;
        uint32_t from, to;
    } cases[] = {
        {"all of it", {{10, 29}}, 10, 30, false, 0, 0},
        {"its last second empty", {{10, 28}}, 10, 30, false, 0, 0},
        {"its last two seconds empty", {{10, 27}}, 10, 30, true, 28, 30},
        {"from a key frame before it", {{7, 29}}, 10, 30, false, 0, 0},
        {"its first second empty", {{11, 29}}, 10, 30, false, 0, 0},
        {"its first two seconds empty", {{12, 29}}, 10, 30, true, 10, 12},
        {"a gap inside", {{10, 15}, {18, 29}}, 10, 30, true, 16, 18},
        {"a gap after a lead-in that ends at its start", {{5, 10}, {13, 29}}, 10, 30, true, 11, 13},
        {"nothing", {}, 10, 30, true, 10, 30},
        {"only another record's", {{40, 60}}, 10, 30, true, 10, 30},
        {"a window inside a longer record", {{0, 100}}, 10, 30, false, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t from = 0, to = 0;
        EXPECT_EQ(CBackupManager::FirstUnwritten(c.runs, c.start, c.end, &from, &to), c.missing) << c.what;
        // The stretch is compared only when one is reported; for a complete record the test asks
        // nothing of the two outputs.
        if (c.missing) {
            EXPECT_EQ(from, c.from) << c.what;
            EXPECT_EQ(to, c.to) << c.what;
        }
    }
}

TEST_F(BackupTest, TaskIdsStartAt205AndUnknownTasksAreRefused)
{
    // Ids rise by one per created task from 205. An id of 0 means that no task was made, which is
    // the answer below for an empty channel list and for a channel without a node.
    EXPECT_EQ(Create(1, 1), 205u);
    EXPECT_EQ(Create(2, 1), 206u);
    EXPECT_FALSE(manager.StartBackupTask(999));
    // Deleting an unknown id has no result to check; the call just has to return and leave the
    // numbering alone, as the later creations show.
    manager.DeleteBackupTask(999);
    EXPECT_EQ(Create(1, 0), 0u);
    GUID unknown = StringToGuid("{E0000000-0000-4000-8000-0000000000EE}");
    EXPECT_EQ(manager.CreateBackupTask("/tmp", 1, &unknown, H10, H10 + 60, 0xFFFFFFFF, 4, nullptr), 0u);
}

TEST_F(BackupTest, SixChannelsRunFourJobsAndTheFifthStartsAfterTheFirstEnds)
{
    // Channels 1 to 6 in one task, one job each. Starting the task only queues it; the jobs begin
    // in the scheduler rounds, which the test runs by hand to stay in step.
    backup_task_id task = Create(1, 6);
    ASSERT_TRUE(manager.StartBackupTask(task));
    EXPECT_EQ(events.OfCode(NOTIFY_BACKUP_TASK_QUEUED, task).size(), 1u);
    for (int round = 0; round < 6; ++round)
        manager.ScheduleJobs(false);
    // Six rounds would leave time for more jobs than four, so the count shows the limit on running
    // places. In the states, 3 is a running job and 1 one that still waits.
    EXPECT_EQ(manager.RunningCount(), 4);
    // The scripted playbacks answer 770 at once: running.
    EXPECT_EQ(States(task), (std::vector<uint32_t>{3, 3, 3, 3, 1, 1}));
    std::vector<backup_job_record> jobs = Jobs(task);

    // The end of a job does not start the next one by itself: the fifth still waits afterwards. A
    // single round then both collects the ended job and fills its place.
    StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, jobs[0].playbackId);
    EXPECT_EQ(States(task)[4], 1u);
    manager.ScheduleJobs(false);
    EXPECT_EQ(States(task), (std::vector<uint32_t>{10, 3, 3, 3, 3, 1}));
    EXPECT_EQ(manager.RunningCount(), 4);
}

// Running places are a shared count, so each way out of a job has to give its place back exactly
// once, whether the job ends, fails or is deleted.
TEST_F(BackupTest, EveryWayOfEndingFreesTheRunningPlaces)
{
    // Ended done, failed to open, no data, write error; deleted while
    // running; deleted right after ending, before the scheduler collected it.
    backup_task_id a = Create(1, 4);
    // The first task fills all four places, so these two can run only after its jobs have ended
    // and been collected.
    backup_task_id b = Create(5, 1);
    backup_task_id c = Create(6, 1);
    for (backup_task_id t : {a, b, c})
        manager.StartBackupTask(t);
    for (int round = 0; round < 6; ++round)
        manager.ScheduleJobs(false);
    std::vector<backup_job_record> jobs = Jobs(a);
    StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, jobs[0].playbackId);
    // Failures to open and missing data arrive from the playback side through the hub, while the
    // end and the write error come from the backup stream. Both paths must free the place.
    hub.OnPlaybackEvent(Event{NOTIFY_TASK_FAILED, 0, jobs[1].playbackId, 0, 0, 0});
    hub.OnPlaybackEvent(Event{NOTIFY_NO_RECORD_DATA, 0, jobs[2].playbackId, 0, 0, 0});
    StreamEvent(NOTIFY_BACKUP_ERROR, jobs[3].playbackId, 0, 6);
    for (int round = 0; round < 4; ++round)
        manager.ScheduleJobs(false);
    EXPECT_EQ(States(b)[0], 3u);
    EXPECT_EQ(States(c)[0], 3u);
    manager.DeleteBackupTask(b);
    // Here the job ends and its task is deleted with no round between, so the place must neither
    // stay taken nor be given back twice.
    StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, Jobs(c)[0].playbackId);
    manager.DeleteBackupTask(c);
    manager.ScheduleJobs(false);
    EXPECT_EQ(manager.RunningCount(), 0);
    // The finished event carries the number of failed jobs: of the four, one was done and three
    // failed.
    EXPECT_EQ(events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, a).at(0).dwParam, 3u);

    // A new task of six jobs probes the count. A place that was never freed would leave fewer than
    // four running, and one freed twice would let a fifth start.
    backup_task_id d = Create(1, 6);
    manager.StartBackupTask(d);
    for (int round = 0; round < 6; ++round)
        manager.ScheduleJobs(false);
    EXPECT_EQ(States(d), (std::vector<uint32_t>{3, 3, 3, 3, 1, 1}));
    EXPECT_EQ(manager.RunningCount(), 4);
}

TEST_F(BackupTest, FailedJobsKeepTheirStateAndTheEndCountsThem)
{
    backup_task_id task = Create(1, 3);
    manager.StartBackupTask(task);
    for (int round = 0; round < 3; ++round)
        manager.ScheduleJobs(false);
    std::vector<backup_job_record> jobs = Jobs(task);
    // The stream's error code, 2 here, has to reach the dialogs as dwValue, with the node id of
    // the channel in dwParam.
    StreamEvent(NOTIFY_BACKUP_ERROR, jobs[1].playbackId, 0, 2);
    // The reader's end and a later stream end do not turn it into success.
    hub.OnPlaybackEvent(Event{NOTIFY_STREAM_END, 0, jobs[1].playbackId, 0, 0, 0});
    StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, jobs[1].playbackId);
    // 9 is the write error. The first ending of a job is final, so the two later end events change
    // nothing and raise no second error.
    EXPECT_EQ(States(task)[1], 9u);
    std::vector<Event> errors = events.OfCode(NOTIFY_BACKUP_ERROR, task);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].dwParam, uint32_t(NodeId(2)));
    EXPECT_EQ(errors[0].dwValue, 2u);

    // The reader's end does not end a job while a frame it handed out is
    // still on its way into the file; the writer's report of it does.
    HubSource *source = factory.Source(0);
    // Delivering a frame leaves one on its way to the writer. The reader's end that follows is
    // only remembered, and the job stays at 3 until the writer has reported the frame.
    source->Deliver(jobs[0].playbackId, Video(1, "frame"));
    hub.OnPlaybackEvent(Event{NOTIFY_STREAM_END, 0, jobs[0].playbackId, 0, 0, 0});
    EXPECT_EQ(States(task)[0], 3u);
    FakeWriter::Get().Report(jobs[0].playbackId, 1, false, 1, 5);
    EXPECT_EQ(States(task)[0], 10u);
    // The third job still runs. The task finishes once its last job has ended, and then reports
    // one failure out of three.
    EXPECT_TRUE(events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task).empty());
    StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, jobs[2].playbackId);
    std::vector<Event> finished = events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].dwParam, 1u);
    EXPECT_EQ(States(task), (std::vector<uint32_t>{10, 9, 10}));
}

TEST_F(BackupTest, AllJobsDoneFinishWithNoFailures)
{
    backup_task_id task = Create(1, 2);
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    manager.ScheduleJobs(false);
    std::vector<backup_stream_id> attached;
    for (const backup_job_record &job : Jobs(task)) {
        attached.push_back(job.playbackId);
        StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, job.playbackId);
    }
    std::vector<Event> finished = events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].dwParam, 0u);
    // Every stream the writer took is handed back to it.
    manager.ScheduleJobs(false);
    std::vector<backup_stream_id> detached = FakeWriter::Get().detached;
    // The order in which streams are handed back is left open, so it is sorted away. The other
    // list stays in job order, so the comparison also relies on playback ids rising from job to
    // job.
    std::sort(detached.begin(), detached.end());
    EXPECT_EQ(detached, attached);
}

TEST_F(BackupTest, JobsThatCannotWriteFailAtOnce)
{
    // Channel 7's device cannot be exported: no backup stream; the writer
    // refuses channel 2's stream.
    backup_task_id task = Create(6, 2);
    // That a device cannot be exported shows as soon as the task is created, as a stream id of 0.
    // The task is still made, and the job fails only when the scheduler reaches it.
    EXPECT_EQ(Jobs(task)[1].backupStreamId, 0u);
    manager.StartBackupTask(task);
    FakeWriter::Get().attachFails = true;
    manager.ScheduleJobs(false);
    manager.ScheduleJobs(false);
    EXPECT_EQ(States(task), (std::vector<uint32_t>{9, 9}));
    std::vector<Event> errors = events.OfCode(NOTIFY_BACKUP_ERROR, task);
    ASSERT_EQ(errors.size(), 2u);
    // Errors come in job order, one for each channel, although neither job ever ran. Both count as
    // failures, so the task finishes with 2.
    EXPECT_EQ(errors[0].dwParam, uint32_t(NodeId(6)));
    EXPECT_EQ(errors[1].dwParam, uint32_t(NodeId(7)));
    EXPECT_NE(errors[0].dwValue, 0u);
    EXPECT_EQ(events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task).at(0).dwParam, 2u);
    manager.ScheduleJobs(false);
    EXPECT_EQ(manager.RunningCount(), 0);
}

TEST_F(BackupTest, AJobWithoutPlaybackFailsToOpenAndTheOthersRun)
{
    // The refusal must be set before Create, because the playbacks are opened there: the ids
    // checked below already tell the refused channel, with 0, from the working one.
    factory.refused = BackupChannel(1);
    backup_task_id task = Create(1, 2);
    ASSERT_NE(task, 0u);
    EXPECT_EQ(Jobs(task)[0].playbackId, 0u);
    EXPECT_NE(Jobs(task)[1].playbackId, 0u);
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    manager.ScheduleJobs(false);
    // State 7 is a job whose playback could not be opened. It does not end the task: the finished
    // event waits for the second job and then counts one failure.
    EXPECT_EQ(States(task), (std::vector<uint32_t>{7, 3}));
    std::vector<Event> failed = events.OfCode(NOTIFY_TASK_FAILED, task);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].dwParam, uint32_t(NodeId(1)));
    EXPECT_TRUE(events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task).empty());
    StreamEvent(NOTIFY_BACKUP_TASK_FINISHED, Jobs(task)[1].playbackId);
    EXPECT_EQ(events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task).at(0).dwParam, 1u);
    manager.ScheduleJobs(false);
    EXPECT_EQ(manager.RunningCount(), 0);
}

TEST_F(BackupTest, AChannelWithoutNodeRaisesNoFailure)
{
    backup_task_id task = Create(1, 1);
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    uint32_t playback = Jobs(task)[0].playbackId;
    // The failure event names its channel by node id. With the nodes gone there is nothing to
    // name, so that event is left out, yet the job still takes its state and the task still
    // finishes.
    CDeviceManager::Instance()->RemoveAll();
    hub.OnPlaybackEvent(Event{NOTIFY_TASK_FAILED, 0, playback, 0, 0, 0});
    EXPECT_EQ(States(task)[0], 7u);
    EXPECT_TRUE(events.OfCode(NOTIFY_TASK_FAILED).empty());
    EXPECT_EQ(events.OfCode(NOTIFY_BACKUP_TASK_FINISHED, task).size(), 1u);
}

TEST_F(BackupTest, RecordListsGiveSpansDescriptionsAndLogs)
{
    backup_task_id task = Create(1, 1, BACKUP_FORMAT_PRIVATE, H10, H10 + 3600);
    backup_job_record job = Jobs(task)[0];
    // The first two records come in reverse order and overlap, giving one span of 1200 seconds.
    // The third has another type and stands apart with 100 more.
    record_list list = {Item(1, H10 + 300, H10 + 1200), Item(1, H10, H10 + 600), Item(0x100, H10 + 2000, H10 + 2100)};
    // The event carries only the address of the list, so the list has to outlive the call.
    Event e{NOTIFY_RECORD_LIST, 0, job.searchId, 0, reinterpret_cast<uintptr_t>(&list), 0};
    hub.OnPlaybackEvent(e);
    backup_task_record record;
    ASSERT_TRUE(manager.GetTask(task, &record));
    EXPECT_EQ(record.totalSeconds, 1200u + 100u);
    EXPECT_EQ(record.jobs[0].spans, (std::vector<std::pair<uint32_t, uint32_t>>{{H10, H10 + 1200},
                                                                                 {H10 + 2000, H10 + 2100}}));
    FakeWriter &w = FakeWriter::Get();
    ASSERT_EQ(w.fileLogs.size(), 1u);
    CXmlDocument doc(w.fileLogs[0]);
    EXPECT_STREQ(doc.FindNode("content/item/channelGUID")->GetText(), GuidToString(BackupChannel(1)).c_str());
    char name[256] = {};
    CLocalNodeBase *node = nullptr;
    GUID channel = BackupChannel(1);
    // The expected name is read from the node itself. The node is handed out by reference and has
    // to be given back with ReleaseNodePtr.
    GetNodeByGUID(&channel, &node);
    node->GetDisplayName(name, sizeof name);
    ReleaseNodePtr(&node);
    EXPECT_STREQ(doc.FindNode("content/item/channelName")->GetText(), name);
    EXPECT_STREQ(doc.FindNode("content/item/port")->GetText(), "0");
    ASSERT_EQ(w.detailLogs.size(), 1u);
    // The detail log keeps the three records as listed, while the record log holds the two merged
    // spans.
    EXPECT_EQ(w.detailLogs[0].size(), 3u);
    ASSERT_EQ(w.recordLogs.size(), 1u);
    EXPECT_EQ(w.recordLogs[0].size(), 2u);
}

TEST_F(BackupTest, SizeComesOnceEveryJobHasItsLength)
{
    backup_task_id task = Create(1, 3);
    std::vector<backup_job_record> jobs = Jobs(task);
    hub.OnPlaybackEvent(Event{NOTIFY_RECORD_DATA_LENGTH, 0, jobs[0].sizeId, 10, 0, 0});
    // A length of 0 is an answer like any other. If it were taken for a missing one, the size
    // would never be sent; the answers also come out of job order, and 10 + 0 + 32 makes 42.
    hub.OnPlaybackEvent(Event{NOTIFY_RECORD_DATA_LENGTH, 0, jobs[2].sizeId, 0, 0, 0});
    EXPECT_TRUE(events.OfCode(NOTIFY_BACKUP_TASK_SIZE).empty());
    hub.OnPlaybackEvent(Event{NOTIFY_RECORD_DATA_LENGTH, 0, jobs[1].sizeId, 32, 0, 0});
    std::vector<Event> size = events.OfCode(NOTIFY_BACKUP_TASK_SIZE, task);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0].dwParam, 42u);
    EXPECT_EQ(size[0].dwValue, 0u);
}

TEST_F(BackupTest, ProgressComesEveryTwentiethFrameWhenGrownAndBelowTheTotal)
{
    backup_task_id task = Create(1, 1, BACKUP_FORMAT_PRIVATE, H10, H10 + 3600);
    backup_job_record job = Jobs(task)[0];
    record_list list = {Item(1, H10, H10 + 600), Item(1, H10 + 1200, H10 + 1800)};
    hub.OnPlaybackEvent(Event{NOTIFY_RECORD_LIST, 0, job.searchId, 0, reinterpret_cast<uintptr_t>(&list), 0});
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    // Sends n progress events with the same frame time, so the number of frames and the recorded
    // time can be varied apart.
    auto frames = [&](int n, uint32_t t) {
        for (int i = 0; i < n; ++i)
            StreamEvent(NOTIFY_BACKUP_PROGRESS, job.playbackId, 0, t);
    };
    frames(19, H10 + 1500);
    EXPECT_TRUE(events.OfCode(NOTIFY_BACKUP_PROGRESS).empty());
    frames(1, H10 + 1500);
    std::vector<Event> progress = events.OfCode(NOTIFY_BACKUP_PROGRESS, task);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].dwParam, 900u);
    EXPECT_EQ(progress[0].dwValue, 1200u);
    // Not grown: nothing, however many frames.
    frames(40, H10 + 900);
    // H10 + 900 lies in the gap and counts as 600 seconds, less than the 900 already shown, so
    // progress never steps back.
    EXPECT_EQ(events.OfCode(NOTIFY_BACKUP_PROGRESS).size(), 1u);
    // The end is shown as total - 1, once.
    frames(20, H10 + 1800);
    // All 1200 seconds are done, but the dialogs get 1199: the full total is left to the finished
    // event. These 40 further frames reach the same value and send nothing.
    frames(40, H10 + 1800);
    progress = events.OfCode(NOTIFY_BACKUP_PROGRESS, task);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].dwParam, 1199u);
}

// The records a task did not write in full, from its written frames:
// within its window, by job and record; a record written whole is not
// named, one cut short is named from where it stopped, one without a frame
// whole; a task that wrote every record names none.
TEST_F(BackupTest, ShortfallsNameTheRecordsNotWrittenInFull)
{
    // The window cuts into records at both ends: the first starts 60 seconds before it and the
    // last runs 600 seconds past it. Only the part inside the window is owed.
    backup_task_id task = Create(1, 2, BACKUP_FORMAT_AVI, H10 + 60, H10 + 3000);
    std::vector<backup_job_record> jobs = Jobs(task);
    const record_list first = {Item(1, H10, H10 + 600), Item(1, H10 + 1200, H10 + 1800)};
    const record_list second = {Item(1, H10 + 2400, H10 + 3600)};
    hub.OnPlaybackEvent(Event{NOTIFY_RECORD_LIST, 0, jobs[0].searchId, 0, reinterpret_cast<uintptr_t>(&first), 0});
    hub.OnPlaybackEvent(Event{NOTIFY_RECORD_LIST, 0, jobs[1].searchId, 0, reinterpret_cast<uintptr_t>(&second), 0});
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    manager.ScheduleJobs(false);
    // Reports one written frame for each second from the first time up to, but not including, the
    // second.
    const auto frames = [&](const backup_job_record &job, uint32_t from, uint32_t to) {
        for (uint32_t t = from; t < to; ++t)
            StreamEvent(NOTIFY_BACKUP_PROGRESS, job.playbackId, 0, t);
    };
    // The first channel's first record from its key frame before the window
    // on; its second record cut after 100 s; the second channel nothing.
    frames(jobs[0], H10 + 50, H10 + 600);
    // The last second written is H10 + 1299, so the missing part starts at H10 + 1300. The 600
    // seconds between the two records belong to neither and are not reported.
    frames(jobs[0], H10 + 1200, H10 + 1300);
    std::vector<backup_shortfall> s = manager.Shortfalls(task);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].channel, jobs[0].channel);
    EXPECT_EQ(s[0].start, H10 + 1200);
    EXPECT_EQ(s[0].end, H10 + 1800);
    EXPECT_EQ(s[0].missingFrom, H10 + 1300);
    EXPECT_EQ(s[0].missingTo, H10 + 1800);
    EXPECT_FALSE(s[0].NothingWritten());
    EXPECT_EQ(s[1].channel, jobs[1].channel);
    EXPECT_EQ(s[1].start, H10 + 2400);
    EXPECT_EQ(s[1].end, H10 + 3000) << "as far as the window reaches";
    EXPECT_TRUE(s[1].NothingWritten());
    char name[256] = {};
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&jobs[1].channel, &node);
    ASSERT_NE(node, nullptr);
    node->GetDisplayName(name, sizeof name);
    ReleaseNodePtr(&node);
    // The shortfall carries the channel's display name, so a caller need not look up the node
    // again.
    EXPECT_EQ(s[1].channelName, name);
    // The reader gave no frames for either; then the second's write fails:
    // its record lacks them for the target's sake.
    EXPECT_FALSE(s[0].writeFailed);
    EXPECT_FALSE(s[1].writeFailed);
    // The write error changes the cause given for the second channel, not the stretch that is
    // missing. The first job has no error and keeps its flag clear.
    StreamEvent(NOTIFY_BACKUP_ERROR, jobs[1].playbackId, 0, 2);
    s = manager.Shortfalls(task);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FALSE(s[0].writeFailed) << "its job runs on";
    EXPECT_TRUE(s[1].writeFailed);
    // Written to the window's end: nothing is missing.
    frames(jobs[0], H10 + 1300, H10 + 1800);
    // Written seconds are still noted for a job that has already failed. Shortfalls goes by those
    // seconds and not by the job's state, so the list ends up empty.
    frames(jobs[1], H10 + 2400, H10 + 3000);
    EXPECT_TRUE(manager.Shortfalls(task).empty());
    EXPECT_TRUE(manager.Shortfalls(task + 1).empty()) << "an unknown task";
}

TEST_F(BackupTest, AcknowledgementsOfTaskStreamsReachTheReader)
{
    backup_task_id task = Create(1, 1);
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    uint32_t playback = Jobs(task)[0].playbackId;
    StreamEvent(NOTIFY_FRAME_ACK, playback, 27);
    // No task owns stream 9999, so its acknowledgement must be dropped; the exact comparison at
    // the end would show it.
    StreamEvent(NOTIFY_FRAME_ACK, 9999, 5);
    std::vector<std::string> acks;
    // Walks the scripted sources until the factory has no more, since the acknowledgement could
    // have reached any of them.
    for (size_t n = 0; HubSource *source = factory.Source(n); ++n)
        for (const std::string &call : source->Calls())
            if (call.rfind("AckFrame", 0) == 0)
                acks.push_back(call);
    EXPECT_EQ(acks, (std::vector<std::string>{"AckFrame " + std::to_string(playback) + " 27"}));
}

// With the scheduler running they leave the notification and go to the hub
// from the acknowledgement thread, in order; stopping forwards what is left.
TEST_F(BackupTest, AcknowledgementsGoThroughTheirThreadWhileTheSchedulerRuns)
{
    backup_task_id task = Create(1, 1);
    manager.StartBackupTask(task);
    manager.ScheduleJobs(false);
    uint32_t playback = Jobs(task)[0].playbackId;
    ASSERT_TRUE(manager.StartScheduler());
    for (uint32_t sequence = 1; sequence <= 50; ++sequence) {
        StreamEvent(NOTIFY_FRAME_ACK, playback, sequence);
        StreamEvent(NOTIFY_FRAME_ACK, 9999, sequence);
    }
    // Stopping comes before the calls are read: it forwards what is still queued, so all 50 are
    // there without waiting. Comparing the whole list proves the order, and that none was lost or
    // doubled.
    manager.StopScheduler();
    std::vector<std::string> acks, expected;
    for (size_t n = 0; HubSource *source = factory.Source(n); ++n)
        for (const std::string &call : source->Calls())
            if (call.rfind("AckFrame", 0) == 0)
                acks.push_back(call);
    for (uint32_t sequence = 1; sequence <= 50; ++sequence)
        expected.push_back("AckFrame " + std::to_string(playback) + " " + std::to_string(sequence));
    EXPECT_EQ(acks, expected);
}

TEST_F(BackupTest, FourExportsAtOnceWhileADialogObserverComesAndGoes)
{
    // From here the scheduler thread runs the rounds, so the test waits for states instead of
    // calling ScheduleJobs. Four tasks of one job each just fit the four running places, so all
    // can run together.
    ASSERT_TRUE(manager.StartScheduler());
    std::vector<backup_task_id> tasks;
    for (int n = 1; n <= 4; ++n) {
        tasks.push_back(Create(n, 1));
        ASSERT_TRUE(manager.StartBackupTask(tasks.back()));
    }
    std::atomic<bool> stop{false};
    // Adds and removes an observer without pause while the other threads raise events, so that
    // changes to the observer list meet notifications in progress.
    std::thread dialog([&] {
        TaskEvents dialogEvents;
        while (!stop) {
            manager.AddObserver(&dialogEvents);
            manager.RemoveObserver(&dialogEvents);
        }
    });
    // Each playback ends once its job runs; the hub's end frame reaches the
    // backup stream, which has nothing left to write.
    std::vector<std::thread> readers;
    // The task id is captured by value because the loop variable changes before the thread may
    // have read it.
    for (backup_task_id task : tasks)
        readers.emplace_back([&, task] {
            EXPECT_TRUE(kivotest::WaitUntil([&] { return States(task)[0] == BACKUP_JOB_RUNNING; },
                                            std::chrono::seconds(20), "the job to run"));
            hub.OnPlaybackEvent(Event{NOTIFY_STREAM_END, 0, Jobs(task)[0].playbackId, 0, 0, 0});
        });
    for (std::thread &t : readers)
        t.join();
    EXPECT_TRUE(kivotest::WaitUntil([&] { return events.OfCode(NOTIFY_BACKUP_TASK_FINISHED).size() == 4; },
                                    std::chrono::seconds(20), "four exports to finish"));
    // A job's place is freed by a scheduler round after its end, so the finished events alone do
    // not show it and the count needs its own wait.
    EXPECT_TRUE(kivotest::WaitUntil([&] { return manager.RunningCount() == 0; }, std::chrono::seconds(20),
                                    "the running places to be freed"));
    // The dialog thread is kept going until all places are free, so it overlaps the whole run, and
    // is joined before the scheduler stops.
    stop = true;
    dialog.join();
    manager.StopScheduler();
    for (const Event &e : events.OfCode(NOTIFY_BACKUP_TASK_FINISHED))
        EXPECT_EQ(e.dwParam, 0u);
}

} // namespace backup_manager_test
