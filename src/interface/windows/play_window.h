// The play window: the welcome panel (open a folder, open a disk) or the
// pane grid of the playing channels, right of the play list and above the
// control bar. It holds the transport: the play state, the play position,
// speed, sound, zoom, the clip mark and the single-pane view, and turns the
// bars' commands into operations of the playback controller.
//
// Threads: OnNotify runs on the threads that raise stream events and only
// posts heap copies to the main window; everything else runs on the UI
// thread, where the posted copies are handled. The window's lock guards
// only the set of its record searches.
#pragma once

#include "common/critical_section.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/controls/base_item.h"
#include "interface/windows/stale_panes.h"
#include "interface/windows/tool_window_targets.h"
#include "interface/windows/unreadable_recordings.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_observer.h"
#include "interface/shell/ui_payload.h"
#include "platform/thread_annotations.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CAppPlaybackStreamCtrl;
class CAppPlayAndDisplayStreamCtrl;
class CPlaybackOPCtrl;
class CVideoDisplayWndManager;
class CVideoFuncAndDisplayDlg;
class ImageButton;
class MainWindowHost;
class PlaybackLinks;
class PlayCtrlBar;
class PlayTimeCtrlDialog;
class PlayZoomBar;
class TimeBarControl;
class VideoToolBar;

// What the play window plays through; a null member takes the program's.
struct PlayWindowServices {
    CPlaybackOPCtrl *controller = nullptr;
    CAppPlaybackStreamCtrl *hub = nullptr;
    CAppPlayAndDisplayStreamCtrl *display = nullptr;
    PlaybackLinks *links = nullptr;
};

