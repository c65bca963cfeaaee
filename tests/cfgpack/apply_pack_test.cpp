// Applying packs: what each block type does to the tree and what the
// observers are told.
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/device_iterators.h"
#include "cfgpack/sensor_alarm_nodes.h"
#include "tree_fixture.h"

#include <cstring>
#include <vector>

namespace apply_pack_test {

namespace {

using Calls = std::vector<std::string>;

// Runs an iterator to its end and collects the ids in the order it yields them. Taking an rvalue
// lets a test pass a temporary iterator, which is used up by the call.
std::vector<int> Ids(CIteratorBase &&it)
{
    std::vector<int> ids;
    while (!it.IsEnd())
        ids.push_back(it.Next()->GetID());
    return ids;
}

// A tree with the program's server (124) and one IP channel (125).
class ApplyTest : public TreeTest {
protected:
    // Both blocks go into one pack, server first, which fixes the ids 124 and 125. The tests count
    // on this: the next node they add gets 126.
    void SetUp() override
    {
        TreeTest::SetUp();
        CConfigPack pack;
        AddServerBlock(&pack, &server, CFG_OP_ADD);
        AddIPChannelBlock(&pack, &channel, CFG_OP_ADD);
        Apply(pack);
    }

    // Applies one relation in a pack of its own, so a relation that takes effect is followed by
    // its own "finished" call.
    void ApplyRelation(int blockType, const cfg_relation_info &r, int op)
    {
        CConfigPack pack;
        AddRelationBlock(blockType, &pack, &r, op);
        Apply(pack);
    }

    // Returns a borrowed pointer, or null if the tree has no such node. It is good for as long as
    // the tree keeps the node; a test that needs it longer must add a reference.
    CLocalNodeBase *Node(int id)
    {
        CLocalNodeBase *node = nullptr;
        GetNodeByID(id, &node);
        if (node)
            node->Release(); // the tree still holds it
        return node;
    }

    // Member initialisers run before SetUp, which already reads these records. Tests reuse their
    // GUIDs to address the same two nodes in later packs.
    cfg_server_info server = ServerInfo(0x51, NODE_HOST_LOCAL);
    cfg_ipchannel_info channel = IPChannelInfo(1);
};

} // namespace

// Uses TreeTest directly, because ApplyTest would already have put a server into the tree.
TEST_F(TreeTest, StartUpPackMakesTheServerNode124)
{
    RecordingObserver observer;
    CConfigPack pack;
    cfg_server_info server = ServerInfo(0x51, NODE_HOST_LOCAL);
    AddServerBlock(&pack, &server, CFG_OP_ADD);
    Apply(pack);

    // The counter is left at the last id handed out, not at the next free one.
    EXPECT_EQ(counter, 124);
    EXPECT_EQ(Ids(COneTypeIterator(NODE_HOST_LOCAL)), (std::vector<int>{124}));
    CLocalNodeBase *node = nullptr;
    GetNodeByID(124, &node);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->NodeType(), NODE_HOST_LOCAL);
    EXPECT_EQ(NameOf(node), "NVexa");
    // GetNodeByID handed out a reference, which has to be given back here.
    ReleaseNodePtr(&node);
    // The call for the node comes first; "finished" closes the pack.
    EXPECT_EQ(observer.calls, (Calls{"added:124", "finished"}));
    EXPECT_EQ(observer.packs[0], std::make_pair(uint32_t(CFG_BLOCK_SERVER), uint16_t(CFG_OP_ADD)));
}

TEST_F(TreeTest, WithoutTheCounterNoNodeIsMade)
{
    // Ids come from the counter, so without one the add is reported once and dropped.
    Tree()->SetIDCounter(nullptr);
    CConfigPack pack;
    cfg_server_info server = ServerInfo(0x51, NODE_HOST_LOCAL);
    AddServerBlock(&pack, &server, CFG_OP_ADD);
    Apply(pack);
    EXPECT_EQ(asserts.Count(), 1u);
    EXPECT_TRUE(Ids(COneTypeIterator(NODE_HOST_LOCAL)).empty());
}

