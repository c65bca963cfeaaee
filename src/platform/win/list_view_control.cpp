// "SysListView32" in report form over a QTreeWidget without a tree: rows of
// texts under columns, a caller's value kept with each row, rows selected
// together with ctrl and shift, and clicks told to the parent.
#include "platform/win/item_views.h"
#include "platform/win/gdi_objects.h"
#include "platform/win/layer.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <vector>

namespace plat::win {

namespace {

// The caller's value sits in this role of column 0, one per row. InsertColumn moves texts along
// the columns but not this value, so it stays put when a column is inserted in front.
constexpr int kParamRole = Qt::UserRole;
constexpr COLORREF kHighlight = RGB(0, 120, 215);

// Fills the cells of rows that are not selected with the text background.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor textBack = Qt::white;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        o.state &= ~QStyle::State_HasFocus;
        // Selected rows skip the fill so that the highlight shows. For the others the fill has to
        // come before the base class paints, or it would cover the text.
        if (!(o.state & QStyle::State_Selected))
            painter->fillRect(o.rect, textBack);
        QStyledItemDelegate::paint(painter, o, index);
    }
};

struct ListData : ControlBase {
    QPointer<QTreeWidget> view;
    RowDelegate *delegate = nullptr;
    std::vector<Qt::Alignment> align; // per column
    DWORD exStyle = 0;
    bool afterDouble = false; // the release after a double click is no click
    std::unique_ptr<EventTap> tap;
};

