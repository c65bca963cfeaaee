// Where the time-bar panel and the zoom bar lie in the main window: under
// the play window and the control bar, across the main window's width
// right of the play list, 2 pixels apart. Computed from the panels'
// current sizes as the main frame answers them (a missing panel counts
// with its usual size).
#pragma once

class MainWindowHost;

struct TimeBarLayout {
    int timeBarY;
    int zoomBarY;
    int width;
};

TimeBarLayout TimeBarLayoutOf(MainWindowHost &frame);