TEST_F(ApplyTest, ChannelsInOnePackTakeConsecutiveIdsInBlockOrder)
{
    CConfigPack pack;
    // The GUID values run against the block order, 7 before 3. Looking up b and finding 126 proves
    // that ids follow the blocks and are not sorted by GUID.
    cfg_ipchannel_info b = IPChannelInfo(7), a = IPChannelInfo(3);
    AddIPChannelBlock(&pack, &b, CFG_OP_ADD);
    AddIPChannelBlock(&pack, &a, CFG_OP_ADD);
    Apply(pack);
    EXPECT_EQ(Ids(CIPChannelIterator()), (std::vector<int>{125, 126, 127}));
    EXPECT_EQ(Ids(CIPChannelIterator(&b.guid)), (std::vector<int>{126}));
}

TEST_F(ApplyTest, DeleteTellsObserversFirstAndHoldersKeepTheNode)
{
    RecordingObserver observer;
    CLocalNodeBase *held = Node(125);
    // Node returns a borrowed pointer and the delete drops the tree's reference. Without this one,
    // reading the name afterwards would touch a freed node.
    held->AddRef();
    CConfigPack pack;
    AddIPChannelBlock(&pack, &channel, CFG_OP_DELETE);
    Apply(pack);
    EXPECT_EQ(observer.calls, (Calls{"deleted:125", "finished"}));
    EXPECT_EQ(observer.packs[0], std::make_pair(uint32_t(CFG_BLOCK_IPCHANNEL), uint16_t(CFG_OP_DELETE)));
    EXPECT_EQ(Node(125), nullptr);
    EXPECT_TRUE(Ids(CIPChannelIterator(&channel.guid)).empty());
    EXPECT_EQ(NameOf(held), "Camera");
    // Gives back the last reference, so the node is freed before the fixture counts live nodes.
    held->Release();

    // Deleting it again finds nothing, reports and skips the item.
    Apply(pack);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 496));
}

TEST_F(ApplyTest, BlocksThatChangeNothingCallNoObserver)
{
    RecordingObserver observer;
    // A block type without a handler.
    CConfigPack unknown;
    cfg_relation_info r = MakeRelation(GUID_NULL, NODE_AREA, channel.guid, NODE_IPCHANNEL);
    AddRelationBlock(516, &unknown, &r, CFG_OP_ADD);
    Apply(unknown);
    // A membership whose member type is not one (37).
    cfg_relation_info invalid = MakeRelation(GUID_NULL, NODE_AREA, channel.guid, 37);
    ApplyRelation(CFG_BLOCK_AREA_MEMBER, invalid, CFG_OP_ADD);
    // An enable block with another op than add.
    CConfigPack enable;
    AddDisableBlock(&enable, &channel.guid);
    // The helper takes no operation, so it is overwritten in the finished block. BlockHeader gives
    // a const view, hence the cast.
    const_cast<cfg_block_header *>(BlockHeader(enable.Blocks()[0]))->op = CFG_OP_DELETE;
    Apply(enable);

    // Not even "finished" is expected: a pack that changes nothing stays silent.
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 559));
    EXPECT_TRUE(Node(125)->IsEnabled());
    CLocalNodeBase *area = nullptr;
    // The refused membership must not leave an entry behind for the channel either.
    EXPECT_FALSE(Tree()->FindAreaMembership(channel.guid, &area));
}

