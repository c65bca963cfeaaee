// The live tree: lookups, snapshot iterators, relation tables and emptying.
#include "cfgpack/device_iterators.h"
#include "cfgpack/sensor_alarm_nodes.h"
#include "tree_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace device_manager_test {

namespace {

// Takes an rvalue so that a temporary iterator can be passed straight in. It stops on IsEnd
// because a Next past the end is reported, and it releases nothing, since the references belong to
// the iterator. The ids come back in visiting order, so callers can compare order as well as
// content.
std::vector<int> Ids(CIteratorBase &&it)
{
    std::vector<int> ids;
    while (!it.IsEnd())
        ids.push_back(it.Next()->GetID());
    return ids;
}

// Sends the server in a pack of its own, so ids follow the order of the calls. The first node of a
// test gets 124, the next 125. Relations later name this server as MakeGuid(data1, 0x5E).
void AddServer(uint32_t data1, int kind = NODE_HOST_LOCAL)
{
    CConfigPack pack;
    cfg_server_info s = ServerInfo(data1, kind);
    AddServerBlock(&pack, &s, CFG_OP_ADD);
    CDeviceManager::Instance()->Update(&pack);
}

// Puts the channels into one pack. Ids follow the order of the list and not data1: after a server
// with 124, the list 3, 1, 2 gives MakeGuid(2) the id 127.
void AddIPChannels(std::initializer_list<uint32_t> data1s)
{
    CConfigPack pack;
    for (uint32_t d : data1s) {
        cfg_ipchannel_info c = IPChannelInfo(d);
        AddIPChannelBlock(&pack, &c, CFG_OP_ADD);
    }
    CDeviceManager::Instance()->Update(&pack);
}

// The first GUID is the parent or area and the second the child. GUID_NULL with NODE_AREA as the
// first pair stands for the root of the area tree. The same call adds or deletes, depending on op.
void Relate(int blockType, const GUID &a, int typeA, const GUID &b, int typeB, int op)
{
    CConfigPack pack;
    cfg_relation_info r = MakeRelation(a, typeA, b, typeB);
    AddRelationBlock(blockType, &pack, &r, op);
    CDeviceManager::Instance()->Update(&pack);
}

// Rebuilds the record from data1, so the block carries the same GUID as the one that added the
// channel. No relation deletes are sent with it; the tree has to clear those entries by itself.
void DeleteIPChannel(uint32_t data1)
{
    CConfigPack pack;
    cfg_ipchannel_info c = IPChannelInfo(data1);
    AddIPChannelBlock(&pack, &c, CFG_OP_DELETE);
    CDeviceManager::Instance()->Update(&pack);
}

} // namespace

