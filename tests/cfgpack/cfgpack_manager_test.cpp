// The pack manager: the pending pack, channel GUIDs, the blocks each change
// writes, the host's policies, and the changes the play list makes.
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/channel_append_info.h"
#include "cfgpack/device_iterators.h"
#include "support/test_support.h"
#include "tree_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace cfgpack_manager_test {

namespace {

using Blocks = std::vector<std::pair<uint32_t, uint16_t>>;

// This program's host answers 5121, administrator, no user GUID, Data1 = 1;
// tests change the answers.
class FakeHost : public CCfgPackInfoHelp {
public:
    int GetConfigType() override { return kind; }
    bool IsAdminUser() override { return admin; }
    GUID *GetUserGUID(GUID *out) override
    {
        *out = GUID_NULL;
        return out;
    }
    // An empty mapFile falls through to the base class's answer, so only tests that set a path
    // have a map file of their own. The path is cut to fit len, closing zero included.
    bool GetChannelMapFile(char *path, int len) override
    {
        if (mapFile.empty())
            return CCfgPackInfoHelp::GetChannelMapFile(path, len);
        std::snprintf(path, size_t(len), "%s", mapFile.c_str());
        return true;
    }
    // Sequential channel GUIDs start from this one: the first channel of an empty tree gets
    // MakeGuid(1), the next MakeGuid(2).
    GUID *GetBaseChannelGuid(GUID *out) override
    {
        *out = MakeGuid(1);
        return out;
    }

    // Tests write these fields directly, even between two packs. The getters read them at the time
    // of the call, so a change takes effect without setting the host again.
    int kind = NODE_HOST_LOCAL;
    bool admin = true;
    std::string mapFile;
};

// Types and ops of the blocks of a pack, in order.
Blocks TypesOf(const CConfigPack &pack)
{
    // Reads only the block headers, so a block with several items still gives one entry. Comparing
    // the result therefore checks the kinds and order of blocks, not their contents.
    Blocks blocks;
    for (const cfg_block_buffer &b : pack.Blocks())
        blocks.emplace_back(BlockHeader(b)->type, BlockHeader(b)->op);
    return blocks;
}

// The host is set and the start-up pack has made the program's server (124).
class PackManagerTest : public TreeTest {
protected:
    // The host must be set before the first pack, because its kind decides which GUIDs and blocks
    // the manager makes. Commit ends the pack, so a test starts with nothing pending and has to
    // call BeginConfigPack itself before any change.
    void SetUp() override
    {
        TreeTest::SetUp();
        CfgPackManager::SetCfgPackInfoHelp(&host);
        CfgPackManager::BeginConfigPack();
        CfgPackManager::AddLocalServer(NODE_HOST_LOCAL, &serverGuid);
        Commit();
    }
    // Many tests stop with a pack still pending, and ending it here keeps it from reaching the
    // next test. The host is detached because it is a member of this fixture and dies with it.
    void TearDown() override
    {
        CfgPackManager::EndConfigPack(nullptr);
        CfgPackManager::SetCfgPackInfoHelp(nullptr);
        TreeTest::TearDown();
    }

    // What the user interface does with a pending pack.
    static void Commit()
    {
        // A length of 0 means that nothing was changed, and data is then null, so there is nothing
        // to unpack or apply. The pack has to be ended in either case, or the next BeginConfigPack
        // would report it.
        int length = 0;
        char *data = CfgPackManager::GetConfigPackData(&length);
        if (length > 0) {
            CConfigPack pack;
            pack.UnPack(data);
            Tree()->Update(&pack);
        }
        // The buffer goes back to the manager here and is not touched again. Pending leaves the
        // pack open and so frees its own buffer with delete[].
        CfgPackManager::EndConfigPack(data);
    }

    // The pending pack as it would be applied; it stays pending.
    static Blocks Pending(CConfigPack *copy = nullptr)
    {
        // With a copy the blocks are unpacked into the caller's pack, so that a test can look into
        // the records as well as at the list of types. If nothing is pending, the copy stays as
        // the caller passed it in.
        int length = 0;
        char *data = CfgPackManager::GetConfigPackData(&length);
        CConfigPack pack;
        if (length > 0)
            (copy ? copy : &pack)->UnPack(data);
        delete[] data;
        return TypesOf(copy ? *copy : pack);
    }

    // Needs a begun pack. The defaults give several channels the same name and address, which the
    // manager accepts: what tells them apart is the GUID it writes to the out parameter and this
    // returns.
    static GUID AddChannel(const char *name = "Camera", const char *ip = "127.0.0.1", unsigned short port = 0)
    {
        GUID guid;
        CfgPackManager::AddIPChannel(ip, &guid, name, port, NODE_DEVICE_LOCAL);
        return guid;
    }

