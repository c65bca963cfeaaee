/*
 * Holds a window's overlays and paints them onto the display's back buffer: pictures keyed by slot
 * in a row along the top, one text near the bottom. The setters change what is held, and Draw
 * works out the positions afresh from the size it is given. The text is painted before the
 * pictures, so a picture lies over it in a window low enough for them to meet.
 */
#include "mediaplay/display/wnd_texture_unit.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/video_display.h"

#include <algorithm>

namespace {

constexpr int kFontHeight = 32;
constexpr int kMinLeft = 5;
constexpr int kTextBottom = 45; // from the window's bottom to the text's
constexpr int kPictureTop = 10;
constexpr int kPictureGap = 40;

} // namespace

bool CWndTextureUnit::SetStatePicture(int32_t slot, const char *path)
{
    return mpdisplay::SetStatePicture(m_statePictures, slot, path);
}

void CWndTextureUnit::RemoveStatePicture(int32_t slot)
{
    m_statePictures.erase(slot);
}

bool CWndTextureUnit::SetBottomMiddleText(const char *text)
{
    // The earlier text is dropped even when no new one results.
    m_bottomMiddle = mpdisplay::MakeText(text, kFontHeight, false);
    return m_bottomMiddle != nullptr;
}

void CWndTextureUnit::Clear()
{
    m_statePictures.clear();
    m_bottomMiddle.reset();
}

void CWndTextureUnit::Draw(int width, int height)
{
    if (!m_display) {
        DISPLAY_CHECK("m_pVideoDisplay != NULL");
        return;
    }
    QImage *target = m_display->GetBackBuffer();
    if (!target || width <= 0 || height <= 0)
        return;
    if (m_bottomMiddle) {
        const int left = std::max(kMinLeft, int((width - m_bottomMiddle->Width()) * 0.5));
        if (left < width)
            m_bottomMiddle->Blt(left, width, *target, height - m_bottomMiddle->Height() - kTextBottom);
    }
    DrawStatePictures(*target, width);
}

void CWndTextureUnit::DrawStatePictures(QImage &target, int width)
{
    const int count = int(m_statePictures.size());
    int total = 0;
    for (const auto &entry : m_statePictures)
        total += entry.second->Width();
    // The sum takes off one gap per picture and gives one back, since a row has one gap fewer than
    // pictures. Two pictures 100 wide in a window 800 wide: (800 - 80 - 200 + 40) / 2 = 280, which
    // leaves 280 free on the right too.
    int left = std::max(kMinLeft, int((width - kPictureGap * count - total + kPictureGap) * 0.5));
    for (const auto &entry : m_statePictures) {
        const CPictureSurface &picture = *entry.second;
        if (left >= width)
            break;
        // Cut at the window's right edge.
        const int shown = std::min(picture.Width(), width - left);
        picture.BltFrom(target, left, kPictureTop, 0, shown);
        left += picture.Width() + kPictureGap;
    }
}
