/*
 * Turns requested changes to the device tree into blocks of one pending pack, held in a
 * process-wide state together with the GUIDs given out so far. BeginConfigPack creates the pack,
 * the operations add blocks or edit records already in it, GetConfigPackData serialises it and
 * EndConfigPack frees it. A GUID in the set belongs to a node that so far is just a record in the
 * pack, and is edited there. A live node is instead written into a scratch pack, and its copied
 * record is changed and added as a modify. Nothing here takes a lock, so all calls must come from
 * one thread.
 */
#include "cfgpack/cfgpack_manager.h"

#include "cfgpack/cfg_records.h"
#include "cfgpack/cfg_text.h"
#include "cfgpack/channel_append_info.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_iterators.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/share_manager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The pending pack and the GUIDs given out in it. Never destroyed: the
// start-up reaches it before main and nothing may tear it down under a caller.
struct PendingState {
    // Owned here: created by BeginConfigPack and deleted there or in EndConfigPack. Null means
    // that no pack is pending.
    CConfigPack *pack = nullptr;
    CfgPackManager::GuidSet newGuids;
};

// The state is built on the first call, so a caller that runs before this file's globals would be
// constructed still finds it ready.
PendingState &State()
{
    static PendingState *state = new PendingState;
    return *state;
}

// The numbers passed as line are fixed literals, not __LINE__, so they stay the same when code
// moves. Callers go on after the report and must handle the bad case themselves.
void ReportCfgpackManager(const char *file, int line)
{
    CShareManager::ReportAssert(file, "ASSERT", line);
}

// The pending pack, or null after reporting that there is none.
CConfigPack *Pending(int line)
{
    // The line given by the caller shows in the report which operation ran without a pack. The
    // caller must still test for null.
    CConfigPack *pack = State().pack;
    if (!pack)
        ReportCfgpackManager("CfgPackManager", line);
    return pack;
}

// A node's current record as it writes it into a pack (one item of blockType).
template <class Record> bool CurrentRecord(CLocalNodeBase *node, CfgBlockType blockType, Record *out)
{
    // A separate pack keeps the node's blocks out of the pending one; just the single record
    // wanted is copied out of it.
    CConfigPack scratch;
    node->AddToConfigPack(&scratch, CFG_OP_ADD);
    std::vector<cfg_block_buffer> blocks = scratch.BlocksOfType(int(blockType));
    // Exactly one block with one item of the expected size is accepted. Without the size check the
    // copy could read past the item or mix up layouts. On failure out is left untouched.
    if (blocks.size() != 1 || BlockHeader(blocks[0])->count != 1 || BlockHeader(blocks[0])->itemSize != sizeof(Record))
        return false;
    std::memcpy(out, BlockItem(blocks[0], 0), sizeof(Record));
    return true;
}

// Merges xml into the IP channel's pending record, or writes a modify of its
// current record.
bool MergeIntoIPChannel(CConfigPack *pending, CLocalNodeBase *node, const char *xml)
{
    // A second change in the same pack edits the record left by the first, so it builds on that
    // result instead of starting again from the live node's text.
    if (cfg_ipchannel_info *record = FindIPChannelRecordInPack(pending, node->GetGUID()))
        return MergeAppendInfo(xml, record->appendInfo);
    cfg_ipchannel_info record;
    if (!CurrentRecord(node, CFG_BLOCK_IPCHANNEL, &record) || !MergeAppendInfo(xml, record.appendInfo))
        return false;
    AddIPChannelBlock(pending, &record, CFG_OP_MODIFY);
    return true;
}

// Append information of a node created in the pending pack: changed in place.
bool SetPendingAppendInfo(CConfigPack *pending, const GUID *guid, const char *xml)
{
    // The type has to come from the pack, since a node created there is not live yet. Types other
    // than the two channel kinds are reported and refused.
    switch (FindNodeTypeInPack(pending, guid)) {
    case NODE_IPCHANNEL: {
        cfg_ipchannel_info *record = FindIPChannelRecordInPack(pending, guid);
        return record && MergeAppendInfo(xml, record->appendInfo);
    }
    case NODE_CHANNEL: {
        cfg_channel_info *record = FindChannelRecordInPack(pending, guid);
        return record && MergeAppendInfo(xml, record->appendInfo);
    }
    default:
        ReportCfgpackManager("CfgPackManager", 602);
        return false;
    }
}

