#include "interface/frame_fixture.h"

#include "common/guid_text.h"
#include "interface/windows/main_frame.h"
#include "interface/shell/ui_shell.h"

#include <QCoreApplication>

namespace uitest {

namespace {

// Short name for the log, in decimal: node 5 has Data1 0x1005, so it is logged as g4101.
std::string GuidName(const GUID &g)
{
    return "g" + std::to_string(g.Data1);
}

// Only its address is used, as a non-null instance handle.
char g_instance;

} // namespace

// Only Data1 is set, so the node can be read back from it, and node 0 still differs from the
// all-zero GUID that stands for no channel.
GUID ChannelGuid(unsigned node)
{
    GUID g{};
    g.Data1 = 0x1000 + node;
    return g;
}

uint32_t FakeLinks::OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask,
                                     uint32_t kind, uint8_t option)
{
    // A scripted id goes first and does not use up nextId: with 7 queued, three searches get 7,
    // 500 and 501.
    uint32_t id = nextId;
    if (!searchIds.empty()) {
        id = searchIds.front();
        searchIds.pop_front();
    } else {
        ++nextId;
    }
    Route("links.OpenRecordSearch " + GuidName(channel) + " " + std::to_string(start) + " " + std::to_string(end) +
          " " + Hex(typeMask) + " " + std::to_string(kind) + " " + std::to_string(option) + " -> " +
          std::to_string(id));
    return id;
}

bool FakeLinks::StartStream(uint32_t id)
{
    Route("links.StartStream " + std::to_string(id));
    return true;
}

void FakeLinks::CloseStream(uint32_t id)
{
    Route("links.CloseStream " + std::to_string(id));
}

bool FakeLinks::NodeGuid(unsigned node, GUID *out)
{
    // An unknown node leaves the caller's GUID untouched.
    if (!nodes.count(node))
        return false;
    *out = ChannelGuid(node);
    return true;
}

GUID FakeLinks::ChannelGuidById(unsigned node)
{
    return nodes.count(node) ? ChannelGuid(node) : GUID{};
}

// Searches the table by rebuilding each node's GUID. 0 means not found, so tests should number
// their nodes from 1.
unsigned FakeLinks::ChannelIdByGuid(const GUID &channel)
{
    for (const auto &[node, pane] : nodes) {
        if (ChannelGuid(node) == channel)
            return node;
    }
    return 0;
}

int FakeLinks::FindPaneByChannel(const GUID &channel)
{
    const unsigned node = ChannelIdByGuid(channel);
    // The subscript cannot add an entry here, since a non-zero node was just found in the table.
    return node ? nodes[node] : -1;
}

void FakeLinks::ReopenPane(unsigned node, int pane)
{
    Route("links.ReopenPane " + std::to_string(node) + " " + std::to_string(pane));
}

FakePanels::~FakePanels()
{
    for (HWND w : m_windows)
        DestroyWindow(w);
}

// Gives the panel a real child window and tells it the handle, parent and place. The window class
// must be registered already, which SetUp sees to. The panel comes back with its own type, so the
// factory can keep a typed pointer.
template <class Panel> Panel *FakePanels::Place(Panel *panel, HWND parent, int x, int y, int width, int height)
{
    HWND hwnd = CreateWindowExA(0, "KIVO", "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr, nullptr,
                                nullptr);
    m_windows.push_back(hwnd);
    panel->SetHwnd(hwnd);
    panel->SetParent(parent);
    panel->SetRect(x, y, width, height);
    return panel;
}

std::unique_ptr<PlayListDialog> FakePanels::NewPlayList(MainWindowHost &, HWND parent, HINSTANCE, int y, int height)
{
    Route("panels.NewPlayList " + std::to_string(y) + " " + std::to_string(height));
    // The raw pointer stays here for the test while the caller gets ownership, so it is valid only
    // as long as the frame keeps the panel. With the flag off both are null.
    list = withPlayList ? Place(new FakePlayList, parent, 0, y, 280, height) : nullptr;
    return std::unique_ptr<PlayListDialog>(list);
}

std::unique_ptr<PlayWindow> FakePanels::NewPlayWindow(MainWindowHost &, HWND parent, HINSTANCE, int x, int y, int width,
                                                      int height)
{
    Route("panels.NewPlayWindow " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
          std::to_string(height));
    play = withPlayWindow ? Place(new FakePlayWindow, parent, x, y, width, height) : nullptr;
    return std::unique_ptr<PlayWindow>(play);
}

std::unique_ptr<PlayCtrlBar> FakePanels::NewCtrlBar(MainWindowHost &, HWND parent, HINSTANCE, int x, int y, int width)
{
    Route("panels.NewCtrlBar " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width));
    ctrl = withCtrlBar ? Place(new FakeCtrlBar, parent, x, y, width, 36) : nullptr;
    return std::unique_ptr<PlayCtrlBar>(ctrl);
}

std::unique_ptr<PlayTimeCtrlDialog> FakePanels::NewTimeBar(MainWindowHost &, HWND parent, HINSTANCE, int x, int y,
                                                           int width)
{
    Route("panels.NewTimeBar " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width));
    time = withTimeBar ? Place(new FakeTimeBar, parent, x, y, width, 110) : nullptr;
    // The bar borrows the factory's viewer, so the factory has to outlive the frame.
    if (time)
        time->viewer = &viewer;
    return std::unique_ptr<PlayTimeCtrlDialog>(time);
}

std::unique_ptr<PlayZoomBar> FakePanels::NewZoomBar(MainWindowHost &, HWND parent, HINSTANCE, int x, int y, int width,
                                                    int height)
{
    Route("panels.NewZoomBar " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
          std::to_string(height));
    zoom = withZoomBar ? Place(new FakeZoomBar, parent, x, y, width, height) : nullptr;
    return std::unique_ptr<PlayZoomBar>(zoom);
}

void FrameTest::SetUp()
{
    // Static, so the classes are set up once per process and not again for each test.
    static bool registered = false;
    if (!registered) {
        ResetWindowClasses();
        registered = true;
    }
    main = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_STATICEDGE, "KIVO", "KIVOPlayer", WS_POPUP, 0, 0, 1024, 768,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    SetMainWindow(main);
    // Forgets what creating the window logged, so a test sees only its own routes.
    TakeRoutes();
}

void FrameTest::Start(bool recorded)
{
    frame = std::make_unique<MainFrame>(panels, links);
    // Recorded before Create, so code that looks up the main frame during creation finds it.
    if (recorded)
        SetMainFrame(frame.get());
    frame->SetHwnd(main);
    frame->SetInstance(reinterpret_cast<HINSTANCE>(&g_instance));
    frame->Create();
}

void FrameTest::Settle()
{
    QCoreApplication::processEvents();
    DrainPosted();
    // Cleared last, because the events and messages handled above may log routes themselves.
    TakeRoutes();
}

void FrameTest::TearDown()
{
    // The global pointer is cleared before the frame dies, and the frame goes while its window
    // still exists. Messages are drained after that, so none carry over into the next test.
    SetMainFrame(nullptr);
    frame.reset();
    SetMainWindow(nullptr);
    DestroyWindow(main);
    DrainPosted();
    TakeRoutes();
    TakeShownBoxes();
}

} // namespace uitest
