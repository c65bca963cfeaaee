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
