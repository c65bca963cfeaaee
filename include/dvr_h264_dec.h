// The exported H.264 decoder object: drives the player's in-process H.264
// codec driver with the Video for Windows decompression messages and gives
// pictures in the output format agreed at begin (packed 'YUY2' for the player).
#pragma once

#include "kivo_export.h"
#include "kivo_types.h"

#include <cstdint>

// The decoder interface the object implements; it holds no state of its own.
class KIVO_EXPORT CDecodeBase {
public:
    virtual int decGetFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) = 0;
    virtual int decQuery(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) = 0;
    virtual int decBegin(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) = 0;
    virtual int decDecode(BYTE *in, long len, BYTE *out, long *pOutLen, int flag) = 0;
    virtual BITMAPINFOHEADER GetDeCompressBmpInfo() = 0;
    virtual BITMAPINFOHEADER GetCompressBmpInfo() = 0;
    virtual int decEnd() = 0;
    virtual int decDecodeto24RGB(BITMAPINFOHEADER header, BYTE *in, long width, long height, BYTE *out,
                                 long &outLen) = 0;

protected:
    ~CDecodeBase() = default; // never deleted through the interface
};

class KIVO_EXPORT CDvrTh246Dec : public CDecodeBase {
public:
    CDvrTh246Dec();
    // A copy opens a driver instance of its own (and begins it when the
    // original had begun), so each object closes only what it opened.
    CDvrTh246Dec(const CDvrTh246Dec &other);
    CDvrTh246Dec &operator=(const CDvrTh246Dec &other);
    ~CDvrTh246Dec();

    // out = in as 16-bit 'YUY2', completed by the driver. Returns 0.
    int decGetFormat(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    // 0 when the driver decodes in into out, else 2.
    int decQuery(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    // Ends any earlier decompression first. 0 on success, 1 when refused.
    int decBegin(BITMAPINFOHEADER *in, BITMAPINFOHEADER *out) override;
    // One packet into one picture: 0 with *pOutLen = the picture's size, or 1.
    int decDecode(BYTE *in, long len, BYTE *out, long *pOutLen, int flag) override;
    BITMAPINFOHEADER GetDeCompressBmpInfo() override;
    BITMAPINFOHEADER GetCompressBmpInfo() override;
    int decEnd() override;
    // Converts a 'YUY2' picture to bottom-up 24-bit BGR; leaves out alone for 'YV12'.
    int decDecodeto24RGB(BITMAPINFOHEADER header, BYTE *in, long width, long height, BYTE *out,
                         long &outLen) override;

private:
    void OpenDriver();
    void CopyStateFrom(const CDvrTh246Dec &other);
    void YUVtoRGB24(BYTE *yuy2, int width, int height, BYTE *bgr);

    BYTE m_reserved[24];
    BITMAPINFOHEADER m_inHeader;
    BITMAPINFOHEADER m_outHeader;
    int32_t m_began;
    uintptr_t m_driver; // the driver's instance, 0 when it could not open
};
