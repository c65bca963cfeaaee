// Test support for the playback controller: a pane grid that records what
// the controller asks of it and hands out windows (or none), and the
// controller over the display control's fixture (fake port, real hub).
#pragma once

#include "common/helper.h"
#include "display_support.h"
#include "sdk_support.h"
#include "streamctrl/panes/audio_device_manager.h"
#include "streamctrl/hub/channel_guid_lookup.h"
#include "streamctrl/panes/pane_grid.h"
#include "streamctrl/panes/playback_op_ctrl.h"

#include <memory>
#include <mutex>
#include <set>

namespace streamtest {

class FakeGrid : public CPaneGrid {
public:
    int selected = -1;
    int count = 1;
    bool single = false;
    int created = 0;
    uint32_t background = 0;
    std::set<int> withoutWindow;
    std::map<int, uint32_t> values;
    std::map<int, std::string> texts;
    std::vector<int> splits;
    int relayouts = 0, focusRefreshes = 0;

    void CreatePanes(HWND, int n) override { created = n; }
    bool SetPaneValue(int pane, uint32_t v) override
    {
        if (pane < 0 || pane >= created)
            return false;
        values[pane] = v;
        return true;
    }
    uint32_t GetPaneValue(int pane) override { return values.count(pane) ? values[pane] : 0; }
    int SelectPane(int pane) override { return std::exchange(selected, pane); }
    int GetSelectedPane() override { return selected; }
    // Laying out a template leaves the single-pane view.
    void SetSplitGrid(int n) override
    {
        count = n;
        single = false;
        splits.push_back(n);
    }
    int GetPaneCount() override { return count; }
    bool IsSinglePaneView() override { return single; }
    void Relayout() override { ++relayouts; }
    void RefreshFocus() override { ++focusRefreshes; }
    void SetPaneText(int pane, const char *text) override { texts[pane] = text ? text : "(null)"; }
    void SetPaneBackground(const uint32_t *colour) override { background = *colour; }
    void GetPaneRect(int pane, RECT *out) override { *out = RECT{10 * pane, 20, 320 + pane, 240 + pane}; }
    HWND GetPaneWindow(int pane) override { return withoutWindow.count(pane) ? nullptr : FakeWindow(); }
};

// The grid with windows of the window layer, shown where a 4 x 4 grid of
// 176 x 144 pictures would place them; made on first use.
class WindowGrid : public FakeGrid {
public:
    ~WindowGrid() override
    {
        for (auto &[pane, wnd] : m_windows)
            DestroyWindow(wnd);
    }
    HWND GetPaneWindow(int pane) override
    {
        if (withoutWindow.count(pane))
            return nullptr;
        HWND &wnd = m_windows[pane];
        if (!wnd)
            wnd = SdkPaneWindow(180 * (pane % 4), 150 * (pane / 4), 176, 144);
        return wnd;
    }

private:
    std::map<int, HWND> m_windows;
};

// The controller's events in order, from the last Clear on.
class ControllerEvents : public TaskEvents {
public:
    void Clear() { m_mark = Events().size(); }
    std::vector<Event> Recent()
    {
        const std::vector<Event> all = Events();
        return std::vector<Event>(all.begin() + std::ptrdiff_t(std::min(m_mark, all.size())), all.end());
    }
    // "code:id" of the events the controller raises itself (sound and
    // panes), without the hub's it relays.
    std::vector<std::string> Codes()
    {
        static const std::set<uint32_t> own = {NOTIFY_AUDIO_OPENED, NOTIFY_AUDIO_CLOSED, NOTIFY_PANE_CLOSED,
                                               NOTIFY_ALL_PANES_CLOSED, NOTIFY_PANE_RELEASED};
        std::vector<std::string> out;
        for (const Event &e : Recent())
            if (own.count(e.dwCode))
                out.push_back(std::to_string(e.dwCode) + ":" + std::to_string(int32_t(e.dwId)));
        return out;
    }

private:
    size_t m_mark = 0;
};

// The events of a plain observable (the audio-source selector).
class EventRecorderObserver : public CObserver<Event> {
public:
    std::vector<uint32_t> codes, ids;
    void OnNotify(Event e, CObservable<Event> *) override
    {
        codes.push_back(e.dwCode);
        ids.push_back(e.dwId);
    }
};

// The line of the first ReportAssert after the line holding text in a
// source file of the stream layer.
inline int CheckLineAfter(const std::string &file, const std::string &text)
{
    std::ifstream source(KIVO_SOURCE_DIR + "/src/streamctrl/" + file);
    std::string line;
    bool found = false;
    for (int n = 1; std::getline(source, line); ++n) {
        found = found || line.find(text) != std::string::npos;
        if (found && line.find("ReportAssert(") != std::string::npos)
            return n;
    }
    return -1;
}

class PaneGridTest : public DisplayTest {
protected:
    static constexpr int kChannels = 20;
    static constexpr int kUnplayable = 21; // a channel of device type 261

