/*
 * Keeps the units of a shared window and renders them on a thread of their own. Calls from outside
 * either change a unit at once under m_lock or append a command that Render later carries out in
 * order, so a true result from a queued call means queued, not done. Render takes over the queue,
 * executes it, copies the units to m_drawList, draws and presents the window, and then serves the
 * extra windows. Each unit, extra unit and draw copy that points to a picture holds its own
 * reference, which must be given back exactly once. Start comes before any rendering, and Release
 * must come before destruction because the thread works on this object.
 */
#include "mediaplay/display/share_wnd_port_display.h"

#include "mediaplay/display/display_check.h"
#include "mediaplay/display/video_surface.h"

namespace {

// Copies the text, so the caller's buffer may go once the call returns. Null becomes an empty
// string, as a std::string cannot be made from a null pointer.
share_wnd_command Command(int32_t code, int nPort = -1, const char *text = nullptr)
{
    share_wnd_command c;
    c.nPort = nPort;
    c.code = code;
    c.text = text ? text : "";
    return c;
}

} // namespace

CShareWndPortDisplay::CShareWndPortDisplay(CVideoDisplay *display, HWND wnd)
    : CPortDisplay(display, wnd), m_texture(display)
{
    LayoutTable(); // built by the first shared window, read only afterwards
}

CShareWndPortDisplay::~CShareWndPortDisplay()
{
    if (m_thread)
        DISPLAY_CHECK("the render thread was not stopped");
    {
        CAutoLock lock(&m_commandLock);
        if (!m_commands.empty())
            DISPLAY_CHECK("commands are still queued");
    }
    if (!m_units.empty())
        DISPLAY_CHECK("ports still have units");
    if (!m_extra.empty())
        DISPLAY_CHECK("extra render windows remain");
    // The thread has to end before the units it draws are freed. The last render in Release may
    // also carry out queued stops, so the loops below free only what remains.
    if (m_thread)
        Release();
    for (auto &entry : m_extra)
        FreeExtraWindow(entry.second);
    for (auto &entry : m_units)
        FreeUnit(entry.second);
}

bool CShareWndPortDisplay::Start(HWND wnd)
{
    if (!wnd)
        DISPLAY_CHECK("hWnd != NULL");
    if (wnd != m_window.hWnd)
        DISPLAY_CHECK("hWnd == m_WndInfo.hWnd");
    {
        CAutoLock lock(&m_lock);
        // A window that cannot be measured counts as 0 by 0 until Resize brings a size.
        if (!m_display->GetWindowSize(&m_window))
            m_window.width = m_window.height = 0;
        m_regions.Init(m_window, m_display);
    }
    // Set before the thread exists, since its loop tests the flag first and would end at once if
    // it were still false.
    m_running = true;
    m_thread = CShareManager::CreateOnceThread(&RenderThread, this, __FILE_NAME__, __LINE__,
                                               "CShareWndPortDisplay 创建渲染线程");
    if (!m_thread) {
        m_running = false;
        return false;
    }
    return true;
}

void CShareWndPortDisplay::RenderThread(void *self)
{
    auto *display = static_cast<CShareWndPortDisplay *>(self);
    while (display->m_running) {
        display->m_renderEvent.Wait();
        display->BeforeRender();
        // Tested again after the wait, because Release wakes the thread just to let it see the
        // cleared flag.
        if (!display->m_running)
            break; // Release renders what is left, on its own thread
        display->Render();
    }
}

void CShareWndPortDisplay::Release()
{
    // The flag is cleared before the event is set; the other way round the thread could wake,
    // still see true and go back to waiting.
    m_running = false;
    m_renderEvent.Set();
    if (m_thread)
        CShareManager::DestoryThread(m_thread, __FILE_NAME__, __LINE__);
    m_thread = nullptr;
    // Render uses m_working and m_drawList without a lock, so it may run here only once the thread
    // has ended. The window handle is still set, so this pass also draws.
    Render(); // what was queued meanwhile
    CAutoLock lock(&m_lock);
    m_regions.Clear();
    m_texture.Clear();
    // Without a handle any later Render skips drawing. Units and extra windows are not freed here;
    // the destructor takes those that are left.
    m_window.hWnd = nullptr;
}

void CShareWndPortDisplay::Refresh()
{
    m_renderEvent.Set();
}

