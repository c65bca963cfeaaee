/*
 * Turns H.264 access units into 4:2:0 pictures through libavcodec's send and receive calls. Open
 * allocates the context, two frames and a packet, which are reused until Close; Decode fails until
 * Open has succeeded. The picture handed out points into m_frame without a copy, so its planes end
 * with the next frame received or with Close.
 */
#include "mediaplay/h264/avc_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

CAvcDecoder::~CAvcDecoder()
{
    Close();
}

bool CAvcDecoder::Open()
{
    Close();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_incoming = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_incoming || !m_packet) {
        Close();
        return false;
    }
    // Parallelism comes from one decode thread per port, not from here.
    m_context->thread_count = 1;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        Close();
        return false;
    }
    return true;
}

void CAvcDecoder::Close()
{
    // These calls accept null and reset the pointer, so Close also serves a half-finished Open and
    // may run twice.
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    av_frame_free(&m_incoming);
    av_packet_free(&m_packet);
}

bool CAvcDecoder::Decode(const uint8_t *data, int size, h264_picture &picture)
{
    // An empty packet would put the decoder into draining.
    if (!m_context || !data || size <= 0)
        return false;
    // Not reference-counted: libavcodec copies it and pads the copy.
    m_packet->data = const_cast<uint8_t *>(data);
    m_packet->size = size;
    int rc = avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (rc < 0)
        return false;
    bool got = false;
    // Empties the decoder; when several frames come out, the last one is kept. The unref must come
    // first, because av_frame_move_ref overwrites its target without releasing it.
    while (avcodec_receive_frame(m_context, m_incoming) == 0) {
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, m_incoming);
        got = true;
    }
    if (!got)
        return false;
    if (m_frame->format != AV_PIX_FMT_YUV420P && m_frame->format != AV_PIX_FMT_YUVJ420P)
        return false;
    for (int i = 0; i < 3; ++i) {
        picture.plane[i] = m_frame->data[i];
        picture.lineSize[i] = m_frame->linesize[i];
    }
    picture.width = m_frame->width;
    picture.height = m_frame->height;
    return picture.width > 0 && picture.height > 0;
}