    // Returns a borrowed pointer, or null if the tree has no such node. It may be used only while
    // the tree keeps the node, so after a commit that deletes the channel the GUID has to be
    // looked up again.
    static CLocalNodeBase *Node(const GUID &guid)
    {
        CLocalNodeBase *node = nullptr;
        GetNodeByGUID(&guid, &node);
        if (node)
            node->Release(); // the tree still holds it
        return node;
    }

    static std::string AppendInfo(CLocalNodeBase *node)
    {
        // Zeroed first, so the result is an empty string if the node writes nothing.
        char buf[CFG_APPEND_LEN] = {};
        node->GetAppendInfo(buf, sizeof buf);
        return buf;
    }

    // The manager is given this object's address, so it has to stay alive until TearDown detaches
    // it.
    FakeHost host;
    GUID serverGuid = GUID_NULL;
};

// What adding one channel writes when the host keeps no areas and its server exists: the record,
// its relation to the server and its link. An area host adds a member block after the record, and
// without a server only the record is left.
const Blocks kNewChannel = {
    {CFG_BLOCK_IPCHANNEL, CFG_OP_ADD}, {CFG_BLOCK_RELATION, CFG_OP_ADD}, {CFG_BLOCK_LINK, CFG_OP_ADD}};

} // namespace

TEST_F(PackManagerTest, StartUpMakesTheServerAndLeavesNothingPending)
{
    CLocalNodeBase *server = nullptr;
    // The start-up server has the id 124, and the nodes made after it count on from there. The
    // lookup hands out a reference, which ReleaseNodePtr gives back below.
    GetNodeByID(124, &server);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(*server->GetGUID(), serverGuid);
    EXPECT_EQ(server->NodeType(), NODE_HOST_LOCAL);
    EXPECT_EQ(NameOf(server), "NVexa");
    ReleaseNodePtr(&server);
    EXPECT_EQ(asserts.Count(), 0u);

    // Nothing is pending: a new pack starts without reports and holds nothing.
    CfgPackManager::BeginConfigPack();
    // Starts at -1 so that the 0 below proves the call wrote it. The same trick is used in other
    // tests here.
    int length = -1;
    EXPECT_EQ(CfgPackManager::GetConfigPackData(&length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PackManagerTest, ChannelGuidsCountUpAndAFreedOneIsTakenAgain)
{
    CfgPackManager::BeginConfigPack();
    // All three are made in one pack, before the tree knows any of them. The numbering must
    // therefore count pending channels as taken too, or each call would return MakeGuid(1).
    GUID first = AddChannel(), second = AddChannel(), third = AddChannel();
    Commit();
    EXPECT_EQ(first, MakeGuid(1));
    EXPECT_EQ(second, MakeGuid(2));
    EXPECT_EQ(third, MakeGuid(3));
    // The server is 124 and the first channel 125, so the second is 126.
    EXPECT_EQ(Node(second)->GetID(), 126);

    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(CfgPackManager::DeleteIPChannel(&second));
    Commit();
    EXPECT_EQ(Node(second), nullptr);

    CfgPackManager::BeginConfigPack();
    // Number 2 was freed by the delete while 1 and 3 are still in the tree. The search for the
    // lowest free number gives 2 first, then passes 3 and gives 4.
    GUID again = AddChannel(), next = AddChannel();
    Commit();
    EXPECT_EQ(again, MakeGuid(2));
    EXPECT_EQ(next, MakeGuid(4));
    // The first three channels used 125 to 127. A GUID that comes back does not bring its old id
    // with it, so an id kept from a deleted channel cannot lead to the new one.
    EXPECT_EQ(Node(again)->GetID(), 128); // ids are never reused
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(PackManagerTest, ANewChannelIsBoundToTheServerWithItsAddressAndASafeName)
{
    CfgPackManager::BeginConfigPack();
    // Ten letters with the nine characters that are replaced between them, so the expected name
    // has nine underscores. The address and port differ from AddChannel's defaults, which shows
    // that the arguments reach the node.
    GUID guid = AddChannel("a\\b/c:d*e?f\"g<h>i|j", "127.0.0.3", 8000);
    EXPECT_EQ(Pending(), kNewChannel);
    Commit();

    CLocalNodeBase *node = Node(guid);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NameOf(node), "a_b_c_d_e_f_g_h_i_j");
    char ip[64] = {};
    node->GetAddress(ip, sizeof ip);
    EXPECT_STREQ(ip, "127.0.0.3");
    uint16_t port = 0;
    node->GetPort(&port);
    EXPECT_EQ(port, 8000);
    EXPECT_EQ(node->GetDeviceType(), NODE_DEVICE_LOCAL);
    EXPECT_EQ(node->GetParentServerID1(), 124);
    // A link block was written with the channel, yet it names no linked node, so the lookup
    // answers false.
    GUID link;
    EXPECT_FALSE(node->GetLinkGUID(&link));
    int area;
    EXPECT_FALSE(node->GetAreaID(&area)); // this host keeps no areas
}

TEST_F(PackManagerTest, AppendInfoChangesThePendingRecordOrWritesAModify)
{
    ChannelAppendInfoHelp chlNo;
    // The GUID text is only a value to look for. It is stored inside the append information and
    // has no bearing on the channel's own GUID.
    chlNo.SetChlNoFunc("{5B2F8E4A-0000-0000-0000-000000000001}");
    std::string chlNoXml;
    chlNo.GetXmlString(&chlNoXml);

    CfgPackManager::BeginConfigPack();
    GUID guid = AddChannel();
    // The channel's add is still pending, so the text goes into that record. The block list stays
    // the same as for a plain new channel; a separate modify block would make it four.
    EXPECT_TRUE(CfgPackManager::SetAppendInfo(&guid, chlNoXml.c_str()));
    CConfigPack pending;
    EXPECT_EQ(Pending(&pending), kNewChannel);
    EXPECT_NE(std::string(FindIPChannelRecordInPack(&pending, &guid)->appendInfo).find("chlNoFunc"),
              std::string::npos);
    Commit();

    // The channel is now in the tree and not in the pack, so the first change has to create a
    // modify block. Later changes in the same pack find that block and reuse it.
    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(CfgPackManager::SetAppendInfo(&guid, "<model>X1</model>"));
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_IPCHANNEL, CFG_OP_MODIFY}}));
    // A second change goes into the same modify.
    EXPECT_TRUE(CfgPackManager::SetAppendInfo(&guid, "<rec per=\"5\" post=\"10\"/>"));
    EXPECT_EQ(Pending().size(), 1u);
    Commit();
    std::string text = AppendInfo(Node(guid));
    // The three elements came from three calls over two packs. All of them being present shows
    // that a channel's text is merged element by element; a device's text is replaced.
    for (const char *element : {"chlNoFunc", "model", "rec"})
        EXPECT_NE(text.find(element), std::string::npos) << element;

    CfgPackManager::BeginConfigPack();
    GUID unknown = MakeGuid(99);
    // Neither an unknown GUID nor the server's own can take append information. Both calls return
    // false and leave the pack empty, so a commit would change nothing.
    EXPECT_FALSE(CfgPackManager::SetAppendInfo(&unknown, "<model>X</model>"));
    EXPECT_FALSE(CfgPackManager::SetAppendInfo(&serverGuid, "<model>X</model>"));
    EXPECT_TRUE(asserts.Saw("CfgPackManager", 624));
    EXPECT_TRUE(Pending().empty());
}

