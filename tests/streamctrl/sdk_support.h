// The player interface as the program runs it in the end-to-end tests:
// started once on Qt's (offscreen) screens and never ended, its decode
// threads and clock running beside the test.
#pragma once

#include "media_play.h"
#include "platform/win/win32.h"
#include "streamctrl/hub/event_notify_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <thread>

#include <QApplication>

namespace streamtest {

// Watches how far apart the panes of one group show their pictures. One
// clock drives them all, but a pane whose decoder the machine starves for a
// moment shows its last picture a little longer (sanitizers on two cores):
// the group is in step when most samples lie within one frame and none
// drifts a second away, as panes on clocks of their own would.
struct StepWatch {
    explicit StepWatch(int64_t frame) : frame(frame) {}
    void Sample(const std::vector<int64_t> &shown)
    {
        SampleSpread(*std::max_element(shown.begin(), shown.end()) - *std::min_element(shown.begin(), shown.end()));
    }
    void SampleSpread(int64_t spread)
    {
        ++samples;
        wide += spread > frame;
        widest = std::max(widest, spread);
    }
    void Expect(const char *where) const
    {
        EXPECT_LE(wide * 4, samples) << where << ": " << wide << " of " << samples << " samples wider than a frame";
        EXPECT_LT(widest, 25 * frame) << where;
        std::printf("%s: %d of %d samples wider than a frame, widest %lld x 100 ns\n", where, wide, samples,
                    static_cast<long long>(widest));
    }
    int64_t frame;
    int samples = 0, wide = 0;
    int64_t widest = 0;
};

inline bool StartPlayer()
{
    static int argc = 1;
    static char name[] = "test_streamctrl";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    static const bool started = MEDIA_PLAY_Initial();
    return started;
}

inline LRESULT SdkPaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A shown pane window of the window layer at (x, y), width by height.
inline HWND SdkPaneWindow(int x, int y, int width, int height)
{
    static const ATOM registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = SdkPaneProc;
        wc.lpszClassName = "KivoPlayerSdkPane";
        return RegisterClassA(&wc);
    }();
    EXPECT_NE(registered, 0);
    return CreateWindowExA(0, "KivoPlayerSdkPane", "pane", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

// One round of the play window's part: the reader runs, every new
// acknowledgement among the display control's events goes to the hub,
// posted work is done; acked counts the acknowledgements handed on.
template <class Reader, class Hub, class Events>
void PumpPlayWindow(Reader &reader, Hub &hub, Events &events, size_t &acked)
{
    bool busy = reader.RunQueuedTask();
    busy = reader.PumpFrames() || busy;
    const auto acks = events.OfCode(NOTIFY_FRAME_ACK);
    for (; acked < acks.size(); ++acked)
        hub.AckFrame(acks[acked].dwId, uint32_t(acks[acked].dwParam));
    QCoreApplication::processEvents();
    if (!busy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace streamtest
