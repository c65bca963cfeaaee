// Packed form of configuration packs against an independent packer, the
// builders, the lookups in a pending pack and the name sanitiser.
#include "cfgpack/cfg_text.h"
#include "cfgpack/channel_append_info.h"
#include "cfgpack/config_pack.h"
#include "cfgpack_fixture.h"
#include "common/guid_text.h"
#include "support/test_support.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace config_pack_test {

namespace {

// Fixed, because this GUID is part of the bytes compared with the script's output, so both sides
// must use the same value.
const GUID kServer = StringToGuid("{6C1E0A52-93D4-4B7F-8E21-5D3C9A7B0F14}");

// The script's output is the packed bytes. A failed run is noted but does not stop the test here;
// the size comparison in the caller then ends it.
std::string Golden(const std::string &scenario)
{
    int status = -1;
    std::string bytes =
        kivotest::RunCommand("python3 " + KIVO_SOURCE_DIR + "/tools/cfgpack_golden.py " + scenario, &status);
    EXPECT_EQ(status, 0) << scenario;
    return bytes;
}

// Pack allocates the buffer and leaves it to the caller, who frees it with delete[]. The length is
// passed on because the bytes contain zeros, which would cut a plain C string short.
std::string Packed(const CConfigPack &pack)
{
    char *data = nullptr;
    int length = pack.Pack(&data);
    std::string bytes(data, size_t(length));
    delete[] data;
    return bytes;
}

// The field must be a char array. With a pointer, sizeof would give the pointer's size and the
// text would be cut.
#define SET_TEXT(field, value) CopyTextField(field, sizeof(field), value)

// What the start-up writes for the program's own device record.
void BuildStartup(CConfigPack &pack)
{
    // The braces zero the whole record. The comparison is byte by byte, so a field left unset, or
    // the rest of a text field, would otherwise differ by chance.
    cfg_server_info server{};
    server.guid = kServer;
    SET_TEXT(server.name, "NVexa");
    server.serverKind = NODE_HOST_LOCAL;
    AddServerBlock(&pack, &server, CFG_OP_ADD);
}

// What adding the channels of an opened source writes, append information included.
void BuildChannels(CConfigPack &pack)
{
    struct {
        uint32_t data1;
        const char *name;
        const char *ip;
        uint16_t port;
    } channels[] = {{1, "Camera 01", "127.0.0.1", 8001},
                    {2, "Lobby/Door:1*?\"<>|\\", "127.0.0.2", 8002},
                    {3, "\xe9\x80\x9a\xe9\x81\x93 3", "192.168.1.30", 65535}};
    for (const auto &c : channels) {
        GUID guid = MakeGuid(c.data1);
        cfg_ipchannel_info record{};
        record.guid = guid;
        SET_TEXT(record.name, c.name);
        // Runs on the copy in the record, over the length after copying, so the closing zero and
        // the rest of the field stay as they are.
        SanitizeName(record.name, unsigned(std::strlen(record.name)));
        record.deviceType = NODE_DEVICE_LOCAL;
        // The record goes in without address, port and append information, which are filled in
        // below. The local variable plays no part after this call; changes must go through the
        // record in the pack.
        AddIPChannelBlock(&pack, &record, CFG_OP_ADD);
        cfg_relation_info parent{kServer, NODE_HOST_LOCAL, guid, NODE_IPCHANNEL};
        AddRelationBlock(CFG_BLOCK_RELATION, &pack, &parent, CFG_OP_ADD);
        cfg_link_info link{GUID_NULL, guid, GUID_NULL};
        AddLinkBlock(&pack, &link, CFG_OP_ADD);

        // The pending record is completed in place, behind the later blocks.
        cfg_ipchannel_info *pending = FindIPChannelRecordInPack(&pack, &guid);
        ASSERT_NE(pending, nullptr);
        SET_TEXT(pending->ip, c.ip);
        pending->port = c.port;
        ChannelAppendInfoHelp info;
        // The number differs from the channel's own, for example 0x101 for channel 1, so mixing up
        // the two GUIDs would show in the bytes.
        info.SetChlNoFunc(GuidToString(MakeGuid(0x100 + c.data1)).c_str());
        std::string xml;
        ASSERT_TRUE(MergeAppendInfo(info.GetXmlString(&xml)->c_str(), pending->appendInfo));
    }
}

// One block of every record kind, every field given a value of its own.
void BuildRecords(CConfigPack &pack)
{
    // The first GUID has a value in each of its parts, so a wrong order within a GUID would show.
    // The others only need to differ from one another, since the lookup tests search for them in
    // this pack.
    GUID dev = MakeGuid(0xD0000001, 1, 2, "ABCDEFGH"), chan = MakeGuid(0xC0000002), area = MakeGuid(0xA0000003);
    GUID alarm = MakeGuid(0xE0000004), sensor = MakeGuid(0xF0000005), other = MakeGuid(0x0B000006);

    cfg_pu_info d{};
    d.guid = dev;
    SET_TEXT(d.name, "Hall");
    SET_TEXT(d.address, "10.0.0.9");
    SET_TEXT(d.text1, "t1");
    SET_TEXT(d.text2, "t2");
    d.deviceType = 260;
    d.port = 37777;
    d.options[0] = 1, d.options[1] = 2, d.options[2] = 3;
    d.deviceOption = 4;
    d.updateFlags = 0x81;
    SET_TEXT(d.appendInfo, "<model>X</model>");
    // Negative, so that the sign has to survive packing.
    d.deviceValue = -7;
    // The ops vary from block to block. A packer that wrote one fixed op could not match the
    // expected bytes.
    AddDeviceBlock(&pack, &d, CFG_OP_MODIFY);

    cfg_channel_info c{};
    c.guid = chan;
    c.parentGuid = dev;
    c.channelOption = 5;
    SET_TEXT(c.name, "Camera 01");
    SET_TEXT(c.appendInfo, "<win idx=\"2\"/>");
    c.channelNo = 7;
    c.updateFlags = 255;
    AddChannelBlock(&pack, &c, CFG_OP_ADD);

    cfg_ipchannel_info ip{};
    ip.guid = other;
    ip.channelOption = 9;
    SET_TEXT(ip.name, "IP 1");
    ip.deviceValue = 11;
    ip.channelNo = 12;
    ip.updateFlags = 255;
    ip.deviceOption = 13;
    SET_TEXT(ip.ip, "1.2.3.4");
    SET_TEXT(ip.text1, "a");
    SET_TEXT(ip.text2, "b");
    ip.deviceType = 259;
    ip.port = 554;
    ip.sensorCount = 2;
    ip.alarmOutCount = 1;
    AddIPChannelBlock(&pack, &ip, CFG_OP_DELETE);

    cfg_area_info a{};
    a.guid = area;
    SET_TEXT(a.name, "Floor 1");
    AddAreaBlock(&pack, &a, CFG_OP_DELETE);

    cfg_server_info s{};
    s.guid = kServer;
    SET_TEXT(s.name, "NVexa");
    SET_TEXT(s.ip, "10.1.1.1");
    SET_TEXT(s.text1, "x");
    SET_TEXT(s.text2, "y");
    // The lookup test expects this number back as the server's node type, so a server's type comes
    // from its record and not from its block.
    s.serverKind = 33;
    SET_TEXT(s.address, "host.example");
    SET_TEXT(s.address2, "backup.example");
    s.port = 6036;
    s.addressOption = 1;
    s.updateFlags = 0x03;
    AddServerBlock(&pack, &s, CFG_OP_MODIFY);

    cfg_alarmout_info o{};
    o.guid = alarm;
    SET_TEXT(o.name, "Siren");
    o.parentGuid = dev;
    o.index = 2;
    o.value = 9;
    AddAlarmOutBlock(&pack, &o, CFG_OP_ADD);

    cfg_sensor_info n{};
    n.guid = sensor;
    SET_TEXT(n.name, "Door");
    n.parentGuid = dev;
    n.index = 1;
    n.option = 1;
    n.mode = 1;
    AddSensorBlock(&pack, &n, CFG_OP_ADD);

    // The area is a null GUID here: the channel is put into an area without naming one.
    cfg_relation_info member{GUID_NULL, NODE_AREA, chan, NODE_CHANNEL};
    AddRelationBlock(CFG_BLOCK_AREA_MEMBER, &pack, &member, CFG_OP_ADD);
    cfg_relation_info linkB{chan, NODE_CHANNEL, other, 0};
    AddRelationBlock(CFG_BLOCK_LINK_B, &pack, &linkB, CFG_OP_DELETE);
    cfg_link_info link{GUID_NULL, chan, other};
    AddLinkBlock(&pack, &link, CFG_OP_DELETE);
    std::vector<cfg_relation_info> roles;
    // Three relations that differ only in their role, packed as three items of one block.
    // AddRelationListBlock takes no op because it writes deletes.
    for (int role : {0, 4, 8})
        roles.push_back({chan, NODE_CHANNEL, other, role});
    AddRelationListBlock(roles, &pack);
}

struct GoldenCase {
    // Used twice, as the argument of the script and as the suffix of the test's name, so it may
    // hold only letters, digits and underscores.
    const char *scenario;
    std::function<void(CConfigPack &)> build;
};

// Names the case in failure messages instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.scenario;
}

