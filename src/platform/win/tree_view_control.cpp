// "SysTreeView32" over a QTreeWidget: items named by handles that are never
// reused, a caller's value kept with each item, and clicks told to the
// parent. A right click leaves the selection alone: while its NM_RCLICK is
// sent, the item under the pointer is the drop-highlight item.
#include "platform/win/gdi_objects.h"
#include "platform/win/item_views.h"
#include "platform/win/layer.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <optional>

namespace plat::win {

namespace {

// Answers tree-control messages from a Qt tree widget. CreateTreeView builds the widget and
// attaches a TreeData to the window; from then on TreeMessage turns each message into a change or
// a query. The items map leads from handle to item, and data stored in column 0 leads from item
// back to handle, so inserting and deleting must keep the two in step. Mouse input takes another
// path: an event filter on the viewport and a double-click signal, both of which end in a
// notification to the parent.
constexpr int kHandleRole = Qt::UserRole;
constexpr int kParamRole = Qt::UserRole + 1;

// Takes right presses away from the view, which would select with them,
// and turns the release into NM_RCLICK.
class RightClicks : public QObject {
public:
    RightClicks(HWND hwnd, QObject *viewport) : m_hwnd(hwnd) { viewport->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *e) override;

private:
    // The handle is kept rather than the TreeData, so every event looks the data up afresh.
    HWND m_hwnd;
};

// Qt makes the first item current when the view gets the focus, and marks
// the current item even while nothing is selected; a tree here shows no
// mark before an item is selected.
class TreeWidget : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QTreeWidget::focusInEvent(e);
        // Runs after the base handler, which is what sets the current item. With a selection the
        // current item stays, so the keyboard goes on from there.
        if (selectedItems().isEmpty())
            selectionModel()->clearCurrentIndex();
    }
};

struct TreeData : ControlBase {
    // Turns null by itself when Qt deletes the view.
    QPointer<QTreeWidget> view;
    // Not owning: the items belong to the view, so an entry must go no later than its item. Holds
    // items of all levels.
    std::map<HTREEITEM, QTreeWidgetItem *> items;
    HTREEITEM dropHilite = nullptr;
    int itemHeight = 0; // 0: the font's
    // Indexed by the "which" argument of SetColour.
    bool colourSet[2] = {false, false}; // background, text
    std::unique_ptr<RightClicks> rightClicks;
};

// A null item gives a null handle, so callers pass the results of child(), parent() or itemAt()
// straight in.
HTREEITEM HandleOf(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<HTREEITEM>(uintptr_t(item->data(0, kHandleRole).toULongLong())) : nullptr;
}

// The handle is only a map key here, so a stale one yields null instead of a dangling pointer.
QTreeWidgetItem *ItemOf(TreeData *d, HTREEITEM h)
{
    auto it = d->items.find(h);
    return it == d->items.end() ? nullptr : it->second;
}

bool RightClicks::eventFilter(QObject *, QEvent *e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto *me = static_cast<QMouseEvent *>(e);
    // Returning false passes the event on to the view; the other buttons keep Qt's own behaviour.
    if (me->button() != Qt::RightButton)
        return false;
    auto *d = ControlOf<TreeData>(m_hwnd);
    if (type == QEvent::MouseButtonRelease && d && d->view) {
        // The event's position is in viewport coordinates, which is what itemAt() expects. Over
        // empty space the handle is null.
        d->dropHilite = HandleOf(d->view->itemAt(me->position().toPoint()));
        // The parent may destroy this window while it handles the notification, and TreeData owns
        // this filter. From here on only the local copy is used, and the data is looked up again
        // before the highlight is cleared.
        const HWND hwnd = m_hwnd;
        NotifyParentNm(hwnd, NM_RCLICK);
        if (auto *after = ControlOf<TreeData>(hwnd))
            after->dropHilite = nullptr;
    }
    return true;
}

// An invalid QVariant removes the hint, which hands the row height back to the view's own measure.
void ApplyHeight(TreeData *d, QTreeWidgetItem *item)
{
    if (d->itemHeight > 0)
        item->setSizeHint(0, QSize(0, d->itemHeight));
    else
        item->setData(0, Qt::SizeHintRole, QVariant());
}

void CreateTreeView(HWND hwnd)
{
    auto *d = AttachControl<TreeData>(hwnd);
    auto *view = new TreeWidget(WidgetOf(hwnd));
    d->view = view;
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    view->setColumnCount(1);
    view->setHeaderHidden(true);
    // Top-level items get an expander only if both styles are set. The style is read once, at
    // creation.
    view->setRootIsDecorated((style & TVS_LINESATROOT) && (style & TVS_HASBUTTONS));
    // Lets the view take one row's height for all rows, which holds because SetHeight gives every
    // item the same hint.
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setIndentation(19);
    QPalette p = view->palette();
    // The inactive colours are made equal to the active ones, so the selection looks the same when
    // the focus is elsewhere.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    view->setPalette(p);
    // Mouse events of a Qt scroll area arrive at its viewport, so a filter on the view itself
    // would miss them.
    d->rightClicks = std::make_unique<RightClicks>(hwnd, view->viewport());
    QObject::connect(view, &QTreeWidget::itemDoubleClicked, view, [hwnd] { NotifyParentNm(hwnd, NM_DBLCLK); });
    HostView(hwnd, view);
}

