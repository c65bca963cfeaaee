/*
 * Shows the records found for an export and keeps the range marked on them. SetRecordLists fills
 * the rows, derives the mark and the shown day from the records and stores a segment for each bar.
 * After that, clicks, the clip button and MarkRange change the two ends, and each of them writes
 * the result to the strip's fields through ShowRange. GetRange goes the other way and reads the
 * range back from the text of those fields. The timer runs only between Show and Hide.
 */
#include "interface/windows/time_view.h"

#include "common/helper.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/dialogs/select_time.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_timer_manager.h"
#include "interface/shell/local_day.h"

#include <algorithm>

namespace {

// x and width of the strip's labels; the captions are language texts.
struct StripField {
    int x;
    int width;
    const char *captionKey; // null: a field
};
constexpr StripField kStripFields[] = {{1, 58, "IDCS_START_TIME"}, {59, 68, nullptr}, {127, 58, nullptr},
                                       {195, 58, "IDCS_END_TIME"},  {253, 68, nullptr}, {321, 58, nullptr}};
// The fields among the strip's labels, in the order date, time, date, time.
constexpr int kFieldLabels[] = {1, 2, 4, 5};
constexpr size_t kFieldLimit = 31;

} // namespace

TimeView::TimeView(HINSTANCE instance, int width, HWND parent, int y, int height)
    : ScaledTimeBase(parent, instance, 21, y, width, height)
{
    // The rows area ends at v; the separator lies on it, and the strip and the zoom bar start one
    // pixel below.
    const int v = height - kRulerHeight;
    UpdateScaleWidth();
    m_secondsPerPixel = m_visibleSpan / m_scaleWidth;
    CreateRuler(m_scaleWidth, 16);
    // Rows share the rows area evenly; their places are kept as fractions
    // so that the last row ends where the area does.
    const double rowHeight = double(v - kRulerHeight) / kRowCount;
    // The whole-number height serves the bars and the cursor line, while the places advance by the
    // fraction. At 12.5 per row the rows start 0, 12, 25 and 37 pixels down and m_rowHeight is 12.
    m_rowHeight = int(rowHeight);
    double rowY = kRulerHeight + 1;
    for (int i = 1; i <= kRowCount; ++i, rowY += rowHeight) {
        CreateChannelLabel(i, 0, int(rowY), 35, int(rowHeight - 1));
        CreateRow(kRulerX, int(rowY), m_scaleWidth, int(rowHeight - 1));
    }
    // After the rows, so that it lies over them.
    CreateCursorLine(v - kCursorY, 22);
    CreateMoveButton(false, 24, 5, parent);
    CreateMoveButton(true, m_scaleWidth + 42, 5, parent);
    for (size_t i = 0; i < m_strip.size(); ++i) {
        const StripField &f = kStripFields[i];
        const std::string caption = f.captionKey ? Helper::Instance().GetText(f.captionKey) : "";
        m_strip[i].Init();
        m_strip[i].Create(kStripHeight, m_hwnd, m_instance, f.x, v + 1, f.width, kStripId, caption.c_str(), 18,
                          SS_CENTER);
    }
    m_separator.Init();
    m_separator.Create(1, m_hwnd, m_instance, 0, v, width, kSeparatorId, "", 18, 0);
    m_zoomBar = std::make_unique<PlayZoomBar>(m_hwnd, m_instance, kZoomBarX, v + 1, width - kZoomBarX, kStripHeight);
    m_zoomBar->SetButtonsShown(true);
    m_zoomBar->SetFourButtonLayout(true);
    m_zoomBar->Create();
    // The zoom bar is handed a plain pointer to this view, which is why the destructor drops it
    // before anything else.
    m_zoomBar->SetTimeViewer(this);
    m_clipStart = m_clipEnd = 0;
}

TimeView::~TimeView()
{
    m_zoomBar.reset();
    if (m_timer)
        UITimerManager::Instance().RemoveTimer(m_timer);
    for (TextLabel &label : m_strip)
        label.Destroy();
    m_separator.Destroy();
}

void TimeView::UpdateScaleWidth()
{
    m_scaleWidth = m_width - 80;
}

