// The stall watch of the end-to-end runs: its clock is the other panes'
// pictures, never the wall clock.
#include "stall_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace stall_watch_test {

namespace {

using e2etest::StallWatch;

// Rounds of three panes' picture counts; a pane missing from a round does
// not play in it.
struct Case {
    const char *what;
    std::vector<std::map<int, size_t>> rounds;
    std::vector<int> stalled; // in the order they were named
};

TEST(StallWatch, NamesAPaneThatStopsWhileEveryOtherGoesOn)
{
    const Case cases[] = {
        {"all go on slowly", {{{1, 0}, {2, 0}, {3, 0}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 2}, {2, 2}, {3, 2}}}, {}},
        {"pane 3 stops after its first picture, the others gain 9",
         {{{1, 0}, {2, 0}, {3, 0}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 9}, {2, 9}, {3, 1}}},
         {}},
        {"... and 10", {{{1, 0}, {2, 0}, {3, 0}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 11}, {2, 11}, {3, 1}}}, {3}},
        {"named once",
         {{{1, 0}, {2, 0}, {3, 0}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 1}, {2, 11}, {3, 11}}, {{1, 1}, {2, 30}, {3, 30}}},
         {1}},
        {"one other still", {{{1, 0}, {2, 0}, {3, 0}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 11}, {2, 1}, {3, 1}}}, {}},
        {"before its first picture the bound is 40",
         {{{1, 0}, {2, 0}, {3, 0}}, {{1, 39}, {2, 39}, {3, 0}}, {{1, 40}, {2, 40}, {3, 0}}},
         {3}},
        {"a pane that stopped playing is left alone",
         {{{1, 0}, {2, 0}, {3, 0}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 60}, {2, 60}}},
         {}},
        {"a pane playing again counts from there",
         {{{1, 1}, {2, 1}, {3, 1}},
          {{1, 30}, {2, 30}},
          {{1, 69}, {2, 69}, {3, 1}},
          {{1, 108}, {2, 108}, {3, 1}},
          {{1, 109}, {2, 109}, {3, 1}}},
         {3}},
        {"alone it never stalls", {{{1, 1}}, {{1, 1}}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StallWatch watch(10, 40);
        std::vector<int> named;
        for (const auto &round : c.rounds)
            for (int pane : watch.Check(round))
                named.push_back(pane);
        EXPECT_EQ(named, c.stalled);
    }
}

TEST(StallWatch, AResetStartsANewWait)
{
    StallWatch watch(10, 40);
    watch.Check({{1, 1}, {2, 1}});
    watch.Check({{1, 5}, {2, 2}});
    watch.Reset();
    // Pane 2 had its picture before the wait: the first bound holds again.
    watch.Check({{1, 5}, {2, 2}});
    EXPECT_TRUE(watch.Check({{1, 44}, {2, 2}}).empty());
    EXPECT_EQ(watch.Check({{1, 45}, {2, 2}}), std::vector<int>{2});
}

} // namespace

} // namespace stall_watch_test