TEST_F(PackManagerTest, DeviceAppendInfoIsReplacedWholeOrNotAtAll)
{
    // The device is put into the tree by a hand-made pack, past the manager, so that it starts
    // with a known text which a refused change must leave alone.
    cfg_pu_info device = DeviceInfo(1, 260);
    CopyTextField(device.appendInfo, sizeof device.appendInfo, "<model>Old</model>");
    CConfigPack add;
    AddDeviceBlock(&add, &device, CFG_OP_ADD);
    Apply(add);
    CLocalNodeBase *node = Node(device.guid);
    ASSERT_NE(node, nullptr);

    // An element padded to an exact text length.
    auto text = [](size_t length) {
        std::string xml = "<model>";
        // The opening tag has 7 characters and the closing one 8. For a length of 1535 the filler
        // is 1535 - 7 - 8 = 1520 characters.
        xml += std::string(length - xml.size() - 8, 'x');
        return xml + "</model>";
    };
    // The two sides of the limit: 1535 characters and the closing zero fill 1536 bytes, and one
    // character more no longer fits.
    const std::string fits = text(1535), tooLong = text(1536);
    ASSERT_EQ(fits.size(), 1535u);

    CfgPackManager::BeginConfigPack();
    // The length has to be checked before a modify block is made. Otherwise the refused call would
    // leave a block behind, and the next commit would write it over the old text.
    EXPECT_FALSE(CfgPackManager::SetAppendInfo(&device.guid, tooLong.c_str()));
    EXPECT_TRUE(asserts.Saw("ChannelMathod", 705));
    EXPECT_TRUE(Pending().empty()) << "no modify with a cut text";
    EXPECT_EQ(AppendInfo(node), "<model>Old</model>");

    EXPECT_TRUE(CfgPackManager::SetAppendInfo(&device.guid, fits.c_str()));
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_DEVICE, CFG_OP_MODIFY}}));
    Commit();
    EXPECT_EQ(AppendInfo(node), fits) << "replaced, not merged, and kept whole";
}

