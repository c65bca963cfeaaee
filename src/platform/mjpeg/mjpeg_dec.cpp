/*
 * Decodes one JPEG picture per call through libavcodec and hands out pointers to planar 4:2:0
 * data. A handle is created once, fed pictures, then destroyed. The decoded frame and the chroma
 * buffer live in the handle, so the returned planes are valid only until the next decode or the
 * destroy. Luma is passed on without a copy, and so is the chroma of 4:2:0 pictures, while 4:2:2
 * chroma is averaged into the handle's own buffer.
 */
#include "platform/mjpeg/mjpeg_dec.h"

#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

struct mjpeg_decoder {
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *incoming = nullptr;
    AVPacket *packet = nullptr;
    std::vector<uint8_t> chroma; // averaged U then V for 4:2:2 pictures
};

// The libav free functions accept null pointers, so this also cleans up a decoder whose creation
// stopped halfway.
void Free(mjpeg_decoder *decoder)
{
    avcodec_free_context(&decoder->context);
    av_frame_free(&decoder->frame);
    av_frame_free(&decoder->incoming);
    av_packet_free(&decoder->packet);
    delete decoder;
}

bool Is420(int format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV420P;
}

bool Is422(int format)
{
    return format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUV422P;
}

// Vertical pairs of 4:2:2 chroma rows averaged into one 4:2:0 row.
void HalveChroma(const AVFrame &frame, std::vector<uint8_t> &out, uint8_t *planes[2])
{
    // Both sizes round up so that odd pictures keep their last column and row: 5 x 5 luma gives 3
    // x 3 chroma, and out then holds 9 bytes of U followed by 9 of V.
    const int width = (frame.width + 1) / 2, rows = (frame.height + 1) / 2;
    out.resize(size_t(width) * rows * 2);
    for (int p = 0; p < 2; ++p) {
        const uint8_t *src = frame.data[1 + p];
        const int stride = frame.linesize[1 + p];
        uint8_t *dst = out.data() + size_t(p) * width * rows;
        planes[p] = dst;
        for (int r = 0; r < rows; ++r) {
            const uint8_t *a = src + size_t(2 * r) * stride;
            // With an odd height the last row has no partner and is averaged with itself: at
            // height 5, r = 2 would need row 5, which does not exist.
            const uint8_t *b = 2 * r + 1 < frame.height ? a + stride : a;
            for (int x = 0; x < width; ++x)
                dst[size_t(r) * width + x] = uint8_t((a[x] + b[x] + 1) / 2);
        }
    }
}

} // namespace

extern "C" MJPEG_HANDLE MJPEGDecCreate(const MJPEG_CREATE_PARAM *param)
{
    if (!param)
        return nullptr;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    auto *decoder = new (std::nothrow) mjpeg_decoder;
    if (!codec || !decoder) {
        delete decoder;
        return nullptr;
    }
    decoder->context = avcodec_alloc_context3(codec);
    decoder->frame = av_frame_alloc();
    decoder->incoming = av_frame_alloc();
    decoder->packet = av_packet_alloc();
    if (!decoder->context || !decoder->frame || !decoder->incoming || !decoder->packet) {
        Free(decoder);
        return nullptr;
    }
    // Frame threading delays output; with one thread the picture can be fetched in the call that
    // sent its packet.
    decoder->context->thread_count = 1;
    if (avcodec_open2(decoder->context, codec, nullptr) < 0) {
        Free(decoder);
        return nullptr;
    }
    return decoder;
}

extern "C" int MJPEGDecFrame(MJPEG_HANDLE handle, const uint8_t *data, int len, int, int,
                             MJPEG_OUTPUT_PICTURE *picture, int)
{
    auto *decoder = static_cast<mjpeg_decoder *>(handle);
    if (!decoder || !data || len <= 0 || !picture)
        return MJPEG_ERR_ARGUMENT;
    decoder->packet->data = const_cast<uint8_t *>(data);
    decoder->packet->size = len;
    int rc = avcodec_send_packet(decoder->context, decoder->packet);
    // The packet only borrows the caller's bytes, so the pointer is dropped on success and failure
    // alike.
    decoder->packet->data = nullptr;
    decoder->packet->size = 0;
    if (rc < 0)
        return MJPEG_ERR_DECODE;
    bool got = false;
    // avcodec_receive_frame clears its target even when nothing is left, so pictures arrive in
    // incoming and are then moved to frame. If several come out, the last one is kept.
    while (avcodec_receive_frame(decoder->context, decoder->incoming) == 0) {
        av_frame_unref(decoder->frame);
        av_frame_move_ref(decoder->frame, decoder->incoming);
        got = true;
    }
    if (!got)
        return MJPEG_ERR_DECODE;
    const AVFrame &frame = *decoder->frame;
    uint8_t *chroma[2] = {frame.data[1], frame.data[2]};
    uint32_t uvStride = uint32_t(frame.linesize[1]);
    uint32_t format;
    // The output has one stride for both chroma planes, so the planes can be passed on directly
    // only when their strides agree.
    if (Is420(frame.format) && frame.linesize[1] == frame.linesize[2]) {
        format = MJPEG_PICTURE_YUV420;
    } else if (Is422(frame.format)) {
        try {
            HalveChroma(frame, decoder->chroma, chroma);
        } catch (const std::bad_alloc &) {
            return MJPEG_ERR_MEMORY;
        }
        // The averaged rows are packed without padding, so their stride is the chroma width and
        // not the frame's linesize.
        uvStride = uint32_t((frame.width + 1) / 2);
        format = MJPEG_PICTURE_YUV422;
    } else {
        return MJPEG_ERR_UNSUPPORTED;
    }
    picture->pY = frame.data[0];
    picture->pU = chroma[0];
    picture->pV = chroma[1];
    picture->width = uint32_t(frame.width);
    picture->height = uint32_t(frame.height);
    picture->yStride = uint32_t(frame.linesize[0]);
    picture->uvStride = uvStride;
    picture->format = format;
    return MJPEG_OK;
}

extern "C" void MJPEGDecDestroy(MJPEG_HANDLE handle)
{
    if (handle)
        Free(static_cast<mjpeg_decoder *>(handle));
}
