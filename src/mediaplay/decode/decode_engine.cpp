/*
 * Turns queued packets into reference-counted pictures, choosing the path by packet class. Audio
 * goes through a PCM buffer into a fresh picture, while video is decoded into recycled pool
 * pictures. A key frame may first drain and remake the video decoder, and this must succeed before
 * other video frames can be decoded. Since the decoder may return pictures later than their
 * frames, each frame's number, times and watermark wait in m_origins until a picture comes out. A
 * zeroed m_video means that no usable decoder is open.
 */
#include "mediaplay/decode/decode_engine.h"

#include "common/share_manager.h"
#include "mediaplay/display/video_display.h"

#include <algorithm>
#include <cstring>

namespace {

const char kEngineSource[] = "MediaDecoder\\DecodeEngine";


constexpr size_t kTrailerBytes = 24;
constexpr uint64_t kMaxPixels = 8192 * 8192; // beyond any recorder's picture
constexpr BYTE kTrailerMagic[6] = {0x00, 0x00, 0x00, 0x01, 0x66, 0xE5};

uint16_t ReadTrailerU16(const BYTE *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadU32(const BYTE *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// The 24-byte trailer holds the magic at its start and 16 masked characters from offset 8. Each
// character is the stored byte plus one payload byte, modulo 256. The 17th byte of watermark stays
// zero as the terminator.
void ReadWatermarkTrailer(const BYTE *payload, size_t n, char *watermark)
{
    std::memset(watermark, 0, 17);
    if (n < kTrailerBytes)
        return;
    const BYTE *trailer = payload + n - kTrailerBytes;
    if (std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) != 0)
        return;
    // For n = 1724 the step is 100, so the payload bytes added are those at 0, 100, up to 1500.
    // Fewer than 17 bytes before the trailer give step 0, and payload[0] serves for each
    // character.
    const size_t step = (n - kTrailerBytes) / 17;
    for (size_t i = 0; i < 16; ++i)
        watermark[i] = char(BYTE(trailer[8 + i] + payload[i * step]));
}

CDecodeEngine::CDecodeEngine(SurfaceProbe probe) : m_probe(probe ? probe : &CVideoDisplay::CanCreateSurface) {}

CDecodeEngine::~CDecodeEngine()
{
    if (m_videoDecoder)
        m_videoDecoder->Close();
    m_videoDecoder.reset(); // before the pool its pictures came from
    EmptyPool();
}

BOOL CDecodeEngine::Decode(const decode_packet_fields &packet, const BYTE *bytes, int length, _decoded_picture **out,
                           bool *again)
{
    if (again)
        *again = false;
    if (!out)
        return FALSE;
    *out = nullptr;
    const bool withExtension = ClassCarriesExtension(packet.cls);
    // The payload (and the extension before it) must lie inside the copy.
    const uint64_t needed = uint64_t(packet.payloadLength) + (withExtension ? SHFL_EXT_SIZE : 0);
    const bool hasData = packet.cls != PACKET_AUDIO_EMPTY && packet.cls != PACKET_VIDEO_EMPTY &&
                         packet.cls != PACKET_STREAM_END;
    // The sum is made in 64 bits, so a payloadLength near the 32-bit limit cannot wrap below
    // length. The negative test comes before the cast, which would turn -1 into a huge size.
    if (hasData && (!bytes || length < 0 || needed > uint64_t(length))) {
        CheckReport(false, kEngineSource, ReportId(120), "packet copy holds the payload");
        return FALSE;
    }
    switch (packet.cls) {
    case PACKET_AUDIO_EMPTY:
    case PACKET_VIDEO_EMPTY:
        *out = NewPicture(packet.cls == PACKET_AUDIO_EMPTY ? PICTURE_AUDIO_EMPTY : PICTURE_VIDEO_EMPTY);
        (*out)->frameNumber = packet.frameNumber;
        SetEmptyTimes(*out, packet);
        return TRUE;
    // While DrainVideo yields pictures, the marker is withheld and the caller must pass this
    // packet again. Without an again pointer there is no way to ask for that, so the marker goes
    // out at once.
    case PACKET_STREAM_END:
        // The pictures the decoder holds back are the stream's last ones.
        if (again && (*out = DrainVideo())) {
            *again = true;
            return TRUE;
        }
        *out = NewPicture(PICTURE_STREAM_END);
        (*out)->frameNumber = packet.frameNumber;
        return TRUE;
    case PACKET_AUDIO:
        return DecodeAudio(packet, bytes, out);
    case PACKET_VIDEO_I:
    case PACKET_SHOW_I:
    case PACKET_DECODE_ONLY_I: {
        const uint16_t width = ReadTrailerU16(bytes + 8), height = ReadTrailerU16(bytes + 10);
        const uint32_t codec = ReadU32(bytes + 4);
        // A failed remake leaves m_video zeroed, so the next key frame with a real size differs
        // here and tries again. During a drain m_video is unchanged, so the repeated packet comes
        // back to this branch until nothing is left.
        if (width != m_video.width || height != m_video.height || codec != m_videoCodec) {
            // The old stream's last pictures go before its decoder.
            if (again && (*out = DrainVideo())) {
                *again = true;
                return TRUE;
            }
            // The two times form a pair that OriginOf uses to rebase later frames. Without a timeA
            // there is no pair to take, and the earlier bases stay.
            if (RemakeVideoDecoder(width, height, codec) && packet.timeA != 0) {
                m_baseA = packet.timeA;
                m_baseB = packet.timeB;
            }
        } else if (again && m_videoDecoder &&
                   m_videoDecoder->RemadeBy(bytes + SHFL_EXT_SIZE, int(packet.payloadLength)) &&
                   (*out = DrainVideo())) {
            *again = true;
            return TRUE;
        }
        // This is also reached after a failed remake; DecodeVideo then returns FALSE because the
        // size is zero.
        return DecodeVideo(packet, bytes + SHFL_EXT_SIZE, true, bytes + length, out);
    }
    case PACKET_VIDEO_P:
    case PACKET_SHOW_P:
    case PACKET_DECODE_ONLY_P:
        // These classes carry no extension, so the payload starts at bytes itself.
        return DecodeVideo(packet, bytes, false, bytes + length, out);
    default:
        CheckReport(false, kEngineSource, ReportId(175), "unknown packet class");
        return FALSE;
    }
}

void CDecodeEngine::SetEmptyTimes(_decoded_picture *picture, const decode_packet_fields &packet) const
{
    // The schedule time is time B as it stands, without the rebasing that OriginOf does for video
    // frames.
    picture->reportedTime = packet.timeA ? packet.timeA : packet.timeB;
    picture->scheduleTime = packet.timeB;
}

BOOL CDecodeEngine::DecodeAudio(const decode_packet_fields &packet, const BYTE *bytes, _decoded_picture **out)
{
    const uint16_t format = ReadTrailerU16(bytes + 2);
    // m_audioFormat is wider than 16 bits, so its -1 can equal no format read from a packet. After
    // a failed creation it is -1 again, and the next audio frame makes another attempt.
    if (format != m_audioFormat) {
        m_audioDecoder = CreateAudioDecoder(format);
        m_audioFormat = m_audioDecoder ? int64_t(format) : -1;
        if (!m_audioDecoder)
            return FALSE;
    }
    const size_t capacity = PcmCapacityFor(packet.payloadLength);
    // Capacity counts bytes and the vector counts shorts: a 2000-byte payload needs 8000 bytes, so
    // 4001 elements. The buffer grows but is not shrunk for smaller frames.
    if (m_pcm.size() * sizeof(short) < capacity)
        m_pcm.resize(capacity / sizeof(short) + 1);
    int pcmLength = 0;
    _decoded_picture *picture;
    if (m_audioDecoder->Decode(bytes + SHFL_EXT_SIZE, int(packet.payloadLength), m_pcm.data(), &pcmLength) &&
        pcmLength > 0 && size_t(pcmLength) <= capacity) {
        // The result is not used: a frame longer than 4096 bytes but within capacity is still
        // copied whole.
        CheckReport(size_t(pcmLength) <= kPcmFrameBytes, kEngineSource, ReportId(214), "pcm length <= 4096");
        picture = NewPicture(PICTURE_AUDIO_PCM, pcmLength);
        std::memcpy(picture->data, m_pcm.data(), size_t(pcmLength));
        m_lastLength = pcmLength;
    } else {
        // A frame that fails, gives no sound or exceeds the capacity becomes an error picture.
        // Decode still returns TRUE for it, with the frame's number and times filled in below.
        picture = NewPicture(PICTURE_AUDIO_ERROR);
    }
    picture->frameNumber = packet.frameNumber;
    SetEmptyTimes(picture, packet);
    m_audioDecoder->GetFormat(bytes, &picture->format.audio);
    *out = picture;
    return TRUE;
}

CDecodeEngine::picture_origin CDecodeEngine::OriginOf(const decode_packet_fields &packet, const BYTE *data, bool key,
                                                     const BYTE *copyEnd) const
{
    picture_origin origin{};
    origin.frameNumber = packet.frameNumber;
    if (packet.timeA == 0) {
        origin.reportedTime = origin.scheduleTime = packet.timeB;
    } else {
        origin.reportedTime = packet.timeA;
        // With bases A = 5000 and B = 1000, a frame at time B 1400 is scheduled at 5400. Unsigned
        // wrapping also gives the right sum when base B is the larger: 450 + (100 - 300) is 250.
        origin.scheduleTime = packet.timeB + (m_baseA - m_baseB); // wraps like the stored times
    }
    origin.key = key;
    // For other frames the watermark keeps the zeros from the initialization above.
    if (key)
        ReadWatermarkTrailer(data, size_t(copyEnd - data), origin.watermark);
    return origin;
}

namespace {

// A template because picture_origin is private to CDecodeEngine: a free function cannot name the
// type but can deduce it.
template <typename Origin>
void ApplyOrigin(_decoded_picture *picture, const Origin &origin)
{
    picture->frameNumber = origin.frameNumber;
    picture->reportedTime = origin.reportedTime;
    picture->scheduleTime = origin.scheduleTime;
    picture->keyFrame = origin.key ? 1 : 0;
    std::memcpy(picture->watermark, origin.watermark, sizeof picture->watermark);
}

} // namespace

// Pictures leave the decoder in the order of the frames that gave them
// (display order, with the frames' times in rising order): each takes the
// oldest frame still waiting. One handed out with none waiting (drained
// after frames were given up) takes the last picture's.
void CDecodeEngine::GiveOrigin(_decoded_picture *picture)
{
    if (!m_origins.empty()) {
        m_lastOrigin = m_origins.front();
        m_origins.pop_front();
    }
    ApplyOrigin(picture, m_lastOrigin);
}

// Runs one decode or drain step into a pool picture and sorts the outcome in three: an error
// picture with failed set, null when nothing came out, or a filled picture. A non-null result
// carries a reference that the caller must pass on or release.
template <typename Planar, typename Packed>
_decoded_picture *CDecodeEngine::FillPoolPicture(Planar planar, Packed packed, bool &failed)
{
    _decoded_picture *picture = TakePoolPicture();
    int written = -1; // untouched: no picture came out
    if (m_planar) {
        uint16_t width = 0, height = 0;
        failed = !planar(picture, &width, &height);
        // Zero sizes mean that no picture came out, so written stays -1. The size can differ from
        // the stream's, which is why it is stored for PackPicture.
        if (width != 0 && height != 0) {
            picture->planeWidth = width;
            picture->planeHeight = height;
            written = int(width) * height * 2; // the 'YUY2' data it packs to
        }
    } else {
        failed = !packed(picture, &written);
    }
    picture->format.video = m_video;
    // Tested before written, since a failed call may leave written at -1 and its picture must
    // still reach the caller as an error.
    if (failed) {
        picture->kind = PICTURE_VIDEO_ERROR;
        return picture;
    }
    if (written < 0) {
        // This drops the reference from TakePoolPicture; the pool's own remains, so the buffer is
        // free for the next frame.
        ReleasePicture(picture); // the pool keeps it
        return nullptr;
    }
    CheckReport(written == picture->dataLength, kEngineSource, ReportId(262), "written length == picture size");
    picture->kind = PICTURE_VIDEO_FRAME;
    m_lastLength = written;
    return picture;
}

BOOL CDecodeEngine::DecodeVideo(const decode_packet_fields &packet, const BYTE *data, bool key, const BYTE *copyEnd,
                                _decoded_picture **out)
{
    if (!m_videoDecoder || m_video.width == 0 || m_video.height == 0)
        return FALSE;
    // Queued before decoding because the decoder may answer with this frame's picture or an older
    // one's. GiveOrigin takes from the front, so the frame must already be in line.
    m_origins.push_back(OriginOf(packet, data, key, copyEnd));
    const int len = int(packet.payloadLength);
    bool failed = false;
    _decoded_picture *picture = FillPoolPicture(
        [&](_decoded_picture *p, uint16_t *w, uint16_t *h) { return m_videoDecoder->DecodePlanes(data, len, p->planes, w, h); },
        [&](_decoded_picture *p, int *written) { return m_videoDecoder->Decode(data, len, p->data, written); }, failed);
    if (failed) {
        // The frame's picture is lost: the decoder's error stands in its place.
        ApplyOrigin(picture, m_origins.back());
        // The failed frame is the newest, so its entry leaves from the back; older frames keep
        // waiting for their pictures.
        m_origins.pop_back();
    } else if (picture) {
        GiveOrigin(picture);
    }
    // More frames waiting than the decoder holds back lost their pictures.
    while (m_origins.size() > m_videoDecoder->HeldBackFrames())
        m_origins.pop_front();
    // No picture yet: the decoder holds it back, nothing new to show.
    *out = picture;
    return picture != nullptr;
}

void CDecodeEngine::DropHeldPictures()
{
    // With no frame waiting there is nothing to discard, and the open decoder can carry on without
    // a new key frame.
    if (m_origins.empty() || !m_videoDecoder)
        return;
    m_videoDecoder->Close();
    // Until that key frame, DecodeVideo refuses other frames because of the zero size. The decoder
    // object stays and is opened again if the codec is the same.
    m_video = {}; // the next key frame makes it again, with nothing to drain
    m_origins.clear();
}

_decoded_picture *CDecodeEngine::DrainVideo()
{
    _decoded_picture *picture = nullptr;
    bool failed = false;
    if (m_videoDecoder && m_video.width != 0 && m_video.height != 0) {
        picture = FillPoolPicture(
            [&](_decoded_picture *p, uint16_t *w, uint16_t *h) { return m_videoDecoder->DrainPlanes(p->planes, w, h); },
            [&](_decoded_picture *p, int *written) { return m_videoDecoder->Drain(p->data, written); }, failed);
    }
    if (picture && !failed) {
        GiveOrigin(picture);
        return picture;
    }
    // On a failed drain this releases the error picture, which is not handed out. Returning null
    // either way lets Decode go on to the remake or the end marker instead of repeating the
    // packet.
    ReleasePicture(picture);
    m_origins.clear(); // none left (or none to be had): the frames waited in vain
    return nullptr;
}

// Closes the current decoder and opens one for the new size and codec, keeping the object when the
// codec is unchanged. The new format is stored only after Open succeeds, so each failure leaves
// m_video zeroed and video refused.
bool CDecodeEngine::RemakeVideoDecoder(uint16_t width, uint16_t height, uint32_t codec)
{
    m_origins.clear(); // what the old decoder still held goes with it
    m_lastOrigin = {};
    if (m_videoDecoder) {
        m_videoDecoder->Close();
        if (m_decoderCodec != codec)
            m_videoDecoder.reset();
    }
    m_video = {};
    if (width == 0 || height == 0) {
        CheckReport(false, kEngineSource, ReportId(301), "width != 0 && height != 0");
        return false;
    }
    if (!m_videoDecoder) {
        m_videoDecoder = CreateVideoDecoder(codec);
        if (!m_videoDecoder)
            return false;
        m_decoderCodec = codec;
    }
    BITMAPINFOHEADER in{}, outFormat{};
    in.biSize = sizeof in;
    in.biWidth = width;
    in.biHeight = height;
    in.biPlanes = 1;
    in.biCompression = codec;
    if (!m_videoDecoder->GetOutputFormat(&in, &outFormat)) {
        CheckReport(false, kEngineSource, ReportId(318), "GetOutputFormat");
        return false;
    }
    const uint64_t pixels = uint64_t(width) * height;
    // When the output cannot be shown directly, 24-bit output replaces it: 704 x 576 then needs
    // 1216512 bytes. The cast could cut a huge size short, but the limit on pixels below refuses
    // such a picture.
    if (outFormat.biCompression == 0 || !m_probe(outFormat.biCompression)) {
        outFormat.biCompression = 0;
        outFormat.biBitCount = 24;
        outFormat.biSizeImage = uint32_t(pixels * 3);
    }
    // The buffers are sized from the format: it must hold a whole picture,
    // and a damaged extension must not make a pool of giant buffers.
    const uint64_t minimum = pixels * (outFormat.biCompression == 0 ? 3 : 2);
    // The upper limit, 268435456 bytes, also keeps the size within the int32_t that NewPoolPicture
    // casts it to.
    if (pixels > kMaxPixels || outFormat.biSizeImage < minimum || outFormat.biSizeImage > kMaxPixels * 4) {
        CheckReport(false, kEngineSource, ReportId(331), "picture size fits");
        return false;
    }
    // 'YUY2' is decoded into planes, which the display scales from and which
    // are packed only when a picture is read as data.
    const bool planar = outFormat.biCompression == VIDEO_OUTPUT_YUY2 && width % 2 == 0 && height % 2 == 0;
    BITMAPINFOHEADER opened = planar ? PlanarOutputFormat(in) : outFormat;
    if (!m_videoDecoder->Open(&in, &opened)) {
        CheckReport(false, kEngineSource, ReportId(335), "Open");
        return false;
    }
    // The old buffers have the wrong size or layout. Those still in use elsewhere live on until
    // their last reference goes.
    EmptyPool();
    m_planar = planar;
    // m_planar and m_video must be set before NewPoolPicture, which reads both. The stored FOURCC
    // stays 'YUY2' for planar pictures, as that is what their data is packed to.
    m_video = {width, height, outFormat.biCompression, outFormat.biSizeImage};
    // TakePoolPicture indexes the pool and divides by its size without a check, so it must hold at
    // least one picture.
    m_pool.push_back(NewPoolPicture());
    m_cursor = 0;
    m_videoCodec = codec;
    return true;
}

_decoded_picture *CDecodeEngine::NewPoolPicture() const
{
    if (m_planar)
        return NewPlanarPicture(int32_t(m_video.pictureSize), m_video.width, m_video.height);
    return NewPicture(PICTURE_VIDEO_FRAME, int32_t(m_video.pictureSize));
}

_decoded_picture *CDecodeEngine::TakePoolPicture()
{
    // A count of 1 is the pool's own reference. The acquire load pairs with the decrement in
    // ReleasePicture, so the last user's accesses are over before the buffer is overwritten.
    auto isFree = [](const _decoded_picture *p) { return p->refCount.load(std::memory_order_acquire) == 1; };
    // With three pictures, the cursor at 2 and that one in use, a free picture 0 is taken and the
    // cursor moves to 1. If none is free the pool grows by one, so a caller that holds on to
    // pictures makes it larger.
    if (!isFree(m_pool[m_cursor])) {
        auto it = std::find_if(m_pool.begin(), m_pool.end(), isFree);
        if (it == m_pool.end()) {
            m_pool.push_back(NewPoolPicture());
            it = m_pool.end() - 1;
        }
        m_cursor = size_t(it - m_pool.begin());
    }
    _decoded_picture *picture = m_pool[m_cursor];
    m_cursor = (m_cursor + 1) % m_pool.size();
    AddRefPicture(picture);
    std::memset(picture->watermark, 0, sizeof picture->watermark);
    picture->keyFrame = 0;
    // A recycled picture may still be marked packed from its last use; PackPicture would then skip
    // the new planes and leave old data.
    picture->packed.store(false, std::memory_order_relaxed); // only this thread holds it
    return picture;
}

void CDecodeEngine::EmptyPool()
{
    for (_decoded_picture *p : m_pool)
        ReleasePicture(p);
    m_pool.clear();
    m_cursor = 0;
}
