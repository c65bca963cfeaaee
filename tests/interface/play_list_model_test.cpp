// The play list's model without a window: the sources with their channel
// nodes and what each lists, the days a date answer places under a source
// (oldest first, a day and a channel once), the channels a disk took from
// another source that go when their dates end without a day, the searches
// pending, and what a double click plays.
#include "interface/windows/play_list_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace play_list_model_test {

namespace {

typedef std::vector<uint32_t> Nodes;

// Channel 2 gets Data1 0xB1000002 and a last byte of 2, so two records made with the same n name
// one channel whatever their names. The source tests rely on this to list one channel under two
// sources.
PlayListModel::ChannelRecord Record(uint8_t n, const std::string &name)
{
    PlayListModel::ChannelRecord r;
    r.channel.Data1 = 0xB1000000u + n;
    r.channel.Data4[7] = n;
    r.name = name;
    return r;
}

// "day(channel,...) ..." of a source.
std::string Days(const PlayListModel &model, avp_dir_handle dir)
{
    std::string out;
    // The source must be in the model: Find gives null for a handle it does not hold, and the
    // result is used here unchecked.
    for (const PlayListModel::Day &day : model.Find(dir)->days) {
        std::string channels;
        for (uint32_t c : day.channels)
            channels += (channels.empty() ? "" : ",") + std::to_string(c);
        out += (out.empty() ? "" : " ") + day.text + "(" + channels + ")";
    }
    return out;
}

// "day+channel" per day shown: + new, = known.
std::string Shown(const std::vector<PlayListModel::Shown> &shown)
{
    // "2017-05-22=+" reads as a day the source had already, with a channel that is new under it.
    std::string out;
    for (const PlayListModel::Shown &s : shown)
        out += (out.empty() ? "" : " ") + s.day + (s.newDay ? "+" : "=") + (s.newChannel ? "+" : "=");
    return out;
}

std::string DateList(const std::vector<std::string> &days)
{
    // The days go in as given, unsorted, so the order a test expects back is the model's work and
    // not this helper's.
    std::string text = "<?xml version=\"1.0\"?><response><status>0</status><content>";
    for (const std::string &d : days)
        text += "<item>" + d + "</item>";
    return text + "</content></response>";
}

} // namespace

TEST(PlayListModel, SourcesKeepTheirNodesAndWhatTheyListOthersSeeTheRest)
{
    PlayListModel model;
    model.AddSource(7, "/rec/f");
    model.AddSource(9, "/dev/sdz");
    // The three lists are the records the source lists, the nodes it holds, and those of its nodes
    // that were taken from another source.
    model.SetChannels(7, {Record(1, "Door"), Record(2, "Yard")}, {101, 102}, {});
    model.SetChannels(9, {Record(3, "Channel 1")}, {201}, {});
    model.SetChannels(5, {Record(4, "none")}, {301}, {}); // no such source
    EXPECT_EQ(model.SourceCount(), 2u);
    EXPECT_EQ(model.Find(7)->channels, (Nodes{101, 102}));
    EXPECT_EQ(model.Find(7)->path, "/rec/f");
    EXPECT_EQ(model.Find(5), nullptr);
    // ListedElsewhere leaves out the asking source's own records and keeps the others in the order
    // of their sources. Handle 5 is unknown, so nothing is left out and all three names come back.
    const struct {
        avp_dir_handle dir;
        std::vector<std::string> names;
    } cases[] = {{7, {"Channel 1"}}, {9, {"Door", "Yard"}}, {5, {"Door", "Yard", "Channel 1"}}};
    for (const auto &c : cases) {
        std::vector<std::string> names;
        for (const auto &r : model.ListedElsewhere(c.dir))
            names.push_back(r.name);
        EXPECT_EQ(names, c.names) << c.dir;
    }
    // The removed source's nodes are handed back to the caller. A second removal gives an empty
    // list and changes nothing.
    EXPECT_EQ(model.RemoveSource(7), (Nodes{101, 102}));
    EXPECT_EQ(model.RemoveSource(7), Nodes{}) << "gone already";
    EXPECT_EQ(model.ListedElsewhere(9).size(), 0u) << "what it listed went with it";
    EXPECT_EQ(model.SourceCount(), 1u);
}