void CShareWndPortDisplay::Queue(share_wnd_command command)
{
    {
        // The lock covers only the append and is gone before the event is set, so the woken thread
        // does not run into it.
        CAutoLock lock(&m_commandLock);
        m_commands.push_back(std::move(command));
    }
    m_renderEvent.Set();
}

void CShareWndPortDisplay::Render()
{
    {
        CAutoLock lock(&m_commandLock);
        // Splicing moves the whole list without copying and keeps its order, so callers can go on
        // queuing while the commands run. What they add now waits for the next render.
        m_working.splice(m_working.end(), m_commands);
    }
    for (const share_wnd_command &command : m_working) {
        // Locked for each command anew, so other callers get a turn between two commands that load
        // pictures.
        CAutoLock lock(&m_lock);
        Execute(command);
    }
    m_working.clear();

    // The draw holds the display lock too: callers change the overlays the
    // copies share under it.
    CAutoLock lock(&m_lock);
    for (const auto &[port, unit] : m_units) {
        port_unit &copy = m_drawList[port] = unit;
        // The copy needs a reference of its own: the unit's may be given back by InputPicture,
        // while this one lasts until the loop after the draw.
        if (copy.picture)
            AddRefPicture(copy.picture);
    }
    const window_record window = m_window;
    // With no window or a failed BeginDraw nothing is shown, but the references taken above are
    // still released below.
    if (window.hWnd && m_display->BeginDraw(window)) {
        for (auto &[port, copy] : m_drawList) {
            if (copy.width <= 0 || copy.height <= 0)
                continue;
            m_display->UpdateUnitSurface(&copy, port);
            m_display->DrawUnit(&copy, port);
            // Only the rectangle goes back to the stored unit; other changes to the copy's own
            // fields end with the draw list. Units are erased by Execute alone, which has finished
            // by now, so at() finds the port.
            m_units.at(port).rect = copy.rect; // laid out again for a new format
        }
        // Drawn after all the units, so the window's own overlays lie on top of them.
        m_texture.Draw(window.width, window.height);
        m_display->Present(window);
        // Comes after Present because BeginDraw and Present handle one window at a time. If the
        // main window cannot be drawn, the extra ones are left out of this render as well.
        DrawExtraWindows();
    }
    for (auto &entry : m_drawList) {
        if (entry.second.picture)
            ReleasePicture(entry.second.picture);
    }
    m_drawList.clear();
    // Counts renders that drew nothing too, so it tells that the commands taken were carried out,
    // not that a frame was shown.
    ++m_renders;
}

void CShareWndPortDisplay::Execute(const share_wnd_command &command)
{
    port_unit *unit = nullptr;
    // Codes 1 to 7 are the port commands, and the cases below use unit without a test. A new port
    // command must therefore have a code inside this range, or unit stays null.
    if (command.code >= SWC_SHOW_STATE_PICTURE && command.code <= SWC_STOP) {
        unit = UnitOf(command.nPort);
        if (!unit || !unit->texture)
            return; // the port left meanwhile
    }
    const char *text = command.text.c_str();
    switch (command.code) {
    case SWC_SHOW_STATE_PICTURE:
        // The slot is the id without its low 8 bits: 0x201 and 0x203 both go to slot 2, so the
        // later picture replaces the earlier, and hiding either id empties the slot.
        unit->texture->SetStatePicture(command.id >> 8, text);
        break;
    case SWC_HIDE_STATE_PICTURE:
        unit->texture->RemoveStatePicture(command.id >> 8);
        break;
    case SWC_SHOW_PICTURE:
        // ShowPicture with a null path arrives as an empty text and is turned back into null here,
        // which removes the picture.
        unit->texture->SetPicture(command.text.empty() ? nullptr : text);
        break;
    case SWC_TOP_LEFT_TEXT:
        // For a wide text the pointer leads to the UTF-16 bytes that ShowTopLeftText packed into
        // the string.
        unit->texture->SetTopLeftText(text, command.flag != 0);
        break;
    case SWC_BOTTOM_RIGHT_TEXT:
        unit->texture->SetBottomRightText(text);
        break;
    case SWC_STOP:
        // The extra windows show this port's picture, so they go with it, and -1 lets another port
        // have extra windows.
        if (command.nPort == m_extraPort) {
            for (auto &entry : m_extra)
                FreeExtraWindow(entry.second);
            m_extra.clear();
            m_extraPort = -1;
        }
        // Freed before the erase, as the map entry holds a bare picture pointer and erasing it
        // gives no reference back.
        FreeUnit(*unit);
        m_units.erase(command.nPort);
        break;
    case SWC_WND_BOTTOM_MIDDLE_TEXT:
        m_texture.SetBottomMiddleText(text);
        break;
    case SWC_WND_SHOW_STATE_PICTURE:
        m_texture.SetStatePicture(command.id >> 8, text);
        break;
    case SWC_WND_HIDE_STATE_PICTURE:
        m_texture.RemoveStatePicture(command.id >> 8);
        break;
    case SWC_WND_COLOR_FRAME:
        m_regions.SetHighlight(command.cell, command.colour);
        break;
    case SWC_WND_ALL_DEFAULT_FRAME:
        m_regions.SetDefaultFrame(command.flag != 0);
        break;
    case SWC_WND_TEXT_BY_INDEX:
    case SWC_WND_PICTURE_BY_INDEX:
        if (!m_regions.HasCell(command.cell))
            DISPLAY_CHECK("the cell exists");
        break;
    default: // the middle text and the clearing calls show nothing
        break;
    }
}

