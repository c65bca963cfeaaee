#include "mediaplay/record/avi_file_writer.h"

#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace avi;

namespace {

// The sizes and offsets of the file are 32-bit fields.
constexpr uint64_t kMaxMovi = 0xFFFFFF00u - kHeaderArea;

template <class T> void Put(std::vector<BYTE> &area, size_t at, const T &value)
{
    std::memcpy(area.data() + at, &value, sizeof value);
}

} // namespace

CAVIFileWriter::CAVIFileWriter(uint32_t bufferSize) : m_bufferSize(std::max<uint32_t>(bufferSize, 64)) {}

CAVIFileWriter::~CAVIFileWriter()
{
    Close();
}

bool CAVIFileWriter::Open(const std::string &path, const BITMAPINFOHEADER &video, const wave_format *audio,
                          bool rate33)
{
    CAutoLock guard(&m_lock);
    Close();
    plat::FileOpenOptions options;
    options.write = true;
    options.creation = plat::Creation::CreateNew; // two exports never share a name
    if (!m_file.Open(path, options)) {
        m_errno = plat::LastFileErrno();
        return false;
    }
    m_video = video;
    m_rate33 = rate33;
    m_withAudio = audio != nullptr;
    m_audio = audio ? *audio : wave_format{};
    m_buffer.assign(m_bufferSize, 0);
    m_fill = 0;
    m_bufferedFrames = 0;
    m_index.clear();
    m_index.reserve(kIndexGrowth);
    m_videoChunks = 0;
    m_audioBytes = 0;
    m_largestChunk = 0;
    m_lastSlot = -1;
    m_keySeen = false;
    m_dataWritten = false;
    m_failed = false;
    m_moviLength = 0;
    m_offset = kHeaderArea;
    const std::vector<BYTE> area = HeaderArea(4, kHeaderArea - 8, kOpenWordWriting, m_withAudio);
    if (!WriteAt(area.data(), area.size(), 0)) {
        // A file without its header is no file of ours to leave behind.
        m_file.Close();
        plat::RemoveFile(path);
        Release();
        return false;
    }
    m_open = true;
    return true;
}

// The header area with the current counts.
std::vector<BYTE> CAVIFileWriter::HeaderArea(uint32_t moviSize, uint32_t riffSize, uint32_t openWord,
                                             bool withAudio) const
{
    std::vector<BYTE> area(kHeaderArea, 0);
    const uint32_t hdrl = withAudio ? kHdrlAudio : kHdrlVideo;
    const uint16_t width = uint16_t(m_video.biWidth), height = uint16_t(m_video.biHeight);

    video_headers v{};
    v.riff = {kRiff, riffSize, kAvi};
    v.hdrl = {kList, hdrl, kHdrl};
    v.avihHead = {kAvih, sizeof(main_header)};
    v.avih.microSecPerFrame = m_rate33 ? 33367 : 40000;
    v.avih.flags = kMainFlags;
    v.avih.streams = withAudio ? 2 : 1;
    v.avih.width = uint32_t(m_video.biWidth);
    v.avih.height = uint32_t(m_video.biHeight);
    v.strl = {kList, sizeof(list_head) - 8 + sizeof(chunk_head) * 2 + sizeof(stream_header) + sizeof(BITMAPINFOHEADER),
              kStrl};
    v.strhHead = {kStrh, sizeof(stream_header)};
    v.strh.type = kVids;
    v.strh.handler = m_video.biCompression;
    v.strh.scale = m_rate33 ? 1001 : 1;
    v.strh.rate = m_rate33 ? 30000 : 25;
    v.strh.length = m_videoChunks;
    v.strh.suggestedBufferSize = m_largestChunk;
    v.strh.quality = kQualityDefault;
    v.strh.frame[2] = int16_t(width);
    v.strh.frame[3] = int16_t(height);
    v.strfHead = {kStrf, sizeof(BITMAPINFOHEADER)};
    v.strf = m_video;
    Put(area, 0, v);
    size_t at = sizeof v;

    if (withAudio) {
        audio_headers a{};
        a.strl = {kList, sizeof(audio_headers) - 8, kStrl};
        a.strhHead = {kStrh, sizeof(stream_header)};
        a.strh.type = kAuds;
        a.strh.scale = m_audio.blockAlign;
        a.strh.rate = m_audio.avgBytesPerSec;
        a.strh.length = m_audio.blockAlign ? uint32_t(m_audioBytes / m_audio.blockAlign) : 0;
        a.strh.suggestedBufferSize = m_audio.blockAlign;
        a.strh.quality = kQualityDefault;
        a.strh.sampleSize = m_audio.blockAlign;
        a.strfHead = {kStrf, sizeof(wave_format)};
        a.strf = m_audio;
        Put(area, at, a);
        at += sizeof a;
    }
    odml_headers o{{kList, sizeof(odml_headers) - 8, kOdml}, {kDmlh, 4}, m_videoChunks};
    Put(area, at, o);
    at += sizeof o;
    Put(area, at, chunk_head{kJunk, 2008 - hdrl});
    Put(area, kFormatWordAt, kFormatWord);
    Put(area, kOpenWordAt, openWord);
    Put(area, kMoviListAt, list_head{kList, moviSize, kMovi});
    return area;
}

