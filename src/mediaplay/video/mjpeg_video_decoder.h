// MJPEG behind the decoder interface, through the MJPEG decoder library.
#pragma once

#include "mediaplay/video/video_decoder.h"
#include "platform/mjpeg/mjpeg_dec.h"

class CMJPEGVideoDecoder : public CVideoDecoderBase {
public:
    ~CMJPEGVideoDecoder() override;
    BOOL Decode(const BYTE *data, int len, BYTE *out, int *pOutLen) override;
    BOOL Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL Close() override;
    BOOL GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL DecodePlanes(const BYTE *data, int len, BYTE *planes, uint16_t *width, uint16_t *height) override;

private:
    // Decodes one picture; true with got set when it is 4:2:0 planes.
    bool DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture);

    MJPEG_HANDLE m_handle = nullptr;
    MJPEG_OUTPUT_PICTURE m_picture{};
    uint32_t m_width = 0; // from the last GetOutputFormat
    uint32_t m_height = 0;
};
