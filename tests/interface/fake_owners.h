// Stand-ins for the owners the window procedures route to: each records
// what reached it, as "owner.Operation args", in one log.
#pragma once

#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/image_button.h"
#include "interface/windows/main_frame.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/controls/tree_view.h"
#include "interface/windows/video_tool_bar.h"

#include <string>
#include <vector>

#include "interface/shell/ui_dispatcher.h"

namespace uitest {

// What reached the fakes since the last Take.
void Route(const std::string &line);
// Draining is destructive: a second call with nothing routed in between returns an empty vector.
// Lines come back in the order they were routed, so a test can check sequence as well as content.
std::vector<std::string> TakeRoutes();

// Lower-case hexadecimal with a 0x prefix, except that zero prints as a bare "0": 255 gives
// "0xff", a null handle or pointer gives "0". Expected lines for null arguments must therefore use
// "0".
std::string Hex(uintptr_t v);
// "a,b,c" of a list of channel ids; "-" when empty.
std::string Ids(const std::vector<unsigned> &ids);
// "start-end:type" of each record, comma-separated.
std::string Spans(const record_list &records);

// Wraps a window the caller already has by writing the inherited m_hwnd directly. The destructor
// body clears it before the base destructor runs, so the base finds no handle there. The name
// tells several buttons apart in the log.
class FakeButton : public ImageButton {
public:
    FakeButton(std::string name, HWND window) : m_name(std::move(name)) { m_hwnd = window; }
    ~FakeButton() override { m_hwnd = nullptr; } // the window is the test's
    void Draw(const DRAWITEMSTRUCT *) override { Route(m_name + ".Draw"); }

private:
    std::string m_name;
};

class FakeButtonEx : public ImageButtonEx {
public:
    // Logs the message number and wParam in decimal; the window and lParam are left out, so a test
    // cannot check those two from the log.
    LRESULT WndProc(HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        Route("button.WndProc " + std::to_string(message) + " " + std::to_string(wParam));
        // The same non-zero result for every message, so a caller that passes the button's result
        // on can be told from one that returns 0.
        return 77;
    }
};

// A panel's drawing, routed by control id.
template <class Base> class Drawn : public Base {
public:
    // The name becomes the prefix of the lines logged here, which is how panels sharing this
    // template stay distinct: "list" gives "list.OnLayout".
    explicit Drawn(std::string name) : m_name(std::move(name)) {}
    void OnDrawItem(const DRAWITEMSTRUCT *item) override
    {
        // The item is dereferenced for its control id, so it must not be null, even though nothing
        // is painted.
        Route(m_name + ".OnDrawItem " + std::to_string(item->CtlID));
    }
    void OnLayout() override { Route(m_name + ".OnLayout"); }

protected:
    std::string m_name;
};

// Overrides the notification entry alone; whatever else is called on it runs the TreeView code.
class FakeTree : public TreeView {
public:
    void OnNotify(HWND parent, NMHDR *header) override
    {
        // The code is unsigned, so the negative common-control codes appear as large numbers:
        // NM_CLICK, which is -2, is logged as 4294967294. The header must not be null.
        Route("tree.OnNotify " + Hex(uintptr_t(parent)) + " " + std::to_string(header->code));
    }
};

// Logs the calls made on the list panel, and can also subscribe to play-list events. The
// subscription is separate from construction: until BindEvents is called, a posted event leaves no
// line from this object.
class FakePlayList : public Drawn<PlayListDialog> {
public:
    FakePlayList() : Drawn("list") {}
    void OnCommand(WPARAM wParam) override { Route("list.OnCommand " + std::to_string(wParam)); }
    TreeView *GetTreeView() override { return tree; }
    void Create() override { Route("list.Create"); }
    void SetPlayingDay(PDate day) override { Route("list.SetPlayingDay " + day.ToString()); }
    void SetPlayingChannels(ChannelIdList channels) override { Route("list.SetPlayingChannels " + Ids(channels)); }
    void SelectDate() override { Route("list.SelectDate"); }
    // Hears its play-list events, as the real panel does, until it goes.
    void BindEvents()
    {
        // The handler captures nothing and ignores the payload, so the line proves that an event
        // arrived but not what it carried. The returned binding must be kept in the member,
        // because a local one would end with this function.
        m_events = BindUISlot(UIMSG_PLAYLIST_EVENT, UISlot(std::function<void(UIEventCopyPtr)>(
                                                         [](UIEventCopyPtr) { Route("list.slot_searchEvent"); })));
    }
    // Set by the test and not deleted here. While it is null, GetTreeView answers null, which lets
    // a test present a list panel without a tree.
    TreeView *tree = nullptr;

private:
    UIBinding m_events;
};

// Logs what reaches the play window, with its arguments in call order. The clip queries are the
// exception: they answer from clipStart and log nothing, so a caller may ask them often without
// changing the expected lines.
class FakePlayWindow : public Drawn<PlayWindow> {
public:
    FakePlayWindow() : Drawn("play") {}
    void OnCommand(HWND window, WPARAM wParam) override
    {
        Route("play.OnCommand " + Hex(uintptr_t(window)) + " " + std::to_string(wParam));
    }
    // A bool is promoted to int by to_string, so flags here and in the other fakes are logged as 1
    // or 0, not as true or false.
    void RefreshPausedPanes(bool force) override { Route("play.RefreshPausedPanes " + std::to_string(force)); }
    void OnVideoMouseMove(int x, int y) override
    {
        Route("play.OnVideoMouseMove " + std::to_string(x) + " " + std::to_string(y));
    }
    void OnVideoButtonDown(POINT screen) override
    {
        Route("play.OnVideoButtonDown " + std::to_string(screen.x) + " " + std::to_string(screen.y));
    }
    void OnVideoDoubleClick(HWND window) override { Route("play.OnVideoDoubleClick " + Hex(uintptr_t(window))); }
    void OnPaneContextMenu(HWND window) override { Route("play.OnPaneContextMenu " + Hex(uintptr_t(window))); }
    void CreateControls() override { Route("play.CreateControls"); }
    void SetPanels(PlayCtrlBar *ctrlBar, PlayTimeCtrlDialog *timeBar, PlayZoomBar *zoomBar) override
    {
        // Pointers are logged as addresses, in the order control bar, time bar, zoom bar. A test
        // compares them with Hex of the same pointer types; a missing bar shows as "0".
        Route("play.SetPanels " + Hex(uintptr_t(ctrlBar)) + " " + Hex(uintptr_t(timeBar)) + " " +
              Hex(uintptr_t(zoomBar)));
    }
    void StopAll(bool showWelcome) override { Route("play.StopAll " + std::to_string(showWelcome)); }
    void ShowVideoArea(bool on) override { Route("play.ShowVideoArea " + std::to_string(on)); }
    void PlayChannels(ChannelIdList channels) override { Route("play.PlayChannels " + Ids(channels)); }
    void Seek(uint32_t t) override { Route("play.Seek " + std::to_string(t)); }
    void SetRecordList(unsigned channel, const record_list &records) override
    {
        Route("play.SetRecordList " + std::to_string(channel) + " " + Spans(records));
    }
    void SetDayStart(int64_t t) override { Route("play.SetDayStart " + std::to_string(t)); }
    // Derived from clipStart, so the two answers cannot disagree: 0 means not marking, and a value
    // such as 100 means marking from 100.
    bool IsMarkingClip() override { return clipStart != 0; }
    uint32_t GetClipStart() override { return clipStart; }
    void OnPaneDoubleClick(int pane) override { Route("play.OnPaneDoubleClick " + std::to_string(pane)); }
    void ClearPaused() override { Route("play.ClearPaused"); }
    // Hears the panes' closing, as the real window does, until it goes or
    // the registries are emptied.
    void RegisterPaneEvents()
    {
        // Keeping the result in a member ties the registration to this object's lifetime. The
        // handler uses no object state, so its line is the same whichever pane closed.
        m_paneClosed = RegisterUIPayloadHandler(UIMSG_PLAY_PANE_CLOSED,
                                                [](UIEventCopyPtr) { Route("play.slot_paneClosed"); });
    }
    // A clip is being marked from here (0: none).
    uint32_t clipStart = 0;

private:
    UIBinding m_paneClosed;
};

class FakeCtrlBar : public Drawn<PlayCtrlBar> {
public:
    FakeCtrlBar() : Drawn("ctrl") {}
    void OnCommand(WPARAM wParam) override { Route("ctrl.OnCommand " + std::to_string(wParam)); }
    void Create() override { Route("ctrl.Create"); }
};

class FakeZoomBar : public Drawn<PlayZoomBar> {
public:
    FakeZoomBar() : Drawn("zoom") {}
    void OnCommand(WPARAM wParam) override { Route("zoom.OnCommand " + std::to_string(wParam)); }
    void Create() override { Route("zoom.Create"); }
    void SetTimeViewer(TimeBarControl *bar) override
    {
        // The cast makes the logged address that of the ScaledTimeViewer, so it matches Hex of a
        // viewer pointer even if the base sits at another offset. A null bar, or one of a
        // different type, is logged as "0".
        Route("zoom.SetTimeViewer " + Hex(uintptr_t(dynamic_cast<ScaledTimeViewer *>(bar))));
    }
};

// Stands in for the time viewer. All its overrides log their arguments, and AssignRow also gives
// an answer that steers the caller.
class FakeViewer : public ScaledTimeViewer {
public:
    void OnClick(HWND window) override { Route("viewer.OnClick " + Hex(uintptr_t(window))); }
    void OnRightClick(HWND window) override { Route("viewer.OnRightClick " + Hex(uintptr_t(window))); }
    void SetDay(PDate day) override { Route("viewer.SetDay " + day.ToString()); }
    void SetCursor(int64_t t) override { Route("viewer.SetCursor " + std::to_string(t)); }
    void SetRecordList(unsigned channel, const record_list &records) override
    {
        Route("viewer.SetRecordList " + std::to_string(channel) + " " + Spans(records));
    }
    void Reset() override { Route("viewer.Reset"); }
    bool AssignRow(int row, unsigned channel) override
    {
        // A refused row is not logged, so the log holds accepted assignments only. With rows at
        // 16, row 15 is logged and returns true, while row 16 returns false and leaves no trace.
        if (row >= rows)
            return false;
        Route("viewer.AssignRow " + std::to_string(row) + " " + std::to_string(channel));
        return true;
    }
    // A test can lower this to make the viewer run out of rows early; with 2, only the first two
    // rows, 0 and 1, fit.
    int rows = 16;
};

class FakeTimeBar : public Drawn<PlayTimeCtrlDialog> {
public:
    FakeTimeBar() : Drawn("time") {}
    void OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        Route("time.OnCommand " + std::to_string(wParam) + " " + std::to_string(lParam));
    }
    ScaledTimeViewer *GetTimeViewer() override { return viewer; }
    void Create() override { Route("time.Create"); }
    // Borrowed from the test and null until set; GetTimeViewer returns it unlogged.
    ScaledTimeViewer *viewer = nullptr;
};