TEST(PlayListModel, DaysComeOldestFirstUnderTheChannelsSource_EachDayAndChannelOnce)
{
    PlayListModel model;
    model.AddSource(7, "/rec/f");
    model.AddSource(8, "/rec/g");
    model.SetChannels(7, {Record(1, "a"), Record(2, "b")}, {101, 102}, {});
    model.SetChannels(8, {Record(3, "c")}, {201}, {});
    // The steps run on one model, so each row's days7 builds on the rows before it and the order
    // of the rows matters.
    const struct {
        uint32_t channel;
        std::vector<std::string> days;
        const char *shown;
        const char *days7;
    } steps[] = {
        {101, {"2017-05-23", "2017-05-21", "2017-05-22"}, "2017-05-21++ 2017-05-22++ 2017-05-23++",
         "2017-05-21(101) 2017-05-22(101) 2017-05-23(101)"},
        // A later older day goes after the last.
        {102, {"2017-05-22", "2017-05-20"}, "2017-05-20++ 2017-05-22=+",
         "2017-05-21(101) 2017-05-22(101,102) 2017-05-23(101) 2017-05-20(102)"},
        {101, {"2017-05-21"}, "2017-05-21==", "2017-05-21(101) 2017-05-22(101,102) 2017-05-23(101) 2017-05-20(102)"},
        {101, {}, "", "2017-05-21(101) 2017-05-22(101,102) 2017-05-23(101) 2017-05-20(102)"},
        // Another source's channel, and a channel no source holds.
        {201, {"2017-05-21"}, "2017-05-21++", "2017-05-21(101) 2017-05-22(101,102) 2017-05-23(101) 2017-05-20(102)"},
        {999, {"2017-05-24"}, "", "2017-05-21(101) 2017-05-22(101,102) 2017-05-23(101) 2017-05-20(102)"},
    };
    for (const auto &s : steps) {
        // What AddDays returns is sorted within one answer, while the source keeps its days in the
        // order they were added. In the second step the answer shows 20 before 22, yet under
        // source 7 day 20 stands behind 23.
        EXPECT_EQ(Shown(model.AddDays(s.channel, s.days)), s.shown) << s.channel;
        EXPECT_EQ(Days(model, 7), s.days7) << s.channel;
    }
    // Whether a day is new is decided per source: 2017-05-21 was long known under 7 and still came
    // back as "++" for channel 201.
    EXPECT_EQ(Days(model, 8), "2017-05-21(201)");
}

TEST(PlayListModel, AChannelTakenFromAnotherSourceGoesWhenItsDatesEndWithoutADay)
{
    PlayListModel model;
    model.AddSource(7, "/rec/f");
    model.AddSource(9, "/dev/sdz");
    model.SetChannels(7, {Record(1, "Door")}, {101}, {});
    model.SetChannels(9, {Record(1, "Door"), Record(2, "Channel 1"), Record(3, "Yard")}, {201, 202, 203},
                      {201, 203});
    // Only a channel taken from another source can be dropped, and only by its first DatesEnded.
    // Node 201 had a day at that call, so the later call without one leaves it; 203 had none and
    // goes, and asking again finds nothing to drop.
    const struct {
        uint32_t channel;
        bool anyDay, drops;
        Nodes left;
    } steps[] = {
        {202, false, false, {201, 202, 203}}, // its own channel stays without a day
        {201, true, false, {201, 202, 203}},  // recorded here too
        {201, false, false, {201, 202, 203}}, // decided already
        {101, false, false, {201, 202, 203}}, // the folder's own
        {203, false, true, {201, 202}},
        {203, false, false, {201, 202}},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(model.DatesEnded(s.channel, s.anyDay), s.drops) << s.channel;
        EXPECT_EQ(model.Find(9)->channels, s.left) << s.channel;
    }
    EXPECT_EQ(model.Find(7)->channels, Nodes{101});

    // A source that goes takes its waiting channels along: a node of the
    // same id made later is no one's to drop.
    model.SetChannels(9, {}, {201, 202, 204}, {204});
    EXPECT_EQ(model.RemoveSource(9), (Nodes{201, 202, 204}));
    model.AddSource(10, "/dev/sdy");
    model.SetChannels(10, {}, {204}, {});
    // Node 204 was still waiting under source 9. Had the wait outlived that source, this call
    // would take the node away from source 10.
    EXPECT_FALSE(model.DatesEnded(204, false));
    EXPECT_EQ(model.Find(10)->channels, Nodes{204});
}