TEST_F(PackManagerTest, DeletingWritesItsBlocksOrNothing)
{
    CfgPackManager::BeginConfigPack();
    GUID unknown = MakeGuid(42);
    // An unknown GUID is refused without a report, as the count of 0 at the end of the test shows.
    // The pack stays empty but usable, and the channel below is added to the same one.
    EXPECT_FALSE(CfgPackManager::DeleteIPChannel(&unknown));
    int length = -1;
    EXPECT_EQ(CfgPackManager::GetConfigPackData(&length), nullptr);
    EXPECT_EQ(length, 0);
    GUID guid = AddChannel();
    Commit();

    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(CfgPackManager::DeleteIPChannel(&guid));
    // The exact reverse of kNewChannel: link and relation go while the channel is still there, and
    // the record goes last.
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_LINK, CFG_OP_DELETE},
                                 {CFG_BLOCK_RELATION, CFG_OP_DELETE},
                                 {CFG_BLOCK_IPCHANNEL, CFG_OP_DELETE}}));
    Commit();
    EXPECT_EQ(Node(guid), nullptr);
    // The relation is looked up from both ends, by the channel's parents and by the server's
    // children, because an entry left on one side would point to a node that no longer exists.
    EXPECT_EQ(Tree()->FindParents(guid), nullptr);
    EXPECT_EQ(Tree()->Children().Find(serverGuid), nullptr);
    EXPECT_EQ(asserts.Count(), 0u);
}

namespace {

// Every item of a pack as "block/op fields", GUIDs by the names given.
std::vector<std::string> Items(const CConfigPack &pack, const std::vector<std::pair<GUID, std::string>> &names)
{
    // A GUID that is not in the list comes out as "?" and a null one as "null", so a wrong GUID
    // shows up as a readable difference in the comparison instead of being passed over.
    auto name = [&](const GUID &g) {
        for (const auto &n : names)
            if (n.first == g)
                return n.second;
        return IsNullGuid(g) ? std::string("null") : std::string("?");
    };
    std::vector<std::string> items;
    for (const cfg_block_buffer &b : pack.Blocks()) {
        const cfg_block_header *h = BlockHeader(b);
        for (unsigned i = 0; i < h->count; ++i) {
            std::string item = std::to_string(h->type) + "/" + std::to_string(h->op) + " ";
            const char *bytes = BlockItem(b, i);
            // These three block types share one record layout with a typed node at each end. In a
            // link of a channel or sensor the second type number is not a node type but the link's
            // role, such as 0, 4 or 8.
            if (h->type == CFG_BLOCK_RELATION || h->type == CFG_BLOCK_AREA_MEMBER || h->type == CFG_BLOCK_LINK_B) {
                cfg_relation_info r;
                // Items lie as raw bytes in the block's buffer, so they are copied out; reading
                // them through a cast pointer could be misaligned.
                std::memcpy(&r, bytes, sizeof r);
                item += name(r.a) + ":" + std::to_string(r.typeA) + " " + name(r.b) + ":" + std::to_string(r.typeB);
            } else if (h->type == CFG_BLOCK_LINK) {
                cfg_link_info l;
                std::memcpy(&l, bytes, sizeof l);
                item += name(l.channel) + "->" + name(l.linked);
            } else {
                GUID g;
                std::memcpy(&g, bytes, sizeof g); // every node record starts with its GUID
                item += name(g);
            }
            items.push_back(item);
        }
    }
    return items;
}

} // namespace

