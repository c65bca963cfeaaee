/*
 * Drives an H.264 decoder through Video for Windows style messages to H264DriverProc, and converts
 * YUY2 pictures to 24-bit RGB. Each object opens its own driver instance; decBegin stores the
 * input and output headers and starts decompression, decDecode then uses those stored headers for
 * each picture, and decEnd stops it. The conversion sends the driver nothing and only consults the
 * stored output header.
 */
#include "dvr_h264_dec.h"

#include "mediaplay/h264/h264_driver.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vfw;

namespace {

// Headers go to the driver with four spare zero bytes behind them.
struct padded_header {
    BITMAPINFOHEADER header;
    uint32_t spare;
};

padded_header Padded(const BITMAPINFOHEADER &header)
{
    // The braces zero the spare bytes, which the assignment below does not touch.
    padded_header padded{};
    padded.header = header;
    return padded;
}

BYTE ClampToByte(float value)
{
    // Clamped before the cast, as converting an out-of-range float to BYTE is undefined; fractions
    // are cut off, so 240.75 becomes 240.
    return BYTE(std::clamp(value, 0.0f, 255.0f));
}

} // namespace

CDvrTh246Dec::CDvrTh246Dec() : m_reserved{}, m_inHeader{}, m_outHeader{}, m_began(0), m_driver(0)
{
    OpenDriver();
}

CDvrTh246Dec::CDvrTh246Dec(const CDvrTh246Dec &other) : CDvrTh246Dec()
{
    CopyStateFrom(other);
}

CDvrTh246Dec &CDvrTh246Dec::operator=(const CDvrTh246Dec &other)
{
    // Copying onto itself would end the decoding first, clear m_began and so never begin again.
    if (this != &other)
        CopyStateFrom(other);
    return *this;
}

CDvrTh246Dec::~CDvrTh246Dec()
{
    // Decompression has to end while the driver instance is still open.
    decEnd();
    if (m_driver)
        H264DriverProc(m_driver, nullptr, DRV_CLOSE, 0, 0);
}

void CDvrTh246Dec::OpenDriver()
{
    ICOPEN open{};
    open.dwSize = sizeof(ICOPEN);
    open.fccType = FCC_VIDC;
    m_driver = uintptr_t(H264DriverProc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
}

void CDvrTh246Dec::CopyStateFrom(const CDvrTh246Dec &other)
{
    decEnd();
    std::memcpy(m_reserved, other.m_reserved, sizeof m_reserved);
    m_inHeader = other.m_inHeader;
    m_outHeader = other.m_outHeader;
    // Only settings are carried over: the copy begins anew on its own driver, without the pictures
    // the other has decoded.
    if (other.m_began) {
        BITMAPINFOHEADER in = m_inHeader, out = m_outHeader;
        decBegin(&in, &out);
    }
}

int CDvrTh246Dec::decGetFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    if (!in || !out)
        return 0;
    *out = *in;
    out->biBitCount = 16;
    out->biCompression = FCC_YUY2;
    // The driver works on padded copies; whatever it leaves alone in the output stays the YUY2
    // proposal made above.
    padded_header input = Padded(*in), output = Padded(*out);
    H264DriverProc(m_driver, nullptr, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&input),
                   reinterpret_cast<LPARAM>(&output));
    *out = output.header;
    return 0;
}

int CDvrTh246Dec::decQuery(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    LRESULT rc = H264DriverProc(m_driver, nullptr, ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(in),
                                reinterpret_cast<LPARAM>(out));
    return rc == ICERR_OK ? 0 : 2;
}

int CDvrTh246Dec::decBegin(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    decEnd();
    if (!in || !out)
        return 1;
    // Stored before the driver answers, so a refused begin still replaces the old headers, with
    // m_began left at 0.
    m_inHeader = *in;
    m_outHeader = *out;
    padded_header input = Padded(*in), output = Padded(*out);
    if (H264DriverProc(m_driver, nullptr, ICM_DECOMPRESS_BEGIN, reinterpret_cast<LPARAM>(&input),
                       reinterpret_cast<LPARAM>(&output)) != ICERR_OK)
        return 1;
    m_began = 1;
    return 0;
}

int CDvrTh246Dec::decDecode(BYTE *in, long len, BYTE *out, long *pOutLen, int flag)
{
    // The length must fit the 32-bit biSizeImage, which a 64-bit long can exceed.
    if (len < 0 || uint64_t(len) > UINT32_MAX)
        return 1;
    m_inHeader.biSizeImage = uint32_t(len);
    H264DriverProc(m_driver, nullptr, ICM_H264_SET_FLAGS, 7, flag);
    ICDECOMPRESS request{0, &m_inHeader, in, &m_outHeader, out, 0};
    if (H264DriverProc(m_driver, nullptr, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&request), 0) != ICERR_OK)
        return 1;
    // The length reported is the output header's image size, not a count of bytes written.
    if (pOutLen)
        *pOutLen = long(m_outHeader.biSizeImage);
    return 0;
}

BITMAPINFOHEADER CDvrTh246Dec::GetDeCompressBmpInfo()
{
    return m_outHeader;
}

BITMAPINFOHEADER CDvrTh246Dec::GetCompressBmpInfo()
{
    return m_inHeader;
}

int CDvrTh246Dec::decEnd()
{
    // Makes repeated calls harmless: the driver gets one end message for each successful begin.
    if (m_began)
        H264DriverProc(m_driver, nullptr, ICM_DECOMPRESS_END, 0, 0);
    m_began = 0;
    return 0;
}

int CDvrTh246Dec::decDecodeto24RGB(BITMAPINFOHEADER, BYTE *in, long width, long height, BYTE *out, long &outLen)
{
    // YV12 is planar and would be misread as YUY2 here. A skipped conversion also returns 0, but
    // leaves outLen as it was.
    if (m_outHeader.biCompression == FCC_YV12 || !in || !out || width <= 0 || height <= 0 || width > 65535 ||
        height > 65535)
        return 0;
    YUVtoRGB24(in, int(width), int(height), out);
    outLen = width * height * 3;
    return 0;
}

void CDvrTh246Dec::YUVtoRGB24(BYTE *yuy2, int width, int height, BYTE *bgr)
{
    // Rows are packed without padding to four bytes: a width of 350 gives 1050 bytes out.
    const size_t rowIn = size_t(width) * 2, rowOut = size_t(width) * 3;
    // in and bgr may overlap; work on a copy.
    std::vector<BYTE> source(yuy2, yuy2 + rowIn * height);
    for (int row = 0; row < height; ++row) {
        const BYTE *s = source.data() + rowIn * row;
        BYTE *d = bgr + rowOut * (height - 1 - row); // bottom-up
        // Pixels go in pairs, so an odd width leaves its last column unwritten: of 5 pixels, 4 are
        // converted.
        for (int x = 0; x + 1 < width; x += 2, s += 4) {
            // The four bytes are Y0 U Y1 V, with both pixels sharing U and V. Y 100, U 128, V 228
            // give blue 100, green 28 and red 240.
            const float u = float(s[1]) - 128.0f, v = float(s[3]) - 128.0f;
            for (int k = 0; k < 2; ++k) {
                const float y = s[2 * k];
                *d++ = ClampToByte(y + 1.779f * u);
                *d++ = ClampToByte(y - 0.3455f * u - 0.7169f * v);
                *d++ = ClampToByte(y + 1.4075f * v);
            }
        }
    }
}
