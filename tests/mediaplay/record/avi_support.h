// Helpers of the AVI data record tests: packets as the decode threads hand
// them to the engine, and the hand-written RIFF walk of avi_walk.py.
#pragma once

#include "kivo_frame.h"
#include "mediaplay/record/write_file_engine.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<BYTE>;

constexpr uint32_t kH264 = MakeFourCC('H', '2', '6', '4');
constexpr uint32_t kMjpg = MakeFourCC('M', 'J', 'P', 'G');
// 2024-01-02 03:04:05 UTC in milliseconds since 1601.
constexpr uint64_t kT0 = (1704164645ULL + 11644473600ULL) * 1000;

struct packet {
    decode_packet_fields fields;
    Bytes copy;
};

// A key frame at ms (milliseconds since 1601) with its extension.
packet Key(uint64_t ms, const Bytes &payload = {1, 2, 3}, uint16_t width = 352, uint16_t height = 288,
           uint32_t codec = kH264, bool rate33 = false);
packet Other(uint64_t ms, const Bytes &payload = {4, 5});
packet Audio(uint64_t ms, uint16_t format, const Bytes &payload, uint8_t channels = 1, uint16_t bits = 16,
             uint32_t rate = 8000);
packet Marker(uint32_t cls, uint64_t ms = kT0);

// Writes a packet; the out-code goes to code when given.
int Feed(CWriteFileEngine &engine, const packet &p, int *code = nullptr);

struct chunk {
    std::string fourcc;
    uint32_t offset; // from the "movi" FOURCC
    uint32_t size;
    uint32_t flags = 0; // index entries only
    bool operator==(const chunk &o) const
    {
        return fourcc == o.fourcc && offset == o.offset && size == o.size && flags == o.flags;
    }
};

struct walk {
    std::map<std::string, std::string> facts; // first word -> the rest of its line
    std::vector<chunk> chunks;
    std::vector<chunk> index;
    std::vector<std::string> errors;
    int64_t Number(const std::string &key) const;
    // The chunks as letters: K '00db', P "00dc" with data, '.' an empty
    // "00dc", A "01wb".
    std::string Pattern() const;
    std::vector<uint32_t> AudioSizes() const;
};

walk Walk(const std::string &path);

// The files of a folder, sorted.
std::vector<std::string> FilesIn(const std::string &dir);

} // namespace avitest
