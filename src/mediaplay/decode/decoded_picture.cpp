#include "mediaplay/decode/decoded_picture.h"

#include "common/share_manager.h"

_decoded_picture *NewPicture(int32_t kind, int32_t dataLength)
{
    if (dataLength <= 0) {
        CShareManager::ReportAssert("MediaDecoder\\DecodedPicture", "dataLength > 0", 31);
        dataLength = kEmptyPictureBytes;
    }
    auto *p = new _decoded_picture{};
    p->dataLength = dataLength;
    p->data = new BYTE[size_t(dataLength)]();
    p->kind = kind;
    p->refCount.store(1, std::memory_order_relaxed);
    return p;
}

void AddRefPicture(_decoded_picture *picture)
{
    picture->refCount.fetch_add(1, std::memory_order_relaxed);
}

void ReleasePicture(_decoded_picture *picture)
{
    if (!picture)
        return;
    if (picture->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete[] picture->data;
        delete picture;
    }
}

const BYTE *PictureData(const _decoded_picture *picture)
{
    return picture ? picture->data : nullptr;
}

int32_t PictureLength(const _decoded_picture *picture)
{
    return picture ? picture->dataLength : 0;
}

_media_picture_info PictureInfo(const _decoded_picture *picture)
{
    if (!picture || picture->kind != PICTURE_VIDEO_FRAME)
        return _media_picture_info{};
    const picture_video_format &video = picture->format.video;
    return _media_picture_info{video.width, video.height, int64_t(picture->scheduleTime), video.fourcc};
}

uint64_t PictureReportedTime(const _decoded_picture *picture)
{
    return picture ? picture->reportedTime : 0;
}