TEST_F(TreeTest, LookupsAddAReferenceAndFindNothingWithoutChange)
{
    AddServer(0x51);
    AddIPChannels({1});
    CLocalNodeBase *node = nullptr;
    // The lookup fills the out pointer and returns something that dereferences to the same node,
    // so both forms of use are compared. The server took 124, which makes the channel 125.
    EXPECT_EQ(*GetNodeByID(125, &node), node);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->NodeType(), NODE_IPCHANNEL);
    // One reference belongs to the tree and one to this lookup.
    EXPECT_EQ(RefCount(node), 2);

    CLocalNodeBase *same = nullptr;
    GUID guid = MakeGuid(1);
    GetNodeByGUID(&guid, &same);
    EXPECT_EQ(same, node);
    EXPECT_EQ(RefCount(node), 3);
    // Each successful lookup needs its own release, even when two of them gave the same node.
    ReleaseNodePtr(&same);
    ReleaseNodePtr(&node);

    CLocalNodeBase *server = nullptr;
    GetNodeByID(124, &server);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(RefCount(server), 2);

    // Starts out pointing at a real node, so a failed lookup has to overwrite it with null. The
    // server's count staying at 2 shows that the old pointer was neither released nor counted
    // again.
    CLocalNodeBase *none = server;
    EXPECT_EQ(*GetNodeByID(999, &none), nullptr);
    GUID unknown = MakeGuid(77);
    EXPECT_EQ(*GetNodeByGUID(&unknown, &none), nullptr);
    ReleaseNodePtr(&none); // a null result is left alone
    EXPECT_EQ(RefCount(server), 2);
    ReleaseNodePtr(&server);
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(TreeTest, IPChannelIteratorsHoldTheirNodesInIdOrder)
{
    AddServer(0x51);
    AddIPChannels({3, 1, 2});
    EXPECT_EQ(Ids(CIPChannelIterator()), (std::vector<int>{125, 126, 127}));
    // An id or a GUID narrows the snapshot to at most one node, and an id of another node kind
    // gives an empty one.
    EXPECT_EQ(Ids(CIPChannelIterator(126)), (std::vector<int>{126}));
    EXPECT_TRUE(Ids(CIPChannelIterator(124)).empty()); // the server is no IP channel
    GUID guid = MakeGuid(2);
    EXPECT_EQ(Ids(CIPChannelIterator(&guid)), (std::vector<int>{127}));

    CLocalNodeBase *first = nullptr;
    GetNodeByID(125, &first);
    {
        // The nodes are collected and referenced on construction, before any Next: tree, lookup
        // and iterator make 3.
        CIPChannelIterator all;
        EXPECT_EQ(RefCount(first), 3);
    }
    EXPECT_EQ(RefCount(first), 2); // exactly the iterator's reference went back
    ReleaseNodePtr(&first);
}

TEST_F(TreeTest, ANodeDeletedUnderAnIteratorStaysReadable)
{
    AddIPChannels({1, 2});
    // Counted before the iterator exists. The number must be the same after the delete, because
    // the iterator's reference keeps the removed channel in memory.
    size_t live = CLocalNodeBase::LiveNodeCount();
    CIPChannelIterator held;
    DeleteIPChannel(1);
    // An iterator made after the delete sees the new state, while the one made before it keeps its
    // old list.
    EXPECT_TRUE(Ids(CIPChannelIterator()) == std::vector<int>{125});
    GUID guid = MakeGuid(1);
    CLocalNodeBase *gone = nullptr;
    EXPECT_EQ(*GetNodeByGUID(&guid, &gone), nullptr);
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), live);

    ASSERT_FALSE(held.IsEnd());
    // Next hands out the pointer without adding a reference, so the node must not be released here
    // and stays valid only as long as something else, such as the iterator, holds it.
    CLocalNodeBase *node = held.Next();
    EXPECT_EQ(node->GetID(), 124);
    EXPECT_EQ(NameOf(node), "Camera");
    EXPECT_EQ(RefCount(node), 1); // only the iterator holds it now
}

TEST_F(TreeTest, NextPastTheEndReportsAndGivesNull)
{
    // No channel was added, so the very first Next is already past the end. It gives null and a
    // report instead of reading outside the list.
    CIPChannelIterator empty;
    EXPECT_TRUE(empty.IsEnd());
    EXPECT_EQ(empty.Next(), nullptr);
    EXPECT_TRUE(asserts.Saw("Iterator", 73));
}

