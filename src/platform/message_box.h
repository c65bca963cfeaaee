// The modal message box, as the foundation sees it. The window-system layer
// installs the real box when it is loaded; without a window system the box
// cannot be shown and the call answers 0, as a failed box does.
#pragma once

#include <functional>

namespace plat {

enum : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbIconInformation = 0x40,
};
enum : int {
    kIdOk = 1,
    kIdCancel = 2,
};

struct ScreenRect {
    int left, top, right, bottom;
};

// centreOn: the rectangle to centre the box on, or null for the screen.
typedef std::function<int(const char *text, const char *caption, unsigned type, const ScreenRect *centreOn)>
    MessageBoxImpl;

void SetMessageBoxImpl(MessageBoxImpl impl);
int ShowMessageBox(const char *text, const char *caption, unsigned type, const ScreenRect *centreOn);

} // namespace plat
