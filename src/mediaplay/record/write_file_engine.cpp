#include "mediaplay/record/write_file_engine.h"

#include "common/helper.h"
#include "common/share_manager.h"
#include "mediaplay/audio/audio_codec.h"
#include "mediaplay/record/avi_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char kWriteFileEngineSource[] = "WriteFile\\WriteFileEngine";


constexpr int kMaxSuffix = 999;
constexpr int64_t kSecondsTo1970 = 11644473600LL;
constexpr int64_t kMaxCount = int64_t(1) << 60; // byte counts saturate far beyond any file
constexpr uint64_t kTicksPerMs = 10000;

// Until a file's first sound tells otherwise, its audio stream is 8 kHz mono.
constexpr avi::wave_format kDefaultPcm{1, 1, 8000, 16000, 2, 16, 18};

_shfl_frame_ext Extension(const BYTE *bytes)
{
    _shfl_frame_ext ext;
    std::memcpy(&ext, bytes, sizeof ext);
    return ext;
}

// Bytes of sound in ms milliseconds at perSecond bytes per second.
int64_t SoundBytes(uint64_t ms, uint32_t perSecond)
{
    const unsigned __int128 bytes = static_cast<unsigned __int128>(ms) * perSecond / 1000;
    return bytes > static_cast<unsigned __int128>(kMaxCount) ? kMaxCount : int64_t(bytes);
}

bool SameFormat(const avi::wave_format &a, const avi::wave_format &b)
{
    return a.channels == b.channels && a.samplesPerSec == b.samplesPerSec && a.bitsPerSample == b.bitsPerSample;
}

} // namespace

int WriteErrorCode(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return WRITE_ERROR_DISK_FULL;
    case ENOENT:
    case ENOTDIR:
        return WRITE_ERROR_NOT_FOUND;
    case EBUSY:
    case ENOMEDIUM:
        return WRITE_ERROR_NOT_READY;
    case ENODEV:
    case ENXIO:
        return WRITE_ERROR_DEVICE_GONE;
    case EIO:
        return WRITE_ERROR_IO;
    default:
        return WRITE_ERROR_OTHER;
    }
}

std::string MakeAviFileName(const std::string &prefix, uint64_t startMs, int suffix)
{
    const time_t seconds = time_t(int64_t(startMs / 1000) - kSecondsTo1970);
    struct tm local {};
    char when[32] = "";
    if (localtime_r(&seconds, &local))
        std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local);
    // The last part of the prefix (the channel's name) goes into the local
    // code page when it is UTF-8.
    const size_t cut = prefix.rfind('/');
    const size_t tailAt = cut == std::string::npos ? 0 : cut + 1;
    std::string tail = prefix.substr(tailAt);
    if (Helper::IsUtf8(tail.data(), int(tail.size())))
        tail = Helper::Utf8ToOem(tail);
    std::string name = prefix.substr(0, tailAt) + tail + "_" + when;
    if (suffix > 0) {
        char number[16];
        std::snprintf(number, sizeof number, "(%03d)", suffix);
        name += number;
    }
    return name + ".avi";
}

CWriteFileEngine::CWriteFileEngine(const std::string &prefix, const write_engine_limits &seams)
    : m_prefix(prefix.substr(0, kMaxPrefix)), m_limits(seams),
      m_writer(std::make_unique<CAVIFileWriter>(seams.bufferSize))
{
}

CWriteFileEngine::~CWriteFileEngine() = default; // the writer closes its file

int CWriteFileEngine::Failed(int *code)
{
    *code = WriteErrorCode(m_writer->LastErrno());
    return WRITE_STATUS_ERROR;
}

// The stream's end closes its file, so that the end's report follows a
// finished file; a key frame after it starts the next one.
int CWriteFileEngine::EndOfStream(int *code)
{
    const bool closed = m_writer->Close();
    m_video = {};
    return closed ? WRITE_STATUS_END : Failed(code);
}

