/*
 * Keeps one area's record by value, files it into config packs as an area block and replaces it
 * whole on a modification.
 */
#include "cfgpack/area_node.h"

#include "cfgpack/config_pack.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

CAreaNode::CAreaNode(const cfg_area_info *record, int nodeID) : CLocalNodeBase(nodeID, NODE_AREA), m_record(*record)
{
}

bool CAreaNode::AddToConfigPack(CConfigPack *pack, int op)
{
    AddAreaBlock(pack, &m_record, op);
    return true;
}

bool CAreaNode::GetName(char *buf, int len)
{
    return CopyFieldOut(buf, len, m_record.name, sizeof m_record.name, 256, "AreaNode", 32);
}

void CAreaNode::ApplyModify(const cfg_area_info *in)
{
    // A modification is expected to keep the GUID, which identifies the area.
    if (in->guid != m_record.guid)
        CShareManager::ReportAssert("AreaNode", "ASSERT", ReportId(45));
    m_record = *in;
}
