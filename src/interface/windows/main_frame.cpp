/*
 * Builds and runs the contents of the main window: a title strip with buttons, a status strip
 * refreshed by a timer, and the panels a PanelFactory makes. The window handle and the instance
 * must be set before Create, which makes the strips first because the panels are placed from their
 * sizes. UI messages bound in the constructor arrive as slots, and OnLayout moves the strips
 * before the observers lay themselves out. One frame is published for the process through
 * SetMainFrame.
 */
#include "interface/windows/main_frame.h"

#include "common/helper.h"
#include "interface/controls/ctl_color.h"
#include "interface/controls/image_button.h"
#include "interface/windows/panel_factory.h"
#include "interface/links/playback_links.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_window.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/shell/ui_message_id.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "platform/sysload.h"

#include <cstdio>

namespace {

// The labels of both strips and the notices share this id, so it cannot tell one of them from
// another.
constexpr int kStripId = 10001;
constexpr int kAboutId = 1004;
constexpr int kCloseId = 1003;
constexpr int kMaximizeId = 1001;
constexpr int kMinimizeId = 1002;
// COLORREF order is 0x00BBGGRR: 0x0000FF is red, 0x00FFFF yellow and 0xFF0000 blue.
constexpr COLORREF kBrushColours[] = {0x323232, 0x5A5A5A, 0x787878, 0x0000FF, 0x00FFFF,
                                      0xFF0000, 0x00FF00, 0xFFFF00, 0xC8C8C8};
constexpr const char *kMaxPicture = "./image/max.png";
constexpr const char *kRestorePicture = "./image/restore.png";
// The notice takes the status strip left of the CPU load (at w - 410).
constexpr int kNoticeX = 10;

int NoticeWidth(int w)
{
    // The 430 is the CPU load's 410 plus a margin of 10 on either side. At w = 1024 the notice is
    // 594 wide and ends at 604, ten pixels before the CPU load at 614; a window of 430 or less
    // leaves it no width.
    return w > 430 ? w - 430 : 0;
}

int Width(const RECT &r)
{
    return r.right - r.left;
}

int Height(const RECT &r)
{
    return r.bottom - r.top;
}

RECT WindowRect(HWND hwnd)
{
    // In screen coordinates. A handle that cannot be read leaves the rectangle zero, so its width
    // and height are 0.
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT DesktopRect()
{
    return WindowRect(GetDesktopWindow());
}

// Lets places be worked out while a panel does not exist.
SIZE SizeOr(BaseItem *panel, SIZE fallback)
{
    return panel ? panel->GetSize() : fallback;
}

MainFrame *g_mainFrame = nullptr;

} // namespace

MainFrame *GetMainFrame()
{
    return g_mainFrame;
}

// The frame is not owned here: whoever destroys it must first set null, which also withdraws it as
// the shell's window host.
void SetMainFrame(MainFrame *frame)
{
    g_mainFrame = frame;
    SetMainWindowHost(frame);
}

// Binds no slots and makes no brushes, unlike the constructor below.
MainFrame::MainFrame() : m_links(&ProgramPlaybackLinks()) {}

MainFrame::MainFrame(PanelFactory &panels, PlaybackLinks &links) : m_panels(&panels), m_links(&links)
{
    // The bindings refer to this frame; kept together, they are dropped by one clear in the
    // destructor.
    m_bindings.push_back(BindUISlot(UIMSG_RELAYOUT, this, &MainFrame::OnLayout));
    m_bindings.push_back(BindUISlot(UIMSG_STOP_PLAY, this, &MainFrame::slot_stopPlay));
    m_bindings.push_back(BindUISlot(UIMSG_PLAY_CHANNELS, this, &MainFrame::slot_playChannels));
    m_bindings.push_back(BindUISlot(UIMSG_SELECT_DATE, this, &MainFrame::slot_selectDate));
    m_bindings.push_back(BindUISlot(UIMSG_PLAY_POSITION, this, &MainFrame::slot_playPosition));
    m_bindings.push_back(BindUISlot(UIMSG_SEEK_TIME, this, &MainFrame::slot_seekTime));
    m_bindings.push_back(BindUISlot(UIMSG_PLAY_EVENT_CHANNELS, this, &MainFrame::slot_playEventChannels));
    m_bindings.push_back(BindUISlot(UIMSG_CHANNEL_INFO, this, &MainFrame::slot_playChannelInfo));
    m_bindings.push_back(BindUISlot(UIMSG_MAINFRAME_EVENT, this, &MainFrame::slot_streamEvent));
    CreateBrushes();
}

MainFrame::~MainFrame()
{
    // The hub's notification uses the members: detached before they go.
    DetachAll();
    m_bindings.clear();
    // The timer's callback holds a plain pointer to this frame, so a tick after the destructor
    // would reach freed memory. 0 means no timer was set.
    if (m_statusTimer)
        UITimerManager::Instance().RemoveTimer(m_statusTimer);
    DeletePanels();
    m_zoomBar.reset();
    DeleteButtons();
    m_notices.Destroy();
    for (TextLabel *label : {&m_title, &m_product, &m_statusText, &m_statusStrip, &m_cpu, &m_memory, &m_date})
        label->Destroy();
    // A frame that made no brushes leaves the shared set alone.
    if (!m_brushes.empty()) {
        // Withdrawn before the brushes are deleted, so no control is painted with a dead one.
        SetCtlColorBrushes({});
        for (auto &[colour, brush] : m_brushes)
            DeleteObject(brush);
    }
}

void MainFrame::CreateBrushes()
{
    for (COLORREF colour : kBrushColours)
        m_brushes[colour] = CreateSolidBrush(colour);
    SetCtlColorBrushes(m_brushes);
}

// The frame keeps ownership, so the caller must not delete the brush. A colour outside
// kBrushColours gives null.
HBRUSH MainFrame::GetBrush(COLORREF colour) const
{
    auto it = m_brushes.find(colour);
    return it == m_brushes.end() ? nullptr : it->second;
}

void MainFrame::SetStatusSources(std::string meminfoPath, std::function<plat::LocalClock()> clock)
{
    // An empty clock selects plat::LocalNow, which OnStatusTimer decides on each tick.
    m_meminfoPath = std::move(meminfoPath);
    m_clock = std::move(clock);
}

MainFrame::Windows MainFrame::GetWindows() const
{
    // The button pointers are null after DeleteButtons, and such a button's window then reads as
    // null.
    const auto window = [](const ImageButton *b) { return b ? b->GetHwnd() : nullptr; };
    return Windows{m_title.hwnd,
                   m_product.hwnd,
                   m_statusText.hwnd,
                   window(m_about),
                   window(m_minimize),
                   window(m_maximize),
                   window(m_close),
                   m_statusStrip.hwnd,
                   m_cpu.hwnd,
                   m_memory.hwnd,
                   m_date.hwnd};
}

// --- Creation -------------------------------------------------------------------

void MainFrame::Create()
{
    const RECT r = WindowRect(m_hwnd);
    const int w = Width(r), h = Height(r);
    CreateTitleStrip(w);
    CreateTitleButtons(w);
    CreateStatusStrip(w, h);
    // The frame travels as the timer's user data, so the lambda needs no capture.
    m_statusTimer = UITimerManager::Instance().AddTimer(
        kStatusIntervalMs, [](void *frame) { static_cast<MainFrame *>(frame)->OnStatusTimer(); }, this);
    // From here on OnLayout, OnTitleCommand and ToggleMaximize may follow the button pointers,
    // which they do not test one by one. It is set before the panels are made, so a layout during
    // their creation already moves the strips.
    m_created = true;
    CreatePanels();
}

void MainFrame::CreateTitleStrip(int w)
{
    m_title.Create(kStripHeight, m_hwnd, m_instance, 0, 0, w, kStripId, "", 22, 0);
    m_product.Create(30, m_hwnd, m_instance, 5, 4, 50, kStripId, "KIVO", 24, 0);
    m_statusText.Create(30, m_hwnd, m_instance, 200, 4, 200, kStripId, "", 24, 0);
}

void MainFrame::CreateTitleButtons(int w)
{
    const Helper &texts = Helper::Instance();
    // AddButton takes the ownership, and the plain pointer is good until DeleteButtons. The three
    // square buttons stand 25 apart, 20 wide with a gap of 5: at w = 1024 close is at 999,
    // maximise at 974 and minimise at 949.
    m_close = AddButton(std::make_unique<ImageButtonEx>());
    m_close->Create(m_hwnd, m_instance, kCloseId, w - 25, 7, 20, 20, 22, 0);
    m_close->LoadPicture("./image/close.png", kStripColour);
    m_close->SetToolTip(texts.GetText("IDCS_CLOSE"));
    m_maximize = AddButton(std::make_unique<ImageButtonEx>());
    m_maximize->Create(m_hwnd, m_instance, kMaximizeId, w - 50, 7, 20, 20, 22, 0);
    m_maximize->LoadPicture(kMaxPicture, kStripColour);
    m_maximize->SetToolTip(texts.GetText("IDCS_MAX"));
    m_minimize = AddButton(std::make_unique<ImageButtonEx>());
    m_minimize->Create(m_hwnd, m_instance, kMinimizeId, w - 75, 7, 20, 20, 22, 0);
    m_minimize->LoadPicture("./image/min.png", kStripColour);
    m_minimize->SetToolTip(texts.GetText("IDCS_MIN"));
    m_about = AddButton(std::make_unique<ImageButton>());
    m_about->Create(m_hwnd, m_instance, kAboutId, w - 200, 5, 60, 20, 22, 0);
    m_about->LoadPicture("./image/bg.png", kStripColour);
    m_about->SetCaption(texts.GetText("IDCS_ABOUT"));
}

void MainFrame::CreateStatusStrip(int w, int h)
{
    // The three readings touch without overlapping: at w = 1024 the CPU load covers 614 to 714,
    // the memory 714 to 834 and the date 834 to 1014. MoveStrips repeats these numbers for the
    // status strip, so both places must change together.
    m_statusStrip.Create(kStripHeight, m_hwnd, m_instance, 0, h - 40, w, kStripId, "", 22, 0);
    m_date.Create(20, m_hwnd, m_instance, w - 190, h - 35, 180, kStripId, "date: ", 20, 0);
    m_memory.Create(20, m_hwnd, m_instance, w - 310, h - 35, 120, kStripId, "memory: ", 20, 0);
    m_cpu.Create(20, m_hwnd, m_instance, w - 410, h - 35, 100, kStripId, "cpu: ", 20, 0);
    m_notices.Create(m_hwnd, m_instance, kNoticeX, h - 35, NoticeWidth(w), 20, kStripId);
}

// Each panel below the one before, from the first places; the panels'
// own layouts place them from then on.
void MainFrame::CreatePanels()
{
    // Without a factory the frame has its strips and no panels.
    if (!m_panels)
        return;
    const int top = GetTitleSize().cy + 2;
    const SIZE work = GetWorkAreaSize();
    // The factory may answer null for a panel; it is then skipped, and those after it are placed
    // by the fallback sizes further down.
    if ((m_playList = m_panels->NewPlayList(*this, m_hwnd, m_instance, top, work.cy))) {
        m_playList->Create();
        UpdateWindow(m_playList->GetHwnd());
    }
    // With the fallback play list of width 80, the other panels start at 82.
    const int x = GetPlayListSize().cx + 2;
    const int width = work.cx - GetPlayListSize().cx;
    // Leaves 160 pixels of the work area below the play window.
    const int playHeight = work.cy - 160;
    if ((m_playWindow = m_panels->NewPlayWindow(*this, m_hwnd, m_instance, x, top, width, playHeight))) {
        m_playWindow->CreateControls();
        UpdateWindow(m_playWindow->GetHwnd());
    }
    const int ctrlY = GetPlayWindowSize().cy + 40;
    if ((m_ctrlBar = m_panels->NewCtrlBar(*this, m_hwnd, m_instance, x, ctrlY, width))) {
        m_ctrlBar->Create();
        UpdateWindow(m_ctrlBar->GetHwnd());
    }
    // The bars stack by height: without a control bar its fallback of 40 puts the time bar at
    // ctrlY + 42, and without a time bar its fallback of 120 puts the zoom bar 122 below that.
    const int timeY = ctrlY + GetCtrlBarSize().cy + 2;
    if ((m_timeBar = m_panels->NewTimeBar(*this, m_hwnd, m_instance, x, timeY, width))) {
        m_timeBar->Create();
        UpdateWindow(m_timeBar->GetHwnd());
    }
    const int zoomY = timeY + GetTimeBarSize().cy + 2;
    if ((m_zoomBar = m_panels->NewZoomBar(*this, m_hwnd, m_instance, x, zoomY, width, 35))) {
        m_zoomBar->Create();
        // The viewer belongs to the time bar, which is why that bar is made first; without one the
        // zoom bar gets null.
        m_zoomBar->SetTimeViewer(Viewer());
        UpdateWindow(m_zoomBar->GetHwnd());
    }
    // Done last, when the bars exist; a bar that was not made is passed as null.
    if (m_playWindow)
        m_playWindow->SetPanels(m_ctrlBar.get(), m_timeBar.get(), m_zoomBar.get());
}

// The zoom bar stays until the frame goes; it lets go of the time bar's
// viewer first, which goes with the time bar.
void MainFrame::DeletePanels()
{
    if (m_zoomBar && m_timeBar)
        m_zoomBar->SetTimeViewer(nullptr);
    m_timeBar.reset();
    m_ctrlBar.reset();
    m_playWindow.reset();
    m_playList.reset();
}

void MainFrame::DeleteButtons()
{
    // The base class destroys the buttons, so the pointers to them must be cleared along with it.
    BaseItem::DeleteButtons();
    m_close = m_maximize = m_minimize = nullptr;
    m_about = nullptr;
}

ScaledTimeViewer *MainFrame::Viewer()
{
    return GetTimeBar() ? GetTimeBar()->GetTimeViewer() : nullptr;
}

// --- Layout and hit test ----------------------------------------------------------

void MainFrame::OnLayout()
{
    // A layout may be asked for before Create, when there are no strips to move yet; the observers
    // are laid out all the same.
    if (m_created)
        MoveStrips();
    UIObserver::LayoutObservers();
}

void MainFrame::MoveStrips()
{
    // Only the width and height are used, since the children are placed relative to the main
    // window.
    const RECT r = WindowRect(m_hwnd);
    const int w = Width(r), h = Height(r);
    MoveWindow(m_title.hwnd, 0, 0, w, kStripHeight, TRUE);
    MoveWindow(m_about->GetHwnd(), w - 170, 4, 60, 20, TRUE);
    MoveWindow(m_minimize->GetHwnd(), w - 75, 7, 20, 20, TRUE);
    MoveWindow(m_maximize->GetHwnd(), w - 50, 7, 20, 20, TRUE);
    MoveWindow(m_close->GetHwnd(), w - 25, 7, 20, 20, TRUE);
    MoveWindow(m_statusStrip.hwnd, 0, h - 40, w, kStripHeight, TRUE);
    MoveWindow(m_date.hwnd, w - 190, h - 35, 180, 20, TRUE);
    MoveWindow(m_memory.hwnd, w - 310, h - 35, 120, 20, TRUE);
    MoveWindow(m_cpu.hwnd, w - 410, h - 35, 100, 20, TRUE);
    m_notices.Move(kNoticeX, h - 35, NoticeWidth(w), 20);
}

LRESULT MainFrame::HitTest(HWND hwnd)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    return HitTestAt(cursor, WindowRect(hwnd));
}

