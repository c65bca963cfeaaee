/*
 * Brings decoded 4:2:0 pictures into the pixel format that a bitmap header asks for. ColourSpaceOf
 * and OutputLineSize derive the colour space and row size from the header. ConvertPicture gathers
 * separate planes into one YV12 block and passes it to ConvertContiguous, which has xvidcore
 * convert it, while CopyPlanar writes planar output without xvidcore. InitColourConversion has to
 * run before the first xvidcore conversion, as it fills the routine table they use.
 */
#include "mediaplay/h264/colour_output.h"

#include "common/critical_section.h"
#include "mediaplay/h264/vfw_codec.h"

#include <cstring>
#include <xvid.h>

namespace h264core {

int ColourSpaceOf(const BITMAPINFOHEADER &header)
{
    switch (header.biCompression) {
    case vfw::BI_RGB: {
        // A positive biHeight means a bottom-up bitmap, so the rows are written in reverse; zero
        // or negative keeps them top-down.
        int flip = header.biHeight > 0 ? CSP_VFLIP : 0;
        switch (header.biBitCount) {
        case 16: return CSP_RGB555 | flip;
        case 24: return CSP_BGR | flip;
        case 32: return CSP_BGRA | flip;
        default: return CSP_UNSUPPORTED;
        }
    }
    case vfw::FCC_I420:
    case vfw::FCC_IYUV: return CSP_I420;
    case vfw::FCC_YV12: return CSP_YV12;
    case vfw::FCC_YUY2:
    case vfw::FCC_YUYV: return CSP_YUY2;
    case vfw::FCC_UYVY: return CSP_UYVY;
    case vfw::FCC_YVYU: return CSP_YVYU;
    default: return CSP_UNSUPPORTED;
    }
}

int OutputLineSize(const BITMAPINFOHEADER &header)
{
    int csp = ColourSpaceOf(header);
    int64_t bits = (csp == CSP_I420 || csp == CSP_YV12) ? 8 : header.biBitCount;
    // Rounds the row up to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) >>
    // 3 is 18, and clearing the low two bits gives 16 for 15 bytes of pixels. Planar formats count
    // the luma row alone, at 8 bits a pixel.
    return int(((bits * header.biWidth + 31) >> 3) & ~int64_t(3));
}

namespace {

CCriticalSection &InitLock()
{
    // Never freed, so the lock stays usable while static objects are being destroyed.
    static auto *lock = new CCriticalSection;
    return *lock;
}

} // namespace

void InitColourConversion(int cpuFeatures)
{
    // xvidcore keeps one routine table per process; set it again only when
    // the requested features change, so running conversions never see it move.
    static bool done = false;
    static int current = 0;
    CAutoLock guard(&InitLock());
    // A negative value has the top bit set, which is xvidcore's force flag: the given features are
    // used as they are. Anything else becomes 0, which lets xvidcore detect the processor.
    int wanted = cpuFeatures < 0 ? cpuFeatures : 0;
    if (done && current == wanted)
        return;
    xvid_gbl_init_t init;
    std::memset(&init, 0, sizeof init);
    init.version = XVID_VERSION;
    init.cpu_flags = unsigned(wanted);
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    done = true;
    current = wanted;
}

namespace {

// Bytes per pixel of a packed output; 0 for the planar ones.
int PackedBytesPerPixel(int csp)
{
    // The flip bit is masked out because row order does not change the pixel size.
    switch (csp & ~CSP_VFLIP) {
    case CSP_YUY2:
    case CSP_UYVY:
    case CSP_YVYU:
    case CSP_RGB555: return 2;
    case CSP_BGR: return 3;
    case CSP_BGRA: return 4;
    default: return 0;
    }
}

bool Convert(uint8_t *yv12, int width, int rows, int csp, uint8_t *out, int outStride)
{
    xvid_gbl_convert_t convert;
    std::memset(&convert, 0, sizeof convert);
    convert.version = XVID_VERSION;
    convert.input.csp = XVID_CSP_YV12;
    // One pointer and one stride describe all three planes: for YV12 xvidcore expects V right
    // behind the luma rows and U behind V, at half the stride.
    convert.input.plane[0] = yv12;
    convert.input.stride[0] = width;
    convert.output.csp = csp;
    convert.output.plane[0] = out;
    convert.output.stride[0] = outStride;
    convert.width = width;
    convert.height = rows;
    return xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr) == 0;
}

} // namespace

