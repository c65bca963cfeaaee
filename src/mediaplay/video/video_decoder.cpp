/*
 * Makes the adapter for a codec code and turns the 4:2:0 planes an adapter decodes into what
 * callers take: packed YUY2 through PackInto, or contiguous I420 through CopyInto. The decoding
 * and draining calls check their arguments and Ready first, then let DecodeFrame or DrainFrame
 * describe a picture that still lies in the library's memory. Output buffers come without a size,
 * so MaxWidth and MaxHeight, the announced size, are what bounds the writing.
 */
#include "mediaplay/video/video_decoder.h"

#include "common/share_manager.h"
#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/video/yuy2_pack.h"
#include "platform/cpu.h"
#include "mediaplay/video/h264_video_decoder.h"
#include "mediaplay/video/h265_video_decoder.h"
#include "mediaplay/video/mjpeg_video_decoder.h"

#include <cstdio>
#include <cstring>

// The H.265 and MJPEG adapters come back without a library handle, so their Decode fails until
// Open has succeeded.
std::unique_ptr<CVideoDecoderBase> CreateVideoDecoder(DWORD dwVideoFormat)
{
    switch (dwVideoFormat) {
    case VIDEO_FORMAT_H264: return std::make_unique<CH264VideoDecoder>();
    case VIDEO_FORMAT_HEVC: return std::make_unique<CH265VideoDecoder>();
    case VIDEO_FORMAT_MJPG: return std::make_unique<CMJPEGVideoDecoder>();
    default: break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "MediaPlay创建视频解码器失败: dwVideoFormat = %d\n", int(dwVideoFormat));
    CShareManager::ReportAssert("MediaDecoder\\DecoderFactory", text, ReportId(84));
    return nullptr;
}

namespace videodec {

bool CheckDecodeArguments(const BYTE *data, int len, const BYTE *out, const int *pOutLen, const char *source,
                          int line)
{
    if (!data)
        CShareManager::ReportAssert(source, "data != NULL", line);
    if (len == 0)
        CShareManager::ReportAssert(source, "len != 0", line);
    if (!out)
        CShareManager::ReportAssert(source, "out != NULL", line);
    if (!pOutLen)
        CShareManager::ReportAssert(source, "pOutLen != NULL", line);
    // Null data and a zero length are reported but do not fail the check; the H.265 adapter
    // answers a length below 1 with a flush.
    return out && pOutLen;
}

BOOL Yuy2OutputFormat(const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    // Up to 65535 a side still fits the uint16_t in which DecodePlanes returns a picture's size.
    // Negative heights are refused, as rows here run top-down.
    if (!in || !out || in->biWidth <= 0 || in->biHeight <= 0 || in->biWidth > 65535 || in->biHeight > 65535)
        return FALSE;
    *out = *in;
    out->biCompression = VIDEO_OUTPUT_YUY2;
    out->biSizeImage = uint32_t(in->biWidth) * uint32_t(in->biHeight) * 2;
    return TRUE;
}

namespace {

// Row pairs share one chroma row, so both sides must be even.
bool Packable(const decoded_planes &p, uint32_t maxWidth, uint32_t maxHeight, const BYTE *out)
{
    // A stride may be wider than its row, never narrower; a chroma row needs half the luma width.
    return p.width <= maxWidth && p.height <= maxHeight && p.width != 0 && p.height != 0 && p.width % 2 == 0 &&
           p.height % 2 == 0 && p.y && p.u && p.v && p.yStride >= p.width && p.uvStride >= p.width / 2 && out;
}

// Copies rows of bytes into rows stride apart and zeroes what is left of
// total rows and of each row.
void CopyRows(BYTE *dst, size_t stride, size_t total, const uint8_t *src, size_t srcStride, size_t bytes, size_t rows)
{
    // bytes must not exceed stride, nor rows exceed total, or the unsigned subtractions below wrap
    // to huge lengths. Packable has made sure of both before CopyPlanes gets here.
    for (size_t r = 0; r < rows; ++r) {
        std::memcpy(dst + r * stride, src + r * srcStride, bytes);
        std::memset(dst + r * stride + bytes, 0, stride - bytes);
    }
    std::memset(dst + rows * stride, 0, (total - rows) * stride);
}

} // namespace

bool CopyPlanes(const decoded_planes &p, uint32_t maxWidth, uint32_t maxHeight, BYTE *out)
{
    // The output size must be even as well, because its chroma planes take exactly half of each
    // side.
    if (!Packable(p, maxWidth, maxHeight, out) || maxWidth % 2 || maxHeight % 2)
        return false;
    const size_t w = maxWidth, h = maxHeight;
    // For an announced 1920 x 1088, U starts at byte 2088960, V at 2611200, and the planes end at
    // 3133440. A picture of 1080 lines leaves the last 8 luma rows and the last 4 rows of each
    // chroma plane zero.
    CopyRows(out, w, h, p.y, p.yStride, p.width, p.height);
    CopyRows(out + w * h, w / 2, h / 2, p.u, p.uvStride, p.width / 2, p.height / 2);
    CopyRows(out + w * h + (w / 2) * (h / 2), w / 2, h / 2, p.v, p.uvStride, p.width / 2, p.height / 2);
    return true;
}

bool PackYuy2(const decoded_planes &p, uint32_t maxWidth, uint32_t maxHeight, BYTE *out)
{
    if (!Packable(p, maxWidth, maxHeight, out))
        return false;
    // Chosen at the first call and kept for the process, so a later change of KIVO_FORCE_PORTABLE
    // has no effect here.
    static const Yuy2RowPairFn pack = SelectYuy2RowPair();
    // Rows lie at the picture's own width, not at maxWidth, so the result has no gaps: 1920 x 1080
    // fills 4147200 bytes.
    const size_t rowBytes = size_t(p.width) * 2;
    // Pair k takes luma rows 2k and 2k + 1 and chroma row k. Packable demands an even height, so
    // no row is left over.
    for (uint32_t k = 0; k < p.height / 2; ++k) {
        const uint8_t *y0 = p.y + size_t(2 * k) * p.yStride;
        BYTE *row0 = out + size_t(2 * k) * rowBytes;
        pack(y0, y0 + p.yStride, p.u + size_t(k) * p.uvStride, p.v + size_t(k) * p.uvStride, p.width / 2, row0,
             row0 + rowBytes);
    }
    return true;
}

} // namespace videodec

