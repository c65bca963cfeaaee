// The node kinds: what each answers, how a modify changes its record, and
// how references keep parents alive.
#include "cfgpack/area_node.h"
#include "cfgpack/cfg_text.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_node.h"
#include "cfgpack/ipchannel_node.h"
#include "cfgpack/sensor_alarm_nodes.h"
#include "cfgpack/server_node.h"
#include "cfgpack_fixture.h"
#include "common/guid_text.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nodes_test {

namespace {

// A macro and not a function, because sizeof has to see the array itself. Passing a pointer as the
// field would give the size of the pointer.
#define SET_TEXT(field, value) CopyTextField(field, sizeof(field), value)

// Releases the manager's first reference at scope end, as the tree would.
struct NodeRelease {
    // Gives back one reference instead of deleting, so a node that a child still holds lives on
    // after its NodePtr has gone.
    void operator()(CLocalNodeBase *node) const { node->Release(); }
};
// Stands for one reference, not for the whole node. Locals are destroyed in reverse order, so
// children declared after their parent are released first.
template <class T> using NodePtr = std::unique_ptr<T, NodeRelease>;

// The GUID is fixed, so a second record made here passes as a modify of the same device. The
// update flags start at 0, and a test sets the groups it wants to send.
cfg_pu_info DeviceRecord(const char *name)
{
    cfg_pu_info r{};
    r.guid = MakeGuid(0xD1);
    SET_TEXT(r.name, name);
    SET_TEXT(r.address, "10.0.0.1");
    r.port = 8000;
    r.deviceType = 260;
    r.deviceValue = 5;
    return r;
}

// The append text is a parameter because the node reads its PnP state and its streams from it. The
// update flags stay 0.
cfg_ipchannel_info IPChannelRecord(uint32_t data1, const char *append)
{
    cfg_ipchannel_info r{};
    r.guid = MakeGuid(data1);
    SET_TEXT(r.name, "Camera 01");
    SET_TEXT(r.appendInfo, append);
    SET_TEXT(r.ip, "127.0.0.1");
    r.deviceType = NODE_DEVICE_LOCAL;
    return r;
}

// The address fields are left empty; tests fill in those they need.
cfg_server_info ServerRecord(uint32_t data1, int kind)
{
    cfg_server_info r{};
    r.guid = MakeGuid(data1);
    SET_TEXT(r.name, "NVexa");
    r.serverKind = kind;
    return r;
}

// Passes len on as the buffer size, although the real buffer is larger and zeroed, so short
// lengths can be tried without harm. The getter must return true even when it cuts the text.
std::string Name(CLocalNode *node, bool display = false, int len = 256)
{
    char buf[512] = {};
    EXPECT_TRUE(display ? node->GetDisplayName(buf, len) : node->GetName(buf, len));
    return buf;
}

} // namespace

TEST_F(CfgTest, TypeRangesUseOpenBounds)
{
    // The bounds themselves are outside: 256 and 511 are no devices, 257 and 510 are. Inside a
    // range the base is its lowest type, so 510 gives 257 and 1026 gives 1025. A type outside the
    // three ranges, such as 130, is its own base.
    struct {
        uint32_t type;
        bool device, sensor, alarmOut;
        int base;
    } cases[] = {{256, false, false, false, 256},  {257, true, false, false, 257},  {510, true, false, false, 257},
                 {511, false, false, false, 511},  {769, false, true, false, 769},  {1022, false, true, false, 769},
                 {1023, false, false, false, 1023}, {1026, false, false, true, 1025}, {1279, false, false, false, 1279},
                 {130, false, false, false, 130}, {5121, false, false, false, 5121}};
    for (const auto &c : cases) {
        CTypeCheck t(c.type);
        EXPECT_EQ(t.IsDevice(), c.device) << c.type;
        EXPECT_EQ(t.IsSensor(), c.sensor) << c.type;
        EXPECT_EQ(t.IsAlarmOut(), c.alarmOut) << c.type;
        EXPECT_EQ(t.BaseType(), c.base) << c.type;
        EXPECT_EQ(t.NodeType(), int(c.type));
    }
}