// Append information of a live node: a modify block in the pending pack.
bool SetLiveAppendInfo(CConfigPack *pending, CLocalNodeBase *node, const char *xml)
{
    if (node->IsDevice()) {
        // A cut text would end mid-element and no longer parse: keep the
        // device's text and refuse, as a merge that does not fit does.
        if (std::strlen(xml) > APPEND_TEXT_MAX) {
            ReportCfgpackManager("ChannelMathod", 705);
            return false;
        }
        cfg_pu_info record;
        if (!CurrentRecord(node, CFG_BLOCK_DEVICE, &record))
            return false;
        // A device's text is replaced as a whole; the channel cases below merge instead, so
        // elements missing from xml survive there.
        CopyTextField(record.appendInfo, sizeof record.appendInfo, xml);
        // Assigned, not or-ed, so that flag bits the node wrote with its record do not travel with
        // this modify.
        record.updateFlags = 0x10;
        AddDeviceBlock(pending, &record, CFG_OP_MODIFY);
        return true;
    }
    switch (node->NodeType()) {
    case NODE_CHANNEL: {
        cfg_channel_info record;
        if (!CurrentRecord(node, CFG_BLOCK_CHANNEL, &record)) {
            ReportCfgpackManager("ChannelMathod", 256);
            return false;
        }
        // A merge that does not fit returns before a block is added, so the pending pack stays as
        // it was.
        if (!MergeAppendInfo(xml, record.appendInfo))
            return false;
        record.updateFlags = 0x10;
        AddChannelBlock(pending, &record, CFG_OP_MODIFY);
        return true;
    }
    case NODE_IPCHANNEL:
        return MergeIntoIPChannel(pending, node, xml);
    default:
        ReportCfgpackManager("CfgPackManager", 624);
        return false;
    }
}

// The delete of every parent relation of node.
void WriteParentDeletes(CConfigPack *pending, CLocalNodeBase *node)
{
    // One delete is written for each parent found: a node with two parents gives two blocks, and
    // one without parents gives none.
    CParentServerIterator parents(node->GetGUID());
    while (!parents.IsEnd()) {
        CLocalNodeBase *parent = parents.Next();
        cfg_relation_info r = MakeRelation(*parent->GetGUID(), parent->NodeType(), *node->GetGUID(), node->BaseType());
        AddRelationBlock(CFG_BLOCK_RELATION, pending, &r, CFG_OP_DELETE);
    }
}

// The delete of node's area membership, when it has one.
void WriteMembershipDelete(CConfigPack *pending, CLocalNodeBase *node)
{
    // False from GetAreaGUID means no membership at all. A null GUID is a real membership, the one
    // BindNode writes for new nodes, so it is deleted as well, without a lookup and with the type
    // NODE_AREA.
    GUID area;
    if (!node->GetAreaGUID(&area))
        return;
    int areaType = NODE_AREA;
    if (!IsNullGuid(area)) {
        CLocalNodeBase *areaNode = nullptr;
        GetNodeByGUID(&area, &areaNode);
        if (areaNode)
            areaType = areaNode->BaseType();
        else
            ReportCfgpackManager("RelationMathod", 95);
        ReleaseNodePtr(&areaNode);
    }
    cfg_relation_info r = MakeRelation(area, areaType, *node->GetGUID(), node->BaseType());
    AddRelationBlock(CFG_BLOCK_AREA_MEMBER, pending, &r, CFG_OP_DELETE);
}

// The plain link is deleted unconditionally, while the second link and the role links are written
// just when the channel has them.
void WriteLinkDeletes(CConfigPack *pending, CLocalNodeBase *channel)
{
    const GUID &guid = *channel->GetGUID();
    cfg_link_info link{};
    link.channel = guid;
    // The record was zeroed, so linked stays null unless this call fills it.
    channel->GetLinkGUID(&link.linked);
    AddLinkBlock(pending, &link, CFG_OP_DELETE);

    GUID linkB;
    if (channel->GetLinkBGUID(&linkB)) {
        cfg_relation_info r = MakeRelation(guid, channel->NodeType(), linkB, 0);
        AddRelationBlock(CFG_BLOCK_LINK_B, pending, &r, CFG_OP_DELETE);
    }
    // Gathers the role links for a single call. typeB holds the role, so a channel with the first
    // and last of them gives two entries with typeB 0 and 8.
    std::vector<cfg_relation_info> roles;
    GUID role;
    if (channel->GetRoleLink0GUID(&role))
        roles.push_back(MakeRelation(guid, channel->NodeType(), role, 0));
    if (channel->GetRoleLink4GUID(&role))
        roles.push_back(MakeRelation(guid, channel->NodeType(), role, 4));
    if (channel->GetRoleLink8GUID(&role))
        roles.push_back(MakeRelation(guid, channel->NodeType(), role, 8));
    AddRelationListBlock(roles, pending);
}

