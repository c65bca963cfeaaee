// The play window: construction, layout, the welcome panel, the posted
// stream events and the bindings of its handlers. The transport is in
// play_window_transport.cpp, the work on single panes in
// play_window_panes.cpp.
#include "interface/windows/play_window.h"

#include "common/helper.h"
#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/channel_name.h"
#include "interface/controls/image_button.h"
#include "interface/shell/err_log_stream.h"
#include "interface/shell/local_day.h"
#include "interface/shell/main_window_host.h"
#include "interface/shell/ui_text.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/links/playback_links.h"
#include "interface/shell/ui_shell.h"
#include "interface/windows/video_display_wnd_manager.h"
#include "interface/windows/video_func_and_display_dlg.h"
#include "interface/windows/video_tool_bar.h"
#include "media_play.h"
#include "platform/win/display.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/panes/playback_op_ctrl.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"

namespace {

constexpr int kWelcomeWidth = 140, kWelcomeHeight = 40;
constexpr int kWelcomeFont = 22;
constexpr COLORREF kWelcomeBackground = 0x323232;
// The status strip's top lies this far above the main window's bottom.
constexpr int kStatusStripRise = 40;
// The control bar lies this far below the play window's height.
constexpr int kCtrlBarDrop = 40;
constexpr int kPanelGap = 2;

} // namespace

// Leaves m_ctrl null, and the destructor then returns at once.
PlayWindow::PlayWindow() = default;

// Builds from the outside in: the window, the video area inside it, the grid on that area, then
// the controller, which is given both. Events are attached and observed only once the controller
// has its grid.
PlayWindow::PlayWindow(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width, int height,
                       PlayWindowServices services)
    : m_host(&host), m_services(services)
{
    // Each service the caller left null falls back to the program's own; after these four tests
    // the members can be used without a check.
    if (!m_services.controller)
        m_services.controller = CPlaybackOPCtrl::Instance();
    if (!m_services.hub)
        m_services.hub = CAppPlaybackStreamCtrl::Instance();
    if (!m_services.display)
        m_services.display = CAppPlayAndDisplayStreamCtrl::Instance();
    if (!m_services.links)
        m_services.links = &ProgramPlaybackLinks();
    m_ctrl = m_services.controller;
    SetParent(parent);
    SetInstance(instance);
    SetRect(x, y, width, height);
    m_hwnd = CreateWindowExA(0, "KIVO", "PlayWindow", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                             instance, nullptr);
    m_visible = m_hwnd != nullptr;
    m_toolBar = &VideoToolBar::Instance();
    m_video = std::make_unique<CVideoFuncAndDisplayDlg>(m_hwnd, instance, m_ctrl);
    // Two pixels smaller each way, as OnLayout keeps it outside full screen.
    m_video->SetRect(0, 0, width - 2, height - 2);
    m_grid = std::make_unique<CVideoDisplayWndManager>(m_video.get());
    m_ctrl->Init(m_video->GetHwnd(), m_grid.get());
    m_ctrl->AttachEvents();
    m_ctrl->AddObserver(this);
    m_services.display->AddObserver(this);
    // Lets the destructor know that both observers must be taken off again.
    m_subscribed = true;
    m_toolBar->SetPlayWindow(this);
    BindHandlers();
    PostUIRaw(GetMainWindow(), UIMSG_CLIP_RANGE, 0, 0);
}

PlayWindow::~PlayWindow()
{
    if (!m_ctrl)
        return; // a stand-in built nothing
    if (m_registered)
        Unregister(this);
    // Taken off before the panes close, so their closing no longer calls OnNotify on a window that
    // is going away.
    if (m_subscribed) {
        m_ctrl->RemoveObserver(this);
        m_services.display->RemoveObserver(this);
    }
    if (m_ctrl->HasOpenPanes())
        m_ctrl->CloseAllPanes();
    // Handlers go after the panes: what their closing posts finds none and
    // is freed by the dispatcher.
    m_bindings.clear();
    // Ends the streams of searches still open, which nobody would be left to answer for.
    CloseSearches();
    m_ctrl->DetachEvents();
    // The edges are children of the video area's window, so they go before m_video does; IsWindow
    // skips any that are already gone.
    for (HWND &edge : m_frame)
        if (edge && IsWindow(edge))
            DestroyWindow(edge);
    // The controller outlives the window: it must not keep the grid.
    m_ctrl->ReleaseGrid();
    // The grid was built on a plain pointer to m_video, so it must go first.
    m_grid.reset();
    m_video.reset();
    DeleteButtons();
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
}

