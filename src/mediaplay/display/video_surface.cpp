/*
 * Turns one port's decoded picture into pixels of a window's back buffer, using libswscale for
 * both colour conversion and scaling. UpdateFormat must accept a format first: Create judges it,
 * and m_format, m_source and m_drawable then hold what Draw relies on. SetSourceRect narrows the
 * part shown until the next change of format. Draw picks the planes, strides and pixel format for
 * planar 4:2:0, packed YUY2 or bottom-up RGB input, then scales straight into the buffer or by way
 * of m_scaled.
 */
#include "mediaplay/display/video_surface.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/video/video_decoder.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}


namespace {

// Failure codes kept from the surface calls the messages were made for.
constexpr uint32_t kInvalidPixelFormat = 0x88760091;

// Bytes of one row of an RGB picture: rows are padded to 4 bytes.
uint32_t RgbStride(uint32_t width, uint32_t bits)
{
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 of data.
    return (width * bits + 31) / 32 * 4;
}

} // namespace

CVideoSurface::~CVideoSurface()
{
    sws_freeContext(m_scaler);
}

bool CVideoSurface::UpdateFormat(const picture_video_format &format)
{
    // True is returned only when the surface was remade, which makes the caller run its resolution
    // callback and layout; an unchanged format has to stay false.
    if (format.width == m_format.width && format.height == m_format.height && format.fourcc == m_format.fourcc)
        return false;
    const int result = Create(format);
    if (result == 0) {
        m_format = format;
        // A new format drops the region set by SetSourceRect, which may not fit the new size.
        m_source = RECT{0, 0, format.width, format.height};
        m_lineLength = uint32_t(format.width) * 2;
        return true;
    }
    // The reset below makes pictureSize zero again, so a run of bad pictures after a good one is
    // reported once, not for each picture.
    if (m_format.pictureSize == 0)
        return false; // the first picture: silent
    mpdisplay::Report(mpdisplay::kSurfaceSource, __LINE__,
                      "MediaPlay创建视频表面失败: hResult = %u, BmpInfo.biCompression = %d, BmpInfo.biWidth = %d, "
                      "BmpInfo.biHeight = %d\n",
                      kInvalidPixelFormat, int(format.fourcc), int(format.width), int(format.height));
    m_format = picture_video_format{};
    m_source = RECT{};
    m_lineLength = 0;
    m_made = false;
    m_drawable = false;
    return false;
}

int CVideoSurface::Create(const picture_video_format &format)
{
    // Cleared first, so each early return leaves a surface that Draw refuses. A result of 0 means
    // the format is accepted, which may still leave m_drawable false.
    m_made = false;
    m_drawable = false;
    if (format.width == 0 || format.height == 0)
        return 1;
    const uint64_t pixels = uint64_t(format.width) * format.height;
    uint64_t needed = 0;
    if (format.fourcc == 0) {
        // The depth is worked out from the byte count; integer division swallows the row padding.
        // 1918 x 1080 at 24 bits has rows of 5756 bytes, and 46048 / 1918 is 24.
        const uint64_t bits = uint64_t(format.pictureSize) * 8 / pixels;
        if (bits != 24 && bits != 32) {
            DISPLAY_CHECK("BmpInfo.biBitCount == 24 || BmpInfo.biBitCount == 32");
            m_made = true; // made, but there is nothing it could draw
            return 0;
        }
        needed = uint64_t(RgbStride(format.width, uint32_t(bits))) * format.height;
    } else if (format.fourcc <= 3) {
        DISPLAY_CHECK("dwFourCC > 3");
        return 1;
    } else if (format.fourcc == VIDEO_OUTPUT_YUY2) {
        needed = pixels * 2;
    } else {
        return 1; // no other FOURCC has a surface here
    }
    m_made = true;
    // Draw reads whole rows by the strides alone, so a buffer shorter than that must not become
    // drawable.
    if (format.pictureSize < needed) {
        DISPLAY_CHECK("the picture is shorter than its size needs");
        return 0;
    }
    m_drawable = true;
    return 0;
}

void CVideoSurface::SetSourceRect(const RECT *rect)
{
    if (!rect) {
        // Before a format is accepted this gives an empty rectangle, which Draw refuses.
        m_source = RECT{0, 0, m_format.width, m_format.height};
        return;
    }
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(m_format.width) || rect->bottom > LONG(m_format.height)) {
        // A refused region leaves the former one in force.
        DISPLAY_CHECK("the display region lies outside the picture");
        return;
    }
    // An empty or inverted part would reach the scaler with no size.
    if (rect->right <= rect->left || rect->bottom <= rect->top) {
        DISPLAY_CHECK("the display region is empty");
        return;
    }
    m_source = *rect;
}