// A channel with everything that can hang on it: its link, link B and role
// links, an area, and a sensor with its own area, parent and link. The
// delete takes each down with the exact relation it was made with.
TEST_F(PackManagerTest, DeletingAChannelUndoesEachOfItsRelations)
{
    // The channel itself is made by the manager, so its server relation and link block are the
    // ones a real delete has to undo. The rest is added by hand below.
    CfgPackManager::BeginConfigPack();
    const GUID ch = AddChannel();
    Commit();
    const cfg_area_info area = AreaInfo(1, "Hall");
    const cfg_sensor_info sensor = ChildInfo<cfg_sensor_info>(0x5E, ch);
    const GUID link = MakeGuid(0x71), linkB = MakeGuid(0x72), role0 = MakeGuid(0x73), role4 = MakeGuid(0x74),
               role8 = MakeGuid(0x75), sensorLink = MakeGuid(0x76);
    {
        // Built with the block functions and applied straight to the tree. The area and sensor
        // records come before the relations that name them.
        CConfigPack hang;
        AddAreaBlock(&hang, &area, CFG_OP_ADD);
        AddSensorBlock(&hang, &sensor, CFG_OP_ADD);
        const struct {
            int block;
            cfg_relation_info r;
        } relations[] = {
            {CFG_BLOCK_AREA_MEMBER, MakeRelation(area.guid, NODE_AREA, ch, NODE_IPCHANNEL)},
            {CFG_BLOCK_AREA_MEMBER, MakeRelation(area.guid, NODE_AREA, sensor.guid, NODE_SENSOR_KIND)},
            {CFG_BLOCK_RELATION, MakeRelation(serverGuid, NODE_HOST_LOCAL, sensor.guid, NODE_SENSOR_KIND)},
            {CFG_BLOCK_RELATION, MakeRelation(sensor.guid, NODE_SENSOR_KIND, sensorLink, 0)},
            {CFG_BLOCK_LINK_B, MakeRelation(ch, NODE_IPCHANNEL, linkB, 0)},
            {CFG_BLOCK_RELATION, MakeRelation(ch, NODE_IPCHANNEL, role8, 8)},
            {CFG_BLOCK_RELATION, MakeRelation(ch, NODE_IPCHANNEL, role4, 4)},
            {CFG_BLOCK_RELATION, MakeRelation(ch, NODE_IPCHANNEL, role0, 0)},
        };
        // The roles are added as 8, 4, 0 on purpose. The delete must list them as 0, 4, 8, which
        // shows that it goes by role and not by the order of adding.
        for (const auto &rel : relations)
            AddRelationBlock(rel.block, &hang, &rel.r, CFG_OP_ADD);
        cfg_link_info l{};
        l.channel = ch;
        l.linked = link;
        AddLinkBlock(&hang, &l, CFG_OP_ADD);
        Apply(hang);
        // A report here would mean that the set-up itself failed, and the counts at the end would
        // prove nothing about the delete.
        ASSERT_EQ(asserts.Count(), 0u);
    }

    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(CfgPackManager::DeleteIPChannel(&ch));
    CConfigPack pending;
    // The returned list of types is ignored, since Items needs the unpacked blocks themselves.
    Pending(&pending);
    const std::vector<std::pair<GUID, std::string>> names = {
        {ch, "ch"},       {serverGuid, "server"}, {area.guid, "area"},   {sensor.guid, "sensor"},
        {link, "link"},   {linkB, "linkB"},       {role0, "role0"},      {role4, "role4"},
        {role8, "role8"}, {sensorLink, "sensorLink"},
    };
    // Op 3 is a delete. The channel's own links go first, then the sensor with its area, parent
    // and link before its record, then the channel's server and area, and the channel's record
    // last. The order matters: a record deleted too early would leave relations with a missing
    // end.
    EXPECT_EQ(Items(pending, names), (std::vector<std::string>{
                                         "526/3 ch->link",
                                         "771/3 ch:130 linkB:0",
                                         "524/3 ch:130 role0:0",
                                         "524/3 ch:130 role4:4",
                                         "524/3 ch:130 role8:8",
                                         "522/3 area:131 sensor:769",
                                         "524/3 server:5121 sensor:769",
                                         "524/3 sensor:769 sensorLink:0",
                                         "521/3 sensor",
                                         "524/3 server:5121 ch:130",
                                         "522/3 area:131 ch:130",
                                         "515/3 ch",
                                     }));
    Commit();
    EXPECT_EQ(Node(ch), nullptr);
    EXPECT_EQ(Node(sensor.guid), nullptr);
    // Only the membership is taken down. The area is a node of its own and may hold other
    // channels.
    EXPECT_NE(Node(area.guid), nullptr);
    EXPECT_EQ(Tree()->FindParents(ch), nullptr);
    EXPECT_EQ(Tree()->FindParents(sensor.guid), nullptr);
    EXPECT_EQ(asserts.Count(), 0u) << "every delete found what it takes down";
}

TEST_F(PackManagerTest, APlugAndPlayChannelIsDisabledInsteadOfDeleted)
{
    ChannelAppendInfoHelp pnp;
    // The argument does not decide whether the channel counts as plug and play: with false the
    // node still answers true to IsPNP, and that alone turns the delete into a disable.
    pnp.SetPNP(false);
    std::string xml;
    pnp.GetXmlString(&xml);
    CfgPackManager::BeginConfigPack();
    GUID guid = AddChannel();
    CfgPackManager::SetAppendInfo(&guid, xml.c_str());
    Commit();
    CLocalNodeBase *node = Node(guid);
    ASSERT_TRUE(node->IsEnabled());
    EXPECT_EQ(node->GetPNPIndex(), 1);

    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(CfgPackManager::DeleteIPChannel(&guid));
    // No delete block at all: an enable block and a modify of the record, so the link and the
    // server relation stay in place.
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_ENABLE, CFG_OP_ADD}, {CFG_BLOCK_IPCHANNEL, CFG_OP_MODIFY}}));
    Commit();
    // The same pointer as before, so the node was changed in place and was not removed and added
    // anew.
    EXPECT_EQ(Node(guid), node);
    EXPECT_FALSE(node->IsEnabled());
    EXPECT_TRUE(node->IsPNP());

    CfgPackManager::BeginConfigPack();
    // A second delete has nothing left to switch off and returns false.
    EXPECT_FALSE(CfgPackManager::DeleteIPChannel(&guid)); // already disabled
}

