// H.265 behind the decoder interface, through the HEVC decoder library.
#pragma once

#include "hevcd.h"
#include "mediaplay/video/video_decoder.h"

class CH265VideoDecoder : public CVideoDecoderBase {
public:
    ~CH265VideoDecoder() override;
    BOOL Decode(const BYTE *data, int len, BYTE *out, int *pOutLen) override;
    BOOL Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL Close() override;
    BOOL GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height) override;

private:
    // One decoder call; false when it failed.
    bool DecodeCall(const BYTE *data, int len, int mode);
    // Feeds one frame; true with got set when it gave a picture (then in
    // picture, valid until the next call).
    bool DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture);

    HEVCD_HANDLE m_handle = nullptr;
    HEVCD_INIT_PARAM m_param{};
    HEVCD_OUTARGS m_outArgs{};
    // The last sequence parameter set allows reordering: no flush per frame.
    bool m_reorders = false;
};