TEST_F(ApplyTest, ParentRelationSetsAndClearsTheParentList)
{
    RecordingObserver observer;
    // The parent comes first in a relation and the child second.
    cfg_relation_info r = MakeRelation(server.guid, NODE_HOST_LOCAL, channel.guid, NODE_IPCHANNEL);
    ApplyRelation(CFG_BLOCK_RELATION, r, CFG_OP_ADD);
    EXPECT_EQ(Ids(CParentServerIterator(&channel.guid)), (std::vector<int>{124}));
    EXPECT_EQ(Node(125)->GetParentServerID2(), 124);
    ApplyRelation(CFG_BLOCK_RELATION, r, CFG_OP_DELETE);
    EXPECT_TRUE(Ids(CParentServerIterator(&channel.guid)).empty());
    // Observers hear of the changes only as finished updates.
    EXPECT_EQ(observer.calls, (Calls{"finished", "finished"}));

    // The relation was just deleted and a modify is refused, so the delete that follows finds
    // nothing to remove and is reported too.
    ApplyRelation(CFG_BLOCK_RELATION, r, CFG_OP_MODIFY);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 211));
    ApplyRelation(CFG_BLOCK_RELATION, r, CFG_OP_DELETE);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 362));
    // No node has the GUID 0x99, so the parent cannot be resolved.
    cfg_relation_info orphan = MakeRelation(MakeGuid(0x99), NODE_HOST_LOCAL, channel.guid, NODE_IPCHANNEL);
    ApplyRelation(CFG_BLOCK_RELATION, orphan, CFG_OP_ADD);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 294));
    EXPECT_EQ(Tree()->FindParents(channel.guid), nullptr); // no entry without its parent
}

TEST_F(ApplyTest, ModifyOfADeviceWithFlag1ChangesTheNameOnly)
{
    CConfigPack add;
    cfg_pu_info device = DeviceInfo(1, 260, "Hall");
    CopyTextField(device.address, sizeof device.address, "10.0.0.1");
    AddDeviceBlock(&add, &device, CFG_OP_ADD);
    Apply(add);

    RecordingObserver observer;
    cfg_pu_info change = DeviceInfo(1, 300, "Lobby");
    // With flag 0x01 alone, just the name is taken over. The record also carries type 300, which
    // must not replace 260.
    change.updateFlags = 0x01;
    CConfigPack modify;
    AddDeviceBlock(&modify, &change, CFG_OP_MODIFY);
    Apply(modify);

    CLocalNodeBase *node = Node(126);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NameOf(node), "Lobby");
    EXPECT_EQ(node->GetDeviceType(), 260);
    char address[64] = {};
    // The change left its address unset; the one from the add has to survive.
    node->GetAddress(address, sizeof address);
    EXPECT_STREQ(address, "10.0.0.1");
    EXPECT_EQ(Ids(CPUIterator(&device.guid)), (std::vector<int>{126}));
    EXPECT_EQ(observer.calls, (Calls{"modified:126", "finished"}));
    // Observers also get the state before the change, so the old name is still visible to them.
    EXPECT_EQ(observer.beforeName, "Hall");
    EXPECT_EQ(observer.packs[0], std::make_pair(uint32_t(CFG_BLOCK_DEVICE), uint16_t(CFG_OP_MODIFY)));
}

