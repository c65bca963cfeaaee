// One port's decoder: turns one queued packet at a time into a decoded
// picture. It keeps the current audio and video decoders and remakes them
// when the stream changes, recycles video buffers through a small pool,
// reads the watermark trailer of key frames and computes both picture times.
// Used by one decode thread at a time (the step that holds the port).
#pragma once

#include "mediaplay/audio/audio_codec.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/decode/packet_class.h"
#include "mediaplay/video/video_decoder.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The packet fields the engine reads, from the class on.
struct decode_packet_fields {
    uint32_t cls;           // PACKET_CLASS
    uint32_t frameNumber;
    uint32_t payloadLength;
    uint64_t timeA;         // frame-head time, 100 ns since 1601; 0 = none
    uint64_t timeB;         // media time
};

// What one audio frame should decode to.
constexpr size_t kPcmFrameBytes = 4096;

// The PCM buffer an audio payload needs: at least one frame's worth, and
// four bytes per coded byte (ADPCM, the most of any codec), so a frame that
// holds more sound than it should still fits.
inline size_t PcmCapacityFor(uint32_t payloadLength)
{
    return std::max(kPcmFrameBytes, size_t(payloadLength) * 4);
}

class CDecodeEngine {
public:
    // Whether the display can show pictures of a FOURCC directly.
    using SurfaceProbe = bool (*)(uint32_t fourcc);

    explicit CDecodeEngine(SurfaceProbe probe = nullptr); // null: the display's own probe
    ~CDecodeEngine();
    CDecodeEngine(const CDecodeEngine &) = delete;
    CDecodeEngine &operator=(const CDecodeEngine &) = delete;

    // bytes/length: the packet copy (the 12-byte extension of a key or
    // audio frame, then the payload). On TRUE *out holds a picture with
    // one reference for the caller. FALSE: nothing to show for the packet
    // (no video decoder, or the decoder holds the picture back for now).
    // *again (when given) is set when *out is a picture the video decoder
    // had held back and the packet has not been decoded yet: at a stream's
    // end, or before a key frame that remakes the decoder, the pictures it
    // holds come out first, one a call, and the same packet comes again.
    BOOL Decode(const decode_packet_fields &packet, const BYTE *bytes, int length, _decoded_picture **out,
                bool *again = nullptr);

    // Stored by the player interface and never called; under the input queues' lock.
    void *m_decodeCallback = nullptr;
    void *m_decodeUser = nullptr;

    // For tests: the current picture format and pool.
    const picture_video_format &CurrentVideo() const { return m_video; }
    // Whether pictures come as planes (packed when read).
    bool DecodesPlanes() const { return m_planar; }
    size_t PoolSize() const { return m_pool.size(); }
    uint64_t BaseTimeA() const { return m_baseA; }
    uint64_t BaseTimeB() const { return m_baseB; }
    // Video frames fed whose pictures the decoder still holds.
    size_t WaitingFrames() const { return m_origins.size(); }
    // Drops what the video decoder holds back (the port was emptied): when
    // it holds any, it is made again at the next key frame.
    void DropHeldPictures();

private:
    // What a video frame gives the picture decoded from it, which may come
    // out of the decoder some frames later (in display order).
    struct picture_origin {
        uint32_t frameNumber;
        uint64_t reportedTime, scheduleTime;
        bool key;
        char watermark[17];
    };
    picture_origin OriginOf(const decode_packet_fields &packet, const BYTE *data, bool key, const BYTE *copyEnd) const;
    // The next picture the video decoder holds back, or null.
    _decoded_picture *DrainVideo();
    // A pool picture the decoder filled, or null when no picture came out;
    // on a failure (failed set) a pool picture of the error kind. planar
    // fills it through DecodePlanes or DrainPlanes, packed through Decode
    // or Drain.
    template <typename Planar, typename Packed>
    _decoded_picture *FillPoolPicture(Planar planar, Packed packed, bool &failed);
    void GiveOrigin(_decoded_picture *picture);
    BOOL DecodeAudio(const decode_packet_fields &packet, const BYTE *bytes, _decoded_picture **out);
    BOOL DecodeVideo(const decode_packet_fields &packet, const BYTE *data, bool key, const BYTE *copyEnd,
                     _decoded_picture **out);
    bool RemakeVideoDecoder(uint16_t width, uint16_t height, uint32_t codec);
    _decoded_picture *TakePoolPicture();
    _decoded_picture *NewPoolPicture() const;
    void EmptyPool();
    void SetEmptyTimes(_decoded_picture *picture, const decode_packet_fields &packet) const;

    picture_video_format m_video{};  // width, height, output FOURCC, picture size
    int64_t m_audioFormat = -1;      // dwAudioFormat of the audio decoder; -1 none
    uint32_t m_videoCodec = 0;       // dwVideoFormat of the current stream; 0 none
    std::vector<short> m_pcm;        // made with the first audio decoder
    std::vector<_decoded_picture *> m_pool; // each holds one reference of the pool
    size_t m_cursor = 0;
    int m_lastLength = 0;
    std::unique_ptr<CAudioDecoderBase> m_audioDecoder;
    std::unique_ptr<CVideoDecoderBase> m_videoDecoder;
    uint32_t m_decoderCodec = 0;     // codec the video decoder was made for
    bool m_planar = false;           // 'YUY2' pictures decoded into planes
    uint64_t m_baseA = 0, m_baseB = 0; // times of the key frame of the last remake
    std::deque<picture_origin> m_origins; // frames fed whose pictures are still to come
    picture_origin m_lastOrigin{};        // of the last picture handed out
    SurfaceProbe m_probe;
};

// Reads the watermark of a key frame from the trailer at the end of its
// payload (n bytes from the payload's start to the end of the copy);
// clears watermark (17 bytes) when there is none.
void ReadWatermarkTrailer(const BYTE *payload, size_t n, char *watermark);
