// The player's C interface: snapshots of the picture a port shows, the
// conversions of pictures into BMP pixels and files, and the decoding of
// one key frame into BMP pixels outside any port.
#include "media_play.h"
#include "media_play_picture.h"

#include "mediaplay/decode/decode_engine.h"
#include "mediaplay/sdk/display_call.h"

#include <cstring>
#include <memory>

namespace {

// A picture reference given back when it goes out of scope.
struct picture_release {
    void operator()(_decoded_picture *picture) const { ReleasePicture(picture); }
};
using picture_ref = std::unique_ptr<_decoded_picture, picture_release>;

picture_ref PortPicture(int nPort)
{
    return picture_ref(CVideoPlayManager::Instance().GetPortPicture(nPort));
}

void ReportPictureExports(const char *text, int line)
{
    CShareManager::ReportAssert(mpsdk::kSdkSource, text, line);
}

// The frame's parts, copied out of the caller's bytes.
struct key_frame {
    _shfl_frame_head head;
    _shfl_media_info media;
    _shfl_frame_ext ext;
};

// Reads a video key frame with its head and extension. False (reported) for
// a frame that is not whole; false for one that is not a video key frame
// with a payload.
bool ReadKeyFrame(const BYTE *frame, int len, key_frame *out)
{
    if (!frame || len < int(SHFL_MIN_FRAME)) {
        ReportPictureExports("a whole frame head", __LINE__);
        return false;
    }
    std::memcpy(&out->head, frame, sizeof out->head);
    std::memcpy(&out->media, frame + SHFL_HEAD_SIZE, sizeof out->media);
    if (out->head.magic != SHFL_MAGIC) {
        ReportPictureExports("frame magic is SHFL", __LINE__);
        return false;
    }
    if (uint64_t(len) < uint64_t(SHFL_MIN_FRAME) + out->media.extLength + out->media.payloadLength) {
        ReportPictureExports("extension and payload inside the frame", __LINE__);
        return false;
    }
    const uint8_t kind = out->media.mediaKind;
    const bool video = kind == SHFL_MEDIA_VIDEO || kind == SHFL_MEDIA_VIDEO_SHOW_NOW || kind == SHFL_MEDIA_VIDEO_NO_SHOW;
    if (!video || !out->head.keyFrame || out->media.payloadLength == 0 || out->media.extLength != SHFL_EXT_SIZE)
        return false;
    std::memcpy(&out->ext, frame + SHFL_MIN_FRAME, sizeof out->ext);
    return true;
}

} // namespace

_decoded_picture *GetPortPicture(int nPort)
{
    return CVideoPlayManager::Instance().GetPortPicture(nPort);
}

extern "C" {

bool MEDIA_PLAY_GetPicYUV(int nPort, BYTE *buf, int bufSize, int *pLen, _media_picture_info *info)
{
    const picture_ref picture = PortPicture(nPort);
    if (!picture || !pLen || !info)
        return false;
    const int32_t length = PictureLength(picture.get());
    *pLen = length;
    *info = PictureInfo(picture.get());
    if (!buf || bufSize < length)
        return false;
    std::memcpy(buf, PictureData(picture.get()), size_t(length));
    return true;
}

bool MEDIA_PLAY_GetPicBMP(int nPort, BYTE *buf, int bufSize, int *pLen, BITMAPINFOHEADER *bih)
{
    const picture_ref picture = PortPicture(nPort);
    if (!picture || !pLen || !bih)
        return false;
    const _media_picture_info info = PictureInfo(picture.get());
    *pLen = bufSize;
    // The conversion's answer: a picture in the port is no snapshot yet.
    return YUVConvertToBMP(bih, PictureData(picture.get()), PictureLength(picture.get()), &info, buf, pLen) != FALSE;
}

bool MEDIA_PLAY_GetPicBMPFile(int nPort, const char *path)
{
    const picture_ref picture = PortPicture(nPort);
    if (!picture)
        return false;
    const _media_picture_info info = PictureInfo(picture.get());
    return YUVConvertToBMPFile(PictureData(picture.get()), &info, PictureLength(picture.get()), path) != FALSE;
}

bool MEDIA_PLAY_ConvertToBMP(const BYTE *data, int len, _media_picture_info *info, BYTE *out, int outSize,
                             int *pOutLen, BITMAPINFOHEADER *bih)
{
    if (!pOutLen)
        return false;
    *pOutLen = outSize;
    return YUVConvertToBMP(bih, data, len, info, out, pOutLen) != FALSE;
}

bool MEDIA_PLAY_ConvertToBMPFile(const BYTE *data, int len, _media_picture_info *info, const char *path)
{
    return YUVConvertToBMPFile(data, info, len, path) != FALSE;
}

bool MEDIA_PLAY_DecodeOneFrameToBMP(const BYTE *frame, int len, BYTE *out, int outSize, int *pOutLen,
                                    BITMAPINFOHEADER *bih, int64_t *pTime)
{
    if (!pOutLen)
        return false;
    *pOutLen = outSize;
    key_frame parts;
    if (!ReadKeyFrame(frame, len, &parts))
        return false;
    *pOutLen = int(parts.ext.picture.width) * parts.ext.picture.height * 3;
    if (!out || outSize < *pOutLen)
        return true; // the size query
    if (!bih || !pTime)
        return false;
    // An engine of its own: no port's decoder state is touched.
    CDecodeEngine engine;
    const decode_packet_fields fields{PACKET_VIDEO_I, parts.head.frameNumber, parts.media.payloadLength,
                                      parts.head.frameTime, parts.media.mediaTime};
    _decoded_picture *decoded = nullptr;
    const int copyLength = int(SHFL_EXT_SIZE + parts.media.payloadLength);
    if (!engine.Decode(fields, frame + SHFL_MIN_FRAME, copyLength, &decoded) || !decoded)
        return false;
    const picture_ref picture(decoded);
    if (picture->kind != PICTURE_VIDEO_FRAME)
        return false;
    const _media_picture_info info = PictureInfo(picture.get());
    *pOutLen = outSize;
    if (!YUVConvertToBMP(bih, PictureData(picture.get()), PictureLength(picture.get()), &info, out, pOutLen))
        return false;
    *pTime = int64_t(picture->scheduleTime);
    return true;
}

} // extern "C"
