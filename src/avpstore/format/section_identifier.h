// The section identifier of a raw recorder disk: a header at a power-of-two
// offset, found by probing downwards from 2 GiB, and one entry per partition
// with the place of the partition's record database.
#pragma once

#include "kivo_types.h"

#include <cstddef>
#include <cstdint>
#include <list>

extern const GUID SECTION_IDENTIFIER_GUID; // {E043B11C-21C5-4F5D-B541-AB4EF21730CA}

constexpr uint16_t SECTION_IDENTIFIER_VERSION = 2;
constexpr uint16_t SECTION_IDENTIFIER_HEADER_SIZE = 76;
constexpr uint32_t SECTION_IDENTIFIER_ENTRY_OFFSET = 4096;
constexpr uint32_t SECTION_IDENTIFIER_ENTRY_SIZE = 40;
constexpr uint32_t SECTION_IDENTIFIER_VALUE = 0x1000000;
constexpr uint64_t SECTION_IDENTIFIER_FIRST_PROBE = 1ull << 31;
// More partitions than any recorder makes; a larger count is damage.
constexpr uint32_t SECTION_IDENTIFIER_MAX_ENTRIES = 1024;

#pragma pack(push, 1)
struct section_identifier_header {
    GUID magic;
    uint16_t version;
    uint16_t headerSize;
    uint8_t unread0[24];
    uint32_t count;
    uint32_t entryOffset;
    uint32_t entrySize;
    uint32_t value;
    uint8_t unread1[16];
};

struct section_identifier_entry {
    uint8_t unread[24];
    uint64_t infoOffset;  // the partition's record database
    uint64_t secondValue; // kept with the partition, not used
};
#pragma pack(pop)

static_assert(sizeof(section_identifier_header) == 76);
static_assert(offsetof(section_identifier_header, version) == 16);
static_assert(offsetof(section_identifier_header, headerSize) == 18);
static_assert(offsetof(section_identifier_header, count) == 44);
static_assert(offsetof(section_identifier_header, entryOffset) == 48);
static_assert(offsetof(section_identifier_header, entrySize) == 52);
static_assert(offsetof(section_identifier_header, value) == 56);
static_assert(sizeof(section_identifier_entry) == 40);
static_assert(offsetof(section_identifier_entry, infoOffset) == 24);
static_assert(offsetof(section_identifier_entry, secondValue) == 32);

class CSectionIdentifierManage {
public:
    // Reads and checks the header at offset and appends its entries.
    bool Read(const char *devicePath, uint64_t offset, std::list<section_identifier_entry> &out);
    // Tries 2^31, 2^30, ..., 1 and takes the first valid header.
    bool Probe(const char *devicePath, std::list<section_identifier_entry> &out);

    const section_identifier_header &Header() const { return m_header; }
    uint64_t ProbeOffset() const { return m_probeOffset; }
    const std::list<section_identifier_entry> &Entries() const { return m_entries; }

private:
    section_identifier_header m_header = {};
    std::list<section_identifier_entry> m_entries;
    uint64_t m_probeOffset = SECTION_IDENTIFIER_FIRST_PROBE;
};
