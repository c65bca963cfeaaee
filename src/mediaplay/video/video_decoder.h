// The one interface the decode engine decodes video through, its factory,
// and what the adapters behind it share. Every adapter delivers packed
// 'YUY2' pictures (Y0 U Y1 V, rows top-down, width * height * 2 bytes),
// and can hand the same pictures over as the 4:2:0 planes they are decoded
// into (DecodePlanes), which the player scales from without packing.
#pragma once

#include "common/shfl_frame.h"
#include "kivo_types.h"

#include <memory>

constexpr uint32_t VIDEO_FORMAT_H264 = MakeFourCC('H', '2', '6', '4');
constexpr uint32_t VIDEO_FORMAT_HEVC = MakeFourCC('H', 'E', 'V', 'C');
constexpr uint32_t VIDEO_FORMAT_MJPG = MakeFourCC('M', 'J', 'P', 'G');
constexpr uint32_t VIDEO_OUTPUT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');

class CVideoDecoderBase {
public:
    virtual ~CVideoDecoderBase() = default;
    // TRUE with *pOutLen untouched: no picture came out of this call.
    virtual BOOL Decode(const BYTE *data, int len, BYTE *out, int *pOutLen) = 0;
    virtual BOOL Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) = 0;
    virtual BOOL Close() = 0;
    // Fills out from in (the stream's size and codec code).
    virtual BOOL GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) = 0;
    // Decodes into planes for the size the decoder was opened for (I420:
    // PlanesBytes of that size, rows without padding), when it was opened
    // with the output format PlanarOutputFormat gives. The picture's own
    // size goes to *width and *height; the rest of the planes is zero.
    // TRUE with the size untouched: no picture came out of this call.
    virtual BOOL DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height) = 0;
    // A picture the decoder still holds back (B pictures waiting for their
    // display order), handed out at a stream's end or before the decoder
    // is remade, as Decode and DecodePlanes give one; TRUE with the length
    // or size untouched when it holds none. H.264 and MJPEG hold none.
    virtual BOOL Drain(BYTE *, int *) { return TRUE; }
    virtual BOOL DrainPlanes(BYTE *, uint16_t *, uint16_t *) { return TRUE; }
    // How many frames fed may wait, at most, for their pictures: the frames
    // the decoder holds back in the stream's usual run. More waiting means
    // pictures were lost on the way (damage), and the oldest frames are
    // given up.
    virtual size_t HeldBackFrames() const { return 0; }
    // Whether feeding the frame makes the decoder anew (a sequence that
    // needs more of it), so that the pictures it holds are to be drained
    // before.
    virtual bool RemadeBy(const BYTE *, int) const { return false; }
};

namespace videodec {
struct decoded_planes;
}

// An adapter whose library decodes into planes of its own: it packs them
// (Decode) or copies them (DecodePlanes) into the caller's buffer of the
// stream's announced size.
class CPlanarVideoDecoder : public CVideoDecoderBase {
public:
    BOOL Decode(const BYTE *data, int len, BYTE *out, int *pOutLen) override;
    BOOL DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height) override;
    BOOL Drain(BYTE *out, int *pOutLen) override;
    BOOL DrainPlanes(BYTE *planes, uint16_t *width, uint16_t *height) override;

protected:
    // Feeds one frame; true with got set when it gave a picture (then in
    // picture, valid until the next call).
    virtual bool DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture) = 0;
    // The next picture held back, as DecodeFrame gives one; none by default.
    virtual bool DrainFrame(bool &got, videodec::decoded_planes &) { got = false; return true; }
    // The announced size, and the source of reports.
    virtual uint32_t MaxWidth() const = 0;
    virtual uint32_t MaxHeight() const = 0;
    virtual bool Ready() const = 0;
    virtual const char *Source() const = 0;
    virtual int SourceLine() const = 0;
};

// The 'I420' output that DecodePlanes asks for, of in's size.
BITMAPINFOHEADER PlanarOutputFormat(const BITMAPINFOHEADER &in);
constexpr uint32_t VIDEO_OUTPUT_I420 = MakeFourCC('I', '4', '2', '0');

// A new adapter for the codec code, or null (reported) for an unknown code.
std::unique_ptr<CVideoDecoderBase> CreateVideoDecoder(DWORD dwVideoFormat);

namespace videodec {

// Reports each missing argument of Decode as a failed check; true when
// there is an output buffer and a length to write to.
bool CheckDecodeArguments(const BYTE *data, int len, const BYTE *out, const int *pOutLen, const char *source,
                          int line);

// out = in as 'YUY2' with width * height * 2 bytes; FALSE for a size that
// cannot be a packed picture.
BOOL Yuy2OutputFormat(const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out);

// A decoded planar 4:2:0 picture as an adapter receives it.
struct decoded_planes {
    const uint8_t *y, *u, *v;
    uint32_t width, height, yStride, uvStride;
};

// Packs the picture with its own width and height into out when it is no
// wider and no taller than the size out was allocated for and has a sane
// layout; false otherwise. Recorders announce the coded size, so a picture
// may well be smaller (1080 lines announced as 1088).
bool PackYuy2(const decoded_planes &picture, uint32_t maxWidth, uint32_t maxHeight, BYTE *out);
// Copies the picture into the I420 planes of a maxWidth x maxHeight
// picture, zero where it does not reach; false where PackYuy2 is.
bool CopyPlanes(const decoded_planes &picture, uint32_t maxWidth, uint32_t maxHeight, BYTE *out);

} // namespace videodec
