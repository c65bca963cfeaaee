// How a new channel gets its GUID: from the host's channel-map file when it
// keeps one, else counted up from the host's base GUID or made afresh.
#include "cfgpack/cfgpack_manager.h"

#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/xml_document.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Beyond this many entries the file recycles a free entry instead of growing.
constexpr int kMapFileRecycleAbove = 300;

bool SameAddress(CXmlDocument &doc, tinyxml2::XMLElement *item, const char *ip, unsigned short port)
{
    std::string itemIp;
    int itemPort = -1;
    doc.GetAttribute(item, "ip", itemIp);
    doc.GetAttributeInt(item, "port", itemPort);
    return itemIp == (ip ? ip : "") && itemPort == int(port);
}

void SetAddress(CXmlDocument &doc, tinyxml2::XMLElement *item, const char *ip, unsigned short port)
{
    doc.SetAttribute(item, "ip", ip ? ip : "");
    doc.SetAttributeInt(item, "port", int(port));
}

GUID ItemGuid(CXmlDocument &doc, tinyxml2::XMLElement *item)
{
    GUID guid = GUID_NULL;
    doc.GetTextGuid(item, guid);
    return guid;
}

// A free GUID the file already holds for this address; or, in a full file,
// the first free entry taken over for it.
bool GuidFromMapFile(const char *path, const char *ip, unsigned short port, const CfgPackManager::GuidSet &pending,
                     GUID *out)
{
    CXmlDocument doc;
    if (!doc.LoadFile(path))
        return false;
    int count = 0;
    for (tinyxml2::XMLElement *item = doc.FindNode("channelInfo/item"); item;
         item = item->NextSiblingElement("item")) {
        ++count;
        if (!SameAddress(doc, item, ip, port))
            continue;
        GUID guid = ItemGuid(doc, item);
        if (!IsNullGuid(guid) && CfgPackManager::IsGUIDFree(&guid, pending)) {
            *out = guid;
            return true;
        }
    }
    if (count <= kMapFileRecycleAbove)
        return false;
    for (tinyxml2::XMLElement *item = doc.FindNode("channelInfo/item"); item;
         item = item->NextSiblingElement("item")) {
        GUID guid = ItemGuid(doc, item);
        if (IsNullGuid(guid) || !CfgPackManager::IsGUIDFree(&guid, pending))
            continue;
        SetAddress(doc, item, ip, port);
        doc.SaveFile(path);
        *out = guid;
        return true;
    }
    return false;
}

void RecordInMapFile(const char *path, const GUID &guid, const char *ip, unsigned short port)
{
    CXmlDocument doc;
    // A file that is there but does not parse is the user's: it is not replaced.
    std::error_code error;
    if (!doc.LoadFile(path) && std::filesystem::file_size(path, error) > 0 && !error)
        return;
    tinyxml2::XMLElement *root = doc.FindNode("channelInfo");
    if (!root)
        root = doc.AddElement("channelInfo", "");
    tinyxml2::XMLElement *item = doc.AddChildElementGuid(root, "item", guid);
    SetAddress(doc, item, ip, port);
    doc.SaveFile(path);
}

// The lowest Data1 from the base upward that is free; a fresh GUID when the
// whole range is taken.
GUID SequentialGuid(const CfgPackManager::GuidSet &pending)
{
    GUID guid = GUID_NULL;
    if (CCfgPackInfoHelp *host = CfgPackManager::CfgPackInfoHelp())
        host->GetBaseChannelGuid(&guid);
    const uint32_t first = guid.Data1;
    while (!CfgPackManager::IsGUIDFree(&guid, pending)) {
        if (++guid.Data1 == first) {
            CreateGuid(&guid);
            break;
        }
    }
    return guid;
}

} // namespace

namespace CfgPackManager {

bool IsGUIDFree(const GUID *guid, const GuidSet &pending)
{
    if (pending.count(*guid))
        return false;
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(guid, &node);
    bool free = node == nullptr;
    ReleaseNodePtr(&node);
    return free;
}

GUID ChooseChannelGUID(const char *ip, unsigned short port, const GuidSet &pending)
{
    char path[256] = {};
    CCfgPackInfoHelp *host = CfgPackInfoHelp();
    bool mapFile = host && host->GetChannelMapFile(path, 255);
    GUID guid;
    if (mapFile && GuidFromMapFile(path, ip, port, pending, &guid))
        return guid;
    if (HostUsesSequentialGUIDs())
        guid = SequentialGuid(pending);
    else
        CreateGuid(&guid);
    if (mapFile)
        RecordInMapFile(path, guid, ip, port);
    return guid;
}

} // namespace CfgPackManager
