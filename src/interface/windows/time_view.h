// The export dialog's time line: the records its searches found on one day,
// up to 16 channels a row each, and the range to export marked on them. A
// click on a row moves the mark's end there, the clip button of its own
// zoom bar starts and ends a mark (ending one exports when the dialog asks
// for it), and the mark's two ends show as date and time under the rows.
// It keeps one time_segment per record for the backup dialogs' size
// estimate. UI thread only.
#pragma once

#include "interface/windows/scaled_time_base.h"
#include "interface/windows/time_segment.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <array>
#include <map>
#include <memory>

class PlayZoomBar;

class TimeView : public ScaledTimeBase {
public:
    static constexpr int kRowCount = 16;
    static constexpr int kStripHeight = 29;
    static constexpr UINT kTimerMs = 400;
    static constexpr int kStripId = 10003, kSeparatorId = 10002;
    static constexpr int kZoomBarX = 379;

    // At (21, y) in parent (the export dialog), width x height; its move
    // buttons tell the parent.
    TimeView(HINSTANCE instance, int width, HWND parent, int y, int height);
    // The zoom bar, the timer and the strip's labels go before the bar.
    ~TimeView() override;

    // The records of each channel, the lowest channel id on the first row:
    // the mark spans from the earliest start to the latest end of them all,
    // the day is the mark start's, the cursor at the start.
    // An empty map only forgets the segments and rows.
    void SetRecordLists(const std::map<unsigned, record_list> &lists);
    // The mark from the smaller to the larger, the cursor at the larger.
    void MarkRange(int64_t a, int64_t b);
    // Ends the mark without exporting.
    void EndClip();
    // The two ends in the strip's four fields.
    void ShowRange(int64_t start, int64_t end);
    // A click on one of its rows or its band moves the mark's end there.
    void OnClick(HWND window) override;
    // The clip button: on starts a mark at the cursor; off ends it there and,
    // while the current dialog has the time-line hook, exports.
    void SetClipMode(bool on) override;

    // Repaints every 400 ms while shown (at once on showing).
    void Show() override;
    void Hide() override;

    // The marked range as the four fields show it; false, and nothing
    // stored, when a field is empty or does not read as a date or a time.
    bool GetRange(int64_t *start, int64_t *end);
    // A right click on one of its rows: the mark ends, and the range dialog
    // (SelectTime) opens over the current dialog to type the mark anew.
    // Other windows: nothing.
    void OpenSelectTime(HWND window);
    time_segment_list GetSegments() const { return m_segments; }

    int GetUsedRows() const { return m_usedRows; }
    PlayZoomBar *GetZoomBar() const { return m_zoomBar.get(); }
    UINT_PTR GetTimerId() const { return m_timer; }
    // The strip's fields: start date, start time, end date, end time.
    HWND GetField(int i) const;

protected:
    void UpdateScaleWidth() override;
    int GetCursorHeight() override;

private:
    // The field's text, at most 31 characters.
    std::string FieldText(int i) const;

    // Start caption, start date, start time, end caption, end date, end time.
    std::array<TextLabel, 6> m_strip{};
    TextLabel m_separator{};
    std::unique_ptr<PlayZoomBar> m_zoomBar;
    time_segment_list m_segments;
    int m_usedRows = 0;
    UINT_PTR m_timer = 0;
};
