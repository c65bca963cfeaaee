// Applying a configuration pack to the tree: node blocks add, delete and
// modify nodes; relation blocks set and clear memberships, parents and links.
// Every failed check is reported and its item skipped; the pack goes on.
#include "cfgpack/area_node.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_change_observer.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/device_node.h"
#include "cfgpack/ipchannel_node.h"
#include "cfgpack/sensor_alarm_nodes.h"
#include "cfgpack/server_node.h"
#include "common/share_manager.h"

#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

using Kind = CDeviceManager::Kind;

void ReportDeviceUpdate(int line)
{
    CShareManager::ReportAssert("UpdateFunction", "ASSERT", line);
}

// Channels of devices and IP channels carry the links.
constexpr std::initializer_list<Kind> kChannelKinds = {CDeviceManager::CHANNELS, CDeviceManager::IPCHANNELS};
// Sensors and alarm outputs hang on these.
constexpr std::initializer_list<Kind> kOwnerKinds = {CDeviceManager::DEVICES, CDeviceManager::IPCHANNELS,
                                                     CDeviceManager::SERVERS};

bool IsValidMemberType(int32_t type)
{
    uint32_t t = uint32_t(type);
    return type == NODE_CHANNEL || type == NODE_IPCHANNEL || type == NODE_AREA || CTypeCheck::IsDevice(t) ||
           CTypeCheck::IsSensor(t) || CTypeCheck::IsAlarmOut(t) ||
           (type >= NODE_SERVER_FIRST && type <= NODE_SERVER_LAST && type != 37) || type == NODE_HOST_4609 ||
           type == NODE_HOST_4865 || type == NODE_HOST_LOCAL;
}

// Relation blocks take add (set) and delete (clear) only.
bool SetsOrClears(int op, int modifyLine, int otherLine)
{
    if (op == CFG_OP_ADD || op == CFG_OP_DELETE)
        return true;
    ReportDeviceUpdate(op == CFG_OP_MODIFY ? modifyLine : otherLine);
    return false;
}

// A modify's copy of a channel carries its link, link B and role-0 link.
void CopyLinks(CLocalNodeBase *from, CLocalNodeBase *to)
{
    GUID link;
    from->GetLinkGUID(&link);
    to->SetLinkGUID(&link);
    from->GetLinkBGUID(&link);
    to->SetLinkBGUID(&link);
    from->GetRoleLink0GUID(&link);
    to->SetRoleLink0GUID(&link);
}

// A channel hangs on a device; sensors and alarm outputs on any owner.
template <class Node> auto AsParent(CLocalNodeBase *owner)
{
    if constexpr (std::is_same_v<Node, CChannelNode>)
        return static_cast<CDeviceNode *>(owner);
    else
        return owner;
}

template <class Node> void CopyExtras(Node *, Node *) {}
void CopyExtras(CChannelNode *from, CChannelNode *to)
{
    CopyLinks(from, to);
}
void CopyExtras(CIPChannelNode *from, CIPChannelNode *to)
{
    CopyLinks(from, to);
}
void CopyExtras(CSensorNode *from, CSensorNode *to)
{
    GUID link;
    from->GetSensorLinkGUID(&link);
    to->SetSensorLink(link);
}

// A detached copy of a node as it is: same id, parent and record, not in its parent's list.
template <class Node> CLocalNodeBase *CopyOf(Node *node)
{
    Node *copy;
    if constexpr (std::is_base_of_v<CChildNodeBase, Node>)
        copy = new Node(AsParent<Node>(node->Parent()), &node->Record(), node->GetID());
    else
        copy = new Node(&node->Record(), node->GetID());
    CopyExtras(node, copy);
    return copy;
}

// The items of a block as copies of its record type. A block whose item size
// is not the record's is reported and skipped, never read past its end.
template <class Record, class Each> void ForEachItem(const cfg_block_buffer &block, Each each)
{
    const cfg_block_header *head = BlockHeader(block);
    if (head->itemSize != sizeof(Record) || size_t(head->count) * head->itemSize != head->dataLength) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return;
    }
    for (unsigned i = 0; i < head->count; ++i) {
        Record record;
        std::memcpy(&record, BlockItem(block, i), sizeof record);
        each(record);
    }
}

class CPackApplier {
public:
    explicit CPackApplier(CDeviceManager *tree) : m_tree(tree) {}

    // Whether the block changed the tree.
    bool Apply(const cfg_block_buffer &block);

private:
    template <class Call> void Notify(Call call);
    using Notification = void (CDeviceChangeObserver::*)(CLocalNodeBase *, CConfigPack *);
    // Sets a link and then tells the observers, or tells them while it is
    // still set and then clears it.
    template <class Set>
    void ChangeLink(int op, CLocalNodeBase *node, const GUID &link, CConfigPack *pack, Set set, Notification onSet,
                    Notification onClear);