TEST_F(PackManagerTest, BeginTwiceReportsAndDropsTheEarlierPack)
{
    CfgPackManager::BeginConfigPack();
    CfgPackManager::BeginConfigPack();
    // Report 55 stands for a pack that is still open, 56 for changes lost with it. The first time
    // the open pack is empty, so only 55 may appear.
    EXPECT_TRUE(asserts.Saw("CfgPackManager", 55));
    EXPECT_FALSE(asserts.Saw("CfgPackManager", 56));

    AddChannel();
    // Report 55 was already seen above, so without clearing the next check for it would pass
    // whatever happened.
    asserts.Clear();
    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(asserts.Saw("CfgPackManager", 55));
    EXPECT_TRUE(asserts.Saw("CfgPackManager", 56));
    EXPECT_TRUE(Pending().empty());
    // Only the dropped pack held MakeGuid(1), and it did not reach the tree. If dropping left
    // traces, this would return MakeGuid(2).
    EXPECT_EQ(AddChannel(), MakeGuid(1)); // the dropped channel's GUID is free again
}

TEST_F(PackManagerTest, OperationsWithoutAPendingPackAreRefused)
{
    // Not null at the start, so that the checks show a refused add clears the out parameter. A
    // caller that ignores the refusal is then left with no stale GUID.
    GUID out = MakeGuid(5);
    CfgPackManager::AddIPChannel("127.0.0.1", &out, "Camera", 0, NODE_DEVICE_LOCAL);
    EXPECT_EQ(out, GUID_NULL);
    CfgPackManager::AddLocalServer(NODE_HOST_LOCAL, &out);
    EXPECT_EQ(out, GUID_NULL);
    GUID channel = MakeGuid(1);
    EXPECT_FALSE(CfgPackManager::SetAppendInfo(&channel, "<model>X</model>"));
    EXPECT_FALSE(CfgPackManager::DeleteIPChannel(&channel));
    int length = -1;
    EXPECT_EQ(CfgPackManager::GetConfigPackData(&length), nullptr);
    EXPECT_EQ(length, 0);
    // One report number for each of the five calls refused above.
    for (int line : {388, 1124, 587, 1351, 567})
        EXPECT_TRUE(asserts.Saw("CfgPackManager", line)) << line;

    CfgPackManager::BeginConfigPack();
    // An open pack is not enough: a null name is refused too, with a report of its own, and leaves
    // neither a GUID nor a block.
    CfgPackManager::AddIPChannel("127.0.0.1", &out, nullptr, 0, NODE_DEVICE_LOCAL);
    EXPECT_TRUE(asserts.Saw("IPChannelMathod", 155));
    EXPECT_EQ(out, GUID_NULL);
    EXPECT_TRUE(Pending().empty());
}

TEST_F(PackManagerTest, HostKindsSelectThePolicies)
{
    struct {
        int kind;
        bool areas, rights, userGuid, sequential;
        // The reports expected from the four questions together. An empty list means that the kind
        // is known and must stay silent.
        std::vector<int> lines;
    } cases[] = {
        {4609, true, true, true, false, {}},
        {4865, false, true, false, false, {}},
        {5121, false, false, true, true, {}},
        {0, false, true, false, false, {}},
        {33, false, true, false, false, {134, 85, 62, 309}},
    };
    for (const auto &c : cases) {
        host.kind = c.kind;
        asserts.Clear();
        EXPECT_EQ(CfgPackManager::HostUsesAreas(), c.areas) << c.kind;
        EXPECT_EQ(CfgPackManager::HostChecksUserRights(), c.rights) << c.kind;
        EXPECT_EQ(CfgPackManager::HostRequiresUserGUID(), c.userGuid) << c.kind;
        EXPECT_EQ(CfgPackManager::HostUsesSequentialGUIDs(), c.sequential) << c.kind;
        EXPECT_EQ(asserts.Count(), c.lines.size()) << c.kind;
        for (int line : c.lines)
            EXPECT_TRUE(asserts.Saw("ConfigProperty", line)) << c.kind << " " << line;
    }
}

