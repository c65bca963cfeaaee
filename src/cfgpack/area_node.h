// An area: a named group of nodes.
#pragma once

#include "cfgpack/cfg_records.h"
#include "cfgpack/local_node.h"

// Holds its own copy of the area's record and answers GUID and name queries from it.
class CAreaNode : public CLocalNodeBase {
public:
    CAreaNode(const cfg_area_info *record, int nodeID);

    // The pointer leads into m_record, so ApplyModify writes to what it points at.
    const GUID *GetGUID() override { return &m_record.guid; }
    bool AddToConfigPack(CConfigPack *pack, int op) override;
    bool GetName(char *buf, int len) override;

    void ApplyModify(const cfg_area_info *in);

    const cfg_area_info &Record() const { return m_record; }

private:
    cfg_area_info m_record;
};
