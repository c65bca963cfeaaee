// The controller of the borderless main window: its title strip (product
// name, status text, about, minimise, maximise and close) and status strip
// (CPU, memory, date and time each second), the five panels between them,
// the layout, the hit test that moves and sizes the window by its strips
// and edges, maximise and full screen, and the brushes of the static
// controls. It is the device tree's host and owns the stream factories.
//
// Its slots tie the panels together: it keeps the shown day in step across
// the play list, the time bar and the play window, and fills them from the
// record searches it starts (main_frame_slots.cpp). The start-up and the
// shutdown of the services run through it (main_frame_exit.cpp).
//
// Everything runs on the UI thread except OnNotify, which runs on the
// stream hub's thread inside its observer lock: it only copies the event
// and posts the copy to the main window.
#pragma once

#include "cfgpack/cfg_pack_info_help.h"
#include "common/critical_section.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "common/pdate.h"
#include "interface/controls/base_item.h"
#include "interface/links/service_lifecycle.h"
#include "interface/controls/notice_strip.h"
#include "interface/controls/text_label.h"
#include "interface/shell/local_day.h"
#include "interface/shell/main_window_host.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_observer.h"
#include "interface/shell/ui_payload.h"
#include "interface/windows/day_record_searches.h"
#include "platform/clock.h"
#include "platform/thread_annotations.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ImageButton;
class ImageButtonEx;
class PanelFactory;
class PlaybackLinks;
class PlayCtrlBar;
class PlayListDialog;
class PlayTimeCtrlDialog;
class PlayWindow;
class PlayZoomBar;
class ScaledTimeViewer;

class MainFrame : public UIObserver,
                  public BaseItem,
                  public MainWindowHost,
                  public CCfgPackInfoHelp,
                  public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr COLORREF kStripColour = 0x323232;
    static constexpr int kStripHeight = 35;
    static constexpr UINT kStatusIntervalMs = 1000;
    // What a record search asks for: every record type.
    static constexpr uint32_t kAllRecordTypes = 0xFFFFFFFF;
    // The record search of a channel's days, with each record's data length.
    static constexpr uint32_t kDaySearchKind = 259;
    static constexpr uint8_t kDaySearchOption = 1;

    // Builds nothing and binds nothing: a stand-in for the shell's tests.
    MainFrame();
    // The program's frame: binds its slots and makes its brushes. Its
    // panels come from panels, its searches go through links; both
    // outlive it.
    MainFrame(PanelFactory &panels, PlaybackLinks &links);
    // Detaches from the stream hub, stops its timer, gives its brushes
    // back and deletes its buttons and the panels it made (DeletePanels).
    ~MainFrame() override;

    // --- The window ---------------------------------------------------------

    HWND GetHwnd() override { return BaseItem::GetHwnd(); }
    HINSTANCE GetInstance() override { return BaseItem::GetInstance(); }
    // Places its strips and buttons, then lays out every registered panel.
    void OnLayout() override;
    // Builds the strips, buttons, status timer and panels over the window
    // WinMain gave it (SetHwnd, SetInstance).
    virtual void Create();
    // WM_NCHITTEST of the main window outside full screen: the cursor
    // against the window's rectangle.
    virtual LRESULT HitTest(HWND hwnd);
    // The rules of HitTest, both in screen coordinates.
    static LRESULT HitTestAt(POINT cursor, RECT window);
    // WM_COMMAND of the main window: a title-strip button (its window).
    virtual void OnTitleCommand(HWND control);
    // The status strip's texts, every second.
    void OnStatusTimer();
    void ShowAbout();
    void ToggleMaximize();
    void SetFullScreen(bool on) override;
    void SetStatusText(const char *text) override;
    void SetNotices(const std::vector<std::string> &notices) override;
    void TellRepair(const std::string &text) override;
    const NoticeStrip &Notices() const { return m_notices; }
    // The brush of that colour, or 0.
    HBRUSH GetBrush(COLORREF colour) const;

    // Sizes for the panels' own layouts; a missing panel answers its default.
    SIZE GetTitleSize() override;
    SIZE GetPlayListSize() override;   // (80, 0) without a play list
    SIZE GetPlayWindowSize() override; // (0, 0)
    SIZE GetCtrlBarSize() override;    // (0, 40)
    SIZE GetTimeBarSize() override;    // (0, 120)
    SIZE GetZoomBarSize() override;    // (0, 40)
    // Title width by the main window's height less both strips and 8.
    SIZE GetWorkAreaSize() override;

    // Each null until made, and again once destroyed. Everything the frame
    // does with a panel goes through these (a stand-in answers its own).
    virtual PlayListDialog *GetPlayList() const { return m_playList.get(); }
    virtual PlayWindow *GetPlayWindow() const { return m_playWindow.get(); }
    virtual PlayCtrlBar *GetCtrlBar() const { return m_ctrlBar.get(); }
    virtual PlayTimeCtrlDialog *GetTimeBar() const { return m_timeBar.get(); }
    virtual PlayZoomBar *GetZoomBar() const { return m_zoomBar.get(); }
    bool IsFullScreen() const override { return m_fullScreen; }
    bool IsMaximized() const { return m_maximized; }

    // The strips' and the title buttons' windows (null before Create).
    struct Windows {
        HWND title, product, statusText, about, minimize, maximize, close, statusStrip, cpu, memory, date;
    };
    Windows GetWindows() const;
    UINT_PTR GetStatusTimer() const { return m_statusTimer; }

    // Where the status strip reads the memory load and the clock (tests
    // point them elsewhere).
    void SetStatusSources(std::string meminfoPath, std::function<plat::LocalClock()> clock);

    // --- The device tree's host ----------------------------------------------

    int GetConfigType() override;
    bool IsAdminUser() override;
    GUID *GetUserGUID(GUID *out) override;
    GUID *GetBaseChannelGuid(GUID *out) override;

    // --- Coordination of the panels (main_frame_slots.cpp) ---------------------

    // The stream hub's events, on its thread: the answers of record and date
    // searches are copied and posted as UIMSG_MAINFRAME_EVENT.
    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    // An answer of one of its own searches: the record lists go to the time
    // bar and the play window, are held for the days the search spans, and
    // the search is closed.
    void slot_streamEvent(UIEventCopyPtr copy);
    // Stops all panes (WinMain calls it with false once the frame exists).
    void slot_stopPlay(bool showWelcome) override;
    void slot_selectDate(PDate day);
    void slot_playChannels(ChannelIdList channels);
    void slot_playChannelInfo(__ChannelInfo info);
    void slot_playPosition(unsigned utcSeconds);
    void slot_seekTime(unsigned utcSeconds);
    void slot_playEventChannels(ChannelIdList channels);

    PDate GetCurrentDay() const { return m_day; }
    const std::vector<unsigned> &GetChannelList() const { return m_channels; }
    // The window of the last channel-information searches (UTC seconds).
    uint32_t GetSearchStart() const { return m_searchStart; }
    uint32_t GetSearchEnd() const { return m_searchEnd; }
    std::set<uint32_t> GetSearches();

    // --- The end (main_frame_exit.cpp) ------------------------------------------

    // Asks; on OK stops the services, destroys the panels and closes the
    // main window, whose end ends the process. The close button and the
    // window system's close request both come here.
    virtual void Exit();
    // Exit's road once the user said yes: the services stopped, the panels
    // destroyed, the main window closed (which ends the process).
    void Close();
    void StopServices();
    void DestroyAll();

    StreamFactories &Factories() { return m_factories; }

    // The memory text: the first "%d" of the format is the percent and
    // "%%" a percent sign; any other text gets the number appended. No
    // other conversion is read.
    static std::string MemoryText(const std::string &format, int percent);

