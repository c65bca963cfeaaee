// The play list over a stand-in of the storage engine and the stream hub
// that answers from tables: the folder and disk roads with their channel
// nodes, the date lists that fill the tree, the answers it drops, double
// clicks, deleting and exporting, and the sources that cannot be opened.
#include "avpstore/tool_fixture.h"
#include "interface/channel_nodes.h"
#include "interface/fake_owners.h"
#include "interface/ui_test_support.h"

#include "cfgpack/device_iterators.h"
#include "cfgpack/local_node.h"
#include "common/guid_text.h"
#include "common/helper.h"
#include "interface/controls/channel_name.h"
#include "interface/dialogs/export_opening.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/links/play_list_links.h"
#include "interface/shell/ui_shell.h"
#include "streamctrl/disks/disk_manager.h"
#include "streamctrl/hub/event_notify_code.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace play_list_test {

using namespace uitest;

namespace {

// Expected texts are looked up by key, so the tests hold whatever the wording is.
std::string Text(const char *key)
{
    return Helper::Instance().GetText(key);
}

// The last byte carries n, and FakeHub's connect route prints that byte alone, so channel 3 bound
// to source 7 reads "hub.Connect 7 3". Keep n below 256, or the byte no longer equals it.
GUID Guid(int n)
{
    GUID g{};
    g.Data1 = 0xA7C00000u + unsigned(n);
    g.Data4[7] = uint8_t(n);
    return g;
}

std::string DateList(std::initializer_list<const char *> days)
{
    std::string text = "<?xml version=\"1.0\"?><response><status>0</status><content>";
    for (const char *d : days)
        text += std::string("<item>") + d + "</item>";
    return text + "</content></response>";
}

// An item carries an id and nothing else. A disk channel therefore has no name or address of its
// own, and the list has to make them from the item's place.
std::string ChannelList(std::initializer_list<int> channels)
{
    std::string text = "<?xml version=\"1.0\"?><response><status>0</status><content><itemType/>";
    for (int c : channels)
        text += "<item id=\"" + GuidToString(Guid(c)) + "\"/>";
    return text + "</content></response>";
}

// A backup folder's channel list: channel n is named Cn.
std::string FolderChannels(std::initializer_list<int> channels)
{
    std::string text = "<?xml version=\"1.0\"?><RecInfo><content>";
    for (int c : channels)
        text += "<item><channelGUID>" + GuidToString(Guid(c)) + "</channelGUID><channelName>C" + std::to_string(c) +
                "</channelName><ip>10.1.0." + std::to_string(c) + "</ip><port>" + std::to_string(8000 + c) +
                "</port><startTime>1</startTime></item>";
    return text + "</content></RecInfo>";
}

// Sources by path and searches by id, every call noted in the routes.
class FakeHub : public PlayListLinks {
public:
    // A path without an entry is answered with handle 0, which the list treats as a source that
    // did not open.
    std::map<std::string, avp_dir_handle> dirs;
    std::map<std::string, std::string> channelTexts;
    // Entries stay after a search is closed, so DateSearchOf can still name a finished search when
    // a test checks its close route.
    std::map<uint32_t, GUID> dateSearches;
    // The ids are sorted and only grow, so the first element is the oldest channel search and the
    // last the newest.
    std::set<uint32_t> channelSearches;
    // Both kinds of search draw from this one counter. The list keeps them in one map by id, where
    // equal ids would overwrite each other.
    uint32_t nextId = 124;
    CPlaybackEventSyncObservable hub;

    avp_dir_handle AddPlayBackDir(const char *path, char **text) override
    {
        // The route is noted before the lookup, so an open that fails shows up in the routes as
        // well.
        Route(std::string("hub.Add ") + path);
        auto it = dirs.find(path);
        if (it == dirs.end())
            return 0;
        // The caller gets a pointer into the map's own string, not a copy, so the entry must stay
        // unchanged while the text is read. Without an entry *text is left as the caller set it.
        if (auto t = channelTexts.find(path); t != channelTexts.end())
            *text = t->second.data();
        return it->second;
    }
    bool RemovePlayBackDir(avp_dir_handle dir) override
    {
        Route("hub.Remove " + std::to_string(dir));
        return true;
    }
    bool ConnectDirAndNode(avp_dir_handle dir, const GUID &, const GUID &channel) override
    {
        Route("hub.Connect " + std::to_string(dir) + " " + std::to_string(channel.Data4[7]));
        return true;
    }
    uint32_t OpenDateSearch(const GUID &node) override
    {
        dateSearches[nextId] = node;
        return nextId++;
    }
    uint32_t OpenChannelSearch() override
    {
        channelSearches.insert(nextId);
        return nextId++;
    }
    bool StartStream(uint32_t id) override
    {
        Route("hub.Start " + std::to_string(id));
        return true;
    }
    // Closing only leaves a route. An id that was closed can still be answered, which is how a
    // test can send an answer that comes too late.
    void CloseStream(uint32_t id) override { Route("hub.Close " + std::to_string(id)); }
    void AddObserver(HubObserver *observer) override { hub.AddObserver(observer); }

    // On a thread of its own, as the hub answers.
    void Answer(uint32_t id, uint32_t code, const std::string &text)
    {
        // The join keeps the captured references and the text alive through the whole
        // notification; without it the thread could read a temporary that is gone. When Answer
        // returns the observers have been called, but what the list posts to its window still
        // waits for DrainPosted.
        std::thread([&] {
            MV_INTERACTION_DEF::event_notify_param e{};
            e.dwCode = code;
            e.dwId = id;
            e.dwValue = uintptr_t(text.c_str());
            // The size counts the closing zero: an empty text is sent as 1, a text of ten bytes as
            // 11.
            e.dwExtra = uint32_t(text.size() + 1);
            hub.NotifyObservers(e);
        }).join();
    }
    // The date search of the channel node with that id.
    uint32_t DateSearchOf(uint32_t node)
    {
        // A search knows its channel by GUID and the tree knows it by node id, so each GUID is
        // looked up in the device tree and the ids compared. A channel whose node is gone finds no
        // match.
        for (const auto &[id, guid] : dateSearches) {
            CIPChannelIterator walk{&guid};
            if (!walk.IsEnd() && uint32_t(walk.Next()->GetID()) == node)
                return id;
        }
        // Ids start at 124, so 0 cannot be a real search.
        return 0;
    }
};

// A main window with a recording main frame and the play list over the
// links a fixture gives.
class PlayListHost : public ::testing::Test {
protected:
    // SetUp asks for the links, not the constructor, because the derived fixture's override and
    // its hub exist only once the whole object is built.
    virtual PlayListLinks &Links() = 0;