TEST_F(CfgTest, PnPModelDecidesWhetherANewIPChannelIsEnabled)
{
    // Only PNP="true" makes a new channel start disabled. The index depends on the PNPModel
    // element being there and not on its value: it is 7 for "false" too, and -1 without the
    // element.
    struct {
        const char *append;
        bool enabled, pnp;
        int pnpIndex;
    } cases[] = {
        {"<PNPModel PNP=\"true\"/>", false, true, 7},
        {"<PNPModel PNP=\"false\"/>", true, false, 7},
        {"<chlNoFunc>{X}</chlNoFunc>", true, false, -1},
        {"", true, false, -1},
    };
    for (const auto &c : cases) {
        cfg_ipchannel_info record = IPChannelRecord(7, c.append);
        NodePtr<CIPChannelNode> node(new CIPChannelNode(&record, 124));
        EXPECT_EQ(node->IsEnabled(), c.enabled) << c.append;
        EXPECT_EQ(node->IsPNP(), c.pnp) << c.append;
        EXPECT_EQ(node->GetPNPIndex(), c.pnpIndex) << c.append;
        EXPECT_EQ(node->NodeType(), NODE_IPCHANNEL);
        EXPECT_EQ(node->GetDeviceType(), NODE_DEVICE_LOCAL);
        // An IP channel has no separate device node, so it answers with its own id.
        EXPECT_EQ(node->GetDeviceID(), 124);
    }
}

TEST_F(CfgTest, IPChannelWritesAWholeRecordAndKeepsFlagsThroughModify)
{
    cfg_ipchannel_info record = IPChannelRecord(1, "<PNPModel PNP=\"true\"/>");
    NodePtr<CIPChannelNode> node(new CIPChannelNode(&record, 124));
    // The record came in with flags 0; the node sets them to 255, which marks a whole record when
    // it is written to a pack.
    EXPECT_EQ(node->Record().updateFlags, 255);

    CConfigPack pack;
    EXPECT_TRUE(node->AddToConfigPack(&pack, CFG_OP_DELETE));
    ASSERT_EQ(pack.Blocks().size(), 1u);
    EXPECT_EQ(BlockHeader(pack.Blocks()[0])->type, 515u);
    EXPECT_EQ(BlockHeader(pack.Blocks()[0])->op, 3);
    // Compares the complete structure byte by byte, so a field dropped or changed on the way into
    // the pack shows up.
    EXPECT_EQ(std::memcmp(BlockItem(pack.Blocks()[0], 0), &node->Record(), sizeof(cfg_ipchannel_info)), 0);

    // The modify is whole whatever its flags; enabled stays, PnP follows the text.
    cfg_ipchannel_info changed = IPChannelRecord(1, "<PNPModel PNP=\"false\"/>");
    SET_TEXT(changed.name, "Renamed");
    // On a device this flag would limit the modify to the name. An IP channel ignores the limit,
    // so the changed append text is taken over as well.
    changed.updateFlags = 0x01;
    node->ApplyModify(&changed);
    EXPECT_EQ(Name(node.get()), "Renamed");
    EXPECT_FALSE(node->IsPNP());
    // A new channel with this text would start enabled. A modify leaves the state alone, so it is
    // still disabled from construction.
    EXPECT_FALSE(node->IsEnabled());
    EXPECT_EQ(asserts.Count(), 0u);

    EXPECT_TRUE(node->SetEnabled(true));
    // Setting the state it already has still returns true; the pair of calls leaves a report
    // behind.
    EXPECT_TRUE(node->SetEnabled(true));
    EXPECT_TRUE(asserts.Saw("IPChannelNode", 364));
}