protected:
    bool m_fullScreen = false;

private:
    void CreateBrushes();
    void CreateTitleStrip(int width);
    void CreateTitleButtons(int width);
    void CreateStatusStrip(int width, int height);
    void CreatePanels();
    void DeletePanels();
    void DeleteButtons() override;
    void MoveStrips();
    ScaledTimeViewer *Viewer();
    // The play list shows the day (and finds it in its tree).
    void ShowDayInPlayList(PDate day);
    // The time bar shows the day, its rows that day's records of the
    // channels they show.
    void ShowDayOnTimeBar(PDate day);
    // The channel's records of the day: held ones shown at once (unless
    // only asked for), none while a search that covers the day is under
    // way, else a search of the days around it.
    void AskRecords(unsigned node, const GUID &channel, PDate day, bool showHeld = true);
    // The time bar's row and the play window's list of the channel.
    void ShowRecords(unsigned node, const record_list &records);
    // Closes an own search once; an answer's list is held.
    void CloseSearch(uint32_t id, const record_list *records = nullptr);
    bool IsOwnSearch(uint32_t id);

    PanelFactory *m_panels = nullptr;
    PlaybackLinks *m_links = nullptr;
    // The panels it made (none in a stand-in); DeletePanels ends all but
    // the zoom bar, which goes with the frame.
    std::unique_ptr<PlayListDialog> m_playList;
    std::unique_ptr<PlayWindow> m_playWindow;
    std::unique_ptr<PlayCtrlBar> m_ctrlBar;
    std::unique_ptr<PlayTimeCtrlDialog> m_timeBar;
    std::unique_ptr<PlayZoomBar> m_zoomBar;

    // Window state.
    RECT m_savedMain{}, m_savedPlayList{}, m_savedPlayWindow{}, m_savedCtrlBar{}, m_savedTimeBar{},
        m_savedZoomBar{};
    RECT m_savedMaximize{};
    bool m_maximized = false;
    bool m_created = false;

    TextLabel m_title{}, m_product{}, m_statusText{};
    // The title buttons, owned by the button list (null before Create).
    ImageButton *m_about = nullptr;
    ImageButtonEx *m_minimize = nullptr, *m_maximize = nullptr, *m_close = nullptr;
    TextLabel m_statusStrip{}, m_cpu{}, m_memory{}, m_date{};
    NoticeStrip m_notices;
    std::vector<std::string> m_repairs, m_playNotices; // shown in this order
    UINT_PTR m_statusTimer = 0;
    std::string m_meminfoPath = "/proc/meminfo";
    std::function<plat::LocalClock()> m_clock;

    StreamFactories m_factories;

    // Coordination: the searches are written by the slots on the UI thread
    // and only read elsewhere under the lock.
    CCriticalSection m_searchLock;
    DayRecordSearches m_searches GUARDED_BY(m_searchLock);
    std::vector<unsigned> m_channels;
    uint32_t m_searchStart = 0, m_searchEnd = 0;
    PDate m_day = LocalDate(0);
    // The day the time bar shows; none after a stop.
    PDate m_barDay{0};

    std::map<COLORREF, HBRUSH> m_brushes;
    std::vector<UIBinding> m_bindings;
};

// The program's main frame, recorded by WinMain (and the tests) before any
// window of the toolkit exists: the main window's procedure and routes read
// the panels through it. Recording it records it as the main window's host.
MainFrame *GetMainFrame();
void SetMainFrame(MainFrame *frame);
