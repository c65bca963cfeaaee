// The records a configuration pack block can carry, with the exact byte
// layout of the packed form: little-endian fields, zero-terminated 8-bit
// texts in fixed arrays, and every reserved byte zero.
#pragma once

#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

// Block types: the value of a block header's type field.
enum CfgBlockType : uint32_t {
    // The value is written as a number into the header of each block, so renumbering an entry
    // changes how a packed block is read. The values have gaps and must not be treated as a dense
    // index.
    CFG_BLOCK_DEVICE = 513,
    CFG_BLOCK_CHANNEL = 514,
    CFG_BLOCK_IPCHANNEL = 515,
    CFG_BLOCK_AREA = 518,
    CFG_BLOCK_SERVER = 519,
    CFG_BLOCK_ALARMOUT = 520,
    CFG_BLOCK_SENSOR = 521,
    CFG_BLOCK_AREA_MEMBER = 522,
    // Relation, area member and second link blocks share cfg_relation_info as their item, so the
    // block type, not the item, tells what a pair of GUIDs means.
    CFG_BLOCK_RELATION = 524,
    CFG_BLOCK_LINK = 526,
    CFG_BLOCK_ENABLE = 528,
    CFG_BLOCK_LINK_B = 771,
};

// For relation blocks add means set and delete means clear.
enum CfgBlockOp : uint16_t {
    CFG_OP_ADD = 2,
    CFG_OP_DELETE = 3,
    CFG_OP_MODIFY = 4,
};

// Node types. Devices, sensors and alarm outputs are ranges; the values here
// are the base of each range and the types this program gives its nodes.
enum LocalNodeType : int32_t {
    NODE_SERVER_FIRST = 32,
    NODE_SERVER_LAST = 39,
    NODE_CHANNEL = 129,
    NODE_IPCHANNEL = 130,
    NODE_AREA = 131,
    NODE_DEVICE = 257,
    NODE_DEVICE_LOCAL = 259, // channels of opened disks and backup folders
    NODE_SENSOR = 769,
    NODE_SENSOR_KIND = 770,
    NODE_ALARMOUT = 1025,
    NODE_ALARMOUT_KIND = 1026,
    NODE_HOST_4609 = 4609,
    NODE_HOST_4865 = 4865,
    NODE_HOST_LOCAL = 5121, // this program's own server
};

// Update flags of device, channel and server records.
constexpr uint8_t CFG_UPDATE_WHOLE = 255;
// Tested on a single byte: 255 has this bit set along with the other seven, so a whole update also
// covers the fields without a bit of their own.
constexpr uint8_t CFG_UPDATE_OTHERS = 0x80; // every field no other bit covers

// Array sizes include the terminator. A name copied with CopyTextField therefore keeps at most 255
// characters, and a 300-character name loses its last 45.
constexpr size_t CFG_NAME_LEN = 256;
constexpr size_t CFG_TEXT_LEN = 64;
// Changing this moves every field behind appendInfo in three records and fails the asserts below.
// MergeAppendInfo also takes it as the size of the field it is given.
constexpr size_t CFG_APPEND_LEN = 1536;
constexpr size_t CFG_SERVER_ADDR_LEN = 800;

// Stands at the start of a block buffer with its items directly behind it, so the first item
// begins at byte 20.
struct cfg_block_header {
    uint32_t type;
    uint16_t count;
    uint16_t op;
    // Size of one item. CurrentRecord compares it with the size of the struct it expects before
    // copying, so an item of another layout is refused.
    uint32_t itemSize;
    // Two area records give 2 * 272 = 544; the 20 bytes of the header are not counted.
    uint32_t dataLength; // count * itemSize
    uint32_t reserved;
};

// The fields are ordered so that the compiler adds no hidden padding. reserved1 fills byte 475, so
// appendInfo runs from 476 to 2012, a multiple of four, where deviceValue can follow directly.
struct cfg_pu_info {
    GUID guid;
    char name[CFG_NAME_LEN];
    char address[CFG_TEXT_LEN];
    char text1[CFG_TEXT_LEN];
    char text2[CFG_TEXT_LEN];
    int32_t deviceType;
    uint16_t port;
    uint8_t options[3];
    uint8_t deviceOption;
    uint8_t updateFlags;
    uint8_t reserved1;
    char appendInfo[CFG_APPEND_LEN];
    int32_t deviceValue;
    uint8_t reserved2[32];
};

