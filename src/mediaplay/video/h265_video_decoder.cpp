#include "mediaplay/video/h265_video_decoder.h"

#include "mediaplay/video/h265_reorder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The decoder's messages are diagnostics only: shown, with their
// arguments, when KIVO_DEBUG is set.
void LogToDebugOutput(void *, int, const char *format, ...)
{
    if (!format || !std::getenv("KIVO_DEBUG"))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void *Allocate(void *, size_t size)
{
    return std::malloc(size);
}

void Release(void *, void *block)
{
    std::free(block);
}

// The references a decoder is first made for: enough for a recorder's
// stream with one or two. A stream's sequence parameter set that keeps
// more makes the decoder again, for what it keeps, before its first picture.
constexpr int32_t kFirstReferences = 2;

int32_t ReferencesFor(const videodec::h265_sequence_needs &needs)
{
    return int32_t(std::clamp<uint32_t>(needs.bufferedPictures, kFirstReferences, HEVCD_MAX_REF_NUM));
}

// Flush calls needed at most to drain one frame: the pending NAL unit, then
// the picture. More means the decoder is stuck; the frame gives no picture.
constexpr int kMaxFlushCalls = 8;

} // namespace

CH265VideoDecoder::~CH265VideoDecoder()
{
    Close();
}

BOOL CH265VideoDecoder::Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *)
{
    Close();
    if (!in)
        return FALSE;
    m_param = HEVCD_INIT_PARAM{};
    m_reorders = false;
    m_reorderDepth = 0;
    m_param.pUserData = nullptr;
    m_param.iMaxWidth = in->biWidth;
    m_param.iMaxHeight = in->biHeight;
    m_param.iMaxRefNum = kFirstReferences;
    m_param.eThreadType = HEVCD_SINGLE_THREAD;
    // Display order: a stream with B pictures leaves them in their true order.
    m_param.eOutputOrder = HEVCD_DISPLAY_ORDER;
    m_param.LogFxn = LogToDebugOutput;
    m_param.MallocFxn = Allocate;
    m_param.FreeFxn = Release;
    return Create() ? TRUE : FALSE;
}

bool CH265VideoDecoder::Create()
{
    HEVCD_HANDLE handle = nullptr;
    if (HEVCD_Create(&handle, &m_param) != HEVCD_OK)
        return false;
    m_handle = handle;
    return true;
}

bool CH265VideoDecoder::RemadeBy(const BYTE *data, int len) const
{
    videodec::h265_sequence_needs needs{};
    return data && len > 0 && videodec::H265SequenceNeeds(data, size_t(len), &needs) &&
           ReferencesFor(needs) > m_param.iMaxRefNum;
}

bool CH265VideoDecoder::DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture)
{
    videodec::h265_sequence_needs needs{};
    if (len > 0 && videodec::H265SequenceNeeds(data, size_t(len), &needs)) {
        m_reorderDepth = needs.reorderDepth;
        // A sequence that keeps more pictures than the decoder holds gets a
        // decoder that holds them: it begins at this frame, and what the
        // old one still held was drained before (RemadeBy).
        if (ReferencesFor(needs) > m_param.iMaxRefNum) {
            Close();
            m_param.iMaxRefNum = ReferencesFor(needs);
            if (!Create())
                return false;
        }
    }
    m_reorders = m_reorderDepth > 0;
    if (!DecodeCall(data, len, len < 1 ? HEVCD_DECODE_FLUSH : HEVCD_DECODE_NORMAL))
        return false;
    // The decoder finishes a picture only at the next picture's start; a
    // flush hands this frame's picture out now, and decoding goes on after it.
    // A flush hands out the lowest waiting picture even when a later frame
    // comes before it, so a stream that reorders is left to the decoder's
    // display-order bumping, a few frames late but in order.
    if (len > 0 && !m_reorders && !FlushToPicture())
        return false;
    TakePicture(got, picture);
    return true;
}

bool CH265VideoDecoder::DrainFrame(bool &got, videodec::decoded_planes &picture)
{
    m_outArgs.eDecodeStatus = HEVCD_STATUS_NO_PICTURE;
    if (!FlushToPicture())
        return false;
    TakePicture(got, picture);
    return true;
}

bool CH265VideoDecoder::FlushToPicture()
{
    for (int i = 0; m_outArgs.eDecodeStatus == HEVCD_STATUS_NO_PICTURE && i < kMaxFlushCalls; ++i) {
        if (!DecodeCall(nullptr, 0, HEVCD_DECODE_FLUSH))
            return false;
    }
    return true;
}

void CH265VideoDecoder::TakePicture(bool &got, videodec::decoded_planes &picture) const
{
    got = m_outArgs.eDecodeStatus == HEVCD_STATUS_PICTURE;
    if (got)
        picture = {m_outArgs.pY,          m_outArgs.pU,          m_outArgs.pV,        m_outArgs.uiDecWidth,
                   m_outArgs.uiDecHeight, m_outArgs.uiYStride, m_outArgs.uiUVStride};
}

bool CH265VideoDecoder::DecodeCall(const BYTE *data, int len, int mode)
{
    HEVCD_INARGS in{};
    in.pStream = data;
    in.iStreamLen = len;
    in.eDecodeMode = mode;
    // Result 1 only says the input was taken without finishing a picture.
    const HEVCD_ERROR result = HEVCD_Decode(m_handle, &in, &m_outArgs);
    return result == HEVCD_OK || result == HEVCD_NEED_MORE_DATA;
}

BOOL CH265VideoDecoder::Close()
{
    if (m_handle)
        HEVCD_Delete(m_handle);
    m_handle = nullptr;
    return TRUE;
}

BOOL CH265VideoDecoder::GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    return videodec::Yuy2OutputFormat(in, out);
}
