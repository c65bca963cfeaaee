// The store's life against exports on other threads: AVPSTORE_Quit waits for
// the exports inside the store, and an export that comes while Quit runs or
// after it fails with AVPSTORE_ERR_STORE_CLOSED instead of using a store that
// is being deleted. Runs under ThreadSanitizer and AddressSanitizer.
#include "avpstore.h"
#include "platform/last_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace store_life_test {

namespace {

using namespace std::chrono_literals;

// One round of exports; counts calls that found the store and calls that
// found it closed, and flags any other outcome.
struct ExportRound {
    std::atomic<int> live{0};
    std::atomic<int> closed{0};
    std::atomic<int> wrong{0};

    void Run()
    {
        // A setting: true on a live store.
        if (AVPSTORE_SetDoubleStream(false))
            ++live;
        else
            Closed();
        // A task export on a handle that never existed.
        void *out = nullptr;
        if (AVPSTORE_GetTaskNext(0x7fffffff, &out) != -1)
            ++wrong;
        else if (AVPSTORE_GetLastError() == AVPSTORE_ERR_INVALID_TASK)
            ++live;
        else
            Closed();
        // A search builds a task against the store and destroys it.
        GUID channel{};
        if (avp_task_handle task = AVPSTORE_CreateSearchRecordDate(&channel)) {
            ++live;
            AVPSTORE_DestroyTask(task);
        } else if (AVPSTORE_GetLastError() == AVPSTORE_ERR_STORE_CLOSED) {
            ++closed;
        }
    }

    void Closed()
    {
        if (AVPSTORE_GetLastError() == AVPSTORE_ERR_STORE_CLOSED)
            ++closed;
        else
            ++wrong;
    }
};

TEST(StoreLife, ExportsOnOtherThreadsWhileQuitRunsWorkOrFailCleanly)
{
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    ExportRound round;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            while (!stop)
                round.Run();
        });
    EXPECT_TRUE(kivotest::WaitUntil([&] { return round.live >= 200; }, 30s, "exports on the live store"));
    AVPSTORE_Quit();
    int closedAtQuit = round.closed;
    EXPECT_TRUE(kivotest::WaitUntil([&] { return round.closed >= closedAtQuit + 40; }, 30s,
                                    "exports failing after the quit"));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(round.wrong, 0);

    // After the quit every export fails cleanly, and nothing makes a store
    // but AVPSTORE_Initial.
    const struct {
        const char *call;
        bool (*failed)();
    } after[] = {
        {"SetDoubleStream", [] { return !AVPSTORE_SetDoubleStream(true); }},
        {"AddPlayBackDir", [] { return AVPSTORE_AddPlayBackDir("/nonexistent", nullptr) == 0; }},
        {"CreateSearchTag", [] { return AVPSTORE_CreateSearchTag(0, 100) == 0; }},
        {"CreatePlayback", [] { return AVPSTORE_CreatePlayback(nullptr, 1, 0, 100) == 0; }},
        {"GetChRecordDataLen", [] { return AVPSTORE_GetChRecordDataLen(nullptr, ~0u, 0, 100) == 0; }},
        {"GetTaskNext", [] {
             void *out = nullptr;
             return AVPSTORE_GetTaskNext(1, &out) == -1;
         }},
        {"DestroyTask", [] { return !AVPSTORE_DestroyTask(1); }},
        {"SetRecordCover", [] { return !AVPSTORE_SetRecordCover(true); }},
    };
    for (const auto &c : after) {
        plat::SetLastError(0);
        EXPECT_TRUE(c.failed()) << c.call;
        EXPECT_EQ(AVPSTORE_GetLastError(), AVPSTORE_ERR_STORE_CLOSED) << c.call;
    }
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    EXPECT_TRUE(AVPSTORE_SetDoubleStream(true));
    AVPSTORE_Quit();
}

TEST(StoreLife, QuitsOnSeveralThreadsAllReturnAndTheStoreStartsAgain)
{
    for (int rep = 0; rep < 20; ++rep) {
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        std::vector<std::thread> quits;
        for (int i = 0; i < 3; ++i)
            quits.emplace_back([] { AVPSTORE_Quit(); });
        for (std::thread &t : quits)
            t.join();
        EXPECT_FALSE(AVPSTORE_SetDoubleStream(true)) << "round " << rep;
    }
    // A quit without a store does nothing.
    AVPSTORE_Quit();
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    EXPECT_TRUE(AVPSTORE_SetDoubleStream(false));
    AVPSTORE_Quit();
}

} // namespace

} // namespace store_life_test