// Names its parent inside the record, unlike the IP channel record, which has no such field and
// gets its parent through a relation block.
struct cfg_channel_info {
    GUID guid;
    GUID parentGuid;
    uint8_t reserved1[8];
    uint8_t channelOption;
    uint8_t reserved2[7];
    char name[CFG_NAME_LEN];
    char appendInfo[CFG_APPEND_LEN];
    uint8_t channelNo;
    uint8_t reserved3[2];
    uint8_t updateFlags;
};

// Without a parent GUID the name starts at 32, not at 48 as in cfg_channel_info. The two records
// are not interchangeable, although many field names match.
struct cfg_ipchannel_info {
    GUID guid;
    uint8_t reserved1[8];
    uint8_t channelOption;
    uint8_t reserved2[7];
    char name[CFG_NAME_LEN];
    char appendInfo[CFG_APPEND_LEN];
    int32_t deviceValue;
    // Two bytes wide here but one byte in cfg_channel_info, so a number above 255 fits this record
    // and not the other.
    uint16_t channelNo;
    uint8_t reserved3;
    uint8_t updateFlags;
    int32_t deviceOption;
    char ip[CFG_TEXT_LEN];
    char text1[CFG_TEXT_LEN];
    char text2[CFG_TEXT_LEN];
    int32_t deviceType;
    uint16_t port;
    uint8_t sensorCount;
    uint8_t alarmOutCount;
};

// The two 800-byte addresses follow serverKind at 468 and 1268 and end at 2068, leaving the last
// four bytes for the port and two single-byte fields.
struct cfg_server_info {
    GUID guid;
    char name[CFG_NAME_LEN];
    char ip[CFG_TEXT_LEN];
    char text1[CFG_TEXT_LEN];
    char text2[CFG_TEXT_LEN];
    int32_t serverKind;
    char address[CFG_SERVER_ADDR_LEN];
    char address2[CFG_SERVER_ADDR_LEN];
    uint16_t port;
    uint8_t addressOption;
    uint8_t updateFlags;
};

// The reserved bytes put index at 292 and bring mode to 296, a multiple of four, so no unnamed
// padding arises.
struct cfg_sensor_info {
    GUID guid;
    char name[CFG_NAME_LEN];
    GUID parentGuid;
    uint8_t reserved1[4];
    uint8_t index;
    uint8_t option;
    uint8_t reserved2[2];
    int32_t mode;
};

// Matches the sensor record up to index. There is no option byte here, so three reserved bytes
// instead of two lead up to value at 296.
struct cfg_alarmout_info {
    GUID guid;
    char name[CFG_NAME_LEN];
    GUID parentGuid;
    uint8_t reserved1[4];
    uint8_t index;
    uint8_t reserved2[3];
    int32_t value;
};

struct cfg_area_info {
    GUID guid;
    char name[CFG_NAME_LEN];
};

// Area membership (a = area, b = member), parent relation (a = parent,
// b = child) or link (a = channel, sensor or alarm output; typeB = role).
struct cfg_relation_info {
    // The side matters: swapping a and b describes another relation, such as a child that is the
    // parent of its parent.
    GUID a;
    int32_t typeA;
    GUID b;
    int32_t typeB;
};

// The braces fill the members by position, so reordering the struct's fields would silently assign
// the GUIDs and types to the wrong places.
inline cfg_relation_info MakeRelation(const GUID &a, int typeA, const GUID &b, int typeB)
{
    return cfg_relation_info{a, typeA, b, typeB};
}

// Start from a zeroed record and set what is needed: reserved then stays zero, and an untouched
// linked already means that the link is cleared.
struct cfg_link_info {
    GUID reserved;
    GUID channel;
    GUID linked; // the null GUID clears the link
};

// A zeroed record with just the GUID set disables the node, which is how AddDisableBlock uses it.
struct cfg_enable_info {
    GUID guid;
    uint8_t enabled;
    uint8_t reserved[3];
};

// Records are copied to and from packs as raw bytes. These checks make the build fail when a field
// moves, instead of letting shifted data through at run time.
static_assert(sizeof(cfg_block_header) == 20);
static_assert(offsetof(cfg_block_header, count) == 4 && offsetof(cfg_block_header, op) == 6);
static_assert(offsetof(cfg_block_header, itemSize) == 8 && offsetof(cfg_block_header, dataLength) == 12);