bool CAVIFileWriter::IsOpen()
{
    CAutoLock guard(&m_lock);
    return m_open;
}

bool CAVIFileWriter::DataWritten()
{
    CAutoLock guard(&m_lock);
    return m_dataWritten;
}

uint64_t CAVIFileWriter::ProjectedSize()
{
    CAutoLock guard(&m_lock);
    return 16 * uint64_t(m_index.size()) + m_offset + m_fill + 8;
}

int CAVIFileWriter::LastErrno()
{
    CAutoLock guard(&m_lock);
    return m_errno;
}

bool CAVIFileWriter::SetAudioFormat(const wave_format &format)
{
    CAutoLock guard(&m_lock);
    if (!m_open || !m_withAudio || m_audioBytes != 0)
        return false;
    m_audio = format;
    return true;
}

CAVIFileWriter::VideoResult CAVIFileWriter::WriteVideo(uint64_t slot, bool key, const BYTE *data, uint32_t length)
{
    CAutoLock guard(&m_lock);
    if (!m_open) {
        m_errno = 0;
        return VideoResult::Failed;
    }
    if (!key && !m_keySeen)
        return VideoResult::Dropped;
    for (int64_t empty = m_lastSlot + 1; empty < int64_t(slot); ++empty) {
        if (!AddChunk(kVideoOther, nullptr, 0, true))
            return VideoResult::Failed;
        m_lastSlot = empty;
    }
    if (!AddChunk(key ? kVideoKey : kVideoOther, data, length, true))
        return VideoResult::Failed;
    m_lastSlot = int64_t(slot);
    m_keySeen = m_keySeen || key;
    return VideoResult::Written;
}

bool CAVIFileWriter::WriteAudio(const BYTE *pcm, uint32_t length)
{
    CAutoLock guard(&m_lock);
    if (!m_open) {
        m_errno = 0;
        return false;
    }
    return AddChunk(kAudioPcm, pcm, length, false);
}

bool CAVIFileWriter::WriteSilence(uint32_t length)
{
    const std::vector<BYTE> zeros(length, 0);
    return WriteAudio(zeros.data(), length);
}

// Buffers a chunk and indexes it. The buffer is written first when the chunk
// would not fit or when it holds the most frames it may; a chunk larger than
// the buffer goes straight to the file after it.
bool CAVIFileWriter::AddChunk(uint32_t fourcc, const BYTE *data, uint32_t length, bool video)
{
    const uint64_t total = uint64_t(length) + sizeof(chunk_head);
    if (m_moviLength + total > kMaxMovi) {
        m_errno = EFBIG;
        return false;
    }
    const chunk_head head{fourcc, length};
    if (total > m_bufferSize) {
        if (!Flush() || !WriteAt(&head, sizeof head, m_offset) ||
            (length && !WriteAt(data, length, m_offset + sizeof head)))
            return false;
        m_offset += total;
    } else {
        if ((m_fill + total > m_bufferSize - 1 || m_bufferedFrames >= kBufferedFramesMax) && !Flush())
            return false;
        AppendToBuffer(&head, sizeof head);
        AppendToBuffer(data, length);
        m_bufferedFrames += video ? 1 : 0;
    }
    if (m_index.size() == m_index.capacity())
        m_index.reserve(m_index.size() + kIndexGrowth);
    const bool keyFlag = fourcc == kVideoKey || fourcc == kAudioPcm;
    m_index.push_back({fourcc, keyFlag ? kIndexKeyFlag : 0, uint32_t(4 + m_moviLength), length});
    m_moviLength += total;
    m_videoChunks += video ? 1 : 0;
    m_audioBytes += video ? 0 : length;
    m_largestChunk = std::max(m_largestChunk, length);
    m_dataWritten = true;
    return true;
}

void CAVIFileWriter::AppendToBuffer(const void *bytes, uint32_t length)
{
    if (length)
        std::memcpy(m_buffer.data() + m_fill, bytes, length);
    m_fill += length;
}

bool CAVIFileWriter::Flush()
{
    if (m_fill == 0)
        return true;
    if (!WriteAt(m_buffer.data(), m_fill, m_offset))
        return false; // kept for the next try
    m_offset += m_fill;
    m_fill = 0;
    m_bufferedFrames = 0;
    return true;
}

