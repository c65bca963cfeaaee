// A stand-in for the HEVC decoder library with the same interface, decoding
// with libavcodec, so the H.265 adapter can be tested before the library
// exists. Only what the adapter relies on is modelled, with the checks a
// real decoder makes of its open parameters: a sequence larger than the
// maximum size or needing more reference pictures than the maximum is
// refused, and in decode order every picture comes out of the call that
// decoded it (libavcodec is told the stream needs no reordering).
#include "hevc_sps.h"
#include "hevcd.h"

#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr uint32_t kLiveMagic = 0x11335577;

struct double_decoder {
    uint32_t magic;
    HEVCD_INIT_PARAM param;
    AVCodecContext *context;
    AVFrame *frame;
    AVPacket *packet;
    bool draining;
};

void Release(double_decoder *d)
{
    avcodec_free_context(&d->context);
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    HEVCD_FREE_FXN freeFxn = d->param.FreeFxn;
    void *user = d->param.pUserData;
    d->~double_decoder();
    freeFxn(user, d);
}

// One picture per call, as the decoder hands them out.
bool ReceiveOne(double_decoder *d)
{
    return avcodec_receive_frame(d->context, d->frame) == 0;
}

HEVCD_ERROR FillPicture(double_decoder *d, HEVCD_OUTARGS *out)
{
    const AVFrame &f = *d->frame;
    if (f.format != AV_PIX_FMT_YUV420P || f.linesize[1] != f.linesize[2])
        return HEVCD_ERR_SLICE_DATA;
    out->pUserData = d->param.pUserData;
    out->eDecodeStatus = HEVCD_STATUS_PICTURE;
    out->uiDecWidth = uint32_t(f.width);
    out->uiDecHeight = uint32_t(f.height);
    out->uiYStride = uint32_t(f.linesize[0]);
    out->uiUVStride = uint32_t(f.linesize[1]);
    out->pY = f.data[0];
    out->pU = f.data[1];
    out->pV = f.data[2];
    return HEVCD_OK;
}

// Checks every sequence parameter set of the input against the open
// parameters. In decode order the stream goes to libavcodec rewritten, each
// SPS without its reordering, so that every picture comes out at once.
bool Admit(const double_decoder *d, const uint8_t *data, size_t length, std::vector<uint8_t> &rewritten)
{
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    bool hasSps = false;
    std::vector<uint8_t> stream, sps;
    for (const hevcdouble::nal_unit &nal : hevcdouble::SplitNalUnits(data, length)) {
        stream.insert(stream.end(), kStartCode, kStartCode + sizeof kStartCode);
        hevcdouble::sps_info info;
        if (hevcdouble::NalType(nal) != hevcdouble::NAL_SPS) {
            stream.insert(stream.end(), nal.data, nal.data + nal.length);
            continue;
        }
        if (!hevcdouble::ReadSps(nal, info) || info.width > unsigned(d->param.iMaxWidth) ||
            info.height > unsigned(d->param.iMaxHeight) || info.maxDecPicBufferingMinus1 > unsigned(d->param.iMaxRefNum))
            return false;
        hasSps = true;
        info.maxNumReorderPics = 0;
        info.maxLatencyIncreasePlus1 = 0;
        if (d->param.eOutputOrder != HEVCD_DECODE_ORDER || !hevcdouble::RewriteSpsOrdering(nal, info, sps))
            sps.assign(nal.data, nal.data + nal.length);
        stream.insert(stream.end(), sps.begin(), sps.end());
    }
    if (hasSps && d->param.eOutputOrder == HEVCD_DECODE_ORDER)
        rewritten.swap(stream);
    return true;
}

} // namespace