// Also finishes the rows for the SSE2 member, so pairs may be 0, which writes nothing. Luma 10 20
// with U 5 and V 7 becomes 10 5 20 7.
void PackYuy2RowPairPortable(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, uint32_t pairs,
                             uint8_t *row0, uint8_t *row1)
{
    for (uint32_t i = 0; i < pairs; ++i) {
        row0[4 * i] = y0[2 * i];
        row0[4 * i + 2] = y0[2 * i + 1];
        row1[4 * i] = y1[2 * i];
        row1[4 * i + 2] = y1[2 * i + 1];
        row0[4 * i + 1] = row1[4 * i + 1] = u[i];
        row0[4 * i + 3] = row1[4 * i + 3] = v[i];
    }
}

Yuy2RowPairFn SelectYuy2RowPair()
{
    if (!plat::ForcePortable() && plat::GetCpuFeatures().sse2)
        return PackYuy2RowPairSse2;
    return PackYuy2RowPairPortable;
}

namespace {

// Packs a picture an adapter gave (or none) into out, as Decode hands it out.
BOOL PackInto(const videodec::decoded_planes &picture, bool got, uint32_t maxWidth, uint32_t maxHeight, BYTE *out,
              int *pOutLen)
{
    if (!got)
        return TRUE;
    // out was sized for the stream's announced size; a smaller picture is
    // handed out with its own size.
    if (!videodec::PackYuy2(picture, maxWidth, maxHeight, out))
        return FALSE;
    *pOutLen = int(picture.width * picture.height * 2);
    return TRUE;
}

// The planar counterpart of PackInto. The size is written only after the copy succeeded, and the
// casts keep it whole as long as the announced size is one that Yuy2OutputFormat accepts.
BOOL CopyInto(const videodec::decoded_planes &picture, bool got, uint32_t maxWidth, uint32_t maxHeight, BYTE *planes,
              uint16_t *width, uint16_t *height)
{
    if (!got)
        return TRUE;
    if (!videodec::CopyPlanes(picture, maxWidth, maxHeight, planes))
        return FALSE;
    *width = uint16_t(picture.width);
    *height = uint16_t(picture.height);
    return TRUE;
}

} // namespace

BOOL CPlanarVideoDecoder::Decode(const BYTE *data, int len, BYTE *out, int *pOutLen)
{
    // The arguments are checked before Ready, so missing ones are reported even when no decoder is
    // open.
    if (!videodec::CheckDecodeArguments(data, len, out, pOutLen, Source(), SourceLine()) || !Ready())
        return FALSE;
    bool got = false;
    videodec::decoded_planes picture{};
    if (!DecodeFrame(data, len, got, picture))
        return FALSE;
    return PackInto(picture, got, MaxWidth(), MaxHeight(), out, pOutLen);
}

// Gives at most one picture a call; to empty the decoder, repeat it until the length stays
// untouched.
BOOL CPlanarVideoDecoder::Drain(BYTE *out, int *pOutLen)
{
    bool got = false;
    videodec::decoded_planes picture{};
    if (!out || !pOutLen || !Ready() || !DrainFrame(got, picture))
        return FALSE;
    return PackInto(picture, got, MaxWidth(), MaxHeight(), out, pOutLen);
}

BOOL CPlanarVideoDecoder::DrainPlanes(BYTE *planes, uint16_t *width, uint16_t *height)
{
    bool got = false;
    videodec::decoded_planes picture{};
    if (!planes || !width || !height || !Ready() || !DrainFrame(got, picture))
        return FALSE;
    return CopyInto(picture, got, MaxWidth(), MaxHeight(), planes, width, height);
}

BOOL CPlanarVideoDecoder::DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height)
{
    // The shared check wants a length to write to, which this path lacks, so a local one satisfies
    // it. A missing width or height fails without a report.
    int none = 0;
    if (!videodec::CheckDecodeArguments(data, len, planes, &none, Source(), SourceLine()) || !Ready() || !width ||
        !height)
        return FALSE;
    bool got = false;
    videodec::decoded_planes picture{};
    if (!DecodeFrame(data, len, got, picture))
        return FALSE;
    return CopyInto(picture, got, MaxWidth(), MaxHeight(), planes, width, height);
}

BITMAPINFOHEADER PlanarOutputFormat(const BITMAPINFOHEADER &in)
{
    BITMAPINFOHEADER out = in;
    out.biSize = sizeof out;
    // Each pixel takes 8 bits of luma, and each 2 x 2 block shares 16 bits of chroma, 4 more per
    // pixel.
    out.biBitCount = 12;
    out.biCompression = VIDEO_OUTPUT_I420;
    // A negative height counts by its magnitude here, while biHeight itself keeps its sign.
    out.biSizeImage = uint32_t(PlanesBytes(uint32_t(in.biWidth), uint32_t(in.biHeight < 0 ? -in.biHeight : in.biHeight)));
    return out;
}
