// The pending record searches a dialog keeps: a channel node without its
// GUID is reported and passed over, a search the hub refuses (id 0) or
// that does not start is not kept (one that does not start never answers,
// so it is closed again), and the rest wait until each is forgotten or all
// are closed at once.
#include "interface/links/playback_links.h"
#include "interface/links/record_searches.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace record_searches_test {

namespace {

typedef std::vector<std::string> Lines;

// Node n has the GUID {n}, but node 9 has none; the search of node 2 is
// refused and the one of node 3 does not start. Search ids are 100 + n.
class Links : public PlaybackLinks {
public:
    uint32_t OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask, uint32_t kind,
                              uint8_t option) override
    {
        calls.push_back("open " + std::to_string(channel.Data1) + " " + std::to_string(start) + " " +
                        std::to_string(end) + " " + std::to_string(typeMask) + " " + std::to_string(kind) + " " +
                        std::to_string(option));
        return channel.Data1 == 2 ? 0 : 100 + channel.Data1;
    }
    bool StartStream(uint32_t id) override
    {
        calls.push_back("start " + std::to_string(id));
        return id != 103;
    }
    void CloseStream(uint32_t id) override { calls.push_back("close " + std::to_string(id)); }
    bool NodeGuid(unsigned node, GUID *out) override
    {
        if (node == 9)
            return false;
        *out = GUID{node, 0, 0, {}};
        return true;
    }

    Lines calls;
};

} // namespace

TEST(UIRecordSearches, OnlyStartedSearchesWaitUntilForgottenOrClosed)
{
    Links links;
    RecordSearches searches(links);
    wintest::ExpectReports reports;
    searches.Open({1, 9, 2, 3, 4}, 1000, 2000, 31, "Dialog", ReportId(77));
    EXPECT_EQ(links.calls, (Lines{"open 1 1000 2000 31 259 1", "start 101", "open 2 1000 2000 31 259 1",
                                  "open 3 1000 2000 31 259 1", "start 103", "close 103", "open 4 1000 2000 31 259 1",
                                  "start 104"}));
    EXPECT_EQ(reports.Places(), Lines{"Dialog:77"});
    EXPECT_EQ(searches.Count(), 2u);
    for (const uint32_t id : {101u, 104u})
        EXPECT_TRUE(searches.Has(id)) << id;
    for (const uint32_t id : {0u, 102u, 103u})
        EXPECT_FALSE(searches.Has(id)) << id;

    EXPECT_TRUE(searches.Forget(101));
    EXPECT_FALSE(searches.Forget(101)) << "forgotten once";
    EXPECT_FALSE(searches.Has(101));
    links.calls.clear();
    searches.Open({1}, 3000, 4000, 1, "Dialog", ReportId(77));
    searches.CloseAll();
    EXPECT_EQ(links.calls, (Lines{"open 1 3000 4000 1 259 1", "start 101", "close 101", "close 104"}));
    EXPECT_EQ(searches.Count(), 0u);
    links.calls.clear();
    searches.CloseAll();
    EXPECT_TRUE(links.calls.empty()) << "each search is closed once";
}

} // namespace record_searches_test