TEST_F(ApplyTest, LinksAreSetAndClearedWithTheirNotifications)
{
    CConfigPack sensorPack;
    cfg_sensor_info sensor = ChildInfo<cfg_sensor_info>(0x5E, channel.guid);
    AddSensorBlock(&sensorPack, &sensor, CFG_OP_ADD); // 126
    cfg_alarmout_info alarmOut = ChildInfo<cfg_alarmout_info>(0xA0, server.guid);
    AddAlarmOutBlock(&sensorPack, &alarmOut, CFG_OP_ADD); // 127
    Apply(sensorPack);

    RecordingObserver observer;
    // No node carries this GUID. Links store the GUID itself, so the target need not be in the
    // tree.
    GUID target = MakeGuid(0x77);
    cfg_link_info link{};
    link.channel = channel.guid;
    link.linked = target;
    // For plain relation blocks, the first node's type and the last number choose the link. An IP
    // channel with 4, 8 or 0 sets the matching role link; 770 addresses the sensor and 1026 the
    // alarm output. The row order is also the expected order of the calls.
    struct {
        int block;
        cfg_relation_info r;
    } relations[] = {
        {CFG_BLOCK_LINK_B, MakeRelation(channel.guid, NODE_IPCHANNEL, target, 0)},
        {CFG_BLOCK_RELATION, MakeRelation(channel.guid, NODE_IPCHANNEL, target, 4)},
        {CFG_BLOCK_RELATION, MakeRelation(channel.guid, NODE_IPCHANNEL, target, 8)},
        {CFG_BLOCK_RELATION, MakeRelation(channel.guid, NODE_IPCHANNEL, target, 0)},
        {CFG_BLOCK_RELATION, MakeRelation(sensor.guid, 770, target, 0)},
        {CFG_BLOCK_RELATION, MakeRelation(alarmOut.guid, 1026, target, 0)},
    };
    CConfigPack set;
    AddLinkBlock(&set, &link, CFG_OP_ADD);
    for (const auto &rel : relations)
        AddRelationBlock(rel.block, &set, &rel.r, CFG_OP_ADD);
    Apply(set);
    // Seven blocks in one pack give seven calls in block order, but a single "finished".
    EXPECT_EQ(observer.calls, (Calls{"link+:125", "linkB+:125", "role4+:125", "role8+:125", "role0+:125",
                                     "sensorLink+:126", "alarmLink+:127", "finished"}));
    CLocalNodeBase *node = Node(125);
    GUID out;
    // The getters share one signature, so a loop can call them through member pointers. The sensor
    // and alarm output links live on other nodes and are checked separately.
    for (auto get : {&CLocalNode::GetLinkGUID, &CLocalNode::GetLinkBGUID, &CLocalNode::GetRoleLink0GUID,
                     &CLocalNode::GetRoleLink4GUID, &CLocalNode::GetRoleLink8GUID}) {
        EXPECT_TRUE((node->*get)(&out));
        EXPECT_EQ(out, target);
    }
    EXPECT_TRUE(Node(126)->GetSensorLinkGUID(&out));
    EXPECT_TRUE(Node(127)->GetAlarmOutLinkGUID(&out));

    // A modify keeps the links, and the copy observers see as "before" has them too.
    CConfigPack modify;
    cfg_ipchannel_info renamed = IPChannelInfo(1, "Renamed");
    AddIPChannelBlock(&modify, &renamed, CFG_OP_MODIFY);
    Apply(modify);
    EXPECT_EQ(observer.beforeName, "Camera");
    EXPECT_EQ(observer.beforeLink, target);
    // The pointer was fetched before the modify, so this also shows that the node is changed in
    // place and not replaced.
    EXPECT_EQ(NameOf(node), "Renamed");
    EXPECT_TRUE(node->GetLinkGUID(&out));

    // Observers hear of a clear while the link is still set.
    struct LinkSeer : RecordingObserver {
        void OnLinkCleared(CLocalNodeBase *n, CConfigPack *p) override
        {
            GUID g;
            stillSet = n->GetLinkGUID(&g);
            RecordingObserver::OnLinkCleared(n, p);
        }
        bool stillSet = false;
    } seer;
    // Drops the calls from the set and the modify, leaving just those of the clearing pack for the
    // comparison.
    observer.calls.clear();
    CConfigPack clear;
    AddLinkBlock(&clear, &link, CFG_OP_DELETE);
    for (const auto &rel : relations)
        AddRelationBlock(rel.block, &clear, &rel.r, CFG_OP_DELETE);
    Apply(clear);
    EXPECT_TRUE(seer.stillSet);
    EXPECT_EQ(observer.calls, (Calls{"link-:125", "linkB-:125", "role4-:125", "role8-:125", "role0-:125",
                                     "sensorLink-:126", "alarmLink-:127", "finished"}));
    for (auto get : {&CLocalNode::GetLinkGUID, &CLocalNode::GetLinkBGUID, &CLocalNode::GetRoleLink0GUID,
                     &CLocalNode::GetRoleLink4GUID, &CLocalNode::GetRoleLink8GUID})
        EXPECT_FALSE((node->*get)(&out));
    EXPECT_FALSE(Node(126)->GetSensorLinkGUID(&out));
    // The set, modify and clear packs must all pass without a report.
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(ApplyTest, AreaMembershipJoinsAndLeaves)
{
    CConfigPack areaPack;
    cfg_area_info area = AreaInfo(1, "Floor");
    AddAreaBlock(&areaPack, &area, CFG_OP_ADD); // 126
    Apply(areaPack);

    RecordingObserver observer;
    // A null GUID as the area puts the member at the top level, for which GetAreaID gives 0.
    cfg_relation_info root = MakeRelation(GUID_NULL, NODE_AREA, area.guid, NODE_AREA);
    cfg_relation_info inArea = MakeRelation(area.guid, NODE_AREA, channel.guid, NODE_IPCHANNEL);
    ApplyRelation(CFG_BLOCK_AREA_MEMBER, root, CFG_OP_ADD);
    ApplyRelation(CFG_BLOCK_AREA_MEMBER, inArea, CFG_OP_ADD);
    // Starts at a value that neither check expects; the second check then has to turn 126 into 0.
    int id = -1;
    EXPECT_TRUE(Node(125)->GetAreaID(&id));
    EXPECT_EQ(id, 126);
    EXPECT_TRUE(Node(126)->GetAreaID(&id));
    EXPECT_EQ(id, 0);

    ApplyRelation(CFG_BLOCK_AREA_MEMBER, inArea, CFG_OP_DELETE);
    EXPECT_FALSE(Node(125)->GetAreaID(&id));
    // The floor loses its last member here, and its whole entry goes with it rather than staying
    // as an empty list.
    EXPECT_EQ(Tree()->Members().Find(area.guid), nullptr);
    EXPECT_EQ(observer.calls, (Calls{"member+:126", "finished", "member+:125", "finished", "member-:125", "finished"}));
    EXPECT_EQ(asserts.Count(), 0u);

    // These refused changes come after the check for zero reports, because they cause reports
    // themselves.
    ApplyRelation(CFG_BLOCK_AREA_MEMBER, inArea, CFG_OP_DELETE);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 166));
    ApplyRelation(CFG_BLOCK_AREA_MEMBER, inArea, CFG_OP_MODIFY);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 152));
}