LRESULT MainFrame::HitTestAt(POINT p, RECT r)
{
    // Corners reach 10 pixels in but edges only 4, so the corners are tested first: in a window at
    // (0, 0) the point (3, 8) is the top left corner, where an edge test would have called it the
    // left edge.
    const bool left = p.x <= r.left + 10, right = p.x >= r.right - 10;
    const bool top = p.y <= r.top + 10, bottom = p.y >= r.bottom - 10;
    if (left && top)
        return HTTOPLEFT;
    if (right && top)
        return HTTOPRIGHT;
    if (left && bottom)
        return HTBOTTOMLEFT;
    if (right && bottom)
        return HTBOTTOMRIGHT;
    if (p.x <= r.left + 4)
        return HTLEFT;
    if (p.x >= r.right - 4)
        return HTRIGHT;
    if (p.y <= r.top + 4)
        return HTTOP;
    if (p.y >= r.bottom - 4)
        return HTBOTTOM;
    // Strictly between the strips: a point exactly kStripHeight below the top still counts as the
    // title strip.
    if (p.y > r.top + kStripHeight && p.y < r.bottom - kStripHeight)
        return HTCLIENT;
    // The title and status strips move the window.
    return HTCAPTION;
}

// --- The status strip -------------------------------------------------------------

void MainFrame::OnStatusTimer()
{
    const plat::LocalClock now = m_clock ? m_clock() : plat::LocalNow();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    m_date.SetText(text);
    std::snprintf(text, sizeof text, "CPU: %d%%", Helper::Instance().GetCpuUsage());
    m_cpu.SetText(text);
    const int memory = plat::MemoryLoadPercent(m_meminfoPath.c_str());
    // The format is a looked-up text, so MemoryText fills it in instead of snprintf: a stray "%s"
    // in it is copied and never fetches an argument.
    m_memory.SetText(MemoryText(Helper::Instance().GetText("IDCS_STR_RAM"), memory).c_str());
    if (GetPlayWindow())
        GetPlayWindow()->RefreshPausedPanes(false);
}

