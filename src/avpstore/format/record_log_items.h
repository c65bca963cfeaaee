// The items kept in the item areas of a record database, one per slot, the
// rest of the slot zero.
#pragma once

#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t LOG_SLOT_SIZE = 32;
constexpr uint32_t TAG_SLOT_SIZE = 256;
constexpr uint32_t TAG_NAME_SIZE = 128;

#pragma pack(push, 1)
// Area 2: one recorded span of a channel.
struct record_log_hd_item {
    GUID channel;
    uint32_t start; // seconds since 1970
    uint32_t end;   // 0 while still recording
};

// Area 1: a span of a channel with its record-type bits.
struct detail_log_hd_item {
    GUID channel;
    uint32_t type;
    uint32_t start;
    uint32_t end; // 0 while open
};

// Area 3: a named point in time of a channel.
struct record_tag_item {
    GUID channel;
    uint32_t time;
    char name[TAG_NAME_SIZE]; // zero-terminated
};
#pragma pack(pop)

static_assert(sizeof(record_log_hd_item) == 24);
static_assert(offsetof(record_log_hd_item, start) == 16);
static_assert(offsetof(record_log_hd_item, end) == 20);
static_assert(sizeof(detail_log_hd_item) == 28);
static_assert(offsetof(detail_log_hd_item, type) == 16);
static_assert(offsetof(detail_log_hd_item, start) == 20);
static_assert(offsetof(detail_log_hd_item, end) == 24);
static_assert(sizeof(record_tag_item) == 148);
static_assert(offsetof(record_tag_item, time) == 16);
static_assert(offsetof(record_tag_item, name) == 20);
