/* The player's pictures for the program's own C++ callers (its players and
 * its user interface): the picture a port shows, read without copying, and
 * the conversions of 'YV12' and 'YUY2' pictures into 24-bit BMP pixels. */
#pragma once

#include "kivo_export.h"
#include "media_play.h"

#include <cstdint>

/* A decoded picture, shared by reference; opaque to callers. */
struct _decoded_picture;

/* Fills header from pic and sets *pInOutLen to the bytes needed
 * (width x height x 3). FALSE when out is null or *pInOutLen was smaller
 * (the size query), when the picture's size is not positive, too large or
 * odd where its sampling needs pairs, when len is shorter than the picture,
 * or for another format. Rows are bottom-up B, G, R without padding. */
KIVO_EXPORT BOOL YUVConvertToBMP(BITMAPINFOHEADER *header, const BYTE *data, int len, const _media_picture_info *pic,
                                 BYTE *out, int *pInOutLen);
/* Writes a BMP file of the picture at path; FALSE when it cannot be
 * converted or written. */
KIVO_EXPORT BOOL YUVConvertToBMPFile(const BYTE *data, const _media_picture_info *pic, int len, const char *path);

/* The picture the port's display shows, with one reference for the caller,
 * who gives it back with ReleasePicture; null without a display (reported)
 * or before its first picture. */
KIVO_EXPORT _decoded_picture *GetPortPicture(int nPort);
/* Drops one reference; the last one frees the picture. Null is ignored. */
KIVO_EXPORT void ReleasePicture(_decoded_picture *picture);

/* Read access while the caller holds its reference. */
KIVO_EXPORT const BYTE *PictureData(const _decoded_picture *picture);
KIVO_EXPORT int32_t PictureLength(const _decoded_picture *picture);
/* Width, height, FOURCC of the data (0: 24-bit BGR) and the schedule time
 * (100 ns units), the time the picture was shown by. */
KIVO_EXPORT _media_picture_info PictureInfo(const _decoded_picture *picture);
/* The time to report for the picture: 100 ns units since 1601. */
KIVO_EXPORT uint64_t PictureReportedTime(const _decoded_picture *picture);