int CWriteFileEngine::Write(const decode_packet_fields &packet, const BYTE *bytes, int length, int *code)
{
    int ignored = 0;
    if (!code)
        code = &ignored;
    *code = 0;
    const uint32_t cls = packet.cls;
    switch (cls) {
    case PACKET_AUDIO_EMPTY:
    case PACKET_VIDEO_EMPTY:
        return WRITE_STATUS_NO_PAYLOAD;
    case PACKET_STREAM_END:
        return EndOfStream(code);
    default:
        break;
    }
    if (cls != PACKET_AUDIO && !IsKeyVideoClass(cls) && !IsOtherVideoClass(cls)) {
        CheckReport(false, kWriteFileEngineSource, ReportId(141), "packet class 1..10");
        *code = WRITE_ERROR_OTHER;
        return WRITE_STATUS_ERROR;
    }
    // The payload (and the extension before it) must lie inside the copy.
    const uint64_t needed = uint64_t(packet.payloadLength) + (ClassCarriesExtension(cls) ? SHFL_EXT_SIZE : 0);
    if (!bytes || length < 0 || needed > uint64_t(length)) {
        CheckReport(false, kWriteFileEngineSource, ReportId(149), "packet copy holds the payload");
        *code = WRITE_ERROR_OTHER;
        return WRITE_STATUS_ERROR;
    }
    if (cls == PACKET_AUDIO)
        return WriteAudio(packet, bytes, code);
    int closeCode = 0;
    if (IsKeyVideoClass(cls)) {
        const int status = StartFileIfChanged(packet, bytes, code, &closeCode);
        if (status != WRITE_STATUS_WRITTEN)
            return status;
    }
    const int status = WriteVideo(packet, bytes, code);
    if (status == WRITE_STATUS_WRITTEN && closeCode) {
        // The frame is in the new file, but the file before it was cut off.
        *code = closeCode;
        return WRITE_STATUS_ERROR;
    }
    return status;
}

int CWriteFileEngine::WriteAudio(const decode_packet_fields &packet, const BYTE *bytes, int *code)
{
    if (!FileOpen())
        return WRITE_STATUS_WRITTEN; // sound before the first picture is dropped
    const uint16_t format = Extension(bytes).dwAudioFormat;
    if (format != m_audioFormat) {
        m_audioDecoder = CreateAudioDecoder(format);
        m_audioFormat = m_audioDecoder ? int64_t(format) : -1;
        if (!m_audioDecoder)
            return WRITE_STATUS_NO_DECODER;
    }
    // Sized for the payload before decoding, as the decode engine does.
    const size_t capacity = PcmCapacityFor(packet.payloadLength);
    if (m_pcm.size() * sizeof(short) < capacity)
        m_pcm.resize(capacity / sizeof(short) + 1);
    int pcmLength = 0;
    if (!m_audioDecoder->Decode(bytes + SHFL_EXT_SIZE, int(packet.payloadLength), m_pcm.data(), &pcmLength) ||
        pcmLength <= 0 || size_t(pcmLength) > capacity)
        return WRITE_STATUS_UNDECODABLE;
    m_pcmLength = pcmLength;
    audio_format_block block{};
    m_audioDecoder->GetFormat(bytes, &block);
    const uint32_t blockAlign = uint32_t(block.nChannels) * (block.wBitsPerSample / 8);
    const uint64_t perSecond = uint64_t(blockAlign) * block.nSamplesPerSec;
    if (blockAlign == 0 || blockAlign > 0xFFFF || perSecond == 0 || perSecond > 0xFFFFFFFFu) {
        CheckReport(false, kWriteFileEngineSource, ReportId(187), "audio format has a size");
        return WRITE_STATUS_UNDECODABLE;
    }
    const avi::wave_format decoded{AUDIO_TAG_PCM,        block.nChannels,         block.nSamplesPerSec,
                                   uint32_t(perSecond), uint16_t(blockAlign), block.wBitsPerSample,
                                   18};
    CheckReport(m_startMs != 0, kWriteFileEngineSource, ReportId(193), "file start time != 0");
    const uint64_t t = packet.timeB / kTicksPerMs;
    if (t < m_startMs)
        return WRITE_STATUS_WRITTEN; // before the file's first picture
    // One file holds one format of sound: its header can state only one.
    if (m_fileAudio && !SameFormat(*m_fileAudio, decoded))
        return WRITE_STATUS_UNDECODABLE;
    return PlaceAudio(t, decoded, code);
}

