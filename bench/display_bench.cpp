// One draw of the display engine: a YUY2 picture scaled into a window's
// back buffer, the port's overlays on top, and the present. Runs on Qt's
// offscreen platform; the UI thread is not pumped, so presents only swap.
#include "mediaplay/display/port_texture_unit.h"
#include "mediaplay/display/video_display.h"

#include "offscreen_window.h"

#include <QApplication>

#include <cstring>

namespace {

// args: picture width, height; window width, height; overlays on or off;
// 'YUY2' data or planes.
void Draw(benchmark::State &state)
{
    const int pw = int(state.range(0)), ph = int(state.range(1));
    CVideoDisplay display(nullptr, 0x1E1914);
    window_record window{benchwin::Window(int(state.range(2)), int(state.range(3))), 0, 0};
    QCoreApplication::processEvents();
    display.EnumMonitors();
    display.GetWindowSize(&window);
    port_unit unit{};
    display.InitUnit(&unit);
    display.SetUnitRect(&unit, 0, 0, window.width, window.height);
    if (state.range(4)) {
        unit.texture->SetTopLeftText("Camera 01", false);
        unit.texture->SetBottomRightText("2026-12-12 19:30:00");
        uint32_t grid[18] = {0x15, 0x2A};
        unit.texture->SetMotionGrid(22, 18, grid);
    }
    if (state.range(5)) {
        // As decoders hand pictures over: planes, scaled without packing.
        unit.picture = NewPlanarPicture(pw * ph * 2, uint16_t(pw), uint16_t(ph));
        memset(unit.picture->planes, 0x80, PlanesBytes(uint32_t(pw), uint32_t(ph)));
        unit.picture->planeWidth = uint16_t(pw);
        unit.picture->planeHeight = uint16_t(ph);
    } else {
        unit.picture = NewPicture(PICTURE_VIDEO_FRAME, pw * ph * 2);
        memset(unit.picture->data, 0x80, size_t(pw) * ph * 2);
    }
    unit.picture->format.video = picture_video_format{uint16_t(pw), uint16_t(ph), 0x32595559, uint32_t(pw * ph * 2)};
    for (auto _ : state) {
        if (!display.BeginDraw(window)) {
            state.SkipWithError("the draw did not begin");
            break;
        }
        display.UpdateUnitSurface(&unit, 1);
        display.DrawUnit(&unit, 1);
        display.Present(window);
    }
    ReleasePicture(unit.picture);
    display.FreeUnit(&unit);
    display.ReleaseMonitors();
    DestroyWindow(window.hWnd);
}
BENCHMARK(Draw)
    ->Args({704, 576, 400, 300, 0, 0})
    ->Args({704, 576, 400, 300, 1, 0})
    ->Args({1920, 1080, 960, 540, 0, 0})
    ->Args({1920, 1080, 960, 540, 1, 0})
    ->Args({704, 576, 480, 270, 0, 0})
    ->Args({704, 576, 480, 270, 0, 1})
    ->Args({1920, 1080, 480, 270, 0, 0})
    ->Args({1920, 1080, 480, 270, 0, 1})
    ->Args({1920, 1080, 1920, 1080, 0, 0})
    ->Args({1920, 1080, 1920, 1080, 0, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return benchwin::Main(argc, argv);
}