    // Owners and the line reported without one apply to channels, sensors and alarm outputs.
    template <class Node, class Record>
    bool ApplyNodes(const cfg_block_buffer &block, Kind kind, std::initializer_list<Kind> owners = {},
                    int noOwnerLine = 0);
    template <class Node, class Record>
    CLocalNodeBase *NewNode(const Record &record, int id, std::initializer_list<Kind> owners, int noOwnerLine);
    void AddNode(Kind kind, CLocalNodeBase *node);
    void DeleteNode(Kind kind, const GUID &guid);
    template <class Modify, class Copy> void ModifyNode(Kind kind, const GUID &guid, Modify modify, Copy copy);

    bool ApplyAreaMembers(const cfg_block_buffer &block);
    void RemoveAreaMember(const cfg_relation_info &item);
    bool ApplyRelations(const cfg_block_buffer &block);
    void ApplyRoleLink(const cfg_relation_info &item, int op);
    void ApplySensorLink(const cfg_relation_info &item, int op);
    void ApplyAlarmOutLink(const cfg_relation_info &item, int op);
    void ApplyParent(const cfg_relation_info &item, int op);
    bool ApplyLinks(const cfg_block_buffer &block);
    bool ApplyLinksB(const cfg_block_buffer &block);
    bool ApplyEnable(const cfg_block_buffer &block);

    CDeviceManager *m_tree;
};

template <class Call> void CPackApplier::Notify(Call call)
{
    std::list<CDeviceChangeObserver *> &observers = m_tree->Observers();
    for (auto it = observers.begin(); it != observers.end();) {
        auto next = std::next(it);
        call(*it);
        it = next;
    }
}

template <class Set>
void CPackApplier::ChangeLink(int op, CLocalNodeBase *node, const GUID &link, CConfigPack *pack, Set set,
                              Notification onSet, Notification onClear)
{
    if (op == CFG_OP_ADD) {
        set(&link);
        Notify([&](CDeviceChangeObserver *o) { (o->*onSet)(node, pack); });
    } else {
        Notify([&](CDeviceChangeObserver *o) { (o->*onClear)(node, pack); });
        set(&GUID_NULL);
    }
}

bool CPackApplier::Apply(const cfg_block_buffer &block)
{
    switch (BlockHeader(block)->type) {
    case CFG_BLOCK_DEVICE:
        return ApplyNodes<CDeviceNode, cfg_pu_info>(block, CDeviceManager::DEVICES);
    case CFG_BLOCK_CHANNEL:
        return ApplyNodes<CChannelNode, cfg_channel_info>(block, CDeviceManager::CHANNELS, {CDeviceManager::DEVICES},
                                                          573);
    case CFG_BLOCK_IPCHANNEL:
        return ApplyNodes<CIPChannelNode, cfg_ipchannel_info>(block, CDeviceManager::IPCHANNELS);
    case CFG_BLOCK_AREA:
        return ApplyNodes<CAreaNode, cfg_area_info>(block, CDeviceManager::AREAS);
    case CFG_BLOCK_SERVER:
        return ApplyNodes<CServerNode, cfg_server_info>(block, CDeviceManager::SERVERS);
    case CFG_BLOCK_ALARMOUT:
        return ApplyNodes<CAlarmOutNode, cfg_alarmout_info>(block, CDeviceManager::ALARMOUTS, kOwnerKinds, 591);
    case CFG_BLOCK_SENSOR:
        return ApplyNodes<CSensorNode, cfg_sensor_info>(block, CDeviceManager::SENSORS, kOwnerKinds, 599);
    case CFG_BLOCK_AREA_MEMBER:
        return ApplyAreaMembers(block);
    case CFG_BLOCK_RELATION:
        return ApplyRelations(block);
    case CFG_BLOCK_LINK:
        return ApplyLinks(block);
    case CFG_BLOCK_LINK_B:
        return ApplyLinksB(block);
    case CFG_BLOCK_ENABLE:
        return ApplyEnable(block);
    default:
        return false;
    }
}

