#include "interface/ui_test_support.h"

#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace uitest {

namespace {

std::mutex g_boxLock;
std::vector<ShownBox> g_boxes;
std::vector<int> g_answers;

class BoxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        plat::SetMessageBoxImpl([](const char *text, const char *caption, unsigned type, const plat::ScreenRect *) {
            std::lock_guard<std::mutex> guard(g_boxLock);
            g_boxes.push_back(ShownBox{text ? text : "", caption ? caption : "", type});
            if (g_answers.empty())
                return int(plat::kIdOk);
            const int answer = g_answers.front();
            g_answers.erase(g_answers.begin());
            return answer;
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

HWND MakeMainWindow()
{
    static bool registered = false;
    if (!registered) {
        ResetWindowClasses();
        registered = true;
    }
    HWND main = CreateWindowExA(WS_EX_APPWINDOW, "KIVO", "KIVOPlayer", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768,
                                nullptr, nullptr, nullptr, nullptr);
    SetMainWindow(main);
    return main;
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

void ScriptBoxAnswers(std::vector<int> answers)
{
    std::lock_guard<std::mutex> guard(g_boxLock);
    g_answers = std::move(answers);
}

SlotLog::SlotLog(std::initializer_list<UINT> numbers)
{
    for (UINT n : numbers) {
        const std::string at = std::to_string(n);
        auto note = [this, at](const std::string &what) { m_seen.push_back(what.empty() ? at : at + " " + what); };
        UISlot slot;
        switch (UIPayloadKindOf(n)) {
        case UIPayloadKind::None:
            slot = std::function<void()>([note] { note(""); });
            break;
        case UIPayloadKind::Bool:
            slot = std::function<void(bool)>([note](bool v) { note(std::to_string(v)); });
            break;
        case UIPayloadKind::Int:
            slot = std::function<void(int)>([note](int v) { note(std::to_string(v)); });
            break;
        case UIPayloadKind::Unsigned:
            slot = std::function<void(unsigned)>([note](unsigned v) { note(std::to_string(v)); });
            break;
        case UIPayloadKind::Date:
            slot = std::function<void(PDate)>([note](PDate v) { note(v.ToString()); });
            break;
        case UIPayloadKind::ChannelIds:
            slot = std::function<void(ChannelIdList)>([note](ChannelIdList v) {
                std::string text;
                for (unsigned id : v)
                    text += (text.empty() ? "" : " ") + std::to_string(id);
                note(text);
            });
            break;
        case UIPayloadKind::EventCopy:
            slot = std::function<void(UIEventCopyPtr)>([note](UIEventCopyPtr v) {
                note(std::to_string(v->Event().dwCode) + " " + std::to_string(v->Event().dwId));
            });
            break;
        case UIPayloadKind::Raw:
            slot = std::function<void(WPARAM, LPARAM)>(
                [note](WPARAM w, LPARAM l) { note(std::to_string(w) + " " + std::to_string(l)); });
            break;
        default:
            ADD_FAILURE() << "no recording slot for " << n;
            continue;
        }
        m_bindings.push_back(BindUISlot(n, std::move(slot)));
        EXPECT_TRUE(m_bindings.back().Holds()) << n;
    }
}

std::vector<std::string> SlotLog::Take()
{
    return std::exchange(m_seen, {});
}

std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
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
