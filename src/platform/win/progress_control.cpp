// "msctls_progress32": a bar of the highlight colour, (position - minimum)
// x width / (maximum - minimum) pixels wide, over the background colour.
// The marquee style draws the same plain bar (nothing starts a marquee),
// and neither draws the chunks of the classic look.
#include "platform/win/control_support.h"

#include <algorithm>

namespace plat::win {

namespace {

constexpr COLORREF kBar = RGB(0, 120, 215);

struct ProgressData : ControlBase {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    COLORREF background = CLR_DEFAULT;
};

int Clamped(const ProgressData &d, int position)
{
    return std::clamp(position, d.minimum, std::max(d.minimum, d.maximum));
}

void PaintProgress(HWND hwnd, const ProgressData &d)
{
    ControlPaint paint(hwnd);
    if (!paint.dc)
        return;
    paint.Fill(paint.client, d.background == CLR_DEFAULT ? kControlFace : d.background);
    const long long range = (long long)d.maximum - d.minimum;
    if (range > 0) {
        const long long width = (long long)(d.position - d.minimum) * paint.client.right / range;
        paint.Fill(RECT{0, 0, LONG(width), paint.client.bottom}, kBar);
    }
}

} // namespace

LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        AttachControl<ProgressData>(hwnd);
        return 0;
    }
    auto *d = ControlOf<ProgressData>(hwnd);
    if (!d)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT old = 0;
    switch (message) {
    case WM_PAINT:
        PaintProgress(hwnd, *d);
        return 0;
    case PBM_SETRANGE:
        old = MAKELPARAM(WORD(d->minimum), WORD(d->maximum));
        d->minimum = LOWORD(uintptr_t(lParam));
        d->maximum = HIWORD(uintptr_t(lParam));
        d->position = Clamped(*d, d->position);
        break;
    case PBM_SETPOS:
        old = d->position;
        d->position = Clamped(*d, int(wParam));
        break;
    case PBM_GETPOS:
        return d->position;
    case PBM_SETBKCOLOR:
        old = LRESULT(d->background);
        d->background = COLORREF(lParam);
        break;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return old;
}

} // namespace plat::win