// Binds three kinds of handler: those that take a copied stream event, those without arguments,
// and those whose arguments BindUISlot unpacks. All of them hold `this`, so m_bindings has to be
// cleared before the window's parts are destroyed.
void PlayWindow::BindHandlers()
{
    const std::pair<UINT, void (PlayWindow::*)(UIEventCopyPtr)> events[] = {
        {UIMSG_PLAY_TIME_TICK, &PlayWindow::slot_timeTick},   {UIMSG_PLAY_TASK_DONE, &PlayWindow::slot_taskDone},
        {UIMSG_PLAY_TASK_FAILED, &PlayWindow::slot_taskFailed}, {UIMSG_PLAY_PANE_CLOSED, &PlayWindow::slot_paneClosed},
        {UIMSG_PLAY_PANE_TIME, &PlayWindow::slot_paneTime},   {UIMSG_PLAY_FILE_END, &PlayWindow::slot_fileEnd},
        {UIMSG_WATERMARK_TEXT, &PlayWindow::slot_watermarkText},
        {UIMSG_PLAY_SEARCH_EVENT, &PlayWindow::slot_searchResult},
        {UIMSG_PLAY_STREAM_DAMAGE, &PlayWindow::slot_streamDamage}};
    // Pairs, not structured bindings: clang 14 cannot capture a binding.
    for (const auto &event : events) {
        // A copy for the lambda to capture by value, since the table is gone when this function
        // returns.
        auto member = event.second;
        m_bindings.push_back(RegisterUIPayloadHandler(
            event.first, [this, member](UIEventCopyPtr copy) { (this->*member)(std::move(copy)); }));
    }
    const std::pair<UINT, void (PlayWindow::*)()> plain[] = {
        {UIMSG_PREV_FRAME, &PlayWindow::slot_prevFrame},   {UIMSG_NEXT_FRAME, &PlayWindow::slot_nextFrame},
        {UIMSG_PLAY_PAUSE, &PlayWindow::slot_playPause},   {UIMSG_REVERSE_PLAY, &PlayWindow::slot_reversePlay},
        {UIMSG_STOP, &PlayWindow::slot_stop},              {UIMSG_BACK_30S, &PlayWindow::slot_back30s},
        {UIMSG_FORWARD_30S, &PlayWindow::slot_forward30s}, {UIMSG_SHOW_VOLUME, &PlayWindow::slot_showVolume},
        {UIMSG_EXPORT, &PlayWindow::slot_export},          {UIMSG_CLIP, &PlayWindow::slot_clip},
        {UIMSG_EVENT_LIST, &PlayWindow::slot_eventList},   {UIMSG_FULL_SCREEN, &PlayWindow::slot_fullScreen},
        {UIMSG_WATER_MARK, &PlayWindow::slot_waterMark}};
    for (const auto &event : plain) {
        auto member = event.second;
        m_bindings.push_back(RegisterUIHandler(event.first, [this, member] { (this->*member)(); }));
    }
    m_bindings.push_back(BindUISlot(UIMSG_SET_SPLIT, this, &PlayWindow::slot_setSplit));
    m_bindings.push_back(BindUISlot(UIMSG_SET_SPEED, this, &PlayWindow::slot_setSpeed));
    m_bindings.push_back(BindUISlot(UIMSG_REFRESH_PAUSED, this, &PlayWindow::slot_refreshPaused));
    m_bindings.push_back(BindUISlot(UIMSG_SEEK_PANES, this, &PlayWindow::slot_seek));
    m_bindings.push_back(BindUISlot(UIMSG_SET_VOLUME, this, &PlayWindow::slot_setVolume));
    m_bindings.push_back(BindUISlot(UIMSG_SET_AUDIO, this, &PlayWindow::slot_setAudio));
}

void PlayWindow::PostToMain(UINT message)
{
    PostUIMessage(GetMainWindow(), message);
}

// --- Controls and layout ------------------------------------------------------------------

