// Engine parameters: built-in defaults, optionally replaced once at start-up
// from the configuration XML, read-only afterwards.
#pragma once

#include <cstdint>
#include <map>

// The length of a backup folder's section file.
constexpr uint64_t BACKUP_SECTION_LENGTH = 0x80000000ull; // 2 GiB

class CXmlDocument;

class CAVPParameter {
public:
    static uint32_t MaxWriteBlockNumber;
    static uint32_t MaxReadBlockNumber;
    static uint32_t ChBlockNumber;
    static uint32_t TaskBlockNumber;
    // Frame buffers a playback keeps for its next frames: at most this many,
    // holding at most this many bytes (not read from the configuration).
    static uint32_t FrameNodeKeep;
    static uint64_t FrameNodeKeepBytes;
    static uint32_t BlockSize;        // bytes
    static uint32_t WriteBlockNumber;
    static uint64_t FileSectionLen;   // bytes
    static uint64_t MaxHDRemainderLen;
    static uint64_t MinHDLen;
    static uint64_t MaxStreamBufLen;
    static uint32_t KeyframeDensity;  // bytes of section per index entry
    // Layout length of a backup folder's section files: 2 GiB; tests lower
    // it to reach the end of a file without writing gigabytes.
    static uint64_t BackupSectionLen;

    // Quality limits in Kbps keyed by height * 65536 + width.
    static std::map<uint32_t, uint32_t> &BestQuality();

    // Replaces the defaults named under "AVPStoreConfig/AVPParamer" (a
    // missing key or 0 keeps the default). False when the section length
    // needs more than 65,536 blocks: the section layout refuses such
    // sections, so nothing is ever written with wrapped header fields.
    static bool ExplainAVPParameter(CXmlDocument &doc);
    static void ExplainRECBestQuality(CXmlDocument &doc);
    // Back to the built-in values (tests).
    static void ResetDefaults();
};