// CfgTest is an ordinary fixture, so the parameter is added through the interface class. That way
// the asserts recorder stays available.
class GoldenPackTest : public CfgTest, public ::testing::WithParamInterface<GoldenCase> {};

} // namespace

TEST_P(GoldenPackTest, MatchesIndependentPackerAndSurvivesUnpack)
{
    CConfigPack pack;
    GetParam().build(pack);
    std::string ours = Packed(pack);
    std::string golden = Golden(GetParam().scenario);
    // Checked first and fatally, because the loop below reads both strings up to the length of
    // ours.
    ASSERT_EQ(ours.size(), golden.size());
    // Goes byte by byte to name the first difference, which can be traced to a field; comparing
    // whole strings would print kilobytes of binary data.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(uint8_t(ours[i]), uint8_t(golden[i])) << "first difference at byte " << i;

    CConfigPack again;
    // Unpacks the script's bytes and not our own, so an error made alike in Pack and UnPack cannot
    // cancel itself out.
    EXPECT_EQ(again.UnPack(golden.data()), 0);
    EXPECT_EQ(Packed(again), golden);
    ASSERT_EQ(again.Blocks().size(), pack.Blocks().size());
    for (size_t i = 0; i < pack.Blocks().size(); ++i)
        EXPECT_EQ(BlockHeader(again.Blocks()[i])->type, BlockHeader(pack.Blocks()[i])->type);
    EXPECT_EQ(asserts.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenPackTest,
                         ::testing::Values(GoldenCase{"startup", BuildStartup}, GoldenCase{"channels", BuildChannels},
                                           GoldenCase{"records", BuildRecords}),
                         [](const auto &info) { return std::string(info.param.scenario); });

TEST_F(CfgTest, StartupPackHasTheLayoutOfOneServerBlock)
{
    CConfigPack pack;
    BuildStartup(pack);
    std::string bytes = Packed(pack);
    // 12 bytes of pack header, 20 of block header and 2072 for the one server record: 12 + 20 +
    // 2072 = 2104.
    ASSERT_EQ(bytes.size(), 2104u);
    uint32_t head[3];
    std::memcpy(head, bytes.data(), sizeof head);
    EXPECT_EQ(head[0], 12u);
    EXPECT_EQ(head[1], 1u);
    EXPECT_EQ(head[2], 3u);
    cfg_block_header block;
    // The first block begins right behind the 12-byte header, at the offset that head[0] gives.
    std::memcpy(&block, bytes.data() + 12, sizeof block);
    EXPECT_EQ(block.type, 519u);
    EXPECT_EQ(block.count, 1);
    EXPECT_EQ(block.op, 2);
    EXPECT_EQ(block.itemSize, 2072u);
    // The data length is count times item size, here 1 * 2072.
    EXPECT_EQ(block.dataLength, 2072u);
    EXPECT_EQ(block.reserved, 0u);
}

TEST_F(CfgTest, EmptyPackPacksToNothing)
{
    CConfigPack pack;
    char sentinel = 0;
    // Pointing at a local variable shows that Pack leaves the out parameter alone when there is
    // nothing to pack. Callers must go by the returned length, because the pointer may still hold
    // its old value.
    char *out = &sentinel;
    EXPECT_EQ(pack.Pack(&out), 0);
    EXPECT_EQ(out, &sentinel);
}

TEST_F(CfgTest, RelationListBlockCountsAndCaps)
{
    CConfigPack pack;
    // An empty list adds no block at all, so callers need not check for one first.
    AddRelationListBlock({}, &pack);
    EXPECT_TRUE(pack.Blocks().empty());

    std::vector<cfg_relation_info> three(3, cfg_relation_info{MakeGuid(1), 130, MakeGuid(2), 4});
    AddRelationListBlock(three, &pack);
    // More than the 16-bit count in the block header can hold. The block stops at 65535 items and
    // the remaining 4465 are left out; they do not go into another block.
    std::vector<cfg_relation_info> many(70000, cfg_relation_info{MakeGuid(1), 130, MakeGuid(2), 0});
    AddRelationListBlock(many, &pack);

    ASSERT_EQ(pack.Blocks().size(), 2u);
    const cfg_block_header *head = BlockHeader(pack.Blocks()[0]);
    EXPECT_EQ(head->type, 524u);
    EXPECT_EQ(head->op, 3);
    EXPECT_EQ(head->count, 3);
    EXPECT_EQ(head->dataLength, 120u);
    EXPECT_EQ(BlockHeader(pack.Blocks()[1])->count, 65535);
    // The length is worked out from the capped count: 65535 items of 40 bytes. Taking it from the
    // full list would make the header disagree with itself.
    EXPECT_EQ(BlockHeader(pack.Blocks()[1])->dataLength, 65535u * 40u);
    EXPECT_EQ(pack.BlocksOfType(524).size(), 2u);
}

TEST_F(CfgTest, NodeTypeLookupInPendingPack)
{
    CConfigPack pack;
    BuildRecords(pack);
    struct {
        GUID guid;
        // The type follows from the kind of block the GUID is found in, so the device gives 257
        // even though its record says 260. The server is the exception and gives its own kind.
        int type;
    } cases[] = {{MakeGuid(0xD0000001, 1, 2, "ABCDEFGH"), 257}, // whatever the device's own type
                 {MakeGuid(0xC0000002), 129},
                 {MakeGuid(0x0B000006), 130}, // found in a delete block all the same
                 {MakeGuid(0xA0000003), 131},
                 {kServer, 33},
                 {MakeGuid(0xE0000004), 1025},
                 {MakeGuid(0xF0000005), 769}};
    for (const auto &c : cases)
        EXPECT_EQ(FindNodeTypeInPack(&pack, &c.guid), c.type) << GuidToString(c.guid);
    EXPECT_EQ(asserts.Count(), 0u);

    GUID unknown = MakeGuid(0x77);
    // The 0 stands for not found and comes with a report, unlike the record lookups, which return
    // null silently.
    EXPECT_EQ(FindNodeTypeInPack(&pack, &unknown), 0);
    EXPECT_TRUE(asserts.Saw("ConfigMathod", 128));
}

TEST_F(CfgTest, RecordLookupsPointIntoThePendingPack)
{
    CConfigPack pack;
    BuildRecords(pack);
    GUID chan = MakeGuid(0xC0000002), other = MakeGuid(0x0B000006), unknown = MakeGuid(0x77);

    cfg_channel_info *channel = FindChannelRecordInPack(&pack, &chan);
    ASSERT_NE(channel, nullptr);
    // Written through the pointer and read back by a new lookup, which proves that the first one
    // gave the record in the pack and not a copy.
    channel->channelNo = 99;
    EXPECT_EQ(FindChannelRecordInPack(&pack, &chan)->channelNo, 99);
    EXPECT_EQ(FindChannelRecordInPack(&pack, &unknown), nullptr);
    // The GUID is in the pack, but in a block of another type. The record layouts differ, so
    // returning it here would misread its fields.
    EXPECT_EQ(FindIPChannelRecordInPack(&pack, &chan), nullptr);
    EXPECT_EQ(asserts.Count(), 0u);

    // The IP channel stands in a delete block: reported, but returned.
    cfg_ipchannel_info *ip = FindIPChannelRecordInPack(&pack, &other);
    // Callers can get a record from a delete block back, so a pointer that is not null does not
    // mean the channel is being added.
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->port, 554);
    EXPECT_TRUE(asserts.Saw("ConfigMathod", 27));
}

