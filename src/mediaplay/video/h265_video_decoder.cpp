#include "mediaplay/video/h265_video_decoder.h"

#include <cstdio>
#include <cstdlib>

// The decoder library may be absent from a build; the adapter then fails to
// open instead of the whole player failing to load.
#pragma weak HEVCD_Create
#pragma weak HEVCD_Decode
#pragma weak HEVCD_Delete

namespace {

// The decoder's messages are diagnostics only: shown when KIVO_DEBUG is set.
void LogToDebugOutput(void *, int, const char *format, ...)
{
    if (format && std::getenv("KIVO_DEBUG"))
        std::fputs(format, stderr);
}

void *Allocate(void *, size_t size)
{
    return std::malloc(size);
}

void Release(void *, void *block)
{
    std::free(block);
}

bool DecoderPresent()
{
    return HEVCD_Create && HEVCD_Decode && HEVCD_Delete;
}

} // namespace

CH265VideoDecoder::~CH265VideoDecoder()
{
    Close();
}

BOOL CH265VideoDecoder::Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *)
{
    Close();
    if (!in || !DecoderPresent())
        return FALSE;
    m_param = HEVCD_INIT_PARAM{};
    m_param.pUserData = nullptr;
    m_param.iMaxWidth = in->biWidth;
    m_param.iMaxHeight = in->biHeight;
    m_param.iMaxRefNum = 2;
    m_param.eThreadType = HEVCD_SINGLE_THREAD;
    m_param.eOutputOrder = HEVCD_DECODE_ORDER;
    m_param.LogFxn = LogToDebugOutput;
    m_param.MallocFxn = Allocate;
    m_param.FreeFxn = Release;
    HEVCD_HANDLE handle = nullptr;
    if (HEVCD_Create(&handle, &m_param) != HEVCD_OK)
        return FALSE;
    m_handle = handle;
    return TRUE;
}

BOOL CH265VideoDecoder::Decode(const BYTE *data, int len, BYTE *out, int *pOutLen)
{
    if (!videodec::CheckDecodeArguments(data, len, out, pOutLen, "MediaDecoder\\H265VideoDecoder", 74) ||
        !m_handle)
        return FALSE;
    HEVCD_INARGS in{};
    in.pStream = data;
    in.iStreamLen = len;
    in.eDecodeMode = len < 1 ? HEVCD_DECODE_FLUSH : HEVCD_DECODE_NORMAL;
    if (HEVCD_Decode(m_handle, &in, &m_outArgs) != HEVCD_OK)
        return FALSE;
    if (m_outArgs.eDecodeStatus != HEVCD_STATUS_PICTURE)
        return TRUE;
    videodec::decoded_planes picture{m_outArgs.pY,         m_outArgs.pU,          m_outArgs.pV,
                                     m_outArgs.uiDecWidth, m_outArgs.uiDecHeight, m_outArgs.uiYStride,
                                     m_outArgs.uiUVStride};
    // out was sized for the stream's announced size; a smaller picture is
    // handed out with its own size.
    if (!videodec::PackYuy2(picture, uint32_t(m_param.iMaxWidth), uint32_t(m_param.iMaxHeight), out))
        return FALSE;
    *pOutLen = int(picture.width * picture.height * 2);
    return TRUE;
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
