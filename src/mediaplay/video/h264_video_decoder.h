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

private:
    CDvrTh246Dec m_decoder;
};
