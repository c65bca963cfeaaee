// Multi-thread mode: the worker pool's life with its decoder, a refused
// thread start, and decoding that matches single-thread mode call by call.
#include "hevc_harness.h"
#include "mt_calls.h"
#include "stream_table.h"
#include "support/test_support.h"

#include "hevcdec/hevc_mt.h"
#include "hevcdec/hevc_thread_pool.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mt_decoder_test {

namespace {

using namespace hevctest;
using namespace hevcmt;

// Whether the kernel lists n threads, waiting for threads that were joined
// to leave the list: a join returns when the thread's exit clears its id,
// which comes before the kernel takes the thread out of /proc/self/task,
// so on a busy machine a joined thread can stay listed for a while.
int TaskCount();

::testing::AssertionResult TasksSettleAt(int n)
{
    int last = 0;
    ::testing::AssertionResult settled = kivotest::WaitUntil([&] { return (last = TaskCount()) <= n; }, std::chrono::seconds(10),
                                             "joined threads to leave /proc/self/task");
    if (!settled)
        return settled << " (" << last << " listed, " << n << " expected)";
    if (last != n)
        return ::testing::AssertionFailure() << last << " threads listed, " << n << " expected";
    return ::testing::AssertionSuccess();
}

// Threads of this process, as the kernel lists them.
int TaskCount()
{
    // The thread sanitizer starts a helper thread of its own along with the
    // first thread a program makes: make one first, so that it is counted
    // from the start and never taken for a worker, and wait until that one
    // has left the list itself.
    static const bool warmed = [] {
        pid_t tid = 0;
        std::thread([&] { tid = pid_t(syscall(SYS_gettid)); }).join();
        const std::string entry = "/proc/self/task/" + std::to_string(tid);
        EXPECT_TRUE(kivotest::WaitUntil([&] { return access(entry.c_str(), F_OK) != 0; }, std::chrono::seconds(10),
                                        "the first thread to leave /proc/self/task"));
        return true;
    }();
    (void)warmed;
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int32_t Square(void *arg)
{
    const int32_t v = *static_cast<int32_t *>(arg);
    return v * v;
}

TEST(HevcThreadPool, GivesEachJobsResultToItsWaiterWithAtMostFourOutstanding)
{
    HevcThreadPool pool(kHevcMtWorkers);
    ASSERT_TRUE(pool.Start());
    EXPECT_EQ(pool.Running(), kHevcMtWorkers);
    // Round-robin as the dispatch does it: before reusing a slot, wait for its last job.
    int32_t args[kHevcMtWorkers] = {};
    bool busy[kHevcMtWorkers] = {};
    long sum = 0, want = 0;
    for (int32_t job = 0; job < 40; ++job) {
        const int w = job % kHevcMtWorkers;
        if (busy[w])
            sum += pool.Wait(&args[w]);
        args[w] = job;
        busy[w] = true;
        want += long(job) * job;
        pool.Run(&Square, &args[w]);
    }
    for (int w = 0; w < kHevcMtWorkers; ++w)
        if (busy[w])
            sum += pool.Wait(&args[w]);
    EXPECT_EQ(sum, want);
}

// A thread done with a job looks out for the next one only for a while: an
// idle pool's threads all end up asleep, and a job still wakes one.
TEST(HevcThreadPool, IdleThreadsSleepAfterLookingOutAndAJobWakesOne)
{
    HevcThreadPool pool(kHevcMtWorkers);
    ASSERT_TRUE(pool.Start());
    int32_t arg = 3;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(kivotest::WaitUntil([&] { return pool.Sleeping() == kHevcMtWorkers; }, std::chrono::seconds(10),
                                        "the idle threads to sleep"))
            << "round " << round;
        pool.Run(&Square, &arg);
        EXPECT_EQ(pool.Wait(&arg), 9) << "round " << round;
    }
}

struct GatedJob {
    std::atomic<bool> open{false};
    std::atomic<bool> done{false};
    int32_t iValue = 0;
};

// Waits (bounded) for its gate; gives its value, or -1 if the gate stayed shut.
int32_t Gated(void *arg)
{
    auto *job = static_cast<GatedJob *>(arg);
    const bool opened = kivotest::WaitUntil([&] { return job->open.load(); }, std::chrono::seconds(10), "the gate");
    job->done.store(true);
    return opened ? job->iValue : -1;
}

// The calling thread sleeps only until the first job is finished, then
// looks out for the rest: that job is over by then, the other may still
// run, and both results stay for their waiters.
TEST(HevcThreadPool, WaitForFirstReturnsOnceOneJobIsFinishedAndTakesNone)
{
    HevcThreadPool pool(kHevcMtWorkers);
    ASSERT_TRUE(pool.Start());
    GatedJob held, quick;
    held.iValue = 5;
    quick.iValue = 7;
    quick.open.store(true);
    pool.Run(&Gated, &held);
    pool.Run(&Gated, &quick);
    pool.WaitForFirst();
    EXPECT_TRUE(quick.done.load());
    EXPECT_FALSE(held.done.load());
    held.open.store(true);
    EXPECT_EQ(pool.Wait(&held), 5);
    EXPECT_EQ(pool.Wait(&quick), 7);
}

TEST(HevcThreadPool, StopJoinsEveryThread)
{
    const int before = TaskCount();
    {
        HevcThreadPool pool(kHevcMtWorkers);
        ASSERT_TRUE(pool.Start());
        EXPECT_EQ(TaskCount(), before + kHevcMtWorkers);
    }
    EXPECT_TRUE(TasksSettleAt(before));
}

TEST(HevcMtDecoder, DeleteJoinsTheFourWorkersAndFreesEveryBlock)
{
    const int before = TaskCount();
    Harness h;
    HEVCD_INIT_PARAM p = h.Param();
    p.eThreadType = HEVCD_MULTI_THREAD;
    HEVCD_HANDLE handle = nullptr;
    ASSERT_EQ(HEVCD_Create(&handle, &p), HEVCD_OK);
    EXPECT_EQ(HevcMtRunningWorkers(static_cast<HevcDecoder *>(handle)), 4) << "a decoder runs four workers";
    EXPECT_EQ(TaskCount(), before + 4);
    ASSERT_EQ(HEVCD_Delete(handle), HEVCD_OK);
    EXPECT_TRUE(TasksSettleAt(before));
    EXPECT_TRUE(h.liveBlocks.empty());
    EXPECT_EQ(h.freeOfUnknown, 0);
}

TEST(HevcMtDecoder, SingleThreadModeStartsNoWorker)
{
    const int before = TaskCount();
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HevcMtRunningWorkers(static_cast<HevcDecoder *>(handle)), 0);
    EXPECT_EQ(TaskCount(), before);
}