template <class Node, class Record>
bool CPackApplier::ApplyNodes(const cfg_block_buffer &block, Kind kind, std::initializer_list<Kind> owners,
                              int noOwnerLine)
{
    int op = BlockHeader(block)->op;
    ForEachItem<Record>(block, [&](const Record &record) {
        switch (op) {
        case CFG_OP_ADD: {
            int id = m_tree->NextID();
            if (id == 0) {
                // Without the host's counter every node would share one id.
                CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
                return;
            }
            if (CLocalNodeBase *node = NewNode<Node>(record, id, owners, noOwnerLine))
                AddNode(kind, node);
            break;
        }
        case CFG_OP_DELETE:
            DeleteNode(kind, record.guid);
            break;
        case CFG_OP_MODIFY:
            ModifyNode(kind, record.guid, [&](CLocalNodeBase *node) { static_cast<Node *>(node)->ApplyModify(&record); },
                       [](CLocalNodeBase *node) { return CopyOf(static_cast<Node *>(node)); });
            break;
        default:
            ReportDeviceUpdate(526);
            break;
        }
    });
    return true;
}

template <class Node, class Record>
CLocalNodeBase *CPackApplier::NewNode(const Record &record, int id, std::initializer_list<Kind> owners,
                                      int noOwnerLine)
{
    if constexpr (std::is_base_of_v<CChildNodeBase, Node>) {
        CLocalNodeBase *owner = m_tree->FindIn(owners, record.parentGuid);
        if (!owner) {
            ReportDeviceUpdate(noOwnerLine);
            return nullptr;
        }
        return new Node(AsParent<Node>(owner), &record, id);
    } else {
        return new Node(&record, id);
    }
}

void CPackApplier::AddNode(Kind kind, CLocalNodeBase *node)
{
    m_tree->Insert(kind, node);
    node->AttachToParent();
    if (!node->IsEnabled())
        return;
    CConfigPack pack;
    node->AddToConfigPack(&pack, CFG_OP_ADD);
    Notify([&](CDeviceChangeObserver *o) { o->OnNodeAdded(node, &pack); });
}

void CPackApplier::DeleteNode(Kind kind, const GUID &guid)
{
    CLocalNodeBase *node = m_tree->FindIn({kind}, guid);
    if (!node) {
        ReportDeviceUpdate(496);
        return;
    }
    if (!node->IsEnabled())
        ReportDeviceUpdate(500);
    CConfigPack pack;
    node->AddToConfigPack(&pack, CFG_OP_DELETE);
    Notify([&](CDeviceChangeObserver *o) { o->OnNodeDeleted(node, &pack); });
    node->DetachFromParent();
    m_tree->Erase(kind, node);
    node->Release();
}

template <class Modify, class Copy> void CPackApplier::ModifyNode(Kind kind, const GUID &guid, Modify modify, Copy copy)
{
    CLocalNodeBase *node = m_tree->FindIn({kind}, guid);
    if (!node) {
        ReportDeviceUpdate(514);
        return;
    }
    CLocalNodeBase *before = copy(node);
    modify(node);
    CConfigPack pack;
    node->AddToConfigPack(&pack, CFG_OP_MODIFY);
    Notify([&](CDeviceChangeObserver *o) { o->OnNodeModified(before, node, &pack); });
    before->Release();
}

bool CPackApplier::ApplyAreaMembers(const cfg_block_buffer &block)
{
    int op = BlockHeader(block)->op;
    if (!SetsOrClears(op, 152, 190))
        return false;
    bool changed = false;
    ForEachItem<cfg_relation_info>(block, [&](const cfg_relation_info &item) {
        if (!IsValidMemberType(item.typeB))
            return;
        changed = true;
        if (op == CFG_OP_DELETE) {
            RemoveAreaMember(item);
            return;
        }
        CLocalNodeBase *member = m_tree->FindAny(item.b);
        if (!member) {
            ReportDeviceUpdate(128);
            return;
        }
        CLocalNodeBase *area = nullptr;
        if (IsNullGuid(item.a)) {
            m_tree->Members().Add(0, GUID_NULL, member);
        } else {
            area = m_tree->FindAny(item.a);
            if (!area) {
                ReportDeviceUpdate(133);
                return;
            }
            m_tree->Members().Add(area->GetID(), item.a, member);
        }
        m_tree->SetAreaMembership(item.b, area);
        CConfigPack pack;
        AddRelationBlock(CFG_BLOCK_AREA_MEMBER, &pack, &item, CFG_OP_ADD);
        Notify([&](CDeviceChangeObserver *o) { o->OnAreaMemberAdded(area, member, &pack); });
    });
    return changed;
}

