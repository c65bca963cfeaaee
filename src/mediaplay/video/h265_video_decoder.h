// H.265 behind the decoder interface, through the HEVC decoder library.
#pragma once

#include "hevcd.h"
#include "mediaplay/video/video_decoder.h"

class CH265VideoDecoder : public CPlanarVideoDecoder {
public:
    ~CH265VideoDecoder() override;
    BOOL Open(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    BOOL Close() override;
    BOOL GetOutputFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;

protected:
    bool DecodeFrame(const BYTE *data, int len, bool &got, videodec::decoded_planes &picture) override;
    uint32_t MaxWidth() const override { return uint32_t(m_param.iMaxWidth); }
    uint32_t MaxHeight() const override { return uint32_t(m_param.iMaxHeight); }
    bool Ready() const override { return m_handle != nullptr; }
    const char *Source() const override { return "MediaDecoder\\H265VideoDecoder"; }
    int SourceLine() const override { return 74; }

private:
    // One decoder call; false when it failed.
    bool DecodeCall(const BYTE *data, int len, int mode);

    HEVCD_HANDLE m_handle = nullptr;
    HEVCD_INIT_PARAM m_param{};
    HEVCD_OUTARGS m_outArgs{};
    // The last sequence parameter set allows reordering: no flush per frame.
    bool m_reorders = false;
};