// Each of the four starts refused in turn; the fifth start is not one of a
// decoder's, so refusing it leaves the creation whole.
TEST(HevcMtDecoder, RefusedThreadStartFailsCreateAndLeavesNothing)
{
    const int before = TaskCount();
    for (int32_t refused = 1; refused <= kHevcMtWorkers + 1; ++refused) {
        SCOPED_TRACE(refused);
        Harness h;
        HEVCD_INIT_PARAM p = h.Param();
        p.eThreadType = HEVCD_MULTI_THREAD;
        HEVCD_HANDLE handle = reinterpret_cast<HEVCD_HANDLE>(0x1234);
        g_iHevcFailThreadStart = refused;
        const HEVCD_ERROR rc = HEVCD_Create(&handle, &p);
        g_iHevcFailThreadStart = 0;
        if (refused <= kHevcMtWorkers) {
            EXPECT_EQ(rc, 0xE0404008u);
            EXPECT_EQ(handle, reinterpret_cast<HEVCD_HANDLE>(0x1234));
            EXPECT_TRUE(h.liveBlocks.empty());
            EXPECT_TRUE(TasksSettleAt(before));
            ASSERT_EQ(h.logs.size(), 1u);
            EXPECT_EQ(h.logs[0].level, 0);
        } else {
            EXPECT_EQ(rc, HEVCD_OK);
            EXPECT_TRUE(TasksSettleAt(before + kHevcMtWorkers));
            EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
            EXPECT_TRUE(h.liveBlocks.empty());
        }
    }
}

