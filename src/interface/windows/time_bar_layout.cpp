#include "interface/windows/time_bar_layout.h"

#include "interface/shell/main_window_host.h"

TimeBarLayout TimeBarLayoutOf(MainWindowHost &frame)
{
    RECT client{};
    GetClientRect(frame.GetHwnd(), &client);
    // The control bar lies at the play window's height + 40 (the title
    // strip and the gaps), the time bar 2 under it, the zoom bar 2 under that.
    const int timeBarY = frame.GetPlayWindowSize().cy + 2 * frame.GetCtrlBarSize().cy + 2;
    return TimeBarLayout{timeBarY, timeBarY + frame.GetTimeBarSize().cy + 2,
                         (client.right - client.left) - (frame.GetPlayListSize().cx + 2)};
}