TEST(PlayListModel, ADateAnswerListsItsItemsOrNothing)
{
    // Days are read from a content element inside the response. An element with another name, or
    // content as the root itself, lists nothing, just as broken text does. The first row also
    // shows that parsing keeps the answer's order, 23 before 21.
    const struct {
        std::string text;
        std::vector<std::string> days;
    } cases[] = {
        {DateList({"2017-05-23", "2017-05-21"}), {"2017-05-23", "2017-05-21"}},
        {DateList({}), {}},
        {"<?xml version=\"1.0\"?><response><status>0</status></response>", {}},
        {"<response><contents><item>2017-05-21</item></contents></response>", {}},
        {"<content><item>2017-05-21</item></content>", {}},
        {"not xml <content>", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlayListModel::ParseDays(c.text), c.days) << c.text;
}

TEST(PlayListModel, SearchesArePendingUntilForgottenOrTaken)
{
    PlayListModel model;
    // A search id leads to one value, which is what a later answer with that id is matched by.
    model.AddSearch(124, 101);
    model.AddSearch(125, 7);
    uint32_t value = 0;
    EXPECT_TRUE(model.FindSearch(124, &value));
    EXPECT_EQ(value, 101u);
    EXPECT_FALSE(model.FindSearch(126, &value));
    EXPECT_EQ(value, 101u) << "untouched when not found";
    EXPECT_TRUE(model.ForgetSearch(124));
    EXPECT_FALSE(model.ForgetSearch(124));
    EXPECT_EQ(model.Searches(), (std::map<uint32_t, uint32_t>{{125, 7}}));
    // Searches only looks, while TakeSearches hands the whole map over and leaves the model with
    // none, so no search can be taken twice.
    EXPECT_EQ(model.TakeSearches(), (std::map<uint32_t, uint32_t>{{125, 7}}));
    EXPECT_TRUE(model.Searches().empty());
}

TEST(PlayListModel, ADayAlwaysStopsFirst_AChannelWhenItsKeyIsNotTheLastOnes)
{
    PlayListModel model;
    const PlayListModel::Play day = model.PlayDay("2017-05-21", {101, 102});
    EXPECT_TRUE(day.stop);
    EXPECT_EQ(day.day, "2017-05-21");
    EXPECT_EQ(day.channels, (ChannelIdList{101, 102}));
    // Days inserted before any folder carry an empty key, as the first key.
    const struct {
        const char *key;
        bool stop;
    } clicks[] = {{"", false}, {"/rec/f", true}, {"/rec/f", false}, {"/rec/g", true}, {"", true}};
    // The model remembers the key of the last channel click, so the rows depend on their order:
    // the first "/rec/f" differs from the key before it and stops, the second matches and does
    // not, and "/rec/g" differs again.
    for (const auto &c : clicks) {
        const PlayListModel::Play play = model.PlayChannel(201, "2017-05-22", c.key);
        EXPECT_EQ(play.stop, c.stop) << c.key;
        EXPECT_EQ(play.channels, ChannelIdList{201});
        EXPECT_EQ(play.day, "2017-05-22");
    }
    EXPECT_TRUE(model.PlayDay("2017-05-21", {}).stop) << "a stop even with nothing to play";
}

TEST(PlayListModel, ASourcePlaysWhenOneOfItsChannelsPlays)
{
    PlayListModel model;
    model.AddSource(7, "/rec/f");
    model.AddSource(8, "/rec/g");
    model.SetChannels(7, {}, {101, 102}, {});
    model.SetChannels(8, {}, {201}, {});
    // Each SetPlayingChannels replaces the list before it: after {201, 101} both sources play, and
    // {999}, which neither holds, turns both off again.
    const struct {
        ChannelIdList playing;
        bool seven, eight;
    } cases[] = {{{}, false, false}, {{102}, true, false}, {{201, 101}, true, true}, {{999}, false, false}};
    for (const auto &c : cases) {
        model.SetPlayingChannels(c.playing);
        EXPECT_EQ(model.IsPlaying(7), c.seven);
        EXPECT_EQ(model.IsPlaying(8), c.eight);
        // A handle the model does not hold answers false, so a caller need not look the source up
        // first.
        EXPECT_FALSE(model.IsPlaying(5));
    }
}

} // namespace play_list_model_test
