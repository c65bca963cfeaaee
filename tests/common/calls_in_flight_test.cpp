#include "common/calls_in_flight.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace calls_in_flight_test {

// A call counts against its callee only, and BusyElsewhere leaves out the
// asking thread's own calls: an owner checking under its lock neither
// waits for itself nor misses another thread's call.
TEST(CallsInFlight, BusyElsewhereSeesOnlyOtherThreadsCallsToTheCallee)
{
    CCallsInFlight calls;
    int a = 0, b = 0;
    calls.Enter(&a);
    EXPECT_TRUE(calls.Busy(&a));
    EXPECT_FALSE(calls.BusyElsewhere(&a));
    calls.WaitFor(&a); // its own call: returns at once

    std::promise<void> entered, release, left;
    std::thread other([&] {
        calls.Enter(&a);
        entered.set_value();
        release.get_future().wait();
        calls.Leave(&a);
        left.set_value();
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(calls.BusyElsewhere(&a));
    EXPECT_FALSE(calls.BusyElsewhere(&b));
    calls.Leave(&a);
    EXPECT_TRUE(calls.BusyElsewhere(&a)) << "the other thread's call is still under way";
    release.set_value();
    calls.WaitFor(&a);
    EXPECT_FALSE(calls.BusyElsewhere(&a));
    EXPECT_FALSE(calls.Busy(&a));
    EXPECT_EQ(left.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    other.join();
}

} // namespace calls_in_flight_test