int TimeView::GetCursorHeight()
{
    // The line spans only the rows in use: three rows of 12 give 36 plus kCursorY.
    return m_usedRows * m_rowHeight + kCursorY;
}

void TimeView::SetRecordLists(const std::map<unsigned, record_list> &lists)
{
    m_segments.clear();
    m_usedRows = 0;
    if (lists.empty())
        return;
    // The bars of an earlier search go with it.
    RemoveAllBars();
    // The mark covers every record: the earliest start to the latest end of
    // all channels (the order of channels or records decides nothing).
    bool any = false;
    int64_t earliest = 0, latest = 0;
    for (const auto &[channel, records] : lists) {
        // Channels beyond the sixteenth get no bars and do not widen the mark either.
        if (m_usedRows == kRowCount)
            break;
        SetBars(channel, m_rows[m_usedRows].hwnd, records, m_rowHeight);
        for (const record_list_item &record : records) {
            // The first record seeds both ends; compared with the initial 0, the earliest start
            // would stay 0.
            earliest = any ? std::min<int64_t>(earliest, record.start) : record.start;
            // A record that ends before it starts reaches its start.
            const int64_t end = std::max(record.start, record.end);
            latest = any ? std::max(latest, end) : end;
            any = true;
        }
        ++m_usedRows;
    }
    // Lists without a single record leave the mark, the day and the fields as they were, though
    // their rows still count as used.
    if (!any)
        return;
    m_clipStart = earliest;
    m_clipEnd = latest;
    // The day has to be set before the segments are made, since they are cut to it.
    SetDay(PDateTime::FromUtcSeconds(m_clipStart).GetDate());
    // One segment per record: what of it lies in the shown day.
    for (const auto &[channel, bars] : m_bars) {
        // RemoveAllBars above leaves only channels of this map in m_bars, so at() finds each one.
        // The walk below relies on SetBars making one bar per record, in the list's order.
        const record_list &records = lists.at(channel);
        auto record = records.begin();
        for (const record_bar &bar : bars) {
            // With the day starting at 1000, a bar from 400 lasting 1000 seconds counts 400, from
            // 1000 to 1400. A bar that ends before the day gives a negative difference, which
            // becomes 0, and still gets its segment.
            const int64_t from = std::max(bar.start, m_dayStart);
            const int64_t to = std::min(bar.start + bar.duration, m_dayStart + GetDayLength());
            m_segments.push_back(time_segment{record->channel.Data1, int32_t(std::max<int64_t>(0, to - from)),
                                              record->dataLength});
            ++record;
        }
    }
    m_cursor = m_clipStart;
    ShowRange(m_clipStart, m_clipEnd);
    Refresh();
}

void TimeView::ShowRange(int64_t start, int64_t end)
{
    const std::string texts[] = {LocalDate(start).ToString(), LocalTimeText(start), LocalDate(end).ToString(),
                                 LocalTimeText(end)};
    // The texts stand in the order of kFieldLabels, which skips the two captions.
    for (int i = 0; i < 4; ++i)
        m_strip[kFieldLabels[i]].SetText(texts[i].c_str());
}

HWND TimeView::GetField(int i) const
{
    return i >= 0 && i < 4 ? m_strip[kFieldLabels[i]].hwnd : nullptr;
}

std::string TimeView::FieldText(int i) const
{
    // Zeroed first, so a field that cannot be read gives an empty string, which GetRange turns
    // down.
    char text[kFieldLimit + 1] = {};
    GetWindowTextA(GetField(i), text, int(sizeof text));
    return text;
}

bool TimeView::GetRange(int64_t *start, int64_t *end)
{
    // Both ends are collected here first, so a bad end field does not leave the caller with only a
    // new start. The ends are returned as typed, without being put in order.
    int64_t ends[2];
    for (int i = 0; i < 2; ++i) {
        const std::string date = FieldText(2 * i), time = FieldText(2 * i + 1);
        const PDate day = PDate::FromString(date);
        const PTime t = PTime::FromString(time);
        if (date.empty() || time.empty() || !day.IsValid() || t.GetMilliseconds() < 0)
            return false;
        // "hh:mm:ss" and the repeated hour's mark, if any.
        ends[i] = UtcSecondsOfReading(day, t, time.size() > 8 ? time.substr(8) : std::string());
    }
    *start = ends[0];
    *end = ends[1];
    return true;
}

