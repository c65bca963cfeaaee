// A main window of class "KIVO" with a recording main frame, its five
// panels, the time viewer, the two tool windows and a tree, as the window
// procedures find them; torn down after each test.
#pragma once

#include "interface/fake_owners.h"
#include "interface/ui_test_support.h"

#include <gtest/gtest.h>

namespace uitest {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets the windows made since finish showing, and forgets their routes.
    static void Settle();
    // A child window of a class, with a control id.
    static HWND Child(const char *cls, HWND parent, int id, int x = 0, int y = 0, int w = 50, int h = 20);

    HWND main = nullptr;
    HWND listWnd = nullptr, playWnd = nullptr, ctrlWnd = nullptr, timeWnd = nullptr, zoomWnd = nullptr;
    HWND viewerWnd = nullptr, toolsWnd = nullptr, popupWnd = nullptr;
    FakeMainFrame frame;
    FakePlayList list;
    FakePlayWindow play;
    FakeCtrlBar ctrl;
    FakeTimeBar time;
    FakeZoomBar zoom;
    FakeViewer viewer;
    FakeTree tree;
    std::unique_ptr<FakeToolBar> tools;
    std::unique_ptr<FakePopup> popup;
};

} // namespace uitest