// Replaces "%%" by a percent sign and the first "%d" by the number, and copies the rest. With 42,
// "RAM: %d%%" gives "RAM: 42%", and "RAM" without a place for the number gives "RAM42".
std::string MainFrame::MemoryText(const std::string &format, int percent)
{
    const std::string number = std::to_string(percent);
    std::string out;
    bool placed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%%") == 0) {
            out += '%';
            // Steps over the second sign, so "%%d" comes out as the text "%d" and is not taken for
            // the number's place.
            ++i;
        } else if (!placed && format.compare(i, 2, "%d") == 0) {
            out += number;
            placed = true;
            ++i;
        } else {
            out += format[i];
        }
    }
    return placed ? out : out + number;
}

void MainFrame::SetStatusText(const char *text)
{
    m_statusText.SetText(text);
}

void MainFrame::SetNotices(const std::vector<std::string> &notices)
{
    // TellRepair passes m_playNotices itself. Assigning a vector to itself changes nothing, but
    // clearing it first would lose the notices.
    m_playNotices = notices;
    // Repairs come first and pile up, while the play notices are replaced as a whole on each call.
    std::vector<std::string> all = m_repairs;
    all.insert(all.end(), m_playNotices.begin(), m_playNotices.end());
    m_notices.Set(all);
}