    void SetUp() override
    {
        ResetWindowClasses();
        main = CreateWindowExA(0, "KIVO", "main", WS_POPUP, 0, 0, 1200, 800, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        SetMainWindow(main);
        frame.SetHwnd(main);
        SetMainFrame(&frame);
        // The count is taken before the dialog exists, so payloads made while it is created are
        // part of the balance that TearDown checks.
        payloads = LiveUIPayloadCount();
        list = std::make_unique<PlayListDialog>(frame, main, nullptr, 37, 700, Links());
        list->Create();
        tree = list->GetTreeView();
        ASSERT_NE(tree, nullptr);
        // Routes and boxes left by creating the windows are thrown away, so a test sees only what
        // its own steps cause.
        TakeRoutes();
        TakeShownBoxes();
        // Export requests are written down as text in place of opening a dialog: the channel ids,
        // the day, and " unlimited" when the request has no end.
        SetExportOpener([this](const ExportRequest &r) {
            exports.push_back(Ids(r.channels) + " " + r.day.ToString() + (r.unlimited ? " unlimited" : ""));
        });
    }
    void TearDown() override
    {
        // The opener holds a pointer to this fixture and must be taken back before the fixture
        // goes.
        SetExportOpener(nullptr);
        // The list goes while its main window and frame still stand. Messages it left in the queue
        // are drained next, which frees their payloads; counting before that would report them as
        // leaks.
        list.reset();
        DrainPosted();
        EXPECT_EQ(LiveUIPayloadCount(), payloads) << "every payload freed";
        SetMainFrame(nullptr);
        SetMainWindow(nullptr);
        DestroyWindow(main);
        TakeRoutes();
        TakeShownBoxes();
    }

    // Reading empties the record, so each check covers the boxes shown since the check before. A
    // box reads "text|caption|type".
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> out;
        for (const ShownBox &b : TakeShownBoxes())
            out.push_back(b.text + "|" + b.caption + "|" + std::to_string(b.type));
        return out;
    }
    static std::string Box(const char *key, const char *caption = "", unsigned type = 1)
    {
        return Text(key) + "|" + caption + "|" + std::to_string(type);
    }
    // A message about a path names it on a line of its own.
    static std::string PathBox(const char *key, const std::string &path, const char *caption = "", unsigned type = 1)
    {
        return Text(key) + "\n" + path + "|" + caption + "|" + std::to_string(type);
    }

    HTREEITEM Sibling(HTREEITEM item)
    {
        // The tree view answers null after the last sibling, which is what ends the loop in
        // Children.
        return reinterpret_cast<HTREEITEM>(
            SendMessageA(tree->GetHwnd(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    std::vector<HTREEITEM> Children(HTREEITEM parent)
    {
        std::vector<HTREEITEM> out;
        for (HTREEITEM c = tree->FirstChild(parent); c; c = Sibling(c))
            out.push_back(c);
        return out;
    }
    // "path{day(channel,...) ...}" per root, " | " between roots.
    std::string Shape()
    {
        // A folder with one day and a disk without any read "/rec/f{2017-05-21(C1)} | /dev/sdz{}".
        // Channels appear by their names, so two channels of equal name look alike here;
        // TreeShowsModel compares ids.
        std::list<HTREEITEM> roots;
        tree->RootItems(roots);
        std::string out;
        for (HTREEITEM root : roots) {
            out += (out.empty() ? "" : " | ") + tree->ItemData(root)->text + "{";
            std::string days;
            for (HTREEITEM day : Children(root)) {
                std::string channels;
                for (HTREEITEM c : Children(day))
                    channels += (channels.empty() ? "" : ",") + tree->ItemData(c)->text;
                days += (days.empty() ? "" : " ") + tree->ItemData(day)->text + "(" + channels + ")";
            }
            out += days + "}";
        }
        return out;
    }
    HTREEITEM Root(size_t i)
    {
        std::list<HTREEITEM> roots;
        tree->RootItems(roots);
        // Roots count from 0 in the order they stand in the tree. An index past the end gives
        // null, so a test can ask whether a root exists.
        return i < roots.size() ? *std::next(roots.begin(), long(i)) : nullptr;
    }
    std::vector<uint32_t> RootIds(size_t i)
    {
        std::vector<uint32_t> out;
        // The item keeps its node ids as text. The root must exist, as the item is used without a
        // check.
        for (const std::string &id : tree->ItemData(Root(i))->ids)
            out.push_back(uint32_t(std::stoul(id)));
        return out;
    }
    // The tree shows the model: a root per source, in order, with its
    // channel nodes, its days in order and each day's channels.
    ::testing::AssertionResult TreeShowsModel()
    {
        std::list<HTREEITEM> roots;
        tree->RootItems(roots);
        // Equal counts come first. With them, and each root found in the model below, no source
        // can be left without a root unnoticed.
        if (roots.size() != list->Model().SourceCount())
            return ::testing::AssertionFailure() << roots.size() << " roots";
        size_t i = 0;
        for (HTREEITEM root : roots) {
            const PlayListItem &item = *tree->ItemData(root);
            const PlayListModel::Source *source = list->Model().Find(item.nodeId);
            // The index moves on only when the source was found, since || stops at a null. That
            // does no harm, because the null case returns at once and the index stays in step with
            // the roots.
            if (!source || source->channels != RootIds(i++))
                return ::testing::AssertionFailure() << item.text << ": other channels";
            const std::vector<HTREEITEM> days = Children(root);
            // This check must stand before the loop, which indexes the model's days by the tree's
            // count.
            if (days.size() != source->days.size())
                return ::testing::AssertionFailure() << item.text << ": " << days.size() << " days";
            for (size_t d = 0; d < days.size(); ++d) {
                std::vector<uint32_t> channels;
                for (HTREEITEM c : Children(days[d]))
                    channels.push_back(tree->ItemData(c)->nodeId);
                // Text and channels are compared place by place, so a right set of days in the
                // wrong order fails too.
                if (tree->ItemData(days[d])->text != source->days[d].text || channels != source->days[d].channels)
                    return ::testing::AssertionFailure() << item.text << ": day " << source->days[d].text;
            }
        }
        return ::testing::AssertionSuccess();
    }

    FakeMainFrame frame;
    HWND main = nullptr;
    long payloads = 0;
    std::unique_ptr<PlayListDialog> list;
    TreeView *tree = nullptr;
    std::vector<std::string> exports;
};

class UIPlayList : public PlayListHost {
protected:
    PlayListLinks &Links() override { return hub; }
    void SetUp() override
    {
        // The nodes are made before the list and released after it, so they stand for the list's
        // whole life.
        nodes = std::make_unique<ChannelNodes>();
        PlayListHost::SetUp();
    }
    void TearDown() override
    {
        PlayListHost::TearDown();
        nodes.reset();
    }

    // A folder of the channels, opened, each channel's date list answered.
    void OpenFolderWith(const std::string &path, avp_dir_handle dir, std::initializer_list<int> channels,
                        const std::string &dates)
    {
        // The hub must know the path and its channels before the list asks, or the open would end
        // in a message box.
        hub.dirs[path] = dir;
        hub.channelTexts[path] = FolderChannels(channels);
        list->OpenFolder(path);
        // The new root is the last one: with one source open before, two roots give index 1. The
        // folder has to open, since an empty tree has no last root to count from.
        const size_t root = [&] {
            std::list<HTREEITEM> roots;
            tree->RootItems(roots);
            return roots.size() - 1;
        }();
        // Every channel gets the same dates, so each day ends up holding all the channels of the
        // folder.
        for (uint32_t node : RootIds(root))
            hub.Answer(hub.DateSearchOf(node), NOTIFY_DATE_LIST, dates);
        DrainPosted();
    }

    std::unique_ptr<ChannelNodes> nodes;
    FakeHub hub;
};

// The date answers are given one channel at a time here, so that the tree can be checked between
// them and the place of each later day be seen.
TEST_F(UIPlayList, TheFolderRoadBindsEachChannelOnce_DaysComeOldestFirst_LaterDaysAppend)
{
    hub.dirs["/rec/f"] = 7;
    hub.channelTexts["/rec/f"] = FolderChannels({1, 2, 1, 3});
    list->OpenFolder("/rec/f");
    EXPECT_TRUE(Boxes().empty());
    // The repeated channel makes no node.
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Connect"),
              (std::vector<std::string>{"hub.Connect 7 1", "hub.Connect 7 2", "hub.Connect 7 3"}));
    ASSERT_EQ(Shape(), "/rec/f{}");
    EXPECT_EQ(tree->ItemData(Root(0))->kind, kPlayListFolder);
    EXPECT_EQ(tree->ItemData(Root(0))->nodeId, 7u);
    const std::vector<uint32_t> ids = RootIds(0);
    ASSERT_EQ(ids.size(), 3u);
    // The expected map runs from search id to node id, the same way round as the list's own.
    std::map<uint32_t, uint32_t> expected;
    for (uint32_t id : ids) {
        std::string name;
        ASSERT_TRUE(ReadChannelName(id, &name));
        expected[hub.DateSearchOf(id)] = id;
    }
    EXPECT_EQ(list->OpenSearches(), expected) << "a date search per channel, by its node id";
    // The folder's text names channel 1 twice, so the third node is channel 3 and not the third
    // item. Its address must come from that channel's own item.
    char ip[64] = {};
    CIPChannelIterator walk{int(ids[2])};
    walk.Next()->GetAddress(ip, sizeof ip);
    EXPECT_STREQ(ip, "10.1.0.3");

    hub.Answer(hub.DateSearchOf(ids[0]), NOTIFY_DATE_LIST, DateList({"2017-05-23", "2017-05-21", "2017-05-22"}));
    // An answer changes the tree only when its posted message is handled, so each check of the
    // shape needs a drain before it.
    DrainPosted();
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1) 2017-05-22(C1) 2017-05-23(C1)}");
    hub.Answer(hub.DateSearchOf(ids[1]), NOTIFY_DATE_LIST, DateList({"2017-05-22", "2017-05-20"}));
    DrainPosted();
    // Day 22 was there and gets C2 behind C1. Day 20 is new and goes after 23, because a later
    // answer appends and does not sort the days already shown.
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1) 2017-05-22(C1,C2) 2017-05-23(C1) 2017-05-20(C2)}");
    EXPECT_TRUE(TreeShowsModel());
    // Handling an answer closes its search. The third channel's search is still open here and
    // leaves no route.
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close"),
              (std::vector<std::string>{"hub.Close " + std::to_string(hub.DateSearchOf(ids[0])),
                                        "hub.Close " + std::to_string(hub.DateSearchOf(ids[1]))}));
    // A failed search adds nothing and is closed too.
    hub.Answer(hub.DateSearchOf(ids[2]), NOTIFY_DATE_LIST_FAILED, "");
    DrainPosted();
    EXPECT_TRUE(list->OpenSearches().empty());
    // The root's own date list keeps the order of the tree, with 20 at the end.
    EXPECT_EQ(tree->ItemData(Root(0))->dates,
              (std::list<std::string>{"2017-05-21", "2017-05-22", "2017-05-23", "2017-05-20"}));
    // Index 1 is 2017-05-22, as the first answer put 21, 22 and 23 at the front.
    HTREEITEM day22 = Children(Root(0))[1];
    // A day carries the source's path as its key and a channel carries it as sourceKey. In this
    // way a double click can tell one source from another.
    EXPECT_EQ(tree->ItemData(day22)->key, "/rec/f");
    EXPECT_EQ(tree->ItemData(Children(day22)[1])->sourceKey, "/rec/f");
}