TEST_F(CfgTest, DisplayNameJoinsParentAndOwnNameAndCutsToTheBuffer)
{
    cfg_pu_info device = DeviceRecord("Hall");
    NodePtr<CDeviceNode> hall(new CDeviceNode(&device, 124));
    cfg_sensor_info s{};
    s.guid = MakeGuid(0x5E);
    s.parentGuid = device.guid;
    SET_TEXT(s.name, "Door");
    // The display name is built from the parent given here. Neither child is attached, so the join
    // does not need the parent's child lists.
    NodePtr<CSensorNode> door(new CSensorNode(hall.get(), &s, 125));
    cfg_channel_info c{};
    c.guid = MakeGuid(0xC1);
    SET_TEXT(c.name, "Camera 01");
    NodePtr<CChannelNode> camera(new CChannelNode(hall.get(), &c, 126));

    EXPECT_EQ(Name(door.get(), true), "Hall_Door");
    EXPECT_EQ(Name(camera.get(), true), "Hall_Camera 01");
    EXPECT_EQ(Name(hall.get(), true), "Hall"); // not a child: its own name
    EXPECT_EQ(asserts.Count(), 0u);

    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Six bytes hold five characters and the terminator, so "Hall_Door" becomes "Hall_". The
    // buffer is really 8 bytes long and filled with x, which makes a write beyond the sixth byte
    // visible.
    EXPECT_TRUE(door->GetDisplayName(buf, 6));
    EXPECT_STREQ(buf, "Hall_");
    EXPECT_EQ(buf[6], 'x'); // nothing written past the given length
    EXPECT_TRUE(asserts.Saw("SensorNode", 74));

    // A short buffer for a plain name is reported and filled all the same.
    asserts.Clear();
    // Three bytes leave room for two characters and the terminator.
    EXPECT_EQ(Name(hall.get(), false, 3), "Ha");
    EXPECT_TRUE(asserts.Saw("DeviceNode", 66));
}

TEST_F(CfgTest, ChildrenAnswerForTheirParent)
{
    cfg_pu_info device = DeviceRecord("Hall");
    device.deviceOption = 9;
    NodePtr<CDeviceNode> hall(new CDeviceNode(&device, 124));
    cfg_channel_info c{};
    c.guid = MakeGuid(0xC1);
    c.channelNo = 3;
    NodePtr<CChannelNode> camera(new CChannelNode(hall.get(), &c, 125));
    // Attaching puts the channel into the device's list, which is where the device's channel count
    // of 1 comes from.
    EXPECT_TRUE(camera->AttachToParent());

    char address[64];
    ASSERT_TRUE(camera->GetAddress(address, sizeof address));
    EXPECT_STREQ(address, "10.0.0.1");
    uint16_t port = 0;
    EXPECT_TRUE(camera->GetPort(&port));
    EXPECT_EQ(port, 8000);
    // Address, port, device id, GUID and option are the parent's. The channel's own id is 125, yet
    // the device id is 124.
    EXPECT_EQ(camera->GetDeviceID(), 124);
    EXPECT_EQ(*camera->GetDeviceGUID(), device.guid);
    EXPECT_EQ(camera->GetDeviceOption(), 9);
    // The same getter has two meanings: a channel gives its own number, here 3, and a device gives
    // the size of its channel list.
    EXPECT_EQ(camera->GetChannelNo(), 3);
    EXPECT_EQ(hall->GetChannelNo(), 1); // its channel count

    // Needed before the nodes are released: an owner destroyed with children still listed reports
    // it.
    EXPECT_TRUE(camera->DetachFromParent());
    EXPECT_EQ(hall->GetChannelNo(), 0);
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(CfgTest, ReleasingTheLastReferenceOfAChannelReleasesItsDevice)
{
    cfg_pu_info device = DeviceRecord("Hall");
    // Plain pointers here, since the test gives back each reference by hand and looks at the count
    // that Release returns.
    auto *hall = new CDeviceNode(&device, 124);
    cfg_channel_info c{};
    c.guid = MakeGuid(0xC1);
    // The constructor takes a reference on the device, which then has two: its first one and the
    // channel's.
    auto *camera = new CChannelNode(hall, &c, 125);
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 2u);

    // The tree lets go of the device first; the channel still holds it.
    EXPECT_EQ(hall->Release(), 1);
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 2u);
    camera->AddRef(); // a lookup's reference
    EXPECT_EQ(camera->Release(), 1);
    // The channel's count reaches 0, its destruction gives back the last reference on the device,
    // and both nodes are gone: the live count falls from 2 to 0.
    EXPECT_EQ(camera->Release(), 0);
    EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 0u);
}