// Each block multi-thread mode adds to a decoder (its own state, per worker
// a record, its CTU record with what it keeps of a row for the filters and
// a row backup, the list of removed bytes, and the ring of CTU records of
// segments decoded in stages) refused in turn: Create
// fails with 0xE0404008 and leaves no block and no thread behind.
TEST(HevcMtDecoder, RefusedWorkerBlockFailsCreateAndLeavesNothing)
{
    const int before = TaskCount();
    int calls[2] = {};
    for (int32_t type : {HEVCD_SINGLE_THREAD, HEVCD_MULTI_THREAD}) {
        Harness h;
        HEVCD_INIT_PARAM p = h.Param();
        p.eThreadType = type;
        HEVCD_HANDLE handle = nullptr;
        ASSERT_EQ(HEVCD_Create(&handle, &p), HEVCD_OK);
        calls[type] = h.mallocCalls;
        EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
    }
    ASSERT_EQ(calls[1] - calls[0], 3 + 3 * kHevcMtWorkers);
    for (int refused = calls[0] + 1; refused <= calls[1]; ++refused) {
        SCOPED_TRACE(refused);
        Harness h;
        h.refuseCall = refused;
        HEVCD_INIT_PARAM p = h.Param();
        p.eThreadType = HEVCD_MULTI_THREAD;
        HEVCD_HANDLE handle = nullptr;
        EXPECT_EQ(HEVCD_Create(&handle, &p), 0xE0404008u);
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(h.liveBlocks.empty());
        EXPECT_EQ(h.freeOfUnknown, 0);
        EXPECT_TRUE(TasksSettleAt(before));
    }
}

// Every stream of the table, in both output orders: the same results,
// statuses, consumed bytes, time stamps and pictures, call by call, with
// one, two and four workers, and with the portable kernels. The rows are
// shared out over four tests of each kind, so that each stays short under
// the thread sanitizer.
constexpr int kTableShards = 4;

struct TableCase {
    int32_t workers;
    bool portable;
    int shard;
};

class HevcMtTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(HevcMtTable, EveryTableStreamDecodesAsInSingleThreadMode)
{
    const TableCase c = GetParam();
    const std::vector<std::string> &rows = StreamTableRows();
    size_t withPictures = 0, taken = 0;
    for (size_t r = size_t(c.shard); r < rows.size(); r += kTableShards, ++taken) {
        const std::string &row = rows[r];
        const std::vector<uint8_t> data = ReadBytes(StreamTableFile(row, ".hevc"));
        for (int32_t order : {HEVCD_DECODE_ORDER, HEVCD_DISPLAY_ORDER}) {
            DecodeOptions opt;
            opt.workers = c.workers;
            opt.portable = c.portable;
            const auto single = DecodeCalls(data, HEVCD_SINGLE_THREAD, order);
            const auto multi = DecodeCalls(data, HEVCD_MULTI_THREAD, order, opt);
            const long at = FirstDifferentCall(single, multi);
            EXPECT_EQ(at, -1) << row << " order " << order << ": calls " << single.size() << " vs "
                              << multi.size();
            withPictures += PictureCalls(single) > 0;
        }
    }
    // Rows the decoder refuses (other chroma formats) give no pictures in
    // either mode; most rows must, or the comparison shows nothing.
    EXPECT_GT(withPictures, taken);
}