bool ConvertContiguous(uint8_t *yv12, int width, int rows, int csp, uint8_t *out, int outStride)
{
    if (!IsSupported(csp) || width <= 0 || rows <= 0 || !out)
        return false;
    const int bytesPerPixel = PackedBytesPerPixel(csp);
    if (bytesPerPixel == 0 || width % 16 == 0)
        return Convert(yv12, width, rows, csp, out, outStride);
    // xvidcore's packing routines take whole groups of 16 pixels whenever the
    // output row has room for the rounded-up width, and run past the picture
    // on any other width (1944, or 1080 in a 1088 row). A row of exactly the
    // picture's width makes xvidcore pack the last pixels with its portable
    // routine; the rows are then copied into the caller's.
    const size_t tight = size_t(bytesPerPixel) * size_t(width);
    if (outStride < 0 || size_t(outStride) < tight)
        return false;
    std::vector<uint8_t> packed(tight * size_t(rows));
    if (!Convert(yv12, width, rows, csp, packed.data(), int(tight)))
        return false;
    for (int r = 0; r < rows; ++r)
        std::memcpy(out + size_t(r) * size_t(outStride), packed.data() + size_t(r) * tight, tight);
    return true;
}

bool CopyPlanar(const planar_picture &picture, int width, int rows, int outRows, int csp, uint8_t *out)
{
    if (!IsPlanar(csp) || width <= 0 || rows <= 0 || rows > outRows || width % 2 || outRows % 2 || !out)
        return false;
    const size_t w = size_t(width), half = w / 2;
    // The chroma planes start after outRows luma rows, not after rows. With width 4 and outRows 6,
    // luma takes 24 bytes and the chroma planes start at 24 and 30; I420 puts U first, the other
    // order V.
    uint8_t *y = out, *first = y + w * size_t(outRows), *second = first + half * size_t(outRows / 2);
    uint8_t *u = csp == CSP_I420 ? first : second, *v = csp == CSP_I420 ? second : first;
    auto copy = [](uint8_t *dst, size_t dstStride, const uint8_t *src, int srcStride, size_t bytes, int n,
                   int total) {
        for (int r = 0; r < n; ++r)
            std::memcpy(dst + size_t(r) * dstStride, src + ptrdiff_t(r) * srcStride, bytes);
        // Rows from the picture's end to outRows are zeroed, so no old bytes stay in the caller's
        // buffer.
        std::memset(dst + size_t(n) * dstStride, 0, dstStride * size_t(total - n));
    };
    copy(y, w, picture.y, picture.yStride, w, rows, outRows);
    // An odd row count still has a chroma row for its last luma row, hence the rounding up; it
    // fits because outRows is even and not below rows.
    copy(u, half, picture.u, picture.uStride, half, (rows + 1) / 2, outRows / 2);
    copy(v, half, picture.v, picture.vStride, half, (rows + 1) / 2, outRows / 2);
    return true;
}

bool ConvertPicture(const planar_picture &picture, int width, int rows, std::vector<uint8_t> &scratch, int csp,
                    uint8_t *out, int outStride)
{
    if (width <= 0 || rows <= 0)
        return false;
    const size_t lumaSize = size_t(width) * rows;
    const int chromaWidth = width / 2, chromaRows = rows / 2;
    const size_t chromaSize = size_t(chromaWidth) * chromaRows;
    // The caller's vector keeps its capacity, so further pictures of the same size need no
    // allocation.
    scratch.resize(lumaSize + 2 * chromaSize);
    // V comes before U, the order Convert declares to xvidcore; swapping them would swap the
    // colours. At 1920 x 1080, V starts at 2073600 and U at 2592000.
    uint8_t *y = scratch.data(), *v = y + lumaSize, *u = v + chromaSize;
    for (int r = 0; r < rows; ++r)
        std::memcpy(y + size_t(r) * width, picture.y + size_t(r) * picture.yStride, width);
    for (int r = 0; r < chromaRows; ++r) {
        std::memcpy(u + size_t(r) * chromaWidth, picture.u + size_t(r) * picture.uStride, chromaWidth);
        std::memcpy(v + size_t(r) * chromaWidth, picture.v + size_t(r) * picture.vStride, chromaWidth);
    }
    return ConvertContiguous(y, width, rows, csp, out, outStride);
}

} // namespace h264core