void MainFrame::TellRepair(const std::string &text)
{
    m_repairs.push_back(text);
    SetNotices(m_playNotices);
}

// --- Title buttons, maximise, full screen -------------------------------------------

void MainFrame::OnTitleCommand(HWND control)
{
    // The button is recognised by its window handle, so a null handle must not be compared: it
    // would match a button that has no window.
    if (!control || !m_created)
        return;
    if (control == m_about->GetHwnd())
        ShowAbout();
    else if (control == m_close->GetHwnd())
        Exit();
    else if (control == m_minimize->GetHwnd())
        ShowWindow(m_hwnd, SW_MINIMIZE);
    else if (control == m_maximize->GetHwnd())
        ToggleMaximize();
}

void MainFrame::ShowAbout()
{
    Helper::CenterMessageBox(0, "KIVOPlayer 1.0", "", MB_OK);
}

void MainFrame::ToggleMaximize()
{
    if (!m_created)
        return;
    // Flipped first, so the branches below handle the state being entered.
    m_maximized = !m_maximized;
    if (!m_maximized) {
        SetWindowPos(m_hwnd, HWND_TOP, m_savedMaximize.left, m_savedMaximize.top, Width(m_savedMaximize),
                     Height(m_savedMaximize), SWP_SHOWWINDOW);
        m_maximize->LoadPicture(kMaxPicture, kStripColour);
    } else {
        // Read before the window grows, since restoring uses exactly this rectangle.
        m_savedMaximize = WindowRect(m_hwnd);
        const RECT desktop = DesktopRect();
        // The desktop's rectangle starts at (0, 0), so right and bottom serve as width and height.
        SetWindowPos(m_hwnd, HWND_TOP, 0, 0, desktop.right, desktop.bottom, SWP_SHOWWINDOW);
        m_maximize->LoadPicture(kRestorePicture, kStripColour);
    }
    m_maximize->Redraw();
}

