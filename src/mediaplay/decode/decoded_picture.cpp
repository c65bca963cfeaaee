/*
 * Creates, shares and frees decoded pictures, and gives read access to their contents. A picture
 * starts with one reference, and whoever drops the last one through ReleasePicture frees its
 * buffers. For planar pictures PictureData first has PackPicture fill data from the planes, once
 * per decoded frame, under a lock of the picture's own.
 */
#include "mediaplay/decode/decoded_picture.h"

#include "common/share_manager.h"
#include "mediaplay/video/video_decoder.h"
#include "platform/sync.h"

#include <cstring>

_decoded_picture *NewPicture(int32_t kind, int32_t dataLength)
{
    if (dataLength <= 0) {
        CShareManager::ReportAssert("MediaDecoder\\DecodedPicture", "dataLength > 0", ReportId(31));
        dataLength = kEmptyPictureBytes;
    }
    auto *p = new _decoded_picture{};
    p->dataLength = dataLength;
    p->data = new BYTE[size_t(dataLength)]();
    p->kind = kind;
    p->refCount.store(1, std::memory_order_relaxed);
    return p;
}

_decoded_picture *NewPlanarPicture(int32_t dataLength, uint16_t width, uint16_t height)
{
    auto *p = new _decoded_picture{};
    p->dataLength = dataLength;
    p->data = new BYTE[size_t(dataLength)];
    p->kind = PICTURE_VIDEO_FRAME;
    p->planes = new BYTE[PlanesBytes(width, height)];
    p->refCount.store(1, std::memory_order_relaxed);
    return p;
}

void PackPicture(const _decoded_picture *picture)
{
    if (!picture || !picture->planes || picture->kind != PICTURE_VIDEO_FRAME ||
        picture->packed.load(std::memory_order_acquire))
        return;
    // Two readers may both have found the picture unpacked. The second waits here, then sees the
    // flag and leaves; the lock already orders the accesses, so a relaxed load is enough.
    plat::MutexLock guard(picture->packLock);
    if (picture->packed.load(std::memory_order_relaxed))
        return;
    const uint32_t width = picture->format.video.width, height = picture->format.video.height;
    // A 4 x 2 picture has 8 bytes of Y, then U at offset 8 and V at offset 10, two bytes each.
    const videodec::decoded_planes planes{picture->planes,
                                          picture->planes + size_t(width) * height,
                                          picture->planes + size_t(width) * height + size_t(width / 2) * (height / 2),
                                          picture->planeWidth,
                                          picture->planeHeight,
                                          width,
                                          width / 2};
    // The part of data past the picture's own packed rows holds zero, as a
    // buffer the decoder wrote only partly would.
    const size_t packedBytes = size_t(planes.width) * planes.height * 2;
    // If the filled part is too large for data or packing fails, the picture reads as zeros. It is
    // still marked packed below, so later reads do not try again.
    if (packedBytes <= size_t(picture->dataLength) &&
        videodec::PackYuy2(planes, width, height, picture->data))
        std::memset(picture->data + packedBytes, 0, size_t(picture->dataLength) - packedBytes);
    else
        std::memset(picture->data, 0, size_t(picture->dataLength));
    // The release store comes after the last write to data, so a thread that sees true in the
    // first test can read data without the lock.
    picture->packed.store(true, std::memory_order_release);
}

void AddRefPicture(_decoded_picture *picture)
{
    // Relaxed is enough because the caller already holds a reference, so the record cannot go away
    // meanwhile.
    picture->refCount.fetch_add(1, std::memory_order_relaxed);
}

void ReleasePicture(_decoded_picture *picture)
{
    if (!picture)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Planes may be null here, which delete[] accepts.
    if (picture->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete[] picture->data;
        delete[] picture->planes;
        delete picture;
    }
}

// The pointer belongs to the picture and is good only while the caller holds its reference.
const BYTE *PictureData(const _decoded_picture *picture)
{
    PackPicture(picture);
    return picture ? picture->data : nullptr;
}

int32_t PictureLength(const _decoded_picture *picture)
{
    return picture ? picture->dataLength : 0;
}

_media_picture_info PictureInfo(const _decoded_picture *picture)
{
    // Sound, markers and error pictures give a zeroed record, because their format block need not
    // hold a video format.
    if (!picture || picture->kind != PICTURE_VIDEO_FRAME)
        return _media_picture_info{};
    const picture_video_format &video = picture->format.video;
    return _media_picture_info{video.width, video.height, int64_t(picture->scheduleTime), video.fourcc};
}

uint64_t PictureReportedTime(const _decoded_picture *picture)
{
    return picture ? picture->reportedTime : 0;
}