TEST_F(CfgTest, DeviceModifyCopiesOnlyTheFlaggedGroups)
{
    cfg_pu_info device = DeviceRecord("Hall");
    // A value different from the flags sent below, so it can be told whether the node's own byte
    // or the block's survives.
    device.updateFlags = 0x02;
    NodePtr<CDeviceNode> node(new CDeviceNode(&device, 124));

    cfg_pu_info in = DeviceRecord("Lobby");
    SET_TEXT(in.address, "10.9.9.9");
    in.port = 9999;
    in.deviceValue = 77;
    in.deviceType = 263;
    // The block differs in name, address, port, value and type, but flags the name group alone.
    // Name must change to "Lobby" and the rest must stay.
    in.updateFlags = 0x01;
    node->ApplyModify(&in);
    char address[64];
    node->GetAddress(address, sizeof address);
    EXPECT_EQ(Name(node.get()), "Lobby");
    EXPECT_STREQ(address, "10.0.0.1");
    EXPECT_EQ(node->GetDeviceValue(), 5);
    EXPECT_EQ(node->NodeType(), 260);
    EXPECT_EQ(node->Record().updateFlags, 0x02); // the node keeps its own flag byte

    // 0x81: the name and every field outside the groups come from the block;
    // the address group keeps its value.
    SET_TEXT(in.name, "Gate");
    // The high bit adds the fields that belong to no group, such as the device value, to the name
    // group.
    in.updateFlags = 0x81;
    node->ApplyModify(&in);
    node->GetAddress(address, sizeof address);
    EXPECT_EQ(Name(node.get()), "Gate");
    EXPECT_EQ(node->GetDeviceValue(), 77);
    EXPECT_STREQ(address, "10.0.0.1");
    uint16_t port = 0;
    node->GetPort(&port);
    EXPECT_EQ(port, 8000);
    EXPECT_EQ(node->NodeType(), 260); // the type group was not flagged
    // The flag byte lies outside the groups too, so this time it is taken from the block, where
    // 0x01 had left 0x02 in place.
    EXPECT_EQ(node->Record().updateFlags, 0x81);

    // 0x20 moves the node type with the record; 0x08 names no group.
    in.updateFlags = 0x28;
    // 0x28 is 0x20 plus 0x08. The type goes from 260 to 263, and the bit without a group is
    // reported but does not stop the rest.
    node->ApplyModify(&in);
    EXPECT_EQ(node->NodeType(), 263);
    EXPECT_EQ(node->GetDeviceType(), 263);
    EXPECT_TRUE(asserts.Saw("DeviceNode", 141));

    // 255 replaces the whole record; a different GUID is reported and applied.
    in.guid = MakeGuid(0xD2);
    in.deviceType = 258;
    in.updateFlags = 255;
    node->ApplyModify(&in);
    EXPECT_TRUE(asserts.Saw("DeviceNode", 119));
    EXPECT_EQ(*node->GetGUID(), MakeGuid(0xD2));
    // The node type must follow a whole replacement as it follows the type group; otherwise node
    // and record would disagree.
    EXPECT_EQ(node->NodeType(), 258);
}

TEST_F(CfgTest, ChannelAndServerModifyGroups)
{
    cfg_pu_info device = DeviceRecord("Hall");
    NodePtr<CDeviceNode> hall(new CDeviceNode(&device, 124));
    cfg_channel_info c{};
    c.guid = MakeGuid(0xC1);
    SET_TEXT(c.name, "Cam");
    SET_TEXT(c.appendInfo, "<model>A</model>");
    NodePtr<CChannelNode> camera(new CChannelNode(hall.get(), &c, 125));
    cfg_channel_info in = c;
    SET_TEXT(in.name, "Cam 2");
    SET_TEXT(in.appendInfo, "<model>B</model>");
    // For a channel this flags the append text alone, so the new name in the same block must be
    // ignored.
    in.updateFlags = 0x10;
    camera->ApplyModify(&in);
    char append[CFG_APPEND_LEN];
    camera->GetAppendInfo(append, sizeof append);
    EXPECT_EQ(Name(camera.get()), "Cam");
    EXPECT_STREQ(append, "<model>B</model>");

    cfg_server_info server = ServerRecord(0x5, NODE_HOST_LOCAL);
    SET_TEXT(server.ip, "10.1.1.1");
    NodePtr<CServerNode> host(new CServerNode(&server, 126));
    cfg_server_info sin = server;
    SET_TEXT(sin.address, "host.example");
    sin.port = 6036;
    sin.serverKind = 33;
    // The address group is flagged, but the block also carries another server kind. The difference
    // is reported, the kind is kept, and the address is still applied.
    sin.updateFlags = 0x02;
    host->ApplyModify(&sin);
    EXPECT_TRUE(asserts.Saw("ServerNode", 89));
    EXPECT_FALSE(asserts.Saw("ServerNode", 88));
    EXPECT_EQ(host->NodeType(), NODE_HOST_LOCAL); // a server keeps its kind
    char address[100];
    host->GetAddress(address, sizeof address);
    // The server had just an IP address before. Once the address field is filled, the getter
    // prefers it.
    EXPECT_STREQ(address, "host.example");

    // The earlier modify had the right GUID and must not raise this report; now the GUID alone has
    // been changed.
    sin.guid = MakeGuid(0x6);
    host->ApplyModify(&sin);
    EXPECT_TRUE(asserts.Saw("ServerNode", 88)) << "a modify of another server's GUID";
}

