/*
 * Builds, stores, flattens and searches the blocks of a change. The builders copy a record behind
 * a fresh header and hand the buffer to AddBlock, which checks it and files the same pointer in
 * the ordered list and under its type. Pack writes the blocks into one array, and UnPack rebuilds
 * them from it through AddBlock. The lookups compare the first bytes of each item with a GUID, so
 * a record can be found only if it begins with its GUID.
 */
#include "cfgpack/config_pack.h"

#include "common/share_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the packed form is the in-memory form");

namespace {

constexpr uint32_t kPackHeaderSize = 12;
constexpr uint32_t kPackVersion = 3;
constexpr size_t kHead = sizeof(cfg_block_header);

uint32_t ReadU32(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteU32(char *p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// The payload starts zeroed and the length agrees with the header, as AddBlock demands: one item
// of 100 bytes gives dataLength 100 and a block of 120 bytes.
cfg_block_buffer NewBlock(uint32_t type, uint16_t count, int op, uint32_t itemSize)
{
    uint32_t dataLength = uint32_t(count) * itemSize;
    cfg_block_buffer block{new char[kHead + dataLength](), int(kHead + dataLength)};
    cfg_block_header head{type, count, uint16_t(op), itemSize, dataLength, 0};
    std::memcpy(block.data, &head, kHead);
    return block;
}

template <class Record> void AddOneItemBlock(uint32_t type, CConfigPack *pack, const Record *info, int op)
{
    cfg_block_buffer block = NewBlock(type, 1, op, sizeof(Record));
    std::memcpy(block.data + kHead, info, sizeof(Record));
    pack->AddBlock(int(type), block);
}

// The first match in the order of adding wins, and null means no block of this type holds the
// GUID. The pointer leads into the pack's own buffer, so it is valid only while the pack lives.
template <class Record> Record *FindRecordInPack(const CConfigPack *pack, uint32_t type, const GUID *guid)
{
    for (const cfg_block_buffer &block : pack->BlocksOfType(int(type))) {
        const cfg_block_header *head = BlockHeader(block);
        for (unsigned i = 0; i < head->count; ++i) {
            char *item = BlockItem(block, i);
            if (std::memcmp(item, guid, sizeof(GUID)) != 0)
                continue;
            // A pending record inside a delete block is a caller's mistake.
            if (head->op == CFG_OP_DELETE)
                CShareManager::ReportAssert("ConfigMathod", "ASSERT", ReportId(27));
            // A match in a delete block is reported but still returned.
            return reinterpret_cast<Record *>(item);
        }
    }
    return nullptr;
}

} // namespace

CConfigPack::~CConfigPack()
{
    // m_byType holds copies of the same pointers, so freeing through m_blocks alone releases each
    // buffer once.
    for (cfg_block_buffer &block : m_blocks)
        delete[] block.data;
}

void CConfigPack::AddBlock(int type, cfg_block_buffer block)
{
    // The order of the tests matters: the header is read only after the buffer is known to be long
    // enough to hold one.
    if (!block.data || block.length < int(kHead) ||
        size_t(block.length) != kHead + BlockHeader(block)->dataLength) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        delete[] block.data;
        return;
    }
    m_byType[type].push_back(block);
    m_blocks.push_back(block);
}

std::vector<cfg_block_buffer> CConfigPack::BlocksOfType(int type) const
{
    auto it = m_byType.find(type);
    return it == m_byType.end() ? std::vector<cfg_block_buffer>() : it->second;
}

// The layout is a 12-byte pack header, then all block headers, then all payloads in the same
// order. Two blocks with 100 and 50 data bytes total 190, so the result is 202 bytes, with
// payloads at offsets 52 and 152.
int CConfigPack::Pack(char **out) const
{
    size_t total = 0;
    for (const cfg_block_buffer &block : m_blocks)
        total += size_t(block.length);
    if (total == 0)
        return 0;

    // The total already includes each block's 20-byte header, so only the pack header is added.
    char *packed = new char[total + kPackHeaderSize];
    WriteU32(packed, kPackHeaderSize);
    WriteU32(packed + 4, uint32_t(m_blocks.size()));
    WriteU32(packed + 8, kPackVersion);
    size_t dataPos = kPackHeaderSize + kHead * m_blocks.size();
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const cfg_block_buffer &block = m_blocks[i];
        std::memcpy(packed + kPackHeaderSize + kHead * i, block.data, kHead);
        uint32_t dataLength = BlockHeader(block)->dataLength;
        std::memcpy(packed + dataPos, block.data + kHead, dataLength);
        dataPos += dataLength;
    }
    *out = packed;
    return int(total + kPackHeaderSize);
}