void CPackApplier::RemoveAreaMember(const cfg_relation_info &item)
{
    CLocalNodeBase *member = m_tree->FindAny(item.b);
    if (!member) {
        ReportDeviceUpdate(163);
        return;
    }
    CLocalNodeBase *area = nullptr;
    if (!m_tree->FindAreaMembership(item.b, &area)) {
        ReportDeviceUpdate(166);
        return;
    }
    m_tree->EraseAreaMembership(item.b);
    bool removed;
    if (IsNullGuid(item.a)) {
        if (area)
            ReportDeviceUpdate(180);
        removed = m_tree->Members().Remove(0, member);
    } else {
        if (!area || *area->GetGUID() != item.a)
            ReportDeviceUpdate(173);
        removed = area && m_tree->Members().Remove(area->GetID(), member);
    }
    if (!removed)
        ReportDeviceUpdate(416);
    CConfigPack pack;
    AddRelationBlock(CFG_BLOCK_AREA_MEMBER, &pack, &item, CFG_OP_DELETE);
    Notify([&](CDeviceChangeObserver *o) { o->OnAreaMemberRemoved(area, member, &pack); });
}

bool CPackApplier::ApplyRelations(const cfg_block_buffer &block)
{
    int op = BlockHeader(block)->op;
    if (!SetsOrClears(op, 211, 223))
        return false;
    bool changed = false;
    ForEachItem<cfg_relation_info>(block, [&](const cfg_relation_info &item) {
        uint32_t typeA = uint32_t(item.typeA);
        if (item.typeA == NODE_CHANNEL || item.typeA == NODE_IPCHANNEL) {
            ApplyRoleLink(item, op);
        } else if (CTypeCheck::IsSensor(typeA)) {
            ApplySensorLink(item, op);
        } else if (CTypeCheck::IsAlarmOut(typeA)) {
            ApplyAlarmOutLink(item, op);
        } else if (IsValidMemberType(item.typeB)) {
            ApplyParent(item, op);
        } else {
            return;
        }
        changed = true;
    });
    return changed;
}

// A channel's link with a role: 4, 8, or any other value for the role-0 link.
void CPackApplier::ApplyRoleLink(const cfg_relation_info &item, int op)
{
    CLocalNodeBase *channel = m_tree->FindIn(kChannelKinds, item.a);
    if (!channel) {
        ReportDeviceUpdate(op == CFG_OP_ADD ? 236 : 316);
        return;
    }
    CConfigPack pack;
    AddRelationBlock(CFG_BLOCK_RELATION, &pack, &item, op);
    switch (item.typeB) {
    case 4:
        ChangeLink(op, channel, item.b, &pack, [&](const GUID *g) { channel->SetRoleLink4GUID(g); },
                   &CDeviceChangeObserver::OnRoleLink4Set, &CDeviceChangeObserver::OnRoleLink4Cleared);
        break;
    case 8:
        ChangeLink(op, channel, item.b, &pack, [&](const GUID *g) { channel->SetRoleLink8GUID(g); },
                   &CDeviceChangeObserver::OnRoleLink8Set, &CDeviceChangeObserver::OnRoleLink8Cleared);
        break;
    default:
        ChangeLink(op, channel, item.b, &pack, [&](const GUID *g) { channel->SetRoleLink0GUID(g); },
                   &CDeviceChangeObserver::OnRoleLink0Set, &CDeviceChangeObserver::OnRoleLink0Cleared);
        break;
    }
}

void CPackApplier::ApplySensorLink(const cfg_relation_info &item, int op)
{
    auto *sensor = static_cast<CSensorNode *>(m_tree->FindIn({CDeviceManager::SENSORS}, item.a));
    if (!sensor) {
        ReportDeviceUpdate(op == CFG_OP_ADD ? 262 : 342);
        return;
    }
    CConfigPack pack;
    AddRelationBlock(CFG_BLOCK_RELATION, &pack, &item, op);
    ChangeLink(op, sensor, item.b, &pack, [&](const GUID *g) { sensor->SetSensorLink(*g); },
               &CDeviceChangeObserver::OnSensorLinkSet, &CDeviceChangeObserver::OnSensorLinkCleared);
}

void CPackApplier::ApplyAlarmOutLink(const cfg_relation_info &item, int op)
{
    auto *alarmOut = static_cast<CAlarmOutNode *>(m_tree->FindIn({CDeviceManager::ALARMOUTS}, item.a));
    if (!alarmOut) {
        ReportDeviceUpdate(op == CFG_OP_ADD ? 272 : 352);
        return;
    }
    CConfigPack pack;
    AddRelationBlock(CFG_BLOCK_RELATION, &pack, &item, op);
    ChangeLink(op, alarmOut, item.b, &pack, [&](const GUID *g) { alarmOut->SetAlarmOutLink(*g); },
               &CDeviceChangeObserver::OnAlarmOutLinkSet, &CDeviceChangeObserver::OnAlarmOutLinkCleared);
}

