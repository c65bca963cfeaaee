// A port unit's picture surface: the format of the pictures it shows, the
// part of them that is shown, and the scaler that puts that part into a
// rectangle of a window's back buffer in one pass.
//
// 'YUY2' pictures are packed 4:2:2, rows top-down, or come as the 4:2:0
// planes they were decoded into, which are scaled from directly; RGB
// pictures (FOURCC 0) are 24- or 32-bit BGR rows bottom-up, each padded to
// 4 bytes. Used by one drawing thread at a time (its unit's display holds
// it), under the window's draw lock.
#pragma once

#include "mediaplay/decode/decoded_picture.h"
#include "platform/win/win32.h"

#include <QImage>

struct SwsContext;

class CVideoSurface {
public:
    CVideoSurface() = default;
    ~CVideoSurface();
    CVideoSurface(const CVideoSurface &) = delete;
    CVideoSurface &operator=(const CVideoSurface &) = delete;

    // False at once for the width, height and FOURCC shown already. Else
    // the surface is made for the format: true when that worked (the zoom
    // is dropped), false when not (reported when a surface existed).
    bool UpdateFormat(const picture_video_format &format);
    // 0: made; 1: a format that cannot be shown.
    int Create(const picture_video_format &format);
    // Scales the shown part of the picture into dest of the back buffer;
    // false (nothing drawn) for a picture of another data size than the
    // format's. direct: the scaler may write up to 7 pixels past dest's
    // right edge (it is the buffer's, or the caller paints there after), so
    // it scales straight into the buffer; else it scales aside and copies.
    bool Draw(const _decoded_picture *picture, QImage &backBuffer, const RECT &dest, bool direct = false);

    const picture_video_format &Format() const { return m_format; }
    const RECT &SourceRect() const { return m_source; }
    // Null: the whole picture. A rectangle that is not a non-empty part of
    // the picture is reported and changes nothing.
    void SetSourceRect(const RECT *rect);

private:
    bool m_made = false;
    bool m_drawable = false; // the data size holds the pixels the format needs
    picture_video_format m_format{};
    RECT m_source{};
    uint32_t m_lineLength = 0;
    SwsContext *m_scaler = nullptr;
    QImage m_scaled; // the scaler's output, rows padded for its block writes
};
