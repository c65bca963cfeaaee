// The rule that clears a pane whose channel recorded nothing at the play
// position: its records and its last picture against the position, two
// seconds of slack either way; once cleared it is named again only after a
// picture of its own.
#include "interface/windows/stale_panes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace stale_panes_test {

namespace {

constexpr uint32_t T = 1709632800; // 2024-03-05 10:00:00 UTC

record_list Records(std::initializer_list<std::pair<uint32_t, uint32_t>> spans)
{
    record_list out;
    for (const auto &[start, end] : spans) {
        record_list_item r{};
        r.start = start;
        r.end = end;
        r.type = 2;
        out.push_back(r);
    }
    return out;
}

TEST(StalePanes, APaneIsClearedWhereItsChannelRecordedNothingAndItsPictureIsOfAnotherTime)
{
    const record_list one = Records({{T, T + 100}});
    const record_list two = Records({{T, T + 100}, {T + 300, T + 400}});
    const record_list open = Records({{T, 0}});
    const record_list none;
    const struct {
        const char *what;
        const record_list *records;
        std::optional<uint32_t> last; // the pane's last picture
        uint32_t position;
        bool cleared;
    } cases[] = {
        {"inside its record", &one, T + 50, T + 60, false},
        {"past the record's end by the slack", &one, T + 90, T + 102, false},
        {"past the record's end by more", &one, T + 90, T + 103, true},
        {"before the record's start by the slack", &one, std::nullopt, T - 2, false},
        {"before the record's start by more", &one, std::nullopt, T - 3, true},
        {"no record, its picture two seconds behind", &none, T + 103, T + 105, false},
        {"no record, its picture three seconds behind", &none, T + 102, T + 105, true},
        {"in reverse, its picture two seconds ahead", &one, T + 152, T + 150, false},
        {"in reverse, its picture further ahead", &one, T + 200, T + 150, true},
        {"between two records", &two, T + 100, T + 200, true},
        {"in the later record", &two, T + 100, T + 350, false},
        {"a record still being written", &open, T + 10, T + 10000, false},
        {"records not known yet", nullptr, T + 10, T + 10000, false},
    };
    for (const auto &c : cases) {
        StalePanes stale;
        if (c.last)
            stale.OnPicture(3, *c.last);
        const std::vector<int> cleared = stale.ToClear(c.position, {{3, c.records}});
        EXPECT_EQ(cleared, c.cleared ? std::vector<int>{3} : std::vector<int>{}) << c.what;
        EXPECT_EQ(stale.Cleared(), cleared) << c.what;
    }
}

TEST(StalePanes, AClearedPaneIsNamedOnceAndAgainOnlyAfterAPictureOfItsOwn)
{
    const record_list early = Records({{T, T + 100}});
    const record_list late = Records({{T, T + 100}, {T + 300, T + 400}});
    StalePanes stale;
    stale.OnPicture(0, T + 99);
    stale.OnPicture(1, T + 99);
    // Play runs on past both records; only pane 1's channel records again.
    EXPECT_EQ(stale.ToClear(T + 120, {{0, &early}, {1, &late}, {2, &early}}), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(stale.ToClear(T + 150, {{0, &early}, {1, &late}, {2, &early}}).empty()) << "cleared already";
    // Its channel's recording begins: pane 1 shows it again and follows.
    stale.OnPicture(1, T + 300);
    EXPECT_EQ(stale.Cleared(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(stale.ToClear(T + 301, {{0, &early}, {1, &late}}).empty());
    // A late picture of the earlier time shows in pane 0: cleared again.
    stale.OnPicture(0, T + 100);
    EXPECT_EQ(stale.ToClear(T + 301, {{0, &early}, {1, &late}}), std::vector<int>{0});
    // Another channel in pane 0: what it held is forgotten.
    stale.Forget(0);
    EXPECT_EQ(stale.Cleared(), std::vector<int>{2});
    stale.Clear();
    EXPECT_TRUE(stale.Cleared().empty());
}

} // namespace

} // namespace stale_panes_test