static_assert(sizeof(cfg_pu_info) == 2048);
static_assert(offsetof(cfg_pu_info, name) == 16 && offsetof(cfg_pu_info, address) == 272);
static_assert(offsetof(cfg_pu_info, text1) == 336 && offsetof(cfg_pu_info, text2) == 400);
static_assert(offsetof(cfg_pu_info, deviceType) == 464 && offsetof(cfg_pu_info, port) == 468);
static_assert(offsetof(cfg_pu_info, options) == 470 && offsetof(cfg_pu_info, deviceOption) == 473);
static_assert(offsetof(cfg_pu_info, updateFlags) == 474 && offsetof(cfg_pu_info, appendInfo) == 476);
static_assert(offsetof(cfg_pu_info, deviceValue) == 2012 && offsetof(cfg_pu_info, reserved2) == 2016);

static_assert(sizeof(cfg_channel_info) == 1844);
static_assert(offsetof(cfg_channel_info, parentGuid) == 16 && offsetof(cfg_channel_info, channelOption) == 40);
static_assert(offsetof(cfg_channel_info, name) == 48 && offsetof(cfg_channel_info, appendInfo) == 304);
// updateFlags at 1843 is the last byte of 1844, which proves that no tail padding follows it.
static_assert(offsetof(cfg_channel_info, channelNo) == 1840 && offsetof(cfg_channel_info, updateFlags) == 1843);

static_assert(sizeof(cfg_ipchannel_info) == 2036);
static_assert(offsetof(cfg_ipchannel_info, channelOption) == 24 && offsetof(cfg_ipchannel_info, name) == 32);
static_assert(offsetof(cfg_ipchannel_info, appendInfo) == 288 && offsetof(cfg_ipchannel_info, deviceValue) == 1824);
static_assert(offsetof(cfg_ipchannel_info, channelNo) == 1828 && offsetof(cfg_ipchannel_info, updateFlags) == 1831);
static_assert(offsetof(cfg_ipchannel_info, deviceOption) == 1832 && offsetof(cfg_ipchannel_info, ip) == 1836);
static_assert(offsetof(cfg_ipchannel_info, text1) == 1900 && offsetof(cfg_ipchannel_info, text2) == 1964);
static_assert(offsetof(cfg_ipchannel_info, deviceType) == 2028 && offsetof(cfg_ipchannel_info, port) == 2032);
static_assert(offsetof(cfg_ipchannel_info, sensorCount) == 2034 && offsetof(cfg_ipchannel_info, alarmOutCount) == 2035);

static_assert(sizeof(cfg_server_info) == 2072);
static_assert(offsetof(cfg_server_info, name) == 16 && offsetof(cfg_server_info, ip) == 272);
static_assert(offsetof(cfg_server_info, text1) == 336 && offsetof(cfg_server_info, text2) == 400);
static_assert(offsetof(cfg_server_info, serverKind) == 464 && offsetof(cfg_server_info, address) == 468);
static_assert(offsetof(cfg_server_info, address2) == 1268 && offsetof(cfg_server_info, port) == 2068);
static_assert(offsetof(cfg_server_info, addressOption) == 2070 && offsetof(cfg_server_info, updateFlags) == 2071);

static_assert(sizeof(cfg_sensor_info) == 300);
static_assert(offsetof(cfg_sensor_info, name) == 16 && offsetof(cfg_sensor_info, parentGuid) == 272);
static_assert(offsetof(cfg_sensor_info, index) == 292 && offsetof(cfg_sensor_info, option) == 293);
static_assert(offsetof(cfg_sensor_info, mode) == 296);

static_assert(sizeof(cfg_alarmout_info) == 300);
static_assert(offsetof(cfg_alarmout_info, name) == 16 && offsetof(cfg_alarmout_info, parentGuid) == 272);
static_assert(offsetof(cfg_alarmout_info, index) == 292 && offsetof(cfg_alarmout_info, value) == 296);

static_assert(sizeof(cfg_area_info) == 272 && offsetof(cfg_area_info, name) == 16);

// 16 + 4 + 16 + 4 bytes. This holds as long as a GUID needs at most four-byte alignment; with
// eight, b would move from 20 to 24.
static_assert(sizeof(cfg_relation_info) == 40);
static_assert(offsetof(cfg_relation_info, typeA) == 16 && offsetof(cfg_relation_info, b) == 20);
static_assert(offsetof(cfg_relation_info, typeB) == 36);

static_assert(sizeof(cfg_link_info) == 48);
static_assert(offsetof(cfg_link_info, channel) == 16 && offsetof(cfg_link_info, linked) == 32);

static_assert(sizeof(cfg_enable_info) == 20 && offsetof(cfg_enable_info, enabled) == 16);
