// What the tree tells its observers while it applies a pack. Every call runs
// under the manager lock on the thread that called CDeviceManager::Update;
// the pack describes the change and lives only for the call.
#pragma once

class CConfigPack;
class CLocalNodeBase;

class CDeviceChangeObserver {
public:
    virtual ~CDeviceChangeObserver() = default;

    virtual void OnNodeAdded(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnNodeModified(CLocalNodeBase * /*before*/, CLocalNodeBase *, CConfigPack *) {}
    virtual void OnNodeDeleted(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnNodeEnabled(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnNodeDisabled(CLocalNodeBase *, CConfigPack *) {}
    // area is null for the root.
    virtual void OnAreaMemberAdded(CLocalNodeBase * /*area*/, CLocalNodeBase *, CConfigPack *) {}
    virtual void OnAreaMemberRemoved(CLocalNodeBase * /*area*/, CLocalNodeBase *, CConfigPack *) {}
    virtual void OnLinkBSet(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnLinkBCleared(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnRoleLink4Set(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnRoleLink4Cleared(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnRoleLink8Set(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnRoleLink8Cleared(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnRoleLink0Set(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnRoleLink0Cleared(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnSensorLinkSet(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnSensorLinkCleared(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnAlarmOutLinkSet(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnAlarmOutLinkCleared(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnLinkSet(CLocalNodeBase *, CConfigPack *) {}
    virtual void OnLinkCleared(CLocalNodeBase *, CConfigPack *) {}
    // The end of an Update in which some block changed the tree.
    virtual void OnUpdateFinished() {}
};
