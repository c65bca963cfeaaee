/*
 * Draws the overlays of one unit straight onto the display's back buffer. The setters only store
 * pictures, texts, grid bits and rectangles, and Draw reads them afresh on each call. Grid and
 * rectangles take a detour: they are painted into a cached image of the unit's size, which is
 * repainted after a new grid, new rectangles or a new size and otherwise just copied with its key
 * colour left out. Layers are drawn from the grid up to the bottom right text, so a later one
 * covers an earlier one.
 */
#include "mediaplay/display/port_texture_unit.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/video_display.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Gaps of the layout, in pixels.
constexpr int kTextMargin = 5;
constexpr int kBottomMargin = 10;
constexpr int kStateGap = 25;
constexpr int kStateTop = 30;
constexpr int kOverlayFontHeight = 24;

const QColor kGreen(0, 255, 0);

// A one-pixel frame just inside (left, top, right, bottom).
void Frame(QPainter &painter, int left, int top, int right, int bottom)
{
    // Cells narrower than a pixel arrive here with equal edges and are left out.
    if (right <= left || bottom <= top)
        return;
    painter.fillRect(QRect(left, top, right - left, 1), kGreen);
    painter.fillRect(QRect(left, bottom - 1, right - left, 1), kGreen);
    painter.fillRect(QRect(left, top, 1, bottom - top), kGreen);
    painter.fillRect(QRect(right - 1, top, 1, bottom - top), kGreen);
}

} // namespace

bool CPortTextureUnit::SetStatePicture(int32_t slot, const char *path)
{
    return mpdisplay::SetStatePicture(m_statePictures, slot, path);
}

void CPortTextureUnit::RemoveStatePicture(int32_t slot)
{
    m_statePictures.erase(slot);
}

bool CPortTextureUnit::SetPicture(const char *path)
{
    m_picture = mpdisplay::LoadPicture(path); // the old one always goes
    return m_picture != nullptr;
}

bool CPortTextureUnit::SetText(std::unique_ptr<CTextSurface> &slot, const void *text, bool wide)
{
    slot = mpdisplay::MakeText(text, kOverlayFontHeight, wide);
    return slot != nullptr;
}

bool CPortTextureUnit::SetTopLeftText(const void *text, bool wide)
{
    return SetText(m_topLeft, text, wide);
}

bool CPortTextureUnit::SetBottomLeftText(const void *text, bool wide)
{
    return SetText(m_bottomLeft, text, wide);
}

bool CPortTextureUnit::SetBottomRightText(const char *text)
{
    return SetText(m_bottomRight, text, false);
}

void CPortTextureUnit::SetMotionGrid(int32_t columns, int32_t rows, const uint32_t *bits)
{
    m_gridBits.clear();
    m_columns = m_rows = 0;
    // Counts arrive signed from the caller: negative ones mean no grid, as
    // zero ones do, rather than a huge copy.
    if (!bits || columns <= 0 || rows <= 0)
        return;
    m_columns = uint32_t(columns);
    m_rows = uint32_t(rows);
    // The caller's array must hold this many words, as all are copied: 33 columns and 2 rows take
    // 2 words a row, 4 in all.
    const size_t words = size_t(m_rows) * ((m_columns + 31) / 32);
    m_gridBits.assign(bits, bits + words);
    m_repaint = true;
}

void CPortTextureUnit::SetRegionRects(const roi_rect_record *record)
{
    if (!record)
        return;
    // The new record replaces all the old rectangles, while a null one above leaves them in place.
    m_regions.clear();
    for (const auto &r : record->rects)
        m_regions.push_back(Rect{r.left, r.top, r.right, r.bottom});
    m_fillRegions = record->fillSwitch == 1;
    m_repaint = true;
}

void CPortTextureUnit::Draw(int x, int y, int width, int height)
{
    if (!m_display) {
        DISPLAY_CHECK("m_pVideoDisplay != NULL");
        return;
    }
    QImage *target = m_display->GetBackBuffer();
    if (!target)
        return; // reported by the display
    if (width <= 0) {
        DISPLAY_CHECK("width > 0");
        return;
    }
    // After one SetRegionRects the list holds eight entries even if all are empty, so the cached
    // image is then copied on every draw.
    if (!m_gridBits.empty() || !m_regions.empty())
        DrawGrid(*target, x, y, width, height);
    // Both left texts run from x + 5 to x + width, a span that is empty in a unit of 5 pixels or
    // less.
    if (width > kTextMargin) {
        if (m_topLeft)
            m_topLeft->Blt(x + kTextMargin, x + width, *target, y + kTextMargin);
        if (m_bottomLeft)
            m_bottomLeft->Blt(x + kTextMargin, x + width, *target, y + height - m_bottomLeft->Height() - kBottomMargin);
    }
    DrawStatePictures(*target, x, y, width);
    if (m_picture)
        DrawCentred(*target, x, y, width, height);
    if (m_bottomRight) {
        // A 60 pixel text in a 200 pixel unit starts at x + 130. One of 250 would start at x - 60,
        // so it is held at x and keeps its beginning.
        const int left = std::max(x, x + width - m_bottomRight->Width() - kBottomMargin);
        m_bottomRight->Blt(left, x + width, *target, y + height - m_bottomRight->Height() - kBottomMargin);
    }
}