std::vector<TableCase> TableCases()
{
    std::vector<TableCase> cases;
    for (const auto &[workers, portable] : {std::pair{1, false}, {2, false}, {4, false}, {4, true}})
        for (int shard = 0; shard < kTableShards; ++shard)
            cases.push_back({workers, portable, shard});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Workers, HevcMtTable, ::testing::ValuesIn(TableCases()),
                         [](const ::testing::TestParamInfo<TableCase> &info) {
                             return std::to_string(info.param.workers) + (info.param.portable ? "Portable" : "") +
                                    "Shard" + std::to_string(info.param.shard);
                         });

// Damaged input and a flush in the middle of a stream (decoding goes on
// after it): the same calls as in single-thread mode, errors included, with
// each count of workers, one test each so that they run side by side (all
// three in one ran past the time limit under the thread sanitizer).
class HevcMtDamaged : public testing::TestWithParam<int> {};

TEST_P(HevcMtDamaged, DamagedStreamsAndMidStreamFlushGiveSingleThreadResults)
{
    const int workers = GetParam();
    const std::vector<std::string> &rows = StreamTableRows();
    size_t errors = 0;
    int32_t restored = 0;
    for (size_t r = 0; r < rows.size(); r += 8) {
        const std::vector<uint8_t> data = ReadBytes(StreamTableFile(rows[r], ".hevc"));
        std::vector<uint8_t> flipped = data, cut = data, holed = data;
        for (size_t i = 100; i < flipped.size(); i += 997)
            flipped[i] ^= 0x55;
        cut.resize(cut.size() * 2 / 3);
        holed.erase(holed.begin() + long(holed.size() / 3), holed.begin() + long(holed.size() / 2));
        const std::pair<const char *, const std::vector<uint8_t> *> cases[] = {
            {"flipped", &flipped}, {"cut", &cut}, {"holed", &holed}, {"whole", &data}};
        for (const auto &[name, bytes] : cases) {
            const size_t mid = bytes->size() / 2;
            const auto single = DecodeCalls(*bytes, HEVCD_SINGLE_THREAD, HEVCD_DISPLAY_ORDER, {mid});
            MtCounts counts;
            DecodeOptions opt{mid};
            opt.workers = workers;
            opt.counts = &counts;
            const auto multi = DecodeCalls(*bytes, HEVCD_MULTI_THREAD, HEVCD_DISPLAY_ORDER, opt);
            EXPECT_EQ(FirstDifferentCall(single, multi), -1) << rows[r] << " " << name << ", " << workers;
            restored += counts.restored;
            errors += ErrorCalls(single);
        }
    }
    // The damage must reach the decoder's error paths and make rows that
    // started early be put back, or this shows nothing.
    EXPECT_GT(errors, 0u);
    EXPECT_GT(restored, 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, HevcMtDamaged, testing::Values(1, 2, 4));

TEST(HevcMtDecoder, TwoDecodersAtOnceEachDecodeAsInSingleThreadMode)
{
    const std::vector<std::string> &rows = StreamTableRows();
    ASSERT_GE(rows.size(), 2u);
    const std::string names[2] = {rows.front(), rows.back()};
    std::vector<uint8_t> data[2];
    std::vector<CallResult> want[2], got[2];
    for (int i = 0; i < 2; ++i) {
        data[i] = ReadBytes(StreamTableFile(names[i], ".hevc"));
        want[i] = DecodeCalls(data[i], HEVCD_SINGLE_THREAD, HEVCD_DISPLAY_ORDER);
    }
    std::thread other([&] { got[1] = DecodeCalls(data[1], HEVCD_MULTI_THREAD, HEVCD_DISPLAY_ORDER); });
    got[0] = DecodeCalls(data[0], HEVCD_MULTI_THREAD, HEVCD_DISPLAY_ORDER);
    other.join();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(FirstDifferentCall(want[i], got[i]), -1) << names[i];
}

} // namespace

} // namespace mt_decoder_test
