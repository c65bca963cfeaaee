/*
 * Turns the dialog's pickers, type boxes and channel boxes into record searches, and the answers
 * into a list and a time line that can be exported. Search checks the input and opens one batch in
 * m_searches; OnNotify passes each matching answer from the hub's thread to slot_searchResult,
 * which files it in m_results and calls ShowResults when nothing is pending. Export then reads the
 * list's selection or the time line's mark. An input change runs CloseSearches and then
 * SetView(kSearchView), so results on offer belong to the input shown. InitControls has to run
 * before SetChannels, SetDefaultRange or Search, because these use the controls it makes.
 */
#include "interface/dialogs/vedio_export_dialog.h"

#include "cfgpack/device_iterators.h"
#include "cfgpack/local_node.h"
#include "common/helper.h"
#include "common/share_manager.h"
#include "interface/dialogs/backup_form.h"
#include "interface/controls/channel_name.h"
#include "interface/controls/date_time_picker_pair.h"
#include "interface/controls/dialog_button.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/shell/err_log_stream.h"
#include "interface/links/event_list_links.h"
#include "interface/dialogs/export_backups.h"
#include "interface/controls/image_button.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/controls/record_type.h"
#include "interface/windows/time_view.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_text.h"
#include "interface/shell/ui_timer_manager.h"
#include "platform/clock.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char *kVedioExportDialogSource = "InterFace\\VedioExportDialog";
// These ids tell apart the places that report under the same source string; kMissingNodeLine is
// not reported here but handed to m_searches.Open.
constexpr ReportId kNullNodeLine{476};
constexpr ReportId kExportNoChannelLine{564};
constexpr ReportId kNoChannelSlotLine{615};
constexpr ReportId kMissingNodeLine{908};
constexpr COLORREF kExportButtonBackground = 0x323232;
// With kThird at 256 the upper panel spans y 50 to 306 and the lower one 316 to 708, which leaves
// the bottom buttons their row at 718.
constexpr int kW = VedioExportDialog::kWidth, kH = VedioExportDialog::kHeight, kThird = kH / 3;
constexpr size_t kNameLimit = 255;
// The watch looks this often and acts once kWatchMs have passed: a timer
// of the window system may fire a little early, and a 300 ms timer gated
// at 300 ms would then wait for its next turn.
constexpr UINT kWatchTimerMs = VedioExportDialog::kWatchMs / 3;

// With keyAsCaption the box repeats its text as the title; otherwise the title is empty.
void Message(const char *key, bool keyAsCaption = false)
{
    const std::string text = Text(key);
    Helper::CenterMessageBox(0, text.c_str(), keyAsCaption ? text.c_str() : "", MB_OK);
}

// The labels: upper panel, channel panel, lower panel, then the captions of
// start time, end time, record type and channel choice.
constexpr backup_form::LabelPlace kExportLabels[] = {
    {10001, 20, 50, kW - 40, kThird, nullptr},
    {10002, kW / 2 + 100, 80, kW / 2 - 140, kThird - 75, nullptr},
    {10001, 20, kThird + 60, kW - 40, 2 * kThird - 120, nullptr},
    {10001, 40, 80, 100, 30, "IDCS_START_TIME"},
    {10001, 40, 120, 100, 30, "IDCS_END_TIME"},
    {10001, 40, 160, 100, 30, "IDCS_TYPE"},
    {10001, kW / 2, 80, 100, 30, "IDCS_SELECT_CHANNEL_PLEASE"},
};
// Indexes into kExportLabels, and so into m_labels: they must follow when rows of the table are
// added or moved.
constexpr int kLowerPanel = 2, kChannelCaption = 6;

// A caption wider than its place grows to the left, its right edge where
// the table puts it, so that its text is shown whole at its font.
void FitToText(TextLabel &label)
{
    char text[TextLabel::kTextSize] = {};
    label.GetText(text);
    SIZE size{};
    HDC dc = GetDC(label.hwnd);
    // A fresh device context measures with the system font, so the label's own font is selected
    // first; the old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, label.font);
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(label.hwnd, dc);
    // Four spare pixels are added to the text. A caption at x 512, 100 wide, whose text measures
    // 130 becomes 134 wide and moves to x 478, so its right edge stays at 612.
    const int width = std::max(label.width, int(size.cx) + 4);
    if (width == label.width)
        return;
    label.x -= width - label.width;
    label.width = width;
    MoveWindow(label.hwnd, label.x, label.y, label.width, label.height, TRUE);
}