// The pointer is good only under m_lock. Adding other ports does not move it, since map entries
// stay in place, but erasing this port ends it.
port_unit *CShareWndPortDisplay::UnitOf(int nPort)
{
    auto it = m_units.find(nPort);
    return it == m_units.end() ? nullptr : &it->second;
}

void CShareWndPortDisplay::FreeUnit(port_unit &unit)
{
    if (unit.picture)
        ReleasePicture(unit.picture);
    // Cleared so that a second call on the same unit does not release the picture twice.
    unit.picture = nullptr;
    m_display->FreeUnit(&unit);
}

void CShareWndPortDisplay::FreeExtraWindow(ExtraWindow &extra)
{
    FreeUnit(extra.unit);
}

void CShareWndPortDisplay::DrawExtraWindows()
{
    // Render and AddRenderWndToPort already hold m_lock here, so the lock has to allow the same
    // thread to enter again.
    CAutoLock lock(&m_lock);
    for (auto &entry : m_extra)
        entry.second.pending = true;
    // The search starts from the front after each draw instead of keeping an iterator across the
    // drawing calls. The pending flag, cleared before a window is drawn, lets the search move on
    // to the next one.
    for (;;) {
        ExtraWindow *next = nullptr;
        for (auto &entry : m_extra) {
            if (entry.second.pending) {
                next = &entry.second;
                break;
            }
        }
        if (!next)
            return;
        next->pending = false;
        // A failure ends the round for the remaining windows too. Their flags stay set, which does
        // no harm, as the next call sets all of them anyway.
        if (!m_display->BeginDraw(next->window))
            return;
        m_display->UpdateUnitSurface(&next->unit, m_extraPort);
        m_display->DrawUnit(&next->unit, m_extraPort);
        m_display->Present(next->window);
    }
}

bool CShareWndPortDisplay::AddPort(int nPort, int cell)
{
    CAutoLock lock(&m_lock);
    // Adding a port again starts afresh: its picture is released, and the callbacks and aspect
    // ratio set before are lost with the old unit.
    if (port_unit *old = UnitOf(nPort))
        FreeUnit(*old);
    port_unit &unit = m_units[nPort] = port_unit{};
    m_display->InitUnit(&unit);
    if (!m_window.hWnd)
        DISPLAY_CHECK("m_WndInfo.hWnd != NULL");
    unit.cell = cell;
    const RECT r = m_regions.GetCellRect(cell);
    // The rectangle's edges become a position and a size: 320, 0, 640, 240 is passed as 320, 0,
    // 320, 240.
    m_display->SetUnitRect(&unit, r.left, r.top, r.right - r.left, r.bottom - r.top);
    return true;
}

