/*
 * Decodes one H.264 packet into one picture in the caller's colour space. CoreDecoder creates,
 * drives and destroys a CH264CoreDecoder behind an opaque handle and turns std::bad_alloc into a
 * result code. Decode reconciles the announced size with the coded one, then outputs the picture
 * directly or, when it has half the announced height, passes it to DecodeFields. That method
 * weaves it with the second field of the same packet, deinterlaces and converts. PlaceSecondField
 * relies on DecodeFields having sized the assembly buffer first.
 */
#include "mediaplay/h264/h264_core.h"

#include "mediaplay/deinterlace.h"
#include "mediaplay/h264/access_unit.h"
#include "mediaplay/h264/colour_output.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace h264core {

namespace {

// Largest side the core takes; keeps a bogus header from sizing huge buffers.
constexpr int kMaxSide = 8192;

// Assembles the word byte by byte, so neither alignment nor host byte order matters: the hex bytes
// 66 00 08 25 give 0x25080066.
uint32_t ReadLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The two strides advance independently; a destination stride of twice the width fills every
// second line, which is how a field is woven in.
void CopyRows(uint8_t *dst, size_t dstStride, const uint8_t *src, size_t srcStride, size_t width, int rows)
{
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + r * dstStride, src + r * srcStride, width);
}

} // namespace

bool CoreAcceptsSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // Whole macroblocks pass at once. 1920x1080 does not, as 1080 leaves 8 over, so it needs its
    // entry in the list below.
    if (width % 16 == 0 && height % 16 == 0)
        return true;
    static const int kOthers[][2] = {{1920, 1080}, {360, 480}, {480, 360}, {1080, 1920}, {1944, 2592}, {2592, 1944}};
    for (const auto &size : kOthers)
        if (size[0] == width && size[1] == height)
            return true;
    return false;
}

void CH264CoreDecoder::AlignedFree::operator()(uint8_t *p) const
{
    // Memory from std::aligned_alloc must go back through std::free, not delete.
    std::free(p);
}

// Defaulted here because the header only forward-declares CDeinterlaceInterface, and unique_ptr
// needs the complete type to destroy it.
CH264CoreDecoder::CH264CoreDecoder() = default;
CH264CoreDecoder::~CH264CoreDecoder() = default;

// A failure can leave the instance half built; CoreDecoder then deletes it.
int CH264CoreDecoder::Create(int width, int height)
{
    if (!CoreAcceptsSize(width, height))
        return CORE_FAIL;
    if (!m_main.Open())
        return CORE_MEMORY;
    // Standard-definition recorders may send two coded fields per packet.
    if (width >= 640 && width <= 720) {
        // DecodeFields takes the presence of m_deinterlacer as the sign that fields can be
        // handled: a 704-wide stream gets one, a 1920-wide stream does not.
        m_deinterlacer = std::make_unique<CDeinterlaceInterface>();
        m_deinterlacer->InitDeinterlace(width, height, 2 * width, DEINTERLACE_IN_I420_WOVEN, width, height,
                                        2 * width, DEINTERLACE_OUT_PLANAR);
        m_second = std::make_unique<CAvcDecoder>();
        if (!m_second->Open())
            return CORE_MEMORY;
    }
    return 0;
}

int CH264CoreDecoder::Decode(const core_frame &frame)
{
    if (!frame.bitstream || frame.length <= 0 || !frame.outPlane || frame.outWidth <= 0 || frame.outHeight <= 0)
        return CORE_FAIL;
    // Only the first access unit goes to the main decoder; in a packet of two
    // fields the rest is the second field.
    const int firstLength = int(FirstAccessUnitLength(frame.bitstream, size_t(frame.length)));
    h264_picture picture;
    if (!m_main.Decode(frame.bitstream, firstLength, picture))
        return CORE_FAIL;

    // A few recorders code sizes that differ from the size they announce.
    int width = frame.outWidth, height = frame.outHeight;
    // Only these local sizes are adjusted below. The planes and line sizes still describe the real
    // picture, so lowering a coded size merely crops it.
    int codedWidth = picture.width, codedHeight = picture.height;
    if (codedWidth == 1944 && width == 1952)
        width = 1944;
    if (codedHeight == 360 && height == 368) {
        height = 360;
    } else {
        // An announced 1088 counts as 1080, and a coded 1088 is cropped to match. A coded 1072
        // instead pulls the announced height down, so 1072 rows are output.
        if (height == 1088)
            height = 1080;
        if (codedHeight == 1088 && height == 1080)
            codedHeight = 1080;
        else if (codedHeight == 1072 && height == 1080)
            codedHeight = height = 1072;
    }
    if (width == 1088)
        width = 1080;
    // Nothing here scales, so the widths must agree after the adjustments: 1088 coded and 1088
    // announced give 1080 columns.
    if (codedWidth == 1088 && width == 1080)
        codedWidth = 1080;
    else if (codedWidth != width)
        return CORE_FAIL;

    // Coded 480 against announced 474 gives 30 macroblock rows for both, and 474 rows are output.
    // Coded 288 against 576 gives 18 and 36, which leads to the field path.
    if ((codedHeight + 15) / 16 == (height + 15) / 16) {
        // Same number of macroblock rows, but never more rows than the output holds.
        const int rows = codedHeight < height ? codedHeight : height;
        planar_picture planes{picture.plane[0], picture.plane[1], picture.plane[2],
                              picture.lineSize[0], picture.lineSize[1], picture.lineSize[2]};
        const bool done = IsPlanar(frame.colourSpace)
                              ? CopyPlanar(planes, codedWidth, rows, frame.outHeight, frame.colourSpace, frame.outPlane)
                              : ConvertPicture(planes, codedWidth, rows, m_scratch, frame.colourSpace, frame.outPlane,
                                               frame.outStride);
        return done ? firstLength : CORE_FAIL;
    }
    if (height != 2 * codedHeight)
        return CORE_FAIL;
    return DecodeFields(frame, picture, firstLength, width, height);
}

