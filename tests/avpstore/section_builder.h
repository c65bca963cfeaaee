// Small section files laid out by the tests themselves: a header, an owner
// table and a key-frame index as given, and data blocks packed with frames
// of one channel, so that every queue and every cut is chosen exactly.
#pragma once

#include "avpstore/base/avp_parameter.h"
#include "avpstore/format/section_format.h"
#include "common/guid_text.h"
#include "common/shfl_frame.h"
#include "read_fixture.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace avptest {

class SectionBuilder {
public:
    static constexpr uint32_t kFirstData = 3;

    explicit SectionBuilder(const GUID &channel) : m_channel(channel)
    {
        CreateGuid(&m_sectionGuid);
        m_payload = CAVPParameter::BlockSize - BLOCK_TRAILER_SIZE;
    }

    // Blocks owned without data (for queue tables).
    void Own(const std::vector<GUID> &owners) { m_owners = owners; }
    void Index(const keyframe_index_entry &e) { m_index.push_back(e); }
    // The header's last frame time (default: far in the future).
    void LastTime(uint32_t seconds) { m_lastTime = seconds; }
    keyframe_index_entry Entry(uint16_t block, uint8_t flag, uint32_t time, uint32_t offset = 0, uint8_t blocks = 1,
                               const GUID *channel = nullptr) const
    {
        return {channel ? *channel : m_channel, block, blocks, flag, offset, time};
    }

    // A video frame of `payload` bytes at `seconds`, packed after the last.
    // Returns its bytes; indexed when key or special.
    std::string Frame(uint32_t seconds, bool key, uint32_t payload, bool special = false)
    {
        return FrameAt(FileTimeOfSeconds(seconds) + (m_count % 25) * 400000, key, payload, special);
    }
    // The same at an exact frame time (FILETIME), indexed at its second.
    std::string FrameAt(uint64_t time, bool key, uint32_t payload, bool special = false)
    {
        ++m_count;
        std::string f(SHFL_MIN_FRAME + (key ? SHFL_EXT_SIZE : 0) + payload, '\0');
        _shfl_frame_head h{};
        h.magic = SHFL_MAGIC;
        h.keyFrame = key;
        h.channel = m_channel;
        h.lengthAfterHead = static_cast<uint32_t>(f.size() - SHFL_HEAD_SIZE);
        h.frameTime = time;
        _shfl_media_info m{};
        m.extLength = key ? SHFL_EXT_SIZE : 0;
        m.special = special ? SHFL_SPECIAL_INDEXED : 0;
        m.payloadLength = payload;
        m.mediaTime = h.frameTime;
        std::memcpy(f.data(), &h, sizeof(h));
        std::memcpy(f.data() + SHFL_HEAD_SIZE, &m, sizeof(m));
        for (uint32_t i = 0; i < payload; ++i)
            f[f.size() - payload + i] = static_cast<char>(i * 7 + m_count);
        Place(f, key || special ? uint8_t(special ? 1 : 0) : uint8_t(255), SecondsOfFileTime(time));
        return f;
    }
    // Raw bytes packed after the last frame (damage, fillers).
    void Raw(const std::string &bytes) { Place(bytes, 255, 0); }
    // Where the next byte goes: payload bytes left in the current block.
    uint32_t LeftInBlock() const { return m_payload - static_cast<uint32_t>(m_data.size() % m_payload); }

    // Writes the section file and registers it as a source.
    GUID Write(const std::string &path, uint32_t indexEntriesOverride = 0)
    {
        uint32_t dataBlocks = static_cast<uint32_t>((m_data.size() + m_payload - 1) / m_payload);
        if (m_owners.size() < dataBlocks)
            m_owners.resize(dataBlocks, m_channel);
        rec_file_header h{};
        h.magic = REC_FILE_MAGIC;
        h.version = REC_FILE_VERSION;
        h.headerSize = REC_FILE_HEADER_SIZE;
        h.state = SECTION_STATE_CLOSED;
        h.kind = 3;
        h.trailerSize = BLOCK_TRAILER_SIZE;
        h.blockSize = CAVPParameter::BlockSize;
        h.firstOwnerBlock = h.ownerFirst = 1;
        h.ownerEntrySize = OWNER_ENTRY_SIZE;
        h.indexEntrySize = INDEX_ENTRY_SIZE;
        h.ownerBlocks = 1;
        h.indexFirst = 2;
        h.indexBlocks = 1;
        h.firstDataBlock = kFirstData;
        h.usedBlocks = static_cast<uint16_t>(m_owners.size());
        h.indexEntries = indexEntriesOverride ? indexEntriesOverride : static_cast<uint32_t>(m_index.size());
        h.firstTime = 0;
        h.lastTime = m_lastTime;
        h.sectionGuid = m_sectionGuid;
        std::string file(size_t(kFirstData + m_owners.size()) * h.blockSize, '\0');
        std::memcpy(file.data(), &h, sizeof(h));
        std::memcpy(file.data() + h.blockSize, m_owners.data(), m_owners.size() * sizeof(GUID));
        std::memcpy(file.data() + 2 * h.blockSize, m_index.data(), m_index.size() * sizeof(keyframe_index_entry));
        for (uint32_t b = 0; b < dataBlocks; ++b) {
            size_t at = size_t(kFirstData + b) * h.blockSize;
            size_t n = std::min<size_t>(m_payload, m_data.size() - size_t(b) * m_payload);
            std::memcpy(file.data() + at, m_data.data() + size_t(b) * m_payload, n);
            block_trailer t{m_channel, static_cast<uint32_t>(n), m_sectionGuid};
            std::memcpy(file.data() + at + m_payload, &t, sizeof(t));
        }
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
        return RegisterPath(path, 0, 0);
    }

private:
    void Place(const std::string &bytes, uint8_t flag, uint32_t seconds)
    {
        uint64_t at = m_data.size();
        uint32_t block = static_cast<uint32_t>(at / m_payload);
        uint32_t offset = static_cast<uint32_t>(at % m_payload);
        uint32_t touches = static_cast<uint32_t>((at + bytes.size() - 1) / m_payload) - block + 1;
        if (flag != 255)
            m_index.push_back(Entry(static_cast<uint16_t>(block), flag, seconds, offset, static_cast<uint8_t>(touches)));
        m_data += bytes;
    }

    GUID m_channel;
    uint32_t m_lastTime = 0xFFFFFFF0;
    GUID m_sectionGuid;
    uint32_t m_payload;
    uint32_t m_count = 0;
    std::vector<GUID> m_owners;
    std::vector<keyframe_index_entry> m_index;
    std::string m_data;
};

} // namespace avptest
