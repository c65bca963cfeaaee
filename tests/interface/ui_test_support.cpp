#include "interface/ui_test_support.h"

#include "interface/ui_dispatcher.h"
#include "interface/window_classes.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <mutex>

namespace uitest {

namespace {

std::mutex g_boxLock;
std::vector<ShownBox> g_boxes;

class BoxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        plat::SetMessageBoxImpl([](const char *text, const char *caption, unsigned type, const plat::ScreenRect *) {
            std::lock_guard<std::mutex> guard(g_boxLock);
            g_boxes.push_back(ShownBox{text ? text : "", caption ? caption : "", type});
            return int(plat::kIdOk);
        });
    }
};

::testing::Environment *const g_boxEnv = ::testing::AddGlobalTestEnvironment(new BoxEnvironment);

} // namespace

void ResetWindowClasses()
{
    for (const WindowClassRow &row : kWindowClasses)
        UnregisterClassA(row.name, nullptr);
    ASSERT_EQ(RegisterWindowClasses(nullptr), 0);
}

DispatchWindow::DispatchWindow(const char *cls)
{
    ResetWindowClasses();
    m_hwnd = CreateWindowExA(0, cls, "dispatch", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(m_hwnd, nullptr);
}

DispatchWindow::~DispatchWindow()
{
    Destroy();
}

void DispatchWindow::Destroy()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
}

std::vector<ShownBox> TakeShownBoxes()
{
    std::lock_guard<std::mutex> guard(g_boxLock);
    std::vector<ShownBox> out;
    out.swap(g_boxes);
    return out;
}

void DrainPosted()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT)
            DispatchMessageA(&msg);
    }
}

std::string PlaceInParent(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    POINT origin{0, 0};
    ClientToScreen(GetParent(hwnd), &origin);
    return std::to_string(r.left - origin.x) + "," + std::to_string(r.top - origin.y) + "," +
           std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

} // namespace uitest