TEST_F(ApplyTest, EnableBlockDisablesAndEnablesAnIPChannel)
{
    RecordingObserver observer;
    CConfigPack off;
    AddDisableBlock(&off, &channel.guid);
    Apply(off);
    EXPECT_FALSE(Node(125)->IsEnabled());

    CConfigPack on;
    AddDisableBlock(&on, &channel.guid);
    // The helper builds a block that disables, so the item is switched to 1 in place.
    reinterpret_cast<cfg_enable_info *>(BlockItem(on.Blocks()[0], 0))->enabled = 1;
    Apply(on);
    EXPECT_TRUE(Node(125)->IsEnabled());
    EXPECT_EQ(observer.calls, (Calls{"disabled:125", "finished", "enabled:125", "finished"}));
    // Observers are handed a channel block and not the enable block: delete stands for disabled
    // and add for enabled. The node itself stays in the tree, as Node(125) shows. Index 1 is
    // already the enabling, because "finished" adds no entry to packs.
    EXPECT_EQ(observer.packs[0], std::make_pair(uint32_t(CFG_BLOCK_IPCHANNEL), uint16_t(CFG_OP_DELETE)));
    EXPECT_EQ(observer.packs[1], std::make_pair(uint32_t(CFG_BLOCK_IPCHANNEL), uint16_t(CFG_OP_ADD)));
}