// Going in saves the rectangles of the main window and its panels and leaves only the play window
// showing; going out puts them back. Calls must alternate, because a second call with true would
// save the full-screen rectangles over the real ones.
void MainFrame::SetFullScreen(bool on)
{
    m_fullScreen = on;
    BaseItem *const hidden[] = {GetCtrlBar(), GetPlayList(), GetTimeBar(), GetZoomBar()};
    const RECT desktop = DesktopRect();
    if (on) {
        // Saved before anything is hidden or resized, as the real places can no longer be read
        // afterwards.
        m_savedMain = WindowRect(m_hwnd);
        for (auto [panel, saved] : {std::pair<BaseItem *, RECT *>{GetPlayWindow(), &m_savedPlayWindow},
                                    {GetPlayList(), &m_savedPlayList},
                                    {GetCtrlBar(), &m_savedCtrlBar},
                                    {GetTimeBar(), &m_savedTimeBar},
                                    {GetZoomBar(), &m_savedZoomBar}}) {
            if (panel)
                *saved = WindowRect(panel->GetHwnd());
        }
        if (m_created) {
            m_minimize->Hide();
            m_maximize->Hide();
        }
        for (BaseItem *panel : hidden) {
            if (panel) {
                // A hidden panel of size 0 takes no room in a layout worked out from the panels'
                // sizes.
                panel->SetSize(0, 0);
                panel->Hide();
            }
        }
        SetWindowPos(m_hwnd, HWND_TOP, 0, 0, Width(desktop), Height(desktop), SWP_SHOWWINDOW);
        if (GetPlayWindow()) {
            GetPlayWindow()->SetPos(0, 60);
            GetPlayWindow()->SetSize(Width(desktop), Height(desktop));
            SetWindowPos(GetPlayWindow()->GetHwnd(), m_hwnd, 0, 0, Width(desktop), Height(desktop), SWP_SHOWWINDOW);
        }
    } else {
        // Gives back sizes only; the places follow from the layout at the end. The play window is
        // not among them, since it was never hidden and waits for the main window to be back.
        for (auto [panel, saved] : {std::pair<BaseItem *, RECT *>{GetCtrlBar(), &m_savedCtrlBar},
                                    {GetPlayList(), &m_savedPlayList},
                                    {GetTimeBar(), &m_savedTimeBar},
                                    {GetZoomBar(), &m_savedZoomBar}}) {
            if (panel) {
                panel->SetSize(Width(*saved), Height(*saved));
                panel->Show();
            }
        }
        // Must come before the play window is put back: ClientToScreen below reads where the main
        // window now stands.
        SetWindowPos(m_hwnd, HWND_TOP, m_savedMain.left, m_savedMain.top, Width(m_savedMain), Height(m_savedMain),
                     SWP_SHOWWINDOW);
        if (GetPlayWindow()) {
            // Its saved screen rectangle, back in the main window's client area.
            POINT origin{0, 0};
            ClientToScreen(m_hwnd, &origin);
            // With the client area's origin at (200, 100), a play window saved at (282, 142) goes
            // to (82, 42).
            SetWindowPos(GetPlayWindow()->GetHwnd(), m_hwnd, m_savedPlayWindow.left - origin.x,
                         m_savedPlayWindow.top - origin.y, Width(m_savedPlayWindow), Height(m_savedPlayWindow),
                         SWP_SHOWWINDOW);
            // The play list has its size again by now, so this is the same place CreatePanels
            // works out.
            GetPlayWindow()->SetPos(GetPlayListSize().cx + 2, GetTitleSize().cy + 2);
            GetPlayWindow()->SetSize(Width(m_savedPlayWindow), Height(m_savedPlayWindow));
        }
        if (m_created) {
            m_minimize->Show();
            m_maximize->Show();
        }
    }
    OnLayout();
}

