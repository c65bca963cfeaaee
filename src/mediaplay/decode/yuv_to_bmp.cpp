/*
 * Turns a YUY2 or YV12 picture into 24-bit pixels and, on request, a BMP file. YUVConvertToBMP
 * checks the picture, fills in header and size, and hands the rows to the converter for its
 * format, which computes each pixel with PutPixel. YUVConvertToBMPFile calls it twice, first
 * without a buffer to learn the size and then to fill one, and opens the file only after both have
 * worked.
 */
#include "mediaplay/decode/yuv_to_bmp.h"

#include "common/bmp_file.h"
#include "common/share_manager.h"
#include "mediaplay/video/video_decoder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char kYuvToBmpSource[] = "MediaManager\\YUVConvert";
// At this cap the largest image takes 16384 * 16384 * 3 = 805306368 bytes, which still fits the
// int32_t sizes below.
constexpr int32_t kMaxSide = 16384;

// The weights of one conversion: R = Y + rv V', G = Y - gu U' - gv V', B = Y + bu U'.
struct yuv_weights {
    float rv, gu, gv, bu;
};
// Both formats share the green weight of U; the planar format once used
// twice this value, which tinted every snapshot.
constexpr yuv_weights kYuy2Weights{1.4075f, 0.3455f, 0.7169f, 1.779f};
constexpr yuv_weights kYv12Weights{1.370705f, 0.3455f, 0.703125f, 1.732446f};

BYTE ClampToByte(float value)
{
    // Clamping comes first because converting an out-of-range float to BYTE is undefined; the
    // conversion then drops the fraction.
    return BYTE(std::clamp(value, 0.0f, 255.0f));
}

void PutPixel(BYTE *d, int y, int u, int v, const yuv_weights &w)
{
    // Chroma is centred on 128. With the YUY2 weights, y = 100, u = 128, v = 228 gives B = 100, G
    // = 28 (from 28.31) and R = 240 (from 240.75).
    const float fy = float(y), fu = float(u) - 128.0f, fv = float(v) - 128.0f;
    d[0] = ClampToByte(fy + w.bu * fu);
    d[1] = ClampToByte(fy - w.gu * fu - w.gv * fv);
    d[2] = ClampToByte(fy + w.rv * fv);
}

void ConvertYuy2(const BYTE *src, int width, int height, BYTE *out)
{
    for (int row = 0; row < height; ++row) {
        const BYTE *s = src + size_t(row) * width * 2;
        BYTE *d = out + size_t(height - 1 - row) * width * 3;
        for (int x = 0; x < width; x += 2, s += 4, d += 6) {
            // Four bytes Y0 U Y1 V make two pixels that share U and V, so an odd width would write
            // past the row; SourceBytes refuses it.
            PutPixel(d, s[0], s[1], s[3], kYuy2Weights);
            PutPixel(d + 3, s[2], s[1], s[3], kYuy2Weights);
        }
    }
}

void ConvertYv12(const BYTE *src, int width, int height, BYTE *out)
{
    const size_t chromaWidth = size_t(width / 2);
    // V comes before U. For 4 x 4 pixels, luma takes bytes 0 to 15, V starts at 16 and U at 20, 24
    // bytes in all.
    const BYTE *vPlane = src + size_t(width) * height;
    const BYTE *uPlane = vPlane + chromaWidth * (height / 2);
    for (int row = 0; row < height; ++row) {
        const BYTE *y = src + size_t(row) * width;
        const BYTE *v = vPlane + size_t(row / 2) * chromaWidth, *u = uPlane + size_t(row / 2) * chromaWidth;
        BYTE *d = out + size_t(height - 1 - row) * width * 3;
        for (int x = 0; x < width; ++x, d += 3)
            PutPixel(d, y[x], u[x / 2], v[x / 2], kYv12Weights);
    }
}

// Bytes the picture needs, or 0 when its size cannot be converted.
size_t SourceBytes(uint32_t format, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    const size_t pixels = size_t(width) * size_t(height);
    if (format == VIDEO_OUTPUT_YUY2)
        return width % 2 ? 0 : pixels * 2;
    if (format == PICTURE_FORMAT_YV12)
        return width % 2 || height % 2 ? 0 : pixels * 3 / 2;
    return 0;
}

} // namespace

BOOL YUVConvertToBMP(BITMAPINFOHEADER *header, const BYTE *data, int len, const _media_picture_info *pic, BYTE *out,
                     int *pInOutLen)
{
    if (!data || len == 0) {
        CShareManager::ReportAssert(kYuvToBmpSource, "data != NULL && len != 0", ReportId(40));
        return FALSE;
    }
    if (!header || !pic || !pInOutLen)
        return FALSE;
    if (pic->nFormat != VIDEO_OUTPUT_YUY2 && pic->nFormat != PICTURE_FORMAT_YV12) {
        CShareManager::ReportAssert(kYuvToBmpSource, "unknown picture format", ReportId(95));
        return FALSE;
    }
    const size_t needed = SourceBytes(pic->nFormat, pic->nWidth, pic->nHeight);
    if (needed == 0 || len < 0 || size_t(len) < needed)
        return FALSE;
    const int32_t image = pic->nWidth * pic->nHeight * 3; // fits: both sides are capped
    *header = BITMAPINFOHEADER{};
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = pic->nWidth;
    header->biHeight = pic->nHeight;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biSizeImage = uint32_t(image);
    // Read the caller's capacity before the needed size replaces it. A call with no buffer or a
    // short one returns FALSE but still leaves header and size filled in.
    const int given = *pInOutLen;
    *pInOutLen = image;
    if (!out || given < image)
        return FALSE;
    if (pic->nFormat == VIDEO_OUTPUT_YUY2)
        ConvertYuy2(data, pic->nWidth, pic->nHeight, out);
    else
        ConvertYv12(data, pic->nWidth, pic->nHeight, out);
    return TRUE;
}

BOOL YUVConvertToBMPFile(const BYTE *data, const _media_picture_info *pic, int len, const char *path)
{
    if (!pic || !path)
        return FALSE;
    // The first call only learns the size, and refuses what cannot be converted.
    BITMAPINFOHEADER info{};
    int size = 0;
    YUVConvertToBMP(&info, data, len, pic, nullptr, &size);
    // The call above returns FALSE even for a good picture, since out is null; a size above 0 is
    // the sign of success.
    if (size <= 0)
        return FALSE;
    std::vector<BYTE> pixels(static_cast<size_t>(size));
    if (!YUVConvertToBMP(&info, data, len, pic, pixels.data(), &size))
        return FALSE;
    FILE *f = std::fopen(path, "wb+");
    if (!f)
        return FALSE;
    const std::vector<uint8_t> file = BmpFileBytes(info.biWidth, info.biHeight, info.biBitCount, pixels.data(),
                                                   pixels.size());
    bool ok = std::fwrite(file.data(), file.size(), 1, f) == 1;
    // fclose stands first so that the file is closed after a failed write too, and an error while
    // flushing counts as failure.
    ok = std::fclose(f) == 0 && ok;
    return ok ? TRUE : FALSE;
}