TEST_F(ApplyTest, MissingParentsAndDamagedBlocksAreReportedAndSkipped)
{
    // Taken before the bad pack, to show that refused adds leave no half-made node alive.
    size_t live = CLocalNodeBase::LiveNodeCount();
    CConfigPack pack;
    cfg_channel_info orphan = ChildInfo<cfg_channel_info>(0xC1, MakeGuid(0x99));
    AddChannelBlock(&pack, &orphan, CFG_OP_ADD);
    cfg_sensor_info sensor = ChildInfo<cfg_sensor_info>(0x5E, MakeGuid(0x99));
    AddSensorBlock(&pack, &sensor, CFG_OP_ADD);
    // A block whose items are not the size of its record.
    cfg_relation_info r = MakeRelation(server.guid, NODE_HOST_LOCAL, channel.guid, NODE_IPCHANNEL);
    // Puts a relation record under the IP channel type, so the item size does not fit the type
    // named in the header.
    AddRelationBlock(CFG_BLOCK_IPCHANNEL, &pack, &r, CFG_OP_ADD);
    Apply(pack);
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 573));
    EXPECT_TRUE(asserts.Saw("UpdateFunction", 599));
    // Three bad blocks, three reports: an error in one does not keep the later ones from being
    // looked at.
    EXPECT_EQ(asserts.Count(), 3u);
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), live);
    EXPECT_EQ(Ids(CIPChannelIterator()), (std::vector<int>{125}));
}

// A modify that names another server kind is reported and changes the name
// as its flags say, but the server keeps its kind: in its type, in the
// lookups by kind and in the record it writes.
TEST_F(ApplyTest, ServerModifyWithAnotherKindKeepsItsKind)
{
    // The name column is the expected result. Bit 0 decides: 0x01 and 0xFF have it set and take
    // "Other", while 0x80 does not and keeps "NVexa".
    const struct {
        uint8_t flags;
        const char *name;
    } cases[] = {{0x01, "Other"}, {0x80, "NVexa"}, {0xFF, "Other"}};
    for (const auto &c : cases) {
        // The cast makes the flags print as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        // Without this, a report from an earlier round could satisfy the check in this one.
        asserts.Clear();
        RecordingObserver observer;
        cfg_server_info change = ServerInfo(0x51, NODE_HOST_4609, "Other");
        change.updateFlags = c.flags;
        CConfigPack modify;
        AddServerBlock(&modify, &change, CFG_OP_MODIFY);
        Apply(modify);
        EXPECT_TRUE(asserts.Saw("ServerNode", 89));
        EXPECT_FALSE(asserts.Saw("ServerNode", 88)) << "the GUID is the server's";
        EXPECT_EQ(observer.calls, (Calls{"modified:124", "finished"}));

        CLocalNodeBase *node = Node(124);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(NameOf(node), c.name);
        EXPECT_EQ(node->NodeType(), NODE_HOST_LOCAL);
        EXPECT_EQ(Ids(COneTypeIterator(NODE_HOST_LOCAL)), (std::vector<int>{124}));
        EXPECT_TRUE(Ids(COneTypeIterator(NODE_HOST_4609)).empty());
        CConfigPack written;
        // Has the node write its own record, which shows the stored kind independently of
        // NodeType.
        node->AddToConfigPack(&written, CFG_OP_MODIFY);
        std::vector<cfg_block_buffer> blocks = written.BlocksOfType(CFG_BLOCK_SERVER);
        ASSERT_EQ(blocks.size(), 1u);
        cfg_server_info record;
        // The item is raw bytes in a buffer, so it is copied into a proper record before a member
        // is read.
        std::memcpy(&record, BlockItem(blocks[0], 0), sizeof record);
        EXPECT_EQ(record.serverKind, NODE_HOST_LOCAL);

        // Restore the name for the next case.
        cfg_server_info back = server;
        back.updateFlags = 0x01;
        CConfigPack restore;
        AddServerBlock(&restore, &back, CFG_OP_MODIFY);
        Apply(restore);
    }
}

} // namespace apply_pack_test