void TimeView::SetClipMode(bool on)
{
    // The base class settles the two ends first, so that the fields, and the export that may
    // follow, see the finished mark.
    ScaledTimeBase::SetClipMode(on);
    ShowRange(m_clipStart, m_clipEnd);
    ModelDialog *dialog = GetCurrentDialog();
    if (!on && dialog && dialog->HasTimeLineHook())
        dialog->Export();
}

void TimeView::EndClip()
{
    // The base version is called by name because this class's own SetClipMode would start an
    // export.
    ScaledTimeBase::SetClipMode(false);
    ShowRange(m_clipStart, m_clipEnd);
    m_zoomBar->SetClipFlag(false);
    CancelClip();
    m_zoomBar->UpdateClipButton();
}

void TimeView::MarkRange(int64_t a, int64_t b)
{
    m_clipStart = std::min(a, b);
    m_clipEnd = std::max(a, b);
    // With the cursor on the later end, ending the mark by the clip button keeps the range:
    // MarkRange(500, 200) gives 200 to 500 with the cursor at 500.
    m_cursor = m_clipEnd;
    ShowRange(m_clipStart, m_clipEnd);
    m_clipping = true;
    m_zoomBar->SetClipFlag(true);
    m_zoomBar->UpdateClipButton();
    Refresh();
}

void TimeView::OnClick(HWND window)
{
    int x = 0;
    if (!IsOwnWindow(window, true) || !PointerPixel(window, &x))
        return;
    m_cursor = int64_t(PixelToTime(x));
    Refresh();
    // The end may lie before the start while the mark is being drawn; only the fields are ordered.
    // With the start at 500, a click at 300 stores 300 as the end and shows 300 to 500.
    m_clipEnd = m_cursor;
    ShowRange(std::min(m_cursor, m_clipStart), std::max(m_cursor, m_clipStart));
}

void TimeView::Show()
{
    ForgetLastRefresh();
    // Show may be called while already shown; the old timer goes first so that two never run for
    // one view.
    if (m_timer)
        UITimerManager::Instance().RemoveTimer(m_timer);
    m_timer = UITimerManager::Instance().AddTimer(
        kTimerMs, [](void *view) { static_cast<TimeView *>(view)->OnTimer(); }, this);
    ShowWindow(m_hwnd, SW_SHOWNOACTIVATE);
    ShowWindow(m_ruler.hwnd, SW_SHOWNOACTIVATE);
    // The rows of the channels given; the others stay out of sight.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        // Rows and labels share an index because the constructor creates them in pairs.
        const int shown = i < m_usedRows ? SW_SHOWNOACTIVATE : SW_HIDE;
        ShowWindow(m_rows[i].hwnd, shown);
        ShowWindow(m_labels[i].hwnd, shown);
    }
    m_visible = true;
    // Called directly so that the first repaint does not wait for the timer's first 400 ms.
    OnTimer();
}

void TimeView::Hide()
{
    if (m_timer)
        UITimerManager::Instance().RemoveTimer(m_timer);
    // Zeroed so that neither the destructor nor the next Show removes the same timer again.
    m_timer = 0;
    ShowWindow(m_hwnd, SW_HIDE);
    for (const Row &row : m_rows)
        ShowWindow(row.hwnd, SW_HIDE);
    for (const TextLabel &label : m_labels)
        ShowWindow(label.hwnd, SW_HIDE);
    m_visible = false;
    m_zoomBar->SetClipFlag(false);
    CancelClip();
    m_zoomBar->UpdateClipButton();
}

void TimeView::OpenSelectTime(HWND window)
{
    ModelDialog *dialog = GetCurrentDialog();
    if (!IsOwnWindow(window, false) || !dialog)
        return;
    // EndClip rather than SetClipMode(false), which could export here. It runs before the dialog
    // opens, so SetMark receives the ends as it left them.
    if (m_clipping)
        EndClip();
    OpenDialog<SelectTime>([&](SelectTime &select) { select.SetMark(this, m_clipStart, m_clipEnd); },
                           dialog->GetHwnd(), m_instance);
}