// --- Sizes ----------------------------------------------------------------------------

SIZE MainFrame::GetTitleSize()
{
    // Makes the title's size usable before the strip exists; it then takes no room.
    if (!m_title.hwnd)
        return SIZE{0, 0};
    const RECT r = WindowRect(m_title.hwnd);
    return SIZE{Width(r), Height(r)};
}

SIZE MainFrame::GetPlayListSize()
{
    // The play list is a column, so its fallback needs a width but no height.
    return SizeOr(GetPlayList(), SIZE{80, 0});
}

SIZE MainFrame::GetPlayWindowSize()
{
    return SizeOr(GetPlayWindow(), SIZE{0, 0});
}

SIZE MainFrame::GetCtrlBarSize()
{
    // The bars are stacked, so the fallbacks of this one, the time bar and the zoom bar carry a
    // height and no width.
    return SizeOr(GetCtrlBar(), SIZE{0, 40});
}

SIZE MainFrame::GetTimeBarSize()
{
    return SizeOr(GetTimeBar(), SIZE{0, 120});
}

SIZE MainFrame::GetZoomBarSize()
{
    return SizeOr(GetZoomBar(), SIZE{0, 40});
}

SIZE MainFrame::GetWorkAreaSize()
{
    const RECT strip = m_statusStrip.hwnd ? WindowRect(m_statusStrip.hwnd) : RECT{};
    // What both strips leave free, less 8 pixels: a window 768 high with two strips of 40 has 680.
    // A status strip not yet made counts as 0 high.
    return SIZE{GetTitleSize().cx, Height(WindowRect(m_hwnd)) - GetTitleSize().cy - Height(strip) - 8};
}

// --- The device tree's host ------------------------------------------------------------

int MainFrame::GetConfigType()
{
    return ServiceLifecycle::kHostKind;
}

bool MainFrame::IsAdminUser()
{
    return true;
}

// The caller provides the storage, so out must not be null; the same pointer comes back for use
// within an expression.
GUID *MainFrame::GetUserGUID(GUID *out)
{
    *out = GUID{};
    return out;
}

GUID *MainFrame::GetBaseChannelGuid(GUID *out)
{
    *out = GUID{};
    // The other fields stay zero, which gives 00000001-0000-0000-0000-000000000000 and keeps it
    // different from the user's GUID above.
    out->Data1 = 1;
    return out;
}
