/*
 * Builds packets in memory, hands them to a CWriteFileEngine, and turns the text a Python script
 * prints about an AVI file into a walk that tests can query. The packet builders share Fields for
 * the header. Walk sorts the script's lines into chunks, index entries, errors and facts, and the
 * methods of walk reduce those to numbers or short strings.
 */
#include "avi_support.h"

#include "mediaplay/decode_support.h"
#include "support/test_support.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace avitest {

namespace {

// Milliseconds become 100 ns units, so 1 ms is stored as 10000. The size counts the payload alone,
// without the extension that Key and Audio add to copy.
decode_packet_fields Fields(uint32_t cls, uint64_t ms, size_t payload)
{
    return {cls, 0, uint32_t(payload), 0, ms * 10000};
}

} // namespace

packet Key(uint64_t ms, const Bytes &payload, uint16_t width, uint16_t height, uint32_t codec, bool rate33)
{
    Bytes ext = decodetest::VideoExt(width, height, codec);
    ext[1] = rate33 ? 1 : 0;
    return {Fields(PACKET_VIDEO_I, ms, payload.size()), decodetest::Concat(ext, payload)};
}

packet Other(uint64_t ms, const Bytes &payload)
{
    return {Fields(PACKET_VIDEO_P, ms, payload.size()), payload};
}

packet Audio(uint64_t ms, uint16_t format, const Bytes &payload, uint8_t channels, uint16_t bits, uint32_t rate)
{
    Bytes ext = decodetest::AudioExt(format, rate);
    ext[1] = channels;
    // Low byte first: 16 bits are stored as 16, then 0.
    ext[4] = uint8_t(bits);
    ext[5] = uint8_t(bits >> 8);
    return {Fields(PACKET_AUDIO, ms, payload.size()), decodetest::Concat(ext, payload)};
}

packet Marker(uint32_t cls, uint64_t ms)
{
    return {Fields(cls, ms, 0), {}};
}

int Feed(CWriteFileEngine &engine, const packet &p, int *code)
{
    int ignored = -1;
    return engine.Write(p.fields, p.copy.data(), int(p.copy.size()), code ? code : &ignored);
}

int64_t walk::Number(const std::string &key) const
{
    // A missing key gives -1, while a value that doesn't start with a number makes std::stoll
    // throw.
    auto it = facts.find(key);
    return it == facts.end() ? -1 : std::stoll(it->second);
}

std::string walk::Pattern() const
{
    std::string out;
    // A "00db" chunk is K even when empty, as size is tested last: "00db", "00dc" of 5 bytes,
    // "00dc" of 0 and "01wb" give "KP.A".
    for (const chunk &c : chunks)
        out += c.fourcc == "00db" ? 'K' : c.fourcc == "01wb" ? 'A' : c.size ? 'P' : '.';
    return out;
}

std::vector<uint32_t> walk::AudioSizes() const
{
    std::vector<uint32_t> sizes;
    for (const chunk &c : chunks)
        if (c.fourcc == "01wb")
            sizes.push_back(c.size);
    return sizes;
}

walk Walk(const std::string &path)
{
    int status = -1;
    const std::string text =
        kivotest::RunCommand("python3 " + KIVO_TEST_DATA + "/record/avi_walk.py '" + path + "' 2>&1", &status);
    walk w;
    // A failed run is recorded with its output, stderr included, and whatever it printed is still
    // parsed below.
    if (status != 0)
        w.errors.push_back("walk failed: " + text);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "chunk" || key == "idx") {
            chunk c;
            words >> c.fourcc;
            // Only idx lines carry flags, ahead of the offset: "idx 00db 16 4 8" gives flags 16,
            // offset 4, size 8.
            if (key == "idx")
                words >> c.flags;
            words >> c.offset >> c.size;
            (key == "chunk" ? w.chunks : w.index).push_back(c);
        } else if (key == "error") {
            w.errors.push_back(line);
        } else {
            std::string rest;
            std::getline(words >> std::ws, rest);
            w.facts[key] = rest;
        }
    }
    return w;
}

std::vector<std::string> FilesIn(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting keeps comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace avitest