// The type boxes in the order of m_typeBoxes, with their places and masks.
struct ExportTypeBox {
    int id, x, y;
    const char *key;
    // The bits this box adds to the search mask; 0 for the select-all box, which stands for no
    // type itself.
    uint32_t mask;
};
constexpr ExportTypeBox kTypes[VedioExportDialog::kTypeBoxes] = {
    {VedioExportDialog::kManualBox, 140, 180, "IDCS_MANUAL_VIDEO", kRecordManual},
    {VedioExportDialog::kScheduleBox, 240, 180, "IDCS_SCHEDULE_VIDEO", kRecordSchedule},
    {VedioExportDialog::kSensorBox, 140, 220, "IDCS_SENSOR_VIDEO", kRecordSensor},
    {VedioExportDialog::kMotionBox, 240, 220, "IDCS_MOTION_DETECT", kRecordMotion},
    {VedioExportDialog::kIntelligenceBox, 340, 180, "IDCS_INTELIGENCE_DETECTION", kRecordIntelligence},
    {VedioExportDialog::kSelectAllBox, 340, 220, "IDCS_SELECT_ALL", 0},
};
// The select-all box must stay the last row: loops that run below this index cover exactly the
// real types.
constexpr int kSelectAll = VedioExportDialog::kTypeBoxes - 1;