// Column 0 is left-aligned whatever fmt says. For the others the low two bits decide: left and
// right as named, anything else centred. With LVCFMT_RIGHT, column 0 is still left while column 1
// is right.
Qt::Alignment AlignOf(int column, int fmt)
{
    if (column == 0 || (fmt & 3) == LVCFMT_LEFT)
        return Qt::AlignLeft | Qt::AlignVCenter;
    return ((fmt & 3) == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter;
}

QString Text(const char *text)
{
    return QString::fromUtf8(text ? text : "");
}

QTreeWidgetItem *Row(ListData *d, int row)
{
    return row >= 0 && row < d->view->topLevelItemCount() ? d->view->topLevelItem(row) : nullptr;
}

// Qt keeps alignment with each item, not with the column, so this runs for every new row and again
// for all rows when a column is inserted.
void Align(ListData *d, QTreeWidgetItem *item)
{
    for (size_t c = 0; c < d->align.size(); ++c)
        item->setTextAlignment(int(c), d->align[c]);
}

void CreateListView(HWND hwnd)
{
    auto *d = AttachControl<ListData>(hwnd);
    auto *view = new QTreeWidget(WidgetOf(hwnd));
    d->view = view;
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setColumnCount(0);
    view->setHeaderHidden((style & LVS_NOCOLUMNHEADER) != 0);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(QHeaderView::Fixed);
    // InsertColumn gives width 0 to a column without LVCF_WIDTH; Qt's own minimum could widen it.
    view->header()->setMinimumSectionSize(0);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    view->setAllColumnsShowFocus(true);
    d->delegate = new RowDelegate(view);
    view->setItemDelegate(d->delegate);
    SetViewColour(view, QPalette::Base, 0xFFFFFF);
    SetViewColour(view, QPalette::Text, 0);
    SetViewColour(view, QPalette::Highlight, kHighlight);
    SetViewColour(view, QPalette::HighlightedText, 0xFFFFFF);
    // The inactive palette keeps the selection visible (LVS_SHOWSELALWAYS).
    QPalette p = view->palette();
    // Copies the Active highlight, so it must come after that colour has been set.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    view->setPalette(p);
    // Mouse events go to the viewport, not the view, so that is where the tap listens. The data is
    // looked up again by hwnd for each event, and nothing happens when there is none.
    d->tap = std::make_unique<EventTap>(view->viewport(), [hwnd](QEvent *e) {
        auto *data = ControlOf<ListData>(hwnd);
        if (data && e->type() == QEvent::MouseButtonPress)
            data->afterDouble = false;
        else if (data && e->type() == QEvent::MouseButtonDblClick)
            data->afterDouble = true;
    });
    // A double click arrives as press, release, double click, release. The first release sends
    // NM_CLICK; the double click then sets the flag, which holds back the click of the second
    // release until the next press clears it.
    QObject::connect(view, &QTreeWidget::clicked, view, [hwnd] {
        auto *data = ControlOf<ListData>(hwnd);
        if (data && !data->afterDouble)
            NotifyParentNm(hwnd, NM_CLICK);
    });
    QObject::connect(view, &QTreeWidget::doubleClicked, view, [hwnd] { NotifyParentNm(hwnd, NM_DBLCLK); });
    HostView(hwnd, view);
}

// Returns the index really used, or -1 without a column. The index is clamped to the existing
// count: 10 with three columns becomes 3 and appends.
LRESULT InsertColumn(ListData *d, int index, const LVCOLUMNA *col)
{
    if (!col)
        return -1;
    const int count = d->view->columnCount();
    index = std::clamp(index, 0, count);
    // The new last section must exist before widths are moved into it.
    d->view->setColumnCount(count + 1);
    if (index < count) {
        // Later columns move one place right, in every row.
        for (int r = 0; r < d->view->topLevelItemCount(); ++r) {
            QTreeWidgetItem *item = d->view->topLevelItem(r);
            // Goes from right to left so that no text is overwritten before it has been copied.
            // Inserting at 1 with three columns copies 2 to 3, then 1 to 2, and then clears 1.
            for (int c = count; c > index; --c)
                item->setText(c, item->text(c - 1));
            item->setText(index, QString());
        }
        for (int c = count; c > index; --c)
            d->view->setColumnWidth(c, d->view->columnWidth(c - 1));
    }
    // Keeps one alignment per column. The clamp above holds the index within the vector, whose
    // size is still the old column count here.
    d->align.insert(d->align.begin() + index, AlignOf(index, (col->mask & LVCF_FMT) ? col->fmt : LVCFMT_LEFT));
    d->view->setColumnWidth(index, (col->mask & LVCF_WIDTH) ? std::max(col->cx, 0) : 0);
    if (col->mask & LVCF_TEXT)
        d->view->headerItem()->setText(index, Text(col->pszText));
    for (int r = 0; r < d->view->topLevelItemCount(); ++r)
        Align(d, d->view->topLevelItem(r));
    return index;
}

// stateMask tells which bits of state count. Selection can be set or cleared, focus only given.
// NoUpdate lets the focus move without touching the selection.
void SetState(ListData *d, QTreeWidgetItem *item, const LVITEMA *it)
{
    if (it->stateMask & LVIS_SELECTED)
        item->setSelected((it->state & LVIS_SELECTED) != 0);
    if ((it->stateMask & LVIS_FOCUSED) && (it->state & LVIS_FOCUSED))
        d->view->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

LRESULT InsertItem(ListData *d, const LVITEMA *it)
{
    if (!it || it->iItem < 0 || it->iSubItem != 0)
        return -1;
    // A row past the end is appended: 100 with five rows becomes 5, and that is the number
    // returned.
    const int row = std::min(it->iItem, d->view->topLevelItemCount());
    auto *item = new QTreeWidgetItem();
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (it->mask & LVIF_TEXT)
        item->setText(0, Text(it->pszText));
    item->setData(0, kParamRole, QVariant::fromValue<qlonglong>((it->mask & LVIF_PARAM) ? it->lParam : 0));
    Align(d, item);
    // The item has to be in the view before SetState, as selection and focus belong to the view.
    d->view->insertTopLevelItem(row, item);
    if (it->mask & LVIF_STATE)
        SetState(d, item, it);
    return row;
}

LRESULT SetItem(ListData *d, const LVITEMA *it)
{
    QTreeWidgetItem *item = it ? Row(d, it->iItem) : nullptr;
    // Subitem 0 is accepted even with no columns, so a row's value and state can be set before the
    // first InsertColumn.
    if (!item || it->iSubItem < 0 || it->iSubItem >= std::max(1, d->view->columnCount()))
        return FALSE;
    if (it->mask & LVIF_TEXT)
        item->setText(it->iSubItem, Text(it->pszText));
    if ((it->mask & LVIF_PARAM) && it->iSubItem == 0)
        item->setData(0, kParamRole, QVariant::fromValue<qlonglong>(it->lParam));
    if (it->mask & LVIF_STATE)
        SetState(d, item, it);
    return TRUE;
}

UINT StateOf(ListData *d, QTreeWidgetItem *item)
{
    UINT state = item->isSelected() ? UINT(LVIS_SELECTED) : 0;
    if (d->view->currentItem() == item)
        state |= LVIS_FOCUSED;
    return state;
}

LRESULT GetItem(ListData *d, LVITEMA *it)
{
    QTreeWidgetItem *item = it ? Row(d, it->iItem) : nullptr;
    if (!item || it->iSubItem < 0)
        return FALSE;
    if (it->mask & LVIF_TEXT)
        CopyTextOut(item->text(it->iSubItem), it->pszText, it->cchTextMax);
    if (it->mask & LVIF_PARAM)
        it->lParam = LPARAM(item->data(0, kParamRole).toLongLong());
    if (it->mask & LVIF_STATE)
        it->state = StateOf(d, item) & it->stateMask;
    return TRUE;
}

// Searches after start, not at it, so -1 begins at row 0 and a caller can feed each result back
// in. With rows 1 and 4 selected, LVNI_SELECTED gives 1, 4, then -1. Given both flags, a row must
// have both states; with neither, the next row matches.
LRESULT NextItem(ListData *d, int start, LPARAM flags)
{
    const int count = d->view->topLevelItemCount();
    for (int r = std::max(start + 1, 0); r < count; ++r) {
        const UINT state = StateOf(d, d->view->topLevelItem(r));
        if (((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) ||
            ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)))
            continue;
        return r;
    }
    return -1;
}

COLORREF SetTextBack(ListData *d, COLORREF colour)
{
    const QColor old = d->delegate->textBack;
    d->delegate->textBack = ColourOf(colour & 0xFFFFFF);
    d->view->viewport()->update();
    return RGB(BYTE(old.red()), BYTE(old.green()), BYTE(old.blue()));
}

// The answer to a list message; none for messages of no list.
std::optional<LRESULT> ListMessage(ListData *d, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case LVM_SETBKCOLOR:
        SetViewColour(d->view, QPalette::Base, COLORREF(lParam));
        return TRUE;
    case LVM_SETTEXTCOLOR:
        SetViewColour(d->view, QPalette::Text, COLORREF(lParam));
        return TRUE;
    case LVM_SETTEXTBKCOLOR:
        SetTextBack(d, COLORREF(lParam));
        return TRUE;
    case LVM_SETITEMCOUNT:
        return TRUE;
    case LVM_GETITEMCOUNT:
        return d->view->topLevelItemCount();
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = d->exStyle;
        // A zero mask means every bit is replaced. Otherwise only masked bits change: old 0x21
        // with mask 0x20 and value 0 leaves 0x01.
        const DWORD mask = wParam ? DWORD(wParam) : ~DWORD(0);
        d->exStyle = (old & ~mask) | (DWORD(lParam) & mask);
        return LRESULT(old);
    }
    case LVM_INSERTCOLUMNA:
        return InsertColumn(d, int(wParam), reinterpret_cast<const LVCOLUMNA *>(lParam));
    case LVM_SETCOLUMNWIDTH:
        if (int(wParam) < 0 || int(wParam) >= d->view->columnCount())
            return FALSE;
        d->view->setColumnWidth(int(wParam), std::max(int(lParam), 0));
        return TRUE;
    case LVM_INSERTITEMA:
        return InsertItem(d, reinterpret_cast<const LVITEMA *>(lParam));
    case LVM_SETITEMA:
        return SetItem(d, reinterpret_cast<const LVITEMA *>(lParam));
    case LVM_GETITEMA:
        return GetItem(d, reinterpret_cast<LVITEMA *>(lParam));
    case LVM_GETITEMTEXTA: {
        auto *it = reinterpret_cast<LVITEMA *>(lParam);
        QTreeWidgetItem *item = Row(d, int(intptr_t(wParam)));
        if (!it || !item || it->iSubItem < 0)
            return 0;
        return CopyTextOut(item->text(it->iSubItem), it->pszText, it->cchTextMax);
    }
    case LVM_GETITEMSTATE: {
        QTreeWidgetItem *item = Row(d, int(intptr_t(wParam)));
        return item ? LRESULT(StateOf(d, item) & UINT(lParam)) : 0;
    }
    case LVM_GETNEXTITEM:
        return NextItem(d, int(intptr_t(wParam)), lParam);
    case LVM_DELETEALLITEMS:
        // Removes the rows only; columns, widths and align stay in step for the next rows.
        d->view->clear();
        return TRUE;
    default:
        return std::nullopt;
    }
}

} // namespace

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HostedViewProc<ListData>(hwnd, message, wParam, lParam, CreateListView, ListMessage);
}

} // namespace plat::win
