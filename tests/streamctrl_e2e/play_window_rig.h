// The play window's part of the program without its widgets: the pane grid
// over offscreen windows, an observer that hands the stream events over to
// the user-interface thread as posted copies and there turns them into
// acknowledgements, pane states and play positions, and a fixture that
// starts the services, opens sources and binds their channels as the play
// list does, and plays them in the grid through the playback controller.
#pragma once

#include "channel_binding.h"
#include "pane_grid_support.h"
#include "service_host.h"
#include "sixteen_channels.h"
#include "stall_watch.h"

#include "avpstore/read_fixture.h"
#include "platform/win/win32.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/panes/playback_op_ctrl.h"

#include <QCoreApplication>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace e2etest {

using streamtest::Event;

// The video pictures one pane was handed, over every player the pane had:
// their times always, their bytes where a test compares them.
class PanePictures : public CDecodedFrameObserver {
public:
    ~PanePictures() override { DetachAll(); }
    bool keepBytes = false;

    void OnNotify(CDecodeFrameData *p, CSyncObservable<CDecodeFrameData *> *) override
    {
        if (!p || p->kind != DECODE_FRAME_VIDEO)
            return;
        std::lock_guard<std::mutex> guard(streamtest::SupportLock());
        m_times.push_back(p->time);
        if (keepBytes)
            m_bytes.emplace_back(p->Bytes(), p->GetLength());
    }
    std::vector<int64_t> Times(size_t from = 0)
    {
        std::lock_guard<std::mutex> guard(streamtest::SupportLock());
        return {m_times.begin() + std::ptrdiff_t(std::min(from, m_times.size())), m_times.end()};
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(streamtest::SupportLock());
        return m_times.size();
    }
    std::vector<std::string> Bytes()
    {
        std::lock_guard<std::mutex> guard(streamtest::SupportLock());
        return m_bytes;
    }

private:
    std::vector<int64_t> m_times;
    std::vector<std::string> m_bytes;
};

// What the play window does with the events of the playback controller and
// the display control: on the raising thread it only copies the event and
// posts the copy to its own window; there, on the user-interface thread, an
// acknowledgement goes back to the hub, a task answer, a failure and a file
// end become the pane's state, and a picture time becomes its position.
class PlayWindowObserver : public CObserver<Event> {
public:
    enum : UINT { kTimeTick = 1035, kTaskDone = 1036, kTaskFailed = 1037, kPaneTime = 1039, kFileEnd = 1040 };