class FakeToolBar : public VideoToolBar {
public:
    explicit FakeToolBar(HWND window) { m_hwnd = window; }
    void Hide() override { Route("tools.Hide"); }
    void OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        Route("tools.OnCommand " + std::to_string(wParam) + " " + std::to_string(lParam));
    }
    // Returns the inherited list itself by reference, not a copy, so buttons a test adds or
    // removes are seen by the base class code that uses the same list.
    std::list<ImageButton *> &Buttons() { return m_buttons; }
};

// Fills the inherited window and button members directly instead of creating controls, so the
// pointers passed in must stay valid for as long as the popup uses them.
class FakePopup : public AudioVolumePopup {
public:
    FakePopup(HWND window, ImageButton *mute, ImageButton *strip)
    {
        m_hwnd = window;
        m_mute = mute;
        m_strip = strip;
    }
    void Hide() override { Route("popup.Hide"); }
    void OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        Route("popup.OnCommand " + std::to_string(wParam) + " " + std::to_string(lParam));
    }
};

// Logs the frame's commands and answers queries from values the test sets. The panel getters
// return null until SetPanels has been called, so call it before running code that reaches the
// panels through the frame.
class FakeMainFrame : public Drawn<MainFrame> {
public:
    FakeMainFrame() : Drawn("frame") {}
    // Reads the handle at the moment of the call, so the line shows whether the window was already
    // attached when Create ran; "0" means it was not.
    void Create() override { Route("frame.Create " + Hex(uintptr_t(GetHwnd()))); }
    LRESULT HitTest(HWND hwnd) override
    {
        Route("frame.HitTest " + Hex(uintptr_t(hwnd)));
        // The question is logged first, then answered from the public field, whatever window was
        // asked about.
        return hit;
    }
    void OnTitleCommand(HWND control) override { Route("frame.OnTitleCommand " + Hex(uintptr_t(control))); }
    void slot_stopPlay(bool showWelcome) override { Route("frame.slot_stopPlay " + std::to_string(showWelcome)); }
    void Exit() override { Route("frame.Exit"); }

