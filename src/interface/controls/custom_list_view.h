// The dark report list of the program's dialogs. Either it wraps a list
// view that a dialog made itself (the disk chooser), or it is the complete
// widget of the event list and the export dialogs: header labels over five
// columns (channel, type, time span, duration, size), the list, and a
// footer that counts the rows. Rows are made on demand; a row may carry an
// `event_row_record` that the list owns until DeleteAll.
//
// Process-wide and shared by every list: the selected row (set by a click,
// -1 none) and the double-click flag (a double click posts
// UIMSG_LIST_DBLCLK to the main window only while it is set). UI thread
// only.
#pragma once

#include "interface/controls/base_item.h"
#include "interface/controls/text_label.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a row of recordings or events stands for: times in UTC seconds, the
// data length in megabytes, the record type bits (RecordTypeFlag).
struct event_row_record {
    uint32_t channelId;
    uint32_t start;
    uint32_t end;
    uint32_t dataLength;
    uint32_t type;
};
static_assert(sizeof(event_row_record) == 20);

// Channel node id -> its records, in ascending id order.
typedef std::map<uint32_t, record_list> ChannelRecordMap;

class CustomListView : public BaseItem {
public:
    static constexpr int kId = 4060;
    static constexpr int kTextCapacity = 256;
    // Sent once per list so that long lists do not reallocate as they fill.
    static constexpr int kItemCountHint = 100000;
    static constexpr COLORREF kBackColour = 0x646464;
    static constexpr COLORREF kTextColour = 0xFFFFFF;
    static constexpr COLORREF kTextBackColour = 0x787878;

    // Wraps the caller's list view (control id kId): colours, full-row
    // selection, the size hint; no row yet, no row selected.
    CustomListView(HWND parent, HWND listView, HINSTANCE instance);
    // The complete widget at (x, y, width, height) of parent: labels,
    // footer, its own list view and the five columns.
    CustomListView(HWND parent, HINSTANCE instance, int x, int y, int width, int height);
    // Frees the row records and the labels; destroys the list view when it
    // made it.
    ~CustomListView() override;

    // Centred column at the next index.
    void AddColumn(const char *text, int width);
    // The text of (row, column), making the rows up to row first (text
    // " "). A record given with column 0 is copied and kept as the row's.
    void SetItem(int row, int column, const char *text, const event_row_record *record = nullptr);
    // Into a buffer of kTextCapacity bytes; empty for a cell that is not there.
    void GetItemText(int row, int column, char *buffer);
    // The records of the selected rows in row order (rows without one are
    // left out).
    void GetSelectedRecords(std::vector<event_row_record> &out);
    // The record of the process-wide selected row; false without one.
    bool GetSelectedRecord(event_row_record *out);
    // Every row goes; every kept record is freed; no row is selected.
    void DeleteAll();
    // Shows a copy of the records, one row each, in id order.
    void SetRecords(const ChannelRecordMap &records);
    void FillRows();
    void FillRow(uint32_t nodeId, const record_list_item &record, int row);

    int HighestRow() const { return m_highestRow; }
    // The labels of the complete widget (without windows otherwise).
    const TextLabel &GetHeader(int column) const { return m_headers[column]; }
    const TextLabel &GetFooter() const { return m_footer; }
    size_t KeptRecordCount() const { return m_kept.size(); }

    // The border of the base is not drawn around a list.
    void CreateBorder() override {}
    void MoveBorder() override {}
    // The labels go and come with the list.
    void Hide() override;
    void Show() override;

    // WM_NOTIFY of a list (control id kId) at its dialog. Acts on the
    // process-wide selected row, so it needs no list object.
    static void OnNotify(NMHDR *header);
    static int SelectedRow();
    static void SetDoubleClickFlag(bool on);
    static bool DoubleClickFlag();

    // "1d2h", "1h1min" with the unit texts of the language table: at most
    // the two largest units, the second only when not 0; empty for 0.
    static std::string DurationText(uint32_t seconds);
    // Megabytes as "%.2f" MB below 1024, GB below 1048576, else TB.
    static std::string SizeText(uint32_t megabytes);

private:
    void SetUp();
    // The seven labels, background first and footer last.
    std::vector<TextLabel *> Labels();

    ChannelRecordMap m_records;
    int m_highestRow = -1;
    int m_columns = 0;
    // In order: background, the five column headers, the footer.
    TextLabel m_background{};
    TextLabel m_headers[5]{};
    TextLabel m_footer{};
    std::vector<std::unique_ptr<event_row_record>> m_kept;
    bool m_ownsList = false;
};