int CH264CoreDecoder::DecodeFields(const core_frame &frame, const h264_picture &first, int firstLength, int width,
                                   int height)
{
    // Without a deinterlacer (widths outside 640..720) the second field is not even decoded.
    if (!m_deinterlacer || height % 4 != 0 || firstLength >= frame.length)
        return CORE_FAIL;
    // The mark comes from the start of the packet, not from the second field. A packet too short
    // to hold it gets 0, which selects the main decoder.
    const uint32_t mark = frame.length >= 8 ? ReadLe32(frame.bitstream + 4) : 0;
    const size_t W = size_t(width);
    // Luma takes W x H and each chroma area W x H/2, so 704x576 needs 405504 + 2 * 202752 = 811008
    // bytes.
    const size_t size = 2 * W * size_t(height);
    if (m_fieldBufferSize < size) {
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to
        // 64. If either allocation fails the recorded size becomes 0, so the next call allocates
        // both again.
        m_assembly.reset(static_cast<uint8_t *>(std::aligned_alloc(64, (size + 63) & ~size_t(63))));
        m_deinterlaced.reset(static_cast<uint8_t *>(std::aligned_alloc(64, (size + 63) & ~size_t(63))));
        m_fieldBufferSize = m_assembly && m_deinterlaced ? size : 0;
        if (!m_fieldBufferSize)
            return CORE_MEMORY;
    }
    // Woven frame: luma W x H; U and V areas of H/2 lines W bytes apart, each
    // line holding its chroma row twice side by side.
    uint8_t *y = m_assembly.get(), *u = y + W * height, *v = u + W * height / 2;
    const size_t halfW = W / 2;
    // The first field takes the even lines. It is copied out before the second is decoded, because
    // m_main may decode both and nothing here keeps the first picture's planes alive across that
    // call.
    CopyRows(y, 2 * W, first.plane[0], first.lineSize[0], W, height / 2);
    for (int r = 0; r < height / 4; ++r) {
        for (int copy = 0; copy < 2; ++copy) {
            std::memcpy(u + 2 * r * W + copy * halfW, first.plane[1] + size_t(r) * first.lineSize[1], halfW);
            std::memcpy(v + 2 * r * W + copy * halfW, first.plane[2] + size_t(r) * first.lineSize[2], halfW);
        }
    }
    if (!PlaceSecondField(mark, frame.bitstream + firstLength, frame.length - firstLength, width, height))
        return CORE_FAIL;

    uint8_t *out = m_deinterlaced.get();
    m_deinterlacer->DeinterlaceProcess(y, u, v, nullptr, nullptr, nullptr, out, frame.deinterlaceMode);

    if (IsPlanar(frame.colourSpace)) {
        // The deinterlaced planes: luma, then U and V of H/2 rows W apart.
        const planar_picture planes{out, out + W * height, out + W * height + W * height / 2, width, width, width};
        return CopyPlanar(planes, width, height, frame.outHeight, frame.colourSpace, frame.outPlane) ? frame.length
                                                                                                       : CORE_FAIL;
    }
    // Back into plain planes, in the order the colour conversion reads them: Y, V, U.
    std::memcpy(y, out, W * height);
    // The plain planes need only 3/2 of W x H, so they fit in the assembly buffer, whose woven
    // content is finished with once the deinterlacer has run.
    uint8_t *planeV = y + W * height, *planeU = planeV + halfW * (height / 2);
    CopyRows(planeU, halfW, out + W * height, W, halfW, height / 2);
    CopyRows(planeV, halfW, out + W * height + W * height / 2, W, halfW, height / 2);
    if (!ConvertContiguous(y, width, height, frame.colourSpace, frame.outPlane, frame.outStride))
        return CORE_FAIL;
    // Both fields were used, so the whole packet counts as consumed, not just the first access
    // unit.
    return frame.length;
}

