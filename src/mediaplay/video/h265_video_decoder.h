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
    bool DrainFrame(bool &got, videodec::decoded_planes &picture) override;
    bool Ready() const override { return m_handle != nullptr; }
    const char *Source() const override { return "MediaDecoder\\H265VideoDecoder"; }
    int SourceLine() const override { return 74; }

public:
    // A stream that reorders leaves its pictures to the decoder's display
    // order: the frames fed wait for the pictures it holds (the reorder
    // depth) and for the picture whose last slice waits for the next
    // frame's start, and one more while a picture's first slice waits for
    // the call after the one that handed out its predecessor.
    size_t HeldBackFrames() const override { return m_reorders ? size_t(m_reorderDepth) + 2 : 0; }
    // A frame whose sequence parameter set keeps more pictures than the
    // decoder was made for.
    bool RemadeBy(const BYTE *data, int len) const override;
    // The references the decoder was made for (for tests).
    int32_t References() const { return m_param.iMaxRefNum; }

private:
    // One decoder call; false when it failed.
    bool DecodeCall(const BYTE *data, int len, int mode);
    // A decoder for m_param; false when the library refused.
    bool Create();
    // Flush calls until a picture comes or none is left; false on an error.
    bool FlushToPicture();
    void TakePicture(bool &got, videodec::decoded_planes &picture) const;

    HEVCD_HANDLE m_handle = nullptr;
    HEVCD_INIT_PARAM m_param{};
    HEVCD_OUTARGS m_outArgs{};
    // The last sequence parameter set allows reordering: no flush per frame.
    bool m_reorders = false;
    uint32_t m_reorderDepth = 0; // of the last sequence parameter set read
};
