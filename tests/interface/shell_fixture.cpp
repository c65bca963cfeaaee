/*
 * Builds the window tree the shell's tests run against and takes it down again. SetUp makes the
 * main window and its children, ties the fakes to their windows, and only then registers frame,
 * tool bar and popup with the shell. Settle ends the setup, so that a test starts without leftover
 * routes.
 */
#include "interface/shell_fixture.h"

#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"

#include <QCoreApplication>

namespace uitest {

HWND ShellTest::Child(const char *cls, HWND parent, int id, int x, int y, int w, int h)
{
    HWND hwnd = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
    // A failure is recorded but doesn't stop the caller: the null handle is returned and the setup
    // goes on.
    EXPECT_NE(hwnd, nullptr) << cls;
    return hwnd;
}

void ShellTest::SetUp()
{
    main = MakeMainWindow();
    ASSERT_NE(main, nullptr);
    frame.SetHwnd(main);
    listWnd = Child("KIVO", main, 0, 0, 37, 280, 600);
    playWnd = Child("KIVO", main, 0, 282, 37, 700, 400);
    ctrlWnd = Child("KIVO", main, 0, 282, 440, 700, 40);
    timeWnd = Child("KIVO", main, 0, 282, 480, 700, 120);
    zoomWnd = Child("KIVO", main, 0, 282, 600, 700, 35);
    viewerWnd = Child("TimeWnd", timeWnd, 0, 0, 0, 700, 100);
    list.SetHwnd(listWnd);
    play.SetHwnd(playWnd);
    ctrl.SetHwnd(ctrlWnd);
    time.SetHwnd(timeWnd);
    zoom.SetHwnd(zoomWnd);
    viewer.SetHwnd(viewerWnd);
    time.viewer = &viewer;
    list.tree = &tree;
    frame.SetPanels(&list, &play, &ctrl, &time, &zoom);
    SetMainFrame(&frame);
    toolsWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "KIVO", "", WS_POPUP, 0, 0, 105, 20, main, nullptr, nullptr,
                               nullptr);
    popupWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "KIVO", "Audio", WS_POPUP, 0, 0, 140, 20, main, nullptr, nullptr,
                               nullptr);
    tools = std::make_unique<FakeToolBar>(toolsWnd);
    popup = std::make_unique<FakePopup>(popupWnd, nullptr, nullptr);
    SetVideoToolBar(tools.get());
    SetAudioVolumePopup(popup.get());
    Settle();
}

void ShellTest::Settle()
{
    // What new windows still have to say (sizes, activation) is dropped.
    QCoreApplication::processEvents();
    DrainPosted();
    // Taken last, so that routes recorded by the two calls above go too.
    TakeRoutes();
}

void ShellTest::TearDown()
{
    // The shell was given pointers into this fixture, so they are withdrawn before the windows go.
    SetVideoToolBar(nullptr);
    SetAudioVolumePopup(nullptr);
    SetCurrentDialog(nullptr);
    SetCurrentUpperDialog(nullptr);
    SetExportDialogOpen(false);
    SetMainFrame(nullptr);
    SetMainWindow(nullptr);
    DestroyWindow(toolsWnd);
    DestroyWindow(popupWnd);
    // The panels and the viewer aren't destroyed singly: as child windows they go with the main
    // window.
    DestroyWindow(main);
    DrainPosted();
    TakeRoutes();
}

} // namespace uitest