void PlayWindow::CreateControls()
{
    // m_openFolder is set by the first call, so a second one adds no further buttons and does not
    // register again.
    if (!m_hwnd || m_openFolder)
        return;
    const std::pair<ImageButton **, std::pair<int, const char *>> welcome[] = {
        {&m_openFolder, {kOpenFolderId, "IDCS_OPEN_FOLDER"}}, {&m_openDisk, {kOpenDiskId, "IDCS_OPEN_DISK"}}};
    // The two 40-pixel buttons stand 44 apart, around the middle: at a height of 400 they start at
    // 178 and 222. OnLayout repeats these numbers, so change both together.
    int y = m_height / 2 - 22;
    for (auto [button, what] : welcome) {
        *button = AddButton(std::make_unique<ImageButton>());
        (*button)->Create(m_hwnd, m_instance, what.first, m_width / 2 - 50, y, kWelcomeWidth, kWelcomeHeight,
                          kWelcomeFont, 0);
        (*button)->LoadPicture("./image/bg.png", kWelcomeBackground);
        (*button)->SetCaption(Helper::Instance().GetText(what.second));
        y += 44;
    }
    // The four-argument size is zero for now; the edges hang on the video area's window and not on
    // m_hwnd.
    for (HWND &edge : m_frame)
        edge = CreateWindowExA(0, "static", " ", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_video->GetHwnd(),
                               reinterpret_cast<HMENU>(intptr_t(kFrameId)), m_instance, nullptr);
    VideoToolBar::Instance().Create();
    AudioVolumePopup::Instance().Create();
    CreateBorder();
    // From here on the layout can call OnLayout; m_registered has the destructor leave it again.
    Register(this);
    m_registered = true;
}

ImageButton *PlayWindow::GetWelcomeButton(int id) const
{
    return id == kOpenFolderId ? m_openFolder : id == kOpenDiskId ? m_openDisk : nullptr;
}

void PlayWindow::SetPanels(PlayCtrlBar *ctrlBar, PlayTimeCtrlDialog *timeBar, PlayZoomBar *zoomBar)
{
    m_ctrlBar = ctrlBar;
    m_timeBar = timeBar;
    m_zoomBar = zoomBar;
    // The clip marks show on the time-bar panel's bar.
    m_timeBarControl = timeBar ? timeBar->GetTimeViewer() : nullptr;
}

void PlayWindow::OnLayout()
{
    // Nothing to place without a window or a main window to measure.
    if (!m_hwnd || !m_host)
        return;
    RECT client{};
    GetClientRect(m_host->GetHwnd(), &client);
    int width = 0, height = 0;
    if (m_host->IsFullScreen()) {
        // The whole screen: the main window is as large as it.
        width = int(client.right);
        height = int(client.bottom);
        SetRect(0, 0, width, height);
    } else {
        // The bars under it, each below the one before, end above the
        // status strip.
        const int zoom = m_host->GetZoomBarSize().cy;
        // With bars 60, 120 and 30 high this is 40 + 60 + 2 + 120 + 2 + 30 = 254. In a client area
        // 1000 high the play window then gets 1000 - 40 - 1 - 254 = 705.
        const int below = kCtrlBarDrop + m_host->GetCtrlBarSize().cy + kPanelGap + m_host->GetTimeBarSize().cy +
                          kPanelGap + zoom;
        // Right of the play list and its 2-pixel gap, up to the right edge.
        width = int(client.right) - m_host->GetPlayListSize().cx - kPanelGap;
        height = int(client.bottom) - kStatusStripRise - 1 - below;
        SetRect(m_host->GetPlayListSize().cx + 2, m_host->GetTitleSize().cy + 2, width, height);
    }
    // Uses the rectangle either branch has stored with SetRect.
    MoveWindow(m_hwnd, m_x, m_y, m_width, m_height, TRUE);
    MoveBorder();
    int y = m_height / 2 - 22;
    for (ImageButton *button : {m_openFolder, m_openDisk}) {
        if (button)
            MoveWindow(button->GetHwnd(), m_width / 2 - 50, y, kWelcomeWidth, kWelcomeHeight, TRUE);
        // Advances even when a button is missing, so the second keeps its own place.
        y += 44;
    }
    if (m_host->IsFullScreen())
        m_video->SetRect(0, 0, m_width, m_height);
    else
        m_video->SetRect(0, 0, m_width - 2, m_height - 2);
    // While the welcome panel shows, the video area only gets its new size; ShowVideoArea places
    // it later.
    if (m_videoShown)
        m_video->Place();
    // The window's own choice of pane wins over the grid's after a new layout. A negative
    // m_selectedPane means none is chosen.
    if (m_grid->GetSelectedPane() != m_selectedPane && m_selectedPane >= 0)
        m_ctrl->SelectPane(m_selectedPane);
    // The tool bar lies on the selected pane, so it has to follow when the pane moves.
    if (m_selectedPane >= 0 && m_videoShown)
        ShowToolBarOn(m_selectedPane);
}

