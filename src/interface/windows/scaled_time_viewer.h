// The main time bar: sixteen channel rows of which four show at a time,
// page buttons, move buttons and a repaint every 300 ms. The main frame
// binds rows to channels, hands it each channel's records, moves its
// cursor and day, and resets it when playback stops. UI thread only.
#pragma once

#include "interface/windows/scaled_time_base.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <array>
#include <memory>

class ScaledTimeViewer : public ScaledTimeBase {
public:
    static constexpr int kRowCount = 16;
    static constexpr int kRowsPerPage = 4;
    static constexpr int kLastPage = kRowCount / kRowsPerPage - 1;
    static constexpr int kPageUpId = 6051, kPageDownId = 6052;
    static constexpr COLORREF kPageButtonBackground = 0x323232;

    // At (0, 0) in the parent (the time-bar panel), height x width.
    ScaledTimeViewer(int height, HWND parent, HINSTANCE instance, int width);
    // Removes its timer, then its windows go.
    ~ScaledTimeViewer() override;

    // The records of a channel, drawn on the row bound to it (row 0 when
    // none is).
    virtual void SetRecordList(unsigned channel, const record_list &records);
    // No clip band, no bars, no rows bound, the whole day of today with the
    // cursor at its start.
    virtual void Reset();
    // Row `row` shows that channel (0: none) from now on; false when there
    // is no such row.
    virtual bool AssignRow(int row, unsigned channel);
    unsigned GetRowChannel(int row) const;
    // Places rows, labels and buttons for the bar's size and page.
    virtual void Relayout();

    int GetPage() const { return m_page; }
    // 0..kLastPage; others are ignored.
    void SetPage(int page);
    int GetRowHeight() const { return m_rowHeight; }
    ImageButtonEx *GetPageButton(bool down) const { return down ? m_pageDown : m_pageUp; }
    UINT_PTR GetTimerId() const { return m_timer; }

protected:
    // A stand-in for tests of the procedures: no window.
    ScaledTimeViewer() = default;

    void UpdateScaleWidth() override;

private:
    ImageButtonEx *CreatePageButton(bool down, int x, int y);

    std::array<unsigned, kRowCount> m_rowMap{};
    int m_page = 0;
    int m_rowsArea = 0;
    // Owned by the button list.
    ImageButtonEx *m_pageUp = nullptr;
    ImageButtonEx *m_pageDown = nullptr;
    UINT_PTR m_timer = 0;
};