TEST_F(TreeTest, OneTypeIteratorTakesTypesAndRanges)
{
    CConfigPack pack;
    // The blocks are applied in pack order, and the ids noted beside them depend on it. Moving a
    // block shifts the expected lists below.
    cfg_pu_info d1 = DeviceInfo(1, 257), d2 = DeviceInfo(2, 260), d3 = DeviceInfo(3, 260);
    for (auto *d : {&d1, &d2, &d3})
        AddDeviceBlock(&pack, d, CFG_OP_ADD); // 124, 125, 126
    cfg_server_info local = ServerInfo(1, NODE_HOST_LOCAL), other = ServerInfo(2, 4865);
    AddServerBlock(&pack, &local, CFG_OP_ADD); // 127
    AddServerBlock(&pack, &other, CFG_OP_ADD); // 128
    cfg_sensor_info sensor = ChildInfo<cfg_sensor_info>(0x5E, d1.guid);
    AddSensorBlock(&pack, &sensor, CFG_OP_ADD); // 129
    cfg_channel_info channel = ChildInfo<cfg_channel_info>(0xC1, d2.guid);
    AddChannelBlock(&pack, &channel, CFG_OP_ADD); // 130
    Apply(pack);

    // 257 matches the whole device range, while 260 matches just that exact type and 258 finds
    // nothing. A sensor is found by 769 and equally by 1000, another type of the sensor range.
    // Channels answer to 129 but not to 130.
    struct {
        int type;
        std::vector<int> ids;
    } cases[] = {{257, {124, 125, 126}}, {260, {125, 126}}, {258, {}},   {5121, {127}}, {4865, {128}},
                 {4609, {}},             {769, {129}},      {1000, {129}}, {129, {130}}, {130, {}}};
    for (const auto &c : cases)
        EXPECT_EQ(Ids(COneTypeIterator(c.type)), c.ids) << c.type;
    EXPECT_EQ(asserts.Count(), 0u);

    // These types are refused with a report, unlike 258 or 4609 above, which are accepted and
    // merely find nothing. The reports are cleared on each pass so that one type cannot pass on
    // another's report.
    for (int type : {1025, 1026, 0, 512}) {
        asserts.Clear();
        EXPECT_TRUE(Ids(COneTypeIterator(type)).empty()) << type;
        EXPECT_TRUE(asserts.Saw("Iterator", 173)) << type;
    }

    // The device iterator goes by the device's own GUID, and a server's GUID yields nothing. The
    // sensor and alarm output iterators further down take the GUID of the owning device instead.
    EXPECT_EQ(Ids(CPUIterator(&d2.guid)), (std::vector<int>{125}));
    EXPECT_TRUE(Ids(CPUIterator(&local.guid)).empty());
    EXPECT_EQ(Ids(CChannelIterator(&channel.guid)), (std::vector<int>{130}));
    EXPECT_EQ(Ids(CDevSensorIterator(&d1.guid)), (std::vector<int>{129}));
    EXPECT_TRUE(Ids(CDevSensorIterator(&d2.guid)).empty());
    EXPECT_TRUE(Ids(CDevAlarmOutIterator(&d1.guid)).empty());
}

TEST_F(TreeTest, AreasAreWalkedDepthFirstFromTheRoot)
{
    CConfigPack pack;
    // The fourth area never gets a membership, so its id 127 must be missing from the walk
    // although the node is in the tree.
    cfg_area_info a = AreaInfo(1, "A"), b = AreaInfo(2, "B"), c = AreaInfo(3, "C"), loose = AreaInfo(4, "loose");
    for (auto *area : {&a, &b, &c, &loose})
        AddAreaBlock(&pack, area, CFG_OP_ADD); // 124 .. 127
    Apply(pack);
    // A and B hang on the root and C on A, each through a pack of its own, so the members of the
    // root are listed in the order A, B.
    Relate(CFG_BLOCK_AREA_MEMBER, GUID_NULL, NODE_AREA, a.guid, NODE_AREA, CFG_OP_ADD);
    Relate(CFG_BLOCK_AREA_MEMBER, GUID_NULL, NODE_AREA, b.guid, NODE_AREA, CFG_OP_ADD);
    Relate(CFG_BLOCK_AREA_MEMBER, a.guid, NODE_AREA, c.guid, NODE_AREA, CFG_OP_ADD);
    AddIPChannels({1});
    // A member that is not an area must not turn up in the area walk.
    Relate(CFG_BLOCK_AREA_MEMBER, a.guid, NODE_AREA, MakeGuid(1), NODE_IPCHANNEL, CFG_OP_ADD);

    EXPECT_EQ(Ids(COneTypeIterator(NODE_AREA)), (std::vector<int>{124, 126, 125})); // A, C, B

    // A membership cycle is walked once, not forever.
    Relate(CFG_BLOCK_AREA_MEMBER, c.guid, NODE_AREA, a.guid, NODE_AREA, CFG_OP_ADD);
    // A is still reached from the root, and the link from C back to A adds no second visit.
    EXPECT_EQ(Ids(COneTypeIterator(NODE_AREA)), (std::vector<int>{124, 126, 125}));
}