// A date answer that holds no list of days (no content element, another
// element in its place, an empty text, no XML) lists nothing and ends its
// search.
TEST_F(UIPlayList, ADateAnswerWithoutItsContentListsNothing)
{
    const char *answers[] = {
        "<?xml version=\"1.0\"?><response><status>0</status></response>",
        "<?xml version=\"1.0\"?><response><status>0</status><contents><item>2017-05-21</item></contents></response>",
        "<?xml version=\"1.0\"?><response/>",
        "<content><item>2017-05-21</item></content>",
        "not xml <content>",
        "",
    };
    for (size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(answers[i]);
        const std::string path = "/rec/f" + std::to_string(i);
        // Earlier roots stay open, so each round needs a path, a handle and a channel of its own:
        // round 0 uses /rec/f0, 7 and channel 1. A path or handle used again would be refused as
        // open already.
        hub.dirs[path] = avp_dir_handle(7 + i);
        hub.channelTexts[path] = FolderChannels({int(i) + 1});
        list->OpenFolder(path);
        // One root is added per round, so the round's number is also the index of its root.
        const std::vector<uint32_t> ids = RootIds(i);
        ASSERT_EQ(ids.size(), 1u);
        const uint32_t search = hub.DateSearchOf(ids[0]);
        // The routes of the opening are dropped, which leaves the one close that the answer
        // causes.
        TakeRoutes();
        hub.Answer(search, NOTIFY_DATE_LIST, answers[i]);
        DrainPosted();
        EXPECT_TRUE(Children(Root(i)).empty());
        EXPECT_TRUE(list->OpenSearches().empty());
        EXPECT_EQ(Matching(TakeRoutes(), "hub.Close"), std::vector<std::string>{"hub.Close " + std::to_string(search)});
    }
}

// On a fake machine (KIVO_DISK_ROOT) the disk road opens the image that
// stands for the device; the root keeps the device's name.
TEST_F(UIPlayList, OnAFakeMachineTheDiskRoadOpensTheDevicesImage)
{
    CDiskManager::Instance()->SetRoot("/machine");
    // The handle stands only under the image's path. Asking for the plain device name would get 0
    // and show a box.
    hub.dirs["/machine/dev/sdz"] = 9;
    TakeRoutes();
    list->OpenDiskPath("/dev/sdz");
    // The disk manager is shared by the whole process, so the root is set back right after the
    // call and does not reach later tests.
    CDiskManager::Instance()->SetRoot("");
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Add"), std::vector<std::string>{"hub.Add /machine/dev/sdz"});
    EXPECT_EQ(Shape(), "/dev/sdz{}");
    // Not a device: opened as it stands.
    hub.dirs["/images/disk.img"] = 10;
    CDiskManager::Instance()->SetRoot("/machine");
    list->OpenDiskPath("/images/disk.img");
    CDiskManager::Instance()->SetRoot("");
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Add"), std::vector<std::string>{"hub.Add /images/disk.img"});
}