    PlayWindowObserver()
    {
        static const ATOM registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = "KivoPlayerE2ePlayWindow";
            return RegisterClassA(&wc);
        }();
        EXPECT_NE(registered, 0);
        m_window = CreateWindowExA(0, "KivoPlayerE2ePlayWindow", "play", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        EXPECT_NE(m_window, nullptr);
        SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PlayWindowObserver() override
    {
        Detach();
        Pump();
        DestroyWindow(m_window);
    }
    void Attach(CPlaybackOPCtrl *pc, CAppPlaybackStreamCtrl *hub)
    {
        m_pc = pc;
        m_hub = hub;
    }
    // Posted copies still to come are dropped from now on.
    void Detach() { m_pc = nullptr, m_hub = nullptr; }

    void OnNotify(Event e, CObservable<Event> *) override
    {
        UINT message = 0;
        switch (e.dwCode) {
        case NOTIFY_FRAME_ACK: message = kTimeTick; break;
        case NOTIFY_TASK_DONE: message = kTaskDone; break;
        case NOTIFY_TASK_FAILED:
        case NOTIFY_NO_RECORD_DATA: message = kTaskFailed; break;
        case NOTIFY_PANE_FRAME_TIME: message = kPaneTime; break;
        case NOTIFY_FILE_END: message = kFileEnd; break;
        default: return;
        }
        {
            std::lock_guard<std::mutex> guard(streamtest::SupportLock());
            m_raisedOn[e.dwCode].insert(std::this_thread::get_id());
        }
        PostMessageA(m_window, message, reinterpret_cast<WPARAM>(new Event(e)), 0);
    }

    // Dispatches what was posted (user-interface thread).
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    // The threads that raised events of a code.
    std::set<std::thread::id> RaisedOn(uint32_t code)
    {
        std::lock_guard<std::mutex> guard(streamtest::SupportLock());
        return m_raisedOn[code];
    }
    // What the user-interface side did; read on that thread only.
    std::set<std::thread::id> handledOn;
    std::map<uint32_t, int> handled;                 // event code -> copies handled
    std::map<int, std::vector<uint32_t>> positions;  // pane -> the picture times it was given
    std::map<int, int> ends;                         // pane -> file ends

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *self = reinterpret_cast<PlayWindowObserver *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (!self || message < kTimeTick || message > kFileEnd)
            return DefWindowProcA(hwnd, message, wParam, lParam);
        std::unique_ptr<Event> e(reinterpret_cast<Event *>(wParam));
        if (self->m_pc)
            self->Handle(message, *e);
        return 0;
    }
    void Handle(UINT message, const Event &e)
    {
        handledOn.insert(std::this_thread::get_id());
        ++handled[e.dwCode];
        switch (message) {
        case kTimeTick:
            m_hub->AckFrame(e.dwId, uint32_t(e.dwParam));
            break;
        case kTaskDone:
            m_pc->SetPanePlaying(e.dwId);
            break;
        case kTaskFailed:
            m_pc->SetPaneNoData(e.dwId);
            break;
        case kPaneTime:
            if (m_pc->HasStream(e.dwId)) {
                m_pc->SetPanePosition(uint32_t(e.dwParam), e.dwId);
                positions[m_pc->FindPaneByStream(e.dwId)].push_back(uint32_t(e.dwParam));
            }
            break;
        case kFileEnd:
            if (m_pc->HasStream(e.dwId)) {
                ++ends[m_pc->FindPaneByStream(e.dwId)];
                m_pc->SetPaneEnd(e.dwId);
            }
            break;
        }
    }

    HWND m_window = nullptr;
    CPlaybackOPCtrl *m_pc = nullptr;
    CAppPlaybackStreamCtrl *m_hub = nullptr;
    std::map<uint32_t, std::set<std::thread::id>> m_raisedOn;
};

// The grid that notes the pane it hands a window out for: the controller
// asks for it just before it makes the pane's player.
class NotingGrid : public streamtest::WindowGrid {
public:
    int opening = -1;
    HWND GetPaneWindow(int pane) override
    {
        opening = pane;
        return WindowGrid::GetPaneWindow(pane);
    }
};

// Hands every new player the grid starts to the recorder of its pane: a
// player starts on the user-interface thread before its stream does.
class PictureHook : public CObserver<Event> {
public:
    PictureHook(NotingGrid *grid, PanePictures *pictures) : m_grid(grid), m_pictures(pictures) {}
    void OnNotify(Event e, CObservable<Event> *) override
    {
        if (e.dwCode != NOTIFY_PLAY_STATE || e.dwParam != PLAY_STATE_PLAYING || !m_seen.insert(e.dwId).second)
            return;
        if (m_grid->opening >= 0 && m_grid->opening < kPanes)
            CAppPlayAndDisplayStreamCtrl::Instance()->AddDecodedFrameObserver(e.dwId, &m_pictures[m_grid->opening]);
    }

    // The display control starts its handles anew with the services.
    void Forget() { m_seen.clear(); }

private:
    NotingGrid *m_grid;
    PanePictures *m_pictures;
    std::set<uint32_t> m_seen;
};

