// Shared by the tests of the live tree: a tree with the host's node-id
// counter attached, record builders, and an observer that writes down what
// it was told.
#pragma once

#include "cfgpack/cfg_text.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_change_observer.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "cfgpack_fixture.h"

#include <string>
#include <vector>

// The program's start-up hands the tree a counter of 123: the first node is 124.
class TreeTest : public CfgTest {
protected:
    // The tree is one process-wide instance shared by every test, while googletest builds a new
    // fixture object per test. Attaching here therefore restarts the numbering for each test.
    void SetUp() override { Tree()->SetIDCounter(&counter); }
    void TearDown() override
    {
        // The tree outlives the fixture and was given the address of a fixture member, so it has
        // to let go of it before the fixture is destroyed.
        Tree()->SetIDCounter(nullptr);
        // Nodes left in the shared tree would still be there when the next test starts.
        Tree()->RemoveAll();
        CfgTest::TearDown();
    }

    static CDeviceManager *Tree() { return CDeviceManager::Instance(); }
    static void Apply(CConfigPack &pack) { Tree()->Update(&pack); }

    // Handed to the tree by address, so it must stay in place for as long as it is attached.
    int32_t counter = 123;
};

// A node's reference count, read without changing it.
inline int RefCount(CLocalNodeBase *node)
{
    // With 2 references held, AddRef makes 3 and Release returns the 2 that remain. The node must
    // still be alive when this is called.
    node->AddRef();
    return node->Release();
}

inline std::string NameOf(CLocalNode *node)
{
    // Zeroed first, so the result is an empty string if nothing gets written.
    char buf[256] = {};
    node->GetName(buf, sizeof buf);
    return buf;
}

inline cfg_server_info ServerInfo(uint32_t data1, int kind, const char *name = "NVexa")
{
    // Value-initialised, so a field that neither this builder nor the test sets does not hold
    // stack garbage.
    cfg_server_info r{};
    r.guid = MakeGuid(data1, 0x5E);
    CopyTextField(r.name, sizeof r.name, name);
    r.serverKind = kind;
    return r;
}

// IPChannelInfo and ChildInfo both call MakeGuid with data1 alone, so a test that mixes them
// should give each record its own data1.
inline cfg_ipchannel_info IPChannelInfo(uint32_t data1, const char *name = "Camera")
{
    cfg_ipchannel_info r{};
    r.guid = MakeGuid(data1);
    CopyTextField(r.name, sizeof r.name, name);
    r.deviceType = NODE_DEVICE_LOCAL;
    return r;
}

inline cfg_pu_info DeviceInfo(uint32_t data1, int type, const char *name = "Hall")
{
    cfg_pu_info r{};
    r.guid = MakeGuid(data1, 0xDE);
    CopyTextField(r.name, sizeof r.name, name);
    r.deviceType = type;
    return r;
}

inline cfg_area_info AreaInfo(uint32_t data1, const char *name)
{
    cfg_area_info r{};
    r.guid = MakeGuid(data1, 0xAA);
    CopyTextField(r.name, sizeof r.name, name);
    return r;
}

// A channel, sensor or alarm-output record that hangs on parent.
template <class Record> Record ChildInfo(uint32_t data1, const GUID &parent)
{
    // The parent is only copied, not looked up: a record can be built before its parent is in the
    // tree, or for a parent that never will be.
    Record r{};
    r.guid = MakeGuid(data1);
    r.parentGuid = parent;
    return r;
}

// Every call, as "name" or "name:<node id>", in the order it came.
class RecordingObserver : public CDeviceChangeObserver {
public:
    // Recording starts here, so changes applied before the observer is constructed leave no trace
    // in calls.
    RecordingObserver() { CDeviceManager::Instance()->AddObserver(this); }
    ~RecordingObserver() override { CDeviceManager::Instance()->RemoveObserver(this); }

