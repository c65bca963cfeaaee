// H.264 behind the decoder interface, through the exported decoder object.
#pragma once

#include "dvr_h264_dec.h"
#include "mediaplay/video/video_decoder.h"

class CH264VideoDecoder : public CVideoDecoderBase {
public:
    BOOL Decode(const BYTE *data, int len, BYTE *out, int *pOutLen) override;
    BOOL Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL Close() override;
    BOOL GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    // The driver, opened for 'I420', writes the planes of the size it was
    // opened for; rows a picture does not fill are zero.
    BOOL DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height) override;

private:
    CDvrTh246Dec m_decoder;
};