class PlayWindow : public UIObserver,
                   public BaseItem,
                   public CObserver<MV_INTERACTION_DEF::event_notify_param>,
                   public VideoToolActions {
public:
    // Play states (the transport's only writers are its slots and StopAll).
    enum : int { kIdle = 0, kPlaying = 1, kPaused = 2, kReverse = 4, kReversePaused = 5 };
    // Bar states shown but never stored as a play state.
    enum : int { kAtEnd = 3, kAtStart = 6, kNoData = 8 };
    static constexpr int kPanes = 16;
    static constexpr int kOpenFolderId = 4001, kOpenDiskId = 4003;
    static constexpr int kFrameId = 10006;
    static constexpr int kPaneMenuFirst = 4080, kPaneMenuLast = 4089;
    // The largest zoom factor of a pane.
    static constexpr int kMaxZoom = 16;
    static constexpr uint32_t kNoEnd = 0xFFFFFFFF;
    static constexpr int kJumpSeconds = 30;

    // Its window (class "KIVO", title "PlayWindow") at that place, the
    // video area, the pane grid bound to the controller (a 2 x 2 grid), its
    // event subscriptions and handlers; posts UIMSG_CLIP_RANGE (0, 0).
    PlayWindow(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width, int height,
               PlayWindowServices services = {});
    // Closes every pane, leaves the layout, the controller's events and the
    // dispatcher, closes its searches still open, and deletes its windows.
    ~PlayWindow() override;

    // --- What the main frame calls ------------------------------------------

    // Width: the main window's client width less the play list's; height:
    // the client height less the zoom bar (40 without one), the control
    // bar and the time-bar panel.
    void OnLayout() override;
    // The welcome buttons, the highlight frame, the tool windows, the
    // border and the layout registration.
    virtual void CreateControls();
    virtual void SetPanels(PlayCtrlBar *ctrlBar, PlayTimeCtrlDialog *timeBar, PlayZoomBar *zoomBar);
    // The time bar the clip marks reach: the time-bar panel's viewer, which
    // SetPanels takes; tests give another.
    void SetTimeBar(TimeBarControl *timeBar) { m_timeBarControl = timeBar; }
    TimeBarControl *GetTimeBar() const { return m_timeBarControl; }
    virtual void StopAll(bool showWelcome);
    virtual void ShowVideoArea(bool on);
    virtual void PlayChannels(ChannelIdList channels);
    virtual void Seek(uint32_t utcSeconds);
    // The recorded spans of a channel's shown day, replacing earlier ones;
    // the latest record end grows with them, and what of them gives no
    // picture is told.
    virtual void SetRecordList(unsigned channel, const record_list &records);
    // The chosen day's start: the play position the next PlayChannels opens
    // the panes at.
    virtual void SetDayStart(int64_t utcSeconds);
    virtual bool IsMarkingClip();
    virtual uint32_t GetClipStart();
    virtual void OnPaneDoubleClick(int pane);
    virtual void ClearPaused();
    virtual void OnCommand(HWND window, WPARAM wParam);
    // While paused, every pane draws its picture again.
    virtual void RefreshPausedPanes(bool force);
    virtual void OnVideoMouseMove(int x, int y);
    virtual void OnVideoButtonDown(POINT screen);
    virtual void OnVideoDoubleClick(HWND window);
    virtual void OnPaneContextMenu(HWND window);
    // Whether any channel is open in a pane.
    virtual bool HasOpenChannels();

    // The bar state: the control bar's enabled buttons and pictures.
    void UpdateButtons(int barState);

    // --- Work on panes -----------------------------------------------------------

    // A left release on a window: on the video area, selects the active
    // pane under the cursor and pans a zoomed one by the drag.
    void OnPaneClick(HWND window);
    void OnPaneMenuCommand(int id);
    // The pane menu's items (id, language key) for the pane, in order.
    std::vector<std::pair<int, const char *>> PaneMenuItems(int pane);

    // --- The stream events (any thread) --------------------------------------

    // Copies the event and posts the copy; nothing else.
    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;

    // --- The tool bar's pane commands -----------------------------------------

    bool SetPaneAudio(bool on) override;
    void SnapImage() override;
    void ZoomInPane() override;
    void ZoomOutPane() override;

    // --- Handlers (UI thread) --------------------------------------------------

    void slot_timeTick(UIEventCopyPtr copy);
    void slot_taskDone(UIEventCopyPtr copy);
    void slot_taskFailed(UIEventCopyPtr copy);
    void slot_paneClosed(UIEventCopyPtr copy);
    void slot_paneTime(UIEventCopyPtr copy);
    void slot_fileEnd(UIEventCopyPtr copy);
    void slot_streamDamage(UIEventCopyPtr copy);
    void slot_watermarkText(UIEventCopyPtr copy);
    // The answer of one of its record searches: stored, the search closed.
    void slot_searchResult(UIEventCopyPtr copy);
    void slot_prevFrame();
    void slot_nextFrame();
    void slot_playPause();
    void slot_reversePlay();
    void slot_stop();
    void slot_back30s();
    void slot_forward30s();
    void slot_showVolume();
    void slot_export();
    void slot_clip();
    void slot_eventList();
    void slot_fullScreen();
    void slot_setSplit(int n);
    void slot_setSpeed(int speed);
    void slot_refreshPaused(int unused);
    void slot_seek(unsigned utcSeconds);
    void slot_setVolume(int volume);
    void slot_setAudio(bool on);
    void slot_waterMark();

    // --- What tests and owners look at ------------------------------------------

    int GetPlayState() const { return m_playState; }
    int GetBarState() const { return m_barState; }
    uint32_t GetPlayPosition() const { return m_position; }
    int GetSpeed() const { return m_speed; }
    bool IsPaused() const { return m_paused; }
    bool IsResyncPending() const { return m_resync; }
    int GetSelectedPane() const { return m_selectedPane; }
    int GetLastPane() const { return m_lastPane; }
    bool IsAudioOn() const { return m_audioOn; }
    int GetAudioPane() const { return m_audioPane; }
    bool IsZoomed() const { return m_zoomed; }
    bool IsClipMarkSet() const { return m_clipMark; }
    bool IsFullScreen() const { return m_fullScreen; }
    bool IsVideoAreaShown() const { return m_videoShown; }
    uint32_t GetLatestRecordEnd() const { return m_latestRecordEnd; }
    const std::map<int, unsigned> &GetChannelMap() const { return m_channelMap; }
    const std::map<unsigned, record_list> &GetRecordLists() const { return m_recordLists; }
    CVideoDisplayWndManager *GetGrid() const { return m_grid.get(); }
    CVideoFuncAndDisplayDlg *GetVideoArea() const { return m_video.get(); }
    CPlaybackOPCtrl *GetController() const { return m_ctrl; }
    ImageButton *GetWelcomeButton(int id) const;
    // The frame's four edges: left, right, top, bottom.
    const std::array<HWND, 4> &GetFrame() const { return m_frame; }
    std::set<uint32_t> GetSearches();

protected:
    // Builds nothing: a stand-in for tests of the procedures.
    PlayWindow();

private:
    // The main window it lays itself out in and asks of; null in the
    // stand-ins for tests.
    MainWindowHost *m_host = nullptr;
    void BindHandlers();
    void PostToMain(UINT message);
    // The frame-step check: the frame-step buttons enabled exactly when the
    // selected pane may step.
    void CheckFrameStep();
    // Asks the controller once for the stored speed.
    void ApplySpeed();
    // Speed 1 here and ticked in the control bar's speed menu: the tick
    // names the speed that plays.
    void ResetSpeed();
    void Jump(int seconds);
    // After a jump or seek, whose panes play in the state's direction
    // (the jump opens them turned, the seek turns them): the state plays
    // on that way; forward, the next pane time resynchronises.
    void ResumeAfterMove();
    void SetPosition(uint32_t utcSeconds);
    void PostChannelInfo();
    // Opens the channel of a channel map entry in its pane at the position.
    void OpenMapPane(int pane, unsigned channel);
    static bool IsReverseState(int state);
    void ClosePaneOf(int pane);
    // The pane whose channel map entry shows the channel, -1 none.
    int MapPaneOf(unsigned channel) const;
    bool PaneUsable(int pane);
    int PaneOrLast() const;
    void ShowToolBarOn(int pane);
    void HideFrame();
    void HideToolBar();
    void CloseAudioOf(int pane);
    void ResetZoomOf(int pane);
    bool AnyMapPaneAtEnd();
    void RepaintVideoArea();
    // Panes without a channel show no picture, as at the start: one a
    // closed player left (of another day or disk) would stand frozen
    // beside the panes that play.
    void ClearEmptyPanes();
    // Panes whose channel recorded nothing at the play position show no
    // picture: the one their player drew last would stand frozen beside
    // the panes of the new time.
    void ClearStalePanes();
    // The pane's window shows no picture until its player draws again.
    void WithdrawPaneImage(int pane);
    // Tells the user (the main window's notices, and the trace) what of the
    // chosen recordings could not be read or shown.
    void Announce(const std::optional<UnreadableRecordings::Notice> &notice);
    // The notices of this play are gone.
    void ClearNotices();
    // A new play of the panes from the chosen second.
    void WatchFrom(uint32_t chosen);
    // Every picture comes: forward at normal speed or slower.
    bool PicturesExact() const;
    // The channel of the pane that shows the stream, 0 when none.
    unsigned ChannelOfStream(uint32_t stream) const;
    void CloseSearches();
    // A record search of the play position's day per mapped channel.
    void StartRecordSearches();
    bool IsOwnSearch(uint32_t id);
    ChannelIdList MapChannels() const;
    // The mouse counts while the video area shows the controller's grid.
    bool TakesMouse() const;
    // The pane under the cursor (its screen point out), -1 for none.
    int PaneAtCursor(POINT *screen);
    void ZoomPane(bool in);
    void OpenFolder();
    void OpenDisk();

    PlayWindowServices m_services;
    CPlaybackOPCtrl *m_ctrl = nullptr;
    // Owned by the button list.
    ImageButton *m_openFolder = nullptr, *m_openDisk = nullptr;
    int m_barState = 0;
    PlayCtrlBar *m_ctrlBar = nullptr;
    PlayTimeCtrlDialog *m_timeBar = nullptr;
    PlayZoomBar *m_zoomBar = nullptr;
    TimeBarControl *m_timeBarControl = nullptr;
    VideoToolBar *m_toolBar = nullptr;
    bool m_videoShown = false;
    std::array<HWND, 4> m_frame{};
    std::unique_ptr<CVideoFuncAndDisplayDlg> m_video;
    std::unique_ptr<CVideoDisplayWndManager> m_grid;
    int m_playState = kIdle;
    bool m_clipMark = false;
    uint32_t m_clipStart = 0;
    bool m_fullScreen = false;
    bool m_audioOn = false;
    int m_audioPane = -1;
    uint32_t m_position = 0;
    uint32_t m_latestRecordEnd = 0;
    uint32_t m_endLimit = kNoEnd;
    int m_speed = 1;
    bool m_resync = false;
    int m_lastPane = -1;
    bool m_paused = false;
    bool m_zoomed = false;
    bool m_dragPending = false;
    POINT m_dragStart{};
    int m_selectedPane = -1;
    CCriticalSection m_searchLock;
    std::set<uint32_t> m_searches GUARDED_BY(m_searchLock);
    std::map<int, unsigned> m_channelMap;
    std::map<unsigned, record_list> m_recordLists;
    UnreadableRecordings m_unreadable;
    std::vector<std::string> m_notices; // told in this play, oldest first
    StalePanes m_stale;
    bool m_registered = false;
    bool m_subscribed = false;
    std::vector<UIBinding> m_bindings;
};