class PlayWindowRun : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_started && !m_down)
            Shutdown();
    }

    // The services start and the controller takes the grid.
    void StartServices()
    {
        m_started = true;
        m_down = false;
        hook.Forget();
        // A host of its own for each start: its factories keep the
        // services they were made with.
        host = std::make_unique<ServiceHost>(&hubEvents);
        ASSERT_TRUE(host->Start(asserts));
        hub = CAppPlaybackStreamCtrl::Instance();
        ctrl = CAppPlayAndDisplayStreamCtrl::Instance();
        pc = std::make_unique<CPlaybackOPCtrl>(hub, ctrl);
        ASSERT_TRUE(pc->Init(panel, &grid));
        pc->AttachEvents();
        observer.Attach(pc.get(), hub);
        pc->AddObserver(&observer);
        ctrl->AddObserver(&observer);
        ctrl->AddObserver(&hook);
    }

    // The image is opened as a disk: its channels come from a channel
    // search and are bound, the other-type channel as a node of type 261.
    void OpenImage()
    {
        fixture = avptest::MakeTruthFixture("scenarios/sixteen_channels.json", truth);
        ASSERT_FALSE(fixture.empty());
        const std::string image = avptest::CopyFixture(fixture, tmp);
        char *xml = nullptr;
        imageDir = AVPSTORE_AddPlayBackDir(image.c_str(), &xml);
        ASSERT_NE(imageDir, 0u);
        std::string list;
        const std::vector<ChannelRecord> records = SearchChannels(hub, &list);
        ASSERT_EQ(records.size(), size_t(kPanes)) << list;
        std::vector<int> types;
        for (const ChannelRecord &r : records)
            types.push_back(r.recorderChannel == RecorderChannel(kOtherTypeChannel) ? 261 : kRecorderChannelType);
        bound = BindChannels(imageDir, records, types);
        ASSERT_EQ(bound.size(), size_t(kPanes));
        for (const BoundChannel &b : bound)
            channelOf[b.node] = channelOf[b.recorderChannel] = ChannelNumber(b.recorderChannel);
    }

    // A backup folder opened again as the play list opens one: its
    // description names the channels, which are bound to new nodes.
    std::vector<BoundChannel> OpenFolder(const std::string &folder, avp_dir_handle *dir)
    {
        char *xml = nullptr;
        *dir = AVPSTORE_AddPlayBackDir(folder.c_str(), &xml);
        EXPECT_NE(*dir, 0u) << folder;
        EXPECT_NE(xml, nullptr) << folder;
        if (*dir == 0 || !xml)
            return {};
        return BindChannels(*dir, FolderChannelRecordsOf(xml));
    }

    // The channels in panes 0 on, from start, as the play window plays a
    // play list's choice: pane 0 selected, the split chosen by the count.
    void PlayChannels(const std::vector<BoundChannel> &channels, uint32_t start)
    {
        std::vector<int32_t> ids;
        for (const BoundChannel &b : channels)
            ids.push_back(b.nodeId);
        pc->SelectPane(0);
        ASSERT_TRUE(pc->OpenChannels(ids, start, 0xFFFFFFFF, 0));
        for (size_t pane = 0; pane < channels.size(); ++pane)
            paneChannel[int(pane)] = channels[pane].recorderChannel;
    }

    // The panes whose channel plays; the recorder channel's place in the
    // image, by pane.
    std::map<int, int> Working()
    {
        std::map<int, int> out;
        for (auto &[pane, channel] : paneChannel) {
            channel_play_record r;
            if (pc->GetPaneRecord(pane, &r) && r.playHandle != 0)
                out[pane] = channelOf.count(channel) ? channelOf[channel] : 0;
        }
        return out;
    }
    static int ChannelNumber(const GUID &g)
    {
        for (int n = 1; n <= kPanes; ++n)
            if (RecorderChannel(n) == g)
                return n;
        return 0;
    }
    std::vector<int64_t> TruthTimes(int channel, uint32_t from, uint32_t to)
    {
        return e2etest::TruthTimes(truth, channel, from, to);
    }

    // One round of the user-interface thread.
    void Pump()
    {
        observer.Pump();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Pumps until done (or the bound). A pane that stalls (see StallWatch)
    // fails the test and ends the wait.
    bool PumpUntil(const std::function<bool()> &done, const char *what, int seconds = 60)
    {
        m_stalls.Reset(); // what came before the wait does not count
        return kivotest::WaitUntil(
                   [&] {
                       Pump();
                       Watch();
                       return stalled || done();
                   },
                   std::chrono::seconds(seconds), what) &&
               !stalled;
    }
    void Watch()
    {
        std::map<int, size_t> playing;
        if (pc->HasOpenPanes() && ctrl->GetPlayState(pc->Strategy()->GroupHandle()) == PLAY_STATE_PLAYING)
            for (int pane = 0; pane < kPanes; ++pane)
                if (pc->IsPaneActive(pane))
                    playing[pane] = pictures[pane].Count();
        for (int pane : m_stalls.Check(playing)) {
            const size_t seen = pictures[pane].Count();
            const std::vector<int64_t> t = pictures[pane].Times(seen > 3 ? seen - 3 : 0);
            ADD_FAILURE() << "pane " << pane << " plays and was handed no picture while every other playing pane"
                          << " was handed " << kStallPictures << " or more; its last pictures at "
                          << (t.empty() ? -1 : (t.back() - FileTimeOf(kTen)) / kFrame) << " frames after 10:00";
            stalled = true;
        }
    }
    // Pictures every working pane was handed since the counts in before.
    std::map<int, size_t> Counts()
    {
        std::map<int, size_t> out;
        for (auto &[pane, channel] : Working())
            out[pane] = pictures[pane].Count();
        return out;
    }
    bool Gained(const std::map<int, size_t> &before, size_t n)
    {
        for (auto &[pane, count] : before)
            if (pictures[pane].Count() < count + n)
                return false;
        return true;
    }
    // What each pane was handed since the counts in before, and the time of
    // its last picture (frames after 10:00), for a wait that ran out.
    std::string Progress(const std::map<int, size_t> &before)
    {
        std::string out;
        for (auto &[pane, count] : before) {
            const std::vector<int64_t> t = pictures[pane].Times();
            out += "pane " + std::to_string(pane) + ": +" + std::to_string(pictures[pane].Count() - count) +
                   " last at " + std::to_string(t.empty() ? -1 : (t.back() - FileTimeOf(kTen)) / kFrame) + "\n";
        }
        return out;
    }

    // The services stop in the host's order, the panes first.
    void Shutdown()
    {
        m_down = true;
        host->StopServices([&] {
            if (pc)
                pc->CloseAllPanes();
        });
        ctrl->RemoveObserver(&hook);
        ctrl->RemoveObserver(&observer);
        if (pc) {
            pc->RemoveObserver(&observer);
            pc->DetachEvents();
        }
        observer.Detach();
        pc.reset();
        host->DestroyAll();
        EXPECT_EQ(host->Steps().size(), 26u);
    }

    ~PlayWindowRun() override { DestroyWindow(panel); }

    bool playerUp = streamtest::StartPlayer(); // the application exists before any window
    streamtest::AssertionSink asserts;
    kivotest::TempDir tmp;
    avptest::Truth truth;
    std::string fixture; // the image as made, its truth beside it
    streamtest::EventRecorder hubEvents; // the main window's observer of the hub
    std::unique_ptr<ServiceHost> host;
    CAppPlaybackStreamCtrl *hub = nullptr;
    CAppPlayAndDisplayStreamCtrl *ctrl = nullptr;
    HWND panel = streamtest::SdkPaneWindow(0, 0, 720, 600);
    NotingGrid grid;
    PanePictures pictures[kPanes];
    PictureHook hook{&grid, pictures};
    PlayWindowObserver observer;
    std::unique_ptr<CPlaybackOPCtrl> pc;
    avp_dir_handle imageDir = 0;
    std::vector<BoundChannel> bound;
    std::map<int, GUID> paneChannel;
    // The image's channel number of a recorder channel or of its node.
    std::map<GUID, int, GuidLess> channelOf;
    bool stalled = false;

private:
    // Two seconds of pictures at x1 (the gap channel has a second without
    // any); opening sixteen panes with exports running, or turning them
    // round, may keep a pane's first picture of a wait longer.
    static constexpr size_t kStallPictures = 50;
    StallWatch m_stalls{kStallPictures, 4 * kStallPictures};
    bool m_started = false, m_down = false;
};

} // namespace e2etest
