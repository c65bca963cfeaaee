// A main frame of the program's own class over a 1024 x 768 main window,
// with stand-in panels (each in a window of its own, logging what the
// frame asks of it) and stand-in links to the services: a table of channel
// nodes, the search ids to answer in turn and the panes' answers, every
// call logged.
#pragma once

#include "interface/fake_owners.h"
#include "interface/windows/panel_factory.h"
#include "interface/links/playback_links.h"
#include "interface/ui_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

namespace uitest {

// The GUID of channel node n in the tables below.
GUID ChannelGuid(unsigned node);

class FakeLinks : public PlaybackLinks {
public:
    uint32_t OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask, uint32_t kind,
                              uint8_t option) override;
    bool StartStream(uint32_t id) override;
    void CloseStream(uint32_t id) override;
    bool NodeGuid(unsigned node, GUID *out) override;
    GUID ChannelGuidById(unsigned node) override;
    unsigned ChannelIdByGuid(const GUID &channel) override;
    bool AreAllPanesStopped() override { return allStopped; }
    int SelectedPane() override { return selectedPane; }
    int FindPaneByChannel(const GUID &channel) override;
    void ReopenPane(unsigned node, int pane) override;

    // Channel nodes that exist, and the pane each is shown in.
    std::map<unsigned, int> nodes;
    // Answers of OpenRecordSearch in turn; then ids from 500 upward.
    std::deque<uint32_t> searchIds;
    uint32_t nextId = 500;
    bool allStopped = true;
    int selectedPane = -1;
};

// Makes stand-in panels in child windows at the places asked; any of them
// can be left out. The windows go with the factory.
class FakePanels : public PanelFactory {
public:
    ~FakePanels() override;

    std::unique_ptr<PlayListDialog> NewPlayList(MainWindowHost &host, HWND parent, HINSTANCE instance, int y,
                                                int height) override;
    std::unique_ptr<PlayWindow> NewPlayWindow(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                              int width, int height) override;
    std::unique_ptr<PlayCtrlBar> NewCtrlBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                            int width) override;
    std::unique_ptr<PlayTimeCtrlDialog> NewTimeBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                                   int width) override;
    std::unique_ptr<PlayZoomBar> NewZoomBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y,
                                            int width, int height) override;

    bool withPlayList = true, withPlayWindow = true, withCtrlBar = true, withTimeBar = true, withZoomBar = true;
    // The last made of each (the frame owns them).
    FakePlayList *list = nullptr;
    FakePlayWindow *play = nullptr;
    FakeCtrlBar *ctrl = nullptr;
    FakeTimeBar *time = nullptr;
    FakeZoomBar *zoom = nullptr;
    FakeViewer viewer;

private:
    template <class Panel> Panel *Place(Panel *panel, HWND parent, int x, int y, int width, int height);
    std::vector<HWND> m_windows;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the frame over the main window and creates it, as WinMain does
    // (recorded as the program's frame first, unless asked not to).
    void Start(bool recorded = true);
    // Lets what the windows still have to do happen, and forgets the routes.
    static void Settle();

    FakePanels panels;
    FakeLinks links;
    HWND main = nullptr;
    std::unique_ptr<MainFrame> frame;
};

} // namespace uitest