TEST_F(UIPlayList, TheDiskRoadNumbersChannelsByTheirPlace_RepeatsMakeNoNode)
{
    hub.dirs["/dev/sdz"] = 9;
    list->OpenDiskPath("/dev/sdz");
    ASSERT_EQ(Shape(), "/dev/sdz{}");
    EXPECT_EQ(tree->ItemData(Root(0))->kind, kPlayListDisk);
    ASSERT_EQ(hub.channelSearches.size(), 1u);
    // This is the only disk opened in the test, so the first channel search is its own.
    const uint32_t search = *hub.channelSearches.begin();
    // Until its channels are known, a disk has no node to wait for, and its search leads to the
    // source handle 9. The date searches that follow lead to node ids.
    EXPECT_EQ(list->OpenSearches(), (std::map<uint32_t, uint32_t>{{search, 9}}));

    // The middle item repeats channel 1. It makes no node but still takes its place, so channel 3
    // is numbered by the third place and not as the second node.
    hub.Answer(search, NOTIFY_CHANNEL_LIST, ChannelList({1, 1, 3}));
    DrainPosted();
    const std::vector<uint32_t> ids = RootIds(0);
    ASSERT_EQ(ids.size(), 2u);
    std::vector<std::string> seen;
    for (uint32_t id : ids) {
        char ip[64] = {};
        uint16_t port = 0;
        CIPChannelIterator walk{int(id)};
        CLocalNodeBase *node = walk.Next();
        node->GetAddress(ip, sizeof ip);
        node->GetPort(&port);
        std::string name;
        ReadChannelName(id, &name);
        seen.push_back(name + " " + ip + ":" + std::to_string(port));
    }
    const std::string channel = Text("IDCS_CHANNEL");
    EXPECT_EQ(seen, (std::vector<std::string>{channel + "1 127.0.0.1:1", channel + "3 127.0.0.3:3"}));
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Connect"), (std::vector<std::string>{"hub.Connect 9 1", "hub.Connect 9 3"}));
    // Each new node has a date search of its own; 0 would mean that none was opened.
    EXPECT_NE(hub.DateSearchOf(ids[0]), 0u);
    EXPECT_NE(hub.DateSearchOf(ids[1]), 0u);
    EXPECT_EQ(list->OpenSearches().count(search), 0u) << "the channel search is closed";
}

// A disk's channel search finds every open source's channels, in any
// order: those another source lists keep its records, the disk's own are
// numbered 1, 2, 3 among themselves.
TEST_F(UIPlayList, ADisksNumbersSkipTheChannelsOtherSourcesList)
{
    std::vector<PlayListModel::ChannelRecord> listed(3);
    for (int n = 0; n < 3; ++n) {
        listed[size_t(n)].channel = Guid(11 + n);
        listed[size_t(n)].name = "Door " + std::to_string(n);
        listed[size_t(n)].ip = "10.0.0." + std::to_string(n);
    }
    std::vector<PlayListModel::ChannelRecord> out;
    // Items 11, 12 and 13 are in the listed records and take no number. The disk's own are 1, 2, 2
    // and 3 in places 1 to 4: the second 2 makes no record but uses up place 3, so channel 3
    // becomes number 4.
    ASSERT_TRUE(PlayListModel::ParseLocalChannels(ChannelList({11, 1, 12, 2, 2, 13, 3}), out, listed));
    std::vector<std::string> seen;
    for (const auto &r : out)
        seen.push_back(r.name + " " + r.ip + (r.elsewhere ? " elsewhere" : ""));
    const std::string channel = Text("IDCS_CHANNEL");
    EXPECT_EQ(seen, (std::vector<std::string>{"Door 0 10.0.0.0 elsewhere", channel + "1 127.0.0.1",
                                              "Door 1 10.0.0.1 elsewhere", channel + "2 127.0.0.2",
                                              "Door 2 10.0.0.2 elsewhere", channel + "4 127.0.0.4"}))
        << "a repeated item of the disk counts, another source's does not";
}

TEST_F(UIPlayList, AnswersOfSearchesNotOpenAreDroppedAndFreed)
{
    OpenFolderWith("/rec/f", 7, {1}, DateList({"2017-05-21"}));
    // Not its search: nothing is posted.
    hub.Answer(999, NOTIFY_DATE_LIST, DateList({"2017-05-22"}));
    // The count is read without draining. An answer to an unknown search is thus turned away on
    // arrival, before a payload is made for it.
    EXPECT_EQ(LiveUIPayloadCount(), payloads);
    // A second answer already queued when the first closes the search.
    hub.dirs["/rec/g"] = 8;
    hub.channelTexts["/rec/g"] = FolderChannels({2});
    list->OpenFolder("/rec/g");
    const uint32_t second = hub.DateSearchOf(RootIds(1)[0]);
    hub.Answer(second, NOTIFY_DATE_LIST, DateList({"2017-05-24"}));
    // Both answers arrive before a message is handled, so the search is still open for each and
    // both are queued. Handling the first closes it, and the second must then be dropped and its
    // payload freed.
    hub.Answer(second, NOTIFY_DATE_LIST, DateList({"2017-05-25"}));
    // This shows that the answers really were queued; otherwise the equal count after the drain
    // would prove nothing.
    EXPECT_GT(LiveUIPayloadCount(), payloads);
    DrainPosted();
    EXPECT_EQ(LiveUIPayloadCount(), payloads);
    // Day 24 of the first answer is there and day 25 of the second is not.
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1)} | /rec/g{2017-05-24(C2)}");
}

TEST_F(UIPlayList, SourcesThatCannotBeOpenedShowOneMessage_NothingStaysOpen)
{
    hub.dirs["/rec/garbled"] = 5;
    hub.channelTexts["/rec/garbled"] = "<<not xml";
    hub.dirs["/rec/empty"] = 6;
    hub.channelTexts["/rec/empty"] = FolderChannels({});
    hub.dirs["/rec/untold"] = 4; // no channel text at all
    hub.dirs["/dev/zero0"] = 3;
    // One slash and 299 letters make 300 bytes, a path refused before the hub is asked. The other
    // path has 1 + 258 = 259 bytes and still reaches the hub, where its open fails.
    const std::string longPath = "/" + std::string(299, 'p');
    const std::string fits = "/" + std::string(258, 'q');
    const struct {
        bool disk;
        std::string path;
        const char *key;
        std::vector<std::string> hub;
    } cases[] = {
        {false, "/rec/none", "IDCS_OPEN_FOLDER_FAILED_TIPS", {"hub.Add /rec/none"}},
        {false, "/rec/garbled", "IDCS_OPEN_FOLDER_FAILED_TIPS", {"hub.Add /rec/garbled", "hub.Remove 5"}},
        {false, "/rec/empty", "IDCS_OPEN_FOLDER_FAILED_TIPS", {"hub.Add /rec/empty", "hub.Remove 6"}},
        {false, "/rec/untold", "IDCS_OPEN_FOLDER_FAILED_TIPS", {"hub.Add /rec/untold", "hub.Remove 4"}},
        {false, longPath, "IDCS_OPEN_FOLDER_FAILED_TIPS", {}},
        {true, longPath, "IDCS_OPEN_DISK_FAILED_TIPS", {}},
        {true, "/dev/gone", "IDCS_OPEN_DISK_FAILED_TIPS", {"hub.Add /dev/gone"}},
        // 259 bytes fit, and the engine is asked.
        {true, fits, "IDCS_OPEN_DISK_FAILED_TIPS", {"hub.Add " + fits}},
    };
    for (const auto &c : cases) {
        c.disk ? list->OpenDiskPath(c.path) : list->OpenFolder(c.path);
        // The list must hold exactly one box, so a second message for the same failure would fail
        // here. Paths are cut to 20 bytes to keep the output short.
        EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox(c.key, c.path)}) << c.path.substr(0, 20);
        EXPECT_EQ(Matching(TakeRoutes(), "hub."), c.hub) << c.path.substr(0, 20);
        EXPECT_EQ(Shape(), "") << c.path.substr(0, 20);
    }
    // A disk whose channel list holds no channel goes again.
    list->OpenDiskPath("/dev/zero0");
    // The disk opened last has the highest search id.
    hub.Answer(*hub.channelSearches.rbegin(), NOTIFY_CHANNEL_LIST, ChannelList({}));
    // The routes of opening are dropped before the drain, so the remove seen below comes from
    // handling the empty answer.
    TakeRoutes();
    DrainPosted();
    EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox("IDCS_OPEN_DISK_FAILED_TIPS", "/dev/zero0")});
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Remove"), std::vector<std::string>{"hub.Remove 3"});
    EXPECT_EQ(Shape(), "");
}