// Walks headers and payloads with two pointers, since payloads differ in length. The count and
// lengths are taken from the buffer as they stand, so it must be a complete result of Pack.
int CConfigPack::UnPack(const char *packed)
{
    uint32_t count = ReadU32(packed + 4);
    const char *head = packed + kPackHeaderSize;
    const char *data = head + kHead * count;
    for (uint32_t i = 0; i < count; ++i, head += kHead) {
        // The data length sits at offset 12 of a block header, behind type, count, op and item
        // size (4 + 2 + 2 + 4 bytes).
        uint32_t dataLength = ReadU32(head + 12);
        cfg_block_buffer block{new char[kHead + dataLength], int(kHead + dataLength)};
        std::memcpy(block.data, head, kHead);
        std::memcpy(block.data + kHead, data, dataLength);
        data += dataLength;
        AddBlock(int(ReadU32(head)), block);
    }
    return 0;
}

void CConfigPack::FreeBuffer(char **p)
{
    // Clearing the caller's pointer makes a second call harmless.
    if (*p)
        delete[] *p;
    *p = nullptr;
}

void AddDeviceBlock(CConfigPack *pack, const cfg_pu_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_DEVICE, pack, info, op);
}

void AddChannelBlock(CConfigPack *pack, const cfg_channel_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_CHANNEL, pack, info, op);
}

void AddIPChannelBlock(CConfigPack *pack, const cfg_ipchannel_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_IPCHANNEL, pack, info, op);
}

void AddAreaBlock(CConfigPack *pack, const cfg_area_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_AREA, pack, info, op);
}

void AddServerBlock(CConfigPack *pack, const cfg_server_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_SERVER, pack, info, op);
}

void AddAlarmOutBlock(CConfigPack *pack, const cfg_alarmout_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_ALARMOUT, pack, info, op);
}

void AddSensorBlock(CConfigPack *pack, const cfg_sensor_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_SENSOR, pack, info, op);
}

void AddRelationBlock(int type, CConfigPack *pack, const cfg_relation_info *info, int op)
{
    AddOneItemBlock(uint32_t(type), pack, info, op);
}

void AddLinkBlock(CConfigPack *pack, const cfg_link_info *info, int op)
{
    AddOneItemBlock(CFG_BLOCK_LINK, pack, info, op);
}

void AddRelationListBlock(const std::vector<cfg_relation_info> &list, CConfigPack *pack)
{
    if (list.empty())
        return;
    // The header's count has 16 bits, so a list of 70000 relations yields a block with the first
    // 65535.
    uint16_t count = uint16_t(std::min<size_t>(list.size(), 65535));
    cfg_block_buffer block = NewBlock(CFG_BLOCK_RELATION, count, CFG_OP_DELETE, sizeof(cfg_relation_info));
    std::memcpy(block.data + kHead, list.data(), size_t(count) * sizeof(cfg_relation_info));
    pack->AddBlock(CFG_BLOCK_RELATION, block);
}

// Blocks are searched in the order added and their op is not looked at, so a node that is being
// deleted is found too. No match is reported and gives 0.
int FindNodeTypeInPack(const CConfigPack *pack, const GUID *guid)
{
    for (const cfg_block_buffer &block : pack->Blocks()) {
        const cfg_block_header *head = BlockHeader(block);
        int type;
        switch (head->type) {
        case CFG_BLOCK_DEVICE: type = NODE_DEVICE; break;
        case CFG_BLOCK_CHANNEL: type = NODE_CHANNEL; break;
        case CFG_BLOCK_IPCHANNEL: type = NODE_IPCHANNEL; break;
        case CFG_BLOCK_AREA: type = NODE_AREA; break;
        case CFG_BLOCK_SERVER: type = 0; break; // the record's own kind
        case CFG_BLOCK_ALARMOUT: type = NODE_ALARMOUT; break;
        case CFG_BLOCK_SENSOR: type = NODE_SENSOR; break;
        // Relation and link blocks are skipped, so their leading bytes are not mistaken for a
        // node's GUID.
        default: continue;
        }
        for (unsigned i = 0; i < head->count; ++i) {
            const char *item = BlockItem(block, i);
            if (std::memcmp(item, guid, sizeof(GUID)) != 0)
                continue;
            if (head->type == CFG_BLOCK_SERVER)
                return reinterpret_cast<const cfg_server_info *>(item)->serverKind;
            return type;
        }
    }
    CShareManager::ReportAssert("ConfigMathod", "ASSERT", ReportId(128));
    return 0;
}

cfg_channel_info *FindChannelRecordInPack(const CConfigPack *pack, const GUID *guid)
{
    return FindRecordInPack<cfg_channel_info>(pack, CFG_BLOCK_CHANNEL, guid);
}

cfg_ipchannel_info *FindIPChannelRecordInPack(const CConfigPack *pack, const GUID *guid)
{
    return FindRecordInPack<cfg_ipchannel_info>(pack, CFG_BLOCK_IPCHANNEL, guid);
}

void SanitizeName(char *text, unsigned length)
{
    static const char kUnsafe[] = "\\/:*?\"<>|";
    for (unsigned i = 0; i < length; ++i) {
        // strchr also finds the terminating zero of kUnsafe, so without the first test every zero
        // byte would become '_'. The loop runs over the full length, past the end of the text:
        // "a:b" in an 8-byte field becomes "a_b" and its zeros stay.
        if (text[i] != '\0' && std::strchr(kUnsafe, text[i]))
            text[i] = '_';
    }
}