// A parent relation: a is the parent, b the child. Both must be in the tree
// before either table takes them, so no entry names a node that is not there.
void CPackApplier::ApplyParent(const cfg_relation_info &item, int op)
{
    if (op == CFG_OP_ADD) {
        CLocalNodeBase *parent = m_tree->FindAny(item.a);
        if (!parent) {
            ReportDeviceUpdate(294);
            return;
        }
        CLocalNodeBase *child = m_tree->FindAny(item.b);
        if (!child) {
            ReportDeviceUpdate(299);
            return;
        }
        m_tree->AddParent(item.b, parent);
        m_tree->Children().Add(parent->GetID(), item.a, child);
        return;
    }
    const std::list<CLocalNodeBase *> *parents = m_tree->FindParents(item.b);
    if (!parents) {
        ReportDeviceUpdate(362);
        return;
    }
    if (parents->empty())
        ReportDeviceUpdate(378);
    CLocalNodeBase *parent = nullptr;
    for (CLocalNodeBase *p : *parents) {
        if (*p->GetGUID() == item.a) {
            parent = p;
            break;
        }
    }
    m_tree->RemoveParent(item.b, item.a);
    CLocalNodeBase *child = m_tree->FindAny(item.b);
    if (!child) {
        ReportDeviceUpdate(386);
        return;
    }
    if (parent && !m_tree->Children().Remove(parent->GetID(), child))
        ReportDeviceUpdate(416);
}

bool CPackApplier::ApplyLinks(const cfg_block_buffer &block)
{
    int op = BlockHeader(block)->op;
    if (!SetsOrClears(op, 446, 463))
        return false;
    ForEachItem<cfg_link_info>(block, [&](const cfg_link_info &item) {
        CLocalNodeBase *channel = m_tree->FindIn(kChannelKinds, item.channel);
        if (!channel) {
            ReportDeviceUpdate(op == CFG_OP_ADD ? 438 : 455);
            return;
        }
        CConfigPack pack;
        AddLinkBlock(&pack, &item, op);
        ChangeLink(op, channel, item.linked, &pack, [&](const GUID *g) { channel->SetLinkGUID(g); },
                   &CDeviceChangeObserver::OnLinkSet, &CDeviceChangeObserver::OnLinkCleared);
    });
    return true;
}

bool CPackApplier::ApplyLinksB(const cfg_block_buffer &block)
{
    int op = BlockHeader(block)->op;
    if (!SetsOrClears(op, 91, 108))
        return false;
    ForEachItem<cfg_relation_info>(block, [&](const cfg_relation_info &item) {
        CLocalNodeBase *channel = m_tree->FindIn(kChannelKinds, item.a);
        if (!channel) {
            ReportDeviceUpdate(op == CFG_OP_ADD ? 82 : 100);
            return;
        }
        CConfigPack pack;
        AddRelationBlock(CFG_BLOCK_LINK_B, &pack, &item, op);
        ChangeLink(op, channel, item.b, &pack, [&](const GUID *g) { channel->SetLinkBGUID(g); },
                   &CDeviceChangeObserver::OnLinkBSet, &CDeviceChangeObserver::OnLinkBCleared);
    });
    return true;
}

bool CPackApplier::ApplyEnable(const cfg_block_buffer &block)
{
    if (BlockHeader(block)->op != CFG_OP_ADD) {
        ReportDeviceUpdate(559);
        return false;
    }
    ForEachItem<cfg_enable_info>(block, [&](const cfg_enable_info &item) {
        CLocalNodeBase *node = m_tree->FindAny(item.guid);
        if (!node) {
            ReportDeviceUpdate(543);
            return;
        }
        bool enabled = item.enabled != 0;
        node->SetEnabled(enabled);
        CConfigPack pack;
        node->AddToConfigPack(&pack, enabled ? CFG_OP_ADD : CFG_OP_DELETE);
        if (enabled)
            Notify([&](CDeviceChangeObserver *o) { o->OnNodeEnabled(node, &pack); });
        else
            Notify([&](CDeviceChangeObserver *o) { o->OnNodeDisabled(node, &pack); });
    });
    return true;
}

} // namespace

void CDeviceManager::Update(CConfigPack *pack)
{
    if (!pack)
        return;
    CAutoLock guard(&m_lock);
    CPackApplier applier(this);
    bool changed = false;
    for (const cfg_block_buffer &block : pack->Blocks()) {
        if (applier.Apply(block))
            changed = true;
    }
    if (!changed)
        return;
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        auto next = std::next(it);
        (*it)->OnUpdateFinished();
        it = next;
    }
}