    void SetUp() override
    {
        DisplayTest::SetUp();
        CConfigPack pack;
        for (int n = 7; n <= kUnplayable; ++n) {
            cfg_ipchannel_info ip{};
            ip.guid = PaneChannel(n);
            ip.deviceType = n == kUnplayable ? 261 : 259;
            AddIPChannelBlock(&pack, &ip, CFG_OP_ADD);
        }
        CDeviceManager::Instance()->Update(&pack);
        for (const char *file : {"panes/playback_op_ctrl_base.cpp", "panes/playback_op_ctrl.cpp"})
            ExpectChecksOf(asserts, file);
        asserts.Expect("StreamCtrlConcreteFactory", 102); // a channel of kind 261
        port.pictureWidth = 640, port.pictureHeight = 480;
        port.clientWidth = 320, port.clientHeight = 240;
        pc = std::make_unique<CPlaybackOPCtrl>(&hub, &ctrl);
        pc->Init(FakeWindow(), &grid);
        pc->AttachEvents();
        pc->AddObserver(&paneEvents);
    }
    void TearDown() override
    {
        pc->RemoveObserver(&paneEvents);
        pc->DetachEvents();
        pc.reset();
        DisplayTest::TearDown();
    }
    static int32_t Node(int n)
    {
        const GUID g = PaneChannel(n);
        return GetChannelIdByGuid(&g);
    }
    std::vector<int32_t> Nodes(int first, int count)
    {
        std::vector<int32_t> out;
        for (int n = first; n < first + count; ++n)
            out.push_back(Node(n));
        return out;
    }
    channel_play_record Pane(int pane)
    {
        channel_play_record r;
        EXPECT_TRUE(pc->GetPaneRecord(pane, &r)) << "pane " << pane;
        return r;
    }
    // The panes with a record and their channel numbers.
    std::map<int, int> Placed()
    {
        std::map<int, int> out;
        for (int pane = 0; pane < 16; ++pane) {
            channel_play_record r;
            if (pc->GetPaneRecord(pane, &r))
                out[pane] = int(r.channel.Data1 - PaneChannel(0).Data1);
        }
        return out;
    }
    // Opens channel n in the pane at time start (all types).
    void Open(int n, int pane, uint32_t start = 1000)
    {
        ASSERT_TRUE(pc->OpenChannelInPane(PaneChannel(n), start, 0xFFFFFFFF, pane));
        Remember(Pane(pane).playHandle);
        Remember(pc->Strategy()->GroupHandle());
    }
    // The record of a hub stream at its source.
    pb_stream_info StreamInfo(uint32_t id)
    {
        pb_stream_info info;
        for (size_t n = 0; n < factory.Count(); ++n)
            if (factory.Source(n) && factory.Source(n)->Info(id, &info))
                return info;
        ADD_FAILURE() << "no source has stream " << id;
        return info;
    }
    uint32_t Group() { return pc->Strategy()->GroupHandle(); }

    FakeGrid grid;
    ControllerEvents paneEvents;
    std::unique_ptr<CPlaybackOPCtrl> pc;
};

} // namespace streamtest