TEST_F(CfgTest, ServerAddressFallsBackToItsIPAddress)
{
    cfg_server_info server = ServerRecord(0x5, NODE_HOST_LOCAL);
    // The address field stays empty, which is what makes the getter turn to this one. The fallback
    // is normal and not reported.
    SET_TEXT(server.ip, "192.168.0.2");
    NodePtr<CServerNode> host(new CServerNode(&server, 124));
    char address[100];
    ASSERT_TRUE(host->GetAddress(address, sizeof address));
    EXPECT_STREQ(address, "192.168.0.2");
    EXPECT_EQ(asserts.Count(), 0u);
}

// Each server getter takes buffers from its minimum length on; one byte
// less is reported with the getter's line, and the text is still cut to fit.
TEST_F(CfgTest, ServerGettersReportBuffersBelowTheirMinimum)
{
    cfg_server_info server = ServerRecord(0x5, NODE_HOST_LOCAL);
    // Longer than the largest minimum of 256. CopyTextField cuts it to each field, so the getters
    // have enough text to fill the short buffers.
    const std::string longText(300, 'x');
    SET_TEXT(server.address, longText.c_str());
    SET_TEXT(server.address2, longText.c_str());
    SET_TEXT(server.text1, longText.c_str());
    SET_TEXT(server.text2, longText.c_str());
    SET_TEXT(server.name, longText.c_str());
    NodePtr<CServerNode> host(new CServerNode(&server, 124));
    const struct {
        const char *what;
        // A pointer to member lets one loop run the getters that share this signature. The call
        // still goes through the server node.
        bool (CLocalNode::*get)(char *, int);
        int minimum, line;
    } getters[] = {
        {"address", &CLocalNode::GetAddress, 100, 32}, {"address2", &CLocalNode::GetAddress2, 100, 45},
        {"text1", &CLocalNode::GetText1, 64, 59},      {"text2", &CLocalNode::GetText2, 64, 67},
        {"name", &CLocalNode::GetName, 256, 75},
    };
    for (const auto &g : getters) {
        // A roomy buffer gives the full text of the field first. It serves as the reference for
        // the cut texts, so the field sizes need not be repeated here.
        char whole[1024] = {};
        ASSERT_TRUE(((*host).*g.get)(whole, sizeof whole)) << g.what;
        // For the name, 256 must pass silently and 255 must be reported. Both are filled with len
        // - 1 characters and a terminator.
        for (int len : {g.minimum, g.minimum - 1}) {
            asserts.Clear();
            // One byte more than the getter is told about, filled with a marker that must survive
            // the call.
            std::vector<char> buf(size_t(len) + 1, '#');
            EXPECT_TRUE(((*host).*g.get)(buf.data(), len)) << g.what;
            EXPECT_EQ(asserts.Saw("ServerNode", g.line), len < g.minimum) << g.what << " " << len;
            EXPECT_EQ(std::string(buf.data()), std::string(whole).substr(0, size_t(len) - 1)) << g.what << " " << len;
            EXPECT_EQ(buf[size_t(len)], '#') << g.what << ": written past the buffer";
        }
    }
}

