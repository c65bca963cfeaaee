/*
 * Adapts the decoder object to the common decoder interface, turning its 0-for-success results
 * into BOOL. Open has to come before either decode call, because the headers it hands over set the
 * picture's size and layout.
 */
#include "mediaplay/video/h264_video_decoder.h"

BOOL CH264VideoDecoder::Decode(const BYTE *data, int len, BYTE *out, int *pOutLen)
{
    // The driver itself refuses what is missing, so the call goes on.
    videodec::CheckDecodeArguments(data, len, out, pOutLen, "MediaDecoder\\H264VideoDecoder", 21);
    long written = 0;
    if (m_decoder.decDecode(const_cast<BYTE *>(data), len, out, &written, 1) != 0)
        return FALSE;
    if (pOutLen)
        *pOutLen = int(written);
    return TRUE;
}

BOOL CH264VideoDecoder::DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height)
{
    // Stands in for the length argument of the shared check, as this call has no length to return.
    int none = 0;
    videodec::CheckDecodeArguments(data, len, planes, &none, "MediaDecoder\\H264VideoDecoder", 21);
    // The size returned is that of the opened output header; a negative height, meaning top-down
    // rows, is returned as positive.
    const BITMAPINFOHEADER out = m_decoder.GetDeCompressBmpInfo();
    long written = 0;
    if (!width || !height || out.biCompression != VIDEO_OUTPUT_I420 ||
        m_decoder.decDecode(const_cast<BYTE *>(data), len, planes, &written, 1) != 0)
        return FALSE;
    *width = uint16_t(out.biWidth);
    *height = uint16_t(out.biHeight < 0 ? -out.biHeight : out.biHeight);
    return TRUE;
}

BOOL CH264VideoDecoder::Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    return m_decoder.decBegin(in, out) == 0;
}

BOOL CH264VideoDecoder::Close()
{
    m_decoder.decEnd();
    return TRUE;
}

BOOL CH264VideoDecoder::GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    return m_decoder.decGetFormat(in, out) == 0;
}