TEST_F(PackManagerTest, AnAreaHostPutsChannelsIntoTheRootAndChecksTheUser)
{
    // Changed after SetUp, so the tree already holds a server of kind 5121. This host needs a
    // server of its own kind, which the first pack adds next to it.
    host.kind = NODE_HOST_4609;
    host.admin = false;
    CfgPackManager::BeginConfigPack();
    GUID areaServer;
    CfgPackManager::AddLocalServer(NODE_HOST_4609, &areaServer);
    Commit();

    CfgPackManager::BeginConfigPack();
    GUID guid = AddChannel();
    EXPECT_NE(guid, MakeGuid(1)); // this kind makes fresh GUIDs
    // The missing right is reported, but the channel is still added, as the pending blocks show.
    EXPECT_TRUE(asserts.Saw("UserRightMathod", 296));
    // Compared with kNewChannel there is one block more: the area membership, between the record
    // and the server relation. The delete below takes the four down in reverse.
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_IPCHANNEL, CFG_OP_ADD},
                                 {CFG_BLOCK_AREA_MEMBER, CFG_OP_ADD},
                                 {CFG_BLOCK_RELATION, CFG_OP_ADD},
                                 {CFG_BLOCK_LINK, CFG_OP_ADD}}));
    Commit();
    int area = -1;
    EXPECT_TRUE(Node(guid)->GetAreaID(&area));
    // Area 0 is the root. The start value of -1 shows that the id was really written.
    EXPECT_EQ(area, 0);
    // The parent must be the server of the host's current kind and not the older 5121 one,
    // although both are in the tree.
    EXPECT_EQ(Node(guid)->GetParentServerID1(), Node(areaServer)->GetID());

    CfgPackManager::BeginConfigPack();
    CfgPackManager::DeleteIPChannel(&guid);
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_LINK, CFG_OP_DELETE},
                                 {CFG_BLOCK_RELATION, CFG_OP_DELETE},
                                 {CFG_BLOCK_AREA_MEMBER, CFG_OP_DELETE},
                                 {CFG_BLOCK_IPCHANNEL, CFG_OP_DELETE}}));
    Commit();
    EXPECT_TRUE(Tree()->Members().Empty());
    // Just the one report from adding: deleting as the same user adds none.
    EXPECT_EQ(asserts.Count(), 1u);
}

TEST_F(PackManagerTest, AHostWithoutItsServerGetsAChannelWithoutParent)
{
    // The only server in the tree has kind 5121, so none matches. The manager reports it and
    // leaves out both the relation and the link block, yet the channel's own record is written.
    host.kind = NODE_HOST_4865;
    CfgPackManager::BeginConfigPack();
    AddChannel();
    EXPECT_TRUE(asserts.Saw("CfgPackManager", 1368));
    EXPECT_EQ(Pending(), (Blocks{{CFG_BLOCK_IPCHANNEL, CFG_OP_ADD}}));
}

TEST_F(PackManagerTest, ChannelMapFileKeepsGuidsPerAddress)
{
    kivotest::TempDir dir;
    // The file does not exist yet; the first AddChannel creates it with one entry.
    host.mapFile = dir.File("channels.xml");

    CfgPackManager::BeginConfigPack();
    GUID first = AddChannel("Camera", "10.0.0.5", 8000);
    Commit();
    EXPECT_EQ(first, MakeGuid(1));
    CXmlDocument file;
    ASSERT_TRUE(file.LoadFile(host.mapFile));
    tinyxml2::XMLElement *item = file.FindNode("channelInfo/item");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->Attribute("ip"), "10.0.0.5");
    EXPECT_STREQ(item->Attribute("port"), "8000");
    EXPECT_STREQ(item->GetText(), GuidToString(first).c_str());

    // While the channel lives its GUID is taken: the address gets a second entry.
    CfgPackManager::BeginConfigPack();
    // An entry for this address exists, but its GUID is in use by a node of the tree. It cannot be
    // given out twice, so a new number is taken and written as another entry.
    EXPECT_EQ(AddChannel("Camera", "10.0.0.5", 8000), MakeGuid(2));
    // Dropping the pack takes back the channel but not the file's new entry. The second call of
    // the last pack finds MakeGuid(2) there again.
    CfgPackManager::EndConfigPack(nullptr);
    CfgPackManager::BeginConfigPack();
    EXPECT_TRUE(CfgPackManager::DeleteIPChannel(&first));
    Commit();
    // Freed, the address finds its GUIDs in the file again, in file order.
    CfgPackManager::BeginConfigPack();
    EXPECT_EQ(AddChannel("Camera", "10.0.0.5", 8000), first);
    EXPECT_EQ(AddChannel("Camera", "10.0.0.5", 8000), MakeGuid(2));
    // The other address has no entry, and numbers 1 and 2 are both taken by the pending pack, so
    // it gets 3.
    EXPECT_EQ(AddChannel("Camera", "10.0.0.6", 8000), MakeGuid(3));
    Commit();
    int items = 0;
    ASSERT_TRUE(file.LoadFile(host.mapFile));
    for (item = file.FindNode("channelInfo/item"); item; item = item->NextSiblingElement("item"))
        ++items;
    EXPECT_EQ(items, 3);
}