    // The test's panels: it owns them, the stand-in only answers them.
    void SetPanels(PlayListDialog *list, PlayWindow *play, PlayCtrlBar *ctrl, PlayTimeCtrlDialog *time,
                   PlayZoomBar *zoom)
    {
        m_list = list;
        m_play = play;
        m_ctrl = ctrl;
        m_time = time;
        m_zoom = zoom;
    }
    PlayListDialog *GetPlayList() const override { return m_list; }
    PlayWindow *GetPlayWindow() const override { return m_play; }
    PlayCtrlBar *GetCtrlBar() const override { return m_ctrl; }
    PlayTimeCtrlDialog *GetTimeBar() const override { return m_time; }
    PlayZoomBar *GetZoomBar() const override { return m_zoom; }
    // Changes the inherited flag and logs nothing, so a test must check the resulting state
    // instead of looking for a route.
    void SetFullScreen(bool on) override { m_fullScreen = on; }

    // HTCAPTION is the Windows hit-test code for a title bar; a test assigns another code to steer
    // the caller down a different path.
    LRESULT hit = HTCAPTION;

private:
    PlayListDialog *m_list = nullptr;
    PlayWindow *m_play = nullptr;
    PlayCtrlBar *m_ctrl = nullptr;
    PlayTimeCtrlDialog *m_time = nullptr;
    PlayZoomBar *m_zoom = nullptr;
};