TEST_F(CfgTest, StreamsOfTheAppendInformation)
{
    // The streams stand in the text with idx 2 first. The node orders them by idx, so position 0
    // is the 1280x720 stream.
    cfg_ipchannel_info record = IPChannelRecord(
        1, "<stream number=\"2\"><s idx=\"2\" res=\"704x576\" fps=\"12\"/><s idx=\"1\" res=\"1280x720\" fps=\"25\"/>"
           "</stream>");
    NodePtr<CIPChannelNode> node(new CIPChannelNode(&record, 124));
    EXPECT_EQ(node->GetStreamCount(), 2);
    int width = 0, height = 0;
    ASSERT_TRUE(node->GetStreamResolution(0, &width, &height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    // Positions count from 0, so with two streams 2 is already outside.
    EXPECT_FALSE(node->GetStreamResolution(2, &width, &height));
    char text[64];
    ASSERT_TRUE(node->GetStreamText(1, text, sizeof text));
    // The text starts with the stream's idx, not its position: position 1 holds idx 2.
    EXPECT_STREQ(text, "2 704x576 12fps");

    cfg_ipchannel_info none = IPChannelRecord(2, "<model>M</model>");
    NodePtr<CIPChannelNode> plain(new CIPChannelNode(&none, 125));
    // A channel without a stream element is a normal case: count 0 and a false return, with no
    // report.
    EXPECT_EQ(plain->GetStreamCount(), 0);
    EXPECT_FALSE(plain->GetStreamText(0, text, sizeof text));
    EXPECT_EQ(asserts.Count(), 0u);
}

TEST_F(CfgTest, StreamTextNeverWritesPastTheCallersBuffer)
{
    // Far longer than any buffer here, so the formatted text has to be cut inside the resolution.
    std::string longRes(600, '9');
    std::string append = "<stream><s idx=\"1\" res=\"" + longRes + "\" fps=\"25\"/></stream>";
    cfg_ipchannel_info record = IPChannelRecord(1, append.c_str());
    NodePtr<CIPChannelNode> node(new CIPChannelNode(&record, 124));

    char buf[40];
    std::memset(buf, 'x', sizeof buf);
    // The getter is told 32 of the 40 bytes. It may write 31 characters and the terminator, and
    // bytes 32 to 39 must keep their x.
    ASSERT_TRUE(node->GetStreamText(0, buf, 32));
    EXPECT_EQ(std::strlen(buf), 31u);
    EXPECT_EQ(std::string(buf, 4), "1 99");
    for (size_t i = 32; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], 'x') << i;
    // The cut is reported once, not once per part of the text. A length of 0 leaves no room even
    // for a terminator and fails.
    EXPECT_EQ(asserts.Count(), 1u);
    EXPECT_FALSE(node->GetStreamText(0, buf, 0));
}

TEST_F(CfgTest, SensorsAndAlarmOutputsHangOnTheirOwner)
{
    cfg_server_info server = ServerRecord(0x5, NODE_HOST_LOCAL);
    NodePtr<CServerNode> host(new CServerNode(&server, 124));
    cfg_sensor_info s{};
    s.guid = MakeGuid(0x5E);
    s.index = 2;
    s.mode = 1;
    NodePtr<CSensorNode> sensor(new CSensorNode(host.get(), &s, 125));
    cfg_alarmout_info a{};
    a.guid = MakeGuid(0xA0);
    a.index = 4;
    a.value = 3;
    NodePtr<CAlarmOutNode> alarm(new CAlarmOutNode(host.get(), &a, 126));
    // Enters the sensor in the server's list; the counts, lookups and listing below read from
    // there. The constructor alone gave the child just its reference on the owner.
    EXPECT_TRUE(sensor->AttachToParent());
    EXPECT_TRUE(alarm->AttachToParent());

    EXPECT_EQ(host->GetSensorNo(), 1);
    EXPECT_EQ(host->GetAlarmOutNo(), 1);
    EXPECT_TRUE(sensor->IsSensorModeOne());
    EXPECT_FALSE(sensor->IsSensorOptionSet());
    EXPECT_EQ(sensor->GetBaseType(), 769);
    EXPECT_EQ(alarm->GetAlarmOutValue(), 3);
    // The lookup goes by the sensor's index 2, not by its position in the list, so asking for 1
    // finds nothing. The result carries a reference of its own, which NodePtr gives back.
    NodePtr<CLocalNodeBase> found(host->GetSensor(2));
    EXPECT_EQ(found.get(), sensor.get());
    EXPECT_EQ(host->GetSensor(1), nullptr);
    NodePtr<CLocalNodeBase> out(host->GetAlarmOut(4));
    EXPECT_EQ(out.get(), alarm.get());
    std::list<CLocalNodeBase *> sensors;
    host->GetSensors(sensors);
    ASSERT_EQ(sensors.size(), 1u);
    // GetSensors adds a reference for each node it lists, and the caller has to return them one by
    // one.
    sensors.front()->Release();

    cfg_sensor_info moved = s;
    moved.index = 3;
    // A changed index is reported but still taken over.
    sensor->ApplyModify(&moved);
    EXPECT_TRUE(asserts.Saw("SensorNode", 132));
    // On a sensor this getter gives its own index; on the server above it gave the number of
    // sensors.
    EXPECT_EQ(sensor->GetSensorNo(), 3);

    // Both children must leave the server's lists before the nodes are released, or the server's
    // destructor would report them.
    EXPECT_TRUE(sensor->DetachFromParent());
    EXPECT_TRUE(alarm->DetachFromParent());
    EXPECT_EQ(host->GetSensorNo(), 0);
}

TEST_F(CfgTest, OwnerDestroyedWithChildrenStillListedIsReported)
{
    cfg_server_info server = ServerRecord(0x5, NODE_HOST_LOCAL);
    // Held by a plain pointer, because its first reference is given back by hand before the sensor
    // goes.
    auto *host = new CServerNode(&server, 124);
    cfg_sensor_info s{};
    NodePtr<CSensorNode> sensor(new CSensorNode(host, &s, 125));
    // Never undone in this test, so the sensor is still in the list when the server is destroyed.
    sensor->AttachToParent();
    host->Release();   // the sensor's reference keeps it
    sensor.reset();    // still listed: the owner's destructor reports it
    EXPECT_TRUE(asserts.Saw("LocalNodeBase", 323));
}

TEST_F(CfgTest, SlotsThatDoNotApplyReportAndAnswerNeutrally)
{
    cfg_area_info record{};
    record.guid = MakeGuid(0xAA);
    SET_TEXT(record.name, "Floor 1");
    NodePtr<CAreaNode> area(new CAreaNode(&record, 124));
    char buf[256];
    GUID g = MakeGuid(9);
    uint16_t port = 1;
    EXPECT_FALSE(area->GetAddress(buf, sizeof buf));
    EXPECT_FALSE(area->GetPort(&port));
    EXPECT_EQ(area->GetChannelNo(), 0);
    EXPECT_EQ(area->GetDeviceID(), 0);
    // The getter is dereferenced directly, so for a node without a device it must point to a null
    // GUID and not be a null pointer itself.
    EXPECT_EQ(*area->GetDeviceGUID(), GUID_NULL);
    EXPECT_EQ(area->GetPNPIndex(), -1);
    EXPECT_FALSE(area->SetLinkGUID(&g));
    EXPECT_EQ(area->GetSensor(0), nullptr);
    // Not each default is a refusal: a kind without an enabled state counts as enabled.
    EXPECT_TRUE(area->IsEnabled());
    EXPECT_FALSE(area->GetAppendInfo(buf, sizeof buf));
    EXPECT_FALSE(area->AttachToParent());
    // The reports come from two places, the general node class and its base, so each group of
    // calls is looked up under its own file name.
    for (int line : {26, 38, 61, 145, 151, 210})
        EXPECT_TRUE(asserts.Saw("LocalNode", line)) << line;
    for (int line : {136, 78})
        EXPECT_TRUE(asserts.Saw("LocalNodeBase", line)) << line;
    EXPECT_EQ(Name(area.get()), "Floor 1");
}

TEST_F(CfgTest, LinksOfChannels)
{
    cfg_ipchannel_info record = IPChannelRecord(1, "");
    NodePtr<CIPChannelNode> node(new CIPChannelNode(&record, 124));
    // Filled beforehand, so that an unset link has to clear it as well as return false.
    GUID out = MakeGuid(1);
    EXPECT_FALSE(node->GetLinkGUID(&out));
    EXPECT_EQ(out, GUID_NULL);
    GUID a = MakeGuid(0xA), b = MakeGuid(0xB), r4 = MakeGuid(0x4);
    EXPECT_TRUE(node->SetLinkGUID(&a));
    EXPECT_TRUE(node->SetLinkBGUID(&b));
    // The links are separate slots: setting role 4 must leave roles 8 and 0 unset, which is
    // checked at the end.
    EXPECT_TRUE(node->SetRoleLink4GUID(&r4));
    EXPECT_TRUE(node->GetLinkGUID(&out));
    EXPECT_EQ(out, a);
    EXPECT_TRUE(node->GetLinkBGUID(&out));
    EXPECT_EQ(out, b);
    EXPECT_TRUE(node->GetRoleLink4GUID(&out));
    EXPECT_EQ(out, r4);
    EXPECT_FALSE(node->GetRoleLink8GUID(&out));
    EXPECT_FALSE(node->GetRoleLink0GUID(&out));
}

TEST_F(CfgTest, AreaAndRankedParentsComeFromTheTree)
{
    cfg_ipchannel_info record = IPChannelRecord(1, "");
    // The nodes are built by hand and not entered in the tree. The membership and parent tables
    // are keyed by GUID, so they can be filled directly for them.
    NodePtr<CIPChannelNode> channel(new CIPChannelNode(&record, 130));
    cfg_area_info ar{};
    ar.guid = MakeGuid(0xAA);
    NodePtr<CAreaNode> area(new CAreaNode(&ar, 125));
    cfg_server_info s1 = ServerRecord(0x51, NODE_HOST_LOCAL), s2 = ServerRecord(0x52, 4865),
                    s3 = ServerRecord(0x53, 33), s4 = ServerRecord(0x54, 5121);
    NodePtr<CServerNode> local(new CServerNode(&s1, 126)), other(new CServerNode(&s2, 127)),
        first(new CServerNode(&s3, 128)), twin(new CServerNode(&s4, 129));

    int id = -1;
    GUID g;
    // Without an entry in the tables the area query fails, the parent id is 0 and the parent GUID
    // is null.
    EXPECT_FALSE(channel->GetAreaID(&id));
    EXPECT_EQ(channel->GetParentServerID1(), 0);
    EXPECT_EQ(*channel->GetParentServerGUID2(&g), GUID_NULL);

    CDeviceManager *tree = CDeviceManager::Instance();
    // A null area means membership in the root. The query then succeeds with id 0, unlike the
    // missing entry above, which returns false.
    tree->SetAreaMembership(record.guid, nullptr);
    EXPECT_TRUE(channel->GetAreaID(&id));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(channel->GetAreaGUID(&g));
    EXPECT_EQ(g, GUID_NULL);
    // A second call replaces the membership, so the channel has one area at a time.
    tree->SetAreaMembership(record.guid, area.get());
    EXPECT_TRUE(channel->GetAreaID(&id));
    EXPECT_EQ(id, 125);
    EXPECT_TRUE(channel->GetAreaGUID(&g));
    EXPECT_EQ(g, ar.guid);

    // Order 1 prefers 33, then 4609, 5121, 4865; order 2: 34, 5121, 4865, 4609.
    tree->AddParent(record.guid, other.get());
    tree->AddParent(record.guid, local.get());
    // The 4865 server arrived first, yet the local one, kind 5121, ranks higher in both orders.
    // Rank decides before arrival.
    EXPECT_EQ(channel->GetParentServerID1(), 126);
    EXPECT_EQ(channel->GetParentServerID2(), 126);
    tree->AddParent(record.guid, first.get());
    // Kind 33 leads order 1 and is absent from order 2, so the first answer moves to 128 and the
    // second stays at 126.
    EXPECT_EQ(channel->GetParentServerID1(), 128);
    EXPECT_EQ(*channel->GetParentServerGUID1(&g), s3.guid);
    EXPECT_EQ(channel->GetParentServerID2(), 126);
    EXPECT_EQ(asserts.Count(), 0u);
    // This server has kind 5121 like the local one. The tie is reported and the earlier arrival
    // keeps its place.
    tree->AddParent(record.guid, twin.get());
    EXPECT_EQ(channel->GetParentServerID2(), 126); // the first of equal rank stays
    EXPECT_TRUE(asserts.Saw("LocalNodeBase", 196));

    // The tree outlives these locals and keeps plain pointers to them, so its entries must be
    // removed before the NodePtrs release the nodes.
    for (const GUID &parent : {s2.guid, s1.guid, s3.guid, s4.guid})
        tree->RemoveParent(record.guid, parent);
    tree->EraseAreaMembership(record.guid);
    EXPECT_EQ(tree->FindParents(record.guid), nullptr);
    EXPECT_EQ(channel->GetParentServerID1(), 0);
}

} // namespace nodes_test