void WriteSensorDeletes(CConfigPack *pending, CLocalNodeBase *channel)
{
    CDevSensorIterator sensors(channel->GetGUID());
    while (!sensors.IsEnd()) {
        CLocalNodeBase *sensor = sensors.Next();
        // Next has already moved on, so continue skips this entry without repeating it.
        if (!sensor) {
            ReportCfgpackManager("SensorMathod", 36);
            continue;
        }
        WriteMembershipDelete(pending, sensor);
        WriteParentDeletes(pending, sensor);
        GUID link;
        if (sensor->GetSensorLinkGUID(&link)) {
            cfg_relation_info r = MakeRelation(*sensor->GetGUID(), NODE_SENSOR, link, 0);
            AddRelationBlock(CFG_BLOCK_RELATION, pending, &r, CFG_OP_DELETE);
        }
        // The sensor's own delete follows the deletes of its membership, parents and link, so no
        // later block for this sensor refers to a record already deleted.
        sensor->AddToConfigPack(pending, CFG_OP_DELETE);
    }
}

} // namespace

// Builds the block by hand: a 20-byte header and a 20-byte item in one 40-byte buffer. The buffer
// is not freed here but handed to the pack.
void AddDisableBlock(CConfigPack *pack, const GUID *guid)
{
    constexpr size_t head = sizeof(cfg_block_header);
    cfg_block_buffer block{new char[head + sizeof(cfg_enable_info)](), int(head + sizeof(cfg_enable_info))};
    cfg_block_header header{CFG_BLOCK_ENABLE, 1, CFG_OP_ADD, sizeof(cfg_enable_info), sizeof(cfg_enable_info), 0};
    // Zeroed, and enabled is not set afterwards: that zero is what disables the node, although the
    // block's operation is an add.
    cfg_enable_info item{};
    item.guid = *guid;
    std::memcpy(block.data, &header, head);
    std::memcpy(block.data + head, &item, sizeof item);
    pack->AddBlock(CFG_BLOCK_ENABLE, block);
}