TEST_F(PackManagerTest, AFullChannelMapFileLendsAFreeEntry)
{
    kivotest::TempDir dir;
    host.mapFile = dir.File("channels.xml");
    {
        std::ofstream out(host.mapFile);
        out << "<channelInfo>";
        // With this many entries the manager counts the file as full. None of them has the address
        // asked for below, and none of their GUIDs is in use, so any entry could be lent.
        for (int i = 0; i < 301; ++i)
            out << "<item ip=\"192.168.1." << i << "\" port=\"80\">" << GuidToString(MakeGuid(0x1000 + i))
                << "</item>";
        out << "</channelInfo>";
    }
    CfgPackManager::BeginConfigPack();
    // The first free entry is lent: its GUID is kept while its address and port are rewritten to
    // those of the new channel.
    EXPECT_EQ(AddChannel("Camera", "10.0.0.9", 9000), MakeGuid(0x1000));
    CXmlDocument file;
    ASSERT_TRUE(file.LoadFile(host.mapFile));
    tinyxml2::XMLElement *item = file.FindNode("channelInfo/item");
    EXPECT_STREQ(item->Attribute("ip"), "10.0.0.9");
    EXPECT_STREQ(item->Attribute("port"), "9000");
    // The next one skips the entry now given out in the pending pack.
    EXPECT_EQ(AddChannel("Camera", "10.0.0.10", 9000), MakeGuid(0x1001));
}

TEST_F(PackManagerTest, AChannelMapFileThatDoesNotParseIsLeftAlone)
{
    kivotest::TempDir dir;
    host.mapFile = dir.File("channels.xml");
    // The item is cut off in the middle, with no closing tags, so the XML cannot be loaded.
    const std::string damaged = "<channelInfo><item ip=\"10.0.0.5\" port=\"8000\">{0000";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // manager reads the file.
    std::ofstream(host.mapFile) << damaged;
    CfgPackManager::BeginConfigPack();
    // The entry's address matches, but an unreadable file counts for nothing and the number comes
    // from the usual search. The file must not be written back, because that would destroy entries
    // someone could still recover.
    EXPECT_EQ(AddChannel("Camera", "10.0.0.5", 8000), MakeGuid(1));
    std::ifstream in(host.mapFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), damaged);
}

// What the play list does when a backup folder with two channels is opened
// and then closed, and what the program's exit does after it.
TEST_F(PackManagerTest, OpeningAndClosingAFolderLeavesAnEmptyTree)
{
    const char *names[] = {"Gate", "Yard"};
    // These GUIDs travel inside the append information. The channels still get numbered GUIDs from
    // the manager.
    const char *diskGuids[] = {"{7D1C0A5E-1111-4A2B-9C3D-000000000001}", "{7D1C0A5E-1111-4A2B-9C3D-000000000002}"};
    GUID guids[2];
    CfgPackManager::BeginConfigPack();
    for (int i = 0; i < 2; ++i) {
        // Both channels have the same address and port, as one folder gives them, so only the name
        // and the append information tell them apart.
        guids[i] = AddChannel(names[i], "192.168.0.20", 6036);
        ChannelAppendInfoHelp info;
        info.SetChlNoFunc(diskGuids[i]);
        std::string xml;
        info.GetXmlString(&xml);
        EXPECT_TRUE(CfgPackManager::SetAppendInfo(&guids[i], xml.c_str()));
    }
    Commit();

    for (int i = 0; i < 2; ++i) {
        CLocalNodeBase *byGuid = nullptr;
        GetNodeByGUID(&guids[i], &byGuid);
        ASSERT_NE(byGuid, nullptr);
        EXPECT_EQ(NameOf(byGuid), names[i]);
        EXPECT_NE(AppendInfo(byGuid).find(diskGuids[i]), std::string::npos);
        // An iterator made with an id starts at that channel; one made without an id, as used
        // below, walks all IP channels.
        CIPChannelIterator byId(byGuid->GetID());
        ASSERT_FALSE(byId.IsEnd());
        EXPECT_EQ(byId.Next(), byGuid);
        ReleaseNodePtr(&byGuid);
    }

    CfgPackManager::BeginConfigPack();
    for (const GUID &guid : guids)
        EXPECT_TRUE(CfgPackManager::DeleteIPChannel(&guid));
    Commit();
    EXPECT_TRUE(CIPChannelIterator().IsEnd());
    EXPECT_EQ(asserts.Count(), 0u);

    // The exit: counter detached, tree emptied, manager gone.
    Tree()->SetIDCounter(nullptr);
    Tree()->RemoveAll();
    // Nodes are counted by reference, so 0 also shows that no lookup in this test kept one. A
    // missing ReleaseNodePtr would leave its node alive after the tree is emptied.
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 0u);
    CDeviceManager::DestroyInstance();
    EXPECT_EQ(asserts.Count(), 0u);
}

} // namespace cfgpack_manager_test