TEST_F(TreeTest, ParentsComeInTheOrderTheRelationsArrived)
{
    AddServer(0x51, NODE_HOST_LOCAL);
    AddServer(0x52, 4865);
    AddIPChannels({1});
    GUID channel = MakeGuid(1);
    // The server with id 125 is related first and 124 second, so the expected order 125, 124 shows
    // arrival order and not id order.
    Relate(CFG_BLOCK_RELATION, MakeGuid(0x52, 0x5E), 4865, channel, NODE_IPCHANNEL, CFG_OP_ADD);
    Relate(CFG_BLOCK_RELATION, MakeGuid(0x51, 0x5E), NODE_HOST_LOCAL, channel, NODE_IPCHANNEL, CFG_OP_ADD);
    EXPECT_EQ(Ids(CParentServerIterator(&channel)), (std::vector<int>{125, 124}));
    // The children table is keyed by the parent's GUID, the opposite direction of the parent list
    // that the iterator reads. Both must be kept in step.
    const CNodeIndex::NodeList *children = Tree()->Children().Find(MakeGuid(0x51, 0x5E));
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children->size(), 1u);

    Relate(CFG_BLOCK_RELATION, MakeGuid(0x52, 0x5E), 4865, channel, NODE_IPCHANNEL, CFG_OP_DELETE);
    EXPECT_EQ(Ids(CParentServerIterator(&channel)), (std::vector<int>{124}));
    // A parent without children has no entry: Find gives null, not an empty list, and readers have
    // to allow for that.
    EXPECT_EQ(Tree()->Children().Find(MakeGuid(0x52, 0x5E)), nullptr);
    EXPECT_EQ(asserts.Count(), 0u);
}

