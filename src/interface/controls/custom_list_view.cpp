/*
 * Shows recordings as rows of a report list view and hands the selected ones back. SetRecords
 * keeps the records by channel node and writes each as one row of five cells; the first cell also
 * carries a pointer to a copy of the record, which the selection getters read. Those copies stay
 * in m_kept until DeleteAll. The selected row and the double-click switch are shared between
 * lists, so creating or clearing one list resets the selection for the others too.
 */
#include "interface/controls/custom_list_view.h"

#include "common/helper.h"
#include "common/pdate.h"
#include "common/share_manager.h"
#include "interface/controls/channel_name.h"
#include "interface/controls/record_type.h"
#include "interface/shell/local_day.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Shared by every list; UI thread only.
int g_selectedRow = -1;
// While off, OnNotify ignores double clicks.
bool g_doubleClick = false;

constexpr int kHeaderId = 10000;
constexpr int kFrameId = 10001;
constexpr int kHeaderHeight = 30;
constexpr int kFooterHeight = 20;

struct HeaderPlace {
    const char *key;
    int dx, width;
};
// Offsets count from the list's left edge and leave one pixel between labels: the first covers 1
// to 180 and the second starts at 182.
constexpr HeaderPlace kHeaders[5] = {{"IDCS_CHANNEL", 1, 180},
                                     {"IDCS_TYPE", 182, 125},
                                     {"IDCS_TIME_SEGMENT", 308, 366},
                                     {"IDCS_RECORD_TIME_LEN", 675, 180},
                                     {"IDCS_SIZE", 856, 125}};
constexpr int kColumnWidths[5] = {178, 130, 362, 185, 122};

// The row a click or double click left focused in the list.
int FocusedRow(HWND list)
{
    // Index -1 starts the search at the first row. The answer is -1 if no row has the focus.
    return int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
}

} // namespace

// Wraps a list view made elsewhere. No labels or columns are created here, which is why FillRow,
// Show and Hide test a label's handle before using it.
CustomListView::CustomListView(HWND parent, HWND listView, HINSTANCE instance)
{
    m_parent = parent;
    m_hwnd = listView;
    m_instance = instance;
    SetUp();
}

CustomListView::CustomListView(HWND parent, HINSTANCE instance, int x, int y, int width, int height)
{
    m_parent = parent;
    m_instance = instance;
    SetRect(x, y, width, height);
    m_background.Create(height, parent, instance, x, y, width, kFrameId, "", 22, 0);
    for (int i = 0; i < 5; ++i) {
        const HeaderPlace &h = kHeaders[i];
        m_headers[i].Create(kHeaderHeight, parent, instance, x + h.dx, y + 2, h.width, kHeaderId, Text(h.key).c_str(),
                            20, SS_CENTER);
    }
    // The footer lies below the given rectangle, so the control takes up height + 20 pixels in
    // total.
    m_footer.Create(kFooterHeight, parent, instance, x, y + height, width, kFrameId, "", 20, SS_RIGHT);
    // The native column header is turned off because the labels take its place. The list starts 32
    // pixels down, below their offset of 2 and height of 30.
    m_hwnd = CreateWindowExA(0, "SysListView32", "listView",
                             WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER,
                             x, y + 32, width, height - 34, parent, reinterpret_cast<HMENU>(intptr_t(kId)), instance,
                             nullptr);
    // Tells the destructor to destroy this window.
    m_ownsList = true;
    SetUp();
    for (int i = 0; i < 5; ++i)
        AddColumn(std::to_string(i + 1).c_str(), kColumnWidths[i]);
}

CustomListView::~CustomListView()
{
    // Has to come while the window still exists, as it sends the list a message to drop its items.
    DeleteAll();
    for (TextLabel *label : Labels())
        label->Destroy();
    if (m_ownsList && m_hwnd)
        DestroyWindow(m_hwnd);
}