bool CAVIFileWriter::WriteAt(const void *bytes, uint64_t length, uint64_t offset)
{
    if (m_file.WriteAt(bytes, uint32_t(length), offset) == int64_t(length))
        return true;
    m_errno = plat::LastFileErrno();
    m_failed = true;
    return false;
}

bool CAVIFileWriter::Close()
{
    CAutoLock guard(&m_lock);
    if (!m_open)
        return true;
    // A file that lost every frame it was given has nothing to keep.
    const bool ok = Flush() && !(m_failed && m_index.empty()) && WriteTail();
    if (!ok)
        Salvage();
    Release();
    return ok;
}

// The movi list ends on a multiple of 4 past its data, with at least one
// spare word; the index follows it.
bool CAVIFileWriter::WriteTail()
{
    uint64_t moviSize = m_moviLength + 4;
    moviSize = moviSize % 4 == 0 ? moviSize + 4 : (moviSize + 3) / 4 * 4;
    const uint64_t indexAt = kMoviListAt + 8 + moviSize;
    const uint64_t dataEnd = kHeaderArea + m_moviLength;
    const uint64_t indexBytes = 16 * uint64_t(m_index.size());
    std::vector<BYTE> tail(indexAt - dataEnd + sizeof(chunk_head) + indexBytes, 0);
    const chunk_head idx1{kIdx1, uint32_t(indexBytes)};
    std::memcpy(tail.data() + (indexAt - dataEnd), &idx1, sizeof idx1);
    if (indexBytes)
        std::memcpy(tail.data() + (indexAt - dataEnd) + sizeof idx1, m_index.data(), indexBytes);
    const uint64_t fileSize = dataEnd + tail.size();
    // A file that holds no sound (a channel without it) declares no sound
    // stream: players would show an empty one. The header area keeps its
    // size; the padding after the lists grows instead.
    const std::vector<BYTE> area =
        HeaderArea(uint32_t(moviSize), uint32_t(fileSize - 8), kOpenWordWriting, m_withAudio && m_audioBytes != 0);
    const uint32_t closed = 0;
    // The word that marks a finished file goes last.
    return WriteAt(tail.data(), tail.size(), dataEnd) && WriteAt(area.data(), area.size(), 0) &&
           WriteAt(&closed, sizeof closed, kOpenWordAt);
}

// A file whose buffer or tail cannot be written (the disk is full) is
// finished with the chunks it holds whole: the buffered chunks that still
// fit go in one by one, then the last chunks are given up until they free
// what the index needs (twice that after each failed try). A file that
// keeps no chunk is removed. The first error stays the one reported.
void CAVIFileWriter::Salvage()
{
    const int err = m_errno;
    size_t stored = 0; // chunks wholly in the file, from the first
    while (stored < m_index.size()) {
        const index_entry &e = m_index[stored];
        const uint64_t at = kHeaderArea + e.offset - 4;
        const uint64_t length = sizeof(chunk_head) + e.size;
        if (at + length > m_offset &&
            (at < m_offset || at + length > m_offset + m_fill ||
             !WriteAt(m_buffer.data() + (at - m_offset), length, at)))
            break;
        ++stored;
    }
    for (uint64_t need = 0;;) {
        KeepChunks(stored);
        m_file.Truncate(kHeaderArea + m_moviLength);
        if (stored == 0 || WriteTail())
            break;
        need = need ? need * 2 : 16 * uint64_t(stored) + 16;
        for (uint64_t freed = 0; stored > 0 && freed < need;) {
            --stored;
            freed += sizeof(chunk_head) + m_index[stored].size;
        }
    }
    if (stored == 0) {
        const std::string path = m_file.Path();
        m_file.Close();
        plat::RemoveFile(path);
    }
    m_errno = err;
}

// The first count chunks of the index, with the counts the headers state.
void CAVIFileWriter::KeepChunks(size_t count)
{
    m_index.resize(std::min(count, m_index.size()));
    m_moviLength = 0;
    m_videoChunks = 0;
    m_audioBytes = 0;
    m_largestChunk = 0;
    for (const index_entry &e : m_index) {
        const bool video = e.fourcc != kAudioPcm;
        m_moviLength = e.offset - 4 + sizeof(chunk_head) + e.size;
        m_videoChunks += video ? 1 : 0;
        m_audioBytes += video ? 0 : e.size;
        m_largestChunk = std::max(m_largestChunk, e.size);
    }
    m_offset = kHeaderArea + m_moviLength;
    m_fill = 0;
}

void CAVIFileWriter::Release()
{
    m_file.Close();
    m_open = false;
    m_buffer = {};
    m_index = {};
}