TEST_F(UIPlayList, ASourceOpenAlreadyIsRefusedBeforeItOpensAgain)
{
    OpenFolderWith("/rec/f", 7, {1}, DateList({"2017-05-21"}));
    TakeRoutes();
    list->OpenFolder("/rec/f");
    EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox("IDCS_SELECT_PATH_HAVED", "/rec/f")});
    // The path is compared with the open sources before the hub is called. Opening first would
    // give a handle that then had to be given back.
    EXPECT_TRUE(Matching(TakeRoutes(), "hub.").empty()) << "not opened again";

    hub.dirs["/dev/sdz"] = 9;
    list->OpenDiskPath("/dev/sdz");
    // The first call opens the disk and the second is refused by its path, so one box is shown for
    // the two calls.
    list->OpenDiskPath("/dev/sdz");
    EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox("IDCS_SELECT_PATH_HAVED", "/dev/sdz", " ")});
    // Another name of an open source: the engine answers its handle, which
    // stays with its root.
    hub.dirs["/dev/disk/by-id/z"] = 9;
    TakeRoutes();
    list->OpenDiskPath("/dev/disk/by-id/z");
    EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox("IDCS_SELECT_PATH_HAVED", "/dev/disk/by-id/z", "", 0)});
    // A path the list does not know has to be opened before its handle can be compared. There must
    // be no "hub.Remove 9" here: handle 9 belongs to the /dev/sdz root, and removing it would
    // close that source.
    EXPECT_EQ(Matching(TakeRoutes(), "hub."), std::vector<std::string>{"hub.Add /dev/disk/by-id/z"});
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1)} | /dev/sdz{}");
}

TEST_F(UIPlayList, DoubleClicksStopFirstWhenTheKeyChanges_ThenDayChannelsAndLayout)
{
    OpenFolderWith("/rec/f", 7, {1, 2}, DateList({"2017-05-21"}));
    OpenFolderWith("/rec/g", 8, {3}, DateList({"2017-05-22"}));
    const std::vector<uint32_t> f = RootIds(0), g = RootIds(1);
    HTREEITEM dayF = Children(Root(0))[0], dayG = Children(Root(1))[0];
    const std::vector<HTREEITEM> channelsF = Children(dayF);
    ASSERT_EQ(channelsF.size(), 2u);
    // The log writes each message as its number and its argument. A stop shows as "1026 0", a day
    // as 1031, the channels as 1030 and the new layout as 1025.
    SlotLog log({UIMSG_STOP_PLAY, UIMSG_SELECT_DATE, UIMSG_PLAY_CHANNELS, UIMSG_RELAYOUT});
    const auto click = [&](HTREEITEM item) {
        // The click is posted with the bare item handle, as raw data without a payload, and the
        // list has to look the item up when the message comes.
        PostUIRaw(main, UIMSG_TREE_DBLCLK, reinterpret_cast<WPARAM>(item), 0);
        DrainPosted();
        return log.Take();
    };
    const std::string f0 = std::to_string(f[0]), f1 = std::to_string(f[1]), g0 = std::to_string(g[0]);
    // The order is part of what is checked: stop, then day, then channels, then layout. This first
    // click has no earlier click on /rec/f to match, so it stops.
    EXPECT_EQ(click(channelsF[0]), (std::vector<std::string>{"1026 0", "1031 2017-05-21", "1030 " + f0, "1025"}));
    EXPECT_EQ(click(channelsF[1]), (std::vector<std::string>{"1031 2017-05-21", "1030 " + f1, "1025"}))
        << "the same key: no stop";
    // The key changes from /rec/f to /rec/g, which brings the stop back.
    EXPECT_EQ(click(Children(dayG)[0]), (std::vector<std::string>{"1026 0", "1031 2017-05-22", "1030 " + g0, "1025"}));
    // A click on a day stops in every case and plays all the channels under it, here both of
    // /rec/f.
    EXPECT_EQ(click(dayF), (std::vector<std::string>{"1026 0", "1031 2017-05-21", "1030 " + f0 + " " + f1, "1025"}));
    // A root is no day and no channel, so nothing is sent.
    EXPECT_TRUE(click(Root(0)).empty());
    // An item that went: its handle finds nothing.
    HTREEITEM gone = Children(dayG)[0];
    // The item is deleted in the tree while the test keeps its handle, as happens when a source
    // goes with a click still in the queue. The handle must be searched for and not used directly.
    tree->DeleteItem(Root(1));
    EXPECT_TRUE(click(gone).empty());
}

TEST_F(UIPlayList, DeletingStopsPlaybackBeforeTheSourceAndItsNodesGo)
{
    OpenFolderWith("/rec/f", 7, {1}, DateList({"2017-05-21"}));
    hub.dirs["/dev/sdz"] = 9;
    list->OpenDiskPath("/dev/sdz");
    hub.Answer(*hub.channelSearches.begin(), NOTIFY_CHANNEL_LIST, ChannelList({4, 5}));
    DrainPosted();
    const std::vector<uint32_t> disk = RootIds(1);
    ASSERT_EQ(disk.size(), 2u);
    // The disk's date searches fail: it has no day.
    for (uint32_t id : disk)
        hub.Answer(hub.DateSearchOf(id), NOTIFY_DATE_LIST_FAILED, "");
    DrainPosted();
    // One of the disk's channels is playing, so the delete has to stop playback first.
    list->SetPlayingChannels({disk[1]});
    TakeRoutes();
    list->DeleteInvalid();
    EXPECT_TRUE(Boxes().empty()) << "no question";
    // Frame and hub write into one record, so the order across the two can be checked: playback
    // must end before the source it reads from is removed.
    EXPECT_EQ(Matching(TakeRoutes(), ""), (std::vector<std::string>{"frame.slot_stopPlay 1", "hub.Remove 9"}));
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1)}");
    EXPECT_TRUE(TreeShowsModel());
    // Removing the source takes its nodes out of the device tree as well, so their names can no
    // longer be read. The folder's node, checked last, must not go with them.
    for (uint32_t id : disk) {
        std::string name;
        EXPECT_FALSE(ReadChannelName(id, &name)) << "node " << id << " gone";
    }
    std::string name;
    EXPECT_TRUE(ReadChannelName(RootIds(0)[0], &name));
}

