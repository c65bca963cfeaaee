// Filling a report list of 10,000 rows x 5 columns through the window
// layer (LVM_INSERTITEMA with a blank, then LVM_SETITEMA per cell, as the
// event lists fill theirs) against filling the same Qt view directly.
// Prints times and the ratio (layer / Qt). Runs on Qt's offscreen platform.
#include "platform/win/layer.h"
#include "platform/win/win32.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Times the same fill twice: by window messages into a list view created through the layer, then
// by direct calls on a QTreeWidget set up to resemble it. Both take their text from one prepared
// array and their column widths from kWidths, and both go through Best, so clearing and event
// handling are treated alike.
constexpr int kRows = 10000, kColumns = 5, kRuns = 3;
const int kWidths[kColumns] = {178, 130, 362, 185, 122};

// The best of a few runs, in milliseconds; `reset` runs untimed before each.
double Best(const std::function<void()> &reset, const std::function<void()> &work)
{
    double best = 1e18;
    for (int i = 0; i < kRuns; ++i) {
        reset();
        // Drains what the reset left pending, so it is not charged to the fill.
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        work();
        // Inside the timed span, so layout and painting the fill deferred are counted too.
        QApplication::processEvents();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when constructed; the final 0 keeps
    // a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    // Built ahead so that formatting is not timed. The cell at row r, column c is r * 5 + c: row
    // 2, column 3 is 13.
    std::vector<std::string> cells;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            cells.push_back("Channel " + std::to_string(r) + " / " + std::to_string(c));

    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "BenchParent";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "BenchParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 600, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND list = CreateWindowExA(0, "SysListView32", "listView",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 0, 0, 990,
                                560, parent, nullptr, nullptr, nullptr);
    // In Win32 this is a capacity hint for an ordinary list and adds no rows.
    SendMessageA(list, LVM_SETITEMCOUNT, 100000, 0);
    for (int c = 0; c < kColumns; ++c) {
        char name[] = "1";
        LVCOLUMNA col{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_CENTER, kWidths[c], name, 0, c};
        SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    }
    const double layer = Best([&] { SendMessageA(list, LVM_DELETEALLITEMS, 0, 0); },
                              [&] {
                                  char blank[] = " ";
                                  for (int r = 0; r < kRows; ++r) {
                                      // The list was just emptied, so index r equals the current
                                      // row count and each insert appends.
                                      LVITEMA add{LVIF_TEXT, r, 0, 0, 0, blank, 256, 0, 0, 0};
                                      SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&add));
                                      for (int c = 0; c < kColumns; ++c) {
                                          // Column 0 is set again over the blank, making six
                                          // messages a row and 60,000 a run.
                                          LVITEMA set{LVIF_TEXT, r, c, 0, 0, cells[size_t(r * kColumns + c)].data(),
                                                      256, 0, 0, 0};
                                          SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&set));
                                      }
                                  }
                              });

    QTreeWidget view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setHeaderHidden(true);
    view.setColumnCount(kColumns);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < kColumns; ++c)
        view.setColumnWidth(c, kWidths[c]);
    view.resize(990, 560);
    view.show();
    const double qt = Best([&] { view.clear(); },
                           [&] {
                               for (int r = 0; r < kRows; ++r) {
                                   auto *item = new QTreeWidgetItem();
                                   for (int c = 0; c < kColumns; ++c) {
                                       item->setText(c, QString::fromUtf8(cells[size_t(r * kColumns + c)].c_str()));
                                       // Win32 keeps the first column left-aligned whatever format
                                       // it is given, so only the others are centred here.
                                       item->setTextAlignment(c, c ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
                                   }
                                   // Added once its cells are filled, so setting them notifies no
                                   // view; the view then owns the item, and clear() deletes it
                                   // before the next run.
                                   view.addTopLevelItem(item);
                               }
                           });
    std::printf("10,000 rows x 5 columns   layer %8.1f ms   Qt %8.1f ms   ratio %5.2f\n", layer, qt, layer / qt);
    // Takes the child list with it, while the QApplication still exists.
    DestroyWindow(parent);
    return 0;
}