void CustomListView::SetUp()
{
    SendMessageA(m_hwnd, LVM_SETBKCOLOR, 0, kBackColour);
    SendMessageA(m_hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    SendMessageA(m_hwnd, LVM_SETTEXTCOLOR, 0, kTextColour);
    SendMessageA(m_hwnd, LVM_SETTEXTBKCOLOR, 0, kTextBackColour);
    // For a list without LVS_OWNERDATA this only reserves memory and adds no rows, so m_highestRow
    // still starts at -1.
    SendMessageA(m_hwnd, LVM_SETITEMCOUNT, kItemCountHint, 0);
    m_highestRow = -1;
    g_selectedRow = -1;
}

std::vector<TextLabel *> CustomListView::Labels()
{
    return {&m_background, &m_headers[0], &m_headers[1], &m_headers[2], &m_headers[3], &m_headers[4], &m_footer};
}

void CustomListView::AddColumn(const char *text, int width)
{
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_CENTER;
    column.cx = width;
    column.pszText = const_cast<char *>(text);
    // m_columns is the next free index, serving as both position and subitem number, so calls
    // append from left to right.
    column.iSubItem = m_columns;
    SendMessageA(m_hwnd, LVM_INSERTCOLUMNA, WPARAM(m_columns), reinterpret_cast<LPARAM>(&column));
    ++m_columns;
}

void CustomListView::SetItem(int row, int column, const char *text, const event_row_record *record)
{
    if (row < 0)
        return;
    // LVM_SETITEM cannot create a row, so missing ones are first inserted as blanks: with
    // m_highestRow at 1, writing row 4 inserts rows 2, 3 and 4. If an insert fails the cell is not
    // written, and m_highestRow still names the last row that exists.
    while (m_highestRow < row) {
        char blank[] = " ";
        LVITEMA add{};
        add.mask = LVIF_TEXT;
        add.iItem = m_highestRow + 1;
        add.pszText = blank;
        add.cchTextMax = kTextCapacity;
        if (SendMessageA(m_hwnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&add)) < 0)
            return;
        ++m_highestRow;
    }
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<char *>(text ? text : "");
    item.cchTextMax = kTextCapacity;
    // lParam belongs to the whole row and cannot be set through a subitem, hence column 0 only.
    // Each copy has its own allocation, so its address holds while m_kept grows. Overwriting a row
    // does not free the earlier copy; DeleteAll does.
    if (column == 0 && record) {
        m_kept.push_back(std::make_unique<event_row_record>(*record));
        item.mask |= LVIF_PARAM;
        item.lParam = reinterpret_cast<LPARAM>(m_kept.back().get());
    }
    SendMessageA(m_hwnd, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

// The buffer must hold at least kTextCapacity bytes, the size reported to the control. It is
// emptied first, so a read that delivers nothing leaves an empty string.
void CustomListView::GetItemText(int row, int column, char *buffer)
{
    buffer[0] = 0;
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = kTextCapacity;
    SendMessageA(m_hwnd, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

void CustomListView::GetSelectedRecords(std::vector<event_row_record> &out)
{
    out.clear();
    std::vector<int> rows;
    for (int row = 0; row <= m_highestRow; ++row) {
        if (SendMessageA(m_hwnd, LVM_GETITEMSTATE, WPARAM(row), LVIS_SELECTED) & LVIS_SELECTED)
            rows.push_back(row);
    }
    for (int row : rows) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        // Rows written without a record have an lParam of 0 and are left out.
        if (SendMessageA(m_hwnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) && item.lParam)
            out.push_back(*reinterpret_cast<const event_row_record *>(item.lParam));
    }
}

// Uses the shared row number of the last click but looks it up in this list. On false, out is left
// unchanged.
bool CustomListView::GetSelectedRecord(event_row_record *out)
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = g_selectedRow;
    if (g_selectedRow < 0 || !SendMessageA(m_hwnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) || !item.lParam)
        return false;
    *out = *reinterpret_cast<const event_row_record *>(item.lParam);
    return true;
}

void CustomListView::DeleteAll()
{
    // The items go first, since their lParam points into m_kept.
    SendMessageA(m_hwnd, LVM_DELETEALLITEMS, 0, 0);
    m_highestRow = -1;
    g_selectedRow = -1;
    m_kept.clear();
}

void CustomListView::SetRecords(const ChannelRecordMap &records)
{
    m_records = records;
    FillRows();
}

void CustomListView::FillRows()
{
    // Row numbers run on across channels: with 3 records in the first channel and 2 in the second,
    // the second fills rows 3 and 4.
    int row = 0;
    for (const auto &[nodeId, list] : m_records) {
        for (const record_list_item &record : list)
            FillRow(nodeId, record, row++);
    }
}

void CustomListView::FillRow(uint32_t nodeId, const record_list_item &record, int row)
{
    std::string name;
    // A missing node is reported and leaves the name empty; the row is still filled, so row
    // numbers stay in step with the records.
    if (!ReadChannelName(nodeId, &name))
        CShareManager::ReportAssert(__FILE_NAME__, "a row for a channel node that is not there", __LINE__);
    const event_row_record kept{nodeId, record.start, record.end, record.dataLength, record.type};
    SetItem(row, 0, name.c_str(), &kept);
    SetItem(row, 1, RecordTypeName(record.type).c_str());
    SetItem(row, 2, (LocalDateTimeText(record.start) + "~" + LocalDateTimeText(record.end)).c_str());
    SetItem(row, 3, DurationText(record.end - record.start).c_str());
    SetItem(row, 4, SizeText(record.dataLength).c_str());
    // FillRows goes upwards from row 0, so the last row written leaves the total in the footer.
    if (m_footer.hwnd)
        m_footer.SetText((Text("IDCS_EVENT_NUM") + ": " + std::to_string(row + 1)).c_str());
}

void CustomListView::Hide()
{
    BaseItem::Hide();
    // The labels are children of the parent window, not of the list, so hiding the list does not
    // hide them.
    for (TextLabel *label : Labels()) {
        if (label->hwnd)
            ShowWindow(label->hwnd, SW_HIDE);
    }
}

void CustomListView::Show()
{
    BaseItem::Show();
    for (TextLabel *label : Labels()) {
        if (label->hwnd)
            ShowWindow(label->hwnd, SW_SHOW);
    }
}

void CustomListView::OnNotify(NMHDR *header)
{
    if (!header)
        return;
    // A click only notes the row, while a double click also posts it to the main window. The row
    // is read from the window that sent the notification, not from m_hwnd.
    if (header->code == NM_CLICK) {
        g_selectedRow = FocusedRow(header->hwndFrom);
    } else if (header->code == NM_DBLCLK && g_doubleClick) {
        g_selectedRow = FocusedRow(header->hwndFrom);
        if (g_selectedRow != -1)
            PostUIMessage(GetMainWindow(), UIMSG_LIST_DBLCLK, g_selectedRow);
    }
}

int CustomListView::SelectedRow()
{
    return g_selectedRow;
}

void CustomListView::SetDoubleClickFlag(bool on)
{
    g_doubleClick = on;
}

bool CustomListView::DoubleClickFlag()
{
    return g_doubleClick;
}

std::string CustomListView::DurationText(uint32_t seconds)
{
    // Splits the seconds into days, hours, minutes and seconds: 90061 gives 1, 1, 1 and 1, of
    // which the loop below shows only the day and the hour.
    const uint32_t days = seconds / 86400;
    const uint32_t hours = seconds % 86400 / 3600;
    const uint32_t rest = seconds % 86400 % 3600;
    const uint32_t minutes = rest / 60;
    const uint32_t secs = rest % 60;
    const auto part = [](uint32_t n, const char *key) { return std::to_string(n) + Text(key); };
    // The largest unit present and the next one below it, when not 0.
    const struct {
        uint32_t value;
        const char *key;
    } units[] = {{days, "IDCS_DAY_LEAST"},
                 {hours, "IDCS_HOUR_LEAST"},
                 {minutes, "IDCS_MINUTE_LEAST"},
                 {secs, "IDCS_SECOND_LEAST"}};
    // Only the unit directly below is considered: 3605 seconds is 1 hour, 0 minutes and 5 seconds,
    // and shows just the hour. A length of 0 finds no unit and gives an empty string.
    for (size_t i = 0; i < 4; ++i) {
        if (units[i].value == 0)
            continue;
        std::string text = part(units[i].value, units[i].key);
        if (i + 1 < 4 && units[i + 1].value > 0)
            text += part(units[i + 1].value, units[i + 1].key);
        return text;
    }
    return "";
}

std::string CustomListView::SizeText(uint32_t megabytes)
{
    // The steps are 1024 MB to a GB and 1024 x 1024 = 1048576 MB to a TB. So 1023 stays in MB,
    // 1536 becomes 1.5 GB and 1048576 becomes 1 TB.
    if (megabytes < 1024)
        return Helper::FloatToString(float(megabytes)) + "MB";
    if (megabytes < 1048576)
        return Helper::FloatToString(float(megabytes) / 1024) + "GB";
    return Helper::FloatToString(float(megabytes) / 1048576) + "TB";
}
