/*
 * Answers Video for Windows messages for one H.264 decompressor by translating them into calls of
 * the codec core. DRV_OPEN allocates a codec record whose address is the driver id of later
 * messages, and DRV_CLOSE frees it. ICM_DECOMPRESS_BEGIN creates the core decoder, ICM_DECOMPRESS
 * needs that decoder, and ICM_DECOMPRESS_END or a close destroys it. State, flags and format
 * queries work on an open record without a begin.
 */
#include "mediaplay/h264/h264_driver.h"

#include "common/critical_section.h"
#include "mediaplay/h264/colour_output.h"
#include "mediaplay/h264/h264_core.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace vfw;

namespace h264core {

namespace {

// The whole configuration block; only its first words mean anything here.
struct codec_config {
    // Takes effect at the next begin, which passes it to the core's global initialisation.
    int32_t cpuFeatures; // 0 = detect, negative = forced feature set
    int32_t debug;
    uint32_t extraPresent; // set once message 0x4FFF stored extra
    uint8_t extra[28];
    uint8_t reserved[kConfigSize - 40];
};
// The state messages copy kConfigSize bytes to and from this struct, so its size must match
// exactly: 12 bytes of words, 28 of extra and 3496 reserved make 3536.
static_assert(sizeof(codec_config) == kConfigSize);

// Flag word at open; message 0x5028 adjusts its bits 4 and 8.
constexpr uint32_t kDefaultFlags = 13;

// Allocated with calloc and released with free, so no constructor or destructor runs. Members must
// stay plain data for which all-zero bytes are a valid start.
struct h264_codec {
    codec_config config;
    unsigned deinterlaceMode;
    uint32_t flags;
    void *decoder; // core decoder between begin and end
    uint8_t *bitstream;
    size_t bitstreamSize;
    core_entry globalEntry;
    core_entry decoderEntry;
};

// Serialises begin and end across all instances; decoding runs unlocked,
// one instance per thread.
CCriticalSection &DriverLock()
{
    // Deliberately not destroyed, so the lock is still usable if a codec is closed while static
    // objects are being torn down.
    static auto *lock = new CCriticalSection;
    return *lock;
}

// The two sets of codes overlap with different meanings, so a core result must not be returned
// raw: CORE_MEMORY is -2, which a driver caller would read as ICERR_BADFORMAT. Byte counts from a
// decode collapse to ICERR_OK.
LRESULT MapCoreResult(int rc)
{
    if (rc >= 0)
        return ICERR_OK;
    switch (rc) {
    case CORE_BAD_VERSION: return ICERR_UNSUPPORTED;
    case CORE_FORMAT: return ICERR_BADFORMAT;
    case CORE_MEMORY: return ICERR_MEMORY;
    default: return ICERR_ERROR;
    }
}

// A negative height marks a top-down picture in a BITMAPINFOHEADER; only the number of rows
// matters to the callers here.
int AbsHeight(const BITMAPINFOHEADER &header)
{
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

bool IsColourSpace(const BITMAPINFOHEADER &header)
{
    return IsSupported(ColourSpaceOf(header));
}

// Returns the record's address as the driver id, or 0 for a refusal. A missing ICOPEN is accepted;
// one for another driver type is refused before anything is allocated.
LRESULT Open(ICOPEN *open)
{
    if (open && open->fccType != FCC_VIDC)
        return 0;
    auto *codec = static_cast<h264_codec *>(std::calloc(1, sizeof(h264_codec)));
    if (!codec) {
        if (open)
            open->dwError = ICERR_MEMORY;
        return 0;
    }
    codec->deinterlaceMode = 1;
    codec->flags = kDefaultFlags;
    if (open)
        open->dwError = ICERR_OK;
    return reinterpret_cast<LRESULT>(codec);
}

// Can be called repeatedly or without a begin: released pointers are nulled, and freeing a null
// buffer does nothing. The record itself stays valid for another begin.
LRESULT EndDecompress(h264_codec *codec)
{
    CAutoLock guard(&DriverLock());
    std::free(codec->bitstream);
    codec->bitstream = nullptr;
    codec->bitstreamSize = 0;
    if (codec->decoder && codec->decoderEntry)
        codec->decoderEntry(codec->decoder, DECODER_DESTROY, nullptr, nullptr);
    codec->decoder = nullptr;
    return ICERR_OK;
}

// The driver id is invalid once this returns, as it is the address of the freed record.
LRESULT Close(h264_codec *codec)
{
    // A decoder left running would otherwise leak with the record.
    EndDecompress(codec);
    codec->globalEntry = nullptr;
    codec->decoderEntry = nullptr;
    std::free(codec);
    return 1;
}

LRESULT GetInfo(ICINFO *info, LPARAM size)
{
    if (!info || size < LPARAM(sizeof(ICINFO)))
        return 0;
    // Clearing first leaves szDriver empty and pads the texts with zeros; the copies below include
    // their terminators.
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof(ICINFO);
    info->fccType = FCC_VIDC;
    info->fccHandler = FCC_H264;
    info->dwFlags = VIDCF_H264_INFO_FLAGS;
    info->dwVersion = 0;
    info->dwVersionICM = 0x104;
    const char16_t name[] = u"H264";
    const char16_t description[] = u"H264 MPEG-4 Codec";
    std::memcpy(info->szName, name, sizeof name);
    std::memcpy(info->szDescription, description, sizeof description);
    return size;
}

LRESULT SetFlags(h264_codec *codec, LPARAM which, LPARAM on)
{
    // Selector 1 stands for bit 4, 2 for bit 8 and 3 for both. From the default 13, switching 1
    // off gives 9 and switching 3 off gives 1. Other selectors change nothing and still report
    // success.
    static const uint32_t kBits[] = {0, 4, 8, 12};
    if (which >= 1 && which <= 3) {
        if (on)
            codec->flags |= kBits[which];
        else
            codec->flags &= ~kBits[which];
    }
    return ICERR_OK;
}

LRESULT Query(const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    if (!in)
        return ICERR_ERROR;
    if (in->biCompression != FCC_H264 && !IsColourSpace(*in))
        return ICERR_BADFORMAT;
    if (!out)
        return ICERR_OK;
    // No scaling is offered, so the sizes must match. The output may have either sign of height,
    // but the input height is compared as it stands: 704x576 in matches 704x-576 out.
    if (out->biWidth == in->biWidth && AbsHeight(*out) == in->biHeight && IsColourSpace(*out))
        return ICERR_OK;
    return ICERR_BADFORMAT;
}

LRESULT GetFormat(const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    // Without an output record the call is a size query.
    if (!out)
        return sizeof(BITMAPINFOHEADER);
    if (!in)
        return ICERR_ERROR;
    if (IsColourSpace(*in)) {
        *out = *in;
        return ICERR_OK;
    }
    // For H.264 input the caller must already have filled in the output's size and colour space,
    // since Query checks them; only biSize and biSizeImage are set here.
    LRESULT rc = Query(in, out);
    if (rc == ICERR_OK) {
        out->biSize = sizeof(BITMAPINFOHEADER);
        // Rows are rounded up to 4 bytes: 718 pixels of 24 bits are 2154 bytes and give 2156. The
        // 64-bit arithmetic keeps bits times width from overflowing.
        int64_t row = ((int64_t(out->biBitCount) * out->biWidth + 31) >> 5) * 4;
        out->biSizeImage = uint32_t(row * AbsHeight(*out));
    }
    return rc;
}

LRESULT BeginDecompress(h264_codec *codec, const BITMAPINFOHEADER *in)
{
    if (!in)
        return ICERR_ERROR;
    // Held through the global initialisation as well as the decoder swap, so two instances cannot
    // run these steps at once.
    CAutoLock guard(&DriverLock());
    codec->globalEntry = CoreGlobal;
    codec->decoderEntry = CoreDecoder;
    core_init init{CORE_VERSION, codec->config.cpuFeatures, codec->config.debug};
    codec->globalEntry(nullptr, GLOBAL_INIT, &init, nullptr);
    // A begin without an end must not leave the old decoders behind.
    if (codec->decoder) {
        codec->decoderEntry(codec->decoder, DECODER_DESTROY, nullptr, nullptr);
        codec->decoder = nullptr;
    }
    core_create create{CORE_VERSION, in->biWidth, in->biHeight, nullptr};
    int rc = codec->decoderEntry(nullptr, DECODER_CREATE, &create, nullptr);
    // The old decoder is already gone here and the pointer is null, so a decompress after a failed
    // begin is refused with ICERR_ERROR.
    if (rc < 0)
        return MapCoreResult(rc);
    codec->decoder = create.decoder;
    if (!codec->bitstream) {
        // The core has accepted the size by now, so both factors are positive. This is only a
        // starting size, 202752 bytes for 704x576; Decompress enlarges it when a packet needs
        // more, and a failed allocation is left for it to retry.
        size_t size = size_t(in->biWidth) * size_t(in->biHeight) / 2;
        codec->bitstream = static_cast<uint8_t *>(std::malloc(size));
        codec->bitstreamSize = codec->bitstream ? size : 0;
    }
    return ICERR_OK;
}

// The packet is copied so libavcodec finds its zeroed padding behind it.
constexpr size_t kPadding = 64;

LRESULT Decompress(h264_codec *codec, const ICDECOMPRESS *request)
{
    if (!request || !request->lpbiInput || !request->lpbiOutput)
        return ICERR_ERROR;
    const BITMAPINFOHEADER &in = *request->lpbiInput, &out = *request->lpbiOutput;
    const int csp = ColourSpaceOf(out);
    if (in.biCompression != FCC_H264)
        return IsColourSpace(in) && IsSupported(csp) ? ICERR_OK : ICERR_BADFORMAT;
    if (!IsSupported(csp))
        return ICERR_BADFORMAT;
    // The upper limit keeps the length plus padding within an int, the type in which the core
    // takes the length.
    if (!codec->decoder || !request->lpInput || !request->lpOutput || in.biSizeImage == 0 ||
        in.biSizeImage > uint32_t(INT32_MAX) - kPadding)
        return ICERR_ERROR;
    const int stride = OutputLineSize(out);
    const int rows = AbsHeight(out);
    // A biSizeImage of 0 means the caller gave no buffer size, so there is nothing to compare. The
    // product is formed in 64 bits to avoid overflow.
    if (out.biSizeImage != 0 && int64_t(stride) * rows > int64_t(out.biSizeImage))
        return ICERR_BADFORMAT;
    const size_t length = in.biSizeImage;
    // The old contents are not needed, so free and malloc replace realloc. The buffer never
    // shrinks here, and after a failure the pointer is null with size 0.
    if (codec->bitstreamSize < length + kPadding) {
        std::free(codec->bitstream);
        codec->bitstream = static_cast<uint8_t *>(std::malloc(length + kPadding));
        codec->bitstreamSize = codec->bitstream ? length + kPadding : 0;
        if (!codec->bitstream)
            return ICERR_MEMORY;
    }
    std::memcpy(codec->bitstream, request->lpInput, length);
    std::memset(codec->bitstream + length, 0, kPadding);
    // The length passed on excludes the padding.
    core_frame frame{codec->bitstream, int(length), csp, static_cast<uint8_t *>(request->lpOutput), stride,
                     out.biWidth, rows, int(codec->flags), codec->deinterlaceMode};
    return MapCoreResult(codec->decoderEntry(codec->decoder, DECODER_DECODE, &frame, nullptr));
}

} // namespace

} // namespace h264core

using namespace h264core;

// The first switch holds the messages that need no codec record, DRV_OPEN among them; the others
// are refused when the id is 0.
LRESULT H264DriverProc(uintptr_t driverId, void *, unsigned message, LPARAM lParam1, LPARAM lParam2)
{
    auto *codec = reinterpret_cast<h264_codec *>(driverId);
    switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_INSTALL:
    case DRV_REMOVE: return 1;
    case DRV_CONFIGURE:
    case DRV_QUERYCONFIGURE: return 0;
    case DRV_OPEN: return Open(reinterpret_cast<ICOPEN *>(lParam2));
    default: break;
    }
    if (!codec)
        return ICERR_ERROR;
    switch (message) {
    case DRV_CLOSE: return Close(codec);
    case ICM_GETSTATE:
        // A null buffer asks for the size of the block.
        if (!lParam1)
            return kConfigSize;
        std::memcpy(reinterpret_cast<void *>(lParam1), &codec->config, kConfigSize);
        return ICERR_OK;
    case ICM_SETSTATE:
        if (!lParam1)
            return ICERR_ERROR;
        std::memcpy(&codec->config, reinterpret_cast<const void *>(lParam1), kConfigSize);
        return ICERR_OK;
    case ICM_GETINFO: return GetInfo(reinterpret_cast<ICINFO *>(lParam1), lParam2);
    case ICM_H264_SET_FLAGS: return SetFlags(codec, lParam1, lParam2);
    case ICM_H264_SET_EXTRA:
        if (lParam1 != 1 || !lParam2)
            return ICERR_UNSUPPORTED;
        // Reads 28 bytes from the caller. They become part of the configuration block, so
        // ICM_GETSTATE returns them and ICM_SETSTATE overwrites them.
        std::memcpy(codec->config.extra, reinterpret_cast<const void *>(lParam2), sizeof codec->config.extra);
        codec->config.extraPresent = 1;
        return ICERR_OK;
    case ICM_DECOMPRESS_GET_FORMAT:
        return GetFormat(reinterpret_cast<const BITMAPINFOHEADER *>(lParam1),
                         reinterpret_cast<BITMAPINFOHEADER *>(lParam2));
    case ICM_DECOMPRESS_QUERY:
        return Query(reinterpret_cast<const BITMAPINFOHEADER *>(lParam1),
                     reinterpret_cast<const BITMAPINFOHEADER *>(lParam2));
    case ICM_DECOMPRESS_BEGIN: return BeginDecompress(codec, reinterpret_cast<const BITMAPINFOHEADER *>(lParam1));
    case ICM_DECOMPRESS: return Decompress(codec, reinterpret_cast<const ICDECOMPRESS *>(lParam1));
    case ICM_DECOMPRESS_END: return EndDecompress(codec);
    default: return ICERR_UNSUPPORTED;
    }
}
