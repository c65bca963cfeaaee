// Shared by the time-bar tests: a main window of class "KIVO" 1024 x 768 at
// the screen's corner with a recording main frame, records, and the times
// of a fixed day worked out by hand.
#pragma once

#include "interface/fake_owners.h"
#include "interface/windows/play_window.h"
#include "interface/windows/time_bar_control.h"
#include "interface/ui_test_support.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <gtest/gtest.h>

#include <QImage>

namespace uitest {

// 2024-03-10 00:00:00 in the tests' zone (UTC), by `date -u -d`.
constexpr int64_t kDay = 1710028800;
constexpr int64_t At(int hour, int minute = 0, int second = 0)
{
    return kDay + hour * 3600 + minute * 60 + second;
}
PDate TheDay();

record_list_item Record(int64_t start, int64_t end, uint32_t flags, uint32_t channelBits = 0,
                        uint32_t dataLength = 0);

// A play window that answers whether channels are open.
class HostPlayWindow : public PlayWindow {
public:
    bool HasOpenChannels() override { return open; }
    bool open = false;
};

// A time bar that records what the zoom bar asks of it.
class RoutingTimeBarControl : public TimeBarControl {
public:
    void Zoom(bool in) override { Route(std::string("bar.Zoom ") + (in ? "in" : "out")); }
    void ResetZoom() override { Route("bar.ResetZoom"); }
    float GetZoom() const override { return zoom; }
    void SetClipMode(bool on) override { Route("bar.SetClipMode " + std::to_string(on)); }
    void CancelClip() override { Route("bar.CancelClip"); }
    float zoom = 1;
};

class TimeBarTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A click of the button on a window, at a point of its client area,
    // as the pointer gives it.
    static void Click(HWND hwnd, int x, int y, Qt::MouseButton button = Qt::LeftButton);
    static QImage Grab(HWND hwnd);

    HWND main = nullptr;
    FakeMainFrame frame;
    HostPlayWindow play;
};

} // namespace uitest
