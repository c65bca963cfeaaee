// A configuration pack: the typed blocks of one change of the device tree,
// and the flat byte form they travel in between the pack manager and the
// tree inside the process.
#pragma once

#include "cfgpack/cfg_records.h"

#include <map>
#include <vector>

// One block: the 20-byte header followed by its items, in one new[] array.
struct cfg_block_buffer {
    char *data;
    int length; // 20 + the header's data length
};

class CConfigPack {
public:
    CConfigPack() = default;
    virtual ~CConfigPack();
    CConfigPack(const CConfigPack &) = delete;
    CConfigPack &operator=(const CConfigPack &) = delete;

    // The pack owns the buffer from now on. A buffer whose length does not
    // match its header is freed and reported, so Pack never reads past it.
    void AddBlock(int type, cfg_block_buffer block);

    // The packed form in a new[] array, its length returned. An empty pack
    // gives 0 and leaves *out alone.
    int Pack(char **out) const;
    // Reads what Pack produced in this process; the pack must be empty.
    int UnPack(const char *packed);

    virtual void FreeBuffer(char **p);

    // Snapshots of the block references (not of their bytes), in the order added.
    std::vector<cfg_block_buffer> Blocks() const { return m_blocks; }
    std::vector<cfg_block_buffer> BlocksOfType(int type) const;

private:
    std::vector<cfg_block_buffer> m_blocks;
    std::map<int, std::vector<cfg_block_buffer>> m_byType;
};

inline const cfg_block_header *BlockHeader(const cfg_block_buffer &block)
{
    return reinterpret_cast<const cfg_block_header *>(block.data);
}
inline char *BlockItem(const cfg_block_buffer &block, unsigned index)
{
    return block.data + sizeof(cfg_block_header) + size_t(index) * BlockHeader(block)->itemSize;
}

// Builders: one block of one item, added to the pack.
void AddDeviceBlock(CConfigPack *pack, const cfg_pu_info *info, int op);
void AddChannelBlock(CConfigPack *pack, const cfg_channel_info *info, int op);
void AddIPChannelBlock(CConfigPack *pack, const cfg_ipchannel_info *info, int op);
void AddAreaBlock(CConfigPack *pack, const cfg_area_info *info, int op);
void AddServerBlock(CConfigPack *pack, const cfg_server_info *info, int op);
void AddAlarmOutBlock(CConfigPack *pack, const cfg_alarmout_info *info, int op);
void AddSensorBlock(CConfigPack *pack, const cfg_sensor_info *info, int op);
void AddRelationBlock(int type, CConfigPack *pack, const cfg_relation_info *info, int op);
void AddLinkBlock(CConfigPack *pack, const cfg_link_info *info, int op);
// One delete block (524) of up to 65535 relations; nothing for an empty list.
void AddRelationListBlock(const std::vector<cfg_relation_info> &list, CConfigPack *pack);

// Lookups in a pending pack.
int FindNodeTypeInPack(const CConfigPack *pack, const GUID *guid);
// Pointers into the pack's block, so the caller may change the pending record.
cfg_channel_info *FindChannelRecordInPack(const CConfigPack *pack, const GUID *guid);
cfg_ipchannel_info *FindIPChannelRecordInPack(const CConfigPack *pack, const GUID *guid);

// Replaces the characters a file name may not hold with '_'; channel names
// end up in file names of exports.
void SanitizeName(char *text, unsigned length);
