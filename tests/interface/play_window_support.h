// The play window over the playback controller of the stream tests (fake
// port, real hub and display control), in the shell's main window with its
// recording main frame, with a real control bar under it.
#pragma once

#include "interface/windows/audio_volume_popup.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_window.h"
#include "interface/links/playback_links.h"
#include "interface/shell_fixture.h"
#include "interface/windows/time_bar_control.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/windows/video_display_wnd_manager.h"
#include "interface/windows/video_tool_bar.h"
#include "streamctrl/pane_grid_support.h"

#include <memory>

namespace uitest {

// The shell's fixture as a part of another fixture.
class ShellHost : public ShellTest {
public:
    void TestBody() override {}
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    using ShellTest::frame;
    using ShellTest::list;
    using ShellTest::main;
    using ShellTest::time;
    using ShellTest::viewer;
    using ShellTest::zoom;
};

// The time bar's clip band and zoom, logged.
class FakeTimeBarControl : public TimeBarControl {
public:
    void Zoom(bool in) override { calls.push_back(in ? "zoom in" : "zoom out"); }
    void ResetZoom() override { calls.push_back("reset zoom"); }
    float GetZoom() const override { return 1; }
    void SetClipMode(bool on) override { calls.push_back(on ? "clip on" : "clip off"); }
    void CancelClip() override { calls.push_back("cancel clip"); }
    std::vector<std::string> calls;
};

// Record searches logged and answered with ids from 500 on; the channel
// nodes of the device tree as the program's links find them.
class SearchLinks : public PlaybackLinks {
public:
    uint32_t OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask, uint32_t kind,
                              uint8_t option) override
    {
        searches.push_back(GuidToString(channel) + " " + std::to_string(start) + " " + std::to_string(end) + " " +
                           std::to_string(typeMask) + " " + std::to_string(kind) + " " + std::to_string(option));
        return refuse ? 0 : next++;
    }
    bool StartStream(uint32_t id) override
    {
        started.push_back(id);
        return true;
    }
    void CloseStream(uint32_t id) override { closed.push_back(id); }
    std::vector<std::string> searches;
    std::vector<uint32_t> started, closed;
    uint32_t next = 500;
    bool refuse = false;
};

class PlayWindowTest : public streamtest::PaneGridTest {
protected:
    // The play window's place in a 1024 x 768 main window.
    static constexpr int kX = 282, kY = 37, kWidth = 742, kHeight = 488;

    void SetUp() override
    {
        streamtest::PaneGridTest::SetUp();
        shell.Up();
        // The tool windows are the real ones here.
        shell.frame.SetPanels(&shell.list, nullptr, nullptr, &shell.time, &shell.zoom);
        MakeWindow();
    }
    void TearDown() override
    {
        DestroyWindowAndBar();
        DrainPosted();
        shell.Down();
        streamtest::PaneGridTest::TearDown();
    }
    void MakeWindow()
    {
        play = std::make_unique<PlayWindow>(shell.frame, shell.main, nullptr, kX, kY, kWidth, kHeight,
                                            PlayWindowServices{pc.get(), &hub, &ctrl, &links});
        play->CreateControls();
        bar = std::make_unique<PlayCtrlBar>(shell.frame, shell.main, nullptr, kX, kY + kHeight + 3, kWidth);
        bar->Create();
        play->SetPanels(bar.get(), nullptr, nullptr);
        play->SetTimeBar(&timeBar);
        shell.frame.SetPanels(&shell.list, play.get(), bar.get(), &shell.time, &shell.zoom);
        play->ShowVideoArea(true);
        DrainPosted();
        log.Take();
    }
    void DestroyWindowAndBar()
    {
        shell.frame.SetPanels(&shell.list, nullptr, nullptr, &shell.time, &shell.zoom);
        play.reset();
        bar.reset();
        VideoToolBar::Instance().Destroy();
        AudioVolumePopup::Instance().Destroy();
    }
    // Channels of the stream tests by number, as node ids.
    ChannelIdList Channels(int first, int count)
    {
        ChannelIdList out;
        for (int n = first; n < first + count; ++n)
            out.push_back(unsigned(Node(n)));
        return out;
    }
    // Plays count channels from channel 7 on and lets the posts arrive.
    void PlayFrom(int count, int first = 7)
    {
        play->PlayChannels(Channels(first, count));
        DrainPosted();
    }
    // A fresh window over a controller without panes (the window closes
    // them as it goes; the controller must not be asked to before the new
    // window gives it a grid again).
    void Restart()
    {
        DestroyWindowAndBar();
        DrainPosted();
        MakeWindow();
        port.ClearCalls();
    }
    // A play state from a fresh window: idle, or four channels playing
    // and the commands that lead to the state.
    void Reach(int state)
    {
        if (state == PlayWindow::kIdle)
            return;
        PlayFrom(4);
        const std::map<int, std::vector<UINT>> paths = {
            {1, {}}, {2, {UIMSG_PLAY_PAUSE}}, {4, {UIMSG_REVERSE_PLAY}}, {5, {UIMSG_REVERSE_PLAY, UIMSG_REVERSE_PLAY}}};
        for (UINT m : paths.at(state))
            m == UIMSG_PLAY_PAUSE ? play->slot_playPause() : play->slot_reversePlay();
    }
    // A stream event as its copy arrives on the UI thread.
    static UIEventCopyPtr Copy(uint32_t code, uint32_t id, uintptr_t param = 0)
    {
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = code;
        e.dwId = id;
        e.dwParam = param;
        return UIEventCopy::Make(e);
    }
    // What reached the logged slots once the posts arrived.
    std::vector<std::string> Posted()
    {
        DrainPosted();
        return log.Take();
    }
    uint32_t StreamOf(int pane) { return Pane(pane).streamId; }
    // The fake port's transport calls since the last look.
    std::vector<std::string> PortCalls()
    {
        std::vector<std::string> out;
        for (const std::string &c : port.Calls())
            for (const char *prefix : {"Pause ", "Play ", "ReversePlay ", "Fast ", "Slow ", "Resume "})
                if (c.rfind(prefix, 0) == 0)
                    out.push_back(c);
        port.ClearCalls();
        return out;
    }

    ShellHost shell;
    FakeTimeBarControl timeBar;
    SearchLinks links;
    SlotLog log{UIMSG_PLAY_POSITION, UIMSG_SET_SPEED, UIMSG_STOP_PLAY};
    std::unique_ptr<PlayWindow> play;
    std::unique_ptr<PlayCtrlBar> bar;
};

} // namespace uitest