// Takes an item and its whole subtree out of the map, but deletes nothing. It must run while the
// items still exist, since it reads their handles and children.
void Forget(TreeData *d, QTreeWidgetItem *item)
{
    for (int i = 0; i < item->childCount(); ++i)
        Forget(d, item->child(i));
    const HTREEITEM h = HandleOf(item);
    d->items.erase(h);
    if (d->dropHilite == h)
        d->dropHilite = nullptr;
}

// TVI_ROOT and null name the invisible root; answers false for a stale item.
bool ParentOf(TreeData *d, HTREEITEM h, QTreeWidgetItem **out)
{
    *out = (h == nullptr || h == TVI_ROOT) ? d->view->invisibleRootItem() : ItemOf(d, h);
    return *out != nullptr;
}

LRESULT Insert(TreeData *d, const TVINSERTSTRUCTA *ins)
{
    QTreeWidgetItem *parent = nullptr;
    if (!ins || !ParentOf(d, ins->hParent, &parent))
        return 0;
    // The default is the end of the list; an unknown hInsertAfter, or one under another parent,
    // leaves it there.
    int at = parent->childCount();
    if (ins->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (ins->hInsertAfter != TVI_LAST && ins->hInsertAfter != TVI_ROOT && ins->hInsertAfter) {
        QTreeWidgetItem *after = ItemOf(d, ins->hInsertAfter);
        // Qt reports a null parent for top-level items, not the invisible root, so the root is
        // turned into null before comparing. Inserting after the second of three children (index
        // 1) gives position 2.
        if (after && after->parent() == (parent == d->view->invisibleRootItem() ? nullptr : parent))
            at = parent->indexOfChild(after) + 1;
    }
    const HTREEITEM h = reinterpret_cast<HTREEITEM>(NewHandleValue());
    auto *item = new QTreeWidgetItem();
    item->setData(0, kHandleRole, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(h)));
    if (ins->item.mask & TVIF_TEXT)
        item->setText(0, QString::fromUtf8(ins->item.pszText ? ins->item.pszText : ""));
    // Without TVIF_PARAM the caller's lParam is not read and 0 is kept.
    item->setData(0, kParamRole, QVariant::fromValue<qlonglong>((ins->item.mask & TVIF_PARAM) ? ins->item.lParam : 0));
    // A height set earlier must reach later items too.
    ApplyHeight(d, item);
    parent->insertChild(at, item);
    d->items[h] = item;
    return reinterpret_cast<LRESULT>(h);
}

LRESULT Delete(TreeData *d, HTREEITEM h)
{
    // Null means the whole tree here, as TVI_ROOT does, and succeeds even when the tree is empty.
    if (h == TVI_ROOT || h == nullptr) {
        d->items.clear();
        d->dropHilite = nullptr;
        d->view->clear();
        return TRUE;
    }
    QTreeWidgetItem *item = ItemOf(d, h);
    if (!item)
        return FALSE;
    // Must precede the delete: the item's destructor takes its children along, and their map
    // entries would dangle.
    Forget(d, item);
    delete item;
    return TRUE;
}

// Reads the selection, not Qt's current item, which can exist with nothing selected.
HTREEITEM Caret(TreeData *d)
{
    const QList<QTreeWidgetItem *> selected = d->view->selectedItems();
    return selected.isEmpty() ? nullptr : HandleOf(selected.first());
}

HTREEITEM Sibling(QTreeWidgetItem *item, int step)
{
    QTreeWidgetItem *parent = item->parent() ? item->parent() : item->treeWidget()->invisibleRootItem();
    // child() answers null for an index out of range, so stepping past either end gives a null
    // handle: from index 0 with step -1 it asks for child(-1).
    return HandleOf(parent->child(parent->indexOfChild(item) + step));
}

LRESULT Next(TreeData *d, WPARAM flag, HTREEITEM h)
{
    // These three need no item, so they are answered before the handle is looked up.
    switch (flag) {
    case TVGN_ROOT:
        return reinterpret_cast<LRESULT>(HandleOf(d->view->topLevelItem(0)));
    case TVGN_CARET:
        return reinterpret_cast<LRESULT>(Caret(d));
    case TVGN_DROPHILITE:
        return reinterpret_cast<LRESULT>(d->dropHilite);
    default:
        break;
    }
    QTreeWidgetItem *item = ItemOf(d, h);
    // Only TVGN_CHILD accepts the root; it then answers the first top-level item.
    if (flag == TVGN_CHILD && (h == nullptr || h == TVI_ROOT))
        item = d->view->invisibleRootItem();
    if (!item)
        return 0;
    switch (flag) {
    case TVGN_CHILD: return reinterpret_cast<LRESULT>(HandleOf(item->child(0)));
    case TVGN_NEXT: return reinterpret_cast<LRESULT>(Sibling(item, 1));
    case TVGN_PREVIOUS: return reinterpret_cast<LRESULT>(Sibling(item, -1));
    case TVGN_PARENT: return reinterpret_cast<LRESULT>(HandleOf(item->parent()));
    default: return 0;
    }
}