void PlayWindow::ShowVideoArea(bool on)
{
    // OnLayout reads this flag to decide whether to place the video area and the tool bar.
    m_videoShown = on;
    if (on) {
        m_video->Place();
        for (ImageButton *button : {m_openFolder, m_openDisk})
            if (button)
                button->Hide();
        return;
    }
    ShowWindow(m_video->GetHwnd(), SW_HIDE);
    for (ImageButton *button : {m_openFolder, m_openDisk})
        if (button)
            button->Show();
    // The tool bar and the selection frame belong to the video area and must not stay over the
    // welcome buttons.
    HideToolBar();
    HideFrame();
}

void PlayWindow::RepaintVideoArea()
{
    InvalidateRect(m_video->GetHwnd(), nullptr, TRUE);
    // Paints at once, without waiting for the queued paint message.
    UpdateWindow(m_video->GetHwnd());
}

void PlayWindow::WithdrawPaneImage(int pane)
{
    // A pane without a window has no picture to withdraw.
    if (HWND window = m_grid->GetPaneWindow(pane))
        plat::win::WithdrawPicture(window);
}

void PlayWindow::ClearEmptyPanes()
{
    // Goes over every pane, so a picture left by a stream that has closed is removed wherever it
    // stands.
    for (int pane = 0; pane < kPanes; ++pane)
        if (!m_ctrl->IsPaneOpen(pane))
            WithdrawPaneImage(pane);
}

void PlayWindow::ClearStalePanes()
{
    // Collects each open pane with its channel's recordings, or null while no list has come for
    // that channel. The pointers lead into m_recordLists, so the map must not change before
    // ToClear returns.
    std::vector<StalePanes::Pane> panes;
    for (const auto &[pane, channel] : m_channelMap) {
        if (!m_ctrl->IsPaneOpen(pane))
            continue;
        const auto records = m_recordLists.find(channel);
        panes.push_back({pane, records == m_recordLists.end() ? nullptr : &records->second});
    }
    // m_stale compares the play position with those recordings and names the panes whose picture
    // has to go.
    for (int pane : m_stale.ToClear(m_position, panes))
        WithdrawPaneImage(pane);
}

// --- Stream events -------------------------------------------------------------------------

void PlayWindow::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                          CObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // Only translates the event's code into a message. The work is done by the slot bound to that
    // message in BindHandlers, so a new code needs an entry in both places.
    UINT message = 0;
    switch (event.dwCode) {
    case NOTIFY_PANE_FRAME_TIME:
        message = UIMSG_PLAY_PANE_TIME;
        break;
    case NOTIFY_TASK_DONE:
        message = UIMSG_PLAY_TASK_DONE;
        break;
    case NOTIFY_TASK_FAILED:
    // A stream without recordings takes the same path as one that failed.
    case NOTIFY_NO_RECORD_DATA:
        message = UIMSG_PLAY_TASK_FAILED;
        break;
    case NOTIFY_PANE_CLOSED:
    // Both codes share one message; slot_paneClosed tells them apart by the code in the copied
    // event.
    case NOTIFY_ALL_PANES_CLOSED:
        message = UIMSG_PLAY_PANE_CLOSED;
        break;
    case NOTIFY_FRAME_ACK:
        message = UIMSG_PLAY_TIME_TICK;
        break;
    case NOTIFY_FILE_END:
        // The frame and the speed menu follow in slot_fileEnd, on the UI
        // thread: no window is touched here.
        message = UIMSG_PLAY_FILE_END;
        break;
    case NOTIFY_WATERMARK:
        message = UIMSG_WATERMARK_TEXT;
        break;
    case NOTIFY_STREAM_DAMAGE:
        message = UIMSG_PLAY_STREAM_DAMAGE;
        break;
    case NOTIFY_RECORD_LIST:
    case NOTIFY_RECORD_LIST_EMPTY:
        // Only the answers of its own searches: the main frame has its own.
        if (!IsOwnSearch(event.dwId))
            return;
        message = UIMSG_PLAY_SEARCH_EVENT;
        break;
    default:
        // Codes not named above are dropped without a message.
        return;
    }
    // The message is handled after this call has returned, so it carries its own copy of the
    // event.
    PostUIMessage(GetMainWindow(), message, UIEventCopy::Make(event));
}