// Puts every unit back into its cell, so a rectangle set by SetDisplayRect lasts only until the
// next layout change. The units of extra windows are not touched.
void CShareWndPortDisplay::PlaceUnits()
{
    for (auto &[port, unit] : m_units) {
        const RECT r = m_regions.GetCellRect(unit.cell);
        m_display->SetUnitRect(&unit, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    m_renderEvent.Set();
}

bool CShareWndPortDisplay::Resize(int width, int height)
{
    CAutoLock lock(&m_lock);
    m_window.width = width;
    m_window.height = height;
    // The cells must be computed before PlaceUnits, which reads their rectangles.
    m_regions.Resize(m_window);
    PlaceUnits();
    return true;
}

bool CShareWndPortDisplay::SetCellCount(int count)
{
    CAutoLock lock(&m_lock);
    m_regions.SetCellCount(count, LAYOUT_GRID);
    PlaceUnits();
    return true;
}

bool CShareWndPortDisplay::SetCellMax(int cell)
{
    CAutoLock lock(&m_lock);
    m_regions.SetCellMax(cell);
    PlaceUnits();
    return true;
}

int CShareWndPortDisplay::GetIndexByPoint(int x, int y)
{
    CAutoLock lock(&m_lock);
    return m_regions.GetIndexByPoint(x, y);
}

bool CShareWndPortDisplay::GetCellRect(int cell, RECT *rect)
{
    CAutoLock lock(&m_lock);
    if (rect)
        *rect = m_regions.GetCellRect(cell);
    return rect != nullptr;
}

bool CShareWndPortDisplay::WndShowBottomMiddleText(const char *text)
{
    Queue(Command(SWC_WND_BOTTOM_MIDDLE_TEXT, -1, text));
    return true;
}

bool CShareWndPortDisplay::WndShowTopMiddleStatePicture(int id)
{
    share_wnd_command c = Command(SWC_WND_SHOW_STATE_PICTURE);
    // The path is looked up on the caller's thread, so an unknown id fails here at once and queues
    // nothing.
    if (!m_display->GetStatePicturePath(id, &c.text))
        return false;
    c.id = id;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::WndHideTopMiddleStatePicture(int id)
{
    if (!m_display->HasStatePicture(id))
        return false;
    share_wnd_command c = Command(SWC_WND_HIDE_STATE_PICTURE);
    c.id = id;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::WndShowColorFrame(int cell, uint32_t colour)
{
    share_wnd_command c = Command(SWC_WND_COLOR_FRAME);
    c.cell = cell;
    c.colour = colour;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::WndShowAllDefaultFrame(bool show)
{
    share_wnd_command c = Command(SWC_WND_ALL_DEFAULT_FRAME);
    c.flag = show;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::WndShowTextByIndex(int cell, const char *text)
{
    share_wnd_command c = Command(SWC_WND_TEXT_BY_INDEX, -1, text);
    c.cell = cell;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::WndShowPictureByIndex(int cell, const char *path)
{
    share_wnd_command c = Command(SWC_WND_PICTURE_BY_INDEX, -1, path);
    c.cell = cell;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::WndClearAllIndexText()
{
    Queue(Command(SWC_WND_CLEAR_INDEX_TEXT));
    return true;
}

bool CShareWndPortDisplay::WndClearAllIndexPicture()
{
    Queue(Command(SWC_WND_CLEAR_INDEX_PICTURE));
    return true;
}

bool CShareWndPortDisplay::Stop(int nPort)
{
    // The unit stays in the map until the render thread reaches the command. Until then HasUnit is
    // still true and InputPicture still accepts pictures for the port.
    Queue(Command(SWC_STOP, nPort));
    return true;
}

bool CShareWndPortDisplay::InputPicture(int nPort, _decoded_picture *picture)
{
    {
        CAutoLock lock(&m_lock);
        port_unit *unit = UnitOf(nPort);
        if (!unit)
            return false;
        // Takes the new reference before giving up the old one. If the same picture is passed
        // again and the unit holds its last reference, the other order would free it while in use.
        // A null picture just empties the unit.
        auto keep = [picture](port_unit &u) {
            if (picture)
                AddRefPicture(picture);
            if (u.picture)
                ReleasePicture(u.picture);
            u.picture = picture;
        };
        keep(*unit);
        // Each extra window has its own unit and so needs its own reference to the picture.
        if (nPort == m_extraPort) {
            for (auto &entry : m_extra)
                keep(entry.second.unit);
        }
    }
    m_renderEvent.Set();
    return true;
}

bool CShareWndPortDisplay::RefreshPlay(int)
{
    // The port does not matter, since a render draws the whole window.
    m_renderEvent.Set();
    return true;
}

_decoded_picture *CShareWndPortDisplay::GetPicture(int nPort)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    // No reference is added for the caller, so the pointer is good only as long as the unit or
    // another holder keeps the picture.
    return unit ? unit->picture : nullptr;
}

port_unit *CShareWndPortDisplay::CallbackUnit(int nPort)
{
    if (nPort == m_extraPort && !m_extra.empty())
        return &m_extra.begin()->second.unit;
    return UnitOf(nPort);
}

bool CShareWndPortDisplay::SetDrawFun(int nPort, DrawFun fn, void *user)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = CallbackUnit(nPort);
    if (!unit)
        return false;
    // Stored on the unit chosen at this moment; the callback does not move to another unit when
    // extra windows are added or removed later.
    unit->drawFun = fn;
    unit->drawUser = user;
    return true;
}

bool CShareWndPortDisplay::SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = CallbackUnit(nPort);
    if (!unit)
        return false;
    unit->resolutionChange = fn;
    unit->resolutionUser = user;
    return true;
}

bool CShareWndPortDisplay::SetDisplayRegion(int nPort, unsigned, const RECT *rect, HWND renderWnd, BOOL enable)
{
    CAutoLock lock(&m_lock);
    // Zoom exists only for extra windows, so the port must be the one that owns them. The region
    // number is ignored.
    if (nPort != m_extraPort) {
        DISPLAY_CHECK("nPort == m_nRenderPort");
        return false;
    }
    auto it = m_extra.find(renderWnd);
    if (it == m_extra.end()) {
        DISPLAY_CHECK("the render window is listed");
        return false;
    }
    port_unit &unit = it->second.unit;
    // Switching off and passing no rectangle come to the same thing: a null source rectangle.
    const RECT *shown = enable && rect ? rect : nullptr;
    if (shown && (rect->right == rect->left || rect->bottom == rect->top))
        DISPLAY_CHECK("the display region has a size");
    const bool result = m_display->SetUnitSourceRect(shown, &unit);
    // The unit is laid out again even if the rectangle was refused; the caller learns of that from
    // the result.
    m_display->LayoutUnit(&unit);
    m_renderEvent.Set();
    return result;
}

bool CShareWndPortDisplay::SetAspectRatio(int nPort, int w, int h)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    if (!unit) {
        DISPLAY_CHECK("the port has a unit");
        return false;
    }
    unit->aspectWidth = w;
    unit->aspectHeight = h;
    // Works the new ratio into the unit's layout. The thread is not woken, so the change shows
    // with the next render.
    m_display->LayoutUnit(unit);
    return true;
}

bool CShareWndPortDisplay::SetDisplayRect(int nPort, int x, int y, int width, int height)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    if (!unit)
        return false;
    // Moves the unit out of its cell's rectangle without waking the thread; the next render shows
    // it.
    m_display->SetUnitRect(unit, x, y, width, height);
    return true;
}

bool CShareWndPortDisplay::GetPictureSize(int nPort, int *width, int *height)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    // The size reported is that of the unit's surface, not of its current picture, so a unit
    // without a surface has none to give.
    if (!unit || !unit->surface) {
        DISPLAY_CHECK("the port has a unit");
        return false;
    }
    if (width)
        *width = unit->surface->Format().width;
    if (height)
        *height = unit->surface->Format().height;
    return true;
}

bool CShareWndPortDisplay::GetPlayFrameTime(int nPort, int64_t *time)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    if (!unit) {
        DISPLAY_CHECK("the port has a unit");
        return false;
    }
    // A port that has no picture yet is an ordinary case, so it returns false without the check
    // used for a missing unit.
    if (!unit->picture || !time)
        return false;
    *time = int64_t(unit->picture->reportedTime);
    return true;
}

bool CShareWndPortDisplay::ShowStatePicture(int nPort, int id)
{
    share_wnd_command c = Command(SWC_SHOW_STATE_PICTURE, nPort);
    // Only the id is tested here. Whether the port has a unit is found out in Execute, which drops
    // the command if it has none.
    if (!m_display->GetStatePicturePath(id, &c.text))
        return false;
    c.id = id;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::HideStatePicture(int nPort, int id)
{
    // Unlike WndHideTopMiddleStatePicture this does not test the id; removing from an empty slot
    // changes nothing.
    share_wnd_command c = Command(SWC_HIDE_STATE_PICTURE, nPort);
    c.id = id;
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::ShowPicture(int nPort, const char *path)
{
    Queue(Command(SWC_SHOW_PICTURE, nPort, path));
    return true;
}

bool CShareWndPortDisplay::ShowTopLeftText(int nPort, const void *text, bool wide)
{
    // The text is not handed to Command, which would read it as a narrow string and stop at the
    // first zero byte of a UTF-16 text.
    share_wnd_command c = Command(SWC_TOP_LEFT_TEXT, nPort);
    c.flag = wide;
    if (text && wide) {
        // The UTF-16 bytes with their terminator.
        const std::u16string copy(static_cast<const char16_t *>(text));
        // One more unit than the length is copied, as the string itself ends in a single zero byte
        // and UTF-16 needs two: "AB" gives 3 units, 6 bytes.
        c.text.assign(reinterpret_cast<const char *>(copy.c_str()), (copy.size() + 1) * sizeof(char16_t));
    } else if (text) {
        c.text = static_cast<const char *>(text);
    }
    Queue(std::move(c));
    return true;
}

bool CShareWndPortDisplay::ShowBottomRightText(int nPort, const char *text)
{
    Queue(Command(SWC_BOTTOM_RIGHT_TEXT, nPort, text));
    return true;
}

bool CShareWndPortDisplay::ShowMotionRect(int nPort, int columns, int rows, const uint32_t *bits)
{
    {
        CAutoLock lock(&m_lock);
        port_unit *unit = UnitOf(nPort);
        if (!unit || !unit->texture)
            return false;
        // Done at once instead of queued. SetMotionGrid copies the bits, so the caller's array is
        // not needed after the call, and a missing unit can be reported. It may thus take effect
        // before commands queued earlier.
        unit->texture->SetMotionGrid(columns, rows, bits);
    }
    m_renderEvent.Set();
    return true;
}

bool CShareWndPortDisplay::ShowMiddleText(int nPort, const char *text)
{
    Queue(Command(SWC_MIDDLE_TEXT, nPort, text));
    return true;
}

bool CShareWndPortDisplay::AddRenderWndToPort(int nPort, HWND wnd)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    if (!unit) {
        DISPLAY_CHECK("the port has a unit");
        return false;
    }
    if (m_extraPort != -1 && m_extraPort != nPort)
        return false; // one port at a time
    if (m_extra.count(wnd)) {
        DISPLAY_CHECK("the render window is not listed yet");
        return false;
    }
    ExtraWindow extra{window_record{wnd, 0, 0}, port_unit{}, false};
    if (!m_display->GetWindowSize(&extra.window))
        extra.window.width = extra.window.height = 0;
    m_display->InitUnit(&extra.unit);
    // Starts with the port's current picture, so the window need not wait for the next
    // InputPicture.
    extra.unit.picture = unit->picture;
    if (extra.unit.picture)
        AddRefPicture(extra.unit.picture);
    m_display->SetUnitRect(&extra.unit, 0, 0, extra.window.width, extra.window.height);
    // The map's copy takes over the picture reference and whatever InitUnit set up, so the local
    // one must not be freed.
    m_extra[wnd] = extra;
    m_extraPort = nPort;
    // Runs on the caller's thread and draws all extra windows, not just the new one. Holding
    // m_lock keeps the render thread from drawing meanwhile.
    DrawExtraWindows();
    return true;
}

bool CShareWndPortDisplay::RemoveRenderWndToPort(int nPort, HWND wnd)
{
    CAutoLock lock(&m_lock);
    if (nPort != m_extraPort) {
        DISPLAY_CHECK("nPort == m_nRenderPort");
        return false;
    }
    auto it = m_extra.find(wnd);
    if (it == m_extra.end()) {
        DISPLAY_CHECK("the render window is listed");
        return false;
    }
    FreeExtraWindow(it->second);
    m_extra.erase(it);
    // Once the last window is gone, another port may have extra windows.
    if (m_extra.empty())
        m_extraPort = -1;
    return true;
}

CWndRegionManager CShareWndPortDisplay::Regions()
{
    CAutoLock lock(&m_lock);
    // Returns a copy made under the lock, so the caller can read it while the layout changes.
    return m_regions;
}

bool CShareWndPortDisplay::HasUnit(int nPort)
{
    CAutoLock lock(&m_lock);
    return UnitOf(nPort) != nullptr;
}

size_t CShareWndPortDisplay::ExtraWindowCount()
{
    CAutoLock lock(&m_lock);
    return m_extra.size();
}

port_unit CShareWndPortDisplay::UnitCopy(int nPort)
{
    CAutoLock lock(&m_lock);
    port_unit *unit = UnitOf(nPort);
    // The copy's pointers still belong to the stored unit and carry no reference, so the caller
    // must not release them.
    return unit ? *unit : port_unit{};
}

port_unit CShareWndPortDisplay::ExtraUnitCopy(HWND wnd)
{
    CAutoLock lock(&m_lock);
    auto it = m_extra.find(wnd);
    return it == m_extra.end() ? port_unit{} : it->second.unit;
}