bool CVideoSurface::Draw(const _decoded_picture *picture, QImage &backBuffer, const RECT &dest, bool direct)
{
    // The length was checked against the format in Create, so a picture of another length could be
    // read past its end.
    if (!picture || !m_drawable || picture->dataLength != int32_t(m_format.pictureSize))
        return false;
    // A YUY2 surface also takes the decoder's planes directly; without them it reads the packed
    // data.
    const bool planar = picture->planes && m_format.fourcc == VIDEO_OUTPUT_YUY2;
    if (!planar && !picture->data)
        return false;
    // A copy, so that the rounding to even positions below does not change the region SourceRect
    // reports.
    RECT src = m_source;
    const int destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
    if (destWidth <= 0 || destHeight <= 0 || src.right <= src.left || src.bottom <= src.top)
        return false;

    AVPixelFormat pixelFormat = AV_PIX_FMT_YUYV422;
    const uint8_t *srcPlanes[3] = {};
    int srcStrides[3] = {};
    const uint32_t width = m_format.width, height = m_format.height;
    if (planar) {
        // A pair of rows and of columns shares its chroma.
        src.left &= ~1;
        src.top &= ~1;
        pixelFormat = AV_PIX_FMT_YUV420P;
        // The planes lie one after another: at 1920 x 1080, u starts at 2073600 and v 960 * 540 =
        // 518400 bytes later.
        const uint8_t *y = picture->planes, *u = y + size_t(width) * height, *v = u + size_t(width / 2) * (height / 2);
        // For a region starting at left 200, top 100 in that picture, luma begins at 100 * 1920 +
        // 200 = 192200 and each chroma plane at 50 * 960 + 100 = 48100.
        srcPlanes[0] = y + size_t(src.top) * width + size_t(src.left);
        srcPlanes[1] = u + size_t(src.top / 2) * (width / 2) + size_t(src.left / 2);
        srcPlanes[2] = v + size_t(src.top / 2) * (width / 2) + size_t(src.left / 2);
        srcStrides[0] = int(width);
        srcStrides[1] = srcStrides[2] = int(width / 2);
    } else if (m_format.fourcc == VIDEO_OUTPUT_YUY2) {
        // Moves the left edge out by at most one pixel: 101 becomes 100, and the source grows by
        // that column.
        src.left &= ~1; // a pixel pair shares its chroma
        srcPlanes[0] = picture->data + ptrdiff_t(m_lineLength) * src.top + ptrdiff_t(src.left) * 2;
        srcStrides[0] = int(m_lineLength);
    } else {
        const int pixelBytes = int(m_format.pictureSize * 8ull / (uint64_t(width) * height)) / 8;
        pixelFormat = pixelBytes == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
        // Bottom-up rows: the top row comes last, and the stride runs back.
        const int stride = int(RgbStride(width, uint32_t(pixelBytes) * 8));
        const uint8_t *origin = picture->data + ptrdiff_t(stride) * (height - 1);
        // With 480 rows of 1920 bytes the top row lies at 479 * 1920; a region from row 10 starts
        // ten strides earlier, at stored row 469, and the negative stride leads the scaler down
        // the picture.
        srcPlanes[0] = origin - ptrdiff_t(stride) * src.top + ptrdiff_t(src.left) * pixelBytes;
        srcStrides[0] = -stride;
    }
    const int srcWidth = src.right - src.left, srcHeight = src.bottom - src.top;
    // Keeps the context while sizes and formats stay the same; otherwise the old one is freed and
    // another returned, so the result must replace m_scaler.
    m_scaler = sws_getCachedContext(m_scaler, srcWidth, srcHeight, pixelFormat, destWidth, destHeight,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return false;
    const QRect target(dest.left, dest.top, destWidth, destHeight);
    // The scaler does not clip, so a picture partly outside the buffer takes the other way even
    // when direct is set.
    if (direct && backBuffer.rect().contains(target)) {
        uint8_t *const dstPlanes[1] = {backBuffer.scanLine(target.top()) + ptrdiff_t(target.left()) * 4};
        const int dstStrides[1] = {int(backBuffer.bytesPerLine())};
        sws_scale(m_scaler, srcPlanes, srcStrides, 0, srcHeight, dstPlanes, dstStrides);
        return true;
    }
    // Scaled into a padded picture of its own whose rows are copied over:
    // the scaler's overshoot must not reach what lies beside dest.
    const int padded = (destWidth + 31) & ~31;
    // Kept between pictures and remade only for another size; a width of 401 is padded to 416.
    if (m_scaled.width() != padded || m_scaled.height() != destHeight)
        m_scaled = QImage(padded, destHeight, QImage::Format_RGB32);
    if (m_scaled.isNull())
        return false;
    uint8_t *const dstPlanes[1] = {m_scaled.bits()};
    const int dstStrides[1] = {int(m_scaled.bytesPerLine())};
    sws_scale(m_scaler, srcPlanes, srcStrides, 0, srcHeight, dstPlanes, dstStrides);
    // Clips to the window: with dest.left at -10, copying starts at pixel 10 of each scaled row.
    // With nothing visible the rectangle is empty and the loop does not run.
    const QRect shown = target.intersected(backBuffer.rect());
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        memcpy(backBuffer.scanLine(y) + ptrdiff_t(shown.left()) * 4,
               m_scaled.constScanLine(y - target.top()) + ptrdiff_t(shown.left() - target.left()) * 4,
               size_t(shown.width()) * 4);
    return true;
}
