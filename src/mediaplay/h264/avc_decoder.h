// One libavcodec H.264 decoder, single-threaded, fed one access unit at a time.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// A decoded 4:2:0 picture; the planes stay valid until the next Decode.
struct h264_picture {
    const uint8_t *plane[3] = {nullptr, nullptr, nullptr}; // Y, U, V
    int lineSize[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
};

class CAvcDecoder {
public:
    CAvcDecoder() = default;
    ~CAvcDecoder();
    CAvcDecoder(const CAvcDecoder &) = delete;
    CAvcDecoder &operator=(const CAvcDecoder &) = delete;

    bool Open();
    // True when the access unit produced a picture in a 4:2:0 layout; other
    // layouts (4:2:2, 4:4:4, deeper samples) are refused, since every
    // consumer of the picture reads 4:2:0 planes.
    bool Decode(const uint8_t *data, int size, h264_picture &picture);

private:
    void Close();

    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;    // the picture handed out
    AVFrame *m_incoming = nullptr; // receives, so a failed receive keeps m_frame
    AVPacket *m_packet = nullptr;
};