bool CH264CoreDecoder::PlaceSecondField(uint32_t mark, const uint8_t *data, int length, int width, int height)
{
    // A marked second field is decoded by m_second, apart from the first field's decoder state;
    // with any other mark m_main simply carries on.
    const bool ownDecoder = mark == FIELD_MARK_SHIFTED || mark == FIELD_MARK_SEPARATE;
    if (ownDecoder && !m_second)
        return false;
    h264_picture field;
    if (!(ownDecoder ? *m_second : m_main).Decode(data, length, field))
        return false;
    // The shifted layout starts 7 luma and 4 chroma rows down.
    const bool shifted = mark == FIELD_MARK_SHIFTED;
    const int lumaSkip = shifted ? 7 : 0, chromaSkip = shifted ? 4 : 0;
    // At height 576 the shifted case copies 285 luma rows (7 to 291) and 142 chroma rows (4 to
    // 145), so the field must be at least 292 rows high.
    const int lumaRows = shifted ? height / 2 - 3 : height / 2;
    const int chromaRows = shifted ? height / 4 - 2 : height / 4;
    // Never read past what this decoder produced.
    if (field.width != width || field.height < lumaSkip + lumaRows || (field.height + 1) / 2 < chromaSkip + chromaRows)
        return false;

    const size_t W = size_t(width), halfW = W / 2;
    uint8_t *y = m_assembly.get(), *u = y + W * height, *v = u + W * height / 2;
    // Starting one line down with a doubled stride puts the second field on the odd lines, between
    // those of the first.
    CopyRows(y + W, 2 * W, field.plane[0] + size_t(lumaSkip) * field.lineSize[0], field.lineSize[0], W, lumaRows);
    CopyRows(u + W, 2 * W, field.plane[1] + size_t(chromaSkip) * field.lineSize[1], field.lineSize[1], halfW,
             chromaRows);
    CopyRows(v + W, 2 * W, field.plane[2] + size_t(chromaSkip) * field.lineSize[2], field.lineSize[2], halfW,
             chromaRows);
    if (shifted) {
        // The odd lines the shifted field leaves empty repeat the line above.
        for (int line = 2 * lumaRows + 1; line < height; line += 2)
            std::memcpy(y + line * W, y + (line - 1) * W, W);
        for (int line = 2 * chromaRows + 1; line < height / 2; line += 2) {
            std::memcpy(u + line * W, u + (line - 1) * W, W);
            std::memcpy(v + line * W, v + (line - 1) * W, W);
        }
    }
    return true;
}

int CoreGlobal(void *, int op, void *param1, void *)
{
    switch (op) {
    case GLOBAL_INIT: {
        auto *init = static_cast<core_init *>(param1);
        if (!init)
            return CORE_FAIL;
        if (init->version != CORE_VERSION)
            return CORE_BAD_VERSION;
        InitColourConversion(init->cpuFeatures);
        return 0;
    }
    // Acknowledged without doing anything, so a caller that sends them sees success.
    case GLOBAL_INFO:
    case GLOBAL_CONVERT: return 0;
    default: return CORE_FAIL;
    }
}

int CoreDecoder(void *handle, int op, void *param1, void *)
{
    auto *decoder = static_cast<CH264CoreDecoder *>(handle);
    switch (op) {
    case DECODER_CREATE: {
        auto *create = static_cast<core_create *>(param1);
        if (!create)
            return CORE_FAIL;
        if (create->version != CORE_VERSION)
            return CORE_BAD_VERSION;
        auto *made = new (std::nothrow) CH264CoreDecoder;
        if (!made)
            return CORE_MEMORY;
        int rc;
        // Create allocates with make_unique, which can throw. Catching it here keeps the exception
        // from crossing the entry point and lets the cleanup below delete the instance.
        try {
            rc = made->Create(create->width, create->height);
        } catch (const std::bad_alloc &) {
            rc = CORE_MEMORY;
        }
        if (rc < 0) {
            delete made;
            return rc;
        }
        // Handed over only on success; the caller then owns the decoder until it sends
        // DECODER_DESTROY.
        create->decoder = made;
        return 0;
    }
    case DECODER_DESTROY: delete decoder; return 0;
    case DECODER_DECODE: {
        auto *frame = static_cast<core_frame *>(param1);
        if (!decoder || !frame)
            return CORE_FAIL;
        // The decode path can allocate too, for example when the scratch vector grows.
        try {
            return decoder->Decode(*frame);
        } catch (const std::bad_alloc &) {
            return CORE_MEMORY;
        }
    }
    default: return CORE_FAIL;
    }
}

} // namespace h264core
