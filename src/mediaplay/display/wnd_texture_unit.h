// The overlays of a shared window: state pictures in a row centred at the
// top and a text centred near the bottom. Changed and drawn by the
// window's render thread under its display lock; no lock of its own.
#pragma once

#include "mediaplay/display/overlay_surface.h"

#include <cstdint>
#include <map>
#include <memory>

class CVideoDisplay;

class CWndTextureUnit {
public:
    explicit CWndTextureUnit(CVideoDisplay *display) : m_display(display) {}

    bool SetStatePicture(int32_t slot, const char *path);
    void RemoveStatePicture(int32_t slot);
    // Narrow (UTF-8); a null or empty text removes it (false).
    bool SetBottomMiddleText(const char *text);
    // Onto the back buffer of the draw in progress, a window of the size.
    void Draw(int width, int height);
    void Clear();

private:
    void DrawStatePictures(QImage &target, int width);

    mpdisplay::StatePictures m_statePictures;
    std::unique_ptr<CTextSurface> m_bottomMiddle;
    CVideoDisplay *m_display;
};
