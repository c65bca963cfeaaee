#include "common/callback_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace callback_list_test {

namespace {

struct Callee {
    explicit Callee(std::string n) : name(std::move(n)) {}
    std::string name;
    std::function<void(Callee *)> inside; // what the callee does in its call
    int calls = 0;
};

} // namespace

// What a callee may do to the list from inside its own call, and who is
// called in that round and the next.
TEST(CallbackList, ACalleeMayChangeTheListInsideItsOwnCall)
{
    struct Case {
        const char *what;
        std::function<void(CCallbackList<Callee> &, Callee &a, Callee &b, Callee &c)> inside; // done by b
        std::string firstRound, secondRound;
    };
    const Case cases[] = {
        {"b removes itself", [](auto &l, auto &, auto &b, auto &) { l.Remove(&b); }, "abc", "ac"},
        {"b removes c, after it", [](auto &l, auto &, auto &, auto &c) { l.Remove(&c); }, "ab", "ab"},
        {"b removes a, before it", [](auto &l, auto &a, auto &, auto &) { l.Remove(&a); }, "abc", "bc"},
        {"b adds a again", [](auto &l, auto &a, auto &, auto &) { l.Add(&a); }, "abc", "abca"},
        {"b removes all", [](auto &l, auto &a, auto &b, auto &c) { l.Remove(&a), l.Remove(&b), l.Remove(&c); },
         "ab", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CCallbackList<Callee> list;
        Callee a("a"), b("b"), cc("c");
        bool done = false;
        b.inside = [&](Callee *) {
            if (!done)
                c.inside(list, a, b, cc);
            done = true;
        };
        for (Callee *x : {&a, &b, &cc})
            list.Add(x);
        for (const std::string &expected : {c.firstRound, c.secondRound}) {
            std::string order;
            list.ForEach([&](Callee *x) {
                order += x->name;
                if (x->inside)
                    x->inside(x);
            });
            EXPECT_EQ(order, expected);
        }
    }
}

TEST(CallbackList, ACalleeAddedTwiceIsCalledTwiceAndRemovedOnce)
{
    CCallbackList<Callee> list;
    Callee a("a");
    list.Add(&a);
    list.Add(&a);
    list.ForEach([](Callee *x) { ++x->calls; });
    EXPECT_EQ(a.calls, 2);
    list.Remove(&a);
    EXPECT_EQ(list.Size(), 1u);
    list.ForEach([](Callee *x) { ++x->calls; });
    EXPECT_EQ(a.calls, 3);
}

// A callee runs with the list's lock free: another thread adds, removes and
// runs rounds meanwhile. Removing the callee itself waits until its call
// has returned.
TEST(CallbackList, RemovalWaitsForTheCallInFlightOnly)
{
    CCallbackList<Callee> list;
    Callee slow("slow"), other("other");
    list.Add(&slow);
    list.Add(&other);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        list.ForEach([&](Callee *x) {
            if (x == &slow) {
                entered.set_value();
                EXPECT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready);
                returned = true;
            }
            ++x->calls;
        });
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // Not held by the call in flight: another round, an add and another
    // callee's removal.
    Callee late("late");
    list.Add(&late);
    list.ForEach([](Callee *x) {
        if (x->name != "slow")
            ++x->calls;
    });
    EXPECT_EQ(late.calls, 1);
    list.Remove(&late);

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        list.Remove(&slow);
        removed = true;
        EXPECT_TRUE(returned) << "Remove returned while the call was in flight";
    });
    // The removal has unlinked the callee and now waits for its call.
    for (int i = 0; i < 30000 && list.Size() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_FALSE(removed);
    release.set_value();
    remover.join();
    caller.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(slow.calls, 1);
    EXPECT_EQ(other.calls, 2);
}

} // namespace callback_list_test