TEST_F(UIPlayList, DeleteChosenAsksForARoot_RefusesDaysAndNothing)
{
    OpenFolderWith("/rec/f", 7, {1}, DateList({"2017-05-21"}));
    // Nothing was right-clicked yet, so there is no chosen item and the box only says so.
    list->DeleteChosen();
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_SELECTED_ITEMS")});
    // A right click makes an item the chosen one, and the commands that follow act on that choice.
    list->slot_treeRightClick(reinterpret_cast<WPARAM>(Children(Root(0))[0]), 0);
    EXPECT_EQ(list->GetChosenCopy().kind, kPlayListDay);
    list->DeleteChosen();
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_DEL_SELECTED_ITEMS_ONLY")});

    list->slot_treeRightClick(reinterpret_cast<WPARAM>(Root(0)), 0);
    // The next box is answered with cancel. After that no hub or frame call may follow and the
    // tree must stay as it was.
    ScriptBoxAnswers({IDCANCEL});
    TakeRoutes();
    list->DeleteChosen();
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_DEL_SELECTED_ITEMS_QUESTION")});
    EXPECT_TRUE(TakeRoutes().empty());
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1)}");

    list->SetPlayingChannels({RootIds(0)[0]});
    // The scripted answer is used up, so this question gets the default answer and the delete goes
    // ahead.
    list->DeleteChosen();
    // This call is only there to empty the record of boxes.
    Boxes();
    EXPECT_EQ(Matching(TakeRoutes(), ""), (std::vector<std::string>{"frame.slot_stopPlay 1", "hub.Remove 7"}));
    EXPECT_EQ(Shape(), "");
    // The choice must be forgotten together with the source. A handle kept here would point at an
    // item that is gone, and the next command would act on it.
    EXPECT_EQ(list->GetChosenItem(), nullptr);
    EXPECT_EQ(list->GetChosenCopy().kind, kPlayListNone);
    // A right click beside the items brings a null handle, which chooses nothing.
    list->slot_treeRightClick(0, 0);
    EXPECT_EQ(list->GetChosenCopy().kind, kPlayListNone);
}

TEST_F(UIPlayList, ClearAllStopsFirst_ThenEverySourceGoes)
{
    OpenFolderWith("/rec/f", 7, {1}, DateList({"2017-05-21"}));
    OpenFolderWith("/rec/g", 8, {2}, DateList({"2017-05-22"}));
    // One answer is scripted for two calls: the first ClearAll is cancelled and leaves no route,
    // the second gets the default answer and goes through.
    ScriptBoxAnswers({IDCANCEL});
    TakeRoutes();
    list->ClearAll();
    EXPECT_TRUE(TakeRoutes().empty());
    list->ClearAll();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{Box("IDCS_CLEAR_ALL_ITEMS_QUESTION"),
                                                 Box("IDCS_CLEAR_ALL_ITEMS_QUESTION")}));
    EXPECT_EQ(Matching(TakeRoutes(), ""),
              (std::vector<std::string>{"frame.slot_stopPlay 1", "hub.Remove 7", "hub.Remove 8"}));
    EXPECT_EQ(Shape(), "");
}

TEST_F(UIPlayList, ExportIsDecidedBeforeAnyDialog_TheMainWindowStaysEnabled)
{
    OpenFolderWith("/rec/f", 7, {1, 2}, DateList({"2017-05-22", "2017-05-21"}));
    hub.dirs["/dev/sdz"] = 9;
    list->OpenDiskPath("/dev/sdz");
    const std::vector<uint32_t> f = RootIds(0);
    const std::string both = std::to_string(f[0]) + "," + std::to_string(f[1]);
    // The answer gave 22 before 21, but the tree sorts within an answer, so index 0 is day 21.
    HTREEITEM day21 = Children(Root(0))[0];

    list->ExportChosen();
    list->slot_treeRightClick(reinterpret_cast<WPARAM>(Root(1)), 0);
    list->ExportChosen();
    // One box comes from the two calls above, the one with nothing chosen and the one for the
    // disk, which has no day. Neither reaches the opener.
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_NO_DATA_EXPORT")});
    EXPECT_TRUE(exports.empty());
    EXPECT_TRUE(IsWindowEnabled(main));

    // The kind of item decides the request. A root gives all its channels from its first day on
    // without an end, a day gives the channels under it for that day, and a channel gives itself
    // alone.
    const struct {
        HTREEITEM item;
        std::string request;
    } cases[] = {
        {Root(0), both + " 2017-05-21 unlimited"},
        {day21, both + " 2017-05-21"},
        {Children(day21)[1], std::to_string(f[1]) + " 2017-05-21"},
    };
    for (const auto &c : cases) {
        list->slot_treeRightClick(reinterpret_cast<WPARAM>(c.item), 0);
        list->OnCommand(TreeView::kExportCommand);
        ASSERT_EQ(exports.size(), 1u);
        EXPECT_EQ(exports[0], c.request);
        // The record is emptied after each round, since every round expects exactly one request.
        exports.clear();
    }
}

TEST_F(UIPlayList, SelectDateOpensThePlayingDayOfItsRootsAndSelectsIt)
{
    OpenFolderWith("/rec/f", 7, {1, 2}, DateList({"2017-05-21", "2017-05-22"}));
    OpenFolderWith("/rec/g", 8, {3}, DateList({"2017-05-22"}));
    // The message's last parameter is passed as a tree item. To read an item's state, the address
    // of the TVITEMA goes through the same parameter, hence the cast below.
    const auto send = [&](UINT message, WPARAM w, HTREEITEM item) {
        return SendMessageA(tree->GetHwnd(), message, w, reinterpret_cast<LPARAM>(item));
    };
    const auto expanded = [&](HTREEITEM item) {
        TVITEMA data{};
        data.mask = TVIF_STATE;
        data.hItem = item;
        data.stateMask = TVIS_EXPANDED;
        send(TVM_GETITEMA, 0, reinterpret_cast<HTREEITEM>(&data));
        return (data.state & TVIS_EXPANDED) != 0;
    };
    std::vector<HTREEITEM> all{Root(0), Root(1)};
    for (HTREEITEM root : {Root(0), Root(1)})
        for (HTREEITEM day : Children(root))
            all.push_back(day);
    // Everything is collapsed first, so that whatever is open afterwards was opened by SelectDate.
    for (HTREEITEM item : all)
        send(TVM_EXPAND, TVE_COLLAPSE, item);
    // The caret starts on the other source's root, so the check of the selection below proves that
    // it was moved.
    send(TVM_SELECTITEM, TVGN_CARET, Root(1));
    list->SetPlayingDay(PDate::FromString("2017-05-22"));
    // The playing channel is the second of /rec/f. Source /rec/g has the playing day too, but none
    // of its channels play, so it must stay closed.
    list->SetPlayingChannels({RootIds(0)[1]});
    list->SelectDate();
    const std::vector<HTREEITEM> daysF = Children(Root(0));
    EXPECT_TRUE(expanded(Root(0)));
    EXPECT_TRUE(expanded(daysF[1])) << "2017-05-22";
    EXPECT_FALSE(expanded(daysF[0])) << "2017-05-21";
    EXPECT_FALSE(expanded(Root(1))) << "no playing channel";
    EXPECT_EQ(tree->GetSelected(), daysF[1]) << "the playing day, not the root selected before";

    // A channel of the playing day stays selected (the one double-clicked);
    // one of another day, another day, a root or nothing gives way to the
    // playing day.
    const std::vector<HTREEITEM> channels22 = Children(daysF[1]);
    // Both channels are tried below. Only channels22[1] is playing, yet channels22[0] keeps the
    // selection as well, since being under the playing day is enough.
    ASSERT_EQ(channels22.size(), 2u);
    const struct {
        HTREEITEM before, after;
    } cases[] = {
        {channels22[1], channels22[1]}, {channels22[0], channels22[0]}, {Children(daysF[0])[0], daysF[1]},
        {daysF[0], daysF[1]},           {Root(0), daysF[1]},           {nullptr, daysF[1]},
    };
    for (const auto &c : cases) {
        // SelectDate moves the selection, so each case sets its own start again.
        send(TVM_SELECTITEM, TVGN_CARET, c.before);
        list->SelectDate();
        EXPECT_EQ(tree->GetSelected(), c.after);
    }
    // Nothing playing: the selection stays.
    send(TVM_SELECTITEM, TVGN_CARET, Root(1));
    // Without a playing channel no root qualifies, so the day set earlier must not pull the
    // selection away from the second root.
    list->SetPlayingChannels({});
    list->SelectDate();
    EXPECT_EQ(tree->GetSelected(), Root(1));
}

