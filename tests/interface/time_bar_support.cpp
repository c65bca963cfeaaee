/*
 * Builds and clears the world each time-bar test runs in, and makes its records and mouse input.
 * Set-up and tear-down both empty the posted messages and the recorded routes, so a test sees only
 * what it caused itself.
 */
#include "interface/time_bar_support.h"

#include "interface/shell/ui_shell.h"
#include "win/win_test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace uitest {

PDate TheDay()
{
    PDate day;
    // Day, month, year: the same day as kDay, which At() counts from.
    day.SetDate(10, 3, 2024);
    return day;
}

record_list_item Record(int64_t start, int64_t end, uint32_t flags, uint32_t channelBits, uint32_t dataLength)
{
    record_list_item r{};
    r.channel.Data1 = channelBits;
    r.type = flags;
    // Start and end are not ordered or checked, so a test can make a record that ends before it
    // starts.
    r.start = uint32_t(start);
    r.end = uint32_t(end);
    r.dataLength = dataLength;
    r.tag = 2824;
    return r;
}

void TimeBarTest::SetUp()
{
    main = MakeMainWindow();
    ASSERT_NE(main, nullptr);
    frame.SetHwnd(main);
    frame.SetPanels(nullptr, &play, nullptr, nullptr, nullptr);
    SetMainFrame(&frame);
    QCoreApplication::processEvents();
    DrainPosted();
    // Last, as draining the messages may itself record routes.
    TakeRoutes();
}

void TimeBarTest::TearDown()
{
    SetCurrentDialog(nullptr);
    SetVideoToolBar(nullptr);
    // The shell must let go of the frame, a member of this fixture, before it dies.
    SetMainFrame(nullptr);
    SetMainWindow(nullptr);
    DestroyWindow(main);
    DrainPosted();
    TakeRoutes();
}

void TimeBarTest::Click(HWND hwnd, int x, int y, Qt::MouseButton button)
{
    QWidget *w = plat::win::WidgetOf(hwnd);
    ASSERT_NE(w, nullptr);
    // The events go to the top-level window, so a child's point (x, y) is first mapped into it.
    const QPoint at = w->mapTo(w->window(), QPoint(x, y));
    QTest::mouseMove(w->window()->windowHandle(), at);
    QTest::mouseClick(w->window()->windowHandle(), button, Qt::NoModifier, at);
}

QImage TimeBarTest::Grab(HWND hwnd)
{
    return wintest::GrabWindow(hwnd);
}

} // namespace uitest