namespace CfgPackManager {

bool BeginConfigPack()
{
    PendingState &state = State();
    if (state.pack)
        ReportCfgpackManager("CfgPackManager", 55);
    if (!state.newGuids.empty())
        ReportCfgpackManager("CfgPackManager", 56);
    // What the abandoned pack held is dropped with it.
    delete state.pack;
    // A GUID left over from the old pack would send SetAppendInfo looking for a record that the
    // new pack does not hold.
    state.newGuids.clear();
    state.pack = new CConfigPack;
    return true;
}

// The pack stays pending after this call. The returned buffer belongs to the caller, who gives it
// back through EndConfigPack.
char *GetConfigPackData(int *length)
{
    char *data = nullptr;
    *length = State().pack ? State().pack->Pack(&data) : 0;
    return *length > 0 ? data : nullptr;
}

bool EndConfigPack(char *data)
{
    PendingState &state = State();
    state.newGuids.clear();
    delete[] data;
    delete state.pack;
    // Without this the next BeginConfigPack would delete the same pack again.
    state.pack = nullptr;
    return true;
}

void AddPendingGUID(const GUID *guid)
{
    PendingState &state = State();
    if (!state.pack)
        ReportCfgpackManager("CfgPackManager", 1342);
    if (!state.newGuids.insert(*guid).second)
        ReportCfgpackManager("CfgPackManager", 1343);
}

// Returns out even on failure, so callers must test for the null GUID and not for a null pointer.
GUID *AddLocalServer(int hostKind, GUID *out)
{
    *out = GUID_NULL;
    CConfigPack *pending = Pending(1124);
    if (!pending)
        return out;
    cfg_server_info record{};
    CreateGuid(&record.guid);
    CopyTextField(record.name, sizeof record.name, "NVexa");
    record.serverKind = hostKind;
    AddServerBlock(pending, &record, CFG_OP_ADD);
    *out = record.guid;
    AddPendingGUID(out);
    return out;
}

GUID *AddIPChannel(const char *ip, GUID *out, const char *name, unsigned short port, int deviceType)
{
    *out = GUID_NULL;
    CConfigPack *pending = Pending(388);
    if (!pending)
        return out;
    // Checked before a GUID is chosen or a block added, so a missing name leaves the pack
    // unchanged and out null.
    if (!name) {
        ReportCfgpackManager("IPChannelMathod", 155);
        return out;
    }
    PendingState &state = State();
    *out = ChooseChannelGUID(ip, port, state.newGuids);

    cfg_ipchannel_info record{};
    record.guid = *out;
    CopyTextField(record.name, sizeof record.name, name);
    // Works on the copy in the field, which may already be cut, so it is given the length actually
    // stored and not that of the caller's name.
    SanitizeName(record.name, unsigned(FieldLength(record.name, sizeof record.name)));
    record.deviceType = deviceType;
    AddIPChannelBlock(pending, &record, CFG_OP_ADD);
    AddPendingGUID(out);

    GUID user = GUID_NULL;
    if (CCfgPackInfoHelp *host = CfgPackInfoHelp())
        host->GetUserGUID(&user);
    BindNode(out, NODE_IPCHANNEL, &user);

    // The local record has already been handed over, so address and port must be written into the
    // one held by the pack. A null ip leaves the address field zeroed.
    if (cfg_ipchannel_info *added = FindIPChannelRecordInPack(pending, out)) {
        if (ip)
            CopyTextField(added->ip, sizeof added->ip, ip);
        added->port = port;
    }
    return out;
}

// Gives a new node its place: membership in the null area where the host uses areas, a parent
// relation to the server and an empty link. Without a pending pack it returns silently.
void BindNode(const GUID *node, int type, const GUID *user)
{
    CConfigPack *pending = State().pack;
    if (!pending)
        return;
    if (HostUsesAreas()) {
        cfg_relation_info r = MakeRelation(GUID_NULL, NODE_AREA, *node, type);
        AddRelationBlock(CFG_BLOCK_AREA_MEMBER, pending, &r, CFG_OP_ADD);
    }
    int kind = HostKind();
    // A host kind of 0 is skipped without a report; any other kind not listed here is reported and
    // gets neither relation nor link.
    if (kind == NODE_HOST_4609 || kind == NODE_HOST_4865 || kind == NODE_HOST_LOCAL) {
        COneTypeIterator servers(kind);
        if (servers.IsEnd()) {
            ReportCfgpackManager("CfgPackManager", 1368);
        } else {
            CLocalNodeBase *server = servers.Next();
            // More than one server of this kind is reported, and the first one becomes the parent.
            if (!servers.IsEnd())
                ReportCfgpackManager("CfgPackManager", 1371);
            cfg_relation_info r = MakeRelation(*server->GetGUID(), server->NodeType(), *node, type);
            AddRelationBlock(CFG_BLOCK_RELATION, pending, &r, CFG_OP_ADD);
            cfg_link_info link{};
            link.channel = *node;
            AddLinkBlock(pending, &link, CFG_OP_ADD);
        }
    } else if (kind != 0) {
        ReportCfgpackManager("ConfigProperty", 184);
    }
    CCfgPackInfoHelp *host = CfgPackInfoHelp();
    // This just reports; the blocks written above stay. host is tested before IsAdminUser is
    // called on it.
    if (HostChecksUserRights() && host && !host->IsAdminUser() && HostRequiresUserGUID() && IsNullGuid(*user))
        ReportCfgpackManager("UserRightMathod", 296);
}

bool SetAppendInfo(const GUID *guid, const char *xml)
{
    PendingState &state = State();
    if (!xml)
        return false;
    if (!state.pack) {
        ReportCfgpackManager("CfgPackManager", 587);
        ReportCfgpackManager("CfgPackManager", 1351);
        return false;
    }
    // Must come before the lookup of live nodes, because a node given out in this pack is found
    // only in the pack.
    if (state.newGuids.count(*guid))
        return SetPendingAppendInfo(state.pack, guid, xml);
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(guid, &node);
    bool done = node && SetLiveAppendInfo(state.pack, node, xml);
    // Reached whether or not the node was found or the change accepted, so a reference that was
    // taken is given back on both outcomes.
    ReleaseNodePtr(&node);
    return done;
}

bool DeleteIPChannel(const GUID *guid)
{
    CConfigPack *pending = Pending(567);
    if (!pending)
        return false;
    CIPChannelIterator channels(guid);
    if (channels.IsEnd())
        return false;
    CLocalNodeBase *channel = channels.Next();
    // A channel that is already disabled is refused, so nothing is written for it a second time.
    if (!channel->IsEnabled())
        return false;
    // From index 1 upwards the channel is kept and disabled, and the mark PNP="true" is merged
    // into its text. The small document holds just that element, so the merge leaves the channel's
    // other append information alone.
    if (channel->GetPNPIndex() >= 1) {
        AddDisableBlock(pending, guid);
        ChannelAppendInfoHelp pnp;
        pnp.SetPNP(true);
        std::string xml;
        pnp.GetXmlString(&xml);
        MergeIntoIPChannel(pending, channel, xml.c_str());
        return true;
    }
    WriteLinkDeletes(pending, channel);
    WriteSensorDeletes(pending, channel);
    // Alarm outputs of an IP channel stay as they are: nothing is written for them.
    WriteParentDeletes(pending, channel);
    WriteMembershipDelete(pending, channel);
    // The channel's own delete comes last, after the links, sensors, parents and membership that
    // name its GUID.
    channel->AddToConfigPack(pending, CFG_OP_DELETE);
    return true;
}

} // namespace CfgPackManager