TEST_F(CfgTest, BlockWhoseLengthDisagreesWithItsHeaderIsRefused)
{
    // A block is its 20-byte header and then exactly dataLength bytes.
    struct {
        bool data;
        int length;
        uint32_t dataLength;
        bool kept;
    } cases[] = {
        {true, 100, 2072, false}, {true, 20 + 2072, 2072, true}, {true, 20 + 2071, 2072, false},
        {true, 20 + 2073, 2072, false}, {true, 20, 0, true}, {true, 19, 0, false},
        {false, 20 + 2072, 2072, false},
    };
    for (const auto &c : cases) {
        CConfigPack pack;
        asserts.Clear();
        cfg_block_buffer block{nullptr, c.length};
        if (c.data) {
            // At least 20 bytes are allocated, so that copying the header stays inside the buffer
            // even in the case that claims a length of 19. The block keeps the claimed length.
            block.data = new char[size_t(std::max(c.length, 20))]();
            cfg_block_header head{519, 1, 2, c.dataLength, c.dataLength, 0};
            std::memcpy(block.data, &head, sizeof head);
        }
        pack.AddBlock(519, block);
        EXPECT_EQ(pack.Blocks().size(), c.kept ? 1u : 0u) << c.length;
        // A refused block gives exactly one report, and a kept one gives none.
        EXPECT_EQ(asserts.Count(), c.kept ? 0u : 1u) << c.length;
    }
}

TEST_F(CfgTest, SanitizeNameReplacesOnlyUnsafeCharacters)
{
    struct {
        const char *in;
        unsigned length; // 0: the whole text
        const char *out;
    } cases[] = {
        {"a/b:c*d", 0, "a_b_c_d"},
        {"\\/:*?\"<>|", 0, "_________"},
        {"Camera 01 (left)", 0, "Camera 01 (left)"},
        {"\xe9\x80\x9a\xe9\x81\x93?1", 0, "\xe9\x80\x9a\xe9\x81\x93_1"},
        {"a/b/c", 2, "a_b/c"},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        SanitizeName(text.data(), c.length ? c.length : unsigned(text.size()));
        EXPECT_EQ(text, c.out) << c.in;
    }
}

} // namespace config_pack_test