    void OnNodeAdded(CLocalNodeBase *n, CConfigPack *p) override { Note("added", n, p); }
    void OnNodeModified(CLocalNodeBase *before, CLocalNodeBase *n, CConfigPack *p) override
    {
        // Name and link are copied out during the call, so a test can check them later without
        // holding on to the earlier node. Each modification overwrites those of the one before.
        beforeName = NameOf(before);
        // For other node types beforeLink keeps what an earlier channel modification left there,
        // or GUID_NULL.
        if (before->NodeType() == NODE_IPCHANNEL)
            before->GetLinkGUID(&beforeLink);
        Note("modified", n, p);
    }
    void OnNodeDeleted(CLocalNodeBase *n, CConfigPack *p) override { Note("deleted", n, p); }
    void OnNodeEnabled(CLocalNodeBase *n, CConfigPack *p) override { Note("enabled", n, p); }
    void OnNodeDisabled(CLocalNodeBase *n, CConfigPack *p) override { Note("disabled", n, p); }
    // The first node is not recorded: the id in the string belongs to the second one.
    void OnAreaMemberAdded(CLocalNodeBase *, CLocalNodeBase *n, CConfigPack *p) override { Note("member+", n, p); }
    void OnAreaMemberRemoved(CLocalNodeBase *, CLocalNodeBase *n, CConfigPack *p) override { Note("member-", n, p); }
    void OnLinkBSet(CLocalNodeBase *n, CConfigPack *p) override { Note("linkB+", n, p); }
    void OnLinkBCleared(CLocalNodeBase *n, CConfigPack *p) override { Note("linkB-", n, p); }
    void OnRoleLink4Set(CLocalNodeBase *n, CConfigPack *p) override { Note("role4+", n, p); }
    void OnRoleLink4Cleared(CLocalNodeBase *n, CConfigPack *p) override { Note("role4-", n, p); }
    void OnRoleLink8Set(CLocalNodeBase *n, CConfigPack *p) override { Note("role8+", n, p); }
    void OnRoleLink8Cleared(CLocalNodeBase *n, CConfigPack *p) override { Note("role8-", n, p); }
    void OnRoleLink0Set(CLocalNodeBase *n, CConfigPack *p) override { Note("role0+", n, p); }
    void OnRoleLink0Cleared(CLocalNodeBase *n, CConfigPack *p) override { Note("role0-", n, p); }
    void OnSensorLinkSet(CLocalNodeBase *n, CConfigPack *p) override { Note("sensorLink+", n, p); }
    void OnSensorLinkCleared(CLocalNodeBase *n, CConfigPack *p) override { Note("sensorLink-", n, p); }
    void OnAlarmOutLinkSet(CLocalNodeBase *n, CConfigPack *p) override { Note("alarmLink+", n, p); }
    void OnAlarmOutLinkCleared(CLocalNodeBase *n, CConfigPack *p) override { Note("alarmLink-", n, p); }
    void OnLinkSet(CLocalNodeBase *n, CConfigPack *p) override { Note("link+", n, p); }
    void OnLinkCleared(CLocalNodeBase *n, CConfigPack *p) override { Note("link-", n, p); }
    // Adds to calls but not to packs, so the two run in step only up to the first "finished".
    // After "added:124", "finished", "added:125", packs[1] belongs to calls[2].
    void OnUpdateFinished() override { calls.push_back("finished"); }

    std::vector<std::string> calls;
    // Type and op of the one block each notification's pack held.
    std::vector<std::pair<uint32_t, uint16_t>> packs;
    std::string beforeName;
    GUID beforeLink = GUID_NULL;

private:
    void Note(const char *what, CLocalNodeBase *node, CConfigPack *pack)
    {
        calls.push_back(std::string(what) + ":" + std::to_string(node->GetID()));
        std::vector<cfg_block_buffer> blocks = pack->Blocks();
        // A pair of zeros stands for a pack that held no block or more than one.
        packs.emplace_back(blocks.size() == 1 ? BlockHeader(blocks[0])->type : 0u,
                           blocks.size() == 1 ? BlockHeader(blocks[0])->op : uint16_t(0));
    }
};