// The relation tables keep plain pointers; a deleted node must leave every
// one of them, or later readers walk freed memory (the sanitizer build shows it).
TEST_F(TreeTest, DeletedNodesLeaveEveryRelationTable)
{
    AddServer(0x51);
    CConfigPack areas;
    cfg_area_info area = AreaInfo(1, "A");
    AddAreaBlock(&areas, &area, CFG_OP_ADD); // 125
    Apply(areas);
    AddIPChannels({1, 2}); // 126, 127
    GUID server = MakeGuid(0x51, 0x5E), one = MakeGuid(1), two = MakeGuid(2);
    Relate(CFG_BLOCK_AREA_MEMBER, GUID_NULL, NODE_AREA, area.guid, NODE_AREA, CFG_OP_ADD);
    Relate(CFG_BLOCK_AREA_MEMBER, area.guid, NODE_AREA, one, NODE_IPCHANNEL, CFG_OP_ADD);
    Relate(CFG_BLOCK_AREA_MEMBER, area.guid, NODE_AREA, two, NODE_IPCHANNEL, CFG_OP_ADD);
    for (const GUID &channel : {one, two})
        Relate(CFG_BLOCK_RELATION, server, NODE_HOST_LOCAL, channel, NODE_IPCHANNEL, CFG_OP_ADD);

    // The channel goes without its relation deletes.
    DeleteIPChannel(1);
    // Both directions must be cleared by the channel's delete alone: its own parent list is gone,
    // and the lists of the server and the area drop from two entries to one.
    EXPECT_EQ(Tree()->FindParents(one), nullptr);
    EXPECT_EQ(Tree()->Children().Find(server)->size(), 1u);
    EXPECT_EQ(Tree()->Members().Find(area.guid)->size(), 1u);
    CLocalNodeBase *member = nullptr;
    EXPECT_FALSE(Tree()->FindAreaMembership(one, &member));

    // So does the server that is the other channel's parent, and the area it is a member of.
    CConfigPack pack;
    cfg_server_info s = ServerInfo(0x51, NODE_HOST_LOCAL);
    AddServerBlock(&pack, &s, CFG_OP_DELETE);
    AddAreaBlock(&pack, &area, CFG_OP_DELETE);
    Apply(pack);
    // Deleting the server removes its children entry and also its place in the remaining channel's
    // parent list. Deleting the area removes its member list and its own entry under the root,
    // which leaves the root without one.
    EXPECT_EQ(Tree()->Children().Find(server), nullptr);
    EXPECT_EQ(Tree()->Members().Find(area.guid), nullptr);
    EXPECT_EQ(Tree()->Members().Find(GUID_NULL), nullptr);
    EXPECT_EQ(Tree()->FindParents(two), nullptr);

    CLocalNodeBase *channel = nullptr;
    // The second channel is still in the tree, now without area and parent. Its getters must fall
    // back to false and 0 instead of following pointers to the deleted nodes.
    GetNodeByID(127, &channel);
    ASSERT_NE(channel, nullptr);
    int id = -1;
    EXPECT_FALSE(channel->GetAreaID(&id));
    EXPECT_EQ(channel->GetParentServerID1(), 0);
    ReleaseNodePtr(&channel);
    EXPECT_TRUE(Ids(COneTypeIterator(NODE_AREA)).empty());
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(TreeTest, RemoveAllDetachesChildrenAndEmptiesEveryTable)
{
    CConfigPack pack;
    cfg_pu_info device = DeviceInfo(1, 257);
    AddDeviceBlock(&pack, &device, CFG_OP_ADD);
    cfg_channel_info channel = ChildInfo<cfg_channel_info>(0xC1, device.guid);
    AddChannelBlock(&pack, &channel, CFG_OP_ADD);
    cfg_sensor_info sensor = ChildInfo<cfg_sensor_info>(0x5E, device.guid);
    AddSensorBlock(&pack, &sensor, CFG_OP_ADD);
    cfg_alarmout_info alarmOut = ChildInfo<cfg_alarmout_info>(0xA0, device.guid);
    AddAlarmOutBlock(&pack, &alarmOut, CFG_OP_ADD);
    cfg_server_info server = ServerInfo(1, NODE_HOST_LOCAL);
    AddServerBlock(&pack, &server, CFG_OP_ADD);
    // The relations stand behind the nodes they name in the same pack. They fill the parent,
    // children and member tables, so RemoveAll has something to empty in each.
    cfg_relation_info parent = MakeRelation(server.guid, NODE_HOST_LOCAL, device.guid, 257);
    AddRelationBlock(CFG_BLOCK_RELATION, &pack, &parent, CFG_OP_ADD);
    cfg_relation_info member = MakeRelation(GUID_NULL, NODE_AREA, device.guid, 257);
    AddRelationBlock(CFG_BLOCK_AREA_MEMBER, &pack, &member, CFG_OP_ADD);
    Apply(pack);
    // Device, channel, sensor, alarm output and server. The root area adds nothing to the count,
    // as it has no node.
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 5u);

    // A reader still holding the device keeps it, without its children.
    CLocalNodeBase *held = nullptr;
    // The lookup's reference is the one that outlives RemoveAll, so exactly one node remains
    // afterwards.
    GetNodeByGUID(&device.guid, &held);
    Tree()->RemoveAll();
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 1u);
    // On a device these getters count the listed children, so 0 means that the children were
    // detached before the tree let go of them.
    EXPECT_EQ(held->GetChannelNo(), 0);
    EXPECT_EQ(held->GetSensorNo(), 0);
    ReleaseNodePtr(&held);
    // Each kind is indexed by id and by GUID, and both maps must be empty; an entry left in one
    // would point at a released node.
    for (int k = 0; k < CDeviceManager::KIND_COUNT; ++k) {
        EXPECT_TRUE(Tree()->Nodes(CDeviceManager::Kind(k)).byId.empty());
        EXPECT_TRUE(Tree()->Nodes(CDeviceManager::Kind(k)).byGuid.empty());
    }
    EXPECT_TRUE(Tree()->Children().Empty());
    EXPECT_TRUE(Tree()->Members().Empty());
    EXPECT_EQ(Tree()->FindParents(device.guid), nullptr);

    // The exit order leaves nothing to report.
    Tree()->SetIDCounter(nullptr);
    // RemoveAll has emptied the tree, so destroying the instance has nothing left to complain
    // about. The next test shows the reports that appear without it.
    CDeviceManager::DestroyInstance();
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(TreeTest, DestroyingAFullTreeReportsWhatWasLeftAndFreesIt)
{
    AddServer(0x51);
    AddIPChannels({1});
    Relate(CFG_BLOCK_RELATION, MakeGuid(0x51, 0x5E), NODE_HOST_LOCAL, MakeGuid(1), NODE_IPCHANNEL, CFG_OP_ADD);
    // RemoveAll is left out on purpose: the instance goes while it still holds a server, a channel
    // and a relation between them.
    CDeviceManager::DestroyInstance();
    for (int line : {25, 29, 31, 34, 35})
        EXPECT_TRUE(asserts.Saw("DeviceManager", line)) << line;
    // These checks must stay silent; otherwise the reports would not tell which tables still had
    // entries.
    for (int line : {26, 27, 28, 30, 32, 37, 38})
        EXPECT_FALSE(asserts.Saw("DeviceManager", line)) << line;
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 0u);
}