void CPortTextureUnit::DrawStatePictures(QImage &target, int x, int y, int width)
{
    int right = x + width; // the next picture ends kStateGap before this
    for (const auto &[slot, picture] : m_statePictures) {
        // With x = 0, a width of 180 and pictures 40 wide, the left edges are 115, 50 and -15. The
        // third still shows 25 pixels, so its first 15 columns are skipped; a fourth, at -80, ends
        // the row.
        const int left = right - (picture->Width() + kStateGap);
        if (left + picture->Width() <= x)
            break; // wholly left of the unit: the row ends
        if (left < x)
            picture->BltFrom(target, x, y + kStateTop, x - left);
        else
            picture->BltFrom(target, left, y + kStateTop, 0);
        right = left;
    }
}

void CPortTextureUnit::DrawCentred(QImage &target, int x, int y, int width, int height)
{
    if (height <= 0) {
        DISPLAY_CHECK("height > 0");
        return;
    }
    // A picture that leaves 4 pixels or less on a side is shrunk to 0.8 of
    // the unit and set 0.1 of it in.
    double sx = 1, sy = 1;
    // Each axis is decided alone, so the proportions may change. In a unit 400 wide, a picture of
    // 390 has a margin of 5 and keeps its width; one of 392 has 4 and is scaled to 320, set in by
    // 40.
    int mx = int((width - m_picture->Width()) * 0.5);
    if (mx <= 4) {
        sx = 0.8 * width / m_picture->Width();
        mx = int(0.1 * width);
    }
    int my = int((height - m_picture->Height()) * 0.5);
    if (my <= 4) {
        sy = 0.8 * height / m_picture->Height();
        my = int(0.1 * height);
    }
    m_picture->Blt(target, x + mx, y + my, sx, sy);
}

void CPortTextureUnit::DrawGrid(QImage &target, int x, int y, int width, int height)
{
    if (height <= 0) {
        DISPLAY_CHECK("height > 0");
        return;
    }
    if (width != m_gridWidth || height != m_gridHeight) {
        m_gridWidth = width;
        m_gridHeight = height;
        m_grid = QImage(width, height, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it must be painted before its first copy.
        m_repaint = !m_grid.isNull();
    }
    if (m_repaint && !m_grid.isNull())
        PaintGrid();
    mpdisplay::KeyedBlt(target, QRect(x, y, width, height), m_grid, m_grid.rect());
}

void CPortTextureUnit::PaintGrid()
{
    // Whatever is not painted below keeps the key colour and lets the video through.
    m_grid.fill(mpdisplay::kColourKey);
    QPainter painter(&m_grid);
    const double width = m_gridWidth, height = m_gridHeight;
    const uint32_t wordsPerRow = (m_columns + 31) / 32;
    for (uint32_t r = 0; r < m_rows && !m_gridBits.empty(); ++r) {
        for (uint32_t c = 0; c < m_columns; ++c) {
            // The shift binds tighter than the mask. With 40 columns, row 1 and column 33 read
            // word 1 * 2 + 1 = 3, bit 1.
            if (!(m_gridBits[r * wordsPerRow + c / 32] >> (c % 32) & 1))
                continue;
            // A cell ends where the next begins, so rounding leaves no gaps: 3 columns over 100
            // pixels give 0 to 33, 33 to 66 and 66 to 100.
            Frame(painter, int(c * width / m_columns), int(r * height / m_rows), int((c + 1) * width / m_columns),
                  int((r + 1) * height / m_rows));
        }
    }
    for (const Rect &r : m_regions) {
        // Unused rectangles are empty; grown by a pixel they would leave a
        // green dot in the unit's corner.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        if (m_fillRegions) {
            // The frame lies one pixel outside the rectangle, so the black fill that follows does
            // not cover it.
            Frame(painter, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
            painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::black);
        } else {
            Frame(painter, r.left, r.top, r.right, r.bottom);
        }
    }
    m_repaint = false;
}
