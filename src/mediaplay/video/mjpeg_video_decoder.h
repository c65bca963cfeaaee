// MJPEG behind the decoder interface, through the MJPEG decoder library.
#pragma once

#include "mediaplay/video/video_decoder.h"
#include "platform/mjpeg/mjpeg_dec.h"

class CMJPEGVideoDecoder : public CPlanarVideoDecoder {
public:
    ~CMJPEGVideoDecoder() override;
    BOOL Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL Close() override;
    BOOL GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;

protected:
    // A picture only when it comes as 4:2:0 planes.
    bool DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture) override;
    uint32_t MaxWidth() const override { return m_width; }
    uint32_t MaxHeight() const override { return m_height; }
    bool Ready() const override { return m_handle != nullptr; }
    const char *Source() const override { return "MediaDecoder\\MJPEGVideoDecoder"; }
    int SourceLine() const override { return 52; }

private:

    MJPEG_HANDLE m_handle = nullptr;
    MJPEG_OUTPUT_PICTURE m_picture{};
    uint32_t m_width = 0; // from the last GetOutputFormat
    uint32_t m_height = 0;
};