TEST_F(UIPlayList, ThePanelsWindowsAndCommands)
{
    // The 37 and the 700 are the values SetUp hands to the dialog. The tree starts 30 below the
    // panel's top and ends at 30 + 666 = 696, which leaves 4 of the 700.
    EXPECT_EQ(PlaceInParent(list->GetHwnd()), "2,37,280,700");
    EXPECT_EQ(PlaceInParent(tree->GetHwnd()), "6,30,270,666");
    EXPECT_EQ(GetWindowLongA(tree->GetHwnd(), GWL_ID), TreeView::kId);
    for (const auto &[id, place] : {std::pair{PlayListDialog::kAddButtonId, "220,5,20,20"},
                                    std::pair{PlayListDialog::kMinusButtonId, "250,5,20,20"}})
        EXPECT_EQ(PlaceInParent(GetDlgItem(list->GetHwnd(), id)), place) << id;
    EXPECT_NE(list->GetOpenMenu(), nullptr);
    EXPECT_NE(list->GetDeleteMenu(), nullptr);

    // The delete commands of the menus and of the tree's own menu.
    OpenFolderWith("/rec/f", 7, {1}, DateList({"2017-05-21"}));
    hub.dirs["/dev/sdz"] = 9;
    list->OpenDiskPath("/dev/sdz");
    // Both commands take the same way as DeleteChosen: with nothing chosen, each shows the same
    // box once.
    for (UINT command : {3012u, 3022u})
        list->OnCommand(command);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{Box("IDCS_SELECTED_ITEMS"), Box("IDCS_SELECTED_ITEMS")}));
    // The disk was never answered and so has no day. That is enough for this command to remove it
    // without a question, even though its channel search is still open.
    list->OnCommand(3013);
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1)}") << "the disk without days";
    ScriptBoxAnswers({IDCANCEL});
    list->OnCommand(3011);
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_CLEAR_ALL_ITEMS_QUESTION")});
    EXPECT_EQ(Shape(), "/rec/f{2017-05-21(C1)}");
}

TEST_F(UIPlayList, ClosingClosesTheSearchesStillOpen)
{
    hub.dirs["/rec/f"] = 7;
    hub.channelTexts["/rec/f"] = FolderChannels({1, 2});
    list->OpenFolder("/rec/f");
    std::vector<std::string> expected;
    // The open searches are a map sorted by id, so the expected closes stand in the order in which
    // the list goes through them.
    for (const auto &[id, node] : list->OpenSearches())
        expected.push_back("hub.Close " + std::to_string(id));
    ASSERT_EQ(expected.size(), 2u);
    TakeRoutes();
    // The list is destroyed here rather than in TearDown, where the reset then finds nothing left
    // to do.
    list.reset();
    // All hub calls are compared, not the closes alone, so this also fixes that closing the list
    // removes no source.
    EXPECT_EQ(Matching(TakeRoutes(), "hub."), expected);
    // The list must have left the hub, or a later answer would be sent to an object that is gone.
    EXPECT_EQ(hub.hub.ObserverCount(), 0u);
}

// The real storage engine and stream hub, hosted as the program starts
// them, on sources written by the format tool.
class UIPlayListStorage : public PlayListHost {
protected:
    PlayListLinks &Links() override { return ProgramPlayListLinks(); }
    void SetUp() override
    {
        // The services have to run before the list is made, because its links lead to them.
        ASSERT_TRUE(host.Start(asserts));
        PlayListHost::SetUp();
    }
    void TearDown() override
    {
        // The list goes first, while the services its links use are still running; then the
        // services stop, and the host is taken down last.
        PlayListHost::TearDown();
        // It covers everything up to the end of this function, so the reports made by the two
        // calls below are expected.
        wintest::ExpectReports reports; // the device tree's host goes
        host.StopServices([] {});
        host.DestroyAll();
    }

    // Every search answered and its answer shown.
    ::testing::AssertionResult Settled()
    {
        // Messages are pumped while waiting, since a search counts as done only after its posted
        // answer was handled. A source that failed to open at once has no search, and the wait
        // ends immediately.
        if (wintest::PumpUntil([&] { return list->OpenSearches().empty(); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << list->OpenSearches().size() << " searches still open";
    }
    // The open descriptors of this process, by what they name.
    static std::vector<std::string> Descriptors()
    {
        std::vector<std::string> out;
        // Each entry is a link to what the descriptor names. The descriptor opened for this
        // reading is listed as well, but in every reading alike, so two results can still be
        // compared.
        if (DIR *d = opendir("/proc/self/fd")) {
            while (dirent *e = readdir(d)) {
                char target[512] = {};
                const std::string link = std::string("/proc/self/fd/") + e->d_name;
                // readlink writes no closing zero; the zeroed buffer and the byte kept back
                // provide it. Targets without a leading slash, such as sockets and pipes, are left
                // out because they name no file.
                if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("/", 0) == 0)
                    out.push_back(target);
            }
            closedir(d);
        }
        // Descriptor numbers may differ between two readings, so the names are sorted before they
        // are compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    static size_t CountOf(const std::vector<std::string> &names, const std::string &tail)
    {
        return size_t(std::count_if(names.begin(), names.end(), [&](const std::string &n) {
            // The length is compared first. For a name shorter than the tail the subtraction would
            // wrap around.
            return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
        }));
    }
    // The channel names under each day, sorted: answers come in any order.
    std::string Days(size_t root)
    {
        // The result reads "day: name name;" for each day. Only the names are sorted; the days
        // keep the order of the tree.
        std::string out;
        for (HTREEITEM day : Children(Root(root))) {
            std::vector<std::string> names;
            for (HTREEITEM c : Children(day))
                names.push_back(tree->ItemData(c)->text);
            std::sort(names.begin(), names.end());
            out += tree->ItemData(day)->text + ":";
            for (const std::string &n : names)
                out += " " + n;
            out += ";";
        }
        return out;
    }

    // It stands before the host that is started with it, so it is destroyed after the host.
    streamtest::AssertionSink asserts;
    e2etest::ServiceHost host{nullptr};
    kivotest::TempDir tmp;
};

TEST_F(UIPlayListStorage, AFolderAndADiskEachGiveOneRootWithTheirDaysAndChannels)
{
    const std::string folder = avptest::CopyFixture(avptest::MakeFixture("backup_2ch"), tmp);
    const std::string disk = avptest::CopyFixture(avptest::MakeFixture("disk_2ch"), tmp);
    ASSERT_TRUE(std::filesystem::exists(folder) && std::filesystem::exists(disk));
    // The disk first: a disk opened after the folder would find the
    // folder's channels (the same ones) and take their names.
    list->OpenDiskPath(disk);
    // The disk must be fully listed before the folder opens, as the order of the two decides the
    // names; without this wait the folder could open in between.
    ASSERT_TRUE(Settled());
    list->OpenFolder(folder);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Shape().substr(0, disk.size()), disk);
    ASSERT_NE(Root(1), nullptr);
    EXPECT_EQ(tree->ItemData(Root(0))->text, disk);
    EXPECT_EQ(tree->ItemData(Root(1))->text, folder);
    // The scenarios' channels, all recorded on one day.
    const std::string channel = Text("IDCS_CHANNEL");
    EXPECT_EQ(Days(0), "2024-03-05: " + channel + "1 " + channel + "2;");
    // The folder brings names of its own, so its root shows those, while the disk's root above
    // keeps the numbered ones for the same channels.
    EXPECT_EQ(Days(1), "2024-03-05: Front door Yard;");

    // The same folder again: refused before it opens, so its database is
    // not opened a second time.
    const std::vector<std::string> before = Descriptors();
    // The folder's database has to be among the open files now. Were it not, the equal lists below
    // would say nothing about a second opening.
    ASSERT_GE(CountOf(before, "/RecordDB.dat"), 1u);
    list->OpenFolder(folder);
    EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox("IDCS_SELECT_PATH_HAVED", folder)});
    EXPECT_EQ(Descriptors(), before);
    EXPECT_EQ(Root(2), nullptr);
}