// Lays the decoded sound at its time: the time since the file's start that
// no sound covers becomes silence, but a pause of more than 3 s counts only
// its last 3 s, and a gap of 512 KiB or more is counted without writing it.
int CWriteFileEngine::PlaceAudio(uint64_t t, const avi::wave_format &format, int *code)
{
    const uint32_t b = format.avgBytesPerSec;
    if (m_lastAudioMs && t > *m_lastAudioMs + kGapCapMs)
        m_audioPlaced = std::min(kMaxCount, m_audioPlaced + SoundBytes(t - *m_lastAudioMs - kGapCapMs, b));
    m_lastAudioMs = t;
    int64_t missing = SoundBytes(t - m_startMs, b) - m_audioPlaced;
    missing -= missing % format.blockAlign; // whole samples of every channel
    if (!m_fileAudio) {
        m_writer->SetAudioFormat(format);
        m_fileAudio = format;
    }
    if (missing > 0) {
        if (missing < kMaxSilenceBytes && !m_writer->WriteSilence(uint32_t(missing)))
            return Failed(code);
        m_audioPlaced = std::min(kMaxCount, m_audioPlaced + missing);
    }
    if (!m_writer->WriteAudio(reinterpret_cast<const BYTE *>(m_pcm.data()), uint32_t(m_pcmLength)))
        return Failed(code);
    m_audioPlaced = std::min(kMaxCount, m_audioPlaced + m_pcmLength);
    return WRITE_STATUS_WRITTEN;
}

// A key frame keeps the file while its format is the file's and the file is
// below the size limit; otherwise it starts the next file.
int CWriteFileEngine::StartFileIfChanged(const decode_packet_fields &packet, const BYTE *bytes, int *code,
                                         int *closeCode)
{
    const _shfl_frame_ext ext = Extension(bytes);
    const bool rate33 = ext.rateOrChannels != 0;
    const uint32_t codec = ext.dwVideoFormat;
    const uint16_t width = ext.picture.width, height = ext.picture.height;
    if (width == 0 || height == 0) {
        CheckReport(false, kWriteFileEngineSource, ReportId(232), "width != 0 && height != 0");
        *code = WRITE_ERROR_OTHER;
        return WRITE_STATUS_ERROR;
    }
    const bool same = FileOpen() && width == m_video.biWidth && height == m_video.biHeight &&
                      codec == m_video.biCompression && rate33 == m_rate33;
    if (same && (!m_writer->DataWritten() || m_writer->ProjectedSize() < m_limits.fileSize))
        return WRITE_STATUS_WRITTEN;

    m_startMs = packet.timeB / kTicksPerMs;
    if (!m_writer->Close())
        *closeCode = WriteErrorCode(m_writer->LastErrno());
    m_path.clear();
    m_video = {};
    m_video.biSize = sizeof(BITMAPINFOHEADER);
    m_video.biWidth = width;
    m_video.biHeight = height;
    m_video.biPlanes = 1;
    m_video.biBitCount = 16;
    m_video.biCompression = codec;
    m_rate33 = rate33;
    m_lastVideoMs.reset();
    m_slot = 0;
    m_lastAudioMs.reset();
    m_audioPlaced = 0;
    m_fileAudio.reset();
    if (OpenFile(code))
        return WRITE_STATUS_WRITTEN;
    m_video = {};
    return WRITE_STATUS_ERROR;
}

// Claims the first free name: an exclusive create, so an export that starts
// in the same second never shares a file with another one.
bool CWriteFileEngine::OpenFile(int *code)
{
    for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
        std::string path = MakeAviFileName(m_prefix, m_startMs, suffix);
        if (m_writer->Open(path, m_video, &kDefaultPcm, m_rate33)) {
            m_path = std::move(path);
            return true;
        }
        if (m_writer->LastErrno() != EEXIST)
            break;
    }
    *code = WriteErrorCode(m_writer->LastErrno());
    return false;
}

// Lays the frame on the frame clock: the slot advances by the time since
// the previous frame in whole steps (rounded), by at most 3 s, and by one
// step when the time went back.
int CWriteFileEngine::WriteVideo(const decode_packet_fields &packet, const BYTE *bytes, int *code)
{
    if (!FileOpen()) {
        *code = WRITE_ERROR_OTHER; // no key frame has started a file
        return WRITE_STATUS_ERROR;
    }
    const int64_t step = m_rate33 ? 33 : 40;
    const uint64_t t = packet.timeB / kTicksPerMs;
    if (m_lastVideoMs) {
        int64_t d = int64_t(t - *m_lastVideoMs);
        if (d > kGapCapMs)
            d = kGapCapMs;
        else if (d < 0)
            d = step;
        m_slot += uint64_t((d + step / 2) / step);
    }
    m_lastVideoMs = t;
    const bool key = IsKeyVideoClass(packet.cls);
    const BYTE *payload = bytes + (key ? SHFL_EXT_SIZE : 0);
    if (m_writer->WriteVideo(m_slot, key, payload, packet.payloadLength) == CAVIFileWriter::VideoResult::Failed)
        return Failed(code);
    return WRITE_STATUS_WRITTEN;
}