class FakeDialog : public ModelDialog {
public:
    // The hook flag is stored in the inherited member and is off by default, so a test that wants
    // time-line routing must pass true.
    explicit FakeDialog(HWND window, bool timeLineHook = false)
    {
        m_hwnd = window;
        m_timeLineHook = timeLineHook;
    }
    // Deliberately empty and unlogged: the dialog needs no controls, and a call to this leaves no
    // line in the log.
    void InitControls() override {}
    void OnDrawItem(const DRAWITEMSTRUCT *item) override { Route("dialog.OnDrawItem " + std::to_string(item->CtlID)); }
    void OnCommand(HWND control, int id, int code) override
    {
        // The order is control handle, id, notification code, so a null control with id 5 and code
        // 0 reads "dialog.OnCommand 0 5 0".
        Route("dialog.OnCommand " + Hex(uintptr_t(control)) + " " + std::to_string(id) + " " + std::to_string(code));
    }
    void OnContextMenu(HWND window, int x, int y) override
    {
        Route("dialog.OnContextMenu " + Hex(uintptr_t(window)) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void OnTimeLineClick(HWND window, int x, int y) override
    {
        Route("dialog.OnTimeLineClick " + Hex(uintptr_t(window)) + " " + std::to_string(x) + " " +
              std::to_string(y));
    }
    void OnTimeLineCommand(WPARAM wParam) override { Route("dialog.OnTimeLineCommand " + std::to_string(wParam)); }
};

// Logs the same three calls as the other dialog fake in the same format, but under "upper", so a
// test with both can see which one was reached. It has no time-line overrides.
class FakeUpperDialog : public ModelDialogUpper {
public:
    explicit FakeUpperDialog(HWND window) { m_hwnd = window; }
    void InitControls() override {}
    void OnDrawItem(const DRAWITEMSTRUCT *item) override { Route("upper.OnDrawItem " + std::to_string(item->CtlID)); }
    void OnCommand(HWND control, int id, int code) override
    {
        Route("upper.OnCommand " + Hex(uintptr_t(control)) + " " + std::to_string(id) + " " + std::to_string(code));
    }
    void OnContextMenu(HWND window, int x, int y) override
    {
        Route("upper.OnContextMenu " + Hex(uintptr_t(window)) + " " + std::to_string(x) + " " + std::to_string(y));
    }
};

} // namespace uitest