// --- Simple handlers ----------------------------------------------------------------------------

void PlayWindow::slot_timeTick(UIEventCopyPtr copy)
{
    // The hub gets its acknowledgement only when the UI thread reaches this message, so a busy UI
    // thread holds it back.
    m_services.hub->AckFrame(copy->Event().dwId, uint32_t(copy->Event().dwParam));
}

void PlayWindow::slot_taskDone(UIEventCopyPtr copy)
{
    // The stream may have closed while the message was queued; its event is then ignored.
    if (m_ctrl->HasStream(copy->Event().dwId))
        m_ctrl->SetPanePlaying(copy->Event().dwId);
}

void PlayWindow::slot_paneClosed(UIEventCopyPtr copy)
{
    const auto &e = copy->Event();
    // Here dwId is compared with a pane number, unlike in slot_taskDone, where it is a stream id.
    // Closing some other pane leaves the sound alone, while closing all of them ends it.
    if (e.dwCode == NOTIFY_PANE_CLOSED && m_audioOn && int32_t(e.dwId) == m_audioPane)
        CloseAudioOf(m_audioPane);
    else if (e.dwCode == NOTIFY_ALL_PANES_CLOSED && m_audioOn)
        CloseAudioOf(m_audioPane);
    // Run after either event, for it looks at which panes are open now and not at the event.
    ClearEmptyPanes();
}

void PlayWindow::slot_watermarkText(UIEventCopyPtr copy)
{
    // An event without text clears the pane's watermark text.
    m_ctrl->SetPaneWatermarkText(copy->Event().dwId, copy->Text() ? copy->Text() : "");
}

void PlayWindow::slot_stop()
{
    // Only asks the main window to stop; the panes are not touched here.
    PostUIMessage(GetMainWindow(), UIMSG_STOP_PLAY, true);
}

void PlayWindow::slot_showVolume()
{
    int volume = 0;
    // The level comes from the player library each time, so the popup shows the volume really set
    // and not a remembered one.
    MEDIA_PLAY_GetVolume(&volume);
    AudioVolumePopup &popup = AudioVolumePopup::Instance();
    popup.SetLevel(volume);
    popup.Redraw();
}

void PlayWindow::slot_fullScreen()
{
    // Switched here first, so that the host is told the new state.
    m_fullScreen = !m_fullScreen;
    if (m_host)
        m_host->SetFullScreen(m_fullScreen);
}

void PlayWindow::slot_refreshPaused(int)
{
    RefreshPausedPanes(false);
}

void PlayWindow::RefreshPausedPanes(bool)
{
    // A running pane draws its next picture by itself; only paused ones need the refresh.
    if (!m_ctrl || !m_paused)
        return;
    // Must come before the loop below, which takes away pictures this call has drawn again.
    m_ctrl->RefreshAllPanes();
    // The players drew their last pictures again, of no recording too.
    for (int pane : m_stale.Cleared())
        WithdrawPaneImage(pane);
}

void PlayWindow::slot_setVolume(int volume)
{
    // Clamped before the cast to an unsigned type: -5 becomes 0 and not a huge value, and 130
    // becomes 100.
    MEDIA_PLAY_SetVolume(WORD(std::clamp(volume, 0, 100)));
    m_toolBar->SetVolume(uint16_t(std::clamp(volume, 0, 100)));
}

void PlayWindow::slot_waterMark()
{
    // Flips whatever the controller reports, so no second flag is kept here.
    m_ctrl->ShowWatermarkText(!m_ctrl->WatermarkDisplay());
}

void PlayWindow::SetRecordList(unsigned channel, const record_list &records)
{
    // Replaces the channel's earlier list, and must precede ClearStalePanes, which reads it from
    // this map.
    m_recordLists[channel] = records;
    // Takes the latest end over all channels; a shorter list that comes later does not lower it.
    for (const record_list_item &item : records)
        m_latestRecordEnd = std::max(m_latestRecordEnd, uint32_t(item.end));
    Announce(m_unreadable.SetRecords(channel, records));
    ClearStalePanes();
}

