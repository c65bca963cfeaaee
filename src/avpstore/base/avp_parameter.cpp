/*
 * Holds the engine's parameters as plain static values without a lock, so they may be replaced
 * only while no other thread reads them. Each default stands twice, in the definitions and in
 * ResetDefaults; change both, or a reset brings back the old value.
 */
#include "avpstore/base/avp_parameter.h"

uint32_t CAVPParameter::MaxWriteBlockNumber = 0xFFFFFFFF;
uint32_t CAVPParameter::MaxReadBlockNumber = 96;
uint32_t CAVPParameter::ChBlockNumber = 4;
uint32_t CAVPParameter::TaskBlockNumber = 3;
// A parse queues up to 33 frames, one is handed out, one is being filled.
uint32_t CAVPParameter::FrameNodeKeep = 35;
uint64_t CAVPParameter::FrameNodeKeepBytes = 16ull << 20;
uint32_t CAVPParameter::BlockSize = 512 * 1024;
uint32_t CAVPParameter::WriteBlockNumber = 16;
// In blocks of 512 KiB this makes 8 GiB / 512 KiB = 16,384 blocks, well within the 65,536 a
// section may have.
uint64_t CAVPParameter::FileSectionLen = 8ull << 30;
uint64_t CAVPParameter::BackupSectionLen = BACKUP_SECTION_LENGTH;
uint64_t CAVPParameter::MaxHDRemainderLen = 32ull << 20;
uint64_t CAVPParameter::MinHDLen = 1ull << 30;
uint64_t CAVPParameter::MaxStreamBufLen = 32ull << 20;
uint32_t CAVPParameter::KeyframeDensity = 16 * 1024;

std::map<uint32_t, uint32_t> &CAVPParameter::BestQuality()
{
    // Never destroyed: worker threads may still read it while the process ends.
    static auto *map = new std::map<uint32_t, uint32_t>;
    return *map;
}

void CAVPParameter::ResetDefaults()
{
    MaxWriteBlockNumber = 0xFFFFFFFF;
    MaxReadBlockNumber = 96;
    ChBlockNumber = 4;
    TaskBlockNumber = 3;
    FrameNodeKeep = 35;
    FrameNodeKeepBytes = 16ull << 20;
    BlockSize = 512 * 1024;
    WriteBlockNumber = 16;
    FileSectionLen = 8ull << 30;
    BackupSectionLen = BACKUP_SECTION_LENGTH;
    MaxHDRemainderLen = 32ull << 20;
    MinHDLen = 1ull << 30;
    MaxStreamBufLen = 32ull << 20;
    KeyframeDensity = 16 * 1024;
    // The map starts out empty, so clearing it restores its default.
    BestQuality().clear();
}