// A second disk's channels are numbered as its own; the first disk's keep
// their names, in the tree and in the device tree.
TEST_F(UIPlayListStorage, OpeningAnotherDiskRenamesNoChannelAlreadyListed)
{
    const std::string first = avptest::CopyFixture(avptest::MakeFixture("disk_2ch"), tmp);
    const std::string second = avptest::CopyFixture(avptest::MakeFixture("headsplit"), tmp);
    ASSERT_TRUE(std::filesystem::exists(first) && std::filesystem::exists(second));
    list->OpenDiskPath(first);
    ASSERT_TRUE(Settled());
    const std::string channel = Text("IDCS_CHANNEL");
    const std::string firstDays = "2024-03-05: " + channel + "1 " + channel + "2;";
    ASSERT_EQ(Days(0), firstDays);
    // The names are read from the device tree by node id and not from the view, so a rename there
    // is noticed even if the view still shows the old text. A node that is gone gives an empty
    // name.
    const auto names = [](const std::vector<uint32_t> &ids) {
        std::vector<std::string> out;
        for (uint32_t id : ids) {
            std::string name;
            ReadChannelName(id, &name);
            out.push_back(name);
        }
        return out;
    };
    const std::vector<uint32_t> firstIds = RootIds(0);
    const std::vector<std::string> before = names(firstIds);
    ASSERT_EQ(before, (std::vector<std::string>{channel + "1", channel + "2"}));
    list->OpenDiskPath(second);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Days(0), firstDays);
    // The ids are compared besides the names, so nodes that were replaced by new ones of equal
    // name would fail too.
    EXPECT_EQ(RootIds(0), firstIds);
    EXPECT_EQ(names(firstIds), before);
    // The second disk lists its own channels alone, numbered as its own.
    EXPECT_EQ(names(RootIds(1)), (std::vector<std::string>{channel + "1", channel + "2"}));
    // The first disk's channels have no day on this disk. They would be dropped when their dates
    // end, so the two channels left are numbered 1 and 2 again.
    EXPECT_EQ(Days(1), "2024-06-01: " + channel + "1 " + channel + "2;");

    // A disk that records the first disk's channels too (a copy of it, as a
    // recorder's second disk) lists them under the same names.
    const std::string copy = tmp.File("copy.img");
    std::filesystem::copy_file(first, copy);
    list->OpenDiskPath(copy);
    ASSERT_TRUE(Settled());
    // The copy does hold days for the first disk's channels, so here they stay, and with the names
    // the first disk gave them.
    EXPECT_EQ(Days(2), firstDays);
    EXPECT_EQ(names(RootIds(2)), before);
    EXPECT_TRUE(TreeShowsModel());
    EXPECT_EQ(Days(0), firstDays);
    EXPECT_EQ(names(firstIds), before);
}

TEST_F(UIPlayListStorage, SourcesThatCannotBeReadAreToldAndLeaveNothingOpen)
{
    const std::string damaged = avptest::CopyFixture(avptest::MakeFixture("corrupt_backup"), tmp);
    ASSERT_TRUE(std::filesystem::exists(damaged));
    // A folder that opens but lists no channel.
    const std::string untold = avptest::CopyFixture(avptest::MakeFixture("backup_2ch"), tmp);
    // Without this file the folder still opens but tells no channel, a failure that comes after
    // the handle was given.
    std::filesystem::remove(untold + "/RecInfo.xml");
    const std::string zeros = tmp.File("zeros.img");
    { std::ofstream make(zeros); }
    // Growing the empty file to 64 << 20 = 67108864 bytes fills it with zeros, which gives an
    // image of some size with nothing to recognise in it.
    std::filesystem::resize_file(zeros, 64u << 20);
    const std::string locked = avptest::CopyFixture(avptest::MakeFixture("disk_2ch"), tmp);
    const std::string lockedCopy = locked + ".locked";
    std::filesystem::rename(locked, lockedCopy);
    ::chmod(lockedCopy.c_str(), 0);
    // Taking all rights from the file does not keep root from reading it. In that case the disk
    // would open, so its row is skipped below.
    const bool lockedBites = ::access(lockedCopy.c_str(), R_OK) != 0; // root reads it all the same
    // The filler brings the path to 300 bytes: a temporary path of 20 bytes gets one slash and 279
    // letters. The temporary path must itself be shorter than that.
    const std::string longPath = tmp.Path() + "/" + std::string(300 - tmp.Path().size() - 1, 'x');
    ASSERT_EQ(longPath.size(), 300u);

    const struct {
        bool disk;
        std::string path;
        const char *key;
    } cases[] = {
        {false, damaged, "IDCS_OPEN_FOLDER_FAILED_TIPS"},
        {false, untold, "IDCS_OPEN_FOLDER_FAILED_TIPS"},
        {true, zeros, "IDCS_OPEN_DISK_FAILED_TIPS"},
        {true, lockedCopy, "IDCS_OPEN_DISK_FAILED_TIPS"},
        {true, longPath, "IDCS_OPEN_DISK_FAILED_TIPS"},
        {false, longPath, "IDCS_OPEN_FOLDER_FAILED_TIPS"},
    };
    for (const auto &c : cases) {
        if (c.path == lockedCopy && !lockedBites)
            continue;
        // The open files are noted anew for each case, so a file left open is blamed on the case
        // that left it.
        const std::vector<std::string> before = Descriptors();
        c.disk ? list->OpenDiskPath(c.path) : list->OpenFolder(c.path);
        // A disk may fail only when its channel list is answered, after the opening call has
        // returned, so the box is looked for once no search is left.
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox(c.key, c.path)}) << c.path.substr(0, 60);
        EXPECT_EQ(Shape(), "") << c.path.substr(0, 60);
        // The same files must be open as before: a failed source has to close what it opened on
        // the way, not just show no root.
        EXPECT_EQ(Descriptors(), before) << c.path.substr(0, 60);
    }
}

} // namespace

} // namespace play_list_test