// Stream control reads the tree from its own threads while the user interface
// applies packs: readers see a pack whole or not at all, and a node they hold
// outlives its deletion.
TEST_F(TreeTest, ReadersOnAnotherThreadWhileChannelsComeAndGo)
{
    AddServer(0x51);
    const GUID server = MakeGuid(0x51, 0x5E), channel = MakeGuid(1);
    // The flag and the counter are shared by two threads without a lock, so both have to be
    // atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::thread reader([&] {
        while (!stop) {
            // A new snapshot on each round, walked without the tree lock. Its references alone
            // keep the channel's name readable while the other thread deletes the channel.
            CIPChannelIterator all;
            while (!all.IsEnd()) {
                CLocalNodeBase *node = all.Next();
                if (NameOf(node) != "Camera")
                    ++inconsistent;
            }
            // The relation comes in the same pack as the channel: under the
            // tree lock a reader sees both or neither.
            CAutoLock guard(Tree()->Lock());
            // Lookup and parent query happen under one hold of the lock. Without it a delete could
            // fall between them, and the channel would rightly answer 0. A null node is fine: the
            // channel is then simply absent.
            CLocalNodeBase *node = nullptr;
            GetNodeByGUID(&channel, &node);
            if (node && node->GetParentServerID1() != 124)
                ++inconsistent;
            // Without this release each channel found here would stay alive for good after its
            // delete.
            ReleaseNodePtr(&node);
        }
    });
    for (int i = 0; i < 300; ++i) {
        CConfigPack add;
        cfg_ipchannel_info c = IPChannelInfo(1);
        AddIPChannelBlock(&add, &c, CFG_OP_ADD);
        cfg_relation_info r = MakeRelation(server, NODE_HOST_LOCAL, channel, NODE_IPCHANNEL);
        AddRelationBlock(CFG_BLOCK_RELATION, &add, &r, CFG_OP_ADD);
        Apply(add);
        CConfigPack remove;
        // The relation is deleted ahead of its channel, but in the same pack, so the state between
        // the two steps must not be visible to the reader.
        AddRelationBlock(CFG_BLOCK_RELATION, &remove, &r, CFG_OP_DELETE);
        AddIPChannelBlock(&remove, &c, CFG_OP_DELETE);
        Apply(remove);
    }
    // Must come before the join, since the reader loops until it sees the flag. The join in turn
    // must come before the locals it captured by reference go away.
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_EQ(asserts.Count(), 0u);
}

} // namespace device_manager_test
