/*
 * Lends the MJPEG library's decoded planes to the base class, which packs or copies them for the
 * caller. GetOutputFormat records the announced size and must run before Open, which ignores both
 * of its headers: with the size still zero, MaxWidth and MaxHeight refuse every picture.
 */
#include "mediaplay/video/mjpeg_video_decoder.h"

namespace {

// Picture codes up to this one are 4:2:0 planes the adapter packs.
constexpr uint32_t kLastPackedFormat = 4;

} // namespace

CMJPEGVideoDecoder::~CMJPEGVideoDecoder()
{
    Close();
}

BOOL CMJPEGVideoDecoder::GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    if (!videodec::Yuy2OutputFormat(in, out))
        return FALSE;
    m_width = uint32_t(in->biWidth);
    m_height = uint32_t(in->biHeight);
    return TRUE;
}

BOOL CMJPEGVideoDecoder::Open(BITMAPINFOHEADER *, BITMAPINFOHEADER *)
{
    Close();
    MJPEG_CREATE_PARAM param{};
    param.width = m_width;
    param.height = m_height;
    m_handle = MJPEGDecCreate(&param);
    return m_handle != nullptr;
}

bool CMJPEGVideoDecoder::DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture)
{
    if (MJPEGDecFrame(m_handle, data, len, 0, 0, &m_picture, 0) != MJPEG_OK)
        return false;
    // A picture in another layout still counts as a successful call: got is false and the caller's
    // output stays untouched.
    got = m_picture.format <= kLastPackedFormat;
    if (got)
        picture = {m_picture.pY,     m_picture.pU,      m_picture.pV,      m_picture.width,
                   m_picture.height, m_picture.yStride, m_picture.uvStride};
    return true;
}

BOOL CMJPEGVideoDecoder::Close()
{
    if (m_handle)
        MJPEGDecDestroy(m_handle);
    m_handle = nullptr;
    return TRUE;
}