extern "C" HEVCD_ERROR HEVCD_Create(HEVCD_HANDLE *phDecoder, HEVCD_INIT_PARAM *p)
{
    if (!phDecoder || !p)
        return HEVCD_ERR_NULL_ARG;
    if (!p->LogFxn)
        return HEVCD_ERR_LOG_FXN;
    if (!p->MallocFxn)
        return HEVCD_ERR_MALLOC_FXN;
    if (!p->FreeFxn)
        return HEVCD_ERR_FREE_FXN;
    if (p->iMaxWidth < HEVCD_MIN_SIZE || p->iMaxWidth > HEVCD_MAX_WIDTH)
        return HEVCD_ERR_WIDTH;
    if (p->iMaxHeight < HEVCD_MIN_SIZE || p->iMaxHeight > HEVCD_MAX_HEIGHT)
        return HEVCD_ERR_HEIGHT;
    if (p->iMaxRefNum > HEVCD_MAX_REF_NUM)
        return HEVCD_ERR_REF_NUM;
    if (p->eThreadType != HEVCD_SINGLE_THREAD && p->eThreadType != HEVCD_MULTI_THREAD)
        return HEVCD_ERR_THREAD_TYPE;
    void *block = p->MallocFxn(p->pUserData, sizeof(double_decoder));
    if (!block)
        return HEVCD_ERR_MALLOC;
    auto *d = new (block) double_decoder{0, *p, nullptr, nullptr, nullptr, false};
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    d->context = avcodec_alloc_context3(codec);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->context || !d->frame || !d->packet) {
        Release(d);
        return HEVCD_ERR_MALLOC;
    }
    d->context->thread_count = 1;
    if (avcodec_open2(d->context, codec, nullptr) < 0) {
        Release(d);
        return HEVCD_ERR_MALLOC;
    }
    d->magic = kLiveMagic;
    *phDecoder = d;
    return HEVCD_OK;
}

extern "C" HEVCD_ERROR HEVCD_Decode(HEVCD_HANDLE h, HEVCD_INARGS *in, HEVCD_OUTARGS *out)
{
    auto *d = static_cast<double_decoder *>(h);
    if (!d)
        return HEVCD_ERR_NULL_ARG;
    if (d->magic != kLiveMagic)
        return HEVCD_ERR_NOT_LIVE;
    if (!in || !out)
        return HEVCD_ERR_NULL_ARG;
    if (!in->pStream && in->eDecodeMode != HEVCD_DECODE_FLUSH)
        return HEVCD_ERR_STREAM_NULL;
    out->eDecodeStatus = HEVCD_STATUS_ERROR;
    if (in->eDecodeMode == HEVCD_DECODE_FLUSH) {
        if (!d->draining) {
            avcodec_send_packet(d->context, nullptr);
            d->draining = true;
        }
        if (!ReceiveOne(d)) {
            out->eDecodeStatus = HEVCD_STATUS_FLUSHED;
            return HEVCD_OK;
        }
        return FillPicture(d, out);
    }
    if (d->draining) {
        avcodec_flush_buffers(d->context);
        d->draining = false;
    }
    out->uiBytesConsumed = 0;
    if (in->iStreamLen > 0) {
        std::vector<uint8_t> stream;
        if (!Admit(d, in->pStream, size_t(in->iStreamLen), stream))
            return HEVCD_ERR_SPS;
        d->packet->data = stream.empty() ? const_cast<uint8_t *>(in->pStream) : stream.data();
        d->packet->size = stream.empty() ? in->iStreamLen : int(stream.size());
        int rc = avcodec_send_packet(d->context, d->packet);
        d->packet->data = nullptr;
        d->packet->size = 0;
        if (rc < 0)
            return HEVCD_ERR_SLICE_DATA;
        out->uiBytesConsumed = uint32_t(in->iStreamLen);
    }
    if (ReceiveOne(d))
        return FillPicture(d, out);
    out->eDecodeStatus = HEVCD_STATUS_NO_PICTURE;
    return HEVCD_NEED_MORE_DATA;
}

extern "C" HEVCD_ERROR HEVCD_Delete(HEVCD_HANDLE h)
{
    auto *d = static_cast<double_decoder *>(h);
    if (!d)
        return HEVCD_ERR_NULL_ARG;
    if (d->magic != kLiveMagic)
        return HEVCD_ERR_NOT_LIVE;
    d->magic = 0;
    Release(d);
    return HEVCD_OK;
}
