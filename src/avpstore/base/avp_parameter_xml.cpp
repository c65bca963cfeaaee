/*
 * Reads the configuration XML into the static fields of CAVPParameter. A numeric key passes
 * through KeyValue, which turns an unusable value into 0, and then through Explain, which scales
 * it to bytes and stores it only if it fits the field. The section length is checked against the
 * block size last, since either may just have been replaced. The quality limits have a pass of
 * their own and go into the BestQuality map.
 */
#include "avpstore/base/avp_parameter.h"

#include "common/share_manager.h"
#include "common/xml_document.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace {

enum class Unit { Count, KiB, MiB };

// A positive value of the key, or 0 when it is missing, not a number or not positive.
uint64_t KeyValue(CXmlDocument &doc, tinyxml2::XMLElement *node, const char *key)
{
    int value = 0;
    tinyxml2::XMLElement *e = node->FirstChildElement(key);
    if (!e || !doc.GetTextInt(value, e) || value <= 0)
        return 0;
    return static_cast<uint64_t>(value);
}

template <class T> void Explain(CXmlDocument &doc, tinyxml2::XMLElement *node, const char *key, Unit unit, T &field)
{
    uint64_t value = KeyValue(doc, node, key);
    if (value == 0)
        return;
    // The shift cannot overflow 64 bits: value comes from a positive int, so even as MiB it stays
    // below 2^51. A BlockSize of 2097152 KiB is 2^31 bytes, one above INT32_MAX, and is not taken.
    uint64_t bytes = unit == Unit::KiB ? value << 10 : unit == Unit::MiB ? value << 20 : value;
    // Block buffers are sized in signed 32 bits; larger values keep the default.
    if (bytes > std::numeric_limits<T>::max() || (unit == Unit::KiB && bytes > INT32_MAX))
        return;
    field = static_cast<T>(bytes);
    if (unit == Unit::Count)
        std::printf("CAVPParameter::ExplainAVPParameter %s = %" PRIu64 "\n", key, value);
    else
        std::printf("CAVPParameter::ExplainAVPParameter %s = %" PRIu64 "%s(%" PRIu64 ")\n", key, value,
                    unit == Unit::KiB ? "KB" : "MB", bytes);
}

} // namespace

bool CAVPParameter::ExplainAVPParameter(CXmlDocument &doc)
{
    if (tinyxml2::XMLElement *node = doc.FindNode("AVPStoreConfig/AVPParamer")) {
        Explain(doc, node, "MaxWriteBlockNumber", Unit::Count, MaxWriteBlockNumber);
        Explain(doc, node, "MaxReadBlockNumber", Unit::Count, MaxReadBlockNumber);
        Explain(doc, node, "ChBlockNumber", Unit::Count, ChBlockNumber);
        Explain(doc, node, "TaskBlockNumber", Unit::Count, TaskBlockNumber);
        Explain(doc, node, "BlockSize", Unit::KiB, BlockSize);
        Explain(doc, node, "WriteBlockNumber", Unit::Count, WriteBlockNumber);
        Explain(doc, node, "FileSectionLen", Unit::MiB, FileSectionLen);
        Explain(doc, node, "MaxHDRemainderLen", Unit::MiB, MaxHDRemainderLen);
        Explain(doc, node, "MinHDLen", Unit::MiB, MinHDLen);
        Explain(doc, node, "MaxStreamBufLen", Unit::MiB, MaxStreamBufLen);
        Explain(doc, node, "KeyframeDensity", Unit::KiB, KeyframeDensity);
    }
    // Divides the section length, because BlockSize * 65536 would wrap in 32 bits. The defaults
    // pass: 8 GiB / 65536 = 131,072, not above 524,288. A BlockSize of 64 KiB would fail, and the
    // fields keep the values just read.
    if (FileSectionLen / 65536 > BlockSize) {
        CShareManager::ReportAssert("StoreManager\\AVPParameter", "ASSERT", ReportId(179));
        return false;
    }
    return true;
}

void CAVPParameter::ExplainRECBestQuality(CXmlDocument &doc)
{
    tinyxml2::XMLElement *node = doc.FindNode("AVPStoreConfig/recBestQualityLimits");
    for (tinyxml2::XMLElement *item = node ? node->FirstChildElement("item") : nullptr; item;
         item = item->NextSiblingElement("item")) {
        std::string resolution;
        int quality = 0;
        unsigned width = 0, height = 0;
        // Both sides must fit 16 bits, or the width would run into the height's half of the key.
        if (!doc.GetTextAtPath(item, "resolution", resolution) ||
            std::sscanf(resolution.c_str(), "%ux%u", &width, &height) != 2 || width > 0xFFFF || height > 0xFFFF)
            continue;
        doc.GetTextInt(quality, item->FirstChildElement("quality"));
        // 1920x1080 gets the key 1080 * 65536 + 1920 = 70,780,800; a later item of the same
        // resolution replaces the earlier one.
        BestQuality()[height * 65536 + width] = static_cast<uint32_t>(quality);
        std::printf("CAVPParameter::ExplainRECBestQuality dwWidth = %u, dwHeight = %u, dwQuality = %uKbps\n", width,
                    height, static_cast<uint32_t>(quality));
    }
}