// The caller owns the font. InitControls keeps one per box in m_fonts, and the destructor deletes
// them.
HFONT BoxFont()
{
    return CreateFontA(18, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
}

// BM_SETCHECK sends no click notification, so setting boxes from SyncSelectAll does not come back
// through OnCommand.
void SetChecked(HWND box, bool on)
{
    SendMessageA(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace

VedioExportDialog::VedioExportDialog() : VedioExportDialog(ProgramEventListLinks())
{
}

// The window handle is copied once the base is constructed and not changed afterwards, so OnNotify
// can read m_window from the hub's thread.
VedioExportDialog::VedioExportDialog(EventListLinks &links)
    : ModelDialog(kWidth, kHeight), m_links(&links), m_window(m_hwnd), m_searches(links)
{
    // Bound before InitControls joins the hub, so the slot is there for the first answer; the
    // binding lasts as long as it stays in m_bindings.
    m_bindings.push_back(BindUISlot(UIMSG_EXPORT_EVENT, this, &VedioExportDialog::slot_searchResult));
    m_timeLineHook = true;
}

VedioExportDialog::~VedioExportDialog()
{
    // An answer posted from now on finds no slot and is freed unread.
    m_bindings.clear();
    // The timer's callback holds a raw pointer to this dialog and reads the pickers, so it goes
    // before anything it uses is destroyed.
    if (m_timer)
        UITimerManager::Instance().RemoveTimer(m_timer);
    m_timer = 0;
    SetExportDialogOpen(false);
    m_timeLineHook = false;
    // The dialog was given raw pointers through AddButton, so it lets go of them before the
    // buttons are freed at the end.
    ClearButtons();
    m_list.reset();
    m_timeLine.reset();
    CloseSearches();
    // No answer arrives once it has left the hub (one in flight is waited for).
    DetachAll();
    // Destroying a parent window destroys its children too, so a box may already be gone; IsWindow
    // keeps it from being destroyed twice.
    for (CheckBox &box : m_channelBoxes)
        if (box.hwnd && IsWindow(box.hwnd))
            DestroyWindow(box.hwnd);
    m_startPair.reset();
    m_endPair.reset();
    for (HWND box : m_typeBoxes)
        if (box && IsWindow(box))
            DestroyWindow(box);
    // Deleted only after the boxes, because a control must not outlive the font it was given with
    // WM_SETFONT.
    for (HFONT font : m_fonts)
        DeleteObject(font);
    for (TextLabel &label : m_labels)
        label.Destroy();
    for (std::unique_ptr<ImageButton> *button : {&m_export, &m_close, &m_find, &m_byEventTab, &m_byTimeTab})
        button->reset();
}

// --- Controls -----------------------------------------------------------------------------

void VedioExportDialog::InitControls()
{
    InitFrame();
    backup_form::MakeLabels(m_labels, kExportLabels, m_hwnd, m_instance);
    FitToText(m_labels[kChannelCaption]);
    m_startPair = std::make_unique<DateTimePickerPair>();
    m_startPair->Create(m_hwnd, m_instance, 80);
    m_endPair = std::make_unique<DateTimePickerPair>();
    m_endPair->Create(m_hwnd, m_instance, 120);
    // All boxes start checked, select all included, so a first search without any clicks asks for
    // every type in the table.
    for (int i = 0; i < kTypeBoxes; ++i) {
        const ExportTypeBox &t = kTypes[i];
        m_typeBoxes[i] = CreateWindowExA(0, "button", Text(t.key).c_str(), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                         t.x, t.y, 80, 20, m_hwnd, reinterpret_cast<HMENU>(intptr_t(t.id)),
                                         m_instance, nullptr);
        m_fonts.push_back(BoxFont());
        SendMessageA(m_typeBoxes[i], WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.back()), TRUE);
        SetChecked(m_typeBoxes[i], true);
    }
    // Three boxes to a row: n = 5 is column 1, row 1, at x 742 and y 115. They stay hidden, with a
    // numbered caption, until SetChannels gives them a channel.
    for (int n = 1; n <= kChannelBoxes; ++n) {
        CheckBox &box = m_channelBoxes[n - 1];
        box.Create(m_hwnd, m_instance, kW / 2 + 110 + 120 * ((n - 1) % 3), 85 + 30 * ((n - 1) / 3));
        m_fonts.push_back(BoxFont());
        SendMessageA(box.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.back()), TRUE);
        SetWindowTextA(box.hwnd, (Text("IDCS_CHANNEL") + std::to_string(n)).c_str());
        ShowWindow(box.hwnd, SW_HIDE);
    }
    m_byEventTab = MakeDialogButton(m_hwnd, m_instance, kByEventTab, kW / 2 - 80, kThird + 63, "IDCS_BY_EVENT", 78);
    m_byTimeTab = MakeDialogButton(m_hwnd, m_instance, kByTimeTab, kW / 2, kThird + 63, "IDCS_BY_TIME", 78);
    m_find = std::make_unique<ImageButton>();
    m_find->Create(m_hwnd, m_instance, kFindId, kW / 2 - 40, 2 * kThird - 15, 80, 50, 22, 0);
    m_find->LoadPicture("./image/find.png", kExportButtonBackground);
    m_list = std::make_unique<CustomListView>(m_hwnd, m_instance, 21, kThird + 100, kW - 42, 2 * kThird - 180);
    m_timeLine = std::make_unique<TimeView>(m_instance, kW - 42, m_hwnd, kThird + 100, 2 * kThird - 160);
    m_export = MakeDialogButton(m_hwnd, m_instance, kExportId, kW - 200, kH - 50, "IDCS_EXPORT");
    m_close = MakeDialogButton(m_hwnd, m_instance, kCloseId, kW - 100, kH - 50, "IDCS_CLOSE");
    for (ImageButton *button : {m_find.get(), m_byEventTab.get(), m_byTimeTab.get(), m_export.get(), m_close.get()})
        AddButton(button);
    // SetView touches the buttons, the list, the time line and the lower panel, so it has to wait
    // until all of them exist.
    SetView(kSearchView);
    // From here OnNotify may run on the hub's thread; with no search open yet it drops what it
    // gets.
    m_links->AddObserver(this);
    CustomListView::SetDoubleClickFlag(false);
    SetExportDialogOpen(true);
    // First reading for the range watch. SetDefaultRange moves the pickers later, so the first
    // look may find a change, but there are no results to lose yet and Search takes its own
    // reading.
    m_lastStart = ReadPair(false);
    m_lastEnd = ReadPair(true);
    m_lastWatch = m_ticks ? m_ticks() : plat::TickCount();
    m_timer = UITimerManager::Instance().AddTimer(
        kWatchTimerMs, [](void *dialog) { static_cast<VedioExportDialog *>(dialog)->OnTimer(); }, this);
}

// k moves on only for a channel that is in ids, so the boxes fill without gaps: ids 7 and 3 in a
// tree ordered 3, 5, 7 give box 0 to 3 and box 1 to 7. Channels beyond the sixteenth match get no
// box.
void VedioExportDialog::SetChannels(const std::list<unsigned> &ids)
{
    m_channelMap.clear();
    unsigned k = 0;
    CIPChannelIterator walk;
    while (!walk.IsEnd() && k < kChannelBoxes) {
        CLocalNodeBase *node = walk.Next();
        if (!node) {
            CShareManager::ReportAssert(kVedioExportDialogSource, "ASSERT", kNullNodeLine);
            continue;
        }
        const unsigned id = unsigned(node->GetID());
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            continue;
        char name[kNameLimit + 1] = {};
        node->GetName(name, sizeof name);
        // Ends the name inside the buffer whatever GetName wrote; the extra byte in the array is
        // there for this.
        name[kNameLimit] = 0;
        HWND box = m_channelBoxes[k].hwnd;
        ShowWindow(box, SW_SHOW);
        SetWindowTextA(box, RecorderText(name).c_str());
        SetChecked(box, true);
        m_channelMap[k] = id;
        ++k;
    }
}

void VedioExportDialog::SetDefaultRange(bool unlimited, const PDate &day)
{
    // The limit is set on both pickers before their values, and is the day itself, so the user can
    // go back to earlier days but not forward.
    if (!unlimited) {
        m_startPair->SetMaxDate(day);
        m_endPair->SetMaxDate(day);
    }
    m_startPair->SetDateTime(PDateTime(day, PTime(0)));
    // The time is in milliseconds: 86,400,000 for a whole day less 1,000 gives 23:59:59, the last
    // full second of the same day.
    m_endPair->SetDateTime(PDateTime(day, PTime(86399000)));
}

HWND VedioExportDialog::GetTypeBox(int id) const
{
    for (int i = 0; i < kTypeBoxes; ++i)
        if (kTypes[i].id == id)
            return m_typeBoxes[i];
    return nullptr;
}

ImageButton *VedioExportDialog::GetButton(int id) const
{
    switch (id) {
    case kExportId:
        return m_export.get();
    case kCloseId:
        return m_close.get();
    case kFindId:
        return m_find.get();
    case kByEventTab:
        return m_byEventTab.get();
    case kByTimeTab:
        return m_byTimeTab.get();
    }
    return nullptr;
}

bool VedioExportDialog::IsChecked(HWND box) const
{
    return SendMessageA(box, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
}

// Gives 0 while the pair does not exist. The seconds are cut to 32 bits, the width in which the
// watch and the search requests compare and carry them.
uint32_t VedioExportDialog::ReadPair(bool end)
{
    DateTimePickerPair *pair = end ? m_endPair.get() : m_startPair.get();
    return pair ? uint32_t(pair->GetDateTime().ToUtcSeconds()) : 0;
}

void VedioExportDialog::Close()
{
    if (m_hwnd && IsWindow(m_hwnd))
        SendMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

// --- Views and commands -----------------------------------------------------------------

void VedioExportDialog::SetView(int view)
{
    // The view is recorded even when there are no controls yet; the rest is then skipped.
    m_view = view;
    if (!m_export)
        return;
    // OnCommand relies on this state: while searching, an export command is ignored because the
    // button is disabled.
    m_export->SetEnabled(view != kSearchView);
    m_export->Redraw();
    if (view == kSearchView) {
        m_find->Show();
        m_byEventTab->Hide();
        m_byTimeTab->Hide();
    } else {
        m_find->Hide();
        m_byEventTab->Show();
        m_byTimeTab->Show();
        m_byEventTab->SetHighlight(view == kByEventView);
        m_byTimeTab->SetHighlight(view == kByTimeView);
    }
    m_byEventTab->Redraw();
    m_byTimeTab->Redraw();
    if (view == kByEventView)
        m_list->Show();
    else
        m_list->Hide();
    if (view == kByTimeView)
        m_timeLine->Show();
    else
        m_timeLine->Hide();
    // This panel covers the area where the list and the time line stand, so it shows only while
    // both are hidden.
    ShowWindow(m_labels[kLowerPanel].hwnd, view == kSearchView ? SW_SHOW : SW_HIDE);
}

void VedioExportDialog::OnCommand(HWND control, int id, int)
{
    switch (id) {
    case kExportId:
        // A disabled button sends nothing; a command that comes anyway
        // (view 1) has nothing to export.
        if (m_export && m_export->IsEnabled())
            Export();
        return;
    case kCloseId:
    case kTitleCloseId:
        // Leaves the hub before the window closes, so no further answer is posted to a window that
        // is going away.
        DetachAll();
        Close();
        return;
    case kByTimeTab:
        SetView(kByTimeView);
        return;
    case kByEventTab:
        SetView(kByEventView);
        return;
    case kFindId:
        Search();
        return;
    // The channel boxes share this one id, so the command does not tell which was clicked. It need
    // not: any change makes the results stale, and Search reads the boxes afresh.
    case CheckBox::kId:
        CloseSearches();
        SetView(kSearchView);
        return;
    }
    if (id < kManualBox || id > kSelectAllBox)
        return;
    // The box is found by its handle, not its id, and its index tells whether it was the
    // select-all box.
    const auto at = std::find(m_typeBoxes.begin(), m_typeBoxes.end(), control);
    if (control && at != m_typeBoxes.end()) {
        SyncSelectAll(at - m_typeBoxes.begin() == kSelectAll);
        return;
    }
    // A type box id without a known handle still drops the results, but leaves the check marks
    // alone.
    CloseSearches();
    SetView(kSearchView);
}

// Works in both directions: the select-all box sets the five types, and a type box recomputes
// select all. The boxes are automatic, so the clicked one already has its new state here. Clearing
// motion while the rest are checked clears select all; checking it again restores it.
void VedioExportDialog::SyncSelectAll(bool selectAllClicked)
{
    CloseSearches();
    SetView(kSearchView);
    if (selectAllClicked) {
        const bool on = IsChecked(m_typeBoxes[kSelectAll]);
        for (int i = 0; i < kSelectAll; ++i)
            SetChecked(m_typeBoxes[i], on);
        return;
    }
    bool all = true;
    for (int i = 0; i < kSelectAll; ++i)
        all = all && IsChecked(m_typeBoxes[i]);
    SetChecked(m_typeBoxes[kSelectAll], all);
}

// Select all adds nothing by itself: checked alone it would give 0, which Search refuses.
uint32_t VedioExportDialog::GetTypeMask()
{
    uint32_t mask = 0;
    for (int i = 0; i < kTypeBoxes; ++i)
        if (IsChecked(m_typeBoxes[i]))
            mask |= kTypes[i].mask;
    return mask;
}

void VedioExportDialog::OnContextMenu(HWND window, int, int)
{
    if (!m_timeLine)
        return;
    m_timeLine->OpenSelectTime(window);
    // The bars under the small dialog are drawn again once it is gone.
    ReshowTimeLine();
}

void VedioExportDialog::ReshowTimeLine()
{
    if (m_view == kByTimeView && m_timeLine)
        m_timeLine->Show();
}

void VedioExportDialog::OnTimeLineClick(HWND window, int, int)
{
    if (m_timeLine)
        m_timeLine->OnClick(window);
}

void VedioExportDialog::OnTimeLineCommand(WPARAM wParam)
{
    if (!m_timeLine)
        return;
    // The low word of wParam is the control's id. The zoom bar's ids are tested as one range, so
    // they must stay contiguous from kZoomInId to kClipId; other ids are ignored.
    const int id = LOWORD(wParam);
    if (id >= PlayZoomBar::kZoomInId && id <= PlayZoomBar::kClipId)
        m_timeLine->GetZoomBar()->OnCommand(wParam);
    else if (id == ScaledTimeBase::kMoveLeftId || id == ScaledTimeBase::kMoveRightId)
        m_timeLine->Move(id == ScaledTimeBase::kMoveRightId);
}

// --- Searching --------------------------------------------------------------------------

void VedioExportDialog::Search()
{
    const uint32_t start = ReadPair(false), end = ReadPair(true);
    // Each check returns before CloseSearches, so a refused search leaves the earlier results and
    // the view as they were. An empty range, start equal to end, is refused too.
    if (start >= end) {
        Message("IDCS_SELECT_TIME_INVALID");
        return;
    }
    const uint32_t mask = GetTypeMask();
    if (mask == 0) {
        Message("IDCS_SELECT_TYPE_PLEASE");
        return;
    }
    // Only boxes that have a channel are in the map, so hidden boxes are not asked; the channels
    // come in box order.
    std::vector<unsigned> checked;
    for (const auto &[box, channel] : m_channelMap)
        if (m_channelBoxes[box].IsChecked())
            checked.push_back(channel);
    if (checked.empty()) {
        Message("IDCS_SELECT_CHANNEL_PLEASE", true);
        return;
    }
    // The search is of the range shown now: the range watch forgets its
    // results only when the pickers move on, not for an edit made just
    // before it.
    m_lastStart = start;
    m_lastEnd = end;
    m_searching = true;
    // Earlier searches are dropped before new ones open, so a late answer to one of them is not
    // counted or filed among the new results.
    CloseSearches();
    m_list->DeleteAll();
    SetView(kByEventView);
    // Answers may reach OnNotify at once, but they are filed by a slot on this thread, which takes
    // its turn after Search through the message loop.
    m_searches.Open(checked, start, end, mask, kVedioExportDialogSource, kMissingNodeLine);
    // Nothing to wait for: the empty results show at once.
    if (PendingCount() == 0)
        ShowResults();
}

// Pending searches and results go together. The list and the time line keep their old rows, which
// is why callers reacting to a changed input follow with SetView(kSearchView) to hide them.
void VedioExportDialog::CloseSearches()
{
    m_searches.CloseAll();
    m_results.clear();
}

void VedioExportDialog::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                                 CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // The hub reports events of other streams too; this test keeps them from being copied and
    // posted.
    if (!m_searches.Has(event.dwId))
        return;
    if (event.dwCode != NOTIFY_RECORD_LIST && event.dwCode != NOTIFY_RECORD_LIST_EMPTY)
        return;
    // Reported but still posted: dropping the event here would leave its search pending, and the
    // results would wait for it.
    if (event.dwCode == NOTIFY_RECORD_LIST && !event.dwParam)
        CShareManager::ReportAssert(kVedioExportDialogSource, "ASSERT", kExportNoChannelLine);
    // The slot runs after this notification has returned, so it gets a copy instead of the hub's
    // event. Open records are closed at the present time first, because posting gives the copy
    // away.
    UIEventCopyPtr copy = UIEventCopy::Make(event);
    copy->EndOpenRecordsAt(m_links->Now());
    PostUIMessage(m_window, UIMSG_EXPORT_EVENT, std::move(copy));
}

void VedioExportDialog::slot_searchResult(UIEventCopyPtr copy)
{
    if (!copy)
        return;
    const MV_INTERACTION_DEF::event_notify_param &e = copy->Event();
    if (e.dwCode == NOTIFY_RECORD_LIST) {
        if (!copy->Channel()) {
            // A list that names no channel cannot be placed: its search ends.
            CShareManager::ReportAssert(kVedioExportDialogSource, "ASSERT", kNoChannelSlotLine);
            if (m_searches.Forget(e.dwId))
                m_links->CloseStream(e.dwId);
        } else if (m_searches.Forget(e.dwId)) {
            const unsigned channel = m_links->ChannelIdByGuid(*copy->Channel());
            const record_list *records = copy->Records();
            // The first list for a channel wins. An empty list makes no entry, so m_results holds
            // only channels with records, which ExportByTime depends on.
            if (records && !records->empty() && !m_results.count(channel))
                m_results[channel] = *records;
            m_links->CloseStream(e.dwId);
        }
    } else if (e.dwCode == NOTIFY_RECORD_LIST_EMPTY) {
        if (m_searches.Forget(e.dwId))
            m_links->CloseStream(e.dwId);
    } else {
        return;
    }
    // Every kind of answer lowers the count. Three searches answered by a list, an empty answer
    // and a list without a channel go 3, 2, 1, 0 and show once, with one channel. m_searching
    // keeps a later stray answer from filling the views again.
    if (PendingCount() == 0 && m_searching)
        ShowResults();
}

void VedioExportDialog::ShowResults()
{
    m_list->DeleteAll();
    // The views are filled from m_results, which stays in place because ExportByTime takes its
    // channels from it.
    m_list->SetRecords(m_results);
    m_timeLine->SetRecordLists(m_results);
    // A time line shown meanwhile shows its new rows.
    if (m_view == kByTimeView)
        m_timeLine->Show();
    m_searching = false;
}

// --- The range watch --------------------------------------------------------------------

void VedioExportDialog::SetTickSource(std::function<uint32_t()> ticks)
{
    m_ticks = std::move(ticks);
}

void VedioExportDialog::OnTimer()
{
    const uint32_t now = m_ticks ? m_ticks() : plat::TickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 4294967200 to 104 is 200
    // ms, still under 300, so this turn is skipped.
    if (now - m_lastWatch < kWatchMs)
        return;
    m_lastWatch = now;
    const uint32_t start = ReadPair(false), end = ReadPair(true);
    if (start == m_lastStart && end == m_lastEnd)
        return;
    // The new range becomes the baseline before the results are dropped, so one change of the
    // pickers acts once.
    m_lastStart = start;
    m_lastEnd = end;
    CloseSearches();
    SetView(kSearchView);
}

// --- Exporting --------------------------------------------------------------------------

void VedioExportDialog::Export()
{
    // Decided by what is visible, not by m_view, and the time line is the fallback.
    if (m_list && m_list->IsVisible())
        ExportByEvent();
    else
        ExportByTime();
}

void VedioExportDialog::ExportByTime()
{
    const uint32_t mask = GetTypeMask();
    // Never SetClipMode(false) here: ending the mark that way exports again.
    if (m_timeLine->IsClipping())
        m_timeLine->EndClip();
    int64_t start = 0, end = 0;
    m_timeLine->GetRange(&start, &end);
    // Equal ends mean that no stretch is marked, so there is nothing to export.
    if (start == end) {
        Message("IDCS_SELECT_TIME_INVALID");
        return;
    }
    // A mark may come with its ends reversed; the clamping and the request need them in order.
    if (start > end)
        std::swap(start, end);
    const int64_t from = ReadPair(false), to = ReadPair(true);
    ByTimeBackupRequest request;
    request.owner = m_hwnd;
    request.instance = m_instance;
    request.typeMask = mask;
    // The export is kept inside the picker range: with pickers at 1000 and 5000, a mark from 400
    // to 3000 exports 1000 to 3000. The max matters because std::clamp needs its lower bound not
    // above the upper one, and the pickers may have been reversed since the search.
    request.start = uint32_t(std::clamp(start, from, std::max(from, to)));
    request.end = uint32_t(std::clamp(end, from, std::max(from, to)));
    // The mark as the user set it, in order but not clamped, goes along beside the range to
    // export.
    request.markStart = uint32_t(start);
    request.markEnd = uint32_t(end);
    for (const auto &[channel, records] : m_results)
        request.channels.push_back(m_links->ChannelGuidById(channel));
    request.segments = m_timeLine->GetSegments();
    OpenByTimeBackup(request);
    // The bars under the small dialog are drawn again once it is gone.
    ReshowTimeLine();
}

void VedioExportDialog::ExportByEvent()
{
    if (!GetCurrentDialog() || !m_list)
        return;
    ByEventBackupRequest request;
    request.owner = m_hwnd;
    request.instance = m_instance;
    m_list->GetSelectedRecords(request.rows);
    OpenByEventBackup(request);
}

// --- Opening ----------------------------------------------------------------------------

bool RunExportDialog(const std::list<unsigned> &channels, const PDate &day, bool unlimited)
{
    if (channels.empty()) {
        ErrLog() << "export of no channel";
        return false;
    }
    // An invalid day falls back to today.
    const PDate shown = day.IsValid() ? day : PDateTime::CurrentDateTime().GetDate();
    // The callback needs the controls to exist already, since it writes to the channel boxes and
    // the picker pairs. It captures by reference, which holds because the dialog is run to its end
    // within this call.
    return OpenDialog<VedioExportDialog>([&](VedioExportDialog &dialog) {
        dialog.SetChannels(channels);
        dialog.SetDefaultRange(unlimited, shown);
    });
}
