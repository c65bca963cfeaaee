// "combobox" over a QComboBox: a drop-down with an edit field
// (CBS_DROPDOWN), or a drop-down list that takes no typed text
// (CBS_DROPDOWNLIST). The height it is created with includes the list; the
// window itself is as high as the closed box. Typing into the field leaves
// no entry selected.
#include "platform/win/control_support.h"
#include "platform/win/layer.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace plat::win {

namespace {

struct ComboData : ControlBase {
    QPointer<QComboBox> box;
    int selected = -1; // CB_GETCURSEL
    int listHeight = 0; // of the whole control with the list open
};

QString Text(LPARAM lParam)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(lParam));
}

void FitList(ComboData *d)
{
    const int row = QFontMetrics(d->box->font()).height() + 2;
    d->box->setMaxVisibleItems(std::max(1, (d->listHeight - d->box->height()) / row));
}

void CreateCombo(HWND hwnd, const CREATESTRUCTA *cs)
{
    auto *d = AttachControl<ComboData>(hwnd);
    QWidget *host = WidgetOf(hwnd);
    d->listHeight = cs->cy;
    auto *box = new QComboBox(host);
    d->box = box;
    box->setFont(ControlFont(hwnd));
    if ((DWORD(cs->style) & CBS_TYPEMASK) != CBS_DROPDOWNLIST) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setEditText(QString::fromUtf8(cs->lpszName ? cs->lpszName : ""));
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [hwnd] {
            if (auto *data = ControlOf<ComboData>(hwnd)) {
                data->selected = -1;
                NotifyParent(hwnd, CBN_EDITCHANGE);
            }
        });
    }
    QObject::connect(box, &QComboBox::activated, box, [hwnd](int index) {
        if (auto *data = ControlOf<ComboData>(hwnd)) {
            data->selected = index;
            NotifyParent(hwnd, CBN_SELCHANGE);
        }
    });
    box->setGeometry(0, 0, cs->cx, box->sizeHint().height());
    box->show();
    SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, box->height(), SWP_NOMOVE | SWP_NOZORDER);
    FitList(d);
}

LRESULT CopyText(const QString &text, WPARAM capacity, char *out)
{
    if (!out || capacity == 0)
        return 0;
    const QByteArray bytes = text.toUtf8();
    const size_t n = std::min<size_t>(size_t(bytes.size()), capacity - 1);
    std::memcpy(out, bytes.constData(), n);
    out[n] = '\0';
    return LRESULT(n);
}

// Adding an entry selects nothing, and leaves the field as it was.
LRESULT Add(ComboData *d, LPARAM lParam)
{
    const QString field = d->box->currentText();
    d->box->addItem(Text(lParam));
    if (d->selected < 0) {
        d->box->setCurrentIndex(-1);
        d->box->setEditText(field);
    }
    return d->box->count() - 1;
}

LRESULT Select(ComboData *d, WPARAM index)
{
    const int i = int(intptr_t(index));
    if (i < 0 || i >= d->box->count()) {
        d->selected = -1;
        d->box->setCurrentIndex(-1);
        d->box->setEditText(QString());
        return CB_ERR;
    }
    d->selected = i;
    d->box->setCurrentIndex(i);
    d->box->setEditText(d->box->itemText(i));
    return i;
}

} // namespace

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        CreateCombo(hwnd, reinterpret_cast<const CREATESTRUCTA *>(lParam));
        return 0;
    }
    auto *d = ControlOf<ComboData>(hwnd);
    if (!d || !d->box)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        d->box->setGeometry(0, 0, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        FitList(d);
        return 0;
    case WM_SETFONT:
    case WM_GETFONT:
        return HandleFontMessage(hwnd, message, wParam, lParam);
    case WM_SETTEXT:
        // A list has no field to write: its text is its selection's.
        if (!d->box->isEditable())
            return CB_ERR;
        d->box->setEditText(Text(lParam));
        return TRUE;
    case WM_GETTEXT:
        return CopyText(d->box->currentText(), wParam, reinterpret_cast<char *>(lParam));
    case WM_GETTEXTLENGTH:
        return LRESULT(d->box->currentText().toUtf8().size());
    case CB_ADDSTRING:
        return lParam ? Add(d, lParam) : CB_ERR;
    case CB_GETCOUNT:
        return d->box->count();
    case CB_GETCURSEL:
        return d->selected;
    case CB_SETCURSEL:
        return Select(d, wParam);
    case CB_RESETCONTENT:
        d->box->clear();
        d->selected = -1;
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace plat::win