void PlayWindow::WatchFrom(uint32_t chosen)
{
    const LocalDay day(LocalDate(chosen));
    // The watch covers the whole local day that `chosen` falls in, from its first second to its
    // start plus its length, while `chosen` itself may lie anywhere within it.
    m_unreadable.Start(chosen, uint32_t(day.Start()), uint32_t(day.Start() + day.Length()));
    // Notices about the day watched before no longer apply.
    ClearNotices();
}

void PlayWindow::ClearNotices()
{
    m_notices.clear();
    // Passing the emptied list removes the notices from the main window too.
    if (m_host)
        m_host->SetNotices(m_notices);
}

bool PlayWindow::PicturesExact() const
{
    // Speed 1 and slower count; a faster speed, or any state but kPlaying, does not.
    return m_playState == kPlaying && m_speed <= 1;
}

unsigned PlayWindow::ChannelOfStream(uint32_t stream) const
{
    // Goes from stream to pane to channel. The result 0 means that the stream's pane has no
    // channel, so callers must not take it for a channel number.
    auto it = m_channelMap.find(m_ctrl->FindPaneByStream(stream));
    return it == m_channelMap.end() ? 0 : it->second;
}

void PlayWindow::Announce(const std::optional<UnreadableRecordings::Notice> &notice)
{
    // Callers hand over whatever the tracker returned, and often that is nothing to tell.
    if (!notice)
        return;
    std::string name;
    // Without a stored name the channel is called by its number, as in the word for channel
    // followed by 3.
    if (!ReadChannelName(notice->channel, &name))
        name = Text("IDCS_CHANNEL") + std::to_string(notice->channel);
    // Damage only where the engine said so; otherwise what is known.
    const bool damaged = notice->why == UnreadableRecordings::Why::Damaged;
    // The name, the start and the end fill the text's places in this order, so both texts must
    // expect the same three.
    std::string text = Filled(Text(damaged ? "IDCS_UNREADABLE_RECORDING" : "IDCS_UNSHOWN_RECORDING"),
                              {name, LocalDateTimeText(notice->from), LocalDateTimeText(notice->to)});
    // Another day plays in the chosen day's place: which one is said.
    if (notice->instead && LocalDate(*notice->instead) != LocalDate(notice->from))
        text += Filled(Text("IDCS_PLAYING_INSTEAD"), {LocalDateTimeText(*notice->instead)});
    ErrLog() << text;
    // Notices add up until ClearNotices; the host is given the whole list each time, not just the
    // new one.
    m_notices.push_back(text);
    if (m_host)
        m_host->SetNotices(m_notices);
}

// The chosen day's midnight becomes the play position, so the panes open
// there: opened at 0 the readers would start at the source's first record
// whatever day the user chose, and its pictures would pull the play list
// and the time bar back to that day.
void PlayWindow::SetDayStart(int64_t utcSeconds)
{
    // A value outside this range leaves the position as it was; the test is made on the 64-bit
    // value, before the cast could cut it.
    if (utcSeconds > 0 && utcSeconds < int64_t(kNoEnd))
        m_position = uint32_t(utcSeconds);
}

bool PlayWindow::IsMarkingClip()
{
    return m_clipMark;
}

uint32_t PlayWindow::GetClipStart()
{
    return m_clipStart;
}

void PlayWindow::ClearPaused()
{
    m_paused = false;
}

bool PlayWindow::HasOpenChannels()
{
    // Without a controller nothing can be open.
    return m_ctrl && m_ctrl->HasOpenPanes();
}

std::set<uint32_t> PlayWindow::GetSearches()
{
    // Returns a copy made under the lock, so the caller can walk it while searches come and go.
    CAutoLock guard(&m_searchLock);
    return m_searches;
}

void PlayWindow::CloseSearches()
{
    std::set<uint32_t> open;
    {
        // The set is emptied under the lock, but the streams are closed outside it: a CloseStream
        // that waits for a thread wanting m_searchLock would otherwise never return. A second call
        // finds the set empty and closes nothing twice.
        CAutoLock guard(&m_searchLock);
        open.swap(m_searches);
    }
    for (uint32_t id : open)
        m_services.links->CloseStream(id);
}