LRESULT Select(TreeData *d, WPARAM flag, HTREEITEM h)
{
    if (flag != TVGN_CARET)
        return FALSE;
    // A null handle clears the selection and the current item, leaving no caret.
    if (!h) {
        d->view->clearSelection();
        d->view->setCurrentItem(nullptr);
        return TRUE;
    }
    QTreeWidgetItem *item = ItemOf(d, h);
    if (!item)
        return FALSE;
    d->view->setCurrentItem(item);
    // Caret goes by the selection, so being current is not enough.
    item->setSelected(true);
    return TRUE;
}

LRESULT GetItem(TreeData *d, TVITEMA *it)
{
    QTreeWidgetItem *item = it ? ItemOf(d, it->hItem) : nullptr;
    if (!item)
        return FALSE;
    if (it->mask & TVIF_TEXT)
        CopyTextOut(item->text(0), it->pszText, it->cchTextMax);
    if (it->mask & TVIF_PARAM)
        it->lParam = LPARAM(item->data(0, kParamRole).toLongLong());
    if (it->mask & TVIF_STATE) {
        UINT state = item->isSelected() ? UINT(TVIS_SELECTED) : 0;
        state |= item->isExpanded() ? UINT(TVIS_EXPANDED) : 0;
        state |= d->dropHilite == it->hItem ? UINT(TVIS_DROPHILITED) : 0;
        // Only the bits asked for are answered: a selected and expanded item queried with
        // TVIS_SELECTED reports that bit alone.
        it->state = state & it->stateMask;
    }
    // Items carry no images; asking for either index sets both to 0.
    if (it->mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE))
        it->iImage = it->iSelectedImage = 0;
    return TRUE;
}

// -1 until a caller sets the colour.
LRESULT SetColour(TreeData *d, int which, COLORREF colour)
{
    const COLORREF old = SetViewColour(d->view, which == 0 ? QPalette::Base : QPalette::Text, colour);
    const bool wasSet = d->colourSet[which];
    d->colourSet[which] = true;
    // The first call for a colour answers -1, later ones what SetViewColour gave as the old value.
    return wasSet ? LRESULT(old) : -1;
}

LRESULT SetHeight(TreeData *d, int height)
{
    // With no height set, the old one is worked out from the font: 16 pixels of font height answer
    // 18.
    const int old = d->itemHeight > 0 ? d->itemHeight : d->view->fontMetrics().height() + 2;
    // Zero or a negative height goes back to the font's.
    d->itemHeight = height > 0 ? height : 0;
    for (auto &[h, item] : d->items)
        ApplyHeight(d, item);
    d->view->doItemsLayout();
    return old;
}

std::optional<LRESULT> TreeMessage(TreeData *d, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only meaningful for messages whose lParam is a handle; the others cast lParam again to their
    // own type.
    const auto item = reinterpret_cast<HTREEITEM>(lParam);
    switch (message) {
    case TVM_INSERTITEMA: return Insert(d, reinterpret_cast<const TVINSERTSTRUCTA *>(lParam));
    case TVM_DELETEITEM: return Delete(d, item);
    case TVM_EXPAND: {
        QTreeWidgetItem *target = ItemOf(d, item);
        // Only plain expand and collapse are carried out; other codes answer FALSE.
        if (!target || (wParam != TVE_EXPAND && wParam != TVE_COLLAPSE))
            return FALSE;
        target->setExpanded(wParam == TVE_EXPAND);
        return TRUE;
    }
    // Counts items on all levels, those under collapsed parents included.
    case TVM_GETCOUNT: return LRESULT(d->items.size());
    case TVM_GETNEXTITEM: return Next(d, wParam, item);
    case TVM_SELECTITEM: return Select(d, wParam, item);
    case TVM_GETITEMA: return GetItem(d, reinterpret_cast<TVITEMA *>(lParam));
    // The signed cast brings a -1 packed into the unsigned wParam back as negative, which resets
    // the height.
    case TVM_SETITEMHEIGHT: return SetHeight(d, int(intptr_t(wParam)));
    case TVM_SETBKCOLOR: return SetColour(d, 0, COLORREF(lParam));
    case TVM_SETTEXTCOLOR: return SetColour(d, 1, COLORREF(lParam));
    // An empty answer tells HostedViewProc that the message was not handled here.
    default: return std::nullopt;
    }
}

} // namespace

LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HostedViewProc<TreeData>(hwnd, message, wParam, lParam, CreateTreeView, TreeMessage);
}

} // namespace plat::win
