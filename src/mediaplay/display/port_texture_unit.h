// What a port shows over its picture: state pictures in a row at the top
// right, a centred picture, three corner texts, a grid of motion cells and
// up to eight region rectangles. Changed and drawn under the lock of the
// port's display and drawn inside the engine's draw; no lock of its own.
#pragma once

#include "mediaplay/display/overlay_surface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CVideoDisplay;

// The region rectangles of MEDIA_PLAY_ShowROIRect: eight rectangles and a
// switch (1: filled black inside green frames; else green frames only).
struct roi_rect_record {
    struct {
        int32_t left, top, right, bottom;
    } rects[8];
    int32_t fillSwitch;
};
static_assert(sizeof(roi_rect_record) == 132, "eight rectangles and the switch");

class CPortTextureUnit {
public:
    explicit CPortTextureUnit(CVideoDisplay *display) : m_display(display) {}

    // The slot's old picture goes; a picture that loads takes its place.
    bool SetStatePicture(int32_t slot, const char *path);
    void RemoveStatePicture(int32_t slot);
    // The centred picture; the old one always goes (a null path removes it).
    bool SetPicture(const char *path);
    // The old text goes; a null or empty text leaves none (false). Wide
    // texts are UTF-16, narrow ones UTF-8.
    bool SetTopLeftText(const void *text, bool wide);
    bool SetBottomLeftText(const void *text, bool wide);
    bool SetBottomRightText(const char *text);
    // bits: rows of ceil(columns / 32) words, bit c % 32 of word c / 32 for
    // column c. Counts of 0 or less, or no bits, remove the grid.
    void SetMotionGrid(int32_t columns, int32_t rows, const uint32_t *bits);
    void SetRegionRects(const roi_rect_record *record);

    // Draws every overlay of a unit placed at (x, y, width, height) onto
    // the display's current back buffer.
    void Draw(int x, int y, int width, int height);

private:
    struct Rect {
        int32_t left, top, right, bottom;
    };

    bool SetText(std::unique_ptr<CTextSurface> &slot, const void *text, bool wide);
    void DrawGrid(QImage &target, int x, int y, int width, int height);
    void PaintGrid();
    void DrawStatePictures(QImage &target, int x, int y, int width);
    void DrawCentred(QImage &target, int x, int y, int width, int height);

    mpdisplay::StatePictures m_statePictures;
    std::unique_ptr<CPictureSurface> m_picture;
    std::unique_ptr<CTextSurface> m_topLeft, m_bottomRight, m_bottomLeft;
    uint32_t m_columns = 0, m_rows = 0;
    std::vector<uint32_t> m_gridBits; // empty: no grid
    std::vector<Rect> m_regions;
    bool m_repaint = true;
    bool m_fillRegions = false;
    CVideoDisplay *m_display;
    int m_gridWidth = 0, m_gridHeight = 0;
    QImage m_grid; // keyed, the unit's size
};
